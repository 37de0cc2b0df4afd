// The main-thread rule of the public calls, enforced in every build: a
// call from another thread ends the process at once with a
// message naming the call, instead of racing the main loop.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "controllers/DisplayAdTestWorld.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "plexora/OVAdSettings.h"
#include "plexora/OVAdSize.h"
#include "plexora/OVAdView.h"
#include "plexora/OVInstreamAdView.h"
#include "plexora/OVInterstitialAd.h"
#include "plexora/OVMediaView.h"
#include "plexora/OVNativeAd.h"
#include "plexora/OVNativeAdScrollView.h"
#include "plexora/OVNativeAdsManager.h"
#include "plexora/OVRewardedVideoAd.h"
#include "support/TempDir.h"

namespace plexora {
namespace {

// Runs `call` on a new thread and joins it, so the call runs off the thread that runs the test
// while the test blocks until it returns. Inside EXPECT_DEATH this means the expected abort has to
// come from the worker.
void onWorkerThread(const std::function<void()>& call) { std::thread(call).join(); }

// One off-main-thread check: `call` is the name the death message must carry, and `prepare` builds
// the call that will run on the worker.
struct OffMainCase {
  // Used twice: as the SCOPED_TRACE label and as the start of the expected death message.
  // Overloads share one name, so their cases repeat it.
  const char* call;
  // Made on the main thread; the call under test runs on a worker.
  std::function<std::function<void()>()> prepare;
};

// Shared fixture for the death tests. Each test lists its cases and hands them to
// expectEachToEndTheProcess.
class PublicCallsMainThreadTest : public ::testing::Test {
 protected:
  // Sets the death-test style before any EXPECT_DEATH runs. Points the library's caches directory
  // at this fixture's temporary directory, which caches_ has already made because members are
  // built before this body runs.
  PublicCallsMainThreadTest() {
    // Each death test runs in a fresh process started for it rather than in
    // a fork of this one, whose other threads a fork would leave behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::setCachesDirectory(caches_.path().string());
  }
  // Settles the world before the caches setting is cleared, so any pending work still sees the
  // temporary directory. The members caches_ and then world_ are destroyed only after this body.
  ~PublicCallsMainThreadTest() override {
    testing::DisplayAdTestWorld::settle();
    platform::setCachesDirectory("");
  }

  // The size is taken from an array reference, so each test's local case array passes whole. Every
  // case is its own EXPECT_DEATH, so a case that does not die is reported without stopping the
  // rest.
  template <std::size_t N>
  static void expectEachToEndTheProcess(const OffMainCase (&cases)[N]) {
    for (const OffMainCase& test : cases) {
      // Tags a failure with the call's name. The overload cases carry the same name, so their
      // traces look alike.
      SCOPED_TRACE(test.call);
      // prepare() is evaluated inside the death statement, so the child process makes its objects
      // on its own main thread. Only the returned call runs on the worker. The expected text is
      // used as a regular expression and matched against the child's error output.
      EXPECT_DEATH(onWorkerThread(test.prepare()), std::string(test.call) + " called off the main thread");
    }
  }

  // The test world the destructor settles before teardown.
  testing::DisplayAdTestWorld world_;
  // Temporary caches directory. It is declared after world_, so it is created after world_ and
  // destroyed before it.
  testing::TempDir caches_;
};

// Public calls whose own units give their main-thread names. Each case either calls a factory
// directly or acts on an object made beforehand.
TEST_F(PublicCallsMainThreadTest, ACallFromAWorkerEndsTheProcessNamingTheCall) {
  const OffMainCase cases[] = {
      {"OVAdView::initWithPlacementID",
       [] { return [] { OVAdView::initWithPlacementID("banner", kOVAdSize320x50, nullptr); }; }},
      {"OVAdView::loadAd",
       [] {
         // The banner is made while preparing, on the main thread, so the only off-thread call is
         // loadAd. The shared pointer captured by value keeps the banner alive until the worker
         // has run.
         auto banner = OVAdView::initWithPlacementID("banner", kOVAdSize320x50, nullptr);
         return [banner] { banner->loadAd(); };
       }},
      {"OVAdView::setDelegate",
       [] {
         auto banner = OVAdView::initWithPlacementID("banner", kOVAdSize320x50, nullptr);
         // An empty delegate is enough: the case only checks that the call dies with its own name.
         return [banner] { banner->setDelegate({}); };
       }},
      {"OVNativeAd::fakeNativeAd", [] { return [] { OVNativeAd::fakeNativeAd(); }; }},
      {"OVNativeAd::loadAd",
       [] {
         auto ad = OVNativeAd::initWithPlacementID("native");
         return [ad] { ad->loadAd(); };
       }},
      {"OVNativeAdsManager::loadAds",
       [] {
         auto manager = OVNativeAdsManager::initWithPlacementID("native", 2);
         return [manager] { manager->loadAds(); };
       }},
      {"OVMediaView::initWithNativeAd",
       [] {
         // The native ad comes from the main thread, so the death has to come from
         // initWithNativeAd itself.
         auto ad = OVNativeAd::initWithPlacementID("native");
         return [ad] { OVMediaView::initWithNativeAd(ad); };
       }},
  };
  // Each case is run in its own process.
  expectEachToEndTheProcess(cases);
}

// The calls each of the other units names as main-thread only.
TEST_F(PublicCallsMainThreadTest, TheOtherUnitsCallsEndTheProcessNamingThemselves) {
  // Turns a member call into a prepare function. Each time prepare runs it makes a fresh banner on
  // the main thread and returns a call that applies `call` to it on the worker. The helpers below
  // follow the same shape for their own types.
  const auto withBanner = [](std::function<void(OVAdView&)> call) {
    return [call] {
      auto banner = OVAdView::initWithPlacementID("banner", kOVAdSize320x50, nullptr);
      return std::function<void()>([banner, call] { call(*banner); });
    };
  };
  const auto withNativeAd = [](std::function<void(OVNativeAd&)> call) {
    return [call] {
      auto ad = OVNativeAd::initWithPlacementID("native");
      return std::function<void()>([ad, call] { call(*ad); });
    };
  };
  const auto withManager = [](std::function<void(OVNativeAdsManager&)> call) {
    return [call] {
      auto manager = OVNativeAdsManager::initWithPlacementID("native", 2);
      return std::function<void()>([manager, call] { call(*manager); });
    };
  };
  const auto withInstream = [](std::function<void(OVInstreamAdView&)> call) {
    return [call] {
      auto view = OVInstreamAdView::initWithPlacementID("instream");
      return std::function<void()>([view, call] { call(*view); });
    };
  };
  const auto withMediaView = [](std::function<void(OVMediaView&)> call) {
    return [call] {
      auto view = OVMediaView::init();
      return std::function<void()>([view, call] { call(*view); });
    };
  };
  // One view and one controller are made here on the main thread and captured by the registration
  // and click cases. They are never built on the worker.
  const auto view = std::make_shared<platform::View>();
  const auto root = std::make_shared<platform::ViewController>();
  // registerViewForInteraction appears twice, once for the two-argument overload and once for the
  // form with clickable views. Both must report the same name.
  const OffMainCase cases[] = {
      {"OVAdView::initWithFrame", [] { return [] { OVAdView::initWithFrame({0, 0, 320, 50}); }; }},
      {"OVAdView::doLoadAd", withBanner([](OVAdView& banner) { banner.doLoadAd(std::nullopt); })},
      {"OVAdView::disableAutoRefresh", withBanner([](OVAdView& banner) { banner.disableAutoRefresh(); })},
      {"OVNativeAd::init", [] { return [] { OVNativeAd::init(); }; }},
      {"OVNativeAd::initWithPlacementID", [] { return [] { OVNativeAd::initWithPlacementID("native"); }; }},
      {"OVNativeAd::doLoadAd", withNativeAd([](OVNativeAd& ad) { ad.doLoadAd(std::nullopt); })},
      {"OVNativeAd::setDelegate", withNativeAd([](OVNativeAd& ad) { ad.setDelegate({}); })},
      {"OVNativeAd::registerViewForInteraction",
       withNativeAd([view, root](OVNativeAd& ad) { ad.registerViewForInteraction(view, root); })},
      {"OVNativeAd::registerViewForInteraction",
       withNativeAd([view, root](OVNativeAd& ad) { ad.registerViewForInteraction(view, root, {view}); })},
      {"OVNativeAd::unregisterView", withNativeAd([](OVNativeAd& ad) { ad.unregisterView(); })},
      {"OVNativeAd::logImpression", withNativeAd([](OVNativeAd& ad) { ad.logImpression(); })},
      {"OVNativeAd::handleClickWithViewController",
       withNativeAd([root](OVNativeAd& ad) { ad.handleClickWithViewController(root); })},
      {"OVNativeAd::logExternalImpressionFromSource",
       withNativeAd([](OVNativeAd& ad) { ad.logExternalImpressionFromSource("source"); })},
      {"OVNativeAd::handleExternalClickWithViewController",
       withNativeAd([root](OVNativeAd& ad) { ad.handleExternalClickWithViewController(root, "source"); })},
      {"OVNativeAdsManager::init", [] { return [] { OVNativeAdsManager::init(); }; }},
      {"OVNativeAdsManager::initWithPlacementID",
       [] { return [] { OVNativeAdsManager::initWithPlacementID("native", 2); }; }},
      {"OVNativeAdsManager::nextNativeAd", withManager([](OVNativeAdsManager& manager) { manager.nextNativeAd(); })},
      {"OVNativeAdsManager::disableAutoRefresh",
       withManager([](OVNativeAdsManager& manager) { manager.disableAutoRefresh(); })},
      {"OVNativeAdsManager::setDelegate", withManager([](OVNativeAdsManager& manager) { manager.setDelegate({}); })},
      {"OVInstreamAdView::initWithPlacementID", [] { return [] { OVInstreamAdView::initWithPlacementID("i"); }; }},
      {"OVInstreamAdView::initWithFrame", [] { return [] { OVInstreamAdView::initWithFrame({0, 0, 320, 180}); }; }},
      {"OVInstreamAdView::loadAd", withInstream([](OVInstreamAdView& ad) { ad.loadAd(); })},
      {"OVInstreamAdView::showAdFromRootViewController",
       withInstream([root](OVInstreamAdView& ad) { ad.showAdFromRootViewController(root); })},
      {"OVInstreamAdView::setDelegate", withInstream([](OVInstreamAdView& ad) { ad.setDelegate({}); })},
      {"OVMediaView::init", [] { return [] { OVMediaView::init(); }; }},
      {"OVMediaView::setNativeAd", withMediaView([](OVMediaView& media) { media.setNativeAd(nullptr); })},
      {"OVMediaView::setDelegate", withMediaView([](OVMediaView& media) { media.setDelegate({}); })},
      {"OVNativeAdScrollView::initWithNativeAdsManager",
       [] { return [] { OVNativeAdScrollView::initWithNativeAdsManager(nullptr, OVNativeAdScrollView::ChildViewProvider{}); }; }},
  };
  // Every case gets a separate death check.
  expectEachToEndTheProcess(cases);
}

// Each call names itself, not the call it goes on to: loadAd is not
// reported as doLoadAd, nor init as initWithPlacementID.
TEST_F(PublicCallsMainThreadTest, EveryCallOfTheInterstitialEndsTheProcessNamingItself) {
  // Makes a fresh interstitial on the main thread for each member-call case.
  const auto withAd = [](std::function<void(OVInterstitialAd&)> call) {
    return [call] {
      auto ad = OVInterstitialAd::initWithPlacementID("interstitial");
      return std::function<void()>([ad, call] { call(*ad); });
    };
  };
  // The show case passes a null controller, yet it must still die with the thread message. The
  // thread check therefore has to run before any argument check.
  const OffMainCase cases[] = {
      {"OVInterstitialAd::init", [] { return [] { OVInterstitialAd::init(); }; }},
      {"OVInterstitialAd::initWithPlacementID", [] { return [] { OVInterstitialAd::initWithPlacementID("i"); }; }},
      {"OVInterstitialAd::loadAd", withAd([](OVInterstitialAd& ad) { ad.loadAd(); })},
      {"OVInterstitialAd::doLoadAd", withAd([](OVInterstitialAd& ad) { ad.doLoadAd(std::nullopt); })},
      {"OVInterstitialAd::showAdFromRootViewController",
       withAd([](OVInterstitialAd& ad) { ad.showAdFromRootViewController(nullptr); })},
      {"OVInterstitialAd::isAdValid", withAd([](OVInterstitialAd& ad) { ad.isAdValid(); })},
      {"OVInterstitialAd::placementID", withAd([](OVInterstitialAd& ad) { ad.placementID(); })},
      {"OVInterstitialAd::delegate", withAd([](OVInterstitialAd& ad) { ad.delegate(); })},
      {"OVInterstitialAd::setDelegate", withAd([](OVInterstitialAd& ad) { ad.setDelegate({}); })},
  };
  // Each interstitial call is run in its own process.
  expectEachToEndTheProcess(cases);
}

// Every public call of the rewarded ad, including each initWithPlacementID overload and both forms
// of showAdFromRootViewController. Each must name itself.
TEST_F(PublicCallsMainThreadTest, EveryCallOfTheRewardedAdEndsTheProcessNamingItself) {
  // Makes a fresh rewarded ad on the main thread for each member-call case.
  const auto withAd = [](std::function<void(OVRewardedVideoAd&)> call) {
    return [call] {
      auto ad = OVRewardedVideoAd::initWithPlacementID("rewarded");
      return std::function<void()>([ad, call] { call(*ad); });
    };
  };
  // Controller for the show cases, made on the main thread.
  const auto root = std::make_shared<platform::ViewController>();
  const OffMainCase cases[] = {
      {"OVRewardedVideoAd::init", [] { return [] { OVRewardedVideoAd::init(); }; }},
      {"OVRewardedVideoAd::initWithPlacementID",
       [] { return [] { OVRewardedVideoAd::initWithPlacementID("r"); }; }},
      {"OVRewardedVideoAd::initWithPlacementID",
       [] { return [] { OVRewardedVideoAd::initWithPlacementID("r", "user", "coins"); }; }},
      {"OVRewardedVideoAd::initWithPlacementID",
       [] { return [] { OVRewardedVideoAd::initWithPlacementID("r", "user", "coins", 5); }; }},
      {"OVRewardedVideoAd::loadAd", withAd([](OVRewardedVideoAd& ad) { ad.loadAd(); })},
      {"OVRewardedVideoAd::doLoadAd", withAd([](OVRewardedVideoAd& ad) { ad.doLoadAd(std::nullopt); })},
      {"OVRewardedVideoAd::showAdFromRootViewController",
       withAd([root](OVRewardedVideoAd& ad) { ad.showAdFromRootViewController(root); })},
      {"OVRewardedVideoAd::showAdFromRootViewController",
       withAd([root](OVRewardedVideoAd& ad) { ad.showAdFromRootViewController(root, false); })},
      {"OVRewardedVideoAd::isAdValid", withAd([](OVRewardedVideoAd& ad) { ad.isAdValid(); })},
      {"OVRewardedVideoAd::isInitialized", withAd([](OVRewardedVideoAd& ad) { ad.isInitialized(); })},
      {"OVRewardedVideoAd::isReady", withAd([](OVRewardedVideoAd& ad) { ad.isReady(); })},
      {"OVRewardedVideoAd::showCount", withAd([](OVRewardedVideoAd& ad) { ad.showCount(); })},
      {"OVRewardedVideoAd::placementID", withAd([](OVRewardedVideoAd& ad) { ad.placementID(); })},
      {"OVRewardedVideoAd::rewardData", withAd([](OVRewardedVideoAd& ad) { ad.rewardData(); })},
      {"OVRewardedVideoAd::delegate", withAd([](OVRewardedVideoAd& ad) { ad.delegate(); })},
      {"OVRewardedVideoAd::setDelegate", withAd([](OVRewardedVideoAd& ad) { ad.setDelegate({}); })},
      {"OVRewardedVideoAd::adController", withAd([](OVRewardedVideoAd& ad) { ad.adController(); })},
  };
  // Each rewarded-ad call is run in its own process.
  expectEachToEndTheProcess(cases);
}

// The settings' getters stay open to every thread (the library's own
// background work reads them); what changes them does not.
TEST_F(PublicCallsMainThreadTest, EverySettingsChangeEndsTheProcessNamingItself) {
  // Settings are static calls, so preparing needs no object. The wrapper just hands the change
  // back unchanged for the worker to run.
  const auto call = [](std::function<void()> change) { return [change] { return change; }; };
  // Only changes are listed. No getter appears here.
  const OffMainCase cases[] = {
      {"OVAdSettings::persistTestDevices", call([] { OVAdSettings::persistTestDevices(); })},
      {"OVAdSettings::addTestDevice", call([] { OVAdSettings::addTestDevice("hash"); })},
      {"OVAdSettings::addTestDevices", call([] { OVAdSettings::addTestDevices({"hash"}); })},
      {"OVAdSettings::clearTestDevices", call([] { OVAdSettings::clearTestDevices(); })},
      {"OVAdSettings::clearTestDevice", call([] { OVAdSettings::clearTestDevice("hash"); })},
      {"OVAdSettings::setIsChildDirected", call([] { OVAdSettings::setIsChildDirected(true); })},
      {"OVAdSettings::setBackgroundVideoPlaybackAllowed",
       call([] { OVAdSettings::setBackgroundVideoPlaybackAllowed(true); })},
      {"OVAdSettings::setMediationService", call([] { OVAdSettings::setMediationService("m"); })},
      {"OVAdSettings::setMediaViewRenderingMethod", call([] { OVAdSettings::setMediaViewRenderingMethod(1); })},
      {"OVAdSettings::setTestAdType", call([] { OVAdSettings::setTestAdType(1); })},
      {"OVAdSettings::setUrlPrefix", call([] { OVAdSettings::setUrlPrefix("sandbox"); })},
      {"OVAdSettings::setAdServerBaseURL", call([] { OVAdSettings::setAdServerBaseURL("https://a.test/"); })},
      {"OVAdSettings::setLogLevel", call([] { OVAdSettings::setLogLevel(4); })},
      {"OVAdSettings::resetSessionID", call([] { OVAdSettings::resetSessionID(); })},
  };
  // Each settings change is run in its own process.
  expectEachToEndTheProcess(cases);
}

}  // namespace
}  // namespace plexora

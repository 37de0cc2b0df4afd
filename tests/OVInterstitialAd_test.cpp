// The interstitial unit with its own adapter and the HTML internal: load
// and validity, the one show it allows, shows the window's orientations
// refuse, and a close that gives the host back its status bar.
#include "plexora/OVInterstitialAd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InterstitialTestSupport.h"
#include "OVAdViewInternal.h"
#include "controllers/OVDisplayAdController.h"
#include "internal/OVInterstitialDisplayAdInternal.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/Application.h"
#include "plexora/OVAdErrorDomain.h"
#include "plexora/OVHostDisplay.h"

namespace plexora::testing {
namespace {

constexpr const char* kInterstitialAdCloseLink = "ovad://close";
// One pass through the waterfall, no retries.
constexpr const char* kInterstitialAdNoRetries = R"("type":"interstitial","client_max_retry_count":0)";

class OVInterstitialAdTest : public InterstitialTest {
 protected:
  std::shared_ptr<OVInterstitialDisplayAdInternal> presented() const {
    return std::dynamic_pointer_cast<OVInterstitialDisplayAdInternal>(rootViewController_->presentedViewController());
  }
};

TEST_F(OVInterstitialAdTest, IsValidOnlyBetweenALoadAndAFailure) {
  const auto ad = makeInterstitial();
  EXPECT_FALSE(ad->isAdValid()) << "before any load";
  answer({CandidateSpec("PX", htmlInterstitialData("ct-1"))}, kInterstitialAdNoRetries);
  ASSERT_TRUE(loadAndWait(ad));
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded"}));
  EXPECT_EQ(delegate_->validOnLoad, (std::vector<bool>{true}));

  answer({}, kInterstitialAdNoRetries);
  ASSERT_TRUE(loadAndWait(ad));
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "error"}));
  EXPECT_FALSE(ad->isAdValid());
}

// A later load that fails leaves the host an ad it heard fail: the show
// answers false, nothing is presented and nothing more reaches the host,
// though the controller still holds the earlier ad. A later load answered
// from the cache is a load, and the new ad shows.
TEST_F(OVInterstitialAdTest, AnAdWhoseLaterLoadFailedIsRefusedWithoutAWordAndACachedAnswerIsALoad) {
  struct Case {
    const char* name;
    const char* placement;
    // The definition of the first answer: its threshold throttles the
    // second load, which its cache then answers or not.
    const char* definition;
    // The server's answer to the second load, when it reaches the server.
    std::optional<testserver::AdAnswer> second;
    std::optional<std::int64_t> errorCode;
  };
  // No threshold: the second load reaches the server.
  const char* unthrottled = R"("type":"interstitial","client_max_retry_count":0,"refresh_threshold":0)";
  const std::vector<Case> cases = {
      {"server error", "later-server-error", unthrottled,
       testserver::AdAnswer::error(kOVAdErrorCodeServerError, "Maintenance").withStatus(503), kOVAdErrorCodeServerError},
      {"no fill", "later-no-fill", unthrottled, testserver::AdAnswer::noFill(), kOVAdErrorCodeNoFill},
      {"too frequent", "later-too-frequent", R"("type":"interstitial","client_max_retry_count":0,"refresh_threshold":600)",
       std::nullopt, kOVAdErrorCodeLoadTooFrequently},
      {"from the cache", "later-cached",
       R"("type":"interstitial","client_max_retry_count":0,"refresh_threshold":600,"cacheable":true)", std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->messages.clear();
    delegate_->errors.clear();
    const auto ad = makeInterstitial(c.placement);
    answer({CandidateSpec("PX", htmlInterstitialData("ct-1"))}, c.definition, c.placement);
    ASSERT_TRUE(loadAndWait(ad));
    if (c.second) world_.server().setAnswer(c.placement, *c.second);
    ASSERT_TRUE(loadAndWait(ad));
    const auto page = containerAt(containers_->containers.size() - 1);
    ASSERT_TRUE(page);
    page->finishLoad();
    DisplayAdTestWorld::settle();

    if (c.errorCode) {
      EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "error"}));
      ASSERT_EQ(delegate_->errors.size(), 1u);
      EXPECT_EQ(delegate_->errors[0].code(), *c.errorCode);
      EXPECT_FALSE(ad->isAdValid());
      EXPECT_FALSE(ad->showAdFromRootViewController(rootViewController_));
      finishTransition();
      EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
      EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "error"})) << "nothing more";
    } else {
      EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "loaded"}));
      EXPECT_TRUE(ad->isAdValid());
      EXPECT_TRUE(ad->showAdFromRootViewController(rootViewController_));
      finishTransition();
      EXPECT_NE(presented(), nullptr);
      ASSERT_TRUE(page->tapLink(*platform::URL::parse(kInterstitialAdCloseLink)));
      finishTransition();
    }
    // The one show is used up either way.
    EXPECT_THROW(ad->showAdFromRootViewController(rootViewController_), platform::Exception);
  }
}

TEST_F(OVInterstitialAdTest, DataWithNeitherMarkupNorVideoIsNoFill) {
  const auto ad = makeInterstitial();
  answer({CandidateSpec("PX", R"({"ct":"ct-1","request_id":"r"})")}, kInterstitialAdNoRetries);
  ASSERT_TRUE(loadAndWait(ad));
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code(), kOVAdErrorCodeNoFill);
  EXPECT_FALSE(ad->isAdValid());
}

TEST_F(OVInterstitialAdTest, ShowingBeforeTheLoadRaises) {
  const auto ad = makeInterstitial();
  try {
    ad->showAdFromRootViewController(rootViewController_);
    FAIL() << "no exception";
  } catch (const platform::Exception& exception) {
    EXPECT_EQ(exception.name(), platform::kInternalInconsistencyException);
  }
}

TEST_F(OVInterstitialAdTest, ALandscapeAdInAPortraitOnlyApplicationIsRefusedAndTheSecondShowRaises) {
  platform::Application::shared()->setSupportedInterfaceOrientations(platform::kInterfaceOrientationMaskPortrait);
  const auto ad = makeInterstitial();
  answer({CandidateSpec("PX", htmlInterstitialData("ct-1", 2))}, kInterstitialAdNoRetries);
  ASSERT_TRUE(loadAndWait(ad));

  EXPECT_FALSE(ad->showAdFromRootViewController(rootViewController_));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code(), kOVAdErrorCodeInternalError);
  EXPECT_EQ(delegate_->errors[0].localizedDescription(), kOVDisplayAdControllerShowFailedDescription);

  // The refused show used up the only one.
  try {
    ad->showAdFromRootViewController(rootViewController_);
    FAIL() << "no exception";
  } catch (const platform::Exception& exception) {
    EXPECT_EQ(exception.name(), kOVInterstitialAdInvalidOperationException);
    EXPECT_EQ(exception.reason(), kOVInterstitialAdShownTwiceReason);
  }
}

TEST_F(OVInterstitialAdTest, ShowsFullScreenInTheAdsOrientationAndClosingRestoresTheStatusBar) {
  for (const bool hiddenBefore : {false, true}) {
    SCOPED_TRACE(hiddenBefore ? "status bar hidden before" : "status bar shown before");
    delegate_->messages.clear();
    platform::Application::shared()->setStatusBarHidden(hiddenBefore);
    // A placement of its own, as a second load of one placement so soon
    // would be refused as too frequent.
    const std::string placement = hiddenBefore ? "hidden-before" : "shown-before";
    const auto ad = makeInterstitial(placement);
    answer({CandidateSpec("PX", htmlInterstitialData("ct-1", 1))}, kInterstitialAdNoRetries, placement);
    ASSERT_TRUE(loadAndWait(ad));
    const auto page = containerAt(containers_->containers.size() - 1);
    ASSERT_TRUE(page);
    page->finishLoad();

    ASSERT_TRUE(ad->showAdFromRootViewController(rootViewController_));
    finishTransition();
    const auto internal = presented();
    ASSERT_TRUE(internal);
    EXPECT_TRUE(platform::Application::shared()->isStatusBarHidden());
    EXPECT_TRUE(internal->prefersStatusBarHidden());
    EXPECT_EQ(internal->supportedInterfaceOrientations(), platform::kInterfaceOrientationMaskPortrait);
    EXPECT_EQ(internal->view(), internal->adView());
    EXPECT_EQ(internal->adView()->frame(), OVInterstitialDisplayAdInternal::frameForPresentationInWindow());
    EXPECT_TRUE(internal->interstitialOpenedTime().has_value());
    EXPECT_FALSE(internal->adView()->isModalViewPresenting()) << "cleared once presented";

    ASSERT_TRUE(page->tapLink(*platform::URL::parse(kInterstitialAdCloseLink)));
    EXPECT_EQ(platform::Application::shared()->isStatusBarHidden(), hiddenBefore);
    EXPECT_FALSE(internal->interstitialOpenedTime().has_value());
    finishTransition();
    EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
    const std::vector<std::string> closing{"will close", "did close"};
    ASSERT_GE(delegate_->messages.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(delegate_->messages.end() - 2, delegate_->messages.end()), closing);
    EXPECT_EQ(delegate_->messages.front(), "loaded");
  }
}

// A host shows the library in a phone-sized window of its own: the ad, and
// so its close link, lies inside that window, not on a default screen.
TEST_F(OVInterstitialAdTest, InAHostsWindowTheAdFillsThatWindow) {
  const platform::Rect hostWindow(0, 0, 375, 812);
  window_->setFrame(hostWindow);
  const auto display = OVHostDisplay::displayWithWindow(window_);
  const auto ad = makeInterstitial();
  answer({CandidateSpec("PX", htmlInterstitialData("ct-1", 1))}, kInterstitialAdNoRetries);
  ASSERT_TRUE(loadAndWait(ad));
  const auto page = containerAt(0);
  ASSERT_TRUE(page);
  page->finishLoad();

  ASSERT_TRUE(ad->showAdFromRootViewController(rootViewController_));
  finishTransition();
  const auto internal = presented();
  ASSERT_TRUE(internal);
  EXPECT_EQ(internal->adView()->frame(), hostWindow);
  EXPECT_EQ(internal->adView()->window(), window_);
}

TEST_F(OVInterstitialAdTest, AControllerOutsideAnyWindowCannotShowIt) {
  const auto ad = makeInterstitial();
  answer({CandidateSpec("PX", htmlInterstitialData("ct-1", 0))}, kInterstitialAdNoRetries);
  ASSERT_TRUE(loadAndWait(ad));
  // A window-less controller cannot present: nothing shows and the show
  // is reported as failed, not as shown.
  const auto detached = std::make_shared<platform::ViewController>();
  EXPECT_FALSE(ad->showAdFromRootViewController(detached));
  DisplayAdTestWorld::settle();
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code(), kOVAdErrorCodeInternalError);
  EXPECT_FALSE(platform::Application::shared()->isStatusBarHidden()) << "the status bar is left alone";
}

}  // namespace
}  // namespace plexora::testing

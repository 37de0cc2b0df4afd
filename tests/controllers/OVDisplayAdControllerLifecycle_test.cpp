// The controller after the waterfall: refresh on the banner's interval,
// auto refresh disabled before set-up, failed requests, showing, clicks,
// the impression's two halves, background and active transitions, a shown
// ad that fails, misuse, and release in every state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controllers/OVDisplayAdControllerTestSupport.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "util/OVAdError.h"

namespace plexora::testing {
namespace {

using platform::Error;

constexpr const char* kDisplayAdControllerLifecycleRefreshEvery30 = R"("refresh": 30, "client_max_retry_count": 0)";

// The answer's definition: a refresh every 30 seconds and no client retries, so any later request
// in these tests can only come from the refresh timer.
TEST_F(DisplayAdControllerTest, TheImpressionNeedsBothHalvesAndSchedulesTheRefreshThatPresentsTheNextAd) {
  answer({{"PX"}}, kDisplayAdControllerLifecycleRefreshEvery30);
  loadBanner();
  const auto first = adapterAt(px_, 0);
  ASSERT_TRUE(first);
  // The controller starts the ad as soon as its view is ready; the single recorded start,
  // animated, is the controller's half of the impression.
  finishWithView(*first);
  DisplayAdTestWorld::settle();
  // Shown at once, which is the controller's half of the impression.
  ASSERT_EQ(first->starts.size(), 1u);
  EXPECT_TRUE(first->starts[0].animated);
  // The adapter's half is logged twice, yet the expected log holds a single "impression", so a
  // repeated report adds nothing.
  first->logImpression();
  first->logImpression();
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"loaded", "presented", "impression"}));

  // At 29.9 seconds after the impression the request count is still one; the extra 0.1 reaches the
  // 30-second interval, and the refresh creates a second adapter that, once finished, is presented
  // as the next ad.
  world_.clock().advance(29.9);
  EXPECT_EQ(requests(), 1u);
  world_.clock().advance(0.1);
  const auto second = adapterAt(px_, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(requests(), 2u);
  finishWithView(*second);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"loaded", "presented", "impression", "presented"}));
  ASSERT_EQ(log_->presentedViews.size(), 2u);
  // The second presented view is the new adapter's, so the refresh replaced the shown ad rather
  // than adding beside it.
  EXPECT_EQ(log_->presentedViews[1], second->adView());
  // The replaced adapter no longer reports to the controller.
  EXPECT_EQ(first->delegate(), nullptr);
}

TEST_F(DisplayAdControllerTest, AutoRefreshDisabledBeforeSetUpStaysDisabledWhateverTheAnswerSays) {
  answer({{"PX"}}, kDisplayAdControllerLifecycleRefreshEvery30);
  // Disabled before loadBanner, so the answer's 30-second refresh is never armed: neither the
  // impression, the click nor 120 seconds of clock bring a second request.
  controller_->disableAutoRefresh();
  loadBanner();
  const auto adapter = adapterAt(px_, 0);
  ASSERT_TRUE(adapter);
  finishWithView(*adapter);
  adapter->logImpression();
  adapter->finishClick();
  world_.clock().advance(120.0);
  DisplayAdTestWorld::runBriefly();
  EXPECT_EQ(requests(), 1u);
}

TEST_F(DisplayAdControllerTest, AFailedRequestIsReportedAndRefreshedOnTheBannerIntervalWithoutCountingAsARetry) {
  // An answer that is not JSON makes the load fail; waitFor is needed because the error arrives
  // from the server round trip, not synchronously.
  world_.server().setAnswer(kPlacement, testserver::AdAnswer::notJSON());
  loadBanner();
  ASSERT_TRUE(DisplayAdTestWorld::waitFor([&] { return !log_->errors.empty(); }));
  EXPECT_EQ(requests(), 1u);

  answer({{"PX"}}, kDisplayAdControllerLifecycleRefreshEvery30);
  // The failed answer carried no definition, so the 30-second wait that brings the next request
  // comes from the banner's own interval; the expected log shows one "error" before the load, with
  // no retry in between.
  world_.clock().advance(30.0);
  const auto adapter = adapterAt(px_, 0);
  ASSERT_TRUE(adapter);
  finishWithView(*adapter);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"error", "loaded", "presented"}));
}

TEST_F(DisplayAdControllerTest, AnAdapterThatRefusesToShowIsReportedAsAFailureToShow) {
  answer({{"PX"}}, kDisplayAdControllerLifecycleRefreshEvery30);
  loadBanner();
  const auto adapter = adapterAt(px_, 0);
  ASSERT_TRUE(adapter);
  // With showsAd false the fake adapter refuses to start, so the log has "loaded" then an error
  // with the fixed text, and never "presented".
  adapter->showsAd = false;
  finishWithView(*adapter);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"loaded", "error"}));
  EXPECT_EQ(log_->errors.at(0).localizedDescription(), "Ad failed to show");
}

TEST_F(DisplayAdControllerTest, AShownAdThatFailsIsReportedAndReplacedOnTheNextRefresh) {
  answer({{"PX"}}, kDisplayAdControllerLifecycleRefreshEvery30);
  loadBanner();
  const auto broken = adapterAt(px_, 0);
  ASSERT_TRUE(broken);
  finishWithView(*broken);
  DisplayAdTestWorld::settle();
  // The first failure of the shown ad is reported with code 3; the second, code 4, is dropped,
  // which is why errors[0] is code 3 and there is a single "error".
  broken->failLoad(Error("com.plexora.page", 3));
  // The same ad failing again is no news to the unit.
  broken->failLoad(Error("com.plexora.page", 4));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"loaded", "presented", "error"}));
  EXPECT_EQ(log_->errors.at(0).code(), 3);

  // A shown ad that failed does not stop the refresh: 30 seconds later a second adapter (index 1)
  // is asked for the replacement.
  world_.clock().advance(30.0);
  const auto replacement = adapterAt(px_, 1);
  ASSERT_TRUE(replacement);
  finishWithView(*replacement);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages.back(), "presented");
  // The next ad is a new one: its failure is told.
  replacement->failLoad(Error("com.plexora.page", 5));
  broken->failLoad(Error("com.plexora.page", 6));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages.back(), "error");
  EXPECT_EQ(log_->count("error"), 2u);
  EXPECT_EQ(log_->errors.back().code(), 5);
}

TEST_F(DisplayAdControllerTest, ANativeAdWithoutAViewHasItsImpressionAsSoonAsTheAdapterReportsIt) {
  // The delegate does not start the ad on load, and the adapter never gets a view; the impression
  // is reported as soon as the adapter logs it, without a showing half.
  delegate_->startOnLoad = false;
  answer({{"PX"}}, R"("refresh": 0)");
  controller_->setDelegate(delegate_);
  controller_->loadAdWithPlacementId(kPlacement, 3, 200);
  const auto adapter = adapterAt(px_, 0);
  ASSERT_TRUE(adapter);
  // The arguments given to loadAdWithPlacementId make the adapter's load request carry the
  // interstitial size.
  EXPECT_EQ(adapter->loads.at(0).size, kOVAdSizeInterstitial);
  adapter->finishLoad();
  adapter->logImpression();
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"loaded", "impression"}));
}

TEST_F(DisplayAdControllerTest, BecomingActiveAgainWatchesTheViewAfreshSoTheNextViewableCheckIsAnImpression) {
  // A visible window with the view inside its bounds, so the viewability checks see the ad on
  // screen.
  const auto window = std::make_shared<platform::Window>();
  window->makeKeyAndVisible();
  const auto view = std::make_shared<platform::View>(platform::Rect(0, 100, 320, 50));
  window->addSubview(view);
  answer({{"PX"}}, R"("refresh": 0, "viewability_check_initial_delay": 500, "viewability_check_interval": 500)");
  loadBanner();
  const auto adapter = adapterAt(px_, 0);
  ASSERT_TRUE(adapter);
  adapter->setAdView(view);
  adapter->finishLoad();
  DisplayAdTestWorld::settle();
  adapter->logImpression();
  world_.clock().advance(1.0);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->count("impression"), 1u);

  const auto application = platform::Application::shared();
  // While in the background, 5 seconds of clock add no impression, so the checks do not run or do
  // not count.
  application->transitionTo(platform::ApplicationState::Background);
  world_.clock().advance(5.0);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->count("impression"), 1u);

  // On becoming active the view is watched afresh: the next check, within half a second, counts as
  // a second impression.
  application->transitionTo(platform::ApplicationState::Active);
  world_.clock().advance(0.5);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(log_->count("impression"), 2u);
}

// One click scenario: the optional URL, whether the controller handles the click (playerHandles),
// whether the application should open a URL, and whether the delegate should hear "click".
struct ClickCase {
  const char* name;
  std::optional<std::string> url;
  bool playerHandles;
  bool opened;
  bool delegateHears;
};

class DisplayAdControllerClickTest : public DisplayAdControllerTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(DisplayAdControllerClickTest, AClickIsOpenedByTheControllerOnlyWhenItHandlesIt) {
  const ClickCase& click = GetParam();
  const auto application = platform::Application::shared();
  // Reset so openedURLs counts only this test's click.
  application->reset();
  answer({{"PX"}}, kDisplayAdControllerLifecycleRefreshEvery30);
  loadBanner();
  const auto adapter = adapterAt(px_, 0);
  ASSERT_TRUE(adapter);
  finishWithView(*adapter);
  DisplayAdTestWorld::settle();
  // Cleared so that only the click's messages are counted.
  log_->messages.clear();

  adapter->click(click.url ? platform::URL::parse(*click.url) : std::nullopt, click.playerHandles);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(application->openedURLs().size(), click.opened ? 1u : 0u);
  EXPECT_EQ(log_->count("click"), click.delegateHears ? 1u : 0u);
}

// A URL the application cannot open, or no URL, leaves the controller's click untold; when the
// adapter handles the click nothing is opened, yet the delegate still hears it.
INSTANTIATE_TEST_SUITE_P(
    Clicks, DisplayAdControllerClickTest,
    ::testing::Values(ClickCase{"ControllerOpens", "https://shop.example/spring", true, true, true},
                      ClickCase{"ControllerWithoutURL", std::nullopt, true, false, false},
                      ClickCase{"ControllerCannotOpen", "store-only://item", true, false, false},
                      ClickCase{"AdapterHandles", "https://shop.example/spring", false, false, true}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// Each misuse raises a platform::Exception with a fixed reason: starting before onAdLoaded, and
// setting up the same controller twice.
TEST_F(DisplayAdControllerTest, MisuseRaisesWithTheFixedReasons) {
  try {
    controller_->startAd();
    FAIL() << "showing before a load must raise";
  } catch (const platform::Exception& exception) {
    EXPECT_EQ(exception.reason(),
              "[OVDisplayAdController startAdFromRootViewController:] This method may not be called until onAdLoaded "
              "has been delivered.");
  }
  answer({{"PX"}}, kDisplayAdControllerLifecycleRefreshEvery30);
  loadBanner();
  try {
    loadBanner();
    FAIL() << "a second set-up must raise";
  } catch (const platform::Exception& exception) {
    EXPECT_EQ(exception.name(), platform::kInternalInconsistencyException);
    EXPECT_EQ(exception.reason(), "Ad controller was initialized more than once.");
  }
}

TEST_F(DisplayAdControllerTest, ABidPayloadThatDoesNotParseIsReportedAndNothingIsRequested) {
  controller_->setDelegate(delegate_);
  // The last argument is a bid payload that does not parse: the load reports an error and sends
  // nothing to the server.
  controller_->loadAdWithPlacementId(kPlacement, 1, 4, kOVAdSize320x50, nullptr, nullptr, std::string("{not json"));
  DisplayAdTestWorld::settle();
  DisplayAdTestWorld::runBriefly();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"error"}));
  // A later refresh (the banner's next load) has nothing to ask for, and
  // says so with the payload's error.
  controller_->refresh();
  controller_->retry();
  DisplayAdTestWorld::settle();
  DisplayAdTestWorld::runBriefly();
  EXPECT_EQ(log_->messages, (std::vector<std::string>{"error", "error", "error"}));
  EXPECT_EQ(log_->errors.at(2).code(), log_->errors.at(0).code());
  EXPECT_EQ(requests(), 0u);
}

// The moment of release: answer still on its way, adapter not yet finished, ad shown with a
// refresh armed, or ad finished with delegate messages not yet delivered.
enum class ReleasedWhile { RequestInFlight, AdapterInFlight, RefreshPending, MessagesQueued };

class DisplayAdControllerReleaseTest : public DisplayAdControllerTest,
                                       public ::testing::WithParamInterface<ReleasedWhile> {};

TEST_P(DisplayAdControllerReleaseTest, NothingReachesTheUnitOnceItAndItsControllerAreGone) {
  const ReleasedWhile state = GetParam();
  std::string definition = R"("refresh": 30, "request_timeout": 5000, "client_max_retry_count": 3)";
  auto ad = DisplayAdTestWorld::answer({{"PX"}}, definition);
  // Only the request-in-flight case delays the answer by 150 milliseconds, so the release happens
  // before it arrives; that case also creates no adapter.
  world_.server().setAnswer(kPlacement,
                            state == ReleasedWhile::RequestInFlight ? ad.delayed(std::chrono::milliseconds(150)) : ad);
  loadBanner();
  std::shared_ptr<FakeDisplayAdAdapter> adapter;
  if (state == ReleasedWhile::RequestInFlight) {
    ASSERT_TRUE(DisplayAdTestWorld::waitFor([&] { return requests() == 1; }));
  } else {
    adapter = adapterAt(px_, 0);
    ASSERT_TRUE(adapter);
  }
  if (state == ReleasedWhile::RefreshPending || state == ReleasedWhile::MessagesQueued) {
    finishWithView(*adapter);
  }
  // Settling and logging the impression arms the 30-second refresh that the release must cancel.
  if (state == ReleasedWhile::RefreshPending) {
    DisplayAdTestWorld::settle();
    adapter->logImpression();
    DisplayAdTestWorld::settle();
  }
  // Snapshot of what the delegate heard before release; nothing may be added afterwards.
  const std::vector<std::string> before = log_->messages;
  // A weak pointer only observes, so its expiry later shows that no pending work kept the
  // controller alive.
  const std::weak_ptr<OVDisplayAdController> weakController = controller_;

  controller_.reset();
  delegate_.reset();
  DisplayAdTestWorld::runBriefly();
  // Sixty seconds passes the 30-second refresh, which would otherwise send a second request.
  world_.clock().advance(60.0);
  if (adapter) {
    // The adapter's late callbacks must reach no one once the controller and delegate are gone.
    adapter->finishLoad();
    adapter->logImpression();
    adapter->failLoad(Error("com.partner", 1));
  }
  DisplayAdTestWorld::settle();

  EXPECT_EQ(log_->messages, before);
  EXPECT_TRUE(weakController.expired());
  // Exactly one request and at most the one adapter show that neither the refresh nor a retry (up
  // to three allowed here) ran after release.
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(px_->adapters.size(), state == ReleasedWhile::RequestInFlight ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(States, DisplayAdControllerReleaseTest,
                         ::testing::Values(ReleasedWhile::RequestInFlight, ReleasedWhile::AdapterInFlight,
                                           ReleasedWhile::RefreshPending, ReleasedWhile::MessagesQueued));

}  // namespace
}  // namespace plexora::testing

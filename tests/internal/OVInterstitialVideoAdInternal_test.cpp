// The video interstitial behind the public unit, its content view a double
// the test plays: load, show with the impression once on screen, skip and
// close, click-through, a failure before or after the show, and the
// orientations it asks for.
#include "internal/OVInterstitialVideoAdInternal.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "InterstitialTestSupport.h"
#include "adapters/OVInstreamAdDataModel.h"
#include "platform/ui/Application.h"
#include "plexora/OVAdErrorDomain.h"
#include "support/doubles/FakeVideoViews.h"
#include "util/OVAdError.h"
#include "util/OVAdUtility.h"

namespace plexora::testing {
namespace {

// Extra response members passed to answer(): the interstitial type, with client_max_retry_count
// set to 0.
constexpr const char* kNoRetries = R"("type":"interstitial","client_max_retry_count":0)";

// A video candidate: `extra` adds members (",\"cta\":{...}").
std::string videoData(int orientation = 1, const std::string& extra = "") {
  // Builds the candidate JSON: orientation goes into "context" and extra is appended inside the
  // top-level object, so videoData(2) ends in "context":{"orientation":2}}. The trackers point to
  // 127.0.0.1.
  return R"({"request_id":"req-v","ct":"ct-video","video":{"videoURL":"http://127.0.0.1/v.mp4",)"
         R"("destinationURL":"https://travel.plexora.test/"},)"
         R"("trackers":{"nativeImpression":"http://127.0.0.1/n","impression":"http://127.0.0.1/i",)"
         R"("video":"http://127.0.0.1/v"},"context":{"orientation":)" +
         std::to_string(orientation) + "}" + extra + "}";
}

class OVInterstitialVideoAdInternalTest : public InterstitialTest {
 protected:
  // The event manager keeps its store in the test's caches directory; show() hands it to each
  // shown controller so that logged events can be read back through world_.
  OVInterstitialVideoAdInternalTest() { events_ = world_.makeEventManager(caches_ / "events.sqlite"); }

  // Loads a video candidate until the content view has the model, then
  // lets it report loaded.
  // `placement`: one of its own for each load of a test, out of the reach
  // of the others' load throttle.
  std::shared_ptr<OVInterstitialAd> loadVideo(const std::string& data, const std::string& placement = kPlacement) {
    // Records the number of content views before the load so the new one can be told apart. The
    // fake view does not report loaded by itself, so the test calls contentViewDidLoad and then
    // settles so that "loaded" reaches the host.
    const auto ad = makeInterstitial(placement);
    answer({CandidateSpec("PX", data)}, kNoRetries, placement);
    const std::size_t before = views_->size();
    ad->loadAd();
    EXPECT_TRUE(
        DisplayAdTestWorld::waitFor([&] { return views_->size() > before && views_->back()->loadedDataModel; }));
    // If no view was made, the wait above has already failed; returning here avoids driving an
    // older view from an earlier load.
    if (views_->size() == before) return ad;
    view()->delegate()->contentViewDidLoad(view()->self());
    DisplayAdTestWorld::settle();
    return ad;
  }
  std::shared_ptr<FakeInterstitialVideoAdContentView> view() const { return views_->back(); }
  std::shared_ptr<OVInterstitialVideoAdInternal> internal() const {
    // Null when nothing is presented or the presented controller is of another type.
    return std::dynamic_pointer_cast<OVInterstitialVideoAdInternal>(rootViewController_->presentedViewController());
  }
  // Shows the loaded ad and lets the presentation finish.
  void show(const std::shared_ptr<OVInterstitialAd>& ad) {
    ASSERT_TRUE(ad->showAdFromRootViewController(rootViewController_));
    ASSERT_TRUE(internal());
    // Set before the presentation finishes, the point at which the host hears the impression.
    internal()->setEventManager(events_);
    finishTransition();
  }

  std::shared_ptr<OVAdEventManager> events_;
  // Every fake content view the unit makes lands in views_. The scope installs the fake maker for
  // the fixture's lifetime and is declared after views_, so the list is built first and destroyed
  // last.
  MadeList<FakeInterstitialVideoAdContentView> views_ = makeMadeList<FakeInterstitialVideoAdContentView>();
  OVInterstitialVideoAdContentView::Maker::Scope viewScope_ = FakeInterstitialVideoAdContentView::install(views_);
};

TEST_F(OVInterstitialVideoAdInternalTest, LoadsShowsLogsItsImpressionOnScreenAndClosesOnSkip) {
  const auto ad = loadVideo(videoData());
  ASSERT_EQ(delegate_->messages, (std::vector<std::string>{"loaded"}));
  EXPECT_EQ(view()->loadedDataModel->inlineClientToken(), "ct-video");
  // The video does not start on load; it starts once, from the show.
  EXPECT_TRUE(view()->startedFrom.empty());

  show(ad);
  // The shown controller holds the content view made at load, not a new one.
  EXPECT_EQ(internal()->view(), view());
  EXPECT_EQ(view()->startedFrom.size(), 1u);
  EXPECT_TRUE(internal()->prefersStatusBarHidden());
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "impression"}));
  // The impression event is looked for only after half a second on the test clock; the wait then
  // lets the store catch up.
  world_.clock().advance(0.5);
  EXPECT_TRUE(DisplayAdTestWorld::waitFor([&] { return !world_.loggedEvents("impression", "ct-video").empty(); }));

  view()->delegate()->contentViewDidSkip(view()->self());
  // A late unload of the same ad closes nothing twice.
  view()->delegate()->contentViewDidUnload(view()->self());
  // Lets the dismissal finish so the close messages reach the host.
  finishTransition();
  EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "impression", "will close", "did close"}));
}

TEST_F(OVInterstitialVideoAdInternalTest, AFailureAfterTheShowReachesTheHostAndTakesTheAdOffScreen) {
  const auto ad = loadVideo(videoData());
  show(ad);
  // A network error from the content view after the show: the host hears it before the close, and
  // the ad is no longer valid.
  view()->delegate()->contentView(view()->self(), OVAdError::getNSError(kOVAdErrorCodeNetworkError));
  finishTransition();
  EXPECT_EQ(delegate_->messages,
            (std::vector<std::string>{"loaded", "impression", "error", "will close", "did close"}));
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code(), kOVAdErrorCodeNetworkError);
  EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
  EXPECT_FALSE(ad->isAdValid());
}

// The video fails, or is skipped, while the controller still slides in: the
// dismissal waits for the presentation's end, the ad leaves the screen, and
// the host hears the close once, after the failure, with no impression.
TEST_F(OVInterstitialVideoAdInternalTest, AFailureOrSkipWhileTheAdSlidesInTakesItOffScreenOnceItIsIn) {
  struct Case {
    const char* name;
    const char* placement;
    bool fail;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"failure", "failed-sliding-in", true, {"loaded", "error", "will close", "did close"}},
      {"skip", "skipped-sliding-in", false, {"loaded", "will close", "did close"}},
  };
  for (const auto& [name, placement, fail, messages] : cases) {
    SCOPED_TRACE(name);
    delegate_->messages.clear();
    const auto ad = loadVideo(videoData(), placement);
    ASSERT_TRUE(ad->showAdFromRootViewController(rootViewController_));
    const auto shown = internal();
    ASSERT_TRUE(shown);
    shown->setEventManager(events_);
    const auto contentView = view();
    // The failure or skip comes before any finishTransition, so the controller is still being
    // presented.
    if (fail) {
      contentView->delegate()->contentView(contentView->self(), OVAdError::getNSError(kOVAdErrorCodeNetworkError));
    } else {
      contentView->delegate()->contentViewDidSkip(contentView->self());
    }
    // The first call ends the presentation, the second the dismissal that waited for it.
    finishTransition();
    finishTransition();
    EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
    EXPECT_EQ(delegate_->messages, messages);
    // Exactly one close reaches the host even though the dismissal was deferred.
    EXPECT_EQ(delegate_->count("did close"), 1u);
    // Half a second on and a brief run later, there is still no impression event for this token.
    world_.clock().advance(0.5);
    DisplayAdTestWorld::runBriefly();
    EXPECT_TRUE(world_.loggedEvents("impression", "ct-video").empty()) << "no impression was logged";
  }
}

// Once the ad failed or its close began, a late failure stays from the
// host: it hears one failure and one close.
TEST_F(OVInterstitialVideoAdInternalTest, ALateFailureAfterTheCloseOrAFailureDoesNotReachTheHost) {
  struct Case {
    const char* name;
    const char* placement;
    bool skipFirst;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"skip, then failures", "skipped-video", true, {"loaded", "impression", "will close", "did close"}},
      {"failure, then failures", "failed-video", false, {"loaded", "impression", "error", "will close", "did close"}},
  };
  for (const auto& [name, placement, skipFirst, messages] : cases) {
    SCOPED_TRACE(name);
    delegate_->messages.clear();
    delegate_->errors.clear();
    const auto ad = loadVideo(videoData(), placement);
    show(ad);
    const auto contentView = view();
    // Only one case skips first; both then send two late failures and an unload, and the host must
    // hear at most the first failure and one close.
    if (skipFirst) contentView->delegate()->contentViewDidSkip(contentView->self());
    for (int late = 0; late < 2; ++late) {
      contentView->delegate()->contentView(contentView->self(), OVAdError::getNSError(kOVAdErrorCodeNetworkError));
    }
    contentView->delegate()->contentViewDidUnload(contentView->self());
    finishTransition();
    EXPECT_EQ(delegate_->messages, messages);
    EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
  }
}

// An ad that failed once loaded is gone: the show answers false and the host,
// which heard the failure, hears nothing more (no impression, no second
// failure), be it a video or a page.
TEST_F(OVInterstitialVideoAdInternalTest, AnAdThatFailedBeforeTheShowIsNotShownAndNothingMoreReachesTheHost) {
  struct Case {
    const char* name;
    const char* placement;
    bool video;
  };
  const Case cases[] = {{"a video", "failed-video", true}, {"a page", "failed-page", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->messages.clear();
    std::shared_ptr<OVInterstitialAd> ad;
    const platform::Error failure = OVAdError::getNSError(kOVAdErrorCodeNetworkError);
    // A video fails through its content view after loading; a page interstitial fails through the
    // last web container made.
    if (c.video) {
      ad = loadVideo(videoData(), c.placement);
      view()->delegate()->contentView(view()->self(), failure);
    } else {
      ad = makeInterstitial(c.placement);
      answer({CandidateSpec("PX", htmlInterstitialData("ct-page"))}, kNoRetries, c.placement);
      ASSERT_TRUE(loadAndWait(ad));
      containerAt(containers_->containers.size() - 1)->failLoad(failure);
    }
    // Both paths end with "loaded" and "error"; waiting for two messages covers the page path,
    // which arrives asynchronously.
    ASSERT_TRUE(DisplayAdTestWorld::waitFor([&] {
      DisplayAdTestWorld::settle();
      return delegate_->messages.size() == 2;
    }));
    EXPECT_FALSE(ad->isAdValid());

    // The show refuses a failed ad, presents nothing and adds no message.
    EXPECT_FALSE(ad->showAdFromRootViewController(rootViewController_));
    finishTransition();
    EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
    EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "error"}));
    if (c.video) EXPECT_TRUE(view()->startedFrom.empty()) << "the video never started";
  }
}

TEST_F(OVInterstitialVideoAdInternalTest, AFailedVideoLoadFailsTheLoad) {
  const auto ad = makeInterstitial();
  answer({CandidateSpec("PX", videoData())}, kNoRetries);
  ad->loadAd();
  // The failure comes before the test reports loaded, so the host hears only the error and never
  // "loaded".
  ASSERT_TRUE(DisplayAdTestWorld::waitFor([&] { return !views_->empty() && views_->back()->loadedDataModel; }));
  view()->delegate()->contentView(view()->self(), OVAdError::getNSError(kOVAdErrorCodeNetworkError));
  ASSERT_TRUE(DisplayAdTestWorld::waitFor([&] {
    DisplayAdTestWorld::settle();
    return !delegate_->messages.empty();
  }));
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"error"}));
  EXPECT_FALSE(ad->isAdValid());
}

TEST_F(OVInterstitialVideoAdInternalTest, AnInvalidModelIsNoFill) {
  const auto ad = makeInterstitial();
  // A candidate whose video object is empty is answered as no fill.
  answer({CandidateSpec("PX", R"({"ct":"ct-video","video":{}})")}, kNoRetries);
  ASSERT_TRUE(loadAndWait(ad));
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code(), kOVAdErrorCodeNoFill);
}

TEST_F(OVInterstitialVideoAdInternalTest, ClickThroughTakesTheCallToActionElseTheDestination) {
  struct Case {
    const char* name;
    std::string extra;
    std::set<std::string> openable;
    std::size_t clicks;
    std::size_t opened;
  };
  const Case cases[] = {
      {"a call to action runs as a command",
       R"(,"cta":{"text":"Book","url":"ovad://open_link?link=https%3A%2F%2Ftravel.plexora.test%2Fbook"})",
       {"http", "https"},
       1,
       1},
      {"no call to action: the destination opens", "", {"http", "https"}, 1, 1},
      {"a destination the system cannot open is ignored", "", {"mailto"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset clears the URLs opened by the previous case before this case's openable schemes are
    // set.
    platform::Application::shared()->reset();
    platform::Application::shared()->setOpenableSchemes(c.openable);
    delegate_->messages.clear();
    const auto ad = loadVideo(videoData(1, c.extra));
    show(ad);
    view()->delegate()->contentViewDidClickthrough(view()->self());
    DisplayAdTestWorld::settle();
    EXPECT_EQ(delegate_->count("click"), c.clicks);
    EXPECT_EQ(platform::Application::shared()->openedURLs().size(), c.opened);
    // Unloading closes the ad, so the next case starts with nothing presented.
    view()->delegate()->contentViewDidUnload(view()->self());
    finishTransition();
    // Each case loads the placement afresh, past the load throttle.
    world_.clock().advance(60);
  }
}

TEST_F(OVInterstitialVideoAdInternalTest, AsksForTheModelsOrientationWhereTheWindowAllowsIt) {
  using platform::InterfaceOrientation;
  struct Case {
    const char* name;
    int serverOrientation;
    platform::InterfaceOrientationMask window;
    InterfaceOrientation screen;
    platform::InterfaceOrientationMask supported;
    InterfaceOrientation preferred;
  };
  // Server orientation 1 is a portrait ad, 2 landscape and 0 any, as the case names show. When the
  // window allows the ad's orientation, the controller supports only that mask and prefers it,
  // preferring LandscapeRight for landscape unless only LandscapeLeft is allowed. Otherwise it
  // supports all orientations and prefers the current screen's.
  const Case cases[] = {
      {"portrait ad, portrait screen", 1, platform::kInterfaceOrientationMaskAllButUpsideDown,
       InterfaceOrientation::Portrait, platform::kInterfaceOrientationMaskPortrait, InterfaceOrientation::Portrait},
      {"portrait ad on a landscape screen", 1, platform::kInterfaceOrientationMaskAllButUpsideDown,
       InterfaceOrientation::LandscapeLeft, platform::kInterfaceOrientationMaskPortrait,
       InterfaceOrientation::Portrait},
      {"portrait ad, landscape-only window", 1, platform::kInterfaceOrientationMaskLandscape,
       InterfaceOrientation::LandscapeLeft, platform::kInterfaceOrientationMaskAll,
       InterfaceOrientation::LandscapeLeft},
      {"landscape ad on a portrait screen", 2, platform::kInterfaceOrientationMaskAllButUpsideDown,
       InterfaceOrientation::Portrait, platform::kInterfaceOrientationMaskLandscape,
       InterfaceOrientation::LandscapeRight},
      {"landscape ad, only landscape left", 2,
       platform::kInterfaceOrientationMaskPortrait | platform::kInterfaceOrientationMaskLandscapeLeft,
       InterfaceOrientation::Portrait, platform::kInterfaceOrientationMaskLandscape,
       InterfaceOrientation::LandscapeLeft},
      {"landscape ad, portrait-only window", 2, platform::kInterfaceOrientationMaskPortrait,
       InterfaceOrientation::Portrait, platform::kInterfaceOrientationMaskAll, InterfaceOrientation::Portrait},
      {"any orientation", 0, platform::kInterfaceOrientationMaskAllButUpsideDown, InterfaceOrientation::Portrait,
       platform::kInterfaceOrientationMaskAll, InterfaceOrientation::Portrait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto application = platform::Application::shared();
    application->setSupportedInterfaceOrientations(c.window);
    application->setStatusBarOrientation(c.screen);
    const auto data = OVAdUtility::getObjectFromJSONString(videoData(c.serverOrientation));
    ASSERT_TRUE(data);
    // Built directly from the parsed candidate, without a load or a delegate.
    const auto internal = OVInterstitialVideoAdInternal::initWithPlacementID("p", data->asDictionary(), nullptr);
    EXPECT_EQ(internal->supportedInterfaceOrientations(), c.supported);
    EXPECT_EQ(internal->preferredInterfaceOrientationForPresentation(), c.preferred);
  }
}

// The host lets go of its ad as soon as it asked for the show: the ad
// keeps itself while it shows, its delegate still hears the impression and
// the close (a failure first), nothing is left on screen, and the ad goes
// once it closed.
TEST_F(OVInterstitialVideoAdInternalTest, AnAdTheHostReleasedAtItsShowIsStillHeardToItsCloseAndThenGoes) {
  struct Case {
    const char* name;
    const char* placement;
    bool fails;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"skipped", "released-skipped", false, {"impression", "will close", "did close"}},
      {"failed", "released-failed", true, {"impression", "error", "will close", "did close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ad = loadVideo(videoData(), c.placement);
    // Cleared after the load, so the expected lists start at the impression.
    delegate_->messages.clear();
    ASSERT_TRUE(ad->showAdFromRootViewController(rootViewController_));
    const std::weak_ptr<OVInterstitialAd> released = ad;
    // The test drops the only reference it holds; the weak pointer shows whether the ad keeps
    // itself alive.
    ad.reset();
    EXPECT_FALSE(released.expired()) << "the ad keeps itself while it shows";
    finishTransition();
    const auto contentView = view();
    if (c.fails) {
      contentView->delegate()->contentView(contentView->self(), OVAdError::getNSError(kOVAdErrorCodeNetworkError));
    } else {
      contentView->delegate()->contentViewDidSkip(contentView->self());
    }
    finishTransition();
    EXPECT_EQ(rootViewController_->presentedViewController(), nullptr);
    // Settles while waiting, so the close's messages arrive and the ad can let go of itself.
    EXPECT_TRUE(DisplayAdTestWorld::waitFor([&] {
      DisplayAdTestWorld::settle();
      return delegate_->messages.size() >= c.messages.size() && released.expired();
    })) << "the ad goes once it closed";
    EXPECT_EQ(delegate_->messages, c.messages);
  }
}

}  // namespace
}  // namespace plexora::testing

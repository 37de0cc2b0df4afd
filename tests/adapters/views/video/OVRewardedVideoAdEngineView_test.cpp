// The rewarded video view playing generated clips from the loopback server
// through the resource cache and the video engine, on the manual clock: the
// preload is reported as cached only when the cache delivered a video, the
// view loads and its delegate starts the player, progress moves the bar and
// the skip ring, and playback ends once (played out, failed, stalled or
// skipped) with the overlay taken down. The overlay fades on taps, the
// play/pause button and the application's activity pause it, and the
// details block is laid out from its labels.
#include "adapters/views/video/OVRewardedVideoAdEngineView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "NativeAdTestSupport.h"
#include "adapters/OVRewardedVideoAdDataModel.h"
#include "adapters/views/nativead/OVGradientView.h"
#include "adapters/views/nativead/video/OVAdVideoPlayerView.h"
#include "adapters/views/video/OVAdVideoPlayPauseButton.h"
#include "adapters/views/video/OVAdVideoProgressBar.h"
#include "adapters/views/video/OVAdVideoSkipButton.h"
#include "adapters/views/video/OVVideoAdLabel.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/GStreamerPlayerKit.h"
#include "platform/media/SystemPlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewRendering.h"
#include "platform/ui/Window.h"
#include "plexora/OVAdErrorDomain.h"
#include "plexora/OVAdSettings.h"
#include "support/NoisyMediaData.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdUtility.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/decode/QNVDecompressionSession.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/render/QNVRenderingThread.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora::testing {
namespace {

using platform::MediaTime;
using platform::Rect;

std::string clipBytes(const std::string& path) {
  // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Records each callback by name; the delegate starts the player once the
// view loaded, as the rewarded ad's controller does.
class RewardedVideoAdEngineViewRecordingDelegate final : public OVRewardedVideoAdViewDelegate {
 public:
  void rewardedVideoViewCached(const std::shared_ptr<OVRewardedVideoAdView>&) override { messages.push_back("cached"); }
  void rewardedVideoViewDidLoad(const std::shared_ptr<OVRewardedVideoAdView>& view) override {
    messages.push_back("load");
    // Records whether the player present at load time is the system's, by a dynamic cast. It
    // starts that player only when startOnLoad is set.
    loadedSystemPlayer = std::dynamic_pointer_cast<platform::SystemPlayer>(view->player()) != nullptr;
    if (startOnLoad && view->player()) view->player()->play();
  }
  // Progress is counted rather than recorded, so the message sequences the tests compare stay
  // short.
  void rewardedVideoViewProgress(const std::shared_ptr<OVRewardedVideoAdView>&) override { ++progress; }
  void rewardedVideoViewDidPause(const std::shared_ptr<OVRewardedVideoAdView>&) override {
    messages.push_back("pause");
  }
  void rewardedVideoViewDidResume(const std::shared_ptr<OVRewardedVideoAdView>&) override {
    messages.push_back("resume");
  }
  void rewardedVideoViewDidSkip(const std::shared_ptr<OVRewardedVideoAdView>&) override { messages.push_back("skip"); }
  void rewardedVideoView(const std::shared_ptr<OVRewardedVideoAdView>&, const platform::Error& error) override {
    messages.push_back("fail");
    errors.push_back(error);
  }
  void rewardedVideoViewEnded(const std::shared_ptr<OVRewardedVideoAdView>&, bool success, double time) override {
    // Records success as "ended yes" or "ended no", and keeps the reported time for checks against
    // the duration.
    messages.push_back(success ? "ended yes" : "ended no");
    endTime = time;
  }
  void rewardedVideoViewContextSwitch(const std::shared_ptr<OVRewardedVideoAdView>&) override {
    messages.push_back("switch");
  }

  // The number of times a message was recorded; 0 when it never was.
  std::size_t count(const std::string& message) const {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
  }

  std::vector<std::string> messages;
  std::vector<platform::Error> errors;
  int progress = 0;
  // -1 marks that no end has been reported yet.
  double endTime = -1.0;
  // The player built at the load was the system's.
  bool loadedSystemPlayer = false;
  // The overlay tests clear this so the player stays stopped until they start it themselves.
  bool startOnLoad = true;
};

class RewardedVideoViewTest : public NativeAdTest {
 protected:
  RewardedVideoViewTest() {
    // The shared application's state is reset, the window shows the root controller, and the two
    // clips and the icon are served under media/.
    platform::Application::shared()->reset();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    serve("clip.mp4", clipBytes(testMediaPath("baseline_aac_moov_first.mp4")));
    serve("twelve.mp4", clipBytes(testMediaPath("twelve_seconds.mp4")));
    serve("icon.png", pngBody(64, 64));
  }
  ~RewardedVideoViewTest() override {
    // Layers end on the rendering thread: wait for their teardown.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    QNVRenderingThread::renderingThreadAllowingAppInactivePlayback(false)->performBlock([drained] { *drained = true; });
    // Waits at most 10 seconds for the block to run on the rendering thread.
    platform::MainLoop::instance().runUntil([&] { return drained->load(); }, 10.0);
    // The configuration is shared through a singleton. Clearing it keeps the overlay flags of
    // RewardedVideoOverlayTest out of later tests.
    configure({});
    platform::Application::shared()->reset();
  }

  static void configure(platform::Dictionary configuration) {
    // Loads the dictionary into the shared configuration manager. The change is global until it is
    // loaded again.
    OVAdConfigManager::sharedManager()->loadConfigurationFromDictionary(platform::Value(std::move(configuration)));
  }

  // The model of the data (JSON text) whose "{{BASE_URL}}" stands for the
  // loopback server.
  std::shared_ptr<OVRewardedVideoAdDataModel> model(std::string json) const {
    const std::string placeholder = "{{BASE_URL}}";
    // Replaces every occurrence, searching again from the start after each replacement.
    for (auto at = json.find(placeholder); at != std::string::npos; at = json.find(placeholder)) {
      json.replace(at, placeholder.size(), world_.server().baseURL());
    }
    const auto data = OVAdUtility::getObjectFromJSONString(json);
    // A parse failure is reported together with the text. The model is then built from an empty
    // value so the test can continue.
    EXPECT_TRUE(data.has_value()) << json;
    return OVRewardedVideoAdDataModel::initWithMetadata(data.value_or(platform::Value()));
  }

  std::shared_ptr<OVRewardedVideoAdEngineView> viewFor(const std::string& json) {
    auto view = OVRewardedVideoAdEngineView::initWithPlacementID(
        "rewarded", model(json), 50, OVAdViewControllerProxy::proxyWithViewController(root_));
    // The delegate is set before the view joins the root's view, so callbacks that start from
    // there are recorded.
    view->setDelegate(delegate_);
    root_->view()->addSubview(view);
    return view;
  }

  // Runs the main loop (the download and the decoder run on real threads)
  // and moves the clock on in small steps until `done`.
  bool runClockUntil(const std::function<bool()>& done, double step = 0.05) {
    // A wall-clock limit of 60 seconds, so a condition that never comes true fails the test
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      world_.clock().advance(step);
      // An empty synchronous block on the media state queue returns only after the work already
      // queued there. Only then does the main loop run, for up to 0.02 seconds or until `done`.
      QNVMediaStateQueue()->sync([] {});
      platform::MainLoop::instance().runUntil(done, 0.02);
    }
    return true;
  }
  void advance(double seconds) {
    world_.clock().advance(seconds);
    DisplayAdTestWorld::settle();
  }

  std::shared_ptr<platform::Window> window_ = std::make_shared<platform::Window>();
  std::shared_ptr<platform::ViewController> root_ = std::make_shared<platform::ViewController>();
  std::shared_ptr<RewardedVideoAdEngineViewRecordingDelegate> delegate_ =
      std::make_shared<RewardedVideoAdEngineViewRecordingDelegate>();
};

// The smallest data: a ct and a video URL, with no skippable seconds and no title, subtitle or
// icon.
constexpr const char* kClipData = R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/clip.mp4"})";

TEST_F(RewardedVideoViewTest, AClipIsCachedLoadedPlayedWithProgressAndEndsOnceWithItsDuration) {
  const auto view = viewFor(kClipData);
  EXPECT_TRUE(view->isAdValid());
  EXPECT_EQ(view->frame(), OVAdScreen::boundsInOrientation());
  // Coarse 0.5-second steps are used while only the download is awaited.
  ASSERT_TRUE(runClockUntil([&] { return delegate_->count("cached") > 0; }, 0.5));
  EXPECT_EQ(delegate_->messages, std::vector<std::string>{"cached"});
  EXPECT_FALSE(view->player()) << "no player before playVideo";

  view->playVideo();
  ASSERT_TRUE(runClockUntil([&] { return delegate_->count("load") > 0; }, 0.5));
  ASSERT_TRUE(view->player());
  // The engine's player is the default when background playback is not allowed.
  EXPECT_TRUE(std::dynamic_pointer_cast<QNVPlayer>(view->player())) << "the engine plays by default";
  ASSERT_TRUE(runClockUntil([&] { return !view->player()->isMuted(); })) << "the video plays with sound";
  EXPECT_GT(view->duration().seconds(), 0.5);
  EXPECT_EQ(view->progressBar()->duration(), view->duration());
  EXPECT_EQ(view->videoView()->frame(), view->bounds()) << "laid out once loaded";

  ASSERT_TRUE(runClockUntil([&] { return delegate_->progress >= 5; }));
  EXPECT_GT(view->progressBar()->progressRatio(), 0.0);
  // The bar is updated with the pictures, so it may trail the player's reported time but never
  // lead it.
  EXPECT_LE(view->progressBar()->currentTime(), view->currentTime()) << "shown at the picture after it";

  ASSERT_TRUE(runClockUntil([&] { return delegate_->count("ended yes") > 0; }));
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"cached", "load", "ended yes"}));
  // On a normal end the time reported is exactly the view's duration.
  EXPECT_DOUBLE_EQ(delegate_->endTime, view->duration().seconds());
  EXPECT_FALSE(view->videoView()) << "the end takes the video down";
  EXPECT_FALSE(view->progressBar());
  EXPECT_FALSE(view->player());
  EXPECT_TRUE(view->subviews().empty()) << "no details block without the metadata switch";
}

// Where the engine is not chosen (the application allows background
// playback) the system's player plays the same clip through the same steps.
TEST_F(RewardedVideoViewTest, TheSystemPlayerPlaysTheClipWhereTheEngineIsNotChosen) {
  // The kit and the setting are restored before any ASSERT. A failing assertion returns from the
  // test, and it would otherwise leave the GStreamer kit and background playback in place for
  // later tests.
  const auto previousKit = platform::SystemPlayerKit::installed();
  platform::SystemPlayerKit::install(std::make_shared<platform::GStreamerPlayerKit>());
  OVAdSettings::setBackgroundVideoPlaybackAllowed(true);
  const auto view = viewFor(kClipData);
  view->playVideo();
  const bool ended = runClockUntil([&] { return delegate_->count("ended yes") + delegate_->count("fail") > 0; });
  OVAdSettings::setBackgroundVideoPlaybackAllowed(false);
  platform::SystemPlayerKit::install(previousKit);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(delegate_->loadedSystemPlayer);
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"cached", "load", "ended yes"}));
  EXPECT_GT(delegate_->progress, 5) << "the periodic observer reported on the system's player too";
  // The clip ends at about one second, within 0.1.
  EXPECT_NEAR(delegate_->endTime, 1.0, 0.1);
}

// The view drawn by the engine: the clip's picture, the accent-coloured
// played part of the progress bar along the bottom and the white disc of
// the skip ring at the top right.
TEST_F(RewardedVideoViewTest, ThePictureProgressBarAndSkipRingAreDrawn) {
  // The twelve-second clip with 10 skippable seconds, in a 320 by 180 frame drawn at scale 1.
  const auto view = viewFor(R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/twelve.mp4","skippable_seconds":10})");
  view->setFrame({0, 0, 320, 180});
  view->playVideo();
  // Pausing near 6 of 12 seconds leaves a progress ratio near 0.5. The bounds of 0.4 to 0.8 allow
  // for the time the pause takes.
  ASSERT_TRUE(runClockUntil([&] { return view->currentTime().seconds() >= 6.0; }));
  view->player()->pause();
  DisplayAdTestWorld::settle();
  // The test pattern fills the middle of the picture with colour once the
  // rendering thread has drawn the paused frame (a busy machine draws late).
  const auto colouredAcrossTheMiddle = [](const platform::Image& image) {
    // Samples eight points, x = 80, 100, …, 220, on row 90, the middle row of 180. A sample counts
    // as coloured when its channels add up to more than 150.
    int coloured = 0;
    for (std::uint32_t x = 80; x < 240; x += 20) {
      const auto pixel = image.pixel(x, 90);
      if (pixel.red + pixel.green + pixel.blue > 150) ++coloured;
    }
    return coloured;
  };
  std::shared_ptr<platform::Image> picture;
  // Renders again at each step until at least 4 of the 8 samples are coloured. The result is not
  // asserted here; the picture is checked below.
  runClockUntil([&] {
    picture = platform::renderView(*view, view->bounds(), 1.0, platform::Color::black());
    return picture && colouredAcrossTheMiddle(*picture) >= 4;
  });
  ASSERT_TRUE(picture);
  const double played = view->progressBar()->progressRatio();
  ASSERT_GT(played, 0.4);
  ASSERT_LT(played, 0.8);
  // Played part of the bar: RGB 0.31, 0.51, 0.97.
  const auto bar = picture->pixel(10, 178);
  EXPECT_NEAR(bar.red, 79, 3);
  EXPECT_NEAR(bar.green, 130, 3);
  EXPECT_NEAR(bar.blue, 247, 3);
  // x = 310 is past 0.8 × 320 = 256, so it is beyond the played part whatever the ratio.
  const auto rest = picture->pixel(310, 178);
  EXPECT_LT(rest.red + rest.green + rest.blue, 30) << "the bar's black background beyond the played part";
  // The ring's disc (radius about 13.5 around (298.5, 21.5)), its left half
  // still white at 60 % of the countdown.
  const auto disc = picture->pixel(290, 21);
  EXPECT_GT(disc.red, 200);
  EXPECT_GT(disc.green, 200);
  EXPECT_GE(colouredAcrossTheMiddle(*picture), 4) << "the clip's frame is shown";
}

TEST_F(RewardedVideoViewTest, ACacheThatDeliversNothingIsAFailureNeverCachedAndAnUnreadableFileCannotPlay) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool cached;
    std::int64_t playCode;
  };
  // A 404 fails at preload and is never reported as cached. A 200 with 4096 bytes of 'x' is
  // cached, because the cache delivered a body, but it fails when played as an unsupported asset.
  const Case cases[] = {
      {"missing", 404, "no such video", false, kOVMediaViewErrorInvalidResponse},
      {"unreadable", 200, std::string(4096, 'x'), true, kOVMediaViewErrorUnsupportedAsset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->messages.clear();
    delegate_->errors.clear();
    const std::string name = std::string(c.name) + ".mp4";
    serve(name, c.body, c.status);
    // Each case gets its own file name, so its own response is fetched.
    const auto view = viewFor(R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/)" + name + R"("})");
    ASSERT_TRUE(runClockUntil([&] { return !delegate_->messages.empty(); }, 0.5));
    if (c.cached) {
      EXPECT_EQ(delegate_->messages, std::vector<std::string>{"cached"});
    } else {
      ASSERT_EQ(delegate_->messages, std::vector<std::string>{"fail"});
      EXPECT_EQ(delegate_->errors[0].domain(), OVPlexoraMediaViewErrorDomain);
      EXPECT_EQ(delegate_->errors[0].code(), kOVMediaViewErrorInvalidResponse);
      EXPECT_EQ(delegate_->errors[0].localizedDescription(), "Asset returning invalid response");
    }
    delegate_->messages.clear();
    delegate_->errors.clear();
    // Playing after the preload outcome reports one failure with the case's code, and no player
    // remains.
    view->playVideo();
    ASSERT_TRUE(runClockUntil([&] { return !delegate_->messages.empty(); }, 0.5));
    ASSERT_EQ(delegate_->messages, std::vector<std::string>{"fail"});
    EXPECT_EQ(delegate_->errors[0].code(), c.playCode);
    EXPECT_FALSE(view->player());
    EXPECT_TRUE(view->progressBar()) << "a video that never played leaves the overlay as it is";
  }
}

// Several failure reports queued together (a stall, then the item's
// failure) end the ad once: one error (the player has none of its own),
// one end without success carrying the whole duration.
TEST_F(RewardedVideoViewTest, AStallFailsTheAdAndQueuedFailuresReportOnce) {
  const auto view = viewFor(R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/twelve.mp4"})");
  view->playVideo();
  ASSERT_TRUE(runClockUntil([&] { return delegate_->progress >= 3; }));
  // The cast holds because the engine is the default player here.
  const auto player = std::dynamic_pointer_cast<QNVPlayer>(view->player());
  ASSERT_TRUE(player);
  const auto item = player->currentItem();
  ASSERT_TRUE(item);
  // dynamic_cast to a void pointer gives the address of the most-derived item object, which is
  // used as the notifications' sender.
  const void* sender = dynamic_cast<const void*>(item.get());
  // Posted where the engine posts them, so all three wait on the main
  // queue together.
  QNVMediaStateQueue()->sync([sender] {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::kAVPlayerItemPlaybackStalledNotification, sender);
    center.post(platform::kAVPlayerItemFailedToPlayToEndTimeNotification, sender);
    center.post(kOVAVPlayerItemNewErrorLogEntryNotification, sender);
  });
  // Settling delivers the three queued notifications; only one failure and one end may come of
  // them.
  DisplayAdTestWorld::settle();

  EXPECT_EQ(delegate_->count("fail"), 1u);
  EXPECT_EQ(delegate_->count("ended no"), 1u);
  EXPECT_EQ(delegate_->count("ended yes"), 0u);
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].domain(), OVPlexoraMediaViewErrorDomain);
  EXPECT_EQ(delegate_->errors[0].code(), kOVMediaViewErrorPlaybackFailed);
  EXPECT_NEAR(delegate_->endTime, 12.0, 0.1) << "the whole duration, though it failed early";
  EXPECT_FALSE(view->videoView());
  EXPECT_FALSE(view->player());

  // Nothing more arrives from the player that was taken down.
  const int progress = delegate_->progress;
  // A further second on the clock would bring progress reports from a live observer; the count
  // must not move.
  advance(1.0);
  EXPECT_EQ(delegate_->progress, progress);
}

// While the video's pictures come, the bar and the ring change with them,
// so a window showing the ad changes once a picture; without pictures they
// follow the progress reports.
TEST_F(RewardedVideoViewTest, TheBarAndTheRingMoveWithThePicturesWhileTheyComeAndWithTheProgressOtherwise) {
  const auto view =
      viewFor(R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/twelve.mp4","skippable_seconds":10})");
  view->playVideo();
  ASSERT_TRUE(runClockUntil([&] { return view->currentTime().seconds() >= 0.5; }));
  const auto bar = view->progressBar();
  const auto ring = view->skipButtonView();
  const auto video = view->videoView();
  ASSERT_TRUE(bar && ring && video);
  // From here the pictures reach the view only when the test says so.
  video->playerLayer()->setPictureHandler(nullptr);
  DisplayAdTestWorld::settle();
  // One progress interval on the clock, then the report it brings, however
  // long the machine takes to deliver it.
  const auto nextReport = [&] {
    // Moves the clock one progress interval, 1/kProgressTimescale seconds. It then runs the main
    // loop for up to 10 seconds until the view's current time changes, and returns whether it did.
    const MediaTime last = view->currentTime();
    world_.clock().advance(1.0 / OVRewardedVideoAdEngineView::kProgressTimescale);
    return platform::MainLoop::instance().runUntil([&] { return view->currentTime() != last; }, 10.0);
  };

  // A picture arriving brings the bar to the view's current time at once.
  video->pictureChanged();
  EXPECT_EQ(bar->currentTime(), view->currentTime());
  ASSERT_TRUE(nextReport());
  // The report moved the view's time but not the bar or the ring, since a picture came a moment
  // before.
  EXPECT_LT(bar->currentTime(), view->currentTime()) << "a picture came a moment ago: the next one shows it";
  EXPECT_LT(ring->currentTime(), view->currentTime());
  video->pictureChanged();
  EXPECT_EQ(bar->currentTime(), view->currentTime());
  EXPECT_EQ(ring->currentTime(), view->currentTime());

  // Two reports' time without a picture: the reports move them.
  const double since = view->currentTime().seconds();
  // Fine 0.01-second steps move the reported time more than 0.15 seconds past `since`, with no
  // picture delivered meanwhile.
  ASSERT_TRUE(runClockUntil([&] { return view->currentTime().seconds() > since + 0.15; }, 0.01));
  ASSERT_TRUE(nextReport());
  EXPECT_EQ(bar->currentTime(), view->currentTime());
  EXPECT_EQ(ring->currentTime(), view->currentTime());
}

TEST_F(RewardedVideoViewTest, TheSkipRingCountsDownAndSkipsOnlyOnceAllowed) {
  const auto view = viewFor(
      R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/twelve.mp4","skippable_seconds":2.5,"end_card_markup":"<p>"})");
  ASSERT_TRUE(view->skipButtonView());
  EXPECT_EQ(view->skipButtonView()->iconType(), OVAdVideoSkipButton::kIconSkip) << "an end card follows";
  view->playVideo();
  ASSERT_TRUE(runClockUntil([&] { return view->currentTime().seconds() >= 1.0; }));
  EXPECT_GT(view->skipButtonView()->completeRatio(), 0.3);
  EXPECT_GT(view->skipRemainingTime(), MediaTime::zero());
  // Taps on the ring itself, through the window.
  const platform::Point ring{view->bounds().size.width - 21.5, 21.5};
  ASSERT_TRUE(platform::Application::shared()->sendTap(ring));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(delegate_->count("skip"), 0u) << "too early";
  EXPECT_TRUE(view->skipButtonView());

  ASSERT_TRUE(runClockUntil([&] { return view->currentTime().seconds() >= 2.5; }));
  EXPECT_EQ(view->skipRemainingTime(), MediaTime::zero());
  // The skippable time has passed, but the ring's ratio reaches 1 only when the next picture
  // updates it.
  ASSERT_TRUE(runClockUntil([&] { return view->skipButtonView()->completeRatio() >= 1.0; }))
      << "the ring shows it with the next picture";
  ASSERT_TRUE(platform::Application::shared()->sendTap(ring));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"cached", "load", "skip"}));
  EXPECT_FALSE(view->skipButtonView());
  EXPECT_FALSE(view->videoView());

  // The end the skip cut short is never reported.
  int steps = 0;
  // 30 steps of 0.5 seconds move the clock 15 seconds, past the twelve-second clip's end.
  runClockUntil([&] { return ++steps > 30; }, 0.5);
  EXPECT_EQ(delegate_->count("ended yes") + delegate_->count("ended no"), 0u);
}

TEST_F(RewardedVideoViewTest, SkippableSecondsBecomeAThousandthsTimeAndTheRingIconFollowsTheEndCard) {
  struct Case {
    const char* name;
    const char* extra;
    bool skippable;
    std::int64_t value;
    std::int64_t icon;
  };
  // The seconds are stored in thousandths with a timescale of 1000: 5 becomes 5000 and 2.5 becomes
  // 2500. 2.0005 becomes 2000, dropping the half thousandth. A missing or empty end card gives the
  // cross; a non-empty one gives the skip icon.
  const Case cases[] = {
      {"absent", "", false, 0, 0},
      {"5 s, no end card", R"(,"skippable_seconds":5)", true, 5000, OVAdVideoSkipButton::kIconCross},
      {"2.5 s, empty end card", R"(,"skippable_seconds":2.5,"end_card_markup":"")", true, 2500,
       OVAdVideoSkipButton::kIconCross},
      {"2.0005 s truncated, with end card", R"(,"skippable_seconds":2.0005,"end_card_markup":"<b>")", true, 2000,
       OVAdVideoSkipButton::kIconSkip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = viewFor(std::string(R"({"ct":"ct-rv")") + c.extra + "}");
    // Forces the view's update so the ring's frame can be checked without playing.
    view->updateView(true);
    EXPECT_EQ(view->skippable(), c.skippable);
    if (!c.skippable) {
      // Without skippable seconds both times are invalid rather than zero, and no ring is made.
      EXPECT_FALSE(view->skippableTime().isValid());
      EXPECT_FALSE(view->skipRemainingTime().isValid());
      EXPECT_FALSE(view->skipButtonView());
      continue;
    }
    EXPECT_EQ(view->skippableTime().value, c.value);
    EXPECT_EQ(view->skippableTime().timescale, 1000);
    ASSERT_TRUE(view->skipButtonView());
    EXPECT_EQ(view->skipButtonView()->duration(), view->skippableTime());
    EXPECT_EQ(view->skipButtonView()->iconType(), c.icon);
    // The 43-point ring sits flush with the top right corner at any width.
    EXPECT_EQ(view->skipButtonView()->frame(), Rect(view->bounds().size.width - 43, 0, 43, 43));
  }
}

// The sandbox's kind of video with noise for pictures: the decoder refuses
// each one, and only the player's status (the system item's for the
// system's player) says that it failed. The ad ends once, as a failure with
// the player's error, and the video and the skip ring go, so the ad can
// close.
TEST_F(RewardedVideoViewTest, APlayerThatFailsOnlyInItsStatusEndsTheAdOnceAsAFailure) {
  struct Case {
    const char* name;
    bool systemPlayer;
    const char* errorDomain;
  };
  // Each player's failure carries its own error domain: the engine's decoder domain, or the
  // GStreamer stream-error quark for the system's player.
  const Case cases[] = {
      {"the engine", false, kQNVGLDecompressionErrorDomain},
      {"the system's player", true, "gst-stream-error-quark"},
  };
  // Served once and shared by both cases.
  serve("noise.mp4", withNoisyMediaData(clipBytes(testMediaPath("twelve_seconds.mp4"))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->messages.clear();
    delegate_->errors.clear();
    const auto previousKit = platform::SystemPlayerKit::installed();
    if (c.systemPlayer) {
      // The GStreamer kit and background playback make the view choose the system's player. Both
      // are restored below before any ASSERT can return early.
      platform::SystemPlayerKit::install(std::make_shared<platform::GStreamerPlayerKit>());
      OVAdSettings::setBackgroundVideoPlaybackAllowed(true);
    }
    const auto view =
        viewFor(R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/noise.mp4","skippable_seconds":5})");
    view->playVideo();
    const bool ended = runClockUntil([&] { return delegate_->count("ended no") + delegate_->count("ended yes") > 0; });
    // Nothing more: the status is no longer heard.
    advance(1.0);
    OVAdSettings::setBackgroundVideoPlaybackAllowed(false);
    platform::SystemPlayerKit::install(previousKit);
    ASSERT_TRUE(ended);
    EXPECT_EQ(delegate_->loadedSystemPlayer, c.systemPlayer);
    EXPECT_EQ(delegate_->count("fail"), 1u);
    EXPECT_EQ(delegate_->count("ended no"), 1u);
    EXPECT_EQ(delegate_->count("ended yes"), 0u);
    const auto failed = std::find(delegate_->messages.begin(), delegate_->messages.end(), "fail");
    // The failure is recorded immediately before the unsuccessful end, with nothing between them.
    EXPECT_EQ(std::next(failed), std::find(delegate_->messages.begin(), delegate_->messages.end(), "ended no"))
        << "the failure, then the end";
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].domain(), c.errorDomain) << "the player's own error";
    // As with a normal end, the time reported is the whole duration even though playback failed.
    EXPECT_DOUBLE_EQ(delegate_->endTime, view->duration().seconds());
    EXPECT_FALSE(view->player());
    EXPECT_FALSE(view->videoView());
    EXPECT_FALSE(view->skipButtonView());
  }
}

TEST_F(RewardedVideoViewTest, AViewWithoutARootViewControllerIsRefused) {
  // Reaching FAIL means the call returned without throwing. An exception of any other type passes
  // out of the test uncaught.
  try {
    OVRewardedVideoAdEngineView::initWithPlacementID("rewarded", model(kClipData), 0, nullptr);
    FAIL() << "no exception";
  } catch (const platform::Exception& exception) {
    EXPECT_EQ(exception.name(), platform::kInvalidArgumentException);
    EXPECT_EQ(exception.reason(), "rootViewController cannot be nil");
  }
}

class RewardedVideoOverlayTest : public RewardedVideoViewTest {
 protected:
  RewardedVideoOverlayTest() {
    // Turns on the details block and the play/pause button, which rewarded video otherwise leaves
    // out.
    configure({{"show_metadata_rewarded_video", true}, {"show_play_pause_rewarded_video", true}});
  }
  static constexpr const char* kData =
      R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/twelve.mp4","title":"Spring sale",)"
      R"("subtitle":"Everything must go, today and tomorrow only","icon":{"url":"{{BASE_URL}}media/icon.png"}})";

  // A loaded view in a 320 by 568 frame, its player not started.
  std::shared_ptr<OVRewardedVideoAdEngineView> loadedView() {
    // The wait for the icon view comes before playVideo, so the details block is complete when the
    // view loads.
    delegate_->startOnLoad = false;
    auto view = viewFor(kData);
    view->setFrame({0, 0, 320, 568});
    EXPECT_TRUE(runClockUntil([&] { return view->iconView() != nullptr; }, 0.5));
    view->playVideo();
    EXPECT_TRUE(runClockUntil([&] { return delegate_->count("load") > 0; }, 0.5));
    return view;
  }
  static std::vector<double> alphas(const OVRewardedVideoAdEngineView& view) {
    // Alphas in the order: play/pause button, details block, gradient.
    return {view.playPauseButton()->alpha(), view.adDetailsView()->alpha(), view.gradientView()->alpha()};
  }
};

TEST_F(RewardedVideoOverlayTest, TheOverlayFadesInOnATapStaysTwoSecondsAndIgnoresTapsWhileFading) {
  const auto view = loadedView();
  const std::vector<double> hidden{0.0, 0.0, 0.0};
  const std::vector<double> shown{1.0, 1.0, 1.0};
  EXPECT_EQ(alphas(*view), hidden) << "the overlay starts hidden";

  // The tap shows the overlay at once and starts the animation. A second tap while isAnimating is
  // true changes nothing.
  view->backgroundTapped();
  EXPECT_EQ(alphas(*view), shown);
  EXPECT_TRUE(view->isAnimating());
  view->backgroundTapped();
  EXPECT_EQ(alphas(*view), shown) << "a tap during the fade is ignored";
  advance(0.5);
  EXPECT_FALSE(view->isAnimating());
  // Timed from the first tap: the overlay is still shown at 2.4 seconds and hidden by 2.6 seconds.
  advance(1.9);
  EXPECT_EQ(alphas(*view), shown);
  advance(0.2);
  EXPECT_EQ(alphas(*view), hidden) << "hidden 2 s after the fade-in";
  // Lets the fade-out finish so the next tap is not ignored as a tap during the fade.
  advance(0.5);

  // Shown again, a tap hides it at once.
  view->backgroundTapped();
  // Once the fade-in has ended, a tap on the shown overlay hides it without waiting.
  advance(0.5);
  view->backgroundTapped();
  EXPECT_EQ(alphas(*view), hidden);
}

TEST_F(RewardedVideoOverlayTest, ThePlayPauseButtonAndTheApplicationsActivityPauseAndResume) {
  const auto view = loadedView();
  const auto player = view->player();
  // The delegate did not start the player at load, so the test starts it.
  player->play();
  ASSERT_TRUE(runClockUntil([&] { return player->rate() > 0.0F; }));

  // The button's tap pauses the view and highlights the button. Taps on the background are then
  // ignored, so the overlay stays hidden.
  view->playPauseButton()->sendTap();
  DisplayAdTestWorld::settle();
  EXPECT_TRUE(view->isPaused());
  EXPECT_TRUE(view->playPauseButton()->isHighlighted());
  ASSERT_TRUE(runClockUntil([&] { return player->rate() == 0.0F; }));
  view->backgroundTapped();
  EXPECT_EQ(view->adDetailsView()->alpha(), 0.0) << "taps do nothing while paused";

  view->playPauseButton()->sendTap();
  DisplayAdTestWorld::settle();
  EXPECT_FALSE(view->isPaused());
  EXPECT_FALSE(view->playPauseButton()->isHighlighted());
  EXPECT_EQ(view->adDetailsView()->alpha(), 1.0) << "resuming shows the overlay";
  ASSERT_TRUE(runClockUntil([&] { return player->rate() > 0.0F; }));

  // Becoming inactive pauses the view as the button does. Becoming active again resumes it, but
  // the delegate hears "switch" instead of "resume".
  platform::Application::shared()->transitionTo(platform::ApplicationState::Inactive);
  DisplayAdTestWorld::settle();
  EXPECT_TRUE(view->isPaused());
  EXPECT_TRUE(view->playPauseButton()->isHighlighted());
  platform::Application::shared()->transitionTo(platform::ApplicationState::Active);
  DisplayAdTestWorld::settle();
  EXPECT_FALSE(view->isPaused());
  EXPECT_FALSE(view->playPauseButton()->isHighlighted());
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"cached", "load", "pause", "resume", "pause", "switch"}));
}

TEST_F(RewardedVideoViewTest, WithoutAPlayPauseButtonLeavingPausesButReturningOnlySwitchesContext) {
  const auto view = viewFor(R"({"ct":"ct-rv","video_url":"{{BASE_URL}}media/twelve.mp4"})");
  EXPECT_FALSE(view->playPauseButton());
  EXPECT_FALSE(view->adDetailsView());
  EXPECT_FALSE(view->gradientView());
  view->playVideo();
  ASSERT_TRUE(runClockUntil([&] { return delegate_->progress > 0; }));
  // Without the button the view never counts itself paused, yet the player stops. Returning to
  // active reports only the context switch and leaves the player stopped.
  platform::Application::shared()->transitionTo(platform::ApplicationState::Inactive);
  DisplayAdTestWorld::settle();
  EXPECT_FALSE(view->isPaused());
  ASSERT_TRUE(runClockUntil([&] { return view->player()->rate() == 0.0F; }));
  platform::Application::shared()->transitionTo(platform::ApplicationState::Active);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"cached", "load", "pause", "switch"}));
  EXPECT_EQ(view->player()->rate(), 0.0F) << "the delegate decides whether to play again";
}

TEST_F(RewardedVideoOverlayTest, TheDetailsBlockSitsAboveTheProgressBarWithTextBesideTheIcon) {
  const auto view = loadedView();
  ASSERT_TRUE(view->iconView());
  ASSERT_TRUE(view->titleView());
  ASSERT_TRUE(view->subtitleView());
  EXPECT_EQ(view->titleText(), "Spring sale");
  view->updateView(true);

  // Width 320: 296 for the block, 220 for the text beside the icon.
  const Rect details = view->adDetailsView()->frame();
  const Rect title = view->titleView()->frame();
  const Rect subtitle = view->subtitleView()->frame();
  const double height = std::max(title.size.height + subtitle.size.height, 64.0);
  // The block is 296 wide at x = 12, with 12 points on each side of 320. Its bottom is 12 points
  // above the 5-point bar, so y = 568 − 5 − height − 12. Its height is the two labels' total, but
  // never less than the 64-point icon.
  EXPECT_EQ(details, Rect(12, 568 - 5 - height - 12, 296, height));
  // The icon is centred vertically in the block: (height − 64) / 2.
  EXPECT_EQ(view->iconView()->frame(), Rect(0, (height - 64) * 0.5, 64, 64));
  // 76 is the 64-point icon plus a 12-point gap; 76 + 220 = 296, the block's width.
  EXPECT_EQ(title.origin.x, 76);
  EXPECT_EQ(subtitle.origin.x, 76);
  EXPECT_LE(title.size.width, 220);
  EXPECT_LE(subtitle.size.width, 220);
  EXPECT_GT(subtitle.size.height, title.size.height * 0.5) << "the subtitle wraps within 220 points";
  EXPECT_DOUBLE_EQ(title.origin.y, height - subtitle.origin.y - subtitle.size.height) << "centred in the block";
  // The gradient spans the full width and covers the block plus the 12-point margin and the
  // 5-point bar beneath it, height + 17 in all.
  EXPECT_EQ(view->gradientView()->frame(), Rect(0, 568 - (height + 17), 320, height + 17));
  EXPECT_EQ(view->progressBar()->frame(), Rect(0, 563, 320, 5));
  // The 70-point button is centred: (320 − 70) / 2 = 125 and (568 − 70) / 2 = 249.
  EXPECT_EQ(view->playPauseButton()->frame(), Rect(125, 249, 70, 70));
  EXPECT_EQ(view->titleView()->font(), platform::Font::boldSystemFont(18));
  EXPECT_EQ(view->titleView()->numberOfLines(), 2);
  EXPECT_EQ(view->subtitleView()->numberOfLines(), 3);
}

}  // namespace
}  // namespace plexora::testing

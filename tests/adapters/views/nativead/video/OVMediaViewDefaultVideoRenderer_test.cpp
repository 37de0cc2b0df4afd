// The media view's own renderer, fed by the loopback server through the
// resource cache: a video that cannot be fetched or read fails with its
// error in the media-view domain and the view falls back to the cover
// image, as does one whose pictures cannot be decoded, never reported
// playing; a generated clip loads, autoplays once viewable, plays on the
// manual clock and completes, each step reaching the media view's delegate.
// Each load plays through the player it chose: the engine's, or the
// system's (a double installed through the platform), and without a system
// player the load falls back to the cover image. Full screen the renderer
// plays with sound and ignores taps on the video; back inline it is muted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VideoRendererTestSupport.h"
#include "adapters/views/nativead/image/OVAdDefaultBlurredImageView.h"
#include "adapters/views/nativead/video/OVAdDefaultFullscreenVideoController.h"
#include "adapters/views/nativead/video/OVMediaViewDefaultVideoRenderer.h"
#include "adapters/views/nativead/video/OVMediaViewVideoRendererState.h"
#include "adapters/views/video/OVAdVideoPlayButton.h"
#include "adapters/views/video/OVAdVideoScrubber.h"
#include "plexora/OVAdImage.h"
#include "platform/media/GStreamerPlayer.h"
#include "platform/media/GStreamerPlayerKit.h"
#include "platform/media/SystemPlayerKit.h"
#include "plexora/OVAdErrorDomain.h"
#include "plexora/OVAdSettings.h"
#include "tracking/OVAdVideoLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/render/QNVRenderingThread.h"
#include "util/qnv/support/QNVTestClip.h"
#include "support/DamagedClips.h"
#include "support/NumberedClips.h"
#include "support/doubles/SystemPlayerDoubles.h"

namespace plexora::testing {
namespace {

using platform::Rect;

class DefaultVideoRendererTest : public VideoRendererTest {
 protected:
  // Returns the first direct subview that is a default renderer, or null when the media view holds
  // none.
  static std::shared_ptr<OVMediaViewDefaultVideoRenderer> rendererOf(const OVMediaView& view) {
    for (const auto& subview : view.subviews()) {
      if (auto renderer = std::dynamic_pointer_cast<OVMediaViewDefaultVideoRenderer>(subview)) return renderer;
    }
    return nullptr;
  }
  // Null when there is no video view, or when its layer is not the engine's; tests use this to
  // tell which player path a load took.
  static std::shared_ptr<QNVPlayerLayer> engineLayerOf(const OVMediaViewVideoRenderer& renderer) {
    const auto& videoView = renderer.rendererState()->videoView;
    return videoView ? std::dynamic_pointer_cast<QNVPlayerLayer>(videoView->playerLayer()) : nullptr;
  }
};

TEST_F(DefaultVideoRendererTest, AVideoThatCannotBeFetchedOrReadFallsBackToTheCoverImage) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::int64_t code;
    const char* description;
    // The server cuts the connection: after this many body bytes, or
    // (0) before any answer.
    std::optional<std::size_t> cutAfter = std::nullopt;
  };
  const std::string clip = videoFileBytes(testMediaPath("baseline_aac_moov_first.mp4"));
  // Missing (404) and cut-off bodies both map to code 2, "invalid response". A body of 4096 'x'
  // bytes, which no decoder reads, maps to code 1, "unsupported type". A connection dropped before
  // any answer is also code 2.
  const Case cases[] = {
      {"missing", 404, "no such video", 2, "Asset returning invalid response"},
      {"corrupt", 200, std::string(4096, 'x'), 1, "Asset is an unsupported type"},
      {"cut", 200, clip, 2, "Asset returning invalid response", clip.size() / 2},
      {"unanswered", 200, clip, 2, "Asset returning invalid response", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaViewLogLines log;
    mediaDelegate_->messages.clear();
    const std::string name = std::string(c.name) + ".mp4";
    // No cut means a normal response. A cut of 0 registers a dropped response. Any other value
    // keeps the body's status but drops the connection after that many bytes, here half the clip.
    if (!c.cutAfter) {
      serve(name, c.body, c.status);
    } else if (*c.cutAfter == 0) {
      world_.server().server().on("/media/" + name, testserver::Response::dropped());
    } else {
      testserver::Response response = testserver::Response::text(c.status, c.body);
      response.dropAfterBytes = c.cutAfter;
      world_.server().server().on("/media/" + name, std::move(response));
    }
    const auto view = mediaViewFor(adFrom(mediaAdData(true, false, name)), Rect(0, 0, 320, 180));
    const auto renderer = rendererOf(*view);
    ASSERT_TRUE(renderer);
    // The second argument is the clock step; with a 0.5 s step this waits for the media view's
    // "loaded" message.
    ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("loaded") > 0; }, 0.5));
    ASSERT_TRUE(renderer->rendererState()->lastError);
    EXPECT_EQ(renderer->rendererState()->lastError->domain(), OVPlexoraMediaViewErrorDomain);
    EXPECT_EQ(renderer->rendererState()->lastError->code(), c.code);
    EXPECT_EQ(renderer->rendererState()->lastError->localizedDescription(), c.description);
    EXPECT_FALSE(renderer->rendererState()->player) << "nothing is left to play";
    EXPECT_EQ(log.count("Video failed to load or was interrupted, falling back to image."), 1u);

    std::shared_ptr<OVAdDefaultBlurredImageView> image;
    // Picks the visible cover-image view among the media view's subviews; hidden ones are skipped.
    for (const auto& subview : view->subviews()) {
      if (!subview->isHidden()) image = std::dynamic_pointer_cast<OVAdDefaultBlurredImageView>(subview);
    }
    ASSERT_TRUE(image) << "the cover image shows instead";
    EXPECT_TRUE(image->image());
    EXPECT_TRUE(renderer->isHidden());
    // A failed load still reports "loaded", and nothing after it.
    EXPECT_EQ(mediaDelegate_->messages, std::vector<std::string>{"loaded"});
  }
}

TEST_F(DefaultVideoRendererTest, AVideoWhosePicturesNeverComeFallsBackToTheCoverWithoutAPlay) {
  // Its header promises pictures; noise follows, which no decoder takes.
  serve("noise.mp4", clipHeaderThenNoise(videoFileBytes(testMediaPath("baseline_aac_moov_first.mp4"))));
  const auto view = mediaViewFor(adFrom(mediaAdData(true, false, "noise.mp4")), Rect(0, 0, 320, 180));
  const auto renderer = rendererOf(*view);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(runClockUntil([&] { return renderer->rendererState()->lastError.has_value(); }));
  // Unlike the fetch failures above, this failure comes from playback and carries code 0.
  EXPECT_EQ(renderer->rendererState()->lastError->code(), 0) << "its playback failed";
  // Whatever else the view would say, it says meanwhile.
  world_.clock().advance(2.0);
  DisplayAdTestWorld::settle();

  // No play, pause or complete message may come, even after 2 s more of clock time.
  EXPECT_EQ(mediaDelegate_->count("play"), 0u) << "it never played";
  EXPECT_EQ(mediaDelegate_->count("pause"), 0u);
  EXPECT_EQ(mediaDelegate_->count("complete"), 0u);
  std::shared_ptr<OVAdDefaultBlurredImageView> image;
  for (const auto& subview : view->subviews()) {
    if (!subview->isHidden()) image = std::dynamic_pointer_cast<OVAdDefaultBlurredImageView>(subview);
  }
  ASSERT_TRUE(image) << "the cover image shows instead";
  EXPECT_TRUE(renderer->isHidden());
  EXPECT_FALSE(renderer->playerIsPlaying());
}

TEST_F(DefaultVideoRendererTest, AGeneratedClipLoadsPlaysAndCompletes) {
  serve("clip.mp4", videoFileBytes(testMediaPath("baseline_aac_moov_first.mp4")));
  const auto view = mediaViewFor(adFrom(mediaAdData(true, false)), Rect(0, 0, 320, 180));
  const auto renderer = rendererOf(*view);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("loaded") > 0; }, 0.5));
  EXPECT_FALSE(renderer->rendererState()->lastError) << renderer->rendererState()->lastError->localizedDescription();
  // The test expects a 160:90 aspect ratio from the served clip, and muted audio at the start.
  EXPECT_DOUBLE_EQ(view->aspectRatio(), 160.0 / 90.0);
  EXPECT_EQ(view->volume(), 0.0F) << "the video starts muted";

  // Autoplay: the renderer is in a window.
  ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("play") > 0; }));
  EXPECT_FALSE(renderer->posterImageView()) << "no poster while autoplay is on";
  // The engine's position reaches the remaining-time label as it plays.
  ASSERT_TRUE(runClockUntil([&] { return !renderer->timeRemainingLabel()->text().empty(); }));
  const auto label = renderer->timeRemainingLabel();
  // Laid out with room to spare (1000 wide at the label's own height), the text must still fit the
  // label's width.
  EXPECT_LE(label->sizeThatFits({1000, label->bounds().size.height}).width, label->bounds().size.width)
      << "the font shrinks until the text fits";
  ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("complete") > 0; }));
  EXPECT_EQ(mediaDelegate_->messages, (std::vector<std::string>{"loaded", "play", "complete"}));
  EXPECT_TRUE(engineLayerOf(*renderer)->presentedImage()) << "frames were drawn";

  // After the muting of inline mode, a change of volume reaches the
  // delegate.
  renderer->setVolume(1.0F);
  EXPECT_EQ(mediaDelegate_->messages.back(), "volume 1.000000");
}

TEST_F(DefaultVideoRendererTest, WithoutAutoplayTheVideoWaitsForATapWhichPlaysItFullScreen) {
  serve("clip.mp4", videoFileBytes(testMediaPath("baseline_aac_moov_first.mp4")));
  std::string data = mediaAdData(true, false);
  // The key is inserted just before the final character of the ad JSON, which must therefore be
  // the closing brace of its object.
  data.insert(data.size() - 1, R"(,"video_autoplay_enabled":false)");
  const auto view = mediaViewFor(adFrom(data), Rect(0, 100, 320, 180));
  const auto renderer = rendererOf(*view);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("loaded") > 0; }, 0.5));
  world_.clock().advance(2.0);
  DisplayAdTestWorld::settle();
  EXPECT_FALSE(renderer->isPlaying());
  ASSERT_TRUE(renderer->posterImageView());
  EXPECT_FALSE(renderer->posterImageView()->isHidden()) << "the poster shows while the video does not play";

  // The tap at (100, 150) lands inside the media view, which spans y 100 to 280.
  ASSERT_TRUE(platform::Application::shared()->sendTap(platform::Point{100, 150}));
  ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("play") > 0; }));
  // The play is reported with the video's first picture, which may come
  // after full screen gave it its sound.
  std::vector<std::string> playback;
  // Volume messages are filtered out because their place relative to "play" can vary; what remains
  // must be loaded, enter, play, in that order.
  std::copy_if(mediaDelegate_->messages.begin(), mediaDelegate_->messages.end(), std::back_inserter(playback),
               [](const std::string& message) { return message.rfind("volume", 0) != 0; });
  EXPECT_EQ(playback, (std::vector<std::string>{"loaded", "enter", "play"}));
  EXPECT_TRUE(root_->presentedViewController());
  EXPECT_NE(renderer->superview(), view) << "shown full screen";
  EXPECT_FALSE(renderer->inlineMode());

  // Shown, it plays with sound; a tap on it does not open it again.
  world_.clock().advance(platform::ViewController::kTransitionSeconds);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(renderer->volume(), 1.0F);
  mediaDelegate_->messages.clear();
  ASSERT_TRUE(platform::Application::shared()->sendTap(platform::Point{150, 300}));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(mediaDelegate_->count("enter"), 0U);

  const auto controller = std::dynamic_pointer_cast<OVAdDefaultFullscreenVideoController>(
      root_->presentedViewController());
  ASSERT_TRUE(controller);
  // Dismissing and waiting out the transition returns the renderer to the media view. Inline mode
  // then mutes it, reported once as volume 0, along with one "exit".
  controller->dismissButton()->sendTap();
  DisplayAdTestWorld::settle();
  world_.clock().advance(platform::ViewController::kTransitionSeconds);
  DisplayAdTestWorld::settle();
  EXPECT_EQ(renderer->superview(), view);
  EXPECT_TRUE(renderer->inlineMode());
  EXPECT_EQ(renderer->volume(), 0.0F) << "muted inline again";
  EXPECT_EQ(mediaDelegate_->count("volume 0.000000"), 1U);
  EXPECT_EQ(mediaDelegate_->count("exit"), 1U);
}

TEST_F(DefaultVideoRendererTest, EachLoadPlaysThroughThePlayerItChose) {
  serve("clip.mp4", videoFileBytes(testMediaPath("baseline_aac_moov_first.mp4")));
  struct Case {
    const char* name;
    bool systemChosen;
    bool systemInstalled;
  };
  const Case cases[] = {
      {"engine, though a system player exists", false, true},
      {"system player", true, true},
      {"system player chosen, none on the platform", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaViewLogLines log;
    mediaDelegate_->messages.clear();
    // With no system player on the platform the kit stays null, and installing null takes away any
    // kit installed before.
    const auto kit = c.systemInstalled ? std::make_shared<SystemKitDouble>() : nullptr;
    platform::SystemPlayerKit::install(c.systemInstalled ? kit : nullptr);
    // Background playback takes the system's player whatever the
    // configuration says.
    OVAdSettings::setBackgroundVideoPlaybackAllowed(c.systemChosen);
    const auto view = mediaViewFor(adFrom(mediaAdData(true, false)), Rect(0, 0, 320, 180));
    const auto renderer = rendererOf(*view);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("loaded") > 0; }, 0.5));

    // Background playback asks for the system player, but none exists. The load fails as an
    // unsupported asset, leaves no player, and shows the cover image instead.
    if (c.systemChosen && !c.systemInstalled) {
      ASSERT_TRUE(renderer->rendererState()->lastError);
      EXPECT_EQ(renderer->rendererState()->lastError->code(), kOVMediaViewErrorUnsupportedAsset);
      EXPECT_FALSE(renderer->rendererState()->player);
      EXPECT_EQ(log.count("Video failed to load or was interrupted, falling back to image."), 1u);
      EXPECT_TRUE(renderer->isHidden()) << "the cover image shows instead";
      continue;
    }
    EXPECT_FALSE(renderer->rendererState()->lastError) << renderer->rendererState()->lastError->localizedDescription();
    // Either a "play" message or a positive player rate counts as playing, whichever comes first.
    ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("play") > 0 || renderer->rendererState()->player->rate() > 0; }));
    if (!c.systemChosen) {
      EXPECT_TRUE(std::dynamic_pointer_cast<QNVPlayer>(renderer->rendererState()->player));
      EXPECT_TRUE(engineLayerOf(*renderer));
      // In this case a kit is installed, so the dereference is valid; its layer must stay null,
      // because the engine path never asks the kit for one.
      EXPECT_FALSE(kit->layer) << "no system object is made for the engine";
      continue;
    }
    // The downloaded file became the system's asset, its item and player,
    // and the system's layer was told the player; autoplay played it.
    const auto player = std::dynamic_pointer_cast<SystemPlayerDouble>(renderer->rendererState()->player);
    ASSERT_TRUE(player);
    EXPECT_FALSE(engineLayerOf(*renderer));
    ASSERT_TRUE(kit->layer);
    EXPECT_EQ(kit->layer->player(), renderer->rendererState()->player);
    const auto item = player->item;
    ASSERT_TRUE(item);
    const auto asset = std::dynamic_pointer_cast<SystemAssetDouble>(item->asset());
    ASSERT_TRUE(asset);
    // The asset is a file URL, so the system player is given the cached download, not the remote
    // address.
    EXPECT_TRUE(asset->url.isFileURL());
    EXPECT_EQ(player->plays, 1);
    EXPECT_EQ(player->volume(), 0.0F) << "the video plays muted inline";
    EXPECT_FALSE(renderer->isHidden());
  }
}

// With background playback allowed the cached file plays through the
// system's own player, GStreamer: an edited clip (two edits with a gap
// between; an empty edit between two) shows, at each picture's time, the
// picture its edits put there, and the host hears the end, once, and no
// failure.
TEST_F(DefaultVideoRendererTest, TheSystemsOwnPlayerShowsAnEditedClipAsItsEditsDo) {
  // The GStreamer kit stands in as the platform's system player, and background playback makes
  // each load choose it.
  platform::SystemPlayerKit::install(std::make_shared<platform::GStreamerPlayerKit>());
  OVAdSettings::setBackgroundVideoPlaybackAllowed(true);
  const struct {
    const char* name;
    std::size_t edits;
    double duration;
  } clips[] = {
      {"numbered_two_edits_gap.mp4", 2, 2.0},
      {"numbered_empty_between.mp4", 3, 2.5},
  };
  for (const auto& c : clips) {
    SCOPED_TRACE(c.name);
    // Before playing, the clip's edit list and total length are checked against the numbers the
    // case expects.
    const NumberedClip clip = numberedClip(testMediaPath(c.name));
    ASSERT_EQ(clip.edits.size(), c.edits);
    EXPECT_NEAR(numberedClipDuration(clip), c.duration, 1e-3);
    serve(c.name, videoFileBytes(testMediaPath(c.name)));
    mediaDelegate_->messages.clear();
    const auto view = mediaViewFor(adFrom(mediaAdData(true, false, c.name)), Rect(0, 0, 320, 180));
    const auto renderer = rendererOf(*view);
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("loaded") > 0; }, 0.5));
    const auto player = std::dynamic_pointer_cast<platform::GStreamerPlayer>(renderer->rendererState()->player);
    ASSERT_TRUE(player) << "the system's own player plays the cached file";
    const auto frames = player->item()->frames();
    int checked = 0;
    double lastTime = -1;
    // Half a frame at a time, every picture shown is looked at.
    ASSERT_TRUE(runClockUntil(
        [&] {
          // The time is read, then the picture, then the time again. A picture counts only if the
          // time did not change in between and is later than the last time checked, so each shown
          // picture is compared once with the one its edits place at that time.
          const auto time = frames->time();
          const auto image = frames->frame();
          // Read apart, the picture is the time's while the time stays.
          if (time && image && frames->time() == time && time->seconds() > lastTime) {
            lastTime = time->seconds();
            ++checked;
            EXPECT_EQ(numberedClipFrameNumber(*image), numberedClipFrameAt(clip, lastTime)) << "at " << lastTime << " s";
          }
          // The wait steps half a frame at a time, so no picture is shown for a whole step without
          // being looked at.
          return mediaDelegate_->count("complete") > 0;
        },
        0.5 / kNumberedClipFramesPerSecond));
    // More than half of the clip's pictures must have been checked, and the last time checked must
    // be one frame interval before the end.
    EXPECT_GT(checked, c.duration * kNumberedClipFramesPerSecond / 2) << "most pictures were seen";
    EXPECT_NEAR(lastTime, c.duration - 1 / kNumberedClipFramesPerSecond, 1e-3) << "the last picture came";
    DisplayAdTestWorld::settle();
    // The host hears "complete" once and no failure, and the cover image never replaces the video.
    EXPECT_EQ(mediaDelegate_->messages, (std::vector<std::string>{"loaded", "play", "complete"}));
    EXPECT_FALSE(renderer->rendererState()->lastError) << renderer->rendererState()->lastError->localizedDescription();
    EXPECT_FALSE(renderer->isHidden()) << "no fall back to the cover";
  }
}

// The video's playback reaches the logging endpoint as "video" events
// against the ad's client token: the first progress, the viewable
// impression and MRC rules, a time report every 5 s of playback, and a
// pause and resume with the statistics of their stretch; taken out of its
// window, the view reports no window size.
TEST_F(DefaultVideoRendererTest, PlaybackIsLoggedAsVideoEvents) {
  serve("twelve_seconds.mp4", videoFileBytes(testMediaPath("twelve_seconds.mp4")));
  // A token of its own, apart from what earlier videos in this process
  // logged.
  const std::string token = "ct-video-events";
  std::string data = mediaAdData(true, false, "twelve_seconds.mp4");
  // "ct-media" is 8 characters long, so exactly that token in the ad data is replaced by this
  // test's own token.
  data.replace(data.find("ct-media"), 8, token);
  const auto view = mediaViewFor(adFrom(data), Rect(0, 0, 320, 180));
  const auto renderer = rendererOf(*view);
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("loaded") > 0; }, 0.5));
  ASSERT_TRUE(renderer->rendererState()->videoLogger);
  ASSERT_TRUE(runClockUntil([&] { return mediaDelegate_->count("play") > 0; }));
  // Waiting until 10.5 s of progress makes sure both the 5 s and the 10 s time reports have
  // happened before the pause.
  ASSERT_TRUE(runClockUntil([&] { return renderer->rendererState()->videoLogger->lastProgressCurrentTime() >= 10.5; }));
  renderer->pauseVideo();
  const double pausedAt = renderer->rendererState()->videoLogger->lastProgressCurrentTime();
  renderer->playVideo();
  // Pausing again after leaving the window produces an event logged without a window size, which
  // is checked at the end.
  view->removeFromSuperview();
  renderer->pauseVideo();

  // The clock advances 0.1 s at a time until at least nine "video" events have been logged for
  // this token.
  ASSERT_TRUE(DisplayAdTestWorld::waitFor([&] {
    world_.clock().advance(0.1);
    return world_.loggedEvents("video", token).size() >= 9;
  }));
  DisplayAdTestWorld::runBriefly();
  struct Event {
    std::string action;
    double time;
    std::optional<double> ptime;
    platform::Dictionary data;
  };
  std::vector<Event> events;
  for (const auto& logged : world_.loggedEvents("video", token)) {
    const platform::Value* data = logged.find("data");
    ASSERT_TRUE(data && data->isDictionary());
    const platform::Dictionary& params = data->asDictionary();
    // Reads a key's text, using an empty string when it has none; the time and ptime values are
    // parsed from these strings.
    const auto text = [&](const char* key) { return params.find(key)->text().value_or(""); };
    Event event{text("action"), std::stod(text("time")), std::nullopt, params};
    if (params.contains("ptime")) event.ptime = std::stod(text("ptime"));
    events.push_back(std::move(event));
  }
  const auto count = [&](const std::string& action) {
    return std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.action == action; });
  };
  EXPECT_EQ(count("16"), 1) << "the first progress, once";
  EXPECT_EQ(count("10"), 1) << "the viewable impression, once";
  EXPECT_EQ(count("3"), 1) << "the MRC rule, once";
  EXPECT_EQ(count("5"), 1);
  EXPECT_EQ(count("4"), 2);
  EXPECT_EQ(count("1"), 0);

  std::vector<Event> reports;
  for (const Event& e : events) {
    if (e.action == "2") reports.push_back(e);
  }
  std::string all;
  for (const Event& e : events) all += e.action + "@" + std::to_string(e.time) + " ";
  // The ptime values chain the reports: the first report's ptime is 0, and each later one's is the
  // previous report's time. Each stretch lasts from 5 s up to 5.5 s, and the third report falls
  // exactly at the pause position.
  ASSERT_EQ(reports.size(), 3u) << "at 5 s, at 10 s and at the pause: " << all;
  EXPECT_GE(reports[0].time, 5.0);
  EXPECT_LT(reports[0].time, 5.5) << "reported at the first tick past 5 s";
  EXPECT_EQ(reports[0].ptime, 0.0);
  EXPECT_GE(reports[1].time - reports[0].time, 5.0);
  EXPECT_LT(reports[1].time - reports[0].time, 5.5);
  EXPECT_EQ(reports[1].ptime, reports[0].time);
  EXPECT_DOUBLE_EQ(reports[2].time, pausedAt) << "the pause closes its stretch";
  EXPECT_EQ(reports[2].ptime, reports[1].time);
  for (const Event& e : events) {
    // Every event carries autoplay 1 and a width of 320, the renderer's width.
    EXPECT_EQ(e.data.find("autoplay")->text(), "1");
    EXPECT_EQ(e.data.find("pw")->text(), "320.000000") << "the video view fills the renderer";
  }
  // Seen whole and muted all along.
  EXPECT_EQ(reports[0].data.find("vwa")->text(), "1.000000");
  // Whole visibility and a loudness maximum of 0 match a muted video that stayed fully on screen
  // through at least 5000 ms of play.
  EXPECT_EQ(reports[0].data.find("vlmax")->text(), "0.000000");
  EXPECT_GE(std::stoul(reports[0].data.find("vtime_ms")->text().value_or("")), 5000u);

  // In the window the window's size is reported; out of it, none.
  EXPECT_EQ(events.front().data.find("vpw")->text(), "375.000000");
  // The last event is logged after the view left its window, so both window dimensions are 0; the
  // first event reports the window's width of 375.
  const Event& last = events.back();
  EXPECT_EQ(last.action, "4");
  EXPECT_EQ(last.data.find("vph")->text(), "0.000000");
  EXPECT_EQ(last.data.find("vpw")->text(), "0.000000");
}

TEST(DefaultVideoRendererTimeTest, TheRemainingTimeIsLaidOutByTheWholeVideosLength) {
  struct Case {
    double duration;
    double current;
    const char* text;
  };
  // The whole length picks the layout: under 600 s gives m:ss, 600 s up to an hour gives mm:ss,
  // and an hour or more gives h:mm:ss. Traces: 4000 - 300 = 3700 shows as 1:01:40, and 700 - 635 =
  // 65 shows as 01:05. 90000 - 3595 = 86405, which shows as 0:00:05, so whole days of hours are
  // not shown.
  const Case cases[] = {
      {30, 0.2, "0:30"},       {900, 295, "10:05"}, {4000, 300, "1:01:40"},
      {120, 55, "1:05"},       {700, 635, "01:05"}, {90000, 3595, "0:00:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OVMediaViewDefaultVideoRenderer::remainingTimeLabel(std::ceil(c.duration - c.current), c.duration),
              c.text);
  }
  // A remaining time that is no number of seconds shows none left, laid out
  // by the length all the same.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN or infinite remaining times, and a negative one, show zero in the layout the length picks.
  // A NaN length gives m:ss; an infinite length gives h:mm:ss.
  const Case unknown[] = {
      {30, nan, "0:00"}, {900, inf, "00:00"}, {4000, -inf, "0:00:00"}, {nan, nan, "0:00"}, {inf, -5, "0:00:00"},
  };
  for (const Case& c : unknown) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(OVMediaViewDefaultVideoRenderer::remainingTimeLabel(c.current, c.duration), c.text);
  }
}

// A renderer of its own over the system's player double, its viewability
// checks stopped so the test hands it each status.
class DefaultRendererControlsTest : public DefaultVideoRendererTest {
 protected:
  // Records each renderer callback as a message, so tests can compare the messages heard and their
  // order.
  struct Delegate final : OVMediaViewDefaultVideoRendererDelegate {
    void defaultVideoRendererWasTapped(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&) override {
      messages.push_back("tap");
    }
    void defaultVideoRenderer(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&, float volume) override {
      messages.push_back("volume " + std::to_string(volume));
    }
    void defaultVideoRendererDidPause(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&) override {
      messages.push_back("pause");
    }
    void defaultVideoRendererDidPlay(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&) override {
      messages.push_back("play");
    }
    void defaultVideoRendererVideoDidComplete(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&) override {
      messages.push_back("complete");
    }
    std::vector<std::string> messages;
  };

  // Loads the clip through the system player double and waits until both the load block has run
  // and a validator exists. It then stops the validator's own checks and clears the messages, so
  // each test starts from a silent, hand-driven renderer.
  std::shared_ptr<OVMediaViewDefaultVideoRenderer> loadedRenderer(bool autoplay) {
    useSystemPlayer();
    auto renderer = makeRenderer<OVMediaViewDefaultVideoRenderer>();
    renderer->setDelegate(delegate_);
    bool loaded = false;
    renderer->loadVideoURL(urlOf("clip.mp4"), "ct-controls", autoplay, [&] { loaded = true; }, nullptr);
    EXPECT_TRUE(runClockUntil([&] { return loaded && renderer->viewabilityValidator(); }, 0.5));
    if (renderer->viewabilityValidator()) renderer->viewabilityValidator()->stopViewabilityCheck();
    DisplayAdTestWorld::settle();
    delegate_->messages.clear();
    return renderer;
  }

  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
};

TEST_F(DefaultRendererControlsTest, ViewabilityStartsAndStopsAutoplayOncePerViewablePeriod) {
  const auto viewable = OVAdViewabilityStatus::Viewable;
  const auto hidden = OVAdViewabilityStatus::NoWindow;
  const auto renderer = loadedRenderer(true);
  // A check of its own may have found the view on screen (and started it)
  // before the fixture stopped the checks: the test starts off screen.
  renderer->viewabilityValidator(nullptr, hidden);
  DisplayAdTestWorld::settle();
  delegate_->messages.clear();
  // The callback returns false, and the renderer is playing.
  EXPECT_FALSE(renderer->viewabilityValidator(nullptr, viewable)) << "the validator keeps checking";
  EXPECT_TRUE(renderer->playerIsPlaying());
  renderer->viewabilityValidator(nullptr, hidden);
  EXPECT_FALSE(renderer->playerIsPlaying());
  renderer->viewabilityValidator(nullptr, viewable);
  EXPECT_TRUE(renderer->playerIsPlaying()) << "back on screen it plays again";
  // Each crossing into or out of view gives exactly one play or pause.
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"play", "pause", "play"}));

  // Paused by the viewer, it stays paused through leaving and coming back.
  renderer->startStopAction();
  // A pause by the viewer must outlast leaving and coming back, so the last message is still
  // "pause".
  renderer->viewabilityValidator(nullptr, hidden);
  renderer->viewabilityValidator(nullptr, viewable);
  EXPECT_FALSE(renderer->playerIsPlaying());
  EXPECT_EQ(delegate_->messages.back(), "pause");

  // Resigning active while paused suspends nothing.
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActiveNotification);
  DisplayAdTestWorld::settle();
  // Resigning active while paused must not mark playback as suspended, so becoming active again
  // does not start it.
  EXPECT_FALSE(renderer->playbackSuspended());
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification);
  DisplayAdTestWorld::settle();
  EXPECT_FALSE(renderer->playerIsPlaying());

  // Resigning while playing pauses until the application is active again.
  renderer->startStopAction();
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActiveNotification);
  DisplayAdTestWorld::settle();
  // Resigning active while playing suspends and pauses it. Becoming active clears the suspension
  // and resumes play.
  EXPECT_TRUE(renderer->playbackSuspended());
  EXPECT_FALSE(renderer->playerIsPlaying());
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification);
  DisplayAdTestWorld::settle();
  EXPECT_FALSE(renderer->playbackSuspended());
  EXPECT_TRUE(renderer->playerIsPlaying());
}

TEST_F(DefaultRendererControlsTest, WithoutAutoplayTheCoverShowsAndViewabilityStartsNothing) {
  const auto renderer = loadedRenderer(false);
  // A 12 by 6 cover is set for a renderer loaded without autoplay; it shows, and coming into view
  // starts nothing.
  renderer->setPosterImage(std::make_shared<OVAdImage>(urlOf("media-cover.png"), 12, 6));
  ASSERT_TRUE(renderer->posterImageView());
  EXPECT_FALSE(renderer->posterImageView()->isHidden());
  renderer->viewabilityValidator(nullptr, OVAdViewabilityStatus::Viewable);
  EXPECT_FALSE(renderer->playerIsPlaying());
  // The highlighted button stands for the play symbol; starting play hides the cover and clears
  // the highlight.
  EXPECT_TRUE(renderer->playPauseButton()->isHighlighted()) << "the button shows the play symbol";

  renderer->startStopAction();
  DisplayAdTestWorld::settle();
  EXPECT_TRUE(renderer->posterImageView()->isHidden());
  EXPECT_FALSE(renderer->playPauseButton()->isHighlighted());
}

TEST_F(DefaultRendererControlsTest, InlineModeMutesAndOnlyLaterVolumeChangesAreReported) {
  const auto renderer = loadedRenderer(true);
  EXPECT_TRUE(renderer->inlineMode());
  EXPECT_EQ(renderer->volume(), 0.0F);
  EXPECT_EQ(kit_->player->volume(), 0.0F);
  // The mute that inline mode applies to the renderer and to the player is not reported to the
  // delegate.
  EXPECT_TRUE(delegate_->messages.empty()) << "the muting of inline mode is not the viewer's";
  EXPECT_TRUE(renderer->isTapEnabled());
  EXPECT_TRUE(renderer->tapGestureRecognizer());

  renderer->setInlineMode(false);
  renderer->setVolume(1.0F);
  renderer->layoutSubviews();
  // Full screen doubles the control size and removes the tap recognizer. The 60-wide play button
  // then sits at the bottom-left corner of the 180-high renderer: y = 180 - 60 = 120.
  EXPECT_EQ(renderer->controlSizeMultiplier(), 2.0);
  EXPECT_FALSE(renderer->tapGestureRecognizer());
  EXPECT_EQ(renderer->playPauseButton()->frame(), platform::Rect(0, 180 - 60, 60, 60));
  renderer->setInlineMode(true);
  // Both the viewer's volume 1 and the mute on returning to inline are reported.
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"volume 1.000000", "volume 0.000000"}));
}

TEST_F(DefaultRendererControlsTest, TheScrubberShowsFullScreenOnlyAndRestsAtTheStartAfterTheEnd) {
  const auto renderer = loadedRenderer(true);
  const auto scrubber = renderer->videoScrubber();
  ASSERT_TRUE(scrubber);
  renderer->layoutSubviews();
  EXPECT_TRUE(scrubber->frame().isEmpty()) << "no scrubber inline";
  // Translucent, it would still be drawn through a picture as large as the
  // window at every frame.
  EXPECT_TRUE(scrubber->isHidden());
  renderer->setInlineMode(false);
  renderer->layoutSubviews();
  // Even in full screen the scrubber stays empty and hidden until the first progress arrives.
  EXPECT_TRUE(scrubber->frame().isEmpty()) << "nothing to scrub through before the first progress";
  EXPECT_TRUE(scrubber->isHidden());

  renderer->viewabilityValidator(nullptr, OVAdViewabilityStatus::Viewable);
  kit_->player->tick(platform::MediaTime::make(20, 1));
  EXPECT_FLOAT_EQ(scrubber->value(), 20.0F);
  // The item is 30 s long, as the 0:30 shown after the end confirms, so 20 s played leaves 0:10.
  EXPECT_EQ(renderer->timeRemainingLabel()->text(), "0:10");
  renderer->layoutSubviews();
  // Trace: the scrubber is placed at x 64 and y 180 - 72 = 108, with a width of 320 - 144 = 176
  // and a height of 48.
  EXPECT_EQ(scrubber->frame(), platform::Rect(64, 180 - 72, 320 - 144, 48));
  EXPECT_FALSE(scrubber->isHidden());

  // Dragged to 12.5 s: one seek, engaged once and ended at touch-up.
  scrubber->setValue(12.5F);
  // The value is set first; down, changed and complete then make exactly one seek to 12.5 s, which
  // appears as 12500/1000.
  renderer->videoScrubberTouchDown();
  renderer->videoScrubberChanged();
  renderer->videoScrubberTouchComplete();
  EXPECT_EQ(kit_->player->seeks.back(), platform::MediaTime::make(12500, 1000));

  kit_->item->reachEnd();
  ASSERT_TRUE(runClockUntil([&] { return delegate_->messages.size() > 0 && delegate_->messages.back() == "complete"; }));
  DisplayAdTestWorld::settle();
  // After the end, the scrubber and the label show the start: the value is 0, the label shows the
  // full 0:30, and the player has stopped.
  EXPECT_EQ(scrubber->value(), 0.0F) << "at the start, where the video rests";
  EXPECT_EQ(renderer->timeRemainingLabel()->text(), "0:30");
  EXPECT_FALSE(renderer->playerIsPlaying());
}

TEST_F(DefaultRendererControlsTest, AVideoOfNoKnownLengthPlaysToItsEndWithoutACountdown) {
  struct Case {
    const char* name;
    platform::MediaTime duration;
  };
  // Four durations with no usable length: zero, invalid, indefinite and positive infinity.
  const Case cases[] = {
      {"zero", platform::MediaTime::zero()},
      {"not a number", platform::MediaTime::invalid()},
      {"indefinite", platform::MediaTime::indefinite()},
      {"infinite", platform::MediaTime::positiveInfinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto renderer = loadedRenderer(true);
    kit_->item->itemDuration = c.duration;
    renderer->setInlineMode(false);
    renderer->viewabilityValidator(nullptr, OVAdViewabilityStatus::Viewable);
    kit_->player->tick(platform::MediaTime::make(3, 1));
    kit_->player->tick(platform::MediaTime::make(7, 1));
    renderer->layoutSubviews();
    EXPECT_TRUE(renderer->playerIsPlaying());
    // Without a known length there is no countdown, and the scrubber's maximum must still be
    // finite while the scrubber stays hidden.
    EXPECT_EQ(renderer->timeRemainingLabel()->text(), "") << "nothing to count down from";
    EXPECT_TRUE(std::isfinite(renderer->videoScrubber()->maximumValue()));
    EXPECT_TRUE(renderer->videoScrubber()->isHidden()) << "nothing to scrub through";

    kit_->item->reachEnd();
    // (Autoplay may have started it while it loaded, before the messages
    // were cleared.)
    ASSERT_TRUE(runClockUntil([&] { return !delegate_->messages.empty() && delegate_->messages.back() == "complete"; }));
    // The end must still be reported, exactly once, and playback must stop.
    EXPECT_EQ(std::count(delegate_->messages.begin(), delegate_->messages.end(), "complete"), 1);
    EXPECT_FALSE(renderer->playerIsPlaying());
    EXPECT_EQ(renderer->timeRemainingLabel()->text(), "");
    renderer->removeFromSuperview();
  }
}

TEST_F(DefaultRendererControlsTest, ASecondLoadReplacesTheValidatorButBuildsTheControlsOnce) {
  const auto renderer = loadedRenderer(true);
  const auto firstValidator = renderer->viewabilityValidator();
  const auto firstButton = renderer->playPauseButton();
  bool loaded = false;
  renderer->loadVideoURL(urlOf("clip.mp4"), "ct-controls", true, [&] { loaded = true; }, nullptr);
  ASSERT_TRUE(runClockUntil([&] { return loaded; }, 0.5));
  DisplayAdTestWorld::settle();
  // The second load makes a new validator but reuses the one play button already built.
  EXPECT_NE(renderer->viewabilityValidator(), firstValidator);
  EXPECT_EQ(renderer->playPauseButton(), firstButton);
  std::size_t buttons = 0;
  for (const auto& subview : renderer->subviews()) {
    if (std::dynamic_pointer_cast<OVAdVideoPlayButton>(subview)) ++buttons;
  }
  EXPECT_EQ(buttons, 1u);
  // After two loads the player is expected to hold just two time observers.
  EXPECT_EQ(kit_->player->timeObservers.size(), 2u) << "the reporter and one progress observer";
}

}  // namespace
}  // namespace plexora::testing

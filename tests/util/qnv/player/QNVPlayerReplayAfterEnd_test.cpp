// An item played again after its end, as a host's replay button plays it:
// seeked back and played, it ends again at its duration, once each time,
// with its last frame up and the clock stopped; a seek back while it plays
// still gives one end. Through the engine's player and layer on the manual
// clock, for a local movie and DASH presentations over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "support/PostedCount.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/support/QNVClipPlayback.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora {
namespace {

using testing::Posted;
using testing::SteppedDashPlayback;

// How long past the duration the end may come: a few display frames.
constexpr double kEndLateness = 0.1;
// Clock time run after an end to see that the clock stays and no other
// end comes.
constexpr double kAfterEnd = 1.0;
// Where the replays start: early in the item, and a second before its end.
constexpr double kReplayFrom = 2.0;
constexpr double kBeforeEnd = 1.0;

struct ReplayCase {
  const char* name;
  // A local movie of the test media, or a DASH presentation's folder.
  const char* movie;
  const char* dashShape;
};

class QNVPlayerReplayAfterEndTest : public testing::DashPlayerFixture,
                                    public ::testing::WithParamInterface<ReplayCase> {
 protected:
  QNVPlayerReplayAfterEndTest() : DashPlayerFixture("replay-after-end-test") {}

  // The item and ffmpeg's decode of its video.
  std::shared_ptr<QNVAssetForPlayer> makeItem(const ReplayCase& c, std::vector<uint8_t>& lastFrame) {
    const size_t frameSize = static_cast<size_t>(testing::kWidth * testing::kHeight * 3);
    const std::string scale = std::to_string(testing::kWidth) + ":" + std::to_string(testing::kHeight);
    if (c.movie != nullptr) {
      const std::string path = testing::testMediaPath(c.movie);
      lastFrame = testing::ffmpegFrames(path, "rgb24", frameSize, scale).back();
      auto asset = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(path), false, false, {});
      bool loaded = false;
      asset->loadValuesAsynchronouslyForKeys({"duration"}, [&loaded] { loaded = true; });
      EXPECT_TRUE(loaded);
      return asset;
    }
    serve(c.dashShape);
    loadAsset(std::string("/dash/") + c.dashShape + "/manifest.mpd");
    lastFrame = testing::decodedVideo(c.dashShape, dir_.path()).frames.back();
    return asset_;
  }
};

// Steps `playback` a display tick at a time, each frame decoded before the
// next tick, until `ends` reaches `count` or `seconds` of clock time ran.
// A seek's segments come over loopback in real time: a step the playing
// player stood still through, waiting for them, does not count.
bool runToEnd(SteppedDashPlayback& playback, const Posted& ends, int count, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
  for (double ran = 0; ran < seconds && ends.count.load() < count;) {
    const double before = playback.now();
    playback.step(testing::kDisplayTick);
    playback.waitForDecoderIdle();
    if (playback.now() <= before && playback.rate() != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ran += testing::kDisplayTick;
  }
  return ends.count.load() >= count;
}

TEST_P(QNVPlayerReplayAfterEndTest, EndsAgainAtItsDurationEachTimeItIsPlayed) {
  const ReplayCase& c = GetParam();
  std::vector<uint8_t> lastFrame;
  const std::shared_ptr<QNVAssetForPlayer> item = makeItem(c, lastFrame);
  ASSERT_FALSE(lastFrame.empty());
  double duration = 0;
  testing::onQueue([&] { duration = item->duration().seconds(); });
  ASSERT_GT(duration, kReplayFrom + kBeforeEnd);

  // Notices name the item as the object it is.
  const void* identity = dynamic_cast<const void*>(item.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, identity);
  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, identity);
  SteppedDashPlayback playback(item, *clock_);
  // The first play is seeked to the end; each replay is seeked back after
  // the end and played.
  const std::vector<double> plays = {duration, kReplayFrom, duration - kBeforeEnd};
  for (size_t play = 0; play < plays.size(); ++play) {
    SCOPED_TRACE("play " + std::to_string(play) + " from " + std::to_string(plays[play]));
    ASSERT_TRUE(playback.seek(plays[play]));
    playback.play();
    if (playback.now() < duration - kBeforeEnd / 2) ASSERT_TRUE(playback.advanceTo(duration - kBeforeEnd / 2));
    const int endsBefore = ends.count.load();
    EXPECT_TRUE(runToEnd(playback, ends, endsBefore + 1, kBeforeEnd)) << "no end by " << playback.now();
    const double endedAt = playback.now();
    EXPECT_GE(endedAt, duration - 1e-3);
    EXPECT_LE(endedAt, duration + kEndLateness);
    EXPECT_GE(playback.shownNow(lastFrame), testing::kMinimumPsnr) << "the last frame";
    runToEnd(playback, ends, endsBefore + 2, kAfterEnd);
    EXPECT_EQ(playback.now(), endedAt) << "the clock stops at the end";
    EXPECT_EQ(playback.rate(), 0.0F);
    EXPECT_EQ(ends.count.load(), static_cast<int>(play) + 1) << "one end each play";
  }

  // Seeked back while it plays, before it ends: it ends once, later.
  ASSERT_TRUE(playback.seek(kReplayFrom));
  playback.play();
  ASSERT_TRUE(playback.advanceTo(duration - kBeforeEnd / 2));
  ASSERT_TRUE(playback.seek(duration - kBeforeEnd));
  // A timeline lands on the start of the segment holding the time.
  EXPECT_TRUE(runToEnd(playback, ends, static_cast<int>(plays.size()) + 1, duration - playback.now() + kEndLateness));
  runToEnd(playback, ends, static_cast<int>(plays.size()) + 2, kAfterEnd);
  EXPECT_EQ(ends.count.load(), static_cast<int>(plays.size()) + 1);
  EXPECT_EQ(failures.count.load(), 0);
}

// A movie with key frames up to 4 s apart and a DASH list timed by
// @duration (its starts estimated), both B-frame video as libx264 codes it
// by default; the list's segments under a SegmentTimeline; a $Time$
// template.
INSTANTIATE_TEST_SUITE_P(Items, QNVPlayerReplayAfterEndTest,
                         ::testing::Values(ReplayCase{"local_movie", "sparse_keyframes_bframes.mp4", nullptr},
                                           ReplayCase{"dash_list_by_duration", nullptr, "seek_end_bframes_list"},
                                           ReplayCase{"dash_list_timeline", nullptr, "seek_end_bframes_list_timeline"},
                                           ReplayCase{"dash_time_template", nullptr, "long_first_segment_template"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

// Seeks of a local movie while it plays, through the engine's player and
// layer on the manual clock: the movie's key frames lie up to four seconds
// apart and its B-frames are coded out of order, so each seek reads frames
// from well before its target. From the landing on, each display tick shows
// the picture ffmpeg shows at that time: none from before the target.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/support/QNVClipPlayback.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora {
namespace {

using testing::DecodedVideo;
using testing::SteppedDashPlayback;

// Key frames at 0 and from 4.0 s every half second; 8 s at 30 frames a
// second, libx264's defaults otherwise (B-frames on).
constexpr const char* kSparseKeyFrames = "sparse_keyframes_bframes.mp4";
// Clock time checked after the landing: well past the frames the decoder
// holds back for reordering.
constexpr double kCheckedAfterLanding = 0.4;

struct LocalSeekCase {
  const char* name;
  double playTo;
  double seekTo;
};

class QNVLocalMp4AssetSeekPlaybackTest : public ::testing::TestWithParam<LocalSeekCase> {
 protected:
  static void SetUpTestSuite() {
    video_ = testing::decodedVideoOfFile(testing::testMediaPath(kSparseKeyFrames));
  }
  static void TearDownTestSuite() { video_ = {}; }

  static DecodedVideo video_;
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scopedClock_{clock_};
};

DecodedVideo QNVLocalMp4AssetSeekPlaybackTest::video_;

TEST_P(QNVLocalMp4AssetSeekPlaybackTest, EachTickFromTheLandingShowsTheFrameDue) {
  const LocalSeekCase& c = GetParam();
  ASSERT_EQ(video_.times.size(), 240U);
  ASSERT_EQ(video_.frames.size(), video_.times.size());
  auto asset = QNVLocalMp4Asset::initWithLocalURL(
      *platform::URL::fromFilePath(testing::testMediaPath(kSparseKeyFrames)), false, false, {});
  bool loaded = false;
  asset->loadValuesAsynchronouslyForKeys({"duration"}, [&loaded] { loaded = true; });
  ASSERT_TRUE(loaded);

  SteppedDashPlayback playback(asset, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));
  ASSERT_TRUE(playback.seek(c.seekTo));
  EXPECT_NEAR(playback.now(), c.seekTo, 2e-3) << "lands on the time asked for";

  size_t ticks = 0;
  for (double tick = c.seekTo + testing::kPastTheTick; tick < c.seekTo + kCheckedAfterLanding;
       tick += testing::kDisplayTick) {
    // Each frame is decoded before its tick, so none is late for want of
    // time.
    playback.waitForDecoderIdle();
    ASSERT_TRUE(playback.advanceTo(tick));
    const std::optional<size_t> due = testing::frameDueAt(video_, playback.now());
    if (!due) continue;
    ++ticks;
    const std::optional<size_t> shown = playback.shownFrame(video_);
    EXPECT_EQ(shown, due) << "at " << playback.now() << " the frame at " << video_.times[*due]
                          << " is due; shown: " << (shown ? std::to_string(video_.times[*shown]) : std::string("none"));
  }
  EXPECT_GT(ticks, 0U);
  EXPECT_EQ(playback.lateFrames(), 0U) << "no frame from before the landing drawn";
}

INSTANTIATE_TEST_SUITE_P(Seeks, QNVLocalMp4AssetSeekPlaybackTest,
                         ::testing::Values(LocalSeekCase{"forward_2_0", 1.0, 2.0},
                                           LocalSeekCase{"forward_3_6", 2.5, 3.6},
                                           LocalSeekCase{"backward_0_9", 4.5, 0.9},
                                           // Between two key frames half a second apart.
                                           LocalSeekCase{"forward_5_2", 1.0, 5.2},
                                           // Onto a key frame: nothing before it is read.
                                           LocalSeekCase{"backward_onto_key_frame_4_0", 6.0, 4.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

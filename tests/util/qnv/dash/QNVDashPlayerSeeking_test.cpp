// Seeks of on-demand DASH presentations through the engine's player and
// layer on the manual clock, as a host's scrubber asks for them: where the
// player lands, what the layer draws there against ffmpeg's decode of the
// same representation, and that playback goes on from there to one end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/MediaOracle.h"
#include "support/PostedCount.h"
#include "support/RgbPixels.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora {
namespace {

using platform::MediaTime;
using testing::kHeight;
using testing::kMinimumPsnr;
using testing::kWidth;
using testing::Posted;

constexpr double kSeekingTick = 1.0 / 60;
// ffprobe rounds its times to the microsecond: a little past the tick after
// a frame's time is surely past it.
constexpr double kPastTheTick = kSeekingTick + 1e-4;

using testing::rgbOf;

// A player and layer over the fixture's asset, stepped on the manual clock;
// downloads run in real time, so a step that leaves the player's time where
// it was waits a little before the next.
class SeekingPlayback {
 public:
  SeekingPlayback(std::shared_ptr<QNVDashAsset> asset, platform::ManualClock& clock)
      : clock_(clock), playing_(std::move(asset)), layer_(playing_.layer()), player_(playing_.player()) {
    settle();
  }
  ~SeekingPlayback() {
    player_->pause();
    settle();
    playing_.stop();
    platform::DispatchQueue::settle();
    layer_->dispatchSyncOnRenderingThread([] {});
  }
  SeekingPlayback(const SeekingPlayback&) = delete;
  SeekingPlayback& operator=(const SeekingPlayback&) = delete;

  double now() const { return player_->currentTime().seconds(); }

  // Steps the clock until the player's time reaches `target`; false when it
  // stood still for the whole real-time allowance.
  bool advanceTo(double target) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
    for (double time = now(); time < target;) {
      step(std::min(kSeekingTick, target - time));
      const double moved = now();
      if (moved <= time) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      time = moved;
    }
    return true;
  }

  // Answers whether the seek finished.
  bool seek(double seconds) {
    auto answer = std::make_shared<std::atomic<int>>(0);
    player_->seekToTime(MediaTime::make(static_cast<int64_t>(std::llround(seconds * 600)), 600),
                        [answer](bool finished) { answer->store(finished ? 1 : -1); });
    settle();
    return answer->load() == 1;
  }

  // Shows the frame at `seconds`: the decoder is given time before and
  // after the display tick that should present it. Answers the PSNR of what
  // the layer shows against `expected`; 0 when the player's time stood
  // still for the whole real-time allowance.
  double showAt(double seconds, const std::vector<uint8_t>& expected) {
    waitForDecoderIdle();
    if (!advanceTo(seconds + kPastTheTick)) return 0;
    waitForDecoderIdle();
    const auto image = layer_->presentedImage();
    if (image == nullptr || image->pixelWidth() != static_cast<size_t>(kWidth) ||
        image->pixelHeight() != static_cast<size_t>(kHeight)) {
      return 0;
    }
    const std::vector<uint8_t> drawn = rgbOf(*image);
    if (drawn.size() != expected.size()) return 0;
    return testing::psnr(drawn.data(), expected.data(), drawn.size());
  }

  void step(double seconds) {
    clock_.advance(seconds);
    settle();
    layer_->dispatchSyncOnRenderingThread([] {});
  }

 private:
  static void settle() {
    QNVMediaStateQueue()->sync([] {});
    platform::DispatchQueue::settle();
  }

  void waitForDecoderIdle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint64_t decoded = layer_->framesDecompressed();
    for (int idle = 0; idle < 8 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      settle();
      layer_->dispatchSyncOnRenderingThread([] {});
      const uint64_t decodedNow = layer_->framesDecompressed();
      idle = decodedNow == decoded ? idle + 1 : 0;
      decoded = decodedNow;
    }
  }

  platform::ManualClock& clock_;
  testing::PlayingDashPlayer playing_;
  // Held by playing_; the player is null once it stops.
  const std::shared_ptr<QNVPlayerLayer>& layer_;
  const std::shared_ptr<QNVPlayer>& player_;
};

// ffmpeg's decode of the shape's video representation: each frame's time
// and picture at the layer's size.
struct VideoOracle {
  std::vector<double> times;
  std::vector<std::vector<uint8_t>> frames;
};

VideoOracle videoOracle(const std::string& shape, const std::string& dir) {
  const std::string file = testing::representationFile(shape, "0", dir);
  return {testing::ffprobeVideoFrameTimes(file),
          testing::ffmpegFrames(file, "rgb24", static_cast<size_t>(kWidth * kHeight * 3),
                                std::to_string(kWidth) + ":" + std::to_string(kHeight))};
}

// Each frame after `first` shows at its time, the player's time running
// with the clock: it stands a tick past the frame's, never beyond.
void expectFramesPlayOnFrom(SeekingPlayback& playback, const VideoOracle& oracle, size_t first) {
  for (size_t frame = first + 1; frame < oracle.times.size(); ++frame) {
    EXPECT_GE(playback.showAt(oracle.times[frame], oracle.frames[frame]), kMinimumPsnr)
        << "frame " << frame << " at " << oracle.times[frame];
    EXPECT_NEAR(playback.now(), oracle.times[frame] + kPastTheTick, 1e-3) << "no jump before frame " << frame;
  }
}

struct SeekCase {
  const char* name;
  const char* shape;
  double playTo;
  double seekTo;
  // Each segment starts with a key frame, one this often.
  double keyFrameInterval = 1.0;
};

class QNVDashPlayerSeekingTest : public testing::DashPlayerFixture,
                                 public ::testing::WithParamInterface<SeekCase> {
 protected:
  QNVDashPlayerSeekingTest() : DashPlayerFixture("dash-seeking-test") {}
};

// The player lands on the key frame at or before the time asked for (the
// start of the segment holding it), shows that frame's picture, and plays
// on from there frame after frame, its time running with the clock, to one
// end.
TEST_P(QNVDashPlayerSeekingTest, OnDemandSeekLandsOnTheKeyFrameAtOrBeforeTheTarget) {
  const SeekCase& c = GetParam();
  serve(c.shape);
  loadAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  const VideoOracle oracle = videoOracle(c.shape, dir_.path());
  const std::vector<double>& times = oracle.times;
  const auto& frames = oracle.frames;
  ASSERT_FALSE(times.empty());
  ASSERT_EQ(times.size(), frames.size());
  const double keyFrame = std::floor(c.seekTo / c.keyFrameInterval) * c.keyFrameInterval;
  const auto first = static_cast<size_t>(
      std::distance(times.begin(), std::lower_bound(times.begin(), times.end(), keyFrame - 1e-3)));
  ASSERT_LT(first, times.size());

  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  SeekingPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));

  ASSERT_TRUE(playback.seek(c.seekTo));
  EXPECT_NEAR(playback.now(), times[first], 1e-3) << "the key frame at or before " << c.seekTo;
  EXPECT_GE(playback.showAt(times[first], frames[first]), kMinimumPsnr) << "the key frame at " << times[first];

  expectFramesPlayOnFrom(playback, oracle, first);
  playback.step(1.0);
  EXPECT_EQ(ends.count.load(), 1);
  EXPECT_EQ(failures.count.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeks, QNVDashPlayerSeekingTest,
                         ::testing::Values(SeekCase{"base_forward", "switch_base", 0.5, 2.6},
                                           SeekCase{"base_backward", "switch_base", 3.3, 1.4},
                                           SeekCase{"template_forward", "switch_template", 0.5, 2.6},
                                           SeekCase{"template_backward", "switch_template", 3.3, 1.4},
                                           SeekCase{"list_forward", "switch_list", 0.5, 2.6},
                                           SeekCase{"list_backward", "switch_list", 3.3, 1.4},
                                           SeekCase{"list_timeline_forward", "switch_list_timeline", 0.5, 2.6},
                                           SeekCase{"list_timeline_backward", "switch_list_timeline", 3.3, 1.4},
                                           // Segments of 0.5 s listed at 0.4 s.
                                           SeekCase{"long_segments_forward", "long_segments_list", 0.3, 1.3, 0.5},
                                           SeekCase{"long_segments_backward", "long_segments_list", 2.7, 0.7, 0.5},
                                           // Segments of 0.5 s listed at 0.6 s.
                                           SeekCase{"overlong_duration_forward", "overlong_duration_list", 0.3, 2.2,
                                                    0.5},
                                           // Segments of 2 s as listed, the presentation 27 ms longer.
                                           SeekCase{"matching_segments_last", "matching_segments_list", 0.5, 8.01, 2.0},
                                           SeekCase{"matching_segments_inner", "matching_segments_list", 0.5, 6.01,
                                                    2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Segments of 0.5 and 1.0 s in turn that the list says nothing of (under
// ffmpeg's 0.4 s target, or a 0.74 s @duration whose last segment the
// presentation cuts short): the player lands at or before the time asked
// for, shows there the picture ffmpeg shows at that time (never the one from
// before the seek), and plays on frame after frame to one end.
constexpr const char* kUnequal = "unequal_segments_list";
constexpr const char* kCutShortList = "cut_short_list";

struct UnequalSeekCase {
  const char* name;
  const char* shape;
  double playTo;
  double seekTo;
};

class QNVDashPlayerUnequalSeekingTest : public testing::DashPlayerFixture,
                                        public ::testing::WithParamInterface<UnequalSeekCase> {
 protected:
  QNVDashPlayerUnequalSeekingTest() : DashPlayerFixture("dash-unequal-seeking-test") {}
};

TEST_P(QNVDashPlayerUnequalSeekingTest, OnDemandSeekShowsThePictureDueWhereItLands) {
  const UnequalSeekCase& c = GetParam();
  serve(c.shape);
  loadAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  const VideoOracle oracle = videoOracle(c.shape, dir_.path());
  ASSERT_FALSE(oracle.times.empty());
  ASSERT_EQ(oracle.times.size(), oracle.frames.size());

  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  SeekingPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));

  ASSERT_TRUE(playback.seek(c.seekTo));
  const double landed = playback.now();
  EXPECT_LE(landed, c.seekTo + 1e-3) << "never past the target";
  EXPECT_GT(landed, c.seekTo - 1.0) << "within the segment holding the target";
  // The frame due just after the landing, when the layer is looked at.
  const auto due = static_cast<size_t>(std::distance(
      oracle.times.begin(),
      std::upper_bound(oracle.times.begin(), oracle.times.end(), landed + kPastTheTick - 1e-6)));
  ASSERT_GT(due, 0U);
  EXPECT_GE(playback.showAt(landed, oracle.frames[due - 1]), kMinimumPsnr)
      << "the frame at " << oracle.times[due - 1] << " after landing at " << landed;
  expectFramesPlayOnFrom(playback, oracle, due - 1);
  playback.step(1.0);
  EXPECT_EQ(ends.count.load(), 1);
  EXPECT_EQ(failures.count.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeks, QNVDashPlayerUnequalSeekingTest,
                         ::testing::Values(UnequalSeekCase{"forward_5_82", kUnequal, 0.3, 5.82},
                                           UnequalSeekCase{"forward_4_37", kUnequal, 0.3, 4.37},
                                           UnequalSeekCase{"forward_7_28", kUnequal, 0.3, 7.28},
                                           UnequalSeekCase{"forward_2_95", kUnequal, 0.3, 2.95},
                                           UnequalSeekCase{"forward_7_30", kUnequal, 0.3, 7.3},
                                           UnequalSeekCase{"backward_1_46", kUnequal, 7.6, 1.46},
                                           UnequalSeekCase{"cut_short_forward_5_95", kCutShortList, 0.3, 5.95},
                                           UnequalSeekCase{"cut_short_forward_2_97", kCutShortList, 0.3, 2.97}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

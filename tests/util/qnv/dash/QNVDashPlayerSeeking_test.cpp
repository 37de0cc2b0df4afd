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
  const std::string oracle = testing::representationFile(c.shape, "0", dir_.path());
  const std::vector<double> times = testing::ffprobeVideoFrameTimes(oracle);
  const auto frames = testing::ffmpegFrames(oracle, "rgb24", static_cast<size_t>(kWidth * kHeight * 3),
                                            std::to_string(kWidth) + ":" + std::to_string(kHeight));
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

  for (size_t frame = first + 1; frame < times.size(); ++frame) {
    const double before = playback.now();
    EXPECT_GE(playback.showAt(times[frame], frames[frame]), kMinimumPsnr)
        << "frame " << frame << " at " << times[frame];
    EXPECT_NEAR(playback.now() - before, times[frame] - times[frame - 1], 1e-3) << "no jump before frame " << frame;
  }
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
                                           SeekCase{"long_segments_backward", "long_segments_list", 2.7, 0.7, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

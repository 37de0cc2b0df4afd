// Seeks of on-demand DASH presentations to their end, or into their last
// frame, through the engine's player and layer on the manual clock: the
// last frame is drawn (against ffmpeg's decode), the end is told once and
// the clock stops there.
#include <gtest/gtest.h>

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

constexpr double kEndTick = 1.0 / 60;
// Clock time past the seek allowed for the end to come: the last frame and
// a little more.
constexpr double kEndAllowance = 1.0;
// How long past the duration the end may wait for the frames fetched for
// the seek to be shown: a few display frames.
constexpr double kEndLateness = 0.1;
// Clock time run after the end to see that the clock stays.
constexpr double kAfterEnd = 2.0;

// A player and layer over the fixture's asset, stepped on the manual clock
// a display tick at a time; downloads and decoding run in real time, and
// each step waits for the decoder to go idle.
class EndPlayback {
 public:
  EndPlayback(std::shared_ptr<QNVDashAsset> asset, platform::ManualClock& clock)
      : clock_(clock), playing_(std::move(asset)) {
    settle();
  }
  ~EndPlayback() {
    playing_.stop();
    platform::DispatchQueue::settle();
  }
  EndPlayback(const EndPlayback&) = delete;
  EndPlayback& operator=(const EndPlayback&) = delete;

  double now() const { return playing_.player()->currentTime().seconds(); }
  float rate() const { return playing_.player()->rate(); }

  // Steps until the player's time reaches `target`; false when it stood
  // still for the whole real-time allowance.
  bool advanceTo(double target) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
    while (now() < target) {
      const double before = now();
      step();
      if (now() <= before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return true;
  }

  // Steps for `seconds` of clock time, or until `done`, each step given
  // its share of real time; answers whether `done` came.
  template <typename Done>
  bool runFor(double seconds, Done done) {
    for (double ran = 0; ran < seconds; ran += kEndTick) {
      if (done()) return true;
      step();
      waitForDecoderIdle();
    }
    return done();
  }

  // Answers whether the seek finished.
  bool seek(double seconds) {
    auto answer = std::make_shared<std::atomic<int>>(0);
    playing_.player()->seekToTime(MediaTime::make(static_cast<int64_t>(std::llround(seconds * 600)), 600),
                                  [answer](bool finished) { answer->store(finished ? 1 : -1); });
    settle();
    return answer->load() == 1;
  }

  // The PSNR of what the layer shows, once the decoder is idle, against
  // `expected`; 0 when it shows nothing at the layer's size.
  double shownNow(const std::vector<uint8_t>& expected) {
    waitForDecoderIdle();
    const auto image = playing_.layer()->presentedImage();
    if (image == nullptr || image->pixelWidth() != static_cast<size_t>(kWidth) ||
        image->pixelHeight() != static_cast<size_t>(kHeight)) {
      return 0;
    }
    const std::vector<uint8_t> drawn = testing::rgbOf(*image);
    if (drawn.size() != expected.size()) return 0;
    return testing::psnr(drawn.data(), expected.data(), drawn.size());
  }

 private:
  static void settle() {
    QNVMediaStateQueue()->sync([] {});
    platform::DispatchQueue::settle();
  }

  void step() {
    clock_.advance(kEndTick);
    settle();
    playing_.layer()->dispatchSyncOnRenderingThread([] {});
  }

  void waitForDecoderIdle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint64_t decoded = playing_.layer()->framesDecompressed();
    for (int idle = 0; idle < 8 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      settle();
      playing_.layer()->dispatchSyncOnRenderingThread([] {});
      const uint64_t decodedNow = playing_.layer()->framesDecompressed();
      idle = decodedNow == decoded ? idle + 1 : 0;
      decoded = decodedNow;
    }
  }

  platform::ManualClock& clock_;
  testing::PlayingDashPlayer playing_;
};

struct SeekToEndCase {
  const char* name;
  const char* shape;
  double playTo;
  double seekTo;
  // Where the player stands once the seek is done.
  double landsAt;
};

class QNVDashPlayerSeekToEndTest : public testing::DashPlayerFixture,
                                   public ::testing::WithParamInterface<SeekToEndCase> {
 protected:
  QNVDashPlayerSeekToEndTest() : DashPlayerFixture("dash-seek-to-end-test") {}
};

TEST_P(QNVDashPlayerSeekToEndTest, ShowsTheLastFrameAndEndsOnce) {
  const SeekToEndCase& c = GetParam();
  serve(c.shape);
  loadAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  const std::string file = testing::representationFile(c.shape, "0", dir_.path());
  const std::vector<std::vector<uint8_t>> frames =
      testing::ffmpegFrames(file, "rgb24", static_cast<size_t>(kWidth * kHeight * 3),
                            std::to_string(kWidth) + ":" + std::to_string(kHeight));
  ASSERT_FALSE(frames.empty());
  // The asset's state belongs to the media-state queue.
  double duration = 0;
  testing::onQueue([&] { duration = asset_->duration().seconds(); });

  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  EndPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));

  ASSERT_TRUE(playback.seek(c.seekTo));
  EXPECT_NEAR(playback.now(), c.landsAt, 2e-3);
  // The end waits for nothing but the last frame and its download.
  const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = playback.runFor(duration - c.landsAt + kEndAllowance, [&] { return ends.count.load() > 0; });
    if (!ended && playback.now() > duration + kEndAllowance) break;
  }
  EXPECT_TRUE(ended) << "no end by " << playback.now();
  EXPECT_GE(playback.shownNow(frames.back()), kMinimumPsnr) << "the last frame";

  const double endedAt = playback.now();
  EXPECT_GE(endedAt, duration - 1e-3);
  EXPECT_LE(endedAt, duration + kEndLateness);
  playback.runFor(kAfterEnd, [] { return false; });
  EXPECT_EQ(playback.now(), endedAt) << "the clock stops at the end";
  EXPECT_EQ(playback.rate(), 0.0F);
  EXPECT_EQ(ends.count.load(), 1);
  EXPECT_EQ(failures.count.load(), 0);
  EXPECT_GE(playback.shownNow(frames.back()), kMinimumPsnr) << "the last frame stays";
}

// Segments of 0.5 and 1.0 s in turn listed at 0.4 s (their starts
// estimated), a 4 s first segment among 0.5 s ones, the same
// segments under a SegmentTimeline (which lands on the last segment's key
// frame), and a list of video and audio whose last segment the
// presentation cuts short.
constexpr const char* kEndUnequal = "seek_end_bframes_list";
constexpr const char* kEndTimeline = "seek_end_bframes_list_timeline";
constexpr const char* kEndLongFirst = "seek_end_long_first_list";
constexpr const char* kEndLongLast = "seek_end_long_last_list";
constexpr const char* kEndCutShortAv = "seek_end_cut_short_av_list";

INSTANTIATE_TEST_SUITE_P(Seeks, QNVDashPlayerSeekToEndTest,
                         ::testing::Values(SeekToEndCase{"unequal_to_end", kEndUnequal, 1.0, 8.0, 8.0},
                                           // Within the last frame, 7.967 s.
                                           SeekToEndCase{"unequal_into_last_frame", kEndUnequal, 1.0, 7.99, 7.99},
                                           SeekToEndCase{"unequal_from_near_end", kEndUnequal, 7.6, 8.0, 8.0},
                                           SeekToEndCase{"timeline_to_end", kEndTimeline, 1.0, 8.0, 7.5},
                                           SeekToEndCase{"long_first_to_end", kEndLongFirst, 1.0, 8.0, 8.0},
                                           // A last segment of 4 s: 120 frames before the end are
                                           // decoded unseen while the end waits for the last.
                                           SeekToEndCase{"long_last_to_end", kEndLongLast, 1.0, 8.0, 8.0},
                                           SeekToEndCase{"long_last_into_last_frame", kEndLongLast, 1.0, 7.99, 7.99},
                                           SeekToEndCase{"cut_short_av_to_end", kEndCutShortAv, 1.0, 3.2, 3.2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

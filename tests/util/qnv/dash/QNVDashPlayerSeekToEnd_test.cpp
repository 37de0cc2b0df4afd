// Seeks of on-demand DASH presentations to their end, or into their last
// frame, through the engine's player and layer on the manual clock: the
// last frame is drawn (against ffmpeg's decode), the end is told once and
// the clock stops there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/PostedCount.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"

namespace plexora {
namespace {

using testing::kMinimumPsnr;
using testing::Posted;

// Clock time past the seek allowed for the end to come: the last frame and
// a little more.
constexpr double kEndAllowance = 1.0;
// How long past the duration the end may wait for the frames fetched for
// the seek to be shown: a few display frames.
constexpr double kEndLateness = 0.1;
// Clock time run after the end to see that the clock stays.
constexpr double kAfterEnd = 2.0;

using testing::SteppedDashPlayback;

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
  const std::vector<std::vector<uint8_t>> frames = testing::decodedVideo(c.shape, dir_.path()).frames;
  ASSERT_FALSE(frames.empty());
  // The asset's state belongs to the media-state queue.
  double duration = 0;
  testing::onQueue([&] { duration = asset_->duration().seconds(); });

  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  SteppedDashPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));

  ASSERT_TRUE(playback.seek(c.seekTo));
  EXPECT_NEAR(playback.now(), c.landsAt, 2e-3);
  // The end waits for nothing but the last frame and its download.
  const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = testing::stepUntil(playback, duration - c.landsAt + kEndAllowance, [&] { return ends.count.load() > 0; });
    if (!ended && playback.now() > duration + kEndAllowance) break;
  }
  EXPECT_TRUE(ended) << "no end by " << playback.now();
  EXPECT_GE(playback.shownNow(frames.back()), kMinimumPsnr) << "the last frame";

  const double endedAt = playback.now();
  EXPECT_GE(endedAt, duration - 1e-3);
  EXPECT_LE(endedAt, duration + kEndLateness);
  testing::stepUntil(playback, kAfterEnd, [] { return false; });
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

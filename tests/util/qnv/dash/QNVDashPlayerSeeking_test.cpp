// Seeks of on-demand DASH presentations through the engine's player and
// layer on the manual clock, as a host's scrubber asks for them: where the
// player lands, what the layer draws there against ffmpeg's decode of the
// same representation, and that playback goes on from there to one end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/MediaOracle.h"
#include "support/PostedCount.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"

namespace plexora {
namespace {

using testing::DecodedVideo;
using testing::kMinimumPsnr;
using testing::Posted;
using testing::kPastTheTick;
using testing::SteppedDashPlayback;

// Shows the frame at `seconds`: the decoder is given time before and after
// the display tick that should present it. Answers the PSNR of what the
// layer shows against `expected`; 0 when the player's time stood still for
// the whole real-time allowance.
double shownAt(SteppedDashPlayback& playback, double seconds, const std::vector<uint8_t>& expected) {
  playback.waitForDecoderIdle();
  if (!playback.advanceTo(seconds + kPastTheTick)) return 0;
  return playback.shownNow(expected);
}

// Each frame after `first` shows at its time, the player's time running
// with the clock: it stands a tick past the frame's, never beyond.
void expectFramesPlayOnFrom(SteppedDashPlayback& playback, const DecodedVideo& oracle, size_t first) {
  for (size_t frame = first + 1; frame < oracle.times.size(); ++frame) {
    EXPECT_GE(shownAt(playback, oracle.times[frame], oracle.frames[frame]), kMinimumPsnr)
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
  const DecodedVideo oracle = testing::decodedVideo(c.shape, dir_.path());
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
  SteppedDashPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));

  ASSERT_TRUE(playback.seek(c.seekTo));
  EXPECT_NEAR(playback.now(), times[first], 1e-3) << "the key frame at or before " << c.seekTo;
  EXPECT_GE(shownAt(playback, times[first], frames[first]), kMinimumPsnr) << "the key frame at " << times[first];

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
                                           // Segments of 2 s as listed, the presentation 27 ms longer.
                                           SeekCase{"matching_segments_last", "matching_segments_list", 0.5, 8.01, 2.0},
                                           SeekCase{"matching_segments_inner", "matching_segments_list", 0.5, 6.01,
                                                    2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Segments the list's @duration says nothing of, so their starts are
// estimated: 0.5 and 1.0 s in turn under ffmpeg's 0.4 s target or a 0.74 s
// @duration whose last segment the presentation cuts short, a 4 s segment
// first or last among 0.5 s ones, and 0.5 s ones listed at 0.4 or 0.6 s
// (where the even spread happens to be right). The player lands on the time
// asked for (an estimated start is no key frame), with the segment that
// holds it however far before its estimate that segment starts, and never
// earlier when the segment found for the time holds it. At each tick from
// there the layer shows the picture ffmpeg shows at that time: never one
// from before the seek or from the frames between the segment's key frame
// and the landing, which are decoded but not drawn, and none late.
constexpr const char* kUnequal = "unequal_segments_list";
constexpr const char* kCutShortList = "cut_short_list";
constexpr const char* kLongFirst = "long_first_segment_list";
constexpr const char* kLongLast = "long_last_segment_list";
// Segments of 0.5 s listed at 0.4 s, and at 0.6 s.
constexpr const char* kLongSegments = "long_segments_list";
constexpr const char* kOverlongDuration = "overlong_duration_list";
// The long first and long last segments in libx264's default coding, with
// B-frames: the frame a seek lands on may be coded before hidden frames.
constexpr const char* kLongFirstBFrames = "long_first_segment_bframes_list";
constexpr const char* kLongLastBFrames = "long_last_segment_bframes_list";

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

TEST_P(QNVDashPlayerUnequalSeekingTest, OnDemandSeekShowsAtEachTickThePictureDue) {
  const UnequalSeekCase& c = GetParam();
  serve(c.shape);
  loadAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  const DecodedVideo oracle = testing::decodedVideo(c.shape, dir_.path());
  ASSERT_FALSE(oracle.times.empty());
  ASSERT_EQ(oracle.times.size(), oracle.frames.size());
  const double lastFrameEnd = oracle.times.back() + 1.0 / 30;

  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  SteppedDashPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));
  const std::vector<uint8_t> beforeSeek = playback.shownPicture();
  ASSERT_FALSE(beforeSeek.empty());
  const uint64_t decodedBeforeSeek = playback.framesDecoded();

  ASSERT_TRUE(playback.seek(c.seekTo));
  EXPECT_NEAR(playback.now(), c.seekTo, 2e-3) << "lands on the time asked for";
  // The landing's segment is fetched in real time: the first tick waits
  // for its frames as a stalled player would.
  ASSERT_TRUE(playback.waitForFramesDecodedPast(decodedBeforeSeek)) << "no frame decoded after the seek";
  size_t ticks = 0;
  // Each tick a little past the display link's, as in shownAt.
  for (double tick = playback.now() + kPastTheTick; tick < lastFrameEnd; tick += testing::kDisplayTick) {
    // Each frame is decoded before its tick, so none is drawn late for
    // want of time.
    playback.waitForDecoderIdle();
    ASSERT_TRUE(playback.advanceTo(tick)) << "the player's time stood still before " << tick;
    EXPECT_NEAR(playback.now(), tick, 1e-3) << "no jump";
    const std::optional<size_t> due = testing::frameDueAt(oracle, playback.now());
    if (!due) continue;
    ++ticks;
    if (playback.shownNow(oracle.frames[*due]) >= kMinimumPsnr) continue;
    ADD_FAILURE() << "not the frame at " << oracle.times[*due] << " at " << playback.now()
                  << (playback.shownNow(beforeSeek) >= kMinimumPsnr ? ", the picture from before the seek" : "");
  }
  EXPECT_GT(ticks, 0U);
  EXPECT_EQ(playback.lateFrames(), 0U) << "no frame from before the landing drawn";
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
                                           // The segment found for the time, 7.5 to 8.0 s, holds it.
                                           UnequalSeekCase{"forward_7_96", kUnequal, 0.3, 7.96},
                                           UnequalSeekCase{"backward_1_46", kUnequal, 7.6, 1.46},
                                           UnequalSeekCase{"cut_short_forward_5_95", kCutShortList, 0.3, 5.95},
                                           UnequalSeekCase{"cut_short_forward_2_97", kCutShortList, 0.3, 2.97},
                                           // Four steps back, into the first 4 s segment.
                                           UnequalSeekCase{"long_first_3_6", kLongFirst, 0.3, 3.6},
                                           UnequalSeekCase{"long_first_7_96", kLongFirst, 0.3, 7.96},
                                           // Far into the last 4 s segment.
                                           UnequalSeekCase{"long_last_7_2", kLongLast, 0.3, 7.2},
                                           // The segment found for the time ends before it.
                                           UnequalSeekCase{"long_last_5_0", kLongLast, 0.3, 5.0},
                                           UnequalSeekCase{"long_segments_forward", kLongSegments, 0.3, 1.3},
                                           UnequalSeekCase{"long_segments_backward", kLongSegments, 2.7, 0.7},
                                           UnequalSeekCase{"overlong_duration_forward", kOverlongDuration, 0.3, 2.2},
                                           UnequalSeekCase{"bframes_long_first_3_6", kLongFirstBFrames, 0.3, 3.6},
                                           UnequalSeekCase{"bframes_long_first_7_96", kLongFirstBFrames, 0.3, 7.96},
                                           UnequalSeekCase{"bframes_long_last_7_2", kLongLastBFrames, 0.3, 7.2},
                                           UnequalSeekCase{"bframes_long_last_5_0", kLongLastBFrames, 0.3, 5.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

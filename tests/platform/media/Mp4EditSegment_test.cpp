/*
 * Checks placeMp4EditSegment against a table of spans, step starts, origins and rates, then
 * against one rate so small that the running time overflows. Each row's span is put into a step
 * beside a fixed second track and placed with a lead of 1000. All four fields of the result are
 * compared. The rows near the std::int64_t limit expect the sums to stop at its maximum rather
 * than wrap.
 */
#include "platform/media/Mp4EditSegment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace plexora::platform {
namespace {

constexpr std::int64_t kSegmentMost = std::numeric_limits<std::int64_t>::max();
// Lead passed to every placement; in the ordinary rows, start and time both move on by this
// amount.
constexpr std::int64_t kSegmentLead = 1000;

struct SegmentCase {
  const char* name;
  Mp4TrackSpan span;
  std::int64_t stepStart;  // where the step starts on the presentation
  std::int64_t origin;
  double rate;
  Mp4EditSegment expected;
};

// Builds the step a row is placed from: the row's span first, then the fixed second track.
Mp4EditStep segmentStepOf(const SegmentCase& row) {
  Mp4EditStep step;
  step.presentationStart = row.stepStart;
  // A second track showing from media 500 keeps the step's seek apart
  // from the span's own start.
  step.tracks = {row.span, {true, 500, 900, row.stepStart}};
  return step;
}

TEST(Mp4EditSegmentTest, PutsEachTracksMediaWhereItsEditShowsIt) {
  // In the first two rows, start is the media start plus the lead and time is the presentation
  // start plus the lead, while base is (time − origin) / rate, e.g. (1001000 − 500000) / 0.5 =
  // 1002000. A span shorter than the lead moves only to its stop (start 4200, time 200), and the
  // rows near the limit expect kSegmentMost where a sum would pass it.
  const SegmentCase rows[] = {
      {"a span inside the media", {true, 2000000, 3000000, 1000000}, 1000000, 0, 1.0, {2001000, 3000000, 1001000, 1001000}},
      {"at half speed from a later origin", {true, 2000000, 3000000, 1000000}, 1000000, 500000, 0.5,
       {2001000, 3000000, 1001000, 1002000}},
      {"to the media's end", {true, 4000, Mp4TrackSpan::kToTheEnd, 0}, 0, 0, 1.0, {5000, Mp4TrackSpan::kToTheEnd, 1000, 1000}},
      {"shorter than the lead", {true, 4000, 4200, 0}, 0, 0, 1.0, {4200, 4200, 200, 200}},
      {"nothing shown: cut off at the step's seek", {false, 0, 0, 0}, 7000, 7000, 1.0, {500, 500, 7000, 0}},
      {"media near the end of what nanoseconds hold", {true, kSegmentMost - 10, kSegmentMost - 5, 100}, 100, 0, 1.0,
       {kSegmentMost - 5, kSegmentMost - 5, 105, 105}},
      {"media to the end near the limit", {true, kSegmentMost - 10, Mp4TrackSpan::kToTheEnd, 0}, 0, 0, 1.0,
       {kSegmentMost, Mp4TrackSpan::kToTheEnd, 10, 10}},
      {"a presentation near the limit", {true, 0, 5000, kSegmentMost - 10}, kSegmentMost - 10, 0, 1.0,
       {1000, 5000, kSegmentMost, static_cast<std::uint64_t>(kSegmentMost)}},
  };
  for (const SegmentCase& row : rows) {
    SCOPED_TRACE(row.name);
    const Mp4EditSegment placed = placeMp4EditSegment(segmentStepOf(row), 0, row.origin, row.rate, kSegmentLead);
    EXPECT_EQ(placed.start, row.expected.start);
    EXPECT_EQ(placed.stop, row.expected.stop);
    EXPECT_EQ(placed.time, row.expected.time);
    EXPECT_EQ(placed.base, row.expected.base);
  }
}

TEST(Mp4EditSegmentTest, ARunningTimePastWhatItHoldsStandsAtItsEnd) {
  Mp4EditStep step;
  step.tracks = {{true, 0, 5000, kSegmentMost - 10}};
  // A rate of 1e-12 makes (time − origin) / rate far larger than std::int64_t holds; the expected
  // base is that type's maximum.
  const Mp4EditSegment placed = placeMp4EditSegment(step, 0, 0, 1e-12, kSegmentLead);
  EXPECT_EQ(placed.base, static_cast<std::uint64_t>(kSegmentMost));
}

}  // namespace
}  // namespace plexora::platform

/*
 * Places one track's media from an edit step on the presentation timeline: the segment starts
 * `lead` past the media start, held at the media stop unless it runs to the end, and its
 * presentation and running times follow from that start. Each sum saturates at the int64 bounds.
 */
#include "platform/media/Mp4EditSegment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plexora::platform {

namespace {

constexpr std::int64_t kMp4EditSegmentMost = std::numeric_limits<std::int64_t>::max();

// A sum past either bound stands at that bound, so max minus 1 plus 5 gives max.
std::int64_t mp4EditSegmentSum(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > kMp4EditSegmentMost - b) return kMp4EditSegmentMost;
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
  return a + b;
}

}  // namespace

Mp4EditSegment placeMp4EditSegment(const Mp4EditStep& step, std::size_t track, std::int64_t origin, double rate,
                                   std::int64_t lead) {
  const Mp4TrackSpan& span = step.tracks[track];
  // A track that does not show takes the step's media start as both its start and its stop, so its
  // segment holds no media.
  const std::int64_t mediaStart = span.shows ? span.mediaStart : step.mediaStart();
  const bool toTheEnd = span.shows && span.mediaStop == Mp4TrackSpan::kToTheEnd;
  const std::int64_t mediaStop = span.shows ? span.mediaStop : mediaStart;
  Mp4EditSegment segment;
  segment.start = mp4EditSegmentSum(mediaStart, lead);
  if (!toTheEnd) segment.start = std::min(segment.start, mediaStop);
  segment.stop = toTheEnd ? Mp4TrackSpan::kToTheEnd : mediaStop;
  const std::int64_t presentationStart = span.shows ? span.presentationStart : step.presentationStart;
  segment.time = mp4EditSegmentSum(presentationStart, segment.start - mediaStart);
  // Presentation times before `origin` have a running time of zero; only the rate's size counts,
  // so a backward rate gives the same base.
  const double played = std::max(static_cast<double>(segment.time) - static_cast<double>(origin), 0.0);
  // Past what the running time holds, it stands at the end of it.
  const double base = played / std::abs(rate);
  // Worked through: a media start of 2 s, lead 1000, presentation start 10 s, origin 4 s and rate
  // 2 give time 10.000001 s and base 3.0000005 s.
  segment.base = base < static_cast<double>(kMp4EditSegmentMost) ? static_cast<std::uint64_t>(base)
                                                                   : static_cast<std::uint64_t>(kMp4EditSegmentMost);
  return segment;
}

}  // namespace plexora::platform

/*
 * Turns a run of SegmentTimeline S elements into timeline entries, checking each in document order
 * and stopping at the first one that fails. Each S starts at its @t or, without one, at the end of
 * the S before it, and its end then feeds the checks of the next S. Only the S elements from
 * `first` on become entries. Each gets the address the caller's maker builds for its absolute
 * index and start. A refusal leaves no entries, only the faulty S and a reason.
 */
#include "util/qnv/dash/QNVDashSegmentTimeline.h"

#include <limits>

#include "util/qnv/dash/QNVDashManifestText.h"
#include "util/qnv/dash/QNVDashXPath.h"

namespace plexora {
namespace {

constexpr const char* kTimeAttribute = "t";
constexpr const char* kDurationAttribute = "d";
constexpr const char* kMalformedTimeReason = "SegmentTimeline S with a @t that is no decimal integer";
constexpr const char* kTimeOutOfRangeReason = "SegmentTimeline S with a @t out of range (above 2^63 - 1)";
constexpr const char* kMalformedDurationReason = "SegmentTimeline S without a @d that is a decimal integer";
constexpr const char* kDurationOutOfRangeReason = "SegmentTimeline S with a @d out of range (above 2^63 - 1)";
constexpr const char* kNoDurationReason = "SegmentTimeline S with a @d of 0";
constexpr const char* kBackwardsReason = "SegmentTimeline S with a @t before the start of the S before it";
constexpr const char* kOverlapReason = "SegmentTimeline S with a @t before the end of the S before it";
constexpr const char* kTooLateReason = "SegmentTimeline S ending beyond the largest time";
constexpr uint64_t kLargestTime = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Presence is asked separately because a missing @t is allowed and means "continue from the
// previous end", while a @t that is present must parse.
bool hasAttribute(xmlNodePtr element, const char* name) {
  return xmlHasNsProp(element, reinterpret_cast<const xmlChar*>(name), nullptr) != nullptr;
}

// Null when the value parsed, so the @t and @d checks can be chained and the first fault found is
// the one reported.
const char* faultOf(const QNVTimelineValue& value, const char* notDecimal, const char* outOfRange) {
  switch (value.fault) {
    case QNVTimelineValue::Fault::kNotDecimal:
      return notDecimal;
    case QNVTimelineValue::Fault::kOutOfRange:
      return outOfRange;
    case QNVTimelineValue::Fault::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

QNVDashSegmentTimeline QNVReadSegmentTimeline(const std::vector<xmlNodePtr>& segments, size_t first,
                                              const QNVDashSegmentAddressMaker& address) {
  QNVDashSegmentTimeline timeline;
  // Guarded because with `first` past the end the subtraction would wrap around to a huge size.
  if (first < segments.size()) timeline.entries.reserve(segments.size() - first);
  // Start and end of the previous accepted S; end 0 makes a first S without @t start at 0.
  uint64_t start = 0;
  uint64_t end = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const xmlNodePtr segment = segments[i];
    // Without @t, the start is the previous end: S t=100 d=50 followed by an S without @t starts
    // at 150.
    QNVTimelineValue time{end, QNVTimelineValue::Fault::kNone};
    if (hasAttribute(segment, kTimeAttribute)) {
      time = QNVTimelineValueFromText(QNVAttributeText(segment, kTimeAttribute));
    }
    // @d is parsed whether present or not, so a missing @d is left to the parser to report as a
    // fault.
    const QNVTimelineValue duration = QNVTimelineValueFromText(QNVAttributeText(segment, kDurationAttribute));
    const char* refusal = faultOf(time, kMalformedTimeReason, kTimeOutOfRangeReason);
    if (refusal == nullptr) refusal = faultOf(duration, kMalformedDurationReason, kDurationOutOfRangeReason);
    // Order matters: every accepted duration is above 0, so a start before the previous start is
    // also before its end, and the backwards test picks the narrower reason first. After t=0 d=10,
    // t=5 is an overlap, t=10 abuts and is accepted, and t=12 leaves an allowed gap.
    if (refusal == nullptr) {
      if (duration.value == 0) {
        refusal = kNoDurationReason;
      } else if (i > 0 && time.value < start) {
        refusal = kBackwardsReason;
      } else if (i > 0 && time.value < end) {
        // Two segments for one span: played one after the other, they would
        // end the presentation before its last segment.
        refusal = kOverlapReason;
      } else if (duration.value > kLargestTime - time.value) {
        // Written as a subtraction so the sum is never formed unchecked; with @t in range, passing
        // keeps time + duration within the int64 range, so `end` below cannot wrap.
        refusal = kTooLateReason;
      }
    }
    if (refusal != nullptr) {
      // Cleared so a caller never works with a partial timeline.
      timeline.entries.clear();
      timeline.refusedElement = segment;
      timeline.refusal = refusal;
      return timeline;
    }
    start = time.value;
    end = time.value + duration.value;
    // S elements before `first` still moved start and end above; the maker receives i counted from
    // the first S, not from `first`.
    if (i >= first) timeline.entries.emplace_back(time.value, duration.value, address(i, time.value));
  }
  return timeline;
}

}  // namespace plexora

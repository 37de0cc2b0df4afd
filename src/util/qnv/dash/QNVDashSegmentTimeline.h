// Reads the S elements of a SegmentTimeline (a SegmentTemplate's or a
// SegmentList's) into timeline entries. An S without @t starts where the
// one before it ends (its t + d), the first at 0. A time or duration that
// is no plain decimal integer refuses the timeline: read as a number it
// would name another time than a URL's digits. So does an S that starts
// before the one before it ends (its t + d) or lasts nothing: the segments
// would no longer follow one another in time, and the player would show
// them out of order and end early. A gap after an S is allowed.
//
// Thread safety: reads the document only; the caller keeps it alive.
// Ownership: the entries hold what the address maker gives them.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "util/qnv/dash/QNVDashSegmentUrl.h"
#include "util/qnv/dash/QNVDashTrackMetadata.h"

namespace plexora {

struct QNVDashSegmentTimeline {
  std::vector<QNVMpdTimelineEntry> entries;
  // Set when the timeline is refused: the S at fault and why.
  xmlNodePtr refusedElement = nullptr;
  const char* refusal = nullptr;
};

// Where the segment at `index` (counted from the first S) that starts at
// `time` is fetched from.
using QNVDashSegmentAddressMaker = std::function<QNVDashSegmentUrl(size_t index, uint64_t time)>;

// Entries for the segments from index `first` on. Every segment is read,
// those before `first` too, since a later time follows from them.
QNVDashSegmentTimeline QNVReadSegmentTimeline(const std::vector<xmlNodePtr>& segments, size_t first,
                                              const QNVDashSegmentAddressMaker& address);

}  // namespace plexora

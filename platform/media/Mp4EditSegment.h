// Where a step of an edit chain puts one track's media on the
// presentation's timeline: the segment a demuxer's pad is handed in place
// of its own, from a microsecond or so into the edit (`lead`) so that the
// frame before it ends outside. A track that shows nothing in the step
// has all of its data cut off. Every sum saturates: the times come from a
// file's own numbers.
//
// Thread safety: a pure function; any thread.
// Ownership: values only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/Mp4EditChain.h"

namespace plexora::platform {

struct Mp4EditSegment {
  std::int64_t start = 0;  // media time the segment starts at
  std::int64_t stop = 0;   // media time it stops at; Mp4TrackSpan::kToTheEnd for none
  std::int64_t time = 0;   // the presentation time `start` stands at
  // The running time `start` stands at, played at `rate` since the
  // presentation time `origin` the seeks started from.
  std::uint64_t base = 0;
};

// `track` indexes step.tracks; `rate` is not zero.
Mp4EditSegment placeMp4EditSegment(const Mp4EditStep& step, std::size_t track, std::int64_t origin, double rate,
                                   std::int64_t lead);

}  // namespace plexora::platform

// A time in whole milliseconds, as the players' tests give positions and
// durations.
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>

#include "platform/media/MediaTime.h"

namespace plexora::testing {

inline platform::MediaTime seconds(double value) {
  return platform::MediaTime::make(static_cast<std::int64_t>(value * 1000), 1000);
}

}  // namespace plexora::testing

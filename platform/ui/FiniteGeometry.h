// Whether a point or rectangle has only finite coordinates: frames and
// touches built from NaN or infinity are refused or skipped by the views and
// the drawing.
//
// Thread safety: pure functions.
#pragma once

#include <cmath>

#include "platform/ui/Geometry.h"

namespace plexora::platform {

inline bool isFinite(Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

inline bool isFinite(const Rect& rect) {
  return isFinite(rect.origin) && std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

}  // namespace plexora::platform

/*
 * Removes held segments by absolute index, clamping each request to the held range.
 */
#include "util/qnv/dash/QNVDashTimeline.h"

#include <algorithm>

namespace plexora {

void QNVDashTimeline::erase(size_t from, size_t to) {
  // With firstIndex 5 and size 9, erase(3, 7) clamps to [5, 7) and removes deque positions 0 and
  // 1.
  const size_t first = std::clamp(from, firstIndex_, size());
  const size_t last = std::clamp(to, first, size());
  const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(first - firstIndex_);
  entries_.erase(begin, begin + static_cast<std::ptrdiff_t>(last - first));
}

void QNVDashTimeline::dropBefore(size_t index) {
  // Counts the held entries below index. With firstIndex 5 and size 9, dropBefore(7) drops 2,
  // dropBefore(3) drops none, and dropBefore(20) drops all 4 and leaves firstIndex at 9.
  const size_t count = std::min(index, size()) - std::min(index, firstIndex_);
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(count));
  firstIndex_ += count;
}

void QNVDashTimeline::clear() {
  entries_.clear();
  firstIndex_ = 0;
}

}  // namespace plexora

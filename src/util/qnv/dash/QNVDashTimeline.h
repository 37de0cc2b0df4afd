// One track's segments in time order, addressed by absolute index: the
// index a segment got when it was appended names it for as long as it is
// held, even after older segments were dropped, so the fetch positions and
// every other stored segment index keep their meaning while a live timeline
// forgets what playback has left behind.
//
// `size()` is one past the newest index (not the number held) and
// `firstIndex()` the oldest index still held; indexing below it is not
// allowed. Iteration runs over the held segments only.
//
// Thread safety: none; used on the media-state queue only.
// Ownership: holds its entries through shared pointers; the asset and the
// data loaders may hold the same entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "util/qnv/dash/QNVDashTimelineEntry.h"

namespace plexora {

class QNVDashTimeline {
 public:
  using Entry = std::shared_ptr<QNVDashTimelineEntry>;
  using const_iterator = std::deque<Entry>::const_iterator;

  size_t size() const { return firstIndex_ + entries_.size(); }
  size_t firstIndex() const { return firstIndex_; }
  // No segment held (older indices may have been dropped).
  bool empty() const { return entries_.empty(); }
  size_t heldCount() const { return entries_.size(); }
  bool holds(int64_t index) const {
    return index >= static_cast<int64_t>(firstIndex_) && index < static_cast<int64_t>(size());
  }

  Entry& operator[](size_t index) { return entries_[index - firstIndex_]; }
  const Entry& operator[](size_t index) const { return entries_[index - firstIndex_]; }
  const Entry& front() const { return entries_.front(); }
  const Entry& back() const { return entries_.back(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  void push_back(Entry entry) { entries_.push_back(std::move(entry)); }
  void pop_back() { entries_.pop_back(); }
  // Removes the held segments [from, to); later segments move down to
  // `from`. Indices outside the held ones are clamped.
  void erase(size_t from, size_t to);
  // Forgets the segments before `index` (at most all held ones); the
  // indices of the rest stay.
  void dropBefore(size_t index);
  // Empty again, counting from index 0.
  void clear();

 private:
  std::deque<Entry> entries_;
  size_t firstIndex_ = 0;
};

}  // namespace plexora

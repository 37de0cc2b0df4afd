/*
 * Keeps delivered blocks in a map ordered by offset, with the longest first at equal offsets, and
 * serves each head's requests from it under one mutex. A look-up first looks for a single block
 * that spans the request and answers a pointer into it. Failing that, it measures how many
 * contiguous bytes the blocks cover from the head and, if that is enough, copies them into the
 * head's stitch buffer. Otherwise it records the request's end as the head's starving mark.
 * Deliveries retry the marked heads, head moves drop blocks that every active head has passed, and
 * consumer calls happen after the lock is released.
 */
#include "util/qnv/asset/QNVDataBlockDistributor.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/OVAdLogger.h"

namespace plexora {

namespace {

constexpr const char* kDistributorDescription = "<%p head[0]:%llu head[1]:%llu head[2]:%llu>";
constexpr const char* kDeliver = "%s deliver data w/ offset:%llu length:%lu";
constexpr const char* kNoLongerStarving = "%s head:%d is no longer starving";
constexpr const char* kStillStarving = "%s head:%d is still starving";
constexpr const char* kCannotStitch = "%s Cannot stitch for head:%lu, %llu<%llu";
constexpr const char* kHeadDecreased = "Data block distributor head must never decrease";

using ull = unsigned long long;

}  // namespace

std::string QNVDataBlockDistributor::description() const {
  std::lock_guard guard(lock_);
  return descriptionLocked();
}

std::string QNVDataBlockDistributor::descriptionLocked() const {
  char text[128];
  std::snprintf(text, sizeof text, kDistributorDescription, static_cast<const void*>(this), static_cast<ull>(heads_[0].load()),
                static_cast<ull>(heads_[1].load()), static_cast<ull>(heads_[2].load()));
  return text;
}

// Callers hold lock_ and pass a head below kQNVDataBlockHeadCount, since the arrays are indexed
// without a check.
const uint8_t* QNVDataBlockDistributor::lookupLocked(uint64_t size, size_t head) {
  const uint64_t at = heads_[head].load(std::memory_order_relaxed);
  // No delivery could serve a request past a known content length, so the head is not marked
  // starving here.
  if (contentLength_ && (at > *contentLength_ || size > *contentLength_ - at)) return nullptr;
  // Keeps at + size from wrapping when no content length bounds it.
  if (size > std::numeric_limits<uint64_t>::max() - at) return nullptr;
  const uint64_t end = at + size;

  uint64_t covered = 0;
  for (const auto& [segment, block] : dataSegments_) {
    const uint64_t blockEnd = segment.offset + segment.length;
    // A single block spanning [at, end) answers a pointer into it with no copy.
    if (segment.offset <= at && blockEnd >= end) {
      starvingHeads_[head] = 0;
      return block->data() + (at - segment.offset);
    }
    // Blocks come in offset order, so each one that starts within the covered stretch and reaches
    // past it extends the stretch. Example: head at 100, size 50, blocks [80,120) and [120,200):
    // the first gives covered 20 and the second gives 100, which is enough to stitch.
    if (segment.offset <= at + covered && blockEnd > at + covered) covered = blockEnd - at;
  }
  if (covered < size) {
    OV_LOG(kOVAdLogLevelDebug, kCannotStitch, descriptionLocked().c_str(), static_cast<unsigned long>(head),
           static_cast<ull>(covered), static_cast<ull>(size));
    // The mark is the end of the wanted range; deliverData retries from the head's offset at that
    // time up to this mark.
    starvingHeads_[head] = end;
    return nullptr;
  }

  // Covered, so the buffer is never larger than the bytes already held.
  std::vector<uint8_t>& stitch = stitches_[head];
  // The head has one stitch buffer that is reused, so refilling it invalidates any pointer it
  // answered before.
  stitch.assign(size, 0);
  uint64_t copied = 0;
  for (const auto& [segment, block] : dataSegments_) {
    if (copied == size) break;
    const uint64_t blockEnd = segment.offset + segment.length;
    const uint64_t position = at + copied;
    // Skips blocks that do not hold the next byte needed; in the example above this copies 20
    // bytes from [80,120), then 30 from [120,200).
    if (segment.offset > position || blockEnd <= position) continue;
    const uint64_t count = std::min(blockEnd - position, size - copied);
    std::memcpy(stitch.data() + copied, block->data() + (position - segment.offset), count);
    copied += count;
  }
  starvingHeads_[head] = 0;
  return stitch.data();
}

void QNVDataBlockDistributor::deliverData(Block data, uint64_t offset) {
  if (!data) return;
  bool served = false;
  bool starving = false;
  {
    std::lock_guard guard(lock_);
    OV_LOG(kOVAdLogLevelVerbose, kDeliver, descriptionLocked().c_str(), static_cast<ull>(offset),
           static_cast<unsigned long>(data->size()));
    const Segment segment{offset, data->size()};
    // A block with the same offset and length replaces the one already held.
    dataSegments_.insert_or_assign(segment, std::move(data));
    for (size_t head = 0; head < kQNVDataBlockHeadCount; ++head) {
      if (!activeHeads_[head] || starvingHeads_[head] == 0) continue;
      const uint64_t at = heads_[head].load(std::memory_order_relaxed);
      // Retries the stretch from the head's current offset to its mark; a retry that still falls
      // short marks the head again.
      const uint64_t wanted = starvingHeads_[head] > at ? starvingHeads_[head] - at : 0;
      if (lookupLocked(wanted, head) != nullptr) {
        OV_LOG(kOVAdLogLevelVerbose, kNoLongerStarving, descriptionLocked().c_str(), static_cast<int>(head));
        served = true;
      } else {
        OV_LOG(kOVAdLogLevelVerbose, kStillStarving, descriptionLocked().c_str(), static_cast<int>(head));
        starving = true;
      }
    }
  }
  // The consumer hears only when some retry succeeded and no active head still starves, and only
  // after the lock is released, so it may call back in.
  if (served && !starving) {
    if (auto consumer = consumer_.lock()) consumer->dataBlockDistributorHasDataAvailable();
  }
}

void QNVDataBlockDistributor::addHeadType(size_t head, uint64_t offset) {
  std::lock_guard guard(lock_);
  activeHeads_[head] = true;
  heads_[head].store(offset, std::memory_order_relaxed);
  starvingHeads_[head] = 0;
}

void QNVDataBlockDistributor::removeHeadType(size_t head) {
  std::lock_guard guard(lock_);
  activeHeads_[head] = false;
  starvingHeads_[head] = 0;
  // Frees the stitch buffer, so a pointer this head got from it is no longer valid.
  stitches_[head] = {};
}

void QNVDataBlockDistributor::moveHeadTo(uint64_t offset, size_t head) {
  uint64_t dropped = 0;
  {
    std::lock_guard guard(lock_);
    if (offset < heads_[head].load(std::memory_order_relaxed)) OV_LOG(kOVAdLogLevelWarn, "%s", kHeadDecreased);
    stitches_[head] = {};
    heads_[head].store(offset, std::memory_order_relaxed);
    // The request the mark stood for was made at the old position.
    starvingHeads_[head] = 0;
    // With no active head the bound stays at the int64_t maximum, so every block ending by then is
    // dropped.
    uint64_t slowest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (size_t h = 0; h < kQNVDataBlockHeadCount; ++h) {
      if (activeHeads_[h]) slowest = std::min(slowest, heads_[h].load(std::memory_order_relaxed));
    }
    for (auto it = dataSegments_.begin(); it != dataSegments_.end();) {
      // Example: active heads at 500 and 1200 drop blocks ending at or before 500, while a block
      // spanning 400 to 600 stays.
      if (it->first.offset + it->first.length <= slowest) {
        it = dataSegments_.erase(it);
        ++dropped;
      } else {
        ++it;
      }
    }
  }
  if (dropped > 0) {
    if (auto consumer = consumer_.lock()) consumer->dataTrashed(dropped);
  }
}

const uint8_t* QNVDataBlockDistributor::bytesAtHead(uint64_t size, size_t head) {
  std::lock_guard guard(lock_);
  return lookupLocked(size, head);
}

void QNVDataBlockDistributor::setContentLength(uint64_t length) {
  std::lock_guard guard(lock_);
  contentLength_ = length;
}

std::optional<uint64_t> QNVDataBlockDistributor::contentLength() const {
  std::lock_guard guard(lock_);
  return contentLength_;
}

std::shared_ptr<OVDataBlockConsumer> QNVDataBlockDistributor::consumer() const {
  std::lock_guard guard(lock_);
  return consumer_.lock();
}

void QNVDataBlockDistributor::setConsumer(std::weak_ptr<OVDataBlockConsumer> consumer) {
  std::lock_guard guard(lock_);
  consumer_ = std::move(consumer);
}

}  // namespace plexora

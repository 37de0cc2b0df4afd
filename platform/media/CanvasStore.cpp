/*
 * Implements the store by rounding each request to a whole number of pages and reusing an idle
 * mapping of exactly that length, or mapping fresh memory when none matches. Each canvas's deleter
 * returns its mapping to the shared Idle list, or unmaps it once the store is gone. Idle keeps
 * mappings oldest first with their byte total, evicts the oldest past its limit, and unmaps
 * outside its lock.
 */
#include "platform/media/CanvasStore.h"

#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/media/HugePageMapping.h"

namespace plexora::platform {

namespace {

constexpr size_t kPageBytes = size_t{4} << 10;

struct Mapping {
  uint8_t* bytes;
  size_t length;
};

// Canvases smaller than a huge page would waste most of one.
size_t mappedLength(size_t byteCount) {
  const size_t unit = byteCount >= kHugePageBytes ? kHugePageBytes : kPageBytes;
  // Rounds up to a multiple of the unit, so nearby sizes share one length and can reuse each
  // other's mappings; with 4 KB pages, 5000 bytes becomes 8192.
  return (byteCount + unit - 1) / unit * unit;
}

void unmap(const Mapping& mapping) { unmapAnonymousMemory(mapping.bytes, mapping.length); }

}  // namespace

struct CanvasStore::Idle {
  const size_t maxBytes;
  mutable std::mutex mutex;
  std::vector<Mapping> mappings;  // oldest first
  size_t bytes = 0;

  explicit Idle(size_t max) : maxBytes(max) {}
  ~Idle() {
    for (const Mapping& mapping : mappings) unmap(mapping);
  }
  Idle(const Idle&) = delete;
  Idle& operator=(const Idle&) = delete;

  uint8_t* take(size_t length) {
    std::lock_guard lock(mutex);
    // The most recently released first: its pages are the likeliest to be
    // cached.
    for (auto found = mappings.rbegin(); found != mappings.rend(); ++found) {
      // Only an exact length matches; a larger idle mapping is never handed out.
      if (found->length != length) continue;
      uint8_t* const taken = found->bytes;
      bytes -= length;
      // A reverse iterator's base() points one past its element, so std::next first makes it erase
      // the found mapping itself.
      mappings.erase(std::next(found).base());
      return taken;
    }
    return nullptr;
  }

  void keep(Mapping released) {
    std::vector<Mapping> evicted;
    {
      std::lock_guard lock(mutex);
      mappings.push_back(released);
      bytes += released.length;
      size_t oldest = 0;
      // The loop can evict the mapping just released if it alone exceeds the limit.
      while (bytes > maxBytes) {
        bytes -= mappings[oldest].length;
        evicted.push_back(mappings[oldest++]);
      }
      // Erasing once, after the loop, keeps the indices stable while it runs.
      mappings.erase(mappings.begin(), mappings.begin() + static_cast<std::ptrdiff_t>(oldest));
    }
    // Unmapped unlocked: unmapping interrupts every thread of the process.
    for (const Mapping& mapping : evicted) unmap(mapping);
  }
};

CanvasStore& CanvasStore::shared() {
  // Never torn down: layers may release canvases while static destructors
  // run at exit.
  static auto* const store = new CanvasStore;
  return *store;
}

// Idle is shared so canvas deleters can outlive the store.
CanvasStore::CanvasStore(size_t maxIdleBytes) : idle_(std::make_shared<Idle>(maxIdleBytes)) {}

CanvasStore::~CanvasStore() = default;

std::shared_ptr<uint8_t[]> CanvasStore::take(size_t byteCount) {
  if (byteCount == 0) return nullptr;
  const size_t length = mappedLength(byteCount);
  uint8_t* bytes = idle_->take(length);
  if (bytes == nullptr) bytes = mapAnonymousMemory(length);
  if (bytes == nullptr) return nullptr;
  // The weak pointer keeps a live canvas from holding the store's idle list alive; the length is
  // captured because the deleter receives only the pointer.
  return std::shared_ptr<uint8_t[]>(bytes, [weakIdle = std::weak_ptr<Idle>(idle_), length](uint8_t* released) {
    if (auto idle = weakIdle.lock()) {
      idle->keep({released, length});
    } else {
      unmap({released, length});
    }
  });
}

// Canvases still taken are untouched and come back through keep later.
void CanvasStore::clear() {
  std::vector<Mapping> released;
  {
    std::lock_guard lock(idle_->mutex);
    released.swap(idle_->mappings);
    idle_->bytes = 0;
  }
  for (const Mapping& mapping : released) unmap(mapping);
}

size_t CanvasStore::idleBytes() const {
  std::lock_guard lock(idle_->mutex);
  return idle_->bytes;
}

}  // namespace plexora::platform

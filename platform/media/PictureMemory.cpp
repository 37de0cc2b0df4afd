/*
 * Hands out picture buffers: those under kSmallestCarved come from aligned operator new, larger
 * ones are page-rounded slots carved from anonymously mapped blocks, each block holding one slot
 * size. The mutex guards the block list, while mapping and unmapping run outside it. release must
 * be given the same byte count as take, since that count picks the path and the slot size. Under
 * AddressSanitizer free slots are poisoned.
 */
#include "platform/media/PictureMemory.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>

#include "platform/media/HugePageMapping.h"

namespace plexora::platform {

namespace {

constexpr size_t kPictureMemoryPageBytes = size_t{4} << 10;

constexpr size_t roundedUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

struct PictureMemory::Block {
  uint8_t* bytes;
  size_t length;
  size_t slotBytes;
  // Used as a stack: slots are taken from the back.
  std::vector<uint8_t*> freeSlots;  // the most recently released last
  // Slots given out and not yet released; zero makes the block a candidate for unmapping.
  size_t takenSlots = 0;

  bool holds(const uint8_t* slot) const { return slot >= bytes && slot < bytes + length; }
};

PictureMemory& PictureMemory::shared() {
  // Never torn down: pictures may be released while static destructors run
  // at exit.
  static auto* const memory = new PictureMemory;
  return *memory;
}

PictureMemory::PictureMemory() = default;

// Unmaps every block, slots still taken included.
PictureMemory::~PictureMemory() {
  for (const auto& block : blocks_) {
    ASAN_UNPOISON_MEMORY_REGION(block->bytes, block->length);
    unmapAnonymousMemory(block->bytes, block->length);
  }
}

// Takes from the first block of this slot size that has a free slot. Only `byteCount` bytes are
// unpoisoned, so a write past them within the slot is still caught.
uint8_t* PictureMemory::takeSlotLocked(size_t slotBytes, size_t byteCount) {
  for (const auto& block : blocks_) {
    if (block->slotBytes != slotBytes || block->freeSlots.empty()) continue;
    uint8_t* const slot = block->freeSlots.back();
    block->freeSlots.pop_back();
    ++block->takenSlots;
    ASAN_UNPOISON_MEMORY_REGION(slot, byteCount);
    return slot;
  }
  return nullptr;
}

uint8_t* PictureMemory::take(size_t byteCount) {
  if (byteCount == 0) return nullptr;
  if (byteCount < kSmallestCarved) {
    return static_cast<uint8_t*>(::operator new[](byteCount, std::align_val_t{kAlignment}, std::nothrow));
  }
  // Counts this near SIZE_MAX are refused before any rounding.
  if (byteCount > SIZE_MAX - kHugePageBytes) return nullptr;
  // A 5000-byte picture, for one, gets an 8192-byte slot.
  const size_t slotBytes = roundedUp(byteCount, kPictureMemoryPageBytes);
  {
    std::lock_guard lock(mutex_);
    if (uint8_t* const slot = takeSlotLocked(slotBytes, byteCount)) return slot;
  }
  // Mapped unlocked: the system call may take a while, and other sizes need
  // not wait for it. The block's slack up to a whole huge page holds more
  // slots where it has room for them.
  const size_t length = roundedUp(std::max(kBlockBytes / slotBytes, size_t{1}) * slotBytes, kHugePageBytes);
  uint8_t* const bytes = mapAnonymousMemory(length);
  if (bytes == nullptr) return nullptr;
  auto block = std::make_unique<Block>(Block{bytes, length, slotBytes, {}, 0});
  const size_t slots = length / slotBytes;
  block->freeSlots.reserve(slots);
  // The lowest slot is taken first.
  for (size_t slot = slots; slot-- > 0;) block->freeSlots.push_back(bytes + slot * slotBytes);
  // The whole block stays poisoned until its slots are taken.
  ASAN_POISON_MEMORY_REGION(bytes, length);
  std::lock_guard lock(mutex_);
  blocks_.push_back(std::move(block));
  // Under the same lock as the push, so a free slot of this size exists and the call cannot return
  // null.
  return takeSlotLocked(slotBytes, byteCount);
}

void PictureMemory::release(uint8_t* bytes, size_t byteCount) {
  if (bytes == nullptr) return;
  if (byteCount < kSmallestCarved) {
    ::operator delete[](bytes, std::align_val_t{kAlignment});
    return;
  }
  std::unique_ptr<Block> emptied;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(blocks_.begin(), blocks_.end(), [&](const auto& block) { return block->holds(bytes); });
    // Bytes this memory never gave out: releasing them would corrupt a block.
    if (found == blocks_.end() || (*found)->slotBytes != roundedUp(byteCount, kPictureMemoryPageBytes)) std::abort();
    Block& block = **found;
    ASAN_POISON_MEMORY_REGION(bytes, block.slotBytes);
    block.freeSlots.push_back(bytes);
    --block.takenSlots;
    const bool anotherOfItsSize = std::any_of(blocks_.begin(), blocks_.end(), [&](const auto& other) {
      return other.get() != &block && other->slotBytes == block.slotBytes;
    });
    // An emptied block is unmapped here only while another block of its size remains; a size's
    // last block stays mapped until releaseUnusedBlocks.
    if (block.takenSlots == 0 && anotherOfItsSize) {
      emptied = std::move(*found);
      blocks_.erase(found);
    }
  }
  // Unmapped unlocked: unmapping interrupts every thread of the process.
  if (emptied) {
    ASAN_UNPOISON_MEMORY_REGION(emptied->bytes, emptied->length);
    unmapAnonymousMemory(emptied->bytes, emptied->length);
  }
}

void PictureMemory::releaseUnusedBlocks() {
  std::vector<std::unique_ptr<Block>> unused;
  {
    std::lock_guard lock(mutex_);
    // A stable partition keeps the order of the blocks in use, the order in which takeSlotLocked
    // searches them.
    const auto kept = std::stable_partition(blocks_.begin(), blocks_.end(),
                                            [](const auto& block) { return block->takenSlots > 0; });
    std::move(kept, blocks_.end(), std::back_inserter(unused));
    blocks_.erase(kept, blocks_.end());
  }
  for (const auto& block : unused) {
    ASAN_UNPOISON_MEMORY_REGION(block->bytes, block->length);
    unmapAnonymousMemory(block->bytes, block->length);
  }
}

// Counts mapped blocks only; buffers from operator new are not included.
size_t PictureMemory::mappedBytes() const {
  std::lock_guard lock(mutex_);
  size_t bytes = 0;
  for (const auto& block : blocks_) bytes += block->length;
  return bytes;
}

}  // namespace plexora::platform

// Memory for decoded pictures. A decoder reads its reference pictures in
// blocks of rows scattered over megabytes: on 4 KB pages a 720p picture
// spans some 340 pages, more than the TLB covers for the pictures decoded
// from at once, and a picture fresh from the system faults in page by page
// (in a virtual machine a fault costs tens of microseconds). Pictures of
// kSmallestCarved bytes or more are therefore carved from blocks mapped on
// 2 MB boundaries and offered to transparent huge pages: pictures of one
// size share blocks of about kBlockBytes (a larger picture has a block of
// its own), the slot released last is the next one taken of its size, and a
// block goes back to the system once all its slots are released, unless it
// is the last block of its size, kept for the next picture of that size
// until releaseUnusedBlocks().
// Smaller pictures come from the heap.
//
// Under AddressSanitizer, a slot's bytes beyond the size taken and every
// released slot are poisoned, so overruns and uses after release are still
// reported.
//
// Thread safety: every member may be called from any thread; bytes may be
// released on any thread. Ownership: bytes taken are the caller's until it
// hands them back to release() with the size it asked for; the memory must
// outlive them (the shared one lives as long as the process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plexora::platform {

class PictureMemory final {
 public:
  static constexpr size_t kAlignment = 64;
  static constexpr size_t kSmallestCarved = size_t{256} << 10;
  static constexpr size_t kBlockBytes = size_t{16} << 20;

  // The process's memory, which every picture shares.
  static PictureMemory& shared();

  PictureMemory();
  // Unmaps every block; nothing taken may be held any longer.
  ~PictureMemory();
  PictureMemory(const PictureMemory&) = delete;
  PictureMemory& operator=(const PictureMemory&) = delete;

  // At least `byteCount` bytes on a kAlignment boundary, holding whatever an
  // earlier picture left there. Null for 0 bytes or when the system has no
  // memory.
  uint8_t* take(size_t byteCount);
  void release(uint8_t* bytes, size_t byteCount);
  // Hands every block none of whose slots is taken back to the system (the
  // last ones of their sizes too): on a memory warning.
  void releaseUnusedBlocks();
  // Bytes of the blocks mapped now, their slots taken or not.
  size_t mappedBytes() const;

 private:
  struct Block;

  // A free slot of `slotBytes` from the blocks there are, or null.
  uint8_t* takeSlotLocked(size_t slotBytes, size_t byteCount);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace plexora::platform

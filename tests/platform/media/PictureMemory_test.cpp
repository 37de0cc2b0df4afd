/*
 * Exercises PictureMemory, which hands out memory for decoded pictures by byte size. A released
 * slot is reused only for the same size, and pictures of one size share blocks that start on a 2
 * MiB huge page. An emptied block returns to the system unless it is the last of its size, which
 * only releaseUnusedBlocks gives back. Pictures too small for a block come from the heap, and
 * pictures too large get a block each. Further tests take and release from four threads at once,
 * require PixelBuffer::createNV12 to come back zeroed in a reused slot, and, under
 * AddressSanitizer, check that memory outside a taken picture is poisoned.
 */
#include "platform/media/PictureMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "support/AddressSanitizer.h"
#include "support/MappedPages.h"

namespace plexora::platform {
namespace {

// A 720p I420 picture as the decoder asks for it: 1280x720 luma, two
// 640x360 chroma planes, padding rows and trailing bytes.
constexpr size_t kPicture720p = size_t{1280} * 736 * 3 / 2 + 128;
constexpr size_t kPicture360p = size_t{640} * 368 * 3 / 2 + 128;
// 2 MiB: blocks are expected to start on a multiple of it, and a picture with a block of its own
// is mapped in whole multiples of it.
constexpr size_t kPictureMemoryHugePage = size_t{2} << 20;

TEST(PictureMemoryTest, ASlotReleasedIsTheNextTakenOfItsSizeAndOnlyOfItsSize) {
  PictureMemory memory;
  uint8_t* const first = memory.take(kPicture720p);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5a, kPicture720p);
  memory.release(first, kPicture720p);

  // A 360p take must not be given the released 720p slot, while the next 720p take must be.
  uint8_t* const other = memory.take(kPicture360p);
  EXPECT_NE(other, first);
  uint8_t* const again = memory.take(kPicture720p);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[kPicture720p - 1], 0x5a) << "a slot keeps what it held; its picture is written whole";
  memory.release(again, kPicture720p);
  memory.release(other, kPicture360p);
  EXPECT_EQ(memory.take(0), nullptr);
}

TEST(PictureMemoryTest, PicturesOfOneSizeShareHugePageBlocksWithoutOverlapping) {
  PictureMemory memory;
  std::vector<uint8_t*> pictures;
  for (int i = 0; i < 12; ++i) {
    pictures.push_back(memory.take(kPicture720p));
    ASSERT_NE(pictures.back(), nullptr);
    std::memset(pictures.back(), i, kPicture720p);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pictures.front()) % kPictureMemoryHugePage, 0U)
      << "a block starts on a huge page";
  // Eleven 1.4 MB slots fill a 16 MB block; the twelfth opens a second.
  EXPECT_EQ(memory.mappedBytes(), 2 * PictureMemory::kBlockBytes);
  std::vector<uint8_t*> sorted = pictures;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sorted[i]) % PictureMemory::kAlignment, 0U);
    // Sorted neighbours are at least one picture apart, so no two slots overlap, and each one
    // starts on kAlignment.
    if (i > 0) EXPECT_GE(sorted[i] - sorted[i - 1], static_cast<ptrdiff_t>(kPicture720p));
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pictures[i][kPicture720p - 1], i) << "no picture wrote over another";
  for (uint8_t* picture : pictures) memory.release(picture, kPicture720p);
}

TEST(PictureMemoryTest, AnEmptiedBlockGoesBackToTheSystemUnlessItIsTheLastOfItsSizeUntilAMemoryWarning) {
  PictureMemory memory;
  std::vector<uint8_t*> pictures;
  for (int i = 0; i < 12; ++i) pictures.push_back(memory.take(kPicture720p));
  uint8_t* const inSecondBlock = pictures.back();
  pictures.pop_back();
  // The twelfth picture is alone in the second block, so releasing it empties that block, which is
  // unmapped at once because the first block of this size is still there.
  memory.release(inSecondBlock, kPicture720p);
  EXPECT_EQ(memory.mappedBytes(), PictureMemory::kBlockBytes);
  EXPECT_FALSE(plexora::testing::isMapped(inSecondBlock));

  // Emptying the first block as well leaves it mapped, since it is now the only block of 720p
  // pictures.
  for (uint8_t* picture : pictures) memory.release(picture, kPicture720p);
  EXPECT_EQ(memory.mappedBytes(), PictureMemory::kBlockBytes) << "kept for the next picture of its size";
  EXPECT_TRUE(plexora::testing::isMapped(pictures.front()));
  // Released slots are reused last released first.
  EXPECT_EQ(memory.take(kPicture720p), pictures.back()) << "the slot released last";
  // releaseUnusedBlocks leaves a block that still has a slot taken. Once that slot is released,
  // the next call unmaps the block.
  memory.releaseUnusedBlocks();
  EXPECT_EQ(memory.mappedBytes(), PictureMemory::kBlockBytes) << "a slot of it is taken";
  memory.release(pictures.back(), kPicture720p);
  memory.releaseUnusedBlocks();
  EXPECT_EQ(memory.mappedBytes(), 0U);
  EXPECT_FALSE(plexora::testing::isMapped(pictures.front()));
}

TEST(PictureMemoryTest, SmallPicturesComeFromTheHeapAndLargeOnesHaveABlockOfTheirOwn) {
  PictureMemory memory;
  // 320 × 192 × 3/2 = 92,160 bytes is served from the heap: nothing is mapped, yet the address
  // still has kAlignment.
  const size_t small = size_t{320} * 192 * 3 / 2;
  uint8_t* const thumbnail = memory.take(small);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(thumbnail) % PictureMemory::kAlignment, 0U);
  EXPECT_EQ(memory.mappedBytes(), 0U);

  const size_t uhd = size_t{3840} * 2176 * 3 / 2 + 128;  // more than a block holds twice
  uint8_t* const frame = memory.take(uhd);
  ASSERT_NE(frame, nullptr);
  std::memset(frame, 1, uhd);
  // 12,533,888 bytes rounded up to whole 2 MiB pages gives six pages, so 12,582,912 bytes are
  // expected to be mapped.
  EXPECT_EQ(memory.mappedBytes(), (uhd + kPictureMemoryHugePage - 1) / kPictureMemoryHugePage * kPictureMemoryHugePage);
  memory.release(frame, uhd);
  memory.release(thumbnail, small);
}

TEST(PictureMemoryTest, ThreadsTakingAndReleasingAtOnceNeverShareASlot) {
  PictureMemory memory;
  std::vector<std::thread> threads;
  std::vector<int> faults(4, 0);
  // Four threads alternate 720p and 360p takes, mark the first and last byte, and yield. A changed
  // mark counts as a fault, since it shows another thread holding the same slot. A null take also
  // counts as a fault.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&memory, &faults, t] {
      for (int round = 0; round < 50; ++round) {
        const size_t size = round % 2 == 0 ? kPicture720p : kPicture360p;
        uint8_t* const picture = memory.take(size);
        if (picture == nullptr) {
          ++faults[t];
          continue;
        }
        // t × 50 + round runs from 0 to 199, so it fits a byte, and each thread and round writes
        // its own mark.
        const auto mark = static_cast<uint8_t>(t * 50 + round);
        picture[0] = mark;
        picture[size - 1] = mark;
        std::this_thread::yield();
        if (picture[0] != mark || picture[size - 1] != mark) ++faults[t];
        memory.release(picture, size);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults, std::vector<int>(4, 0));
}

TEST(PictureMemoryTest, AZeroedPictureIsZeroInASlotAnEarlierPictureWroteOver) {
  uint8_t* written = nullptr;
  {
    auto decoded = PixelBuffer::createNV12ForWriting(1280, 720);
    ASSERT_NE(decoded, nullptr);
    decoded->lockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
    written = decoded->baseAddressOfPlane(0);
    std::memset(written, 0xee, decoded->byteCount());
    decoded->unlockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  }
  // Unlike the ForWriting form, createNV12 must hand back zeroed bytes, even in a slot still
  // holding 0xee from the earlier picture.
  auto cleared = PixelBuffer::createNV12(1280, 720);
  ASSERT_NE(cleared, nullptr);
  cleared->lockBaseAddress(PixelBuffer::LockFlags::kReadOnly);
  const PixelBuffer& readOnly = *cleared;
  EXPECT_EQ(readOnly.baseAddressOfPlane(0), written) << "the slot the first picture let go of";
  const uint8_t* const bytes = readOnly.baseAddressOfPlane(0);
  EXPECT_TRUE(std::all_of(bytes, bytes + cleared->byteCount(), [](uint8_t byte) { return byte == 0; }));
}

#if defined(PLEXORA_ADDRESS_SANITIZER)
TEST(PictureMemoryDeathTest, AWriteBeyondAPictureOrIntoAReleasedOneIsReported) {
  PictureMemory memory;
  uint8_t* const picture = memory.take(kPicture720p);
  ASSERT_NE(picture, nullptr);
  // A write 8 bytes past the picture's end lands in poisoned padding, and after release the whole
  // slot is poisoned. Either write must end the child process with AddressSanitizer's
  // use-after-poison report.
  EXPECT_DEATH(picture[kPicture720p + 8] = 1, "use-after-poison");
  memory.release(picture, kPicture720p);
  EXPECT_DEATH(picture[0] = 1, "use-after-poison");
}
#endif

}  // namespace
}  // namespace plexora::platform

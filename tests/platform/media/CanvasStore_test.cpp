/*
 * Tests CanvasStore: `take(size)` hands out a writable canvas, or null for size zero, and
 * resetting it returns its pages to the store's idle bytes. A later `take` of the same size reuses
 * those pages, contents and all, while a different size gets other pages. Canvases of a huge page
 * or more start on a huge-page boundary. Idle pages beyond the store's limit are unmapped oldest
 * first, `clear` unmaps every idle canvas, and a canvas that outlives its store is unmapped when
 * it is released.
 */
#include "platform/media/CanvasStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/MappedPages.h"

namespace plexora::platform {
namespace {

constexpr size_t kFrame720p = size_t{1280} * 720 * 4;  // 3.5 MB, over a huge page
constexpr size_t kAdSlot = size_t{320} * 180 * 4;       // 225 KB, under one
constexpr size_t kHugePage = size_t{2} << 20;


TEST(CanvasStoreTest, ACanvasLetGoOfIsTheNextOfItsSizeAndOnlyOfItsSize) {
  for (const size_t size : {kFrame720p, kAdSlot}) {
    CanvasStore store;
    auto canvas = store.take(size);
    ASSERT_NE(canvas, nullptr);
    // Writable over the whole size asked for.
    std::memset(canvas.get(), 0xab, size);
    uint8_t* const first = canvas.get();
    canvas.reset();
    EXPECT_GE(store.idleBytes(), size);

    // Taking double the size while the first canvas sits idle must not hand that canvas back,
    // since reuse goes by size.
    auto other = store.take(size * 2);
    EXPECT_NE(other.get(), first) << size;
    auto again = store.take(size);
    EXPECT_EQ(again.get(), first) << size;
    EXPECT_EQ(again[size - 1], 0xab) << "a reused canvas keeps what it held; the caller writes it whole";
  }
}

TEST(CanvasStoreTest, CanvasesOfAHugePageOrMoreStartOnOne) {
  CanvasStore store;
  for (const size_t size : {kHugePage, kFrame720p, size_t{1920} * 1080 * 4}) {
    const auto canvas = store.take(size);
    ASSERT_NE(canvas, nullptr);
    // With 2 MiB huge pages, the address modulo 2 << 20 must be zero.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(canvas.get()) % kHugePage, 0U) << size;
  }
  EXPECT_EQ(store.take(0), nullptr);
}

TEST(CanvasStoreTest, IdleCanvasesBeyondTheLimitAndOnClearGoBackToTheSystem) {
  // Room for two idle 720p canvases (4 MB each once rounded up).
  CanvasStore store(size_t{8} << 20);
  auto oldest = store.take(kFrame720p);
  auto middle = store.take(kFrame720p);
  auto newest = store.take(kFrame720p);
  const uint8_t* const oldestBytes = oldest.get();
  const uint8_t* const middleBytes = middle.get();
  oldest.reset();
  middle.reset();
  newest.reset();
  // The third release would bring idle bytes to 12 MB, over the 8 MB limit, so the canvas released
  // first is the one unmapped.
  EXPECT_EQ(store.idleBytes(), size_t{8} << 20);
  EXPECT_FALSE(plexora::testing::isMapped(oldestBytes));
  EXPECT_TRUE(plexora::testing::isMapped(middleBytes));

  store.clear();
  EXPECT_EQ(store.idleBytes(), 0U);
  EXPECT_FALSE(plexora::testing::isMapped(middleBytes));
}

TEST(CanvasStoreTest, ACanvasOutlivingItsStoreGoesBackToTheSystem) {
  auto store = std::make_unique<CanvasStore>();
  auto canvas = store->take(kAdSlot);
  const uint8_t* const bytes = canvas.get();
  // The store goes first, yet the canvas it handed out stays mapped until its own reset.
  store.reset();
  EXPECT_TRUE(plexora::testing::isMapped(bytes));
  canvas.reset();
  EXPECT_FALSE(plexora::testing::isMapped(bytes));
}

}  // namespace
}  // namespace plexora::platform

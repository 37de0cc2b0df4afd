/*
 * Tests PixelBuffer plane layout and cropping, and PixelBufferScaler, which draws a region of a
 * YCbCr picture into a region of a target with 4 bytes per pixel using a fixed BT.709 video-range
 * conversion. The layout tests check where setVisibleRegion moves each plane's start, which crops
 * it refuses, and how a planar picture with a coded size larger than its visible one is laid out.
 * The drawing tests build one sample pattern as NV12 and as I420, the I420 one optionally cropped
 * behind white samples, and require byte-identical output. They then compare draws against the
 * conversion formula for a flat picture, and against block averaging with bilinear chroma for
 * halving and quartering.
 */
#include "platform/media/PixelBufferScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "platform/media/PixelBuffer.h"

namespace plexora::platform {
namespace {

// BT.709 video range, as the layer passes it.
constexpr YCbCrConversion kConversion{{1.164f, 1.164f, 1.164f, 0.0f, -0.213f, 2.112f, 1.793f, -0.533f, 0.0f},
                                      16.0f / 255.0f};

uint8_t lumaAt(size_t x, size_t y) { return static_cast<uint8_t>(16 + (x * 7 + y * 13) % 220); }
uint8_t cbAt(size_t x, size_t y) { return static_cast<uint8_t>(16 + (x * 29 + y * 3) % 225); }
uint8_t crAt(size_t x, size_t y) { return static_cast<uint8_t>(240 - (x * 5 + y * 31) % 225); }

// The same samples in both layouts; the planar one with a coded size
// larger than the visible one, as a decoder allocates it, and shown from
// `left` and `top` into it as a stream's crop places it. Samples outside the
// visible region are white, which no region drawn should show.
std::shared_ptr<PixelBuffer> makePicture(PixelFormat format, size_t width, size_t height, size_t left = 0,
                                         size_t top = 0) {
  // NV12 is made at its visible size with no crop. Its second plane interleaves Cb and Cr, so
  // chroma column x is bytes 2x and 2x + 1 of a row.
  if (format == PixelFormat::kNV12) {
    auto picture = PixelBuffer::createNV12(width, height);
    picture->lockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
    for (size_t y = 0; y < height; ++y) {
      for (size_t x = 0; x < width; ++x) picture->baseAddressOfPlane(0)[y * picture->bytesPerRowOfPlane(0) + x] = lumaAt(x, y);
    }
    for (size_t y = 0; y < picture->heightOfPlane(1); ++y) {
      for (size_t x = 0; x < picture->widthOfPlane(1); ++x) {
        uint8_t* pair = picture->baseAddressOfPlane(1) + y * picture->bytesPerRowOfPlane(1) + 2 * x;
        pair[0] = cbAt(x, y);
        pair[1] = crAt(x, y);
      }
    }
    picture->unlockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
    return picture;
  }
  // The coded size reaches 32 columns and 18 rows past the crop's far corner. Those right and
  // bottom margins are never written.
  auto picture = PixelBuffer::createI420ForWriting(width, height, left + width + 32, top + height + 18);
  // Samples above or left of the crop are 255. Inside the crop the pattern is read relative to the
  // crop, so every picture shows the same visible samples as the NV12 one.
  const auto sample = [](uint8_t (*at)(size_t, size_t), size_t x, size_t y, size_t left, size_t top) {
    return x < left || y < top ? uint8_t{255} : at(x - left, y - top);
  };
  picture->lockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  for (size_t y = 0; y < top + height; ++y) {
    for (size_t x = 0; x < left + width; ++x) {
      picture->baseAddressOfPlane(0)[y * picture->bytesPerRowOfPlane(0) + x] = sample(lumaAt, x, y, left, top);
    }
  }
  // Chroma is half size rounded up, e.g. top 4 with 43 rows gives (4 + 43 + 1) / 2 = 24 chroma
  // rows. Its crop starts at left / 2 and top / 2, which is exact only because setVisibleRegion
  // accepts even offsets alone.
  for (size_t y = 0; y < (top + height + 1) / 2; ++y) {
    for (size_t x = 0; x < (left + width + 1) / 2; ++x) {
      picture->baseAddressOfPlane(1)[y * picture->bytesPerRowOfPlane(1) + x] = sample(cbAt, x, y, left / 2, top / 2);
      picture->baseAddressOfPlane(2)[y * picture->bytesPerRowOfPlane(2) + x] = sample(crAt, x, y, left / 2, top / 2);
    }
  }
  picture->unlockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  EXPECT_TRUE(picture->setVisibleRegion(left, top, width, height));
  return picture;
}

// Returns the whole target of width × height pixels, zero-filled before drawing. Checks on it
// therefore also see what draw writes outside the destination, and draw must report success.
std::vector<uint8_t> drawn(PixelBuffer& picture, PixelRect source, size_t width, size_t height, PixelRect destination) {
  std::vector<uint8_t> pixels(width * height * 4);
  PixelBufferScaler scaler;
  EXPECT_TRUE(scaler.draw(picture, source, {pixels.data(), width, height}, destination, kConversion));
  return pixels;
}

TEST(PixelBufferTest, VisibleRegionMovesThePlanesStartsWithinTheCodedPicture) {
  // A visible 160 × 90 inside a coded 176 × 98. The offsets checked below take luma rows to be 192
  // bytes and chroma rows 128, as the next test asserts.
  auto picture = PixelBuffer::createI420ForWriting(160, 90, 176, 98);
  ASSERT_NE(picture, nullptr);
  picture->lockBaseAddress(PixelBuffer::LockFlags::kReadOnly);
  const PixelBuffer& locked = *picture;
  const uint8_t* coded[3] = {locked.baseAddressOfPlane(0), locked.baseAddressOfPlane(1), locked.baseAddressOfPlane(2)};
  struct Case {
    const char* name;
    size_t left, top, width, height;
    bool accepted;
  };
  // The far-corner case ends exactly at 176 × 98 (16 + 160, 8 + 90) and is accepted. Here 18 + 160
  // = 178 columns and 10 + 90 = 100 rows overrun the coded size and are refused, as are odd
  // offsets and an empty width.
  const Case cases[] = {
      {"left and top", 4, 2, 150, 88, true},
      {"the whole coded picture", 0, 0, 176, 98, true},
      {"to the coded picture's far corner", 16, 8, 160, 90, true},
      {"odd left: half a chroma sample", 3, 2, 150, 88, false},
      {"odd top", 4, 1, 150, 88, false},
      {"wider than the coded picture from its left", 18, 0, 160, 90, false},
      {"taller than the coded picture from its top", 0, 10, 160, 90, false},
      {"empty", 4, 2, 0, 88, false},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Each case starts from the full 160 × 90 region, so a refused crop must leave exactly that in
    // place, which shown then stands for.
    ASSERT_TRUE(picture->setVisibleRegion(0, 0, 160, 90));
    EXPECT_EQ(picture->setVisibleRegion(entry.left, entry.top, entry.width, entry.height), entry.accepted);
    const Case shown = entry.accepted ? entry : Case{"", 0, 0, 160, 90, true};
    EXPECT_EQ(picture->width(), shown.width);
    EXPECT_EQ(picture->heightOfPlane(1), (shown.height + 1) / 2);
    // The luma start moves by top rows of 192 bytes plus left; for left 4 and top 2 that is 2 ×
    // 192 + 4 = 388 bytes.
    EXPECT_EQ(locked.baseAddressOfPlane(0) - coded[0], static_cast<ptrdiff_t>(shown.top * 192 + shown.left));
    for (size_t plane = 1; plane < 3; ++plane) {
      // Each chroma start moves by top / 2 rows of 128 bytes plus left / 2; for the same crop that
      // is 1 × 128 + 2 = 130 bytes.
      EXPECT_EQ(locked.baseAddressOfPlane(plane) - coded[plane],
                static_cast<ptrdiff_t>(shown.top / 2 * 128 + shown.left / 2));
    }
  }
  picture->unlockBaseAddress(PixelBuffer::LockFlags::kReadOnly);
  // NV12 refuses even a crop with even offsets that fits.
  EXPECT_FALSE(PixelBuffer::createNV12(160, 90)->setVisibleRegion(2, 2, 150, 80)) << "bi-planar";
}

TEST(PixelBufferTest, PlanarPictureHasRoomForItsCodedSize) {
  // An odd visible size, 161 × 91, inside a coded 176 × 98. Chroma shows (91 + 1) / 2 = 46 rows,
  // yet the planes are spaced by coded rows: 192 × 98 bytes of luma, then 128 × 49 bytes of Cb.
  auto picture = PixelBuffer::createI420ForWriting(161, 91, 176, 98);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->planeCount(), 3U);
  EXPECT_EQ(picture->width(), 161U);
  EXPECT_EQ(picture->heightOfPlane(2), 46U) << "visible rows only";
  EXPECT_EQ(picture->bytesPerRowOfPlane(0), 192U);
  EXPECT_EQ(picture->bytesPerRowOfPlane(1), 128U) << "88 Cb samples, padded";
  picture->lockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  uint8_t* luma = picture->baseAddressOfPlane(0);
  // The luma start is expected on kRowAlignment.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(luma) % PixelBuffer::kRowAlignment, 0U);
  EXPECT_EQ(picture->baseAddressOfPlane(1) - luma, 192 * 98);
  EXPECT_EQ(picture->baseAddressOfPlane(2) - picture->baseAddressOfPlane(1), 128 * 49);
  picture->unlockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  EXPECT_EQ(PixelBuffer::createI420ForWriting(161, 91, 160, 98), nullptr) << "coded narrower than visible";
}

// A source rectangle of the picture, drawn into destination inside a target of targetWidth ×
// targetHeight pixels.
struct Region {
  const char* name;
  PixelRect source;
  size_t targetWidth;
  size_t targetHeight;
  PixelRect destination;
};

class PixelBufferScalerLayoutTest : public ::testing::TestWithParam<Region> {};

// Both layouts hold the same samples, so they must draw the same pixels:
// at the picture's own size (where widths that are no multiple of the
// vector width leave a tail) and scaled; a planar picture cropped at its
// left and top too, none of the samples cropped off showing.
TEST_P(PixelBufferScalerLayoutTest, PlanarAndBiPlanarDrawAlike) {
  const Region& region = GetParam();
  // The NV12 draw is the reference that both planar pictures must match byte for byte.
  auto nv12 = makePicture(PixelFormat::kNV12, 75, 43);
  const auto expected = drawn(*nv12, region.source, region.targetWidth, region.targetHeight, region.destination);
  EXPECT_EQ(drawn(*makePicture(PixelFormat::kI420, 75, 43), region.source, region.targetWidth, region.targetHeight,
                  region.destination),
            expected);
  // Cropped at 6, 4 inside a larger coded picture; any white sample that reached the target would
  // differ from the reference.
  EXPECT_EQ(drawn(*makePicture(PixelFormat::kI420, 75, 43, 6, 4), region.source, region.targetWidth,
                  region.targetHeight, region.destination),
            expected)
      << "cropped";
}

// oddRegion draws 37 × 21 at its own size away from both origins, and rightEdge reaches the
// picture's right and bottom edges (50 + 25 = 75, 20 + 23 = 43). shrunk scales 75 × 43 down to 37
// × 21, and grown scales 30 × 20 up to 60 × 40.
INSTANTIATE_TEST_SUITE_P(Regions, PixelBufferScalerLayoutTest,
                         ::testing::Values(Region{"whole", {0, 0, 75, 43}, 75, 43, {0, 0, 75, 43}},
                                           Region{"oddRegion", {5, 3, 37, 21}, 40, 30, {2, 4, 37, 21}},
                                           Region{"rightEdge", {50, 20, 25, 23}, 25, 23, {0, 0, 25, 23}},
                                           Region{"shrunk", {0, 0, 75, 43}, 40, 24, {1, 1, 37, 21}},
                                           Region{"grown", {3, 1, 30, 20}, 64, 44, {2, 2, 60, 40}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The own-size conversion against the formula it implements: a flat
// picture converts to the same pixel everywhere, the vector loops' tail
// included.
TEST(PixelBufferScalerTest, FlatPictureConvertsEveryPixelAlike) {
  // 37 visible columns in a coded 48 × 8 picture. Every plane byte, padding included, is filled,
  // so each Cb sample is 90 and each Cr sample is 200.
  auto picture = PixelBuffer::createI420ForWriting(37, 5, 48, 8);
  picture->lockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  for (size_t plane = 0; plane < 3; ++plane) {
    std::fill_n(picture->baseAddressOfPlane(plane), picture->bytesPerRowOfPlane(plane) * picture->heightOfPlane(plane),
                plane == 0 ? 126 : (plane == 1 ? 90 : 200));
  }
  picture->unlockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  const auto pixels = drawn(*picture, {0, 0, 37, 5}, 37, 5, {0, 0, 37, 5});
  // Worked through: y = 110, cb = −37.5, cr = 72.5. Channel 0 is 1.164 × 110 + 1.793 × 72.5 ≈
  // 258.0, clamped to 255. Channel 1 is 128.04 + 7.99 − 38.64 ≈ 97.4, and channel 2 is 128.04 −
  // 79.2 ≈ 48.8.
  const double y = 126 - 16;
  const double cb = 90 - 127.5;
  const double cr = 200 - 127.5;
  double expected[3] = {};
  // The matrix holds luma's factor for the three channels first, then Cb's, then Cr's, so channel
  // c uses m[c], m[c + 3] and m[c + 6].
  for (int channel = 0; channel < 3; ++channel) {
    const float* m = kConversion.matrix;
    expected[channel] = std::clamp(m[channel] * y + m[channel + 3] * cb + m[channel + 6] * cr, 0.0, 255.0);
  }
  for (size_t pixel = 0; pixel < 37 * 5; ++pixel) {
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(pixels[pixel * 4 + channel], expected[channel], 1.0) << "pixel " << pixel << " channel " << channel;
    }
    // The fourth byte of every pixel must be 255; ASSERT stops at the first pixel where it is not.
    ASSERT_EQ(pixels[pixel * 4 + 3], 255);
  }
}

// A picture drawn at 1/`factor` of its size (2 or 4) against the area
// averaging it stands for, computed here apart: each pixel the mean of the
// factor x factor luma block it covers, its chroma interpolated bilinearly
// (edges clamped) between chroma samples each the mean of the block of
// chroma the same area holds. Widths whose halves are no multiple of the
// vector width leave tails; a region off the picture's origin and a cropped
// planar picture check where the blocks start.
TEST(PixelBufferScalerTest, DrawingAtAHalfOrAQuarterAveragesBlocks) {
  struct Case {
    const char* name;
    PixelFormat format;
    size_t left, top;  // the crop of a planar picture
    PixelRect source;
    size_t factor;
    PixelRect destination;
  };
  // region off the origin quarters 64 × 40 taken from (8, 6) into 16 × 10 at (3, 2). cropped
  // planar hides 6 columns and 4 rows of white, which a misplaced block would average in.
  const Case cases[] = {
      {"half", PixelFormat::kI420, 0, 0, {0, 0, 72, 48}, 2, {0, 0, 36, 24}},
      {"quarter", PixelFormat::kI420, 0, 0, {0, 0, 72, 48}, 4, {0, 0, 18, 12}},
      {"bi-planar quarter", PixelFormat::kNV12, 0, 0, {0, 0, 72, 48}, 4, {0, 0, 18, 12}},
      {"cropped planar", PixelFormat::kI420, 6, 4, {0, 0, 72, 48}, 2, {0, 0, 36, 24}},
      {"region off the origin", PixelFormat::kI420, 0, 0, {8, 6, 64, 40}, 4, {3, 2, 16, 10}},
  };
  // Larger than every destination (at most 36 × 24, or 3 + 16 by 2 + 10), which leaves a border
  // that must stay black with full alpha.
  constexpr size_t kTargetWidth = 40;
  constexpr size_t kTargetHeight = 26;
  constexpr double kTolerance = 3.0;  // two rounded averages, then the conversion's own rounding
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto picture = makePicture(entry.format, 72, 48, entry.left, entry.top);
    const auto pixels = drawn(*picture, entry.source, kTargetWidth, kTargetHeight, entry.destination);
    const size_t factor = entry.factor;
    // Chroma samples behind the destination, one for each 2 × 2 block of output pixels.
    const size_t chromaWidth = entry.destination.width / 2;
    const size_t chromaHeight = entry.destination.height / 2;
    // Mean of the factor × factor samples that output position x, y covers, offset by the region's
    // origin. It is used for luma at full resolution and for chroma at half, with the origin
    // halved.
    auto blockMean = [&](uint8_t (*at)(size_t, size_t), size_t x, size_t y, size_t originX, size_t originY) {
      double sum = 0;
      for (size_t dy = 0; dy < factor; ++dy) {
        for (size_t dx = 0; dx < factor; ++dx) sum += at(originX + x * factor + dx, originY + y * factor + dy);
      }
      return sum / static_cast<double>(factor * factor);
    };
    // The chroma sample nearest a pixel weighs 3/4, the next one over 1/4.
    auto interpolated = [&](uint8_t (*at)(size_t, size_t), size_t x, size_t y) {
      // For output position p the nearest chroma sample is p / 2. An even p's other neighbour is
      // the sample before it and an odd p's the sample after it, clamped to the row: p = 0 gives 0
      // and 0, and p = 3 gives 1 and 2.
      auto neighbours = [](size_t position, size_t count) {
        const size_t near = position / 2;
        const size_t far = position % 2 == 0 ? (near > 0 ? near - 1 : 0) : std::min(near + 1, count - 1);
        return std::array<size_t, 2>{near, far};
      };
      const auto columns = neighbours(x, chromaWidth);
      const auto rows = neighbours(y, chromaHeight);
      // The products give the nearest sample 9/16, the two side neighbours 3/16 each and the
      // diagonal one 1/16.
      const double weights[2] = {0.75, 0.25};
      double value = 0;
      for (size_t row = 0; row < 2; ++row) {
        for (size_t column = 0; column < 2; ++column) {
          value += weights[row] * weights[column] *
                   blockMean(at, columns[column], rows[row], entry.source.x / 2, entry.source.y / 2);
        }
      }
      return value;
    };
    size_t mismatches = 0;
    for (size_t y = 0; y < kTargetHeight; ++y) {
      for (size_t x = 0; x < kTargetWidth; ++x) {
        const uint8_t* pixel = &pixels[(y * kTargetWidth + x) * 4];
        const bool inside = x >= entry.destination.x && x < entry.destination.x + entry.destination.width &&
                            y >= entry.destination.y && y < entry.destination.y + entry.destination.height;
        std::array<double, 3> expected{0, 0, 0};
        // Outside the destination the expected colour stays black.
        if (inside) {
          const size_t dx = x - entry.destination.x;
          const size_t dy = y - entry.destination.y;
          const double luma = blockMean(lumaAt, dx, dy, entry.source.x, entry.source.y) - 16;
          const double cb = interpolated(cbAt, dx, dy) - 127.5;
          const double cr = interpolated(crAt, dx, dy) - 127.5;
          const float* m = kConversion.matrix;
          for (size_t channel = 0; channel < 3; ++channel) {
            expected[channel] = std::clamp(m[channel] * luma + m[channel + 3] * cb + m[channel + 6] * cr, 0.0, 255.0);
          }
        }
        for (size_t channel = 0; channel < 3; ++channel) {
          // Only the first five mismatches are reported, so a broken draw does not flood the log;
          // the count checked after the loop still covers them all.
          if (std::abs(pixel[channel] - expected[channel]) > kTolerance && ++mismatches <= 5) {
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << channel << ": " << int{pixel[channel]}
                          << ", expected " << expected[channel];
          }
        }
        // Full alpha is required on every target pixel, the border included.
        EXPECT_EQ(pixel[3], 255);
      }
    }
    EXPECT_EQ(mismatches, 0U);
  }
}

}  // namespace
}  // namespace plexora::platform

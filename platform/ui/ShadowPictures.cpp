/*
 * Keeps, for each thread, a most-recent-first list of blurred shadow pictures keyed by everything
 * that shapes them. It returns a match, or makes a new picture, keeps it and trims the list.
 */
#include "platform/ui/ShadowPictures.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace plexora::platform {
namespace {

// A few controls' shadows; a picture larger than the whole budget is not
// kept.
constexpr std::size_t kShadowPictureBudgetBytes = std::size_t{4} * 1024 * 1024;
constexpr std::size_t kMaxShadowPictures = 16;

struct KeptShadowPicture {
  ShadowPictureKey key;
  std::shared_ptr<Image> picture;
};

std::size_t bytesOf(const Image& picture) {
  return std::size_t{picture.pixelWidth()} * picture.pixelHeight() * Image::kBytesPerPixel;
}

}  // namespace

// Doubles compare exactly, so a scale or blur differing in its last bit makes a new picture.
bool ShadowPictureKey::operator==(const ShadowPictureKey& other) const {
  return path == other.path && stroke == other.stroke && lineWidth == other.lineWidth && lineCap == other.lineCap &&
         shadow.offset == other.shadow.offset && shadow.blur == other.shadow.blur &&
         shadow.color == other.shadow.color && scale == other.scale && bounds == other.bounds;
}

std::shared_ptr<Image> shadowPicture(const ShadowPictureKey& key,
                                     const std::function<std::shared_ptr<Image>()>& make) {
  // Most recent first.
  thread_local std::vector<KeptShadowPicture> kept;
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.key == key; });
  if (found != kept.end()) {
    // Moves the match to the front and leaves the others in order.
    std::rotate(kept.begin(), found, found + 1);
    return kept.front().picture;
  }
  auto picture = make();
  if (!picture || bytesOf(*picture) > kShadowPictureBudgetBytes) return picture;
  kept.insert(kept.begin(), KeptShadowPicture{key, picture});
  std::size_t bytes = 0;
  std::size_t count = 0;
  // Keeps the longest prefix within 16 pictures and the byte budget. With 1.5 MiB pictures, two
  // fit in 4 MiB but a third does not, so two stay; the first picture that overflows is dropped
  // along with every older one.
  while (count < kept.size() && count < kMaxShadowPictures &&
         bytes + bytesOf(*kept[count].picture) <= kShadowPictureBudgetBytes) {
    bytes += bytesOf(*kept[count].picture);
    ++count;
  }
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(count), kept.end());
  return picture;
}

}  // namespace plexora::platform

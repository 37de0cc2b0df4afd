// The store of blurred shadow pictures: a shape drawn again with the same
// shadow takes the picture made before; anything that changes the picture
// makes a new one; the store keeps a bounded number of bytes.
#include "platform/ui/ShadowPictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace plexora::platform {
namespace {

// The base key for both tests. Each change in the first test alters one field of it, and the
// second test varies only the path.
ShadowPictureKey squareShadow() {
  ShadowPictureKey key;
  key.path = "square";
  key.shadow = Shadow{Size{0, 2}, 4, Color{0, 0, 0, 0.5}};
  key.scale = 2.0;
  key.bounds = Rect(0, 0, 43, 43);
  return key;
}

// Asks the store for `key`, counting the pictures made.
std::shared_ptr<Image> pictureFor(const ShadowPictureKey& key, int& made, std::uint32_t side = 4) {
  // The store calls the maker only when it has no picture for the key, so `made` counts misses.
  // The picture is a side x side black image at scale 1.
  return shadowPicture(key, [&] {
    ++made;
    return Image::create(side, side, 1.0, Color::black());
  });
}

TEST(ShadowPicturesTest, TheSameShadowIsMadeOnceAndAnyDifferenceMakesAnother) {
  int made = 0;
  // The second request with an equal key must return the very same shared pointer, and `made` must
  // still be 1.
  const auto first = pictureFor(squareShadow(), made);
  EXPECT_EQ(pictureFor(squareShadow(), made), first);
  EXPECT_EQ(made, 1);

  const std::function<void(ShadowPictureKey&)> changes[] = {
      [](ShadowPictureKey& key) { key.path = "circle"; },
      [](ShadowPictureKey& key) { key.stroke = true; },
      [](ShadowPictureKey& key) { key.lineWidth = 2.0; },
      [](ShadowPictureKey& key) { key.lineCap = LineCap::Round; },
      [](ShadowPictureKey& key) { key.shadow.offset.height = 3; },
      [](ShadowPictureKey& key) { key.shadow.blur = 5; },
      [](ShadowPictureKey& key) { key.shadow.color.alpha = 0.6; },
      [](ShadowPictureKey& key) { key.scale = 3.0; },
      [](ShadowPictureKey& key) { key.bounds.size.width = 44; },
  };
  // All nine altered keys must miss. After them `first` is still found, since ten pictures stay
  // under the sixteen kept.
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    ShadowPictureKey key = squareShadow();
    changes[i](key);
    const int before = made;
    EXPECT_NE(pictureFor(key, made), first);
    EXPECT_EQ(made, before + 1);
  }
  EXPECT_EQ(pictureFor(squareShadow(), made), first) << "still kept";
}

TEST(ShadowPicturesTest, TheStoreKeepsAFewPicturesOfBoundedSizeTheOldestLeavingFirst) {
  int made = 0;
  // Returns true on a hit, when nothing had to be made. A miss also leaves the new picture in the
  // store, so every call changes what is kept.
  const auto kept = [&](const std::string& path, std::uint32_t side = 4) {
    ShadowPictureKey key = squareShadow();
    key.path = path;
    const int before = made;
    pictureFor(key, made, side);
    return made == before;
  };
  // "oldest" plus fifteen shapes is sixteen pictures, and asking for "oldest" again must still
  // hit.
  kept("oldest");
  for (int i = 0; i < 15; ++i) kept("shape " + std::to_string(i));
  EXPECT_TRUE(kept("oldest")) << "sixteen are kept";
  // Sixteen more misses must evict "oldest", whatever its place in the order after that hit.
  for (int i = 0; i < 16; ++i) kept("other " + std::to_string(i));
  EXPECT_FALSE(kept("oldest")) << "the seventeenth pushed it out";

  // An 1100 x 1100 picture (1,210,000 pixels) misses on both requests, so it is made but never
  // stored.
  EXPECT_FALSE(kept("huge", 1100));
  EXPECT_FALSE(kept("huge", 1100)) << "larger than the whole store: never kept";
  // An 800 x 800 picture (640,000 pixels) fits alone, but storing the second one must push out the
  // first.
  kept("big", 800);
  kept("big too", 800);
  EXPECT_FALSE(kept("big", 800)) << "two of them pass the byte budget";
}

}  // namespace
}  // namespace plexora::platform

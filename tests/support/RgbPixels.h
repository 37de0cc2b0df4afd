// The RGB bytes of an image read back from a layer (alpha dropped), as the
// oracle's frames hold them.
//
// Thread safety: a pure function; the caller owns the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/Image.h"

namespace plexora::testing {

// Every playback test calls this once a frame: a plain loop over raw bytes,
// since an unoptimised, instrumented insert per pixel cost more than the
// playback it checks.
inline std::vector<std::uint8_t> rgbOf(const platform::Image& image) {
  const auto rgba = image.rgba();
  const std::size_t pixels = rgba.size() / 4;
  std::vector<std::uint8_t> rgb(pixels * 3);
  const std::uint8_t* from = rgba.data();
  std::uint8_t* to = rgb.data();
  for (std::size_t pixel = 0; pixel < pixels; ++pixel, from += 4, to += 3) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
  return rgb;
}

}  // namespace plexora::testing

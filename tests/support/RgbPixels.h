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

inline std::vector<std::uint8_t> rgbOf(const platform::Image& image) {
  std::vector<std::uint8_t> rgb;
  const auto rgba = image.rgba();
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    rgb.insert(rgb.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
               rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return rgb;
}

}  // namespace plexora::testing

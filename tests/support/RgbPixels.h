// The RGB bytes of an image read back from a layer (alpha dropped), as the
// oracle's frames hold them.
//
// Thread safety: a pure function; the caller owns the image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Image.h"

namespace plexora::testing {

std::vector<std::uint8_t> rgbOf(const platform::Image& image);

}  // namespace plexora::testing

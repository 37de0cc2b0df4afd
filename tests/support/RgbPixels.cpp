#include "support/RgbPixels.h"

#include <cstddef>

namespace plexora::testing {

// Every playback test calls this once a frame, on pictures its layer has
// handed over: a plain loop over raw bytes, optimised (tests/CMakeLists.txt),
// since an instrumented read per byte cost more than the playback it
// checks. Under ThreadSanitizer that read was a call per byte; the library's
// own handing over of the picture is still checked where it is made.
__attribute__((no_sanitize("thread"))) std::vector<std::uint8_t> rgbOf(const platform::Image& image) {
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

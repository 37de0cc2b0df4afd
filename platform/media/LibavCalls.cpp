#include "platform/media/LibavCalls.h"

#include <array>

extern "C" {
#include <libavutil/macros.h>
}

namespace plexora::platform::libav {

namespace {

// The major versions the headers were built against, so that the libraries
// opened are the ones the calls' signatures describe.
constexpr std::array<const char*, 4> kLibraries = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};
constexpr const char* kLayer = "The media layer";

Calls open() {
  std::array<void*, kLibraries.size()> handles{};
  for (std::size_t index = 0; index < kLibraries.size(); ++index) {
    handles[index] = opened::openLibrary(kLayer, kLibraries[index]);
  }
  Calls resolved;
#define PLEXORA_LIBAV_RESOLVE(library, name) \
  resolved.name = reinterpret_cast<decltype(resolved.name)>(opened::resolveCall(kLayer, handles[library], #name));
  PLEXORA_LIBAV_CALLS(PLEXORA_LIBAV_RESOLVE)
  PLEXORA_LIBAV_RELEASES(PLEXORA_LIBAV_RESOLVE)
#undef PLEXORA_LIBAV_RESOLVE
  return resolved;
}

}  // namespace

const Calls& calls() {
  static const Calls resolved = open();
  return resolved;
}

}  // namespace plexora::platform::libav

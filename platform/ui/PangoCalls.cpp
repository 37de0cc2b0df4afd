/*
 * Opens the three Pango libraries, then resolves each listed call from the library its index names
 * into one table of function pointers.
 */
#include "platform/ui/PangoCalls.h"

#include <array>

namespace plexora::platform::pango {

namespace {

// The names Pango's 1.x interface has had throughout.
constexpr std::array<const char*, 3> kLibraries = {
    "libpango-1.0.so.0",
    "libpangoft2-1.0.so.0",
    "libpangocairo-1.0.so.0",
};
constexpr const char* kLayer = "The text engine";

Calls open() {
  std::array<void*, kLibraries.size()> handles{};
  for (std::size_t index = 0; index < kLibraries.size(); ++index) {
    handles[index] = opened::openLibrary(kLayer, kLibraries[index]);
  }
  Calls resolved;
#define PLEXORA_PANGO_RESOLVE(library, name) \
  resolved.name = reinterpret_cast<decltype(resolved.name)>(opened::resolveCall(kLayer, handles[library], #name));
  PLEXORA_PANGO_CALLS(PLEXORA_PANGO_RESOLVE)
  PLEXORA_PANGO_RELEASES(PLEXORA_PANGO_RESOLVE)
#undef PLEXORA_PANGO_RESOLVE
  return resolved;
}

}  // namespace

const Calls& calls() {
  // A function-local static, so the table is built once, on the first call from any thread, and
  // then shared.
  static const Calls resolved = open();
  return resolved;
}

}  // namespace plexora::platform::pango

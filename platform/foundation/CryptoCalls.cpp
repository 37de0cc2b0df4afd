#include "platform/foundation/CryptoCalls.h"

#include <openssl/macros.h>
#include <openssl/opensslv.h>

namespace plexora::platform::crypto {

namespace {

// The version the headers were built against, so that the library opened is
// the one the calls' signatures describe.
constexpr const char* kLibrary = "libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION);
constexpr const char* kLayer = "The crypto layer";

Calls open() {
  void* library = opened::openLibrary(kLayer, kLibrary);
  Calls resolved;
#define PLEXORA_CRYPTO_RESOLVE(name) \
  resolved.name = reinterpret_cast<decltype(resolved.name)>(opened::resolveCall(kLayer, library, #name));
  PLEXORA_CRYPTO_CALLS(PLEXORA_CRYPTO_RESOLVE)
#undef PLEXORA_CRYPTO_RESOLVE
  return resolved;
}

}  // namespace

const Calls& calls() {
  static const Calls resolved = open();
  return resolved;
}

}  // namespace plexora::platform::crypto

// The crypto library's (OpenSSL's libcrypto) calls the platform layer makes
// itself, resolved from the library when the first of them is made, not
// linked: linked, it is one of the largest libraries the dynamic loader
// relocates before the host's main, though only the HTTP client's TLS needs
// it. libcurl, opened the same way (CurlCalls.h), loads the same library as
// its own. Call them as crypto::OPENSSL_init_crypto() and so on, with the
// signatures of the library's own (OpenedLibrary.h).
//
// Thread safety: any thread; the library is opened once, by the first call
// from whichever thread.
// Ownership: the library stays open for the process.
#pragma once

#include <openssl/crypto.h>

#include "platform/foundation/OpenedLibrary.h"

#define PLEXORA_CRYPTO_CALLS(X) X(OPENSSL_init_crypto)

namespace plexora::platform::crypto {

struct Calls {
#define PLEXORA_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  PLEXORA_CRYPTO_CALLS(PLEXORA_CRYPTO_MEMBER)
#undef PLEXORA_CRYPTO_MEMBER
};

// The resolved calls; the first use opens the library.
const Calls& calls();

#define PLEXORA_CRYPTO_FORWARD(name) \
  inline constexpr auto name = &opened::ForwardCall<Calls, calls, decltype(Calls::name)>::call<&Calls::name>;
PLEXORA_CRYPTO_CALLS(PLEXORA_CRYPTO_FORWARD)
#undef PLEXORA_CRYPTO_FORWARD

}  // namespace plexora::platform::crypto

/*
 * Initialises libcrypto at most once, and call_once holds concurrent first callers until that
 * single initialisation returns.
 */
#include "platform/foundation/CryptoLibrary.h"

#include <mutex>

#include "platform/foundation/CryptoCalls.h"

namespace plexora::platform {

void initialiseCryptoLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { crypto::OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

}  // namespace plexora::platform

#include "platform/foundation/SHA1.h"

#include <glib.h>

namespace plexora::platform {

// GLib's digest, not the crypto library's: GLib is in the process with the
// web engine, while the crypto library costs its first digest milliseconds of
// loading, on the main thread when the device profile asks for one before
// the first ad's request. The HTTP client loads it on its own thread.

SHA1Digest sha1(ByteView bytes) {
  SHA1Digest digest{};
  gsize length = digest.size();
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  return digest;
}

std::string sha1Hex(ByteView bytes) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  const SHA1Digest digest = sha1(bytes);
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace plexora::platform

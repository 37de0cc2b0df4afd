/*
 * Opens libcurl and resolves each call named in CurlCalls.h into one table, built once per process
 * when calls() is first asked for it.
 */
#include "platform/net/CurlCalls.h"

namespace plexora::platform::curl {

namespace {

// libcurl's library name since 7.16, the one "-lcurl" links.
constexpr const char* kLibrary = "libcurl.so.4";
constexpr const char* kLayer = "The network layer";

Calls open() {
  void* library = opened::openLibrary(kLayer, kLibrary);
  Calls resolved;
#define PLEXORA_CURL_RESOLVE(name) \
  resolved.name = reinterpret_cast<decltype(resolved.name)>(opened::resolveCall(kLayer, library, #name));
  PLEXORA_CURL_CALLS(PLEXORA_CURL_RESOLVE)
  PLEXORA_CURL_RELEASES(PLEXORA_CURL_RESOLVE)
  PLEXORA_CURL_RESOLVE(curl_easy_setopt)
  PLEXORA_CURL_RESOLVE(curl_easy_getinfo)
#undef PLEXORA_CURL_RESOLVE
  return resolved;
}

}  // namespace

const Calls& calls() {
  // A function-local static is initialised once; concurrent first callers wait for that one
  // open().
  static const Calls resolved = open();
  return resolved;
}

}  // namespace plexora::platform::curl

// The libcurl calls the URL sessions transfer with, resolved from the library
// when the first of them is made, not linked: linked, libcurl and the TLS,
// directory, SSH and RTMP libraries it needs are a dozen more libraries that
// the dynamic loader maps and relocates before the host's main, some 20 ms of
// every start. Opened on first use, they load while the host's first ad
// already waits for the web engine. Call them as curl::curl_easy_init() and
// so on, with the signatures of the library's own (OpenedLibrary.h).
//
// Thread safety: any thread; the library is opened once, by the first call
// from whichever thread.
// Ownership: the library stays open for the process.
#pragma once

#include <curl/curl.h>

#include "platform/foundation/OpenedLibrary.h"

// X(name) for every call but the releases and the two that take one value
// of a type the option decides (curl_easy_setopt and curl_easy_getinfo,
// below).
#define PLEXORA_CURL_CALLS(X) \
  X(curl_global_init)         \
  X(curl_easy_init)           \
  X(curl_easy_reset)          \
  X(curl_multi_init)          \
  X(curl_multi_cleanup)       \
  X(curl_multi_add_handle)    \
  X(curl_multi_remove_handle) \
  X(curl_multi_perform)       \
  X(curl_multi_poll)          \
  X(curl_multi_wakeup)        \
  X(curl_multi_info_read)     \
  X(curl_slist_append)

// The calls that release what their first argument names: through
// ForwardRelease, so that releasing nothing opens nothing.
#define PLEXORA_CURL_RELEASES(X) \
  X(curl_easy_cleanup)           \
  X(curl_slist_free_all)

namespace plexora::platform::curl {

struct Calls {
#define PLEXORA_CURL_MEMBER(name) decltype(&::name) name = nullptr;
  PLEXORA_CURL_CALLS(PLEXORA_CURL_MEMBER)
  PLEXORA_CURL_RELEASES(PLEXORA_CURL_MEMBER)
#undef PLEXORA_CURL_MEMBER
  decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
};

// The resolved calls; the first use opens the library.
const Calls& calls();

#define PLEXORA_CURL_FORWARD(name) \
  inline constexpr auto name = &opened::ForwardCall<Calls, calls, decltype(Calls::name)>::call<&Calls::name>;
PLEXORA_CURL_CALLS(PLEXORA_CURL_FORWARD)
#undef PLEXORA_CURL_FORWARD
#define PLEXORA_CURL_RELEASE(name) \
  inline constexpr auto name = &opened::ForwardRelease<Calls, calls, decltype(Calls::name)>::call<&Calls::name>;
PLEXORA_CURL_RELEASES(PLEXORA_CURL_RELEASE)
#undef PLEXORA_CURL_RELEASE

// The value goes on as the variadic call would take it: a long, a pointer,
// a curl_off_t or a callback, as the option says.
template <class Value>
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, Value value) {
  return calls().curl_easy_setopt(handle, option, value);
}

template <class Destination>
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, Destination* destination) {
  return calls().curl_easy_getinfo(handle, info, destination);
}

}  // namespace plexora::platform::curl

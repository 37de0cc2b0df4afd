// A host of the platform layer and nothing else: OpenedLibrary_test runs it
// as a fresh process, as a host starts, to see which libraries it starts
// with and that the calls into them work once made.
//
//   opened_libraries_child URL BODY
//
// It releases what it never made, digests a text, fetches URL, which must
// answer BODY, and measures a text. Exit status 0 when the crypto library,
// libcurl and Pango were not loaded at its start, the releases left libcurl
// and Pango unloaded, a right digest left the crypto library unloaded
// (digests are GLib's), and the fetch loaded libcurl and the crypto library
// and the measure Pango, with a right body and size; else one of the codes
// below.
#include <dlfcn.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "platform/foundation/SHA1.h"
#include "platform/net/CurlCalls.h"
#include "platform/net/URLSession.h"
#include "platform/ui/PangoCalls.h"
#include "platform/ui/TextMeasurement.h"

namespace {

constexpr const char* kCurlLibrary = "libcurl.so.4";
constexpr const char* kCryptoLibrary = "libcrypto.so.3";
constexpr const char* kTextLibrary = "libpango-1.0.so.0";
constexpr const char* kDigestedText = "abc";
constexpr const char* kDigestedTextSHA1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr auto kFetchLimit = std::chrono::seconds(30);

enum Outcome {
  kBadArguments = 2,
  kCurlLoadedAtStart,
  kCryptoLoadedAtStart,
  kWrongDigest,
  kCryptoLoadedByDigest,
  kFetchFailed,
  kCurlNotLoadedAfterUse,
  kTextLoadedAtStart,
  kTextNotMeasured,
  kTextNotLoadedAfterUse,
  kCryptoNotLoadedByFetch,
  kLoadedByReleasingNothing,
};

bool loaded(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

// The body of a GET of the URL, none when it failed.
std::optional<std::string> fetch(const std::string& url) {
  plexora::platform::URLSession session;
  std::promise<std::optional<std::string>> answered;
  auto body = answered.get_future();
  session
      .dataTask(plexora::platform::URLRequest(url),
                [&answered](plexora::platform::Bytes data, auto, std::optional<plexora::platform::Error> error) {
                  if (error) {
                    answered.set_value(std::nullopt);
                  } else {
                    answered.set_value(std::string(data.begin(), data.end()));
                  }
                })
      ->resume();
  if (body.wait_for(kFetchLimit) != std::future_status::ready) return std::nullopt;
  return body.get();
}

// What a teardown of something never used releases: nothing, which must
// open no library (it may run while the process exits).
void releaseNothing() {
  plexora::platform::curl::curl_easy_cleanup(nullptr);
  plexora::platform::curl::curl_slist_free_all(nullptr);
  plexora::platform::pango::pango_font_description_free(nullptr);
  plexora::platform::pango::pango_layout_iter_free(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return kBadArguments;
  if (loaded(kCurlLibrary)) return kCurlLoadedAtStart;
  if (loaded(kCryptoLibrary)) return kCryptoLoadedAtStart;
  if (loaded(kTextLibrary)) return kTextLoadedAtStart;

  releaseNothing();
  if (loaded(kCurlLibrary) || loaded(kTextLibrary)) return kLoadedByReleasingNothing;

  if (plexora::platform::sha1Hex(plexora::platform::asBytes(kDigestedText)) != kDigestedTextSHA1) return kWrongDigest;
  if (loaded(kCryptoLibrary)) return kCryptoLoadedByDigest;

  if (fetch(argv[1]) != std::optional<std::string>(argv[2])) return kFetchFailed;
  if (!loaded(kCurlLibrary)) return kCurlNotLoadedAfterUse;
  if (!loaded(kCryptoLibrary)) return kCryptoNotLoadedByFetch;

  const auto size = plexora::platform::measureText(kDigestedText, plexora::platform::Font::systemFont(
                                                                      plexora::platform::Font::kSystemFontSize),
                                                   0, 1);
  if (!(size.width > 0 && size.height > 0)) return kTextNotMeasured;
  if (!loaded(kTextLibrary)) return kTextNotLoadedAfterUse;
  return 0;
}

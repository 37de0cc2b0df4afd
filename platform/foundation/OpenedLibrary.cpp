/*
 * Opens a shared library and looks up its calls for the layers' call tables. Either failure prints
 * the layer, the name and the loader's reason to stderr and aborts, so a caller never gets a null
 * back.
 */
#include "platform/foundation/OpenedLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace plexora::platform::opened {

namespace {

constexpr const char* kOpenFailedFormat = "%s could not open %s: %s\n";
constexpr const char* kCallMissingFormat = "%s found no call %s: %s\n";

[[noreturn]] void fail(const char* format, const char* layer, const char* what) {
  const char* reason = ::dlerror();
  std::fprintf(stderr, format, layer, what, reason ? reason : "");
  std::abort();
}

}  // namespace

void* openLibrary(const char* layer, const char* name) {
  // RTLD_NOW binds every symbol when the library opens, so a missing dependency fails here with
  // this message rather than at some later call.
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) fail(kOpenFailedFormat, layer, name);
  return library;
}

void* resolveCall(const char* layer, void* library, const char* name) {
  void* call = ::dlsym(library, name);
  if (!call) fail(kCallMissingFormat, layer, name);
  return call;
}

}  // namespace plexora::platform::opened

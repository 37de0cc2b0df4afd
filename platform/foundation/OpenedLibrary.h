// Libraries the platform layer opens at the first call into them instead of
// linking them: every linked library is mapped and relocated before a host's
// main, whether or not the host ever uses it, and a host's first ad waits on
// that start. A layer lists its calls in a table of its own (LibavCalls.h,
// CurlCalls.h, CryptoCalls.h, PangoCalls.h), filled from the libraries
// here, and calls them through ForwardCall with the signatures of the
// headers it was built against. Calls that release what their first
// argument names go through ForwardRelease instead, so that tearing down
// what was never made opens nothing.
//
// A library that cannot be opened, or lacks a call, ends the process with a
// message, as a missing library ends a linked program at its start.
//
// Thread safety: any thread.
// Ownership: an opened library stays open for the process: what it made
// (frames, handles, digests' state) may outlive any one user.
#pragma once

namespace plexora::platform::opened {

// Opens the library by its file name, "<layer> could not open <name>" on
// failure.
void* openLibrary(const char* layer, const char* name);
// The address of the library's call, "<layer> found no call <name>" when it
// has none.
void* resolveCall(const char* layer, void* library, const char* name);

template <class Calls, const Calls& (*calls)(), class Function>
struct ForwardCall;

// A plain function with the library call's exact parameters, so that
// arguments convert as they would in a direct call; calls() opens the
// libraries the first time.
template <class Calls, const Calls& (*calls)(), class Result, class... Parameters>
struct ForwardCall<Calls, calls, Result (*)(Parameters...)> {
  template <Result (*Calls::*member)(Parameters...)>
  static Result call(Parameters... parameters) {
    return (calls().*member)(parameters...);
  }
};

// Whether a release call's first argument names something to release: the
// object itself, or where the pointer to it is kept.
template <class Object>
bool namesSomething(Object* object) {
  return object != nullptr;
}
template <class Object>
bool namesSomething(Object** kept) {
  return kept != nullptr && *kept != nullptr;
}

template <class Calls, const Calls& (*calls)(), class Function>
struct ForwardRelease;

// A call that releases what its first argument names returns at once when
// that is nothing, as the library's own call would, and so opens nothing:
// a teardown of something never used may run on any thread while the
// process's exit handlers run, and opening a library then races the
// loader finalising the libraries already open (a hang on its lock, or
// constructors run again). Whatever is there was made by the library, so
// the library is open already.
template <class Calls, const Calls& (*calls)(), class Result, class Object, class... Parameters>
struct ForwardRelease<Calls, calls, Result (*)(Object, Parameters...)> {
  template <Result (*Calls::*member)(Object, Parameters...)>
  static Result call(Object object, Parameters... parameters) {
    if (!namesSomething(object)) return Result();
    return (calls().*member)(object, parameters...);
  }
};

}  // namespace plexora::platform::opened

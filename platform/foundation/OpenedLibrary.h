// Libraries the platform layer opens at the first call into them instead of
// linking them: every linked library is mapped and relocated before a host's
// main, whether or not the host ever uses it, and a host's first ad waits on
// that start. A layer lists its calls in a table of its own (LibavCalls.h,
// CurlCalls.h, CryptoCalls.h, PangoCalls.h), filled from the libraries
// here, and calls them through ForwardCall with the signatures of the
// headers it was built against.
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

}  // namespace plexora::platform::opened

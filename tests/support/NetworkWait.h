// How long a test waits for an answer from its loopback server. Called from
// any test thread; a constant, owned by no one.
#pragma once

namespace plexora::testing {

// Long enough never to trip on a loaded machine; a healthy test never waits
// for it.
inline constexpr double kNetworkWaitSeconds = 10.0;

}  // namespace plexora::testing

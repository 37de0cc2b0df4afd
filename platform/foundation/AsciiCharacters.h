// Character classes of ASCII text, for parsers that must not follow the
// C locale's (which may count other bytes as digits).
//
// Thread safety: pure functions.
#pragma once

namespace plexora::platform {

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace plexora::platform

// Character classes and comparisons of ASCII text, for parsers that must
// not follow the C locale's (which may count other bytes as digits or
// letters).
//
// Thread safety: pure functions.
#pragma once

#include <algorithm>
#include <string_view>

namespace plexora::platform {

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Schemes and header names compare without regard to ASCII case.
constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return asciiLower(a) == asciiLower(b);
         });
}

}  // namespace plexora::platform

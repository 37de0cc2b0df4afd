/*
 * Turns system text into identity strings: a version from a kernel release, a build from a version
 * line, a locale identifier from a locale name, and an advertising identifier from the machine id.
 * Each function takes plain text and has no state. The advertising identifier is a name-based UUID
 * hashed from the salted, lowercased machine id.
 */
#include "platform/device/SystemIdentity.h"

#include <cctype>
#include <cstdio>

#include "platform/foundation/AsciiCharacters.h"
#include "platform/foundation/SHA1.h"

namespace plexora::platform {
namespace {

// Salts the machine id so the advertising identifier cannot be matched with
// the id other programs may report.
constexpr std::string_view kAdvertisingIdentifierNamespace = "plexora.advertising-identifier:";

// The machine id, after trimming, must be exactly this many hex digits, or no identifier is made.
constexpr std::size_t kMachineIdLength = 32;

bool systemIdentityIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view systemIdentityTrimmed(std::string_view text) {
  while (!text.empty() && systemIdentityIsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && systemIdentityIsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Keeps the leading digits and dots without trailing dots: "6.5.0-14-generic" gives "6.5.0" and
// "6.5." gives "6.5".
std::string systemVersionFromRelease(std::string_view release) {
  std::size_t end = 0;
  while (end < release.size() && (isAsciiDigit(release[end]) || release[end] == '.')) ++end;
  std::string_view head = release.substr(0, end);
  while (!head.empty() && head.back() == '.') head.remove_suffix(1);
  // A release not starting with a digit, such as ".5" or "rolling", comes back unchanged.
  if (head.empty() || !isAsciiDigit(head.front())) return std::string(release);
  return std::string(head);
}

// Gives the first word after trimming: "  #1 SMP PREEMPT" gives "#1"; blank input gives "".
std::string systemBuildFromVersion(std::string_view version) {
  version = systemIdentityTrimmed(version);
  std::size_t end = 0;
  while (end < version.size() && !systemIdentityIsSpace(version[end])) ++end;
  return std::string(version.substr(0, end));
}

std::optional<std::string> localeIdentifierFromLocaleName(std::string_view name) {
  // "en_US.UTF-8" gives "en_US" and "de_DE@euro" gives "de_DE"; without either mark the whole name
  // is kept.
  const std::size_t end = name.find_first_of(".@");
  const std::string_view identifier = name.substr(0, end);
  // "C.UTF-8" and "POSIX" give no identifier.
  if (identifier.empty() || identifier == "C" || identifier == "POSIX") return std::nullopt;
  return std::string(identifier);
}

std::optional<std::string> advertisingIdentifierFromMachineId(std::string_view machineId) {
  machineId = systemIdentityTrimmed(machineId);
  if (machineId.size() != kMachineIdLength) return std::nullopt;
  std::string name(kAdvertisingIdentifierNamespace);
  for (char c : machineId) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Lowercasing makes the same id in either case give the same identifier.
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }

  SHA1Digest digest = sha1(asBytes(name));
  // RFC 4122 name-based (SHA-1) layout: version 5, variant 10.
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
  // Keeps two low variant bits of the hashed byte and sets the high ones to 10.
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);

  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // The dashes split the 16 bytes as 4-2-2-2-6, giving 36 uppercase characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", digest[i]);
    text.append(hex, 2);
  }
  return text;
}

}  // namespace plexora::platform

#include "util/qnv/dash/QNVDashManifestQuote.h"

#include <cstddef>

namespace plexora {
namespace {

constexpr size_t kLongestQuotedManifestText = 64;

// A C0 or C1 control or DEL, whose byte (or, for C1, UTF-8 lead and
// continuation bytes) starts at `at`.
bool isControlAt(std::string_view text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return true;
  return byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

}  // namespace

std::string QNVDashQuotedManifestText(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && end < kLongestQuotedManifestText && !isControlAt(text, end)) ++end;
  if (end < text.size()) {
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(text.substr(0, end));
}

std::string QNVDashQuotedManifestText(const std::optional<std::string>& text, std::string_view absent) {
  return text ? QNVDashQuotedManifestText(*text) : std::string(absent);
}

}  // namespace plexora

#include "util/qnv/dash/QNVDashManifestQuote.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "platform/foundation/Utf8.h"

namespace plexora {
namespace {

constexpr size_t kLongestQuotedManifestText = 64;
// A long URL's start (its scheme and host) and its end, with the mark
// between them, within the bound.
constexpr const char* kQuotedUrlElision = "\xE2\x80\xA6";
constexpr size_t kQuotedUrlStart = 24;
// Of a URL with a long query, the most kept of its path's end (the last
// segment, the file name), which leaves the query's end 8 bytes at least.
constexpr size_t kQuotedUrlPathEndAtMost = 26;
constexpr const char* kEscapedControlFormat = "\\u%04X";
constexpr const char* kEscapedByteFormat = "\\x%02X";
constexpr const char* kEscapedBackslash = "\\\\";

// A C0 or C1 control or DEL, whose byte (or, for C1, UTF-8 lead and
// continuation bytes) starts at `at`.
bool isControlAt(std::string_view text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return true;
  return byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// A byte inside a UTF-8 character, after its first.
bool isQuoteContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character that starts at `at`; 0
// when the byte there starts none.
size_t characterLengthAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (length == 0 || length > text.size() - at) return 0;
  return platform::isValidUTF8(text.substr(at, length)) ? length : 0;
}

// Where the last `length` bytes of `text` start, moved on to the start of
// a character rather than inside one.
size_t quotedEndStart(std::string_view text, size_t length) {
  size_t start = text.size() - std::min(length, text.size());
  while (start < text.size() && isQuoteContinuationByte(text[start])) ++start;
  return start;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

}  // namespace

std::string QNVDashQuotedManifestText(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && end < kLongestQuotedManifestText && !isControlAt(text, end)) ++end;
  if (end < text.size()) {
    while (end > 0 && isQuoteContinuationByte(text[end])) --end;
  }
  return std::string(text.substr(0, end));
}

std::string QNVDashQuotedUrl(std::string_view url) {
  size_t end = 0;
  while (end < url.size() && !isControlAt(url, end)) ++end;
  const std::string_view shown = url.substr(0, end);
  if (shown.size() <= kLongestQuotedManifestText) return std::string(shown);
  const size_t elision = std::string_view(kQuotedUrlElision).size();
  // Every cut falls before a character, never inside one.
  size_t head = kQuotedUrlStart;
  while (head > 0 && isQuoteContinuationByte(shown[head])) --head;
  const std::string start = std::string(shown.substr(0, head)) + kQuotedUrlElision;
  const size_t tailRoom = kLongestQuotedManifestText - kQuotedUrlStart - elision;
  // A query longer than the room its path's last segment leaves would push
  // that segment out of the end: the path's end and the query's are kept
  // apart, each with its own mark.
  const size_t queryAt = shown.find('?', head);
  if (queryAt != std::string_view::npos) {
    const std::string_view path = shown.substr(head, queryAt - head);
    const std::string_view query = shown.substr(queryAt);
    const size_t slash = path.rfind('/');
    const size_t pathEnd = std::min(slash == std::string_view::npos ? path.size() : path.size() - slash,
                                    kQuotedUrlPathEndAtMost);
    if (pathEnd > 0 && query.size() + pathEnd > tailRoom) {
      const size_t queryEnd = tailRoom - elision - pathEnd;
      return start + std::string(path.substr(quotedEndStart(path, pathEnd))) + kQuotedUrlElision +
             std::string(query.substr(quotedEndStart(query, queryEnd)));
    }
  }
  return start + std::string(shown.substr(quotedEndStart(shown, tailRoom)));
}

std::string QNVDashQuotedManifestText(const std::optional<std::string>& text, std::string_view absent) {
  return text ? QNVDashQuotedManifestText(*text) : std::string(absent);
}

std::string QNVDashEscapedManifestText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = characterLengthAt(text, at);
    if (length == 0) {
      appendEscape(escaped, kEscapedByteFormat, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (isControlAt(text, at)) {
      // A C1 control is U+0080 to U+009F: its second byte is its value.
      appendEscape(escaped, kEscapedControlFormat, static_cast<unsigned char>(text[at + length - 1]));
    } else if (text[at] == '\\') {
      escaped += kEscapedBackslash;
    } else {
      escaped.append(text, at, length);
    }
    at += length;
  }
  return escaped;
}

}  // namespace plexora

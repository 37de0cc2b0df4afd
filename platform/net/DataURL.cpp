/*
 * Recognises and decodes "data:" URLs. readDataURL splits what follows the scheme at the first
 * comma into a media type and a payload, and strips a ";base64" suffix (any case) from the media
 * type. An empty media type becomes plain US-ASCII text. The payload is then percent-decoded and,
 * for base64, decoded again; any failed step yields nullopt.
 */
#include "platform/net/DataURL.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/foundation/AsciiCharacters.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/URL.h"

namespace plexora::platform {

namespace {

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kBase64Suffix = ";base64";
constexpr const char* kDefaultMediaType = "text/plain;charset=US-ASCII";

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && startsWithIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

bool isDataURL(std::string_view url) { return startsWithIgnoringAsciiCase(url, kScheme); }

std::optional<DataURLContents> readDataURL(std::string_view url) {
  if (!isDataURL(url)) return std::nullopt;
  const std::string_view rest = url.substr(kScheme.size());
  // Only the first comma splits, so later commas stay in the payload. For example,
  // "data:text/plain;base64,SGk=" gives the media type "text/plain;base64" and the data "SGk=".
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view mediaType = rest.substr(0, comma);
  const std::string_view data = rest.substr(comma + 1);

  const bool base64 = endsWithIgnoringCase(mediaType, kBase64Suffix);
  if (base64) mediaType.remove_suffix(kBase64Suffix.size());

  DataURLContents contents;
  // "data:,abc" has an empty media type, so it gets the default type.
  contents.mediaType = mediaType.empty() ? kDefaultMediaType : std::string(mediaType);
  // Base64 may itself be percent-encoded inside a URL; other content may be
  // any bytes, not only text.
  const std::optional<std::string> decoded = percentDecodeBytes(data);
  if (!decoded) return std::nullopt;
  // Percent-decoding runs first, so an encoded "%3D" is already "=" when base64 decoding sees it.
  std::optional<Bytes> bytes = base64 ? base64Decode(*decoded) : Bytes(decoded->begin(), decoded->end());
  if (!bytes) return std::nullopt;
  contents.bytes = std::move(*bytes);
  return contents;
}

}  // namespace plexora::platform

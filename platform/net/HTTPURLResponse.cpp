/*
 * Reads the charset parameter from the first Content-Type field. The result is unquoted and
 * lowercased, and it is empty when the field or the parameter is absent.
 */
#include "platform/net/HTTPURLResponse.h"

#include <algorithm>
#include <cctype>

namespace plexora::platform {

namespace {

constexpr std::string_view kCharsetParameter = "charset";

// Strips only spaces and tabs, not other whitespace.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string HTTPURLResponse::textEncodingName() const {
  auto contentType = headers.value(kContentTypeField);
  if (!contentType) return {};
  std::string_view rest = *contentType;
  // Parameters follow the media type, each after a ';'.
  for (auto semicolon = rest.find(';'); semicolon != std::string_view::npos; semicolon = rest.find(';')) {
    rest.remove_prefix(semicolon + 1);
    std::string_view parameter = rest.substr(0, rest.find(';'));
    auto equals = parameter.find('=');
    // Parameters without '=' are skipped, not treated as errors.
    if (equals == std::string_view::npos) continue;
    if (!HTTPHeaderFields::namesEqual(trim(parameter.substr(0, equals)), kCharsetParameter)) continue;
    std::string_view value = trim(parameter.substr(equals + 1));
    // For " Charset=\"UTF-8\"", the name matches case-insensitively, the quotes come off and the
    // result is "utf-8".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string name(value);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
  }
  return {};
}

}  // namespace plexora::platform

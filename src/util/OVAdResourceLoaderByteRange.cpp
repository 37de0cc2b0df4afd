/*
 * Builds and reads the HTTP byte-range headers for the resource loader, and decides which part of
 * a response body answers a request. OVAdRangeHeaderValue turns a requested offset and length into
 * a Range value. OVAdParseContentRange checks a Content-Range value. OVAdServedRangeForAnswer uses
 * that parse to place the body within the resource and cut out the requested slice.
 */
#include "util/OVAdResourceLoaderByteRange.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace plexora {

namespace {

constexpr std::string_view kRangePrefix = "bytes=";
constexpr std::string_view kContentRangeUnit = "bytes ";
constexpr std::string_view kUnknownTotal = "*";
constexpr std::string_view kByteRangesUnit = "bytes";
constexpr long kPartialContentStatus = 206;

// Accepts only text that from_chars reads completely as a non-negative int64. Empty text, trailing
// characters such as a space, negative values and values past the int64 range all give nullopt.
std::optional<std::int64_t> parseNonNegative(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// Strips only spaces and tabs from both ends; other whitespace stays.
std::string_view adResourceLoaderByteRangeTrimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<std::string> OVAdRangeHeaderValue(std::int64_t requestedOffset, std::int64_t requestedLength) {
  // A negative offset gets no header. Neither does offset 0 with no length, since that asks for
  // the whole resource anyway.
  if (requestedOffset < 0 || (requestedOffset == 0 && requestedLength <= 0)) {
    return std::nullopt;
  }
  // Example: offset 100 with length 50 gives "bytes=100-149"; offset 100 with length 0 stays
  // open-ended as "bytes=100-".
  std::string value = std::string(kRangePrefix) + std::to_string(requestedOffset) + "-";
  if (requestedLength > 0) {
    // An end byte past the int64 maximum is refused before the sum could overflow.
    if (requestedLength - 1 > std::numeric_limits<std::int64_t>::max() - requestedOffset) {
      return std::nullopt;
    }
    value += std::to_string(requestedOffset + (requestedLength - 1));
  }
  return value;
}

std::optional<OVAdContentRange> OVAdParseContentRange(std::string_view value) {
  value = adResourceLoaderByteRangeTrimmed(value);
  if (!value.starts_with(kContentRangeUnit)) {
    return std::nullopt;
  }
  value.remove_prefix(kContentRangeUnit.size());
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  // The first '-' must come before the first '/', as in "bytes 0-99/1000".
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return std::nullopt;
  }
  const auto first = parseNonNegative(value.substr(0, dash));
  const auto last = parseNonNegative(value.substr(dash + 1, slash - dash - 1));
  const std::string_view totalText = value.substr(slash + 1);
  // An inverted range such as "bytes 9-5/10" is refused.
  if (!first || !last || *first > *last) {
    return std::nullopt;
  }
  OVAdContentRange range{*first, *last, std::nullopt};
  // "*" leaves the total unknown. A numeric total must exceed the last byte, so "bytes 0-99/100"
  // passes and "bytes 0-99/99" fails.
  if (totalText != kUnknownTotal) {
    range.total = parseNonNegative(totalText);
    if (!range.total || *range.total <= *last) {
      return std::nullopt;
    }
  }
  return range;
}

std::optional<OVAdServedRange> OVAdServedRangeForAnswer(long statusCode, const std::optional<std::string>& contentRange,
                                                        const std::optional<std::string>& acceptRanges,
                                                        std::size_t bodySize, std::int64_t requestedOffset,
                                                        std::int64_t requestedLength) {
  if (requestedOffset < 0) {
    return std::nullopt;
  }
  OVAdServedRange served;
  // Where the body begins within the resource.
  std::int64_t bodyOffset = 0;
  if (statusCode == kPartialContentStatus) {
    const auto range = contentRange ? OVAdParseContentRange(*contentRange) : std::nullopt;
    // A 206 body must hold exactly the bytes its Content-Range names, and must start at or before
    // the requested offset.
    if (!range || static_cast<std::uint64_t>(range->last - range->first) + 1 != bodySize ||
        range->first > requestedOffset) {
      return std::nullopt;
    }
    bodyOffset = range->first;
    // With an unknown total, the resource is taken to end at the range's last byte.
    served.contentLength = range->total.value_or(range->last + 1);
    served.byteRangeAccessSupported = true;
  } else {
    // Any other status is taken as the whole resource from byte 0. Range access is claimed only
    // when Accept-Ranges is exactly "bytes" after trimming.
    served.contentLength = static_cast<std::int64_t>(bodySize);
    served.byteRangeAccessSupported =
        acceptRanges && adResourceLoaderByteRangeTrimmed(*acceptRanges) == kByteRangesUnit;
  }
  // Example: "bytes 100-199/1000" with a 100-byte body and a request for 20 bytes at 150 gives
  // start 50 and length min(50, 20) = 20. An empty body always fails here.
  const auto start = static_cast<std::uint64_t>(requestedOffset - bodyOffset);
  if (start >= bodySize) {
    return std::nullopt;
  }
  std::uint64_t length = bodySize - start;
  if (requestedLength > 0) {
    length = std::min(length, static_cast<std::uint64_t>(requestedLength));
  }
  served.bodyStart = static_cast<std::size_t>(start);
  served.bodyLength = static_cast<std::size_t>(length);
  return served;
}

}  // namespace plexora

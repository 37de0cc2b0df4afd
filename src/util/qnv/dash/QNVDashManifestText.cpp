/*
 * Parses manifest attribute texts into numbers, ranges, dates and URLs. Each reader answers text
 * that doesn't fit with a neutral value (0, an empty range, none) or with a clamped value instead
 * of failing. The duration reader passes hours and minutes through QNVInt64FromXPathNumber so that
 * huge counts clamp. The range reader quotes the raw text once for its log lines. Both URL
 * builders test QNVIsAbsoluteReference first, so a text with a scheme is never joined to a base.
 */
#include "util/qnv/dash/QNVDashManifestText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {
namespace {

constexpr std::string_view kNumberCharacters = "0123456789.";
constexpr const char* kUnexpectedRangeFormat = "%s unexpected format for string:%s";
constexpr const char* kUnexpectedRangeOrderFormat = "%s unexpected format for string:%s, loc:%llu, len:%llu";
constexpr const char* kRangeReader = "QNVMediaPresentationDescription";
// 2^63 and 2^32 as doubles: every finite double below them converts exactly.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo32 = 4294967296.0;
// Hours or minutes beyond this already exceed what the result can hold;
// the cap keeps the sum from overflowing.
constexpr int64_t kLargestUnitCount = int64_t{1} << 31;
// What XML attribute normalisation leaves around a value.
constexpr std::string_view kXmlWhiteSpace = " \t\r\n";
// A scheme is a letter, then letters, digits and these, up to its ":".
constexpr std::string_view kSchemeEnd = ":";
constexpr std::string_view kSchemeLaterCharacters = "+-.";

bool parseUnsigned(std::string_view text, uint64_t& out) {
  // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits, so the sum
  // cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

bool parseFixedDigits(std::string_view text, size_t at, size_t count, int& out) {
  // Reaching past the end fails before any byte is read, which lets the date reader parse the year
  // before it checks the length.
  if (at + count > text.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

// A scheme and its ":" begin the text, as they begin an absolute URL.
bool QNVIsAbsoluteReference(std::string_view text) {
  const size_t end = text.find(kSchemeEnd);
  if (end == std::string_view::npos || end == 0 || std::isalpha(static_cast<unsigned char>(text.front())) == 0) {
    return false;
  }
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || kSchemeLaterCharacters.find(c) != std::string_view::npos;
  });
}

uint32_t QNVDurationMSFromISO8601(std::string_view text) {
  const size_t timeStart = text.find('T');
  if (timeStart == std::string_view::npos || text.find('P') == std::string_view::npos) return 0;
  std::string_view rest = text.substr(timeStart);
  float seconds = 0;
  int64_t minutes = 0;
  int64_t hours = 0;
  // Each round drops one character (the "T" first, then the previous unit letter), reads a number
  // and looks at the unit after it. "PT1H30M5.5S" gives hours 1, minutes 30 and seconds 5.5, so
  // (5.5 + 5400) * 1000 = 5405500 ms.
  for (;;) {
    if (rest.size() < 2) {
      // Single precision, as the readers this format came from compute it.
      const float total = (seconds + static_cast<float>((hours * 60 + minutes) * 60)) * 1000.0F;
      // Written negated so that NaN, as well as zero and negative totals, returns 0.
      if (!(total > 0)) return 0;
      // Totals of 2^32 ms or more saturate instead of wrapping.
      if (total >= static_cast<float>(kTwoTo32)) return std::numeric_limits<uint32_t>::max();
      return static_cast<uint32_t>(total);
    }
    rest.remove_prefix(1);
    const size_t numberLength = std::min(rest.find_first_not_of(kNumberCharacters), rest.size());
    // A unit letter with no number before it, as in "PTS", makes the whole duration 0.
    if (numberLength == 0) return 0;
    const std::string number(rest.substr(0, numberLength));
    rest.remove_prefix(numberLength);
    if (rest.empty()) continue;  // a number without its unit: the next round ends the walk
    // strtod takes the longest prefix it can read, so "1.2.3" counts as 1.2. A unit letter other
    // than S, M or H is skipped.
    const double value = std::strtod(number.c_str(), nullptr);
    switch (rest.front()) {
      case 'S':
        seconds = static_cast<float>(value);
        break;
      case 'M':
        // With at most 2^31 hours and 2^31 minutes, the seconds total stays near 7.7e12, far
        // inside int64_t.
        minutes = std::min(QNVInt64FromXPathNumber(value), kLargestUnitCount);
        break;
      case 'H':
        hours = std::min(QNVInt64FromXPathNumber(value), kLargestUnitCount);
        break;
      default:
        break;
    }
  }
}

QNVByteRange QNVRangeFromStartToEndString(std::string_view text) {
  // Splits on every dash, so "1-2-3" has three parts and "-5" has an empty first part.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  const std::string shown = QNVDashQuotedManifestText(text);
  if (parts.size() != 2) {
    OV_LOG(kOVAdLogLevelDebug, kUnexpectedRangeFormat, kRangeReader, shown.c_str());
    QNV_SOFT_ASSERT(false, "Unexpected range string");
    // More than two parts are logged and asserted, but parsing continues with the first two.
    if (parts.size() < 2) return {0, 0};
  }
  uint64_t first = 0;
  uint64_t last = 0;
  // A part that is no number reads as 0, as a lenient integer scan would.
  if (!parseUnsigned(parts[0], first)) first = 0;
  if (!parseUnsigned(parts[1], last)) last = 0;
  if (first > last) {
    OV_LOG(kOVAdLogLevelDebug, kUnexpectedRangeOrderFormat, kRangeReader, shown.c_str(),
           static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
    QNV_SOFT_ASSERT(false, "location > endLocation");
    return {first, 1};
  }
  // "0-499" gives {0, 500}. last is below 10^19, so adding 1 cannot overflow.
  return {first, last - first + 1};
}

std::optional<double> QNVDateFromManifestText(std::string_view text) {
  std::tm tm{};
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // Fractional seconds are refused: in "...:00.5Z" the zone text ".5Z" has neither the "Z" nor the
  // six-character form.
  if (!parseFixedDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !parseFixedDigits(text, 5, 2, month) || text[7] != '-' || !parseFixedDigits(text, 8, 2, day) || text[10] != 'T' ||
      !parseFixedDigits(text, 11, 2, hour) || text[13] != ':' || !parseFixedDigits(text, 14, 2, minute) ||
      text[16] != ':' || !parseFixedDigits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // A second of 60 allows a leap second. Days are checked only against 31, and timegm carries a
  // day past the month's end into the next month.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::string_view zone = text.substr(19);
  int offsetSeconds = 0;
  if (zone != "Z") {
    int offsetHours = 0;
    int offsetMinutes = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !parseFixedDigits(zone, 1, 2, offsetHours) ||
        zone[3] != ':' || !parseFixedDigits(zone, 4, 2, offsetMinutes)) {
      return std::nullopt;
    }
    // "+02:00" gives 7200. Subtracting it turns "12:00:00+02:00" into 10:00 UTC.
    offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<double>(timegm(&tm)) - offsetSeconds;
}

int64_t QNVInt64FromXPathNumber(double number) {
  // The infinities are caught by the two comparisons, and -2^63 itself is in range. Everything
  // else truncates toward zero.
  if (std::isnan(number)) return 0;
  if (number >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (number < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(number);
}

uint32_t QNVUInt32FromXPathNumber(double number) {
  const int64_t value = QNVInt64FromXPathNumber(number);
  if (value < 0) return 0;
  // For example, 5e9 becomes 4294967295 and -3 becomes 0.
  if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

uint64_t QNVTimeFromXPathNumber(double number) {
  const int64_t value = QNVInt64FromXPathNumber(number);
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}

QNVTimelineValue QNVTimelineValueFromText(std::string_view text) {
  // Text that is empty or all white space counts as not decimal rather than as zero.
  const size_t start = text.find_first_not_of(kXmlWhiteSpace);
  if (start == std::string_view::npos) return {0, QNVTimelineValue::Fault::kNotDecimal};
  text = text.substr(start, text.find_last_not_of(kXmlWhiteSpace) - start + 1);
  constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  bool tooLarge = false;
  for (char c : text) {
    if (c < '0' || c > '9') return {0, QNVTimelineValue::Fault::kNotDecimal};
    const auto digit = static_cast<uint64_t>(c - '0');
    // value * 10 + digit stays within 2^63 - 1 exactly when value <= (2^63 - 1 - digit) / 10 in
    // integer division. So "9223372036854775807" is read and "9223372036854775808" is out of
    // range.
    if (tooLarge || value > (kLargest - digit) / 10) {
      // Read on: a later character that is no digit makes it no number.
      tooLarge = true;
      continue;
    }
    value = value * 10 + digit;
  }
  if (tooLarge) return {0, QNVTimelineValue::Fault::kOutOfRange};
  return {value, QNVTimelineValue::Fault::kNone};
}

std::optional<platform::URL> QNVUrlFromBase(const std::optional<platform::URL>& base, std::string_view suffix) {
  if (QNVIsAbsoluteReference(suffix)) return platform::URL::parse(suffix);
  if (!base) return std::nullopt;
  // The suffix's fragment is dropped; only its path and query are used.
  const size_t cut = suffix.find_first_of("?#");
  std::string_view suffixPath = suffix.substr(0, cut);
  std::optional<std::string_view> suffixQuery;
  if (cut != std::string_view::npos && suffix[cut] == '?') {
    const std::string_view afterQuery = suffix.substr(cut + 1);
    suffixQuery = afterQuery.substr(0, afterQuery.find('#'));
  }
  std::string path = base->path();
  // Base path "/a/b" and suffix "/c/d.mp4?x=1" give "/a/b/c/d.mp4?x=1". The base's own query is
  // gone because only its path is used.
  if (path.empty() || path.back() != '/') path += '/';
  while (!suffixPath.empty() && suffixPath.front() == '/') suffixPath.remove_prefix(1);
  path += suffixPath;
  if (suffixQuery) path += "?" + std::string(*suffixQuery);
  // Resolving an absolute-path reference removes its dot segments.
  return platform::URL::resolve(path, *base);
}

std::optional<platform::URL> QNVUrlFromReference(std::string_view text, const std::optional<platform::URL>& mpdUrl) {
  // Empty text is refused rather than resolved to the manifest's own URL.
  if (text.empty()) return std::nullopt;
  if (QNVIsAbsoluteReference(text)) return platform::URL::parse(text);
  if (!mpdUrl) return std::nullopt;
  // Uses standard reference resolution, so "../x" and "/x" replace parts of the manifest's path,
  // unlike QNVUrlFromBase, which appends.
  return platform::URL::resolve(text, *mpdUrl);
}

std::optional<platform::URL> QNVDirectoryUrl(const platform::URL& url) {
  std::string path = url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  path = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
  return platform::URL::resolve(path, url);
}

}  // namespace plexora

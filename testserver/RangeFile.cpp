/*
 * Answers requests for a file held in memory as a byte-range host would, with optional faults.
 * parseByteRange reads the Range header, and rangeFileAnswer builds the whole Response from it:
 * status, body, Content-Range, and the pacing and hold fields that the server acts on.
 * serveRangeFile wraps rangeFileAnswer as an answer function that captures the file and a copy of
 * the options. The options' atomics are read at different times: the shared rate once, as the
 * answer is built; the released offset each time the server polls the returned closures.
 */
#include "testserver/RangeFile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>

namespace plexora::testserver {

namespace {

constexpr std::string_view kBytesPrefix = "bytes=";
constexpr const char* kRangeField = "Range";
constexpr const char* kContentRangeField = "Content-Range";
constexpr const char* kAcceptRangesField = "Accept-Ranges";
constexpr const char* kContentTypeField = "Content-Type";
constexpr const char* kBytesUnit = "bytes";
constexpr const char* kMediaType = "video/mp4";
constexpr int kOK = 200;
constexpr int kPartialContent = 206;
constexpr int kRangeNotFound = 404;
constexpr int kRangeNotSatisfiable = 416;
constexpr int kServerError = 500;
// The throttle sends this many pieces a second.
constexpr std::size_t kPiecesPerSecond = 20;
// Longer than any test runs; the server cuts it short when it stops.
constexpr auto kNever = std::chrono::hours(1);

// Parses the whole text as a decimal count. Empty text, a sign, trailing characters or a value too
// large for size_t all give none, so "12x" and "" are refused.
std::optional<std::size_t> number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ByteRange> parseByteRange(const std::string& header) {
  std::string_view text = header;
  if (!text.starts_with(kBytesPrefix)) return std::nullopt;
  text.remove_prefix(kBytesPrefix.size());
  const std::size_t dash = text.find('-');
  // A list such as "bytes=0-1,5-6" is refused, as is text with no dash.
  if (dash == std::string_view::npos || text.find(',') != std::string_view::npos) return std::nullopt;
  // The suffix form "bytes=-500" has an empty first part, so number() refuses it and the header
  // counts as no range.
  const auto first = number(text.substr(0, dash));
  if (!first) return std::nullopt;
  ByteRange range{*first, std::nullopt};
  // "bytes=100-" keeps last empty (to the end). "bytes=100-199" gives {100, 199}. "bytes=200-100"
  // is refused.
  if (dash + 1 < text.size()) {
    range.last = number(text.substr(dash + 1));
    if (!range.last || *range.last < *first) return std::nullopt;
  }
  return range;
}

Response rangeFileAnswer(const std::string& file, const RecordedRequest& request, const RangeFileOptions& options) {
  const auto header = request.header(kRangeField);
  // A missing or unparsable header is treated as no range and ends in 200 with the whole file.
  const auto asked = header ? parseByteRange(*header) : std::nullopt;
  RangeFault fault = options.fault;
  // A request without a parsable range is never spared. With faultFromOffset 1000, "bytes=0-999"
  // is answered normally, while "bytes=1000-" gets the fault.
  if (asked && asked->first < options.faultFromOffset) fault = RangeFault::kNone;

  Response answer;
  answer.headers.emplace_back(kAcceptRangesField, kBytesUnit);
  answer.headers.emplace_back(kContentTypeField, kMediaType);
  // No status is set; the hour's wait ends early only when the server stops, and then the
  // connection is dropped.
  if (fault == RangeFault::kNeverAnswers) {
    answer.delay = kNever;
    answer.dropConnection = true;
    return answer;
  }
  if (fault == RangeFault::kNotFound || fault == RangeFault::kServerError) {
    answer.status = fault == RangeFault::kNotFound ? kRangeNotFound : kServerError;
    // A held range's error waits as its bytes would: sent at once, it could
    // reach the client before what the test holds the range back for.
    if (options.releasedUpTo) {
      // Holds the error until the released offset passes the range's start, or 0 without a range.
      answer.heldUntil = [released = options.releasedUpTo, first = asked ? asked->first : 0] {
        return released->load() > first;
      };
    }
    return answer;
  }
  const std::string total = std::to_string(file.size());
  // kIgnoreRange discards the parsed range, so the answer below is 200 with the whole file.
  const auto range = fault != RangeFault::kIgnoreRange ? asked : std::nullopt;
  if (range && (range->first >= file.size() || fault == RangeFault::kUnsatisfiable)) {
    answer.status = kRangeNotSatisfiable;
    answer.headers.emplace_back(kContentRangeField, "bytes */" + total);
    return answer;
  }
  if (range) {
    // first is below the size here, so size - 1 cannot wrap. For a 1000-byte file,
    // "bytes=900-1999" clamps last to 999, giving 100 bytes and "bytes 900-999/1000".
    const std::size_t last = std::min(range->last.value_or(file.size() - 1), file.size() - 1);
    answer.status = kPartialContent;
    answer.body = file.substr(range->first, last - range->first + 1);
    answer.headers.emplace_back(kContentRangeField,
                                "bytes " + std::to_string(range->first) + "-" + std::to_string(last) + "/" + total);
  } else {
    answer.status = kOK;
    answer.body = file;
  }
  // The body is halved after Content-Range was set, so that header still names the full range; an
  // odd length rounds down.
  if (fault == RangeFault::kTruncated) answer.body.resize(answer.body.size() / 2);
  const std::size_t bytesPerSecond =
      options.sharedBytesPerSecond ? options.sharedBytesPerSecond->load() : options.bytesPerSecond;
  if (bytesPerSecond > 0) {
    // At 200000 bytes a second this gives 10000 bytes every 50 ms. Rates below 20 still send one
    // byte a piece.
    answer.chunkBytes = std::max<std::size_t>(1, bytesPerSecond / kPiecesPerSecond);
    answer.chunkDelay = std::chrono::milliseconds(1000 / kPiecesPerSecond);
  }
  if (options.releasedUpTo) {
    const std::size_t first = range ? range->first : 0;
    // Counts from the body's start: with 1500 released and a range starting at 1000, 500 bytes may
    // go; at or below 1000, none.
    answer.sendableBytes = [released = options.releasedUpTo, first] {
      const std::size_t upTo = released->load();
      return upTo > first ? upTo - first : 0;
    };
  }
  if (fault == RangeFault::kDropMidBody) answer.dropAfterBytes = answer.body.size() / 2;
  if (fault == RangeFault::kWrongLength) answer.declaredLength = answer.body.size() + 1;
  return answer;
}

// The shared pointer keeps the bytes alive for every copy of the function. Later edits to the
// caller's options never reach it, but the atomics they point to do.
AnswerFunction serveRangeFile(std::shared_ptr<const std::string> file, RangeFileOptions options) {
  return [file = std::move(file), options](const RecordedRequest& request) {
    return rangeFileAnswer(*file, request, options);
  };
}

}  // namespace plexora::testserver

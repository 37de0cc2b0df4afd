/*
 * Builds segment URLs from a representation's base and media text by putting a time in place of
 * each $Time$. A template decides once whether every all-digit time gives the same kind of result.
 * Addresses whose time qualifies keep only the shared template and the time text, and build their
 * URL on each url() call. Every other address builds its URL in its constructor and keeps it.
 * Equality compares template and time when both sides are unbuilt, and otherwise compares the
 * built URLs.
 */
#include "util/qnv/dash/QNVDashSegmentUrl.h"

#include <algorithm>

#include "util/qnv/dash/QNVDashManifestText.h"

namespace plexora {
namespace {

constexpr const char* kTimeIdentifier = "$Time$";
// Characters that let a media text name a scheme, authority, query,
// fragment or escape, where digits could change what is built.
constexpr const char* kStructuralCharacters = ":?#%@[]\\";
constexpr const char* kEmptyAuthority = "//";
// Any all-digit time stands for the rest.
constexpr const char* kSampleTime = "0";

bool allDigits(std::string_view text) {
  // An empty text counts as not all digits, so an empty time is built at once.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

QNVDashSegmentTemplate::QNVDashSegmentTemplate(std::optional<platform::URL> base, std::string media)
    : base_(std::move(base)), media_(std::move(media)) {
  // Both tests must pass; with no base only the media text is checked.
  digitsAlwaysAgree_ = media_.find_first_of(kStructuralCharacters) == std::string::npos &&
                       (!base_ || base_->path().find(kEmptyAuthority) == std::string::npos);
  // One sample build stands for every all-digit time, and only when digitsAlwaysAgree_ holds;
  // otherwise makesUrls_ stays false.
  makesUrls_ = digitsAlwaysAgree_ && urlForTime(kSampleTime).has_value();
}

std::optional<platform::URL> QNVDashSegmentTemplate::urlForTime(std::string_view time) const {
  std::string text = media_;
  const size_t identifierLength = std::string_view(kTimeIdentifier).size();
  // The search resumes past the inserted time, so a time text that itself contains $Time$ is not
  // replaced again. For example, "seg-$Time$.m4s" with "1200" gives "seg-1200.m4s".
  for (size_t at = text.find(kTimeIdentifier); at != std::string::npos;
       at = text.find(kTimeIdentifier, at + time.size())) {
    text.replace(at, identifierLength, time);
  }
  return QNVUrlFromBase(base_, text);
}

QNVDashSegmentUrl::QNVDashSegmentUrl(std::optional<platform::URL> url) {
  if (url) url_ = std::make_shared<const platform::URL>(std::move(*url));
}

QNVDashSegmentUrl::QNVDashSegmentUrl(std::shared_ptr<const QNVDashSegmentTemplate> segmentTemplate, std::string time) {
  // Any other time is built now. If that build gives nothing, both pointers stay null and hasUrl()
  // is false.
  if (segmentTemplate->digitsAlwaysAgree() && allDigits(time)) {
    segmentTemplate_ = std::move(segmentTemplate);
    time_ = std::move(time);
  } else if (auto url = segmentTemplate->urlForTime(time)) {
    url_ = std::make_shared<const platform::URL>(std::move(*url));
  }
}

std::optional<platform::URL> QNVDashSegmentUrl::url() const {
  if (!segmentTemplate_) return url_ ? std::optional(*url_) : std::nullopt;
  // A template that makes no URL for digits answers none without trying to build.
  if (!segmentTemplate_->makesUrls()) return std::nullopt;
  return segmentTemplate_->urlForTime(time_);
}

bool QNVDashSegmentUrl::operator==(const QNVDashSegmentUrl& other) const {
  // This fast path needs no build; failing it, both sides are built and compared, so two unbuilt
  // addresses with different times can still be equal.
  if (segmentTemplate_ && other.segmentTemplate_ && time_ == other.time_ &&
      (segmentTemplate_ == other.segmentTemplate_ || *segmentTemplate_ == *other.segmentTemplate_)) {
    return true;
  }
  return url() == other.url();
}

}  // namespace plexora

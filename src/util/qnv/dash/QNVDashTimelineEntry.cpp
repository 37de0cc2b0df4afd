/*
 * Holds one segment's address for each representation, in the order they were added, and answers
 * the URL of the one selected. Addresses come in through addUrl, then a representation is chosen
 * once with selectRepresentation, and url() reads through that choice. Before any choice, url()
 * answers only when a single representation is held. Every method but url() asserts, directly or
 * through the overload it forwards to, that it runs on the media-state queue.
 */
#include "util/qnv/dash/QNVDashTimelineEntry.h"

#include <algorithm>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {
namespace {

constexpr const char* kNoSelectionFormat = "%s Choosing none of %s and %s and %d others";
constexpr const char* kNilUrlMessage = "selectRepresentation called with nil URL";
constexpr const char* kReplacingFormat = "Replacing one video URL with another %s->%s";
constexpr const char* kNilForRepresentationFormat = "getUrlForRepresentation returning nil for rep:%s";
constexpr const char* kAudioExtension = "m4a";
constexpr const char* kEntryName = "QNVDashTimelineEntry";

}  // namespace

std::optional<platform::URL> QNVDashTimelineEntry::url() const {
  // A selection is followed even if it names no held representation; the lookup then logs and
  // answers none.
  if (selectedRepresentationId_) return getUrlForRepresentation(*selectedRepresentationId_);
  if (urls_.size() > 1) {
    // More than one address and no choice is ambiguous: this logs the first and last added and how
    // many others there are (size - 2, at least 0 here), then answers none.
    OV_LOG(kOVAdLogLevelDebug, kNoSelectionFormat, kEntryName,
           QNVDashQuotedManifestText(urls_.front().second.url()->absoluteString()).c_str(),
           QNVDashQuotedManifestText(urls_.back().second.url()->absoluteString()).c_str(),
           static_cast<int>(urls_.size() - 2));
    QNV_SOFT_ASSERT(false, "url called before representation selected");
    return std::nullopt;
  }
  // With no addresses the answer is none; with exactly one, that one is used without a selection.
  if (urls_.empty()) return std::nullopt;
  return urls_.front().second.url();
}

void QNVDashTimelineEntry::addUrl(const std::optional<platform::URL>& url, const std::string& representation) {
  // Wraps a built URL, or none, so it passes the same checks as any other address.
  addUrl(QNVDashSegmentUrl(url), representation);
}

void QNVDashTimelineEntry::addUrl(QNVDashSegmentUrl url, const std::string& representation) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // Addresses that make no URL are dropped with a warning rather than stored.
  if (!url.hasUrl()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kNilUrlMessage);
    return;
  }
  if (representation.empty()) {
    QNV_SOFT_ASSERT(false, "selectRepresentation called with nil representation_id");
    return;
  }
  // The first representation accepted becomes the default, and later adds never change it.
  if (defaultRepresentation_.empty()) defaultRepresentation_ = representation;
  const auto existing =
      std::find_if(urls_.begin(), urls_.end(), [&](const auto& entry) { return entry.first == representation; });
  // A new representation is appended. urls_ keeps insertion order, which availableRepresentations
  // and the log in url() show.
  if (existing == urls_.end()) {
    urls_.emplace_back(representation, std::move(url));
    return;
  }
  // A repeated representation replaces its stored address. A differing URL is logged unless the
  // new one's path ends in m4a.
  if (!(existing->second == url)) {
    const std::optional<platform::URL> replacement = url.url();
    if (replacement->pathExtension() != kAudioExtension) {
      OV_LOG(kOVAdLogLevelWarn, kReplacingFormat,
             QNVDashQuotedManifestText(existing->second.url()->absoluteString()).c_str(),
             QNVDashQuotedManifestText(replacement->absoluteString()).c_str());
    }
  }
  existing->second = std::move(url);
}

std::optional<platform::URL> QNVDashTimelineEntry::getUrlForRepresentation(const std::string& representation) const {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (representation.empty()) {
    QNV_SOFT_ASSERT(false, "getUrlForRepresentation called with nil representation_id");
    return std::nullopt;
  }
  // Linear search; addUrl keeps ids unique, so at most one matches.
  for (const auto& [id, url] : urls_) {
    if (id == representation) return url.url();
  }
  OV_LOG(kOVAdLogLevelWarn, kNilForRepresentationFormat, QNVDashQuotedManifestText(representation).c_str());
  return std::nullopt;
}

void QNVDashTimelineEntry::selectRepresentation(const std::string& representation) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (representation.empty()) {
    QNV_SOFT_ASSERT(false, "selectRepresentation called with nil representation_id");
    return;
  }
  // A second selection trips the soft assert but still replaces the first.
  QNV_SOFT_ASSERT(!selectedRepresentationId_, "Representation selected multiple times");
  selectedRepresentationId_ = representation;
  // Selecting an id with no address is only soft-asserted; url() will then answer none.
  QNV_SOFT_ASSERT(
      std::any_of(urls_.begin(), urls_.end(), [&](const auto& entry) { return entry.first == representation; }),
      "Failed to select a representation that has a valid URL");
}

std::vector<std::string> QNVDashTimelineEntry::availableRepresentations() const {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  std::vector<std::string> ids;
  ids.reserve(urls_.size());
  // Ids come out in the order they were first added.
  for (const auto& entry : urls_) ids.push_back(entry.first);
  return ids;
}

}  // namespace plexora

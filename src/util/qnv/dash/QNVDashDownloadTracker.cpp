/*
 * Keeps a track's download counts: the request in flight with its offset, length and bytes
 * received, a snapshot of where the previous request stopped, and running totals. setRequest opens
 * a request; markBytesReceived adds to both the totals and the request; a finish or a cancel
 * snapshots the request and clears it. clearDataForSeek resets everything except the disk-cache
 * request and the prefetch count.
 */
#include "util/qnv/dash/QNVDashDownloadTracker.h"

#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {
namespace {

constexpr const char* kDashDownloadTrackerDescriptionFormat =
    "<%s %p total:%llu/%llu cur:%llu,%llu/%llu-%s prev:%llu-%s>";
constexpr const char* kDashDownloadTrackerClassName = "QNVDashDownloadTracker";
constexpr const char* kDashDownloadTrackerNil = "(null)";
constexpr const char* kLengthUpdateFormat = "Updating request length for non-zero value: %llu, %s";
constexpr const char* kOverrunFormat = "Received more bytes than expected: %llu, %s";

using ULL = unsigned long long;

// Representation ids are manifest text.
std::string shown(const std::optional<std::string>& text) {
  return QNVDashQuotedManifestText(text, kDashDownloadTrackerNil);
}

}  // namespace

std::string QNVDashDownloadTracker::description() const {
  const std::string current = shown(currentRequestRepresentationId_);
  const std::string last = shown(lastRequestRepresentationId_);
  // Two passes: the first measures the text, the second writes it into a string of exactly that
  // size.
  const int size =
      std::snprintf(nullptr, 0, kDashDownloadTrackerDescriptionFormat, kDashDownloadTrackerClassName,
                    static_cast<const void*>(this), static_cast<ULL>(bytesReceived), static_cast<ULL>(bytesRequested),
                    static_cast<ULL>(currentRequestOffset_), static_cast<ULL>(currentRequestBytesReceived_),
                    static_cast<ULL>(currentRequestLength_), current.c_str(),
                    static_cast<ULL>(lastRequestReceiveOffset_), last.c_str());
  std::string text(static_cast<size_t>(size), '\0');
  // The +1 lets snprintf put its terminator into the string's own trailing null.
  std::snprintf(text.data(), text.size() + 1, kDashDownloadTrackerDescriptionFormat, kDashDownloadTrackerClassName,
                static_cast<const void*>(this), static_cast<ULL>(bytesReceived), static_cast<ULL>(bytesRequested),
                static_cast<ULL>(currentRequestOffset_), static_cast<ULL>(currentRequestBytesReceived_),
                static_cast<ULL>(currentRequestLength_), current.c_str(),
                static_cast<ULL>(lastRequestReceiveOffset_), last.c_str());
  return text;
}

// The running totals are not touched; only the current request's fields are replaced.
void QNVDashDownloadTracker::setRequest(std::shared_ptr<QNVAssetResourceLoadingRequest> request, uint64_t offset,
                                        uint64_t length, std::string representation) {
  QNV_SOFT_ASSERT(!fetchInProgress(), "request reset before finish/cancel");
  resourceLoaderRequest_ = std::move(request);
  currentRequestOffset_ = offset;
  currentRequestLength_ = length;
  currentRequestRepresentationId_ = std::move(representation);
  currentRequestBytesReceived_ = 0;
}

void QNVDashDownloadTracker::markRequestAsFinishedWithRequestLength(uint64_t length) {
  QNV_SOFT_ASSERT(fetchInProgress(), "nil request marked as finished");
  // For example, a current length of 0 with 600 finished becomes 600 silently, while 500 becomes
  // 600 with a warning. A shorter finish length keeps the current one.
  if (currentRequestLength_ < length) {
    if (currentRequestLength_ != 0) {
      OV_LOG(kOVAdLogLevelWarn, kLengthUpdateFormat, static_cast<ULL>(length), description().c_str());
    }
    currentRequestLength_ = length;
  }
  recordStop();
}

void QNVDashDownloadTracker::markRequestAsCanceled() {
  QNV_SOFT_ASSERT(fetchInProgress(), "nil request marked as canceled");
  recordStop();
}

void QNVDashDownloadTracker::recordStop() {
  // Where the request stopped: for example, offset 4000 with 1000 received gives 4000 + 1000 =
  // 5000.
  lastRequestReceiveOffset_ = currentRequestOffset_ + currentRequestBytesReceived_;
  lastRequestRepresentationId_ = currentRequestRepresentationId_;
  // The URL is empty when no request is held.
  lastRequestUrl_ = resourceLoaderRequest_ ? resourceLoaderRequest_->request().url : std::string();
  lastRequestBytesReceived_ = currentRequestBytesReceived_;
  clearCurrentRequestData();
}

void QNVDashDownloadTracker::clearDataForSeek() {
  lastRequestReceiveOffset_ = 0;
  lastRequestRepresentationId_.reset();
  lastRequestUrl_.clear();
  lastRequestBytesReceived_ = 0;
  clearCurrentRequestData();
  bytesRequested = 0;
  bytesReceived = 0;
}

// The running total and the current request's count grow together.
void QNVDashDownloadTracker::markBytesReceived(uint64_t count) {
  bytesReceived += count;
  currentRequestBytesReceived_ += count;
  // An overrun is only logged, and only when the request has a length. For example, a length of
  // 1000 with 1200 received logs a warning.
  if (currentRequestLength_ != 0 && currentRequestBytesReceived_ > currentRequestLength_) {
    OV_LOG(kOVAdLogLevelWarn, kOverrunFormat, static_cast<ULL>(count), description().c_str());
  }
}

void QNVDashDownloadTracker::clearCurrentRequestData() {
  // Dropping the request ends fetchInProgress.
  resourceLoaderRequest_.reset();
  currentRequestOffset_ = 0;
  currentRequestLength_ = 0;
  currentRequestBytesReceived_ = 0;
  currentRequestRepresentationId_.reset();
}

}  // namespace plexora

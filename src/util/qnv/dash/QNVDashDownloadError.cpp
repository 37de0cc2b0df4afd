/*
 * Turns a fetcher's failure, or a body that ended short, into an error whose description names the
 * request's URL. The cause's domain, code and other details are kept, and only the description is
 * replaced. Messages are built with printf-style formats checked by the compiler attribute.
 */
#include "util/qnv/dash/QNVDashDownloadError.h"

#include <algorithm>
#include <cstdarg>
#include <string>

#include "util/OVAdLogger.h"
#include "util/qnv/asset/QNVMp4AtomManager.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {

namespace {

constexpr const char* kDownloadFailedWithStatus = "Request for %s failed with HTTP status %ld";
constexpr const char* kDownloadFailedInTransport = "Request for %s failed: %s";
constexpr const char* kDownloadEndedShort = "Request for %s ended short: received %llu of %llu bytes";
// Statuses in [200, 300) count as success. For example, 206 takes the transport message and 404
// the status message.
constexpr long kDownloadFirstSuccessStatus = 200;
constexpr long kDownloadFirstRedirectStatus = 300;

std::string downloadErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string downloadErrorText(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string text = OVAdFormatV(format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

platform::Error QNVDashDownloadError(const platform::Error& cause, const QNVLoadingRequest& request) {
  const std::string url = QNVDashQuotedUrl(request.request().url);
  const auto& response = request.response();
  // With a success status the body failed on its way: the transport's
  // error says how.
  const bool failedStatus = response && (response->statusCode < kDownloadFirstSuccessStatus ||
                                         response->statusCode >= kDownloadFirstRedirectStatus);
  platform::Dictionary details = cause.userInfo();
  details.set(platform::kLocalizedDescriptionKey,
              failedStatus
                  ? downloadErrorText(kDownloadFailedWithStatus, url.c_str(), response->statusCode)
                  : downloadErrorText(kDownloadFailedInTransport, url.c_str(), cause.localizedDescription().c_str()));
  return platform::Error(cause.domain(), cause.code(), std::move(details));
}

platform::Error QNVDashShortBodyError(int64_t code, const QNVDashDownloadTracker& tracker, uint64_t declaredEnd) {
  // A bare error is returned when the body reached declaredEnd or the request had no URL.
  if (declaredEnd <= tracker.bytesReceived || tracker.lastRequestUrl().empty()) {
    return platform::Error(kQNVAssetLoadingError, code);
  }
  const uint64_t received = tracker.lastRequestBytesReceived();
  // The request's bytes are the last the tracker received.
  const uint64_t start = tracker.bytesReceived - std::min(received, tracker.bytesReceived);
  const std::string url = QNVDashQuotedUrl(tracker.lastRequestUrl());
  platform::Dictionary details;
  details.set(platform::kLocalizedDescriptionKey,
              downloadErrorText(kDownloadEndedShort, url.c_str(), static_cast<unsigned long long>(received),
                                static_cast<unsigned long long>(declaredEnd - start)));
  return platform::Error(kQNVAssetLoadingError, code, std::move(details));
}

}  // namespace plexora

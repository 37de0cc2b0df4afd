#include "util/qnv/dash/QNVDashDownloadError.h"

#include <cstdarg>
#include <string>

#include "util/OVAdLogger.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {

namespace {

constexpr const char* kDownloadFailedWithStatus = "Request for %s failed with HTTP status %ld";
constexpr const char* kDownloadFailedInTransport = "Request for %s failed: %s";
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
  const std::string url = QNVDashQuotedManifestText(request.request().url);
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

}  // namespace plexora

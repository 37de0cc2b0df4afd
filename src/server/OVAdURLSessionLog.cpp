// The one log line of each completed request.
#include "plexora/OVAdSettings.h"
#include "server/OVAdURLSession.h"
#include "util/OVAdLogger.h"

namespace plexora {

namespace {

// Failure lines carry the error's description but no duration; completion lines carry the duration
// and no error.
constexpr const char* kHTTPErrorFormat = "HTTP error, status=%ld, error=%s, bytes=%lu, encoding=%s, url=%s";
constexpr const char* kHTTPCompleteFormat = "HTTP complete, status=%lu, bytes=%ld, encoding=%s, duration=%f, url=%s";
constexpr const char* kNone = "(null)";

// Renders the domain, the numeric code and the quoted localized description as one string, for
// example: Error Domain=D Code=5 "text".
std::string describe(const platform::Error& error) {
  return "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code()) + " \"" +
         error.localizedDescription() + "\"";
}

}  // namespace

void OVAdURLSession::logCompletion(const std::string& requestURL,
                                   const std::optional<platform::HTTPURLResponse>& response,
                                   const platform::Bytes& data, const std::optional<platform::Error>& error,
                                   double duration, const std::optional<std::string>& loggedURL) {
  // An error counts as a failure only when the request URL is not empty (the empty string or "#");
  // otherwise the request is treated as a completion. The result chooses both the level needed
  // below and the format. With no response, nothing is written, even when there is an error.
  const bool failed = error && !isEmptyURL(requestURL);
  // The line's fields are only gathered when it is written.
  if (!response || OVAdSettings::getLogLevel() < (failed ? kOVAdLogLevelError : kOVAdLogLevelDebug)) {
    return;
  }
  const std::string encodingName = response->textEncodingName();
  // An empty encoding name is shown as "(null)" rather than as a blank field.
  const char* encoding = encodingName.empty() ? kNone : encodingName.c_str();
  // When a caller gives loggedURL, it replaces the request URL in the line.
  const std::string& shownURL = loggedURL ? *loggedURL : requestURL;
  if (failed) {
    OV_LOG(kOVAdLogLevelError, kHTTPErrorFormat, response->statusCode, describe(*error).c_str(),
           static_cast<unsigned long>(data.size()), encoding, shownURL.c_str());
  } else {
    OV_LOG(kOVAdLogLevelDebug, kHTTPCompleteFormat, static_cast<unsigned long>(response->statusCode),
           static_cast<long>(data.size()), encoding, duration, shownURL.c_str());
  }
}

}  // namespace plexora

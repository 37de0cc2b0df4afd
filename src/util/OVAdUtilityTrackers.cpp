// Tracker requests: fired once through the shared URL session, never
// retried, their outcome only logged.
#include <string>

#include "server/OVAdURLSession.h"
#include "util/OVAdLogger.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr const char* kAdUtilityTrackersMethodGET = "GET";
constexpr const char* kAdUtilityTrackersMethodPOST = "POST";
constexpr const char* kInternalRequestFormat = "Internal request: %s %s %s";
// Printed in place of a missing response or error, so the log line keeps all three parts.
constexpr const char* kAdUtilityTrackersNone = "(null)";

// Copies each entry of a dictionary value into parameters, overwriting a key already there; a
// value of any other kind adds nothing.
void addEntries(const platform::Value& source, platform::Dictionary& parameters) {
  if (!source.isDictionary()) {
    return;
  }
  for (const auto& [key, value] : source.asDictionary()) {
    parameters.set(key, value);
  }
}

std::string adUtilityTrackersDescribe(const std::optional<platform::HTTPURLResponse>& response) {
  if (!response) {
    return kAdUtilityTrackersNone;
  }
  return "<" + response->url + " status=" + std::to_string(response->statusCode) + ">";
}

std::string adUtilityTrackersDescribe(const std::optional<platform::Error>& error) {
  if (!error) {
    return kAdUtilityTrackersNone;
  }
  return "Error Domain=" + error->domain() + " Code=" + std::to_string(error->code()) + " \"" +
         error->localizedDescription() + "\"";
}

}  // namespace

// With no post data, sendRequestInternal sends only extraData's entries, as a GET.
void OVAdUtility::logTracker(const std::string& url, const platform::Value& extraData) {
  sendRequestInternal(url, extraData, platform::Value());
}

void OVAdUtility::sendRequestInternal(const std::string& url, const platform::Value& extraData,
                                      const platform::Value& postData) {
  // An empty URL sends nothing and logs nothing.
  if (url.empty()) {
    return;
  }
  platform::Dictionary parameters;
  addEntries(extraData, parameters);
  // Post data goes in after extraData, so on a shared key its value wins.
  addEntries(postData, parameters);
  // Only a non-empty post dictionary makes the request a POST; for example extraData {a:1} with
  // empty postData sends a GET carrying a=1.
  const bool posts = postData.isDictionary() && !postData.asDictionary().empty();

  OVAdURLSession::sharedSession()->requestWithURL(
      url, posts ? kAdUtilityTrackersMethodPOST : kAdUtilityTrackersMethodGET, platform::Value(std::move(parameters)),
      [](const std::shared_ptr<OVAdURLSessionTaskContainer>&, const std::optional<platform::HTTPURLResponse>& response,
         const platform::Bytes& data, const std::optional<platform::Error>& error, double) {
        // Only the body's byte count is logged, never its content.
        const std::string body = "<" + std::to_string(data.size()) + " bytes>";
        OV_LOG(kOVAdLogLevelVerbose, kInternalRequestFormat, adUtilityTrackersDescribe(response).c_str(), body.c_str(),
               adUtilityTrackersDescribe(error).c_str());
      });
}

}  // namespace plexora

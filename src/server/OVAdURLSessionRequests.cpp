// Building requests and deciding whom to trust: the parts of the URL session
// that depend on nothing but their arguments and the SSL switch.
#include <algorithm>
#include <cctype>

#include "server/OVAdURLSession.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr const char* kMethodGET = "GET";
constexpr const char* kMethodPOST = "POST";
constexpr const char* kAdURLSessionRequestsContentTypeField = "Content-Type";
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
// "#" counts as an empty URL, the same as the empty string; see isEmptyURL.
constexpr std::string_view kEmptyURL = "#";

// The size check comes first so that the start passed to substr cannot wrap below zero. An empty
// suffix matches any text.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The query goes before a fragment: after it, the server would never see it.
std::string urlWithQuery(const std::string& url, const std::string& query) {
  // find gives npos when there is no '#', and min clamps that to the size. The whole URL is then
  // the head and the tail is empty. Example: "a?b=1#f" with "c=2" gives "a?b=1&c=2#f".
  const std::size_t fragmentStart = std::min(url.find('#'), url.size());
  std::string joined = url.substr(0, fragmentStart);
  // Use '&' when the URL already has a query, so existing parameters are kept.
  joined += joined.find('?') == std::string::npos ? '?' : '&';
  joined += query;
  joined += url.substr(fragmentStart);
  return joined;
}

}  // namespace

platform::URLSessionConfiguration OVAdURLSession::defaultConfiguration() {
  // Only the request timeout is set; every other field keeps the platform's default.
  platform::URLSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = kRequestTimeout;
  return configuration;
}

platform::URLRequest OVAdURLSession::urlRequestWithURL(const std::string& url,
                                                       const std::optional<std::string>& httpMethod,
                                                       const platform::Value& queryParameters) {
  // The query is built once. POST sends it as a form body, GET appends it to the URL, and any
  // other method sends it nowhere.
  const std::string query = OVAdUtility::createQueryStringFromParameters(queryParameters);
  // With no method, the request is a GET. The comparisons below are case-sensitive, so "post"
  // matches neither branch.
  const std::string method = httpMethod.value_or(kMethodGET);

  platform::URLRequest request(url);
  if (method == kMethodPOST) {
    request.setValue(kFormContentType, kAdURLSessionRequestsContentTypeField);
    request.setBody(query);
  } else if (method == kMethodGET && !query.empty()) {
    // An empty query leaves the URL untouched, so no bare '?' is added.
    request.url = urlWithQuery(url, query);
  }
  request.httpMethod = method;
  return request;
}

bool OVAdURLSession::isEmptyURL(std::string_view url) { return url.empty() || url == kEmptyURL; }

bool OVAdURLSession::isSandboxHost(std::string_view host) {
  if (host.empty()) {
    return false;
  }
  // The host is lowercased first, so both suffix tests and the marker test ignore case. A host
  // matches if it ends in the sandbox suffix, or if it contains the data-centre marker and ends in
  // the network suffix.
  std::string lowered(host);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
  if (endsWith(lowered, kOVAdSandboxDomainSuffix)) {
    return true;
  }
  return lowered.find(kOVAdDataCentreMarker) != std::string::npos && endsWith(lowered, kOVAdNetworkDomainSuffix);
}

void OVAdURLSession::setSSLValidationDisabled(bool disabled) {
  // Guarded by mutex_ so that a reader on another thread sees either the old value or the new one.
  std::lock_guard lock(mutex_);
  sslValidationDisabled_ = disabled;
}

bool OVAdURLSession::isSSLValidationDisabled() const {
  std::lock_guard lock(mutex_);
  return sslValidationDisabled_;
}

bool OVAdURLSession::acceptsServerTrustWithoutValidation(std::string_view host) const {
  // Validation is skipped only when the switch is on and the host is a sandbox host. With the
  // switch on, any other host still goes through normal validation.
  return isSSLValidationDisabled() && isSandboxHost(host);
}

}  // namespace plexora

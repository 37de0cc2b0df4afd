/*
 * Stands in for a logging service that receives batches of events and answers with per-event
 * codes. answer reads a JSON "payload" form field, records each event and its token, and replies
 * with a JSON array. Codes come first from per-event-id queues filled by scriptCodes, then from a
 * default code. A single mutex guards the scripts, the recorded events, the batch counter and the
 * default code, so tests can script and inspect from other threads.
 */
#include "testserver/adserver/LoggingEndpoint.h"

#include <nlohmann/json.hpp>

namespace plexora::testserver {

namespace {

constexpr const char* kPayloadField = "payload";
constexpr const char* kEventsKey = "events";
constexpr const char* kTokensKey = "tokens";
constexpr const char* kIdKey = "id";
constexpr const char* kTokenIdKey = "token_id";
constexpr const char* kLogTypeKey = "type";
constexpr const char* kLogCodeKey = "code";
constexpr const char* kLogJSONType = "application/json";
constexpr int kBadRequest = 400;

// Returns an empty string when the object is not an object, lacks the key, or holds a non-string
// value.
std::string stringAt(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The parsed payload when it has an "events" array and a "tokens" object.
std::optional<nlohmann::json> payloadOf(const RecordedRequest& request) {
  // Only the first "payload" field is examined; any later ones are ignored.
  for (const auto& [name, value] : request.formFields()) {
    if (name != kPayloadField) continue;
    // Non-throwing parse: malformed text yields a discarded value, which fails the object check
    // below.
    nlohmann::json payload = nlohmann::json::parse(value, nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    const auto events = payload.find(kEventsKey);
    const auto tokens = payload.find(kTokensKey);
    if (events == payload.end() || !events->is_array() || tokens == payload.end() || !tokens->is_object()) {
      return std::nullopt;
    }
    return payload;
  }
  return std::nullopt;
}

}  // namespace

Response LoggingEndpoint::answer(const RecordedRequest& request) {
  const std::optional<nlohmann::json> payload = payloadOf(request);
  if (!payload) return Response::text(kBadRequest, "");
  const nlohmann::json& tokens = (*payload)[kTokensKey];

  nlohmann::json answer = nlohmann::json::array();
  // codeFor takes no lock of its own and relies on this one.
  std::lock_guard lock(mutex_);
  ++batches_;
  for (const nlohmann::json& event : (*payload)[kEventsKey]) {
    AcknowledgedEvent received;
    received.eventId = stringAt(event, kIdKey);
    received.tokenId = stringAt(event, kTokenIdKey);
    // An event without a string token_id looks up the empty key; a missing token is recorded as
    // empty.
    received.token = stringAt(tokens, received.tokenId.c_str());
    received.type = stringAt(event, kLogTypeKey);
    received.code = codeFor(received.eventId);
    // Events whose code is nullopt are still recorded but left out of the reply.
    if (received.code) {
      answer.push_back({{kIdKey, received.eventId}, {kLogCodeKey, *received.code}});
    }
    events_.push_back(std::move(received));
  }
  Response response = Response::text(200, answer.dump());
  response.headers = {{"Content-Type", kLogJSONType}};
  return response;
}

// Consumes one scripted entry per call: after scriptCodes("e1", {"X", nullopt}), three batches
// containing e1 get "X", no code, then defaultCode_.
std::optional<std::string> LoggingEndpoint::codeFor(const std::string& eventId) {
  const auto script = scripts_.find(eventId);
  if (script == scripts_.end() || script->second.empty()) return defaultCode_;
  std::optional<std::string> code = std::move(script->second.front());
  script->second.pop_front();
  return code;
}

void LoggingEndpoint::setDefaultCode(std::optional<std::string> code) {
  std::lock_guard lock(mutex_);
  defaultCode_ = std::move(code);
}

void LoggingEndpoint::scriptCodes(const std::string& eventId, std::vector<std::optional<std::string>> codes) {
  std::lock_guard lock(mutex_);
  auto& script = scripts_[eventId];
  // Appends to any codes still queued rather than replacing them.
  script.insert(script.end(), codes.begin(), codes.end());
}

std::vector<AcknowledgedEvent> LoggingEndpoint::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t LoggingEndpoint::batchCount() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

void LoggingEndpoint::clear() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
  events_.clear();
  batches_ = 0;
  // Resets to kAcceptedCode rather than to no code.
  defaultCode_ = kAcceptedCode;
}

}  // namespace plexora::testserver

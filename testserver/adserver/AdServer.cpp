/*
 * Runs a fake ad server on a TestServer. It routes ad loads, logging, trackers, rewards and
 * fixture media, answers an ad load by the placement field of its form, and lets tests read back
 * what arrived. A placement's answer comes from its one-shot queue first, then from the set
 * answers (built-ins included), and otherwise from the fixture of the same name. responseOf turns
 * that AdAnswer into a JSON response with the server's base URL substituted. The answer maps are
 * shared between the test's thread and the handler threads under mutex_, and each answer on these
 * routes carries "Connection: close".
 */
#include "testserver/adserver/AdServer.h"

#include <nlohmann/json.hpp>

#include "testserver/RangeFile.h"
#include "testserver/adserver/FixtureMedia.h"

namespace plexora::testserver {

namespace {

using namespace std::chrono_literals;

constexpr const char* kPost = "POST";
constexpr const char* kJSONType = "application/json";
constexpr const char* kBannerFixture = "banner";
constexpr const char* kUnknownPlacementMessage = "Unknown placement";
constexpr std::int64_t kServerErrorCode = 2000;
constexpr int kServerFailureStatus = 500;
constexpr int kMethodNotAllowed = 405;
constexpr int kAdServerNotFound = 404;
constexpr auto kSlowDelay = 3s;

constexpr const char* kBidIDKey = "bid_id";
constexpr const char* kBidTypeKey = "type";
constexpr const char* kBidTypeCreative = "CREATIVE";
constexpr const char* kBidPayloadKey = "payload";
constexpr const char* kBidPlacementKey = "placement_id";
constexpr const char* kBidTemplateKey = "template";

// The library's shared session outlives a test's server: a kept-alive
// connection would hold the server's stop for a second.
Response closing(Response response) {
  response.headers.emplace_back("Connection", "close");
  return response;
}

// The text under `key`; empty when it is absent or no text (a fixture may
// be broken on purpose).
std::string textAt(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// What a fixture answers, in a few words.
std::string describeFixture(const std::string& text) {
  // Parsing with exceptions off turns malformed or empty text into a value that is no object,
  // described as "no JSON object".
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return "no JSON object";
  const std::string type = textAt(document, "type");
  const std::string message = textAt(document, "message");
  if (type != "ads") {
    const auto code = document.find("code");
    // For {"type":"error","code":2000,"message":"x"} this gives "error 2000: x".
    const std::string number = code != document.end() && code->is_number() ? " " + code->dump() : "";
    return type + number + (message.empty() ? "" : ": " + message);
  }
  const nlohmann::json* ads = nullptr;
  const auto placements = document.find("placements");
  // Only the first placement's ads are described.
  if (placements != document.end() && placements->is_array() && !placements->empty() &&
      (*placements)[0].is_object() && (*placements)[0].contains("ads")) {
    ads = &(*placements)[0]["ads"];
  }
  if (ads == nullptr || !ads->is_array() || ads->empty()) return "ads: none";
  std::string adapters;
  // Two ads, one with adapter "a" and one without, give "ads: 2 (a, ?)".
  for (const nlohmann::json& ad : *ads) {
    if (!adapters.empty()) adapters += ", ";
    const std::string adapter = ad.is_object() ? textAt(ad, "adapter") : std::string();
    adapters += adapter.empty() ? "?" : adapter;
  }
  return "ads: " + std::to_string(ads->size()) + " (" + adapters + ")";
}

std::string placementOf(const RecordedRequest& request) {
  // The first field with this name wins. Without one, the placement is empty text and is looked up
  // like any other.
  for (const auto& [name, value] : request.formFields()) {
    if (name == kAdServerPlacementField) return value;
  }
  return {};
}

}  // namespace

AdServer::AdServer(std::filesystem::path fixtureDirectory, TestServerOptions options)
    : fixtures_(std::move(fixtureDirectory)), server_(options) {
  // Built-ins go in before any route exists; nothing is served until start().
  installBuiltInAnswers();
  server_.on(kAdServerAdPath, [this](const RecordedRequest& request) { return closing(answerLoad(request)); });
  server_.on(kAdServerLoggingPath, [this](const RecordedRequest& request) {
    // Only POST reaches the logging answer; other methods get an empty 405.
    return closing(request.method == kPost ? logging_.answer(request) : Response::text(kMethodNotAllowed, ""));
  });
  // Every path under the tracker prefix gets an empty 200; TestServer::on hands each request a
  // copy.
  server_.on(kAdServerTrackerPrefix, closing(Response::text(200, "")), Match::Prefix);
  server_.on(kAdServerRewardPath, [](const RecordedRequest& request) {
    return closing(request.method == kPost ? Response::text(200, "") : Response::text(kMethodNotAllowed, ""));
  });
  server_.on(kFixtureMediaPrefix, [this](const RecordedRequest& request) { return closing(answerMedia(request)); },
             Match::Prefix);
}

std::vector<std::pair<std::string, std::string>> AdServer::placements(const FixtureLibrary& fixtures) {
  std::vector<std::pair<std::string, std::string>> list;
  // A fixture that cannot be read is described from empty text, so as "no JSON object".
  for (const std::string& name : fixtures.names()) list.emplace_back(name, describeFixture(fixtures.read(name).value_or("")));
  list.emplace_back(kNotJSONPlacement, "built in: a body that is no JSON");
  list.emplace_back(kTruncatedPlacement, "built in: the banner cut off halfway");
  list.emplace_back(kServerFailurePlacement, "built in: HTTP 500");
  list.emplace_back(kDroppedPlacement, "built in: the connection dropped, no answer");
  list.emplace_back(kSlowPlacement, "built in: the banner after three seconds");
  return list;
}

void AdServer::start() { server_.start(); }

AdServer::~AdServer() { stop(); }

void AdServer::stop() { server_.stop(); }

std::string AdServer::adURL() const { return server_.url(kAdServerAdPath); }

std::string AdServer::loggingURL() const { return server_.url(kAdServerLoggingPath); }

std::string AdServer::trackerURL(std::string_view name) const {
  return server_.url(std::string(kAdServerTrackerPrefix) + std::string(name));
}

// insert_or_assign lets a reset restore built-ins that a test replaced with setAnswer. The
// constructor calls this without the lock, before any handler can run.
void AdServer::installBuiltInAnswers() {
  answers_.insert_or_assign(kNotJSONPlacement, AdAnswer::notJSON());
  answers_.insert_or_assign(kTruncatedPlacement, AdAnswer::truncated(kBannerFixture));
  answers_.insert_or_assign(
      kServerFailurePlacement,
      AdAnswer::error(kServerErrorCode, "Internal server error").withStatus(kServerFailureStatus));
  answers_.insert_or_assign(kDroppedPlacement, AdAnswer::noFill().dropped());
  answers_.insert_or_assign(kSlowPlacement, AdAnswer::fixture(kBannerFixture).delayed(kSlowDelay));
}

void AdServer::setAnswer(std::string placementID, AdAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(std::move(placementID), std::move(answer));
}

void AdServer::enqueueAnswer(std::string placementID, AdAnswer answer) {
  std::lock_guard lock(mutex_);
  // One-shot answers for a placement are used first-in, first-out, each once.
  oneShotAnswers_[std::move(placementID)].push_back(std::move(answer));
}

void AdServer::resetAnswers() {
  std::lock_guard lock(mutex_);
  answers_.clear();
  oneShotAnswers_.clear();
  // Only the tests' own answers are lost; the built-in placements answer as before.
  installBuiltInAnswers();
}

AdAnswer AdServer::answerFor(const std::string& placementID) {
  std::lock_guard lock(mutex_);
  const auto queued = oneShotAnswers_.find(placementID);
  // An emptied queue stays in the map and falls through to the set answers.
  if (queued != oneShotAnswers_.end() && !queued->second.empty()) {
    AdAnswer answer = std::move(queued->second.front());
    queued->second.pop_front();
    return answer;
  }
  const auto set = answers_.find(placementID);
  // A set answer is copied, so it serves every later load. An unknown placement names a fixture
  // file.
  return set != answers_.end() ? set->second : AdAnswer::fixture(placementID);
}

Response AdServer::answerLoad(const RecordedRequest& request) {
  if (request.method != kPost) return Response::text(kMethodNotAllowed, "");
  return responseOf(answerFor(placementOf(request)));
}

Response AdServer::answerMedia(const RecordedRequest& request) const {
  // The name is the path after the media prefix. Images are tried first, then videos, but only
  // when mediaDirectory_ is set.
  const std::string_view name = std::string_view(request.path).substr(std::string_view(kFixtureMediaPrefix).size());
  std::optional<FixtureImage> image = fixtureImage(fixtures_, name);
  if (!image) {
    const std::optional<std::string> video = mediaDirectory_ ? fixtureVideo(*mediaDirectory_, name) : std::nullopt;
    // Videos get byte ranges with default options: no fault, no throttle and no hold.
    return video ? rangeFileAnswer(*video, request, {}) : Response::text(kAdServerNotFound, "");
  }
  Response response = Response::text(200, std::move(image->body));
  // The headers are replaced, leaving only the image's own Content-Type.
  response.headers = {{"Content-Type", std::move(image->contentType)}};
  return response;
}

std::optional<std::string> AdServer::bodyOf(const AdAnswer& answer) const {
  // A fixture answer's text names a file to read, and a missing file gives none; other sources use
  // the text as the body itself.
  std::optional<std::string> text =
      answer.source() == AdAnswer::Source::Fixture ? fixtures_.read(answer.text()) : answer.text();
  if (!text) return std::nullopt;
  std::string body = substituteBaseURL(std::move(*text), server_.baseURL());
  // Halving happens after substitution, so it measures the substituted text; 101 bytes keep 50.
  if (answer.isTruncated()) body.resize(body.size() / 2);
  return body;
}

Response AdServer::responseOf(const AdAnswer& answer) const {
  // A dropped answer builds no body but keeps its delay.
  if (answer.dropsConnection()) return Response::dropped(answer.delay());
  std::optional<std::string> body = bodyOf(answer);
  // An unreadable fixture is answered with an error body, but the status stays the answer's own.
  if (!body) body = bodyOf(AdAnswer::error(kServerErrorCode, kUnknownPlacementMessage));
  Response response = Response::text(answer.status(), std::move(*body), answer.delay());
  response.headers = {{"Content-Type", kJSONType}};
  return response;
}

std::optional<std::string> AdServer::creativeBidPayload(const std::string& placementID, std::int64_t bidID,
                                                        std::int64_t templateID) const {
  std::optional<std::string> creative = bodyOf(AdAnswer::fixture(placementID));
  if (!creative) return std::nullopt;
  // The creative's JSON goes in as a string, the bid ID as decimal text and the template as a
  // number. ordered_json keeps the keys in this order.
  const nlohmann::ordered_json payload = {{kBidIDKey, std::to_string(bidID)},
                                          {kBidTypeKey, kBidTypeCreative},
                                          {kBidPayloadKey, *creative},
                                          {kBidPlacementKey, placementID},
                                          {kBidTemplateKey, templateID}};
  return payload.dump();
}

std::vector<RecordedRequest> AdServer::adRequests() const {
  std::vector<RecordedRequest> loads;
  // Moves each matching entry out of the list that requests() returns.
  for (RecordedRequest& request : server_.requests()) {
    // An exact match on the path alone, since the query is split off when the request is recorded.
    if (request.path == kAdServerAdPath) loads.push_back(std::move(request));
  }
  return loads;
}

std::vector<TrackerHit> AdServer::trackerHits() const {
  const std::string_view prefix = kAdServerTrackerPrefix;
  std::vector<TrackerHit> hits;
  for (const RecordedRequest& request : server_.requests()) {
    if (!request.path.starts_with(prefix)) continue;
    const std::string_view name = std::string_view(request.path).substr(prefix.size());
    // The name is the rest of the path after the prefix, passed through percentDecode, together
    // with the method and the query items.
    hits.push_back({request.method, percentDecode(name), request.queryItems()});
  }
  return hits;
}

std::vector<Fields> AdServer::rewardRequests() const {
  std::vector<Fields> rewards;
  for (const RecordedRequest& request : server_.requests()) {
    // GETs to the reward path got 405 and are left out.
    if (request.path == kAdServerRewardPath && request.method == kPost) rewards.push_back(request.formFields());
  }
  return rewards;
}

void AdServer::clearReceived() {
  // Clears the request log and the logging records; the answers set for placements stay.
  server_.clearRequests();
  logging_.clear();
}

}  // namespace plexora::testserver

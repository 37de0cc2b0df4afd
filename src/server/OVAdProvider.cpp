/*
 * Fetches an ad answer for one environment at a time and hands the result to a weakly held
 * delegate on the main queue. Each load is first checked against the load throttle, which may
 * answer from its cache or with a too-frequent error. Otherwise a bid payload that carries a
 * server response is parsed directly, or the request parameters are POSTed to the delivery
 * endpoint; a 200 answer is parsed on the session's transfer thread before it crosses to the main
 * queue. Two counters keep stale work out: loadGeneration_, bumped by each load past the throttle
 * and by destroy, discards answers of earlier loads, and cancelGeneration_, bumped only by cancel,
 * drops delegate calls queued before it.
 */
#include "server/OVAdProvider.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <utility>

#include "dto/OVAdBidPayload.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainPostBatch.h"
#include "platform/net/URLError.h"
#include "plexora/OVAdSettings.h"
#include "server/OVAdEnvironmentData.h"
#include "server/OVAdLoadThrottle.h"
#include "server/OVAdURLSession.h"
#include "server/OVAdURLSessionTaskContainer.h"
#include "util/OVAdError.h"
#include "util/OVAdLogger.h"

namespace plexora {
namespace {

constexpr const char* kAdProviderPostMethod = "POST";
constexpr const char* kMakingFirstRequestMessage = "Making first request to %s";
constexpr const char* kRequestParametersMessage = "Ad request parameters:";
constexpr const char* kRequestParameterMessage = "    %s = %s";
constexpr const char* kRequestErrorMessage = "Ad request error: %s";
constexpr const char* kCancelledRequestsMessage = "Cancelled %lu active network requests";
constexpr const char* kUrlDetailKey = "url";
constexpr const char* kNoValueText = "(null)";
constexpr long kAdProviderStatusOK = 200;
// The largest ad answer read. A real one, a placement's few candidates with
// their markup and trackers, is some tens of kilobytes and stays far below
// a megabyte; a larger one is a fault or a hostile server, and reading it
// whole would cost the host memory and parse time for nothing. It fails as
// a server error (the session logs the cause, "resource exceeds maximum
// size") once its announced length or its first 4 MiB show it is larger.
constexpr std::size_t kLargestAdAnswer = std::size_t{4} * 1024 * 1024;

// The order of a localised comparison for the ASCII keys the request uses:
// letter case aside first.
bool localizedLess(const std::string& a, const std::string& b) {
  // Keys equal apart from case fall back to byte order, so uppercase comes first. "Zeta" sorts
  // after "alpha" although 'Z' is below 'a', and "AB" sorts before "ab".
  const auto lower = [](unsigned char c) { return std::tolower(c); };
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [&](char x, char y) { return lower(x) < lower(y); });
  const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                    [&](char x, char y) { return lower(x) < lower(y); });
  return less || (!greater && a < b);
}

bool isTimeout(const platform::Error& error) {
  // Only a URL-domain timeout counts; other network failures are reported as server errors.
  return error.domain() == platform::kURLErrorDomain && error.code() == platform::kURLErrorTimedOut;
}

}  // namespace

std::shared_ptr<OVAdProvider> OVAdProvider::init() { return initWithDelegate({}); }

std::shared_ptr<OVAdProvider> OVAdProvider::initWithDelegate(std::weak_ptr<OVAdProviderDelegate> delegate) {
  return initWithDelegate(std::move(delegate), nullptr);
}

std::shared_ptr<OVAdProvider> OVAdProvider::initWithDelegate(std::weak_ptr<OVAdProviderDelegate> delegate,
                                                             std::shared_ptr<OVAdURLSession> session) {
  // The provider is always owned by a shared_ptr, which weak_from_this in the request and dispatch
  // paths relies on.
  return std::shared_ptr<OVAdProvider>(new OVAdProvider(std::move(delegate), std::move(session)));
}

OVAdProvider::OVAdProvider(std::weak_ptr<OVAdProviderDelegate> delegate, std::shared_ptr<OVAdURLSession> session)
    : delegate_(std::move(delegate)), session_(std::move(session)) {
  // destroy sets up the empty state and bumps loadGeneration_ once before any load.
  destroy();
}

OVAdProvider::~OVAdProvider() = default;

void OVAdProvider::loadAdWithEnvironmentData(std::shared_ptr<OVAdEnvironmentData> environmentData) {
  if (!environmentData) {
    return;
  }
  // A throttled load never reaches the network. A cached answer is delivered as a success and
  // leaves any running load alone; without one, the running load is ended and the too-frequent
  // error is dispatched.
  if (OVAdConnectionUtility::shouldThrottleFrequentLoadForEnvironmentData(environmentData.get())) {
    auto cached = OVAdConnectionUtility::cachedResponseForEnvironmentData(environmentData.get());
    if (cached) {
      dispatchSuccess(std::move(cached));
    } else {
      destroy();
      dispatchError(OVAdError::getNSError(kOVAdErrorCodeLoadTooFrequently));
    }
    return;
  }
  // Bumping the generation makes the main queue drop any answer still coming for a previous
  // request; the old containers are also dropped from requestQueue_ here.
  ++loadGeneration_;
  // Made when a parse needs it: an answer from the server is parsed where it
  // arrives.
  parsingQueue_.reset();
  requestQueue_.clear();
  adParser_ = std::make_shared<OVAdProviderResponseParser>();
  environmentData_ = std::move(environmentData);
  // A bid payload that already holds the server's answer is parsed without a request.
  if (maybeHandleBidPayload(environmentData_->bidPayload())) {
    return;
  }
  makeFirstAdRequestWithParameters(environmentData_->adRequestParameters());
}

bool OVAdProvider::maybeHandleBidPayload(const std::shared_ptr<const OVAdBidPayload>& bidPayload) {
  if (!bidPayload || !bidPayload->hasServerResponse()) {
    return false;
  }
  parseResponseFromData(*bidPayload->serverResponse());
  return true;
}

void OVAdProvider::makeFirstAdRequestWithParameters(platform::Dictionary parameters) {
  const std::string deliveryUrl = OVAdSettings::getDeliveryEndpoint();
  OV_LOG(kOVAdLogLevelDebug, kMakingFirstRequestMessage, deliveryUrl.c_str());
  logRequestParameters(parameters);

  const std::weak_ptr<OVAdProvider> weakSelf = weak_from_this();
  // The generation is captured now, so an answer that arrives after another load or a destroy is
  // discarded.
  const std::uint64_t generation = loadGeneration_;
  // The parser is captured by value, so the parse still has one after a later load or destroy
  // resets adParser_.
  auto handler = [weakSelf, generation, deliveryUrl, parser = adParser_](
                     const std::shared_ptr<OVAdURLSessionTaskContainer>&,
                     const std::optional<platform::HTTPURLResponse>& response, const platform::Bytes& data,
                     const std::optional<platform::Error>& error, double) {
    // A provider that is already gone is not parsed for. A provider still alive may have moved on
    // to another load, which only the check on the main queue can tell.
    if (weakSelf.expired()) {
      return;
    }
    // Parsed where the answer arrives, on the session's transfer thread and
    // off the main thread, so that it crosses threads once, to the main
    // queue, ready to use. Whether it still belongs to the running load is
    // only known there. What the parse queues for the main queue (the
    // conversion cookies) goes with the outcome: the main thread wakes once.
    const platform::MainPostBatch batch;
    if (isSuccessfulAnswer(response, error)) {
      ParseOutcome parsed = parse(*parser, data);
      // Only an answer that is neither ads nor an error is described.
      std::optional<std::string> responseText;
      // The excerpt is taken here from the raw data, which itself is not passed on to the main
      // queue.
      if (needsResponseText(parsed)) {
        responseText = responseExcerpt(data);
      }
      platform::DispatchQueue::main()->async([weakSelf, generation, parsed = std::move(parsed),
                                              responseText = std::move(responseText)]() mutable {
        const auto self = weakSelf.lock();
        if (self && self->loadGeneration_ == generation) {
          self->handleParsedAnswer(std::move(parsed), std::move(responseText));
        }
      });
      return;
    }
    // The server's error document, if any, is read on the main queue.
    platform::DispatchQueue::main()->async(
        [weakSelf, generation, deliveryUrl, response, body = data, error]() {
          const auto self = weakSelf.lock();
          if (self && self->loadGeneration_ == generation) {
            self->handleAdResponse(response, body, error, deliveryUrl);
          }
        });
  };
  // Without an injected session, the shared one is used.
  const std::shared_ptr<OVAdURLSession> session = session_ ? session_ : OVAdURLSession::sharedSession();
  platform::URLRequest request =
      OVAdURLSession::urlRequestWithURL(deliveryUrl, kAdProviderPostMethod, platform::Value(std::move(parameters)));
  request.maximumBodyLength = kLargestAdAnswer;
  // The handler runs on the transfer thread, which parsing where the answer arrives relies on; the
  // container is kept so that cancel can stop it.
  requestQueue_.push_back(session->requestWithURLRequest(std::move(request), std::move(handler),
                                                         OVAdURLSession::HandlerThread::TransferThread));
}

void OVAdProvider::logRequestParameters(const platform::Dictionary& parameters) const {
  // At log level 0 or below, no parameters are logged or sorted.
  if (OVAdSettings::getLogLevel() <= 0) {
    return;
  }
  OV_LOG(kOVAdLogLevelLog, "%s", kRequestParametersMessage);
  std::vector<std::pair<std::string, std::string>> lines;
  lines.reserve(parameters.size());
  for (const auto& [key, value] : parameters) {
    // A value with no text form is logged as "(null)".
    lines.emplace_back(key, value.text().value_or(kNoValueText));
  }
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return localizedLess(a.first, b.first); });
  for (const auto& [key, value] : lines) {
    OV_LOG(kOVAdLogLevelLog, kRequestParameterMessage, key.c_str(), value.c_str());
  }
}

bool OVAdProvider::needsResponseText(const ParseOutcome& parsed) {
  const auto* response = std::get_if<std::shared_ptr<OVAdProviderResponse>>(&parsed);
  // An outcome that is not a response, a null response, or a response of any type other than Ads
  // or Error needs the text; an Ads or Error response does not.
  return !response || !*response ||
         ((*response)->type() != OVAdProviderResponseType::Ads && (*response)->type() != OVAdProviderResponseType::Error);
}

bool OVAdProvider::isSuccessfulAnswer(const std::optional<platform::HTTPURLResponse>& response,
                                      const std::optional<platform::Error>& error) {
  // Any error, a missing response or a status other than 200 fails, so a 204 or a 201 goes down
  // the error path.
  return !error && response && response->statusCode == kAdProviderStatusOK;
}

void OVAdProvider::handleAdResponse(const std::optional<platform::HTTPURLResponse>& response,
                                    const platform::Bytes& data, const std::optional<platform::Error>& error,
                                    const std::string& deliveryUrl) {
  // The load time is stamped whether or not the answer succeeded, so a failed load also starts the
  // throttle window.
  OVAdConnectionUtility::setLastLoadTime(platform::Clock::current()->wallTime(), environmentData_.get());
  if (isSuccessfulAnswer(response, error)) {
    parseResponseFromData(data);
    return;
  }
  // The load ends before the delegate is checked, so even with no delegate the provider is left
  // empty.
  destroy();
  if (!delegate()) {
    return;
  }
  // A timeout becomes a network error, and every other failure, a non-200 status included, becomes
  // a server error. An empty body passes no JSON to read, and the delivery URL goes into the
  // error's details.
  const std::int64_t code = error && isTimeout(*error) ? kOVAdErrorCodeNetworkError : kOVAdErrorCodeServerError;
  std::optional<platform::ByteView> body;
  if (!data.empty()) {
    body = platform::ByteView(data);
  }
  dispatchError(OVAdError::getErrorFromJSON(body, code, std::nullopt, platform::Dictionary{{kUrlDetailKey, deliveryUrl}}));
}

void OVAdProvider::handleParsedAnswer(ParseOutcome parsed, std::optional<std::string> responseText) {
  // Stamped on the main queue when the parsed answer is accepted, not when it arrived.
  OVAdConnectionUtility::setLastLoadTime(platform::Clock::current()->wallTime(), environmentData_.get());
  handleParseOutcome(std::move(parsed), std::move(responseText));
}

void OVAdProvider::dispatchError(platform::Error error) {
  OV_LOG(kOVAdLogLevelError, kRequestErrorMessage, error.localizedDescription().c_str());
  const std::weak_ptr<OVAdProvider> weakSelf = weak_from_this();
  // Captured at dispatch, so a cancel in between bumps cancelGeneration_ and the delegate call is
  // dropped. destroy leaves this counter alone, which is why the throttled error dispatched just
  // after destroy still arrives.
  const std::uint64_t generation = cancelGeneration_;
  platform::DispatchQueue::main()->async([weakSelf, generation, error = std::move(error)] {
    const auto self = weakSelf.lock();
    if (!self || self->cancelGeneration_ != generation) {
      return;
    }
    if (const auto delegate = self->delegate()) {
      delegate->onAdRequestError(error);
    }
  });
}

void OVAdProvider::dispatchSuccess(std::shared_ptr<OVAdProviderResponseAds> response) {
  const std::weak_ptr<OVAdProvider> weakSelf = weak_from_this();
  // Same guard as dispatchError: cached or parsed ads reach the delegate only if no cancel came in
  // between.
  const std::uint64_t generation = cancelGeneration_;
  platform::DispatchQueue::main()->async([weakSelf, generation, response = std::move(response)] {
    const auto self = weakSelf.lock();
    if (!self || self->cancelGeneration_ != generation) {
      return;
    }
    if (const auto delegate = self->delegate()) {
      delegate->onAdRequestSuccess(response);
    }
  });
}

void OVAdProvider::cancel() {
  if (parsingQueue_) {
    parsingQueue_->cancelAllOperations();
  }
  // Only tasks still running are cancelled and counted, and the message is logged only when at
  // least one was.
  unsigned long cancelled = 0;
  for (const auto& container : requestQueue_) {
    if (container && container->state() == platform::URLSessionTaskState::Running) {
      container->cancel();
      ++cancelled;
    }
  }
  if (cancelled > 0) {
    OV_LOG(kOVAdLogLevelDebug, kCancelledRequestsMessage, cancelled);
  }
  // Bumped before destroy so every delegate call already queued is dropped, while destroy's own
  // bump discards answers still in flight.
  ++cancelGeneration_;
  destroy();
}

void OVAdProvider::destroy() {
  // Ends the current load without touching cancelGeneration_. The parser, queues and environment
  // are released, and the generation bump makes any later answer for that load be discarded.
  ++loadGeneration_;
  adParser_.reset();
  parsingQueue_.reset();
  requestQueue_.clear();
  environmentData_.reset();
}

}  // namespace plexora

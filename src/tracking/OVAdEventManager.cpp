// Creating the manager, its identity and endpoint, and the logging
// operations.
#include "tracking/OVAdEventManager.h"

#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "plexora/OVAdSettings.h"
#include "server/OVAdURLSession.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdLogger.h"
#include "util/OVAdSettingsInternal.h"
#include "util/OVAdTimer.h"

namespace plexora {

namespace {

// Type strings stored with each event; each logging method below pairs one of them with a
// priority.
constexpr const char* kImpressionType = "impression";
constexpr const char* kImpressionMissType = "impression_miss";
constexpr const char* kStoreClickType = "store";
constexpr const char* kLinkClickType = "open_link";
constexpr const char* kSnapshotType = "native_view";
constexpr const char* kVideoType = "video";
constexpr const char* kCloseType = "close";
constexpr const char* kBrowserSessionType = "browser_session";

// Impressions, clicks, video and close events are logged with kSoonPriority. Misses, snapshots and
// browser sessions are logged with kBatchPriority.
constexpr std::uint64_t kSoonPriority = 0;
constexpr std::uint64_t kBatchPriority = 1;

constexpr const char* kDispatchingNowMessage = "Dispatching events now!";
constexpr const char* kWaitingMessage = "Waiting to dispatch events...";

double adEventManagerNow() { return platform::Clock::current()->wallTime(); }

// Only absent dependencies are filled with the shared instances, so a caller can supply any of its
// own and keep the rest shared.
OVAdEventManagerEnvironment withSharedDefaults(OVAdEventManagerEnvironment environment) {
  if (!environment.databaseManager) {
    environment.databaseManager = OVAdDatabaseManager::sharedManager();
  }
  if (!environment.configManager) {
    environment.configManager = OVAdConfigManager::sharedManager();
  }
  if (!environment.urlSession) {
    environment.urlSession = OVAdURLSession::sharedSession();
  }
  return environment;
}

// A server of the library's own domain logs to the library's logging host;
// any other ad server (a development or a host's own one) takes the events
// itself.
std::string followedLoggingBaseURL() {
  const std::string adServer = OVAdSettings::adServerBaseURL();
  const auto adServerURL = platform::URL::parse(adServer);
  const auto loggingURL = platform::URL::parse(kOVAdLoggingBaseURL);
  // If either URL fails to parse, events go to the library's logging host.
  if (!adServerURL || !loggingURL) {
    return kOVAdLoggingBaseURL;
  }
  const std::string& loggingHost = loggingURL->host();
  const auto firstDot = loggingHost.find('.');
  // The own domain is the logging host without its first label; for example, "log.example.com"
  // gives "example.com". A host with no dot is its own domain.
  const std::string ownDomain = firstDot == std::string::npos ? loggingHost : loggingHost.substr(firstDot + 1);
  const std::string& host = adServerURL->host();
  // The ad server matches when its host equals that domain or is a subdomain of it. The dot check
  // keeps "notexample.com" from matching "example.com".
  const bool ownServer = host == ownDomain || (host.size() > ownDomain.size() &&
                                               host.compare(host.size() - ownDomain.size(), ownDomain.size(),
                                                            ownDomain) == 0 &&
                                               host[host.size() - ownDomain.size() - 1] == '.');
  return ownServer ? std::string(kOVAdLoggingBaseURL) : adServer;
}

}  // namespace

std::shared_ptr<OVAdEventManager> OVAdEventManager::sharedManager() {
  // Never destroyed: store work and requests may still run while the
  // process exits. Its events go where the configured ad server is.
  OVAdEventManagerEnvironment environment;
  // An empty loggingBaseURL makes eventURL work out the base again on every call, from the ad
  // server setting at that moment.
  environment.loggingBaseURL.clear();
  // A function-local static is initialised once, even when several threads call at the same time.
  // The pointer is never deleted, so the manager outlives static destruction.
  static const auto* const shared = new std::shared_ptr<OVAdEventManager>(create(std::move(environment)));
  return *shared;
}

std::shared_ptr<OVAdEventManager> OVAdEventManager::create(OVAdEventManagerEnvironment environment) {
  // start must run after the shared_ptr owns the object, because start calls weak_from_this;
  // inside the constructor that call would give an empty pointer.
  std::shared_ptr<OVAdEventManager> manager(new OVAdEventManager(withSharedDefaults(std::move(environment))));
  manager->start();
  return manager;
}

// The session ID and the start time are fixed when the manager is built; sessionTime measures from
// that start time.
OVAdEventManager::OVAdEventManager(OVAdEventManagerEnvironment environment)
    : environment_(std::move(environment)),
      sessionId_(platform::makeUUIDString()),
      sessionStartTime_(adEventManagerNow()) {}

OVAdEventManager::~OVAdEventManager() {
  // Invalidating the timer stops further ticks; its callback also holds only a weak reference.
  if (dispatchTimer_) {
    dispatchTimer_->invalidate();
  }
}

void OVAdEventManager::start() {
  setupDatabaseWithCallback(nullptr);
  // The timer repeats every kDispatchInterval. The weak capture keeps the timer from keeping the
  // manager alive, and a tick after the manager is gone does nothing.
  dispatchTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(
      kDispatchInterval, true, [weakSelf = weak_from_this()](const std::shared_ptr<OVAdTimer>&) {
        if (const auto self = weakSelf.lock()) {
          self->dispatchEventsImmediately();
        }
      });
}

double OVAdEventManager::sessionTime() const { return adEventManagerNow() - sessionStartTime_; }

std::string OVAdEventManager::eventURL() const {
  // The default base is the injected loggingBaseURL or, when that is empty,
  // followedLoggingBaseURL. The settings then choose the base from that default and its
  // prefixed-host form, and kOVAdLoggingPath is resolved against it. An unparsable base gives an
  // empty string.
  const std::string defaultURL =
      environment_.loggingBaseURL.empty() ? followedLoggingBaseURL() : environment_.loggingBaseURL;
  const std::string base =
      OVAdSettings::getBaseURLWithDefault(defaultURL, OVAdSettingsInternal::prefixedHostFormat(defaultURL));
  const std::optional<platform::URL> baseURL = platform::URL::parse(base);
  const std::optional<platform::URL> endpoint =
      baseURL ? platform::URL::resolve(kOVAdLoggingPath, *baseURL) : std::nullopt;
  return endpoint ? endpoint->absoluteString() : std::string();
}

// ---- Logging ----

void OVAdEventManager::logImpressionForToken(const std::string& token, ExtraData extraData) {
  // The helpers below differ only in the event type and the priority they pass on.
  logEventOfType(kImpressionType, kSoonPriority, token, std::move(extraData));
}

void OVAdEventManager::logImpressionMissForToken(const std::string& token, ExtraData extraData) {
  logEventOfType(kImpressionMissType, kBatchPriority, token, std::move(extraData));
}

void OVAdEventManager::logStoreClickForToken(const std::string& token, ExtraData extraData) {
  logEventOfType(kStoreClickType, kSoonPriority, token, std::move(extraData));
}

void OVAdEventManager::logLinkClickForToken(const std::string& token, ExtraData extraData) {
  logEventOfType(kLinkClickType, kSoonPriority, token, std::move(extraData));
}

void OVAdEventManager::logSnapshotForToken(const std::string& token, ExtraData extraData) {
  logEventOfType(kSnapshotType, kBatchPriority, token, std::move(extraData));
}

void OVAdEventManager::logVideoEventForToken(const std::string& token, ExtraData extraData) {
  logEventOfType(kVideoType, kSoonPriority, token, std::move(extraData));
}

void OVAdEventManager::logCloseEventForToken(const std::string& token, ExtraData extraData) {
  logEventOfType(kCloseType, kSoonPriority, token, std::move(extraData));
}

void OVAdEventManager::logBrowserSessionEventForToken(const std::string& token, ExtraData extraData) {
  logEventOfType(kBrowserSessionType, kBatchPriority, token, std::move(extraData));
}

void OVAdEventManager::logEventOfType(std::string type, std::uint64_t priority, const std::string& token,
                                      ExtraData extraData, Callback callback) {
  bool schedule = false;
  {
    std::lock_guard lock(pendingMutex_);
    // The event joins pendingLogs_ under the lock. Only a call that finds storeScheduled_ false
    // asks for the database, so a burst of events shares one store request.
    pendingLogs_.push_back({std::move(type), priority, token, std::move(extraData), std::move(callback)});
    schedule = !storeScheduled_;
    storeScheduled_ = true;
  }
  if (schedule) {
    // getDatabase is called after the lock is released. The strong capture keeps the manager alive
    // until the store runs.
    environment_.databaseManager->getDatabase(
        [self = shared_from_this()](const OVAdDatabaseHandle& database) { self->storePendingLogsSync(database); });
  }
}

void OVAdEventManager::takeDispatchDecision(const OVAdEvent& event) {
  // dispatchEvents does not send at once; it schedules a send after the server-configured delay.
  // An event that is not due yet waits for the periodic timer.
  if (shouldDispatchNow(event)) {
    OV_LOG(kOVAdLogLevelDebug, kDispatchingNowMessage);
    dispatchEvents();
  } else {
    OV_LOG(kOVAdLogLevelDebug, kWaitingMessage);
  }
}

}  // namespace plexora

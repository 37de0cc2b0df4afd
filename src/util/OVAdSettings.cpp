/*
 * Holds the ad settings for the whole process in one static state guarded by a single mutex, and
 * persists some of them in standard user defaults. The test device list and the URL prefix are
 * read from defaults on first use and written back on each change. The server URL is the
 * configured base URL; when a prefix is set, the prefix is inserted before the first dot of the
 * base's host. The log level lives in atomics with a double-checked first load, so log calls from
 * any thread avoid the state mutex. The session ID is created on first request, together with a
 * background observer that renews it after a long background stay.
 */
#include "plexora/OVAdSettings.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/value/Value.h"
#include "util/OVAdAdvertisingIdentifier.h"
#include "util/OVAdLogger.h"
#include "util/OVAdSettingsInternal.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

// Keys under which the test devices, the log level and the URL prefix are persisted in user
// defaults.
constexpr const char* kTestDevicesKey = "ov_px_test_devices";
constexpr const char* kLogLevelKey = "ov_px_log_lv";
constexpr const char* kUrlPrefixKey = "ov_px_url_prefix";
// What the system answers for the advertising identifier when it has none.
constexpr const char* kZeroAdvertisingIdentifier = "00000000-0000-0000-0000-000000000000";

constexpr const char* kDefaultAdServerBaseURL = "https://ads.plexora.example/";
constexpr const char* kDeliveryEndpointPath = "network_ads_common/";

constexpr const char* kTestDeviceHintMessage =
    "When testing your app with Orvane's ad units you must specify the device hashed ID to ensure the delivery of "
    "test ads, add the following code before loading an ad: [OVAdSettings addTestDevice:@\"%s\"]";
constexpr const char* kTestDeviceHashMessage = "Test mode device hash: %s";
constexpr const char* kLogLevelRefusedFormat = "Log level %lld refused: the levels run from %lld (nothing) to %lld (everything)";

// setLogLevel refuses any level outside this range.
constexpr std::int64_t kLowestLogLevel = 0;
constexpr std::int64_t kHighestLogLevel = 6;

// A session that stayed in the background longer than this is a new one.
constexpr double kSessionRenewalSeconds = 300.0;

// Everything except the log level; every access goes through adSettingsStateMutex.
struct SettingsState {
  std::optional<std::vector<std::string>> testDevices;  // loaded on first use
  std::optional<std::string> testDeviceHash;
  bool testModeHintGiven = false;

  // A separate flag, since an absent prefix is itself a loaded result and must not trigger another
  // read.
  bool urlPrefixLoaded = false;
  std::optional<std::string> urlPrefix;
  std::string adServerBaseURL = kDefaultAdServerBaseURL;

  bool childDirected = false;
  bool backgroundVideoPlaybackAllowed = false;
  std::string mediationService;
  std::int64_t mediaViewRenderingMethod = 0;
  std::int64_t testAdType = 0;

  std::string sessionID;
  // Stands for the session renewal's observer registration.
  std::shared_ptr<const void> sessionObserver;
  // Monotonic time the application last entered the background, until the
  // next becoming active consumes it.
  std::optional<double> backgroundEntryTime;

  // Called by setUrlPrefix with whether a prefix is now set.
  OVAdSettingsInternal::SSLValidationHook sslValidationHook;
};

std::mutex adSettingsStateMutex;
// A function-local static, built on the first call.
SettingsState& adSettingsState() {
  static SettingsState settings;
  return settings;
}

// The level is read on every log call from any thread, so it lives outside
// the locked state.
std::mutex logLevelLoadMutex;
// The flag and the level are published together through the release store in getLogLevel.
std::atomic<bool> logLevelLoaded{false};
std::atomic<std::int64_t> logLevel{0};

std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standardUserDefaults(); }


// Reads the stored list once, keeping only string elements and only the first copy of each, in
// stored order; later calls return the cached vector. Callers must hold adSettingsStateMutex, and
// changes made through the returned reference become the cached list.
std::vector<std::string>& loadedTestDevices(SettingsState& settings) {
  if (!settings.testDevices) {
    std::vector<std::string> devices;
    if (auto stored = defaults()->arrayForKey(kTestDevicesKey)) {
      for (const platform::Value& element : *stored) {
        if (element.isString() && std::find(devices.begin(), devices.end(), element.asString()) == devices.end()) {
          devices.push_back(element.asString());
        }
      }
    }
    settings.testDevices = std::move(devices);
  }
  return *settings.testDevices;
}

bool contains(const std::vector<std::string>& devices, const std::string& hash) {
  return std::find(devices.begin(), devices.end(), hash) != devices.end();
}

// Rewrites the whole list and flushes it at once.
void writeTestDevices(const std::vector<std::string>& devices) {
  platform::Array array(devices.begin(), devices.end());
  defaults()->setObject(kTestDevicesKey, platform::Value(std::move(array)));
  defaults()->synchronize();
}

std::optional<std::string>& loadedUrlPrefix(SettingsState& settings) {
  if (!settings.urlPrefixLoaded) {
    settings.urlPrefixLoaded = true;
    auto stored = defaults()->stringForKey(kUrlPrefixKey);
    // An empty stored string counts as no prefix.
    settings.urlPrefix = stored && !stored->empty() ? stored : std::nullopt;
  }
  return settings.urlPrefix;
}

// The format's "%s" replaced by the value and "%%" by "%"; other text as is.
std::string fillFormat(const std::string& format, const std::string& value) {
  std::string filled;
  bool placeholderUsed = false;
  for (std::size_t index = 0; index < format.size(); ++index) {
    // A '%' at the very end, or before anything but '%' or the first 's', is copied unchanged.
    // Example: format "a.%s.b%%" with value "x" gives "a.x.b%"; a second "%s" stays literal.
    if (format[index] == '%' && index + 1 < format.size()) {
      const char next = format[index + 1];
      if (next == '%') {
        filled += '%';
        ++index;
        continue;
      }
      if (next == 's' && !placeholderUsed) {
        filled += value;
        placeholderUsed = true;
        ++index;
        continue;
      }
    }
    filled += format[index];
  }
  return filled;
}

// Doubles every '%', so fillFormat turns the text back into itself: "a%b" becomes "a%%b" and then
// "a%b" again.
std::string escapedForFormat(std::string_view text) {
  std::string escaped;
  for (const char character : text) {
    escaped += character;
    if (character == '%') {
      escaped += '%';
    }
  }
  return escaped;
}

bool isAddressLiteral(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Called when the application enters the background; a later entry overwrites an earlier one.
void recordBackgroundEntry() {
  const double now = platform::Clock::current()->monotonicTime();
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().backgroundEntryTime = now;
}

void renewSessionAfterLongBackground() {
  const double now = platform::Clock::current()->monotonicTime();
  bool renew = false;
  {
    std::lock_guard lock(adSettingsStateMutex);
    auto& entered = adSettingsState().backgroundEntryTime;
    // Becoming active without a stay in the background (at launch, after an
    // interruption) continues the session.
    renew = entered && now - *entered > kSessionRenewalSeconds;
    entered.reset();
  }
  // resetSessionID takes the mutex itself, so it is called only after the lock above is released.
  if (renew) {
    OVAdSettings::resetSessionID();
  }
}

}  // namespace

// ---- Test devices ----

std::string OVAdSettings::testDeviceHash() {
  {
    std::lock_guard lock(adSettingsStateMutex);
    if (adSettingsState().testDeviceHash) {
      return *adSettingsState().testDeviceHash;
    }
  }
  // Computed outside the lock. If two threads race, the first to store wins and both return that
  // value.
  const std::string hash = testHashForAdvertiserID(getAdvertisingIdentifier().value_or(kZeroAdvertisingIdentifier));
  std::lock_guard lock(adSettingsStateMutex);
  if (!adSettingsState().testDeviceHash) {
    adSettingsState().testDeviceHash = hash;
  }
  return *adSettingsState().testDeviceHash;
}

// Returns a copy, so callers never hold a reference into the locked state.
std::vector<std::string> OVAdSettings::testDevices() {
  std::lock_guard lock(adSettingsStateMutex);
  return loadedTestDevices(adSettingsState());
}

void OVAdSettings::persistTestDevices() {
  platform::requireMainThread("OVAdSettings::persistTestDevices");
  std::lock_guard lock(adSettingsStateMutex);
  writeTestDevices(loadedTestDevices(adSettingsState()));
}

void OVAdSettings::addTestDevice(const std::string& deviceHash) {
  platform::requireMainThread("OVAdSettings::addTestDevice");
  std::lock_guard lock(adSettingsStateMutex);
  auto& devices = loadedTestDevices(adSettingsState());
  if (contains(devices, deviceHash)) {
    return;
  }
  devices.push_back(deviceHash);
  writeTestDevices(devices);
}

void OVAdSettings::addTestDevices(const std::vector<std::string>& deviceHashes) {
  platform::requireMainThread("OVAdSettings::addTestDevices");
  std::lock_guard lock(adSettingsStateMutex);
  auto& devices = loadedTestDevices(adSettingsState());
  // An empty input, or one holding only known hashes, changes nothing and writes nothing.
  const bool allKnown = std::all_of(deviceHashes.begin(), deviceHashes.end(),
                                    [&devices](const std::string& hash) { return contains(devices, hash); });
  if (allKnown) {
    return;
  }
  // Checking against the growing list also drops duplicates within the input itself.
  for (const std::string& hash : deviceHashes) {
    if (!contains(devices, hash)) {
      devices.push_back(hash);
    }
  }
  writeTestDevices(devices);
}

void OVAdSettings::clearTestDevices() {
  platform::requireMainThread("OVAdSettings::clearTestDevices");
  std::lock_guard lock(adSettingsStateMutex);
  auto& devices = loadedTestDevices(adSettingsState());
  if (devices.empty()) {
    return;
  }
  devices.clear();
  writeTestDevices(devices);
}

void OVAdSettings::clearTestDevice(const std::string& deviceHash) {
  platform::requireMainThread("OVAdSettings::clearTestDevice");
  std::lock_guard lock(adSettingsStateMutex);
  auto& devices = loadedTestDevices(adSettingsState());
  // Only one copy needs erasing, because loading and adding both keep the list free of duplicates.
  const auto found = std::find(devices.begin(), devices.end(), deviceHash);
  if (found == devices.end()) {
    return;
  }
  devices.erase(found);
  writeTestDevices(devices);
}

bool OVAdSettings::isTestMode() {
  // Fetched before locking, because testDeviceHash takes the same non-recursive mutex.
  const std::string hash = testDeviceHash();
  bool isTestDevice = false;
  bool giveHint = false;
  {
    std::lock_guard lock(adSettingsStateMutex);
    isTestDevice = contains(loadedTestDevices(adSettingsState()), hash);
    // The hint is given at most once per process, and only on a device not in the list.
    // resetForTesting rearms it.
    giveHint = !isTestDevice && !adSettingsState().testModeHintGiven;
    if (giveHint) {
      adSettingsState().testModeHintGiven = true;
    }
  }
  // Logging runs after the lock is released.
  if (giveHint) {
    OV_LOG(kOVAdLogLevelPlain, kTestDeviceHintMessage, hash.c_str());
    OV_LOG(kOVAdLogLevelPlain, kTestDeviceHashMessage, hash.c_str());
  }
  return isTestDevice;
}

// ---- Request options ----

void OVAdSettings::setIsChildDirected(bool isChildDirected) {
  platform::requireMainThread("OVAdSettings::setIsChildDirected");
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().childDirected = isChildDirected;
}

bool OVAdSettings::isChildDirected() {
  std::lock_guard lock(adSettingsStateMutex);
  return adSettingsState().childDirected;
}

bool OVAdSettings::isBackgroundVideoPlaybackAllowed() {
  std::lock_guard lock(adSettingsStateMutex);
  return adSettingsState().backgroundVideoPlaybackAllowed;
}

void OVAdSettings::setBackgroundVideoPlaybackAllowed(bool allowed) {
  platform::requireMainThread("OVAdSettings::setBackgroundVideoPlaybackAllowed");
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().backgroundVideoPlaybackAllowed = allowed;
}

void OVAdSettings::setMediationService(const std::string& service) {
  platform::requireMainThread("OVAdSettings::setMediationService");
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().mediationService = service;
}

std::string OVAdSettings::getMediationService() {
  std::lock_guard lock(adSettingsStateMutex);
  return adSettingsState().mediationService;
}

std::int64_t OVAdSettings::mediaViewRenderingMethod() {
  std::lock_guard lock(adSettingsStateMutex);
  return adSettingsState().mediaViewRenderingMethod;
}

void OVAdSettings::setMediaViewRenderingMethod(std::int64_t method) {
  platform::requireMainThread("OVAdSettings::setMediaViewRenderingMethod");
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().mediaViewRenderingMethod = method;
}

std::int64_t OVAdSettings::testAdType() {
  std::lock_guard lock(adSettingsStateMutex);
  return adSettingsState().testAdType;
}

void OVAdSettings::setTestAdType(std::int64_t type) {
  platform::requireMainThread("OVAdSettings::setTestAdType");
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().testAdType = type;
}

// ---- Servers ----

std::optional<std::string> OVAdSettings::urlPrefix() {
  std::lock_guard lock(adSettingsStateMutex);
  return loadedUrlPrefix(adSettingsState());
}

void OVAdSettings::setUrlPrefix(const std::string& prefix) {
  platform::requireMainThread("OVAdSettings::setUrlPrefix");
  OVAdSettingsInternal::SSLValidationHook hook;
  {
    std::lock_guard lock(adSettingsStateMutex);
    // Assigning through the loader's reference marks the prefix as loaded, so the stored value can
    // never replace this one later. An empty prefix clears it.
    loadedUrlPrefix(adSettingsState()) = prefix.empty() ? std::nullopt : std::optional<std::string>(prefix);
    // The hook is copied under the lock and called outside it.
    hook = adSettingsState().sslValidationHook;
  }
  if (hook) {
    hook(!prefix.empty());
  }
  if (prefix.empty()) {
    defaults()->removeObjectForKey(kUrlPrefixKey);
  } else {
    defaults()->setString(kUrlPrefixKey, prefix);
  }
  // Written now: the store is only flushed at exit when its folder already
  // exists, which on a first run it does not.
  defaults()->synchronize();
}

bool OVAdSettings::setAdServerBaseURL(const std::string& baseURL) {
  platform::requireMainThread("OVAdSettings::setAdServerBaseURL");
  const auto url = platform::URL::parse(baseURL);
  // Accepts only http or https URLs that have a host. Anything else keeps the current base URL and
  // returns false.
  if (!url || (url->scheme() != "https" && url->scheme() != "http") || url->host().empty()) {
    return false;
  }
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().adServerBaseURL = baseURL;
  return true;
}

std::string OVAdSettings::adServerBaseURL() {
  std::lock_guard lock(adSettingsStateMutex);
  return adSettingsState().adServerBaseURL;
}

std::string OVAdSettings::getBaseURLWithDefault(const std::string& defaultURL, const std::string& format) {
  const auto prefix = urlPrefix();
  // With no prefix, the default is returned as is; otherwise the prefix fills the format's first
  // "%s".
  return prefix ? fillFormat(format, *prefix) : defaultURL;
}

std::string OVAdSettings::getBaseURL() {
  const std::string base = adServerBaseURL();
  // Example: a base whose host is x.y.z yields a format with host x.%s.y.z, so prefix "p" gives
  // host x.p.y.z.
  return getBaseURLWithDefault(base, OVAdSettingsInternal::prefixedHostFormat(base));
}

std::string OVAdSettings::getDeliveryEndpoint() {
  // An unparsable base URL gives an empty endpoint.
  const auto base = platform::URL::parse(getBaseURL());
  if (!base) {
    return {};
  }
  const auto endpoint = platform::URL::resolve(kDeliveryEndpointPath, *base);
  return endpoint ? endpoint->absoluteString() : std::string();
}

std::string OVAdSettings::getWebviewBaseURL() { return getBaseURL(); }

// ---- Logging ----

std::int64_t OVAdSettings::getLogLevel() {
  // Double-checked load: once loaded, the acquire read skips the mutex. The second read under the
  // mutex stops two first callers from both reading defaults.
  if (!logLevelLoaded.load(std::memory_order_acquire)) {
    std::lock_guard lock(logLevelLoadMutex);
    if (!logLevelLoaded.load(std::memory_order_relaxed)) {
      logLevel.store(defaults()->integerForKey(kLogLevelKey), std::memory_order_relaxed);
      logLevelLoaded.store(true, std::memory_order_release);
    }
  }
  return logLevel.load(std::memory_order_relaxed);
}

void OVAdSettings::setLogLevel(std::int64_t level) {
  platform::requireMainThread("OVAdSettings::setLogLevel");
  if (level < kLowestLogLevel || level > kHighestLogLevel) {
    OV_LOG(kOVAdLogLevelError, kLogLevelRefusedFormat, static_cast<long long>(level),
           static_cast<long long>(kLowestLogLevel), static_cast<long long>(kHighestLogLevel));
    return;
  }
  // Comparing through getLogLevel loads the stored level first, so an unchanged level writes
  // nothing.
  if (getLogLevel() == level) {
    return;
  }
  // The flag is already set by the comparison above, so a later first load cannot overwrite this
  // value with the stored one.
  logLevel.store(level, std::memory_order_relaxed);
  defaults()->setInteger(kLogLevelKey, level);
  defaults()->synchronize();
}

// ---- Session ----

std::string OVAdSettings::sessionID() {
  // A unique_lock, because the mutex is released around the observer registration.
  std::unique_lock lock(adSettingsStateMutex);
  if (!adSettingsState().sessionObserver) {
    // A token whose identity stands for the registration; its pointer is what
    // stopObservingBackgroundNotifications receives.
    const auto observer = std::make_shared<const int>(0);
    adSettingsState().sessionObserver = observer;
    // The ID is set together with the observer before unlocking, so a concurrent caller that sees
    // the observer also finds the ID.
    adSettingsState().sessionID = platform::makeUUIDString();
    // Registration runs unlocked because both callbacks lock this same mutex.
    lock.unlock();
    OVAdUtility::startObservingBackgroundNotifications(observer, recordBackgroundEntry,
                                                       renewSessionAfterLongBackground);
    lock.lock();
  }
  return adSettingsState().sessionID;
}

void OVAdSettings::resetSessionID() {
  platform::requireMainThread("OVAdSettings::resetSessionID");
  // Made before locking, so the lock covers only the assignment.
  std::string identifier = platform::makeUUIDString();
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().sessionID = std::move(identifier);
}

// ---- Internal ----

void OVAdSettingsInternal::setSSLValidationHook(SSLValidationHook hook) {
  std::lock_guard lock(adSettingsStateMutex);
  adSettingsState().sslValidationHook = std::move(hook);
}

std::string OVAdSettingsInternal::prefixedHostFormat(const std::string& baseURL) {
  const auto url = platform::URL::parse(baseURL);
  if (!url || url->host().empty() || isAddressLiteral(url->host())) {
    return escapedForFormat(baseURL);
  }
  const std::string& host = url->host();
  const std::size_t firstDot = host.find('.');
  // The host starts after "//" and any user information.
  std::size_t hostStart = baseURL.find("//") + 2;
  const std::size_t at = baseURL.find('@', hostStart);
  // With user information, the search starts after the '@', so a user name equal to the host is
  // not mistaken for it.
  if (url->user() && at != std::string::npos) {
    hostStart = at + 1;
  }
  const std::size_t hostPosition = baseURL.find(host, hostStart);
  // A host without a dot, or one not found in the text, gets no "%s", so filling the format
  // returns the base unchanged.
  if (firstDot == std::string::npos || hostPosition == std::string::npos) {
    return escapedForFormat(baseURL);
  }
  const std::size_t insertion = hostPosition + firstDot;
  // Both sides of the placeholder are escaped, so fillFormat restores them exactly.
  return escapedForFormat(std::string_view(baseURL).substr(0, insertion)) + ".%s" +
         escapedForFormat(std::string_view(baseURL).substr(insertion));
}

// The observer is moved out before the state is replaced, so it can be unregistered after the lock
// is released. The log level is then zeroed and marked unloaded, so the next read comes from
// defaults again.
void OVAdSettingsInternal::resetForTesting() {
  std::shared_ptr<const void> sessionObserver;
  {
    std::lock_guard lock(adSettingsStateMutex);
    sessionObserver = std::move(adSettingsState().sessionObserver);
    adSettingsState() = SettingsState();
  }
  if (sessionObserver) {
    OVAdUtility::stopObservingBackgroundNotifications(sessionObserver.get());
  }
  std::lock_guard lock(logLevelLoadMutex);
  logLevel.store(0, std::memory_order_relaxed);
  logLevelLoaded.store(false, std::memory_order_release);
}

}  // namespace plexora

/*
 * Fills an OVAdPlacementDefinition from a placement dictionary. Known type names set the placement
 * type, each numeric setting passes its field's current value as the fallback, two viewability
 * timings convert from milliseconds to seconds, and the size is taken only when both dimensions
 * reach kOVAdSizeFlexible. Conversion tracking data becomes cookie data. When any cookie is
 * local-only, a copy of the list goes to the main queue, where each local-only cookie is logged
 * and passed to the installer set through setLocalCookieInstaller. That installer lives in one
 * mutex-guarded static slot, and its exceptions become client error events.
 */
#include "dto/OVAdPlacementDefinition.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Exception.h"
#include "tracking/OVAdClientEventManager.h"
#include "util/OVAdDictionary.h"
#include "util/OVAdLogger.h"

namespace plexora {

namespace {

constexpr const char* kPlacementTypeKey = "type";
constexpr const char* kMinViewabilityPercentageKey = "min_viewability_percentage";
constexpr const char* kRefreshKey = "refresh";
constexpr const char* kRefreshThresholdKey = "refresh_threshold";
constexpr const char* kRequestTimeoutKey = "request_timeout";
constexpr const char* kClientMaxRetryCountKey = "client_max_retry_count";
constexpr const char* kCacheableKey = "cacheable";
constexpr const char* kViewabilityCheckTickerKey = "viewability_check_ticker";
constexpr const char* kViewabilityCheckInitialDelayKey = "viewability_check_initial_delay";
constexpr const char* kViewabilityCheckIntervalKey = "viewability_check_interval";
constexpr const char* kPlacementWidthKey = "placement_width";
constexpr const char* kPlacementHeightKey = "placement_height";
constexpr const char* kConversionTrackingDataKey = "conv_tracking_data";

constexpr const char* kTypeBanner = "banner";
constexpr const char* kTypeInterstitial = "interstitial";
constexpr const char* kTypeNative = "native";

constexpr const char* kLocalCookieUpdatedFormat = "Local cookie updated: %s";
constexpr const char* kInstallerFailureName = "OVAdCookieInstallationFailure";

// Function-local statics are built on first use, safely across threads, so the mutex and the slot
// exist whenever any caller first needs them.
std::mutex& installerMutex() {
  static std::mutex mutex;
  return mutex;
}

OVAdPlacementDefinition::LocalCookieInstaller& installerSlot() {
  static OVAdPlacementDefinition::LocalCookieInstaller installer;
  return installer;
}

// Returns a copy taken under the lock, so the installer runs with the mutex released and can even
// call setLocalCookieInstaller without deadlocking.
OVAdPlacementDefinition::LocalCookieInstaller currentInstaller() {
  std::lock_guard lock(installerMutex());
  return installerSlot();
}

void reportInstallationFailure(const platform::Exception& exception) {
  OVAdClientEventManager::addClientEvent(OVAdClientEventManager::createErrorEventWithException(&exception));
}

// Milliseconds on the wire, seconds in the definition.
double millisecondsKeyAsSeconds(const platform::Value& data, const char* key, double currentSeconds) {
  // Saturates instead of overflowing for a value set out of range.
  const std::int64_t currentMilliseconds = platform::Value(currentSeconds * 1000.0).toInt64();
  // Example: a current 0.5 s becomes a 500 ms fallback, and a wire value of 250 gives 0.25 s.
  return static_cast<double>(integerForKey(data, key, currentMilliseconds)) / 1000.0;
}

void installLocalCookies(const std::vector<std::shared_ptr<OVAdCookieData>>& cookies) {
  const auto installer = currentInstaller();
  try {
    // One try block covers the whole loop, so an exception ends the batch and later cookies stay
    // uninstalled.
    for (const auto& cookieData : cookies) {
      if (!cookieData->isLocalOnly()) {
        continue;
      }
      const OVAdHTTPCookie& cookie = *cookieData->cookie();
      OV_LOG(kOVAdLogLevelVerbose, kLocalCookieUpdatedFormat, cookie.description().c_str());
      // Without an installer, local cookies are still logged but not installed.
      if (installer) {
        installer(cookie);
      }
    }
  } catch (const platform::Exception& exception) {
    reportInstallationFailure(exception);
  } catch (const std::exception& exception) {
    // Standard exceptions are wrapped under kInstallerFailureName with their what() text, so both
    // kinds reach the same client error event.
    reportInstallationFailure(platform::Exception(kInstallerFailureName, exception.what()));
  }
}

}  // namespace

std::shared_ptr<OVAdPlacementDefinition> OVAdPlacementDefinition::initWithPlacementData(
    const platform::Value& placementData) {
  // Always returns a definition; data that is not a dictionary just leaves its defaults.
  auto definition = std::make_shared<OVAdPlacementDefinition>();
  definition->ingestPlacementData(placementData);
  return definition;
}

void OVAdPlacementDefinition::ingestPlacementData(const platform::Value& placementData) {
  if (!placementData.isDictionary()) {
    return;
  }
  // Type names match exactly and case-sensitively; a missing or unknown type keeps the previous
  // type_.
  const std::string type = stringForKey(placementData, kPlacementTypeKey, "");
  if (type == kTypeBanner) {
    type_ = kOVAdPlacementDefinitionTypeBanner;
  } else if (type == kTypeInterstitial) {
    type_ = kOVAdPlacementDefinitionTypeInterstitial;
  } else if (type == kTypeNative) {
    type_ = kOVAdPlacementDefinitionTypeNative;
  }

  minViewabilityPercentage_ = integerForKey(placementData, kMinViewabilityPercentageKey, minViewabilityPercentage_);
  refreshInterval_ = integerForKey(placementData, kRefreshKey, refreshInterval_);
  refreshThreshold_ = integerForKey(placementData, kRefreshThresholdKey, refreshThreshold_);
  requestTimeout_ = integerForKey(placementData, kRequestTimeoutKey, requestTimeout_);
  clientMaxRetryCount_ = integerForKey(placementData, kClientMaxRetryCountKey, clientMaxRetryCount_);
  // Unlike the other fields, cacheable falls back to false rather than to its current value, so
  // data without the key clears it.
  cacheable_ = boolForKey(placementData, kCacheableKey, false);
  minViewabilityTicks_ = integerForKey(placementData, kViewabilityCheckTickerKey, minViewabilityTicks_);

  viewabilityCheckInitialDelay_ =
      millisecondsKeyAsSeconds(placementData, kViewabilityCheckInitialDelayKey, viewabilityCheckInitialDelay_);
  viewabilityCheckInterval_ =
      millisecondsKeyAsSeconds(placementData, kViewabilityCheckIntervalKey, viewabilityCheckInterval_);

  const double width = doubleForKey(placementData, kPlacementWidthKey, placementSize_.width);
  const double height = doubleForKey(placementData, kPlacementHeightKey, placementSize_.height);
  // Both dimensions must reach kOVAdSizeFlexible. If either one is below, the previous size stays
  // whole, rather than mixing one new value with one old.
  if (width >= kOVAdSizeFlexible && height >= kOVAdSizeFlexible) {
    placementSize_ = OVAdSize{width, height};
  }

  // The cookie list is replaced on every ingest; a missing key parses an empty array.
  cookieData_ = OVAdCookieData::parseCookieData(arrayForKey(placementData, kConversionTrackingDataKey, {}));

  bool hasLocalCookie = false;
  for (const auto& cookie : cookieData_) {
    hasLocalCookie = hasLocalCookie || cookie->isLocalOnly();
  }
  if (hasLocalCookie) {
    // The lambda holds its own copy of the list. Installation therefore runs later on the main
    // queue, even when this is called from that queue, and does not need the definition to stay
    // alive.
    platform::DispatchQueue::main()->async([cookies = cookieData_] { installLocalCookies(cookies); });
  }
}

// Applies to batches that start afterwards. An empty installer turns installation off, while
// cookies are still logged.
void OVAdPlacementDefinition::setLocalCookieInstaller(LocalCookieInstaller installer) {
  std::lock_guard lock(installerMutex());
  installerSlot() = std::move(installer);
}

}  // namespace plexora

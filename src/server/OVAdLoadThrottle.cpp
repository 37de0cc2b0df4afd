/*
 * Keeps process-wide throttling state for ad loads, keyed by a string built from an environment's
 * placement and size fields. The state holds the wall-clock time of each key's last load, an
 * optional per-key refresh threshold and an optional forced answer.
 * shouldThrottleFrequentLoadForEnvironmentData combines them and throttles while less time has
 * passed since the key's last load than its threshold. The maps and the forced answer are read and
 * written only under one recursive mutex, and resetForTesting empties all of them.
 */
#include "server/OVAdLoadThrottle.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Exception.h"
#include "server/OVAdEnvironmentData.h"
#include "util/cache/OVAdCacheEnvironmentKey.h"

namespace plexora {
namespace {

constexpr const char* kAdLoadThrottleClassName = "OVAdConnectionUtility";
constexpr const char* kAdLoadThrottleNotImplementedFormat = "[%s %s:] not implemented.";
constexpr std::int64_t kFirstUnknownPlacementType = 6;
// How a missing identifier reads inside a key.
constexpr const char* kNoPlacementID = "(null)";

struct ThrottleState {
  std::recursive_mutex lock;
  std::map<std::string, double> lastLoadTimes;
  std::map<std::string, std::int64_t> lastRefreshThresholds;
  std::optional<bool> forceThrottle;
};

ThrottleState& adLoadThrottleState() {
  // Never destroyed: loads may still ask while the process exits.
  static auto* const shared = new ThrottleState();
  return *shared;
}

std::int64_t defaultRefreshThreshold(std::int64_t placementType) {
  // Placement types from kFirstUnknownPlacementType up have no default and throw an
  // internal-inconsistency exception naming this lookup. Banners get the banner default, and every
  // other type below that gets no refresh threshold.
  if (placementType >= kFirstUnknownPlacementType) {
    char reason[128];
    std::snprintf(reason, sizeof(reason), kAdLoadThrottleNotImplementedFormat, kAdLoadThrottleClassName,
                  "getLastRefreshThresholdForEnvironmentData");
    throw platform::Exception(platform::kInternalInconsistencyException, reason);
  }
  return placementType == kOVAdPlacementTypeBanner ? kOVAdBannerDefaultRefreshThreshold : kOVAdNoRefreshThreshold;
}

}  // namespace

std::optional<bool> OVAdConnectionUtility::forceThrottle() {
  std::lock_guard lock(adLoadThrottleState().lock);
  return adLoadThrottleState().forceThrottle;
}

void OVAdConnectionUtility::setForceThrottle(std::optional<bool> forceThrottle) {
  std::lock_guard lock(adLoadThrottleState().lock);
  adLoadThrottleState().forceThrottle = forceThrottle;
}

std::string OVAdConnectionUtility::cacheKeyForEnvironmentData(const OVAdEnvironmentData* environmentData) {
  if (environmentData == nullptr) {
    // A null environment gives the empty key; the setters and getters return before they ever
    // build one.
    return "";
  }
  const OVAdSize adSize = environmentData->adSize();
  // A missing placement ID reads as "(null)", so all environments without one whose other six
  // fields are equal share one entry. Environments that differ in any field get separate times and
  // thresholds.
  return OVAdEnvironmentCacheKey(environmentData->placementType(), environmentData->placementID().value_or(kNoPlacementID),
                                 environmentData->podPosition(), environmentData->templateId(), adSize.height,
                                 adSize.width, static_cast<std::int64_t>(environmentData->numAdsRequested()));
}

bool OVAdConnectionUtility::shouldThrottleFrequentLoadForEnvironmentData(const OVAdEnvironmentData* environmentData) {
  if (environmentData == nullptr) {
    return false;
  }
  // A forced answer wins over every check below, even a retry for a pod position.
  if (const std::optional<bool> forced = forceThrottle()) {
    return *forced;
  }
  if (environmentData->retryForPodPosition()) {
    return false;
  }
  const std::optional<double> lastLoadTime = getLastLoadTimeForEnvironmentData(environmentData);
  // A key with no recorded load is never throttled.
  if (!lastLoadTime) {
    return false;
  }
  const double elapsed = platform::Clock::current()->wallTime() - *lastLoadTime;
  const std::int64_t threshold = getLastRefreshThresholdForEnvironmentData(environmentData);
  // Throttled while the threshold exceeds the time elapsed. With the last load at 100.0, now at
  // 125.0 and a threshold of 30, 30 > 25 and the load is throttled; at 131.0 the elapsed 31 lets
  // it through. An unknown placement type with no stored threshold throws from here.
  return static_cast<double>(threshold) > elapsed;
}

void OVAdConnectionUtility::setLastLoadTime(double date, const OVAdEnvironmentData* environmentData) {
  if (environmentData == nullptr) {
    return;
  }
  const std::string key = cacheKeyForEnvironmentData(environmentData);
  std::lock_guard lock(adLoadThrottleState().lock);
  adLoadThrottleState().lastLoadTimes[key] = date;
}

std::optional<double> OVAdConnectionUtility::getLastLoadTimeForEnvironmentData(
    const OVAdEnvironmentData* environmentData) {
  if (environmentData == nullptr) {
    return std::nullopt;
  }
  const std::string key = cacheKeyForEnvironmentData(environmentData);
  std::lock_guard lock(adLoadThrottleState().lock);
  const auto found = adLoadThrottleState().lastLoadTimes.find(key);
  if (found == adLoadThrottleState().lastLoadTimes.end()) {
    return std::nullopt;
  }
  return found->second;
}

void OVAdConnectionUtility::setLastRefreshThreshold(std::int64_t threshold,
                                                    const OVAdEnvironmentData* environmentData) {
  if (environmentData == nullptr) {
    return;
  }
  const std::string key = cacheKeyForEnvironmentData(environmentData);
  std::lock_guard lock(adLoadThrottleState().lock);
  adLoadThrottleState().lastRefreshThresholds[key] = threshold;
}

std::int64_t OVAdConnectionUtility::getLastRefreshThresholdForEnvironmentData(
    const OVAdEnvironmentData* environmentData) {
  if (environmentData == nullptr) {
    return kOVAdNoRefreshThreshold;
  }
  const std::string key = cacheKeyForEnvironmentData(environmentData);
  {
    std::lock_guard lock(adLoadThrottleState().lock);
    const auto found = adLoadThrottleState().lastRefreshThresholds.find(key);
    // A stored threshold wins even for an unknown placement type, so setting one avoids the
    // exception.
    if (found != adLoadThrottleState().lastRefreshThresholds.end()) {
      return found->second;
    }
  }
  // Outside the lock: an unknown type throws.
  return defaultRefreshThreshold(environmentData->placementType());
}

void OVAdConnectionUtility::resetForTesting() {
  {
    std::lock_guard lock(adLoadThrottleState().lock);
    adLoadThrottleState().lastLoadTimes.clear();
    adLoadThrottleState().lastRefreshThresholds.clear();
    adLoadThrottleState().forceThrottle.reset();
  }
  // Cached responses are forgotten only after the lock is released.
  forgetCachedResponses();
}

}  // namespace plexora

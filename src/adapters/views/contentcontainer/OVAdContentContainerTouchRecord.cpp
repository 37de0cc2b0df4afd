/*
 * Packs a content container's most recent touch and viewability state for impression logging.
 * `OVAdContentContainerTouchRecord` builds a dictionary of the touch's times, positions, pressure
 * and radius, plus the delay since the first impression. `OVAdContentContainerImpressionExtraData`
 * embeds that record as JSON text next to the validator's status, percentage and history and the
 * device-state JSON, so every value there is a string.
 */
#include "adapters/views/contentcontainer/OVAdContentContainerTouchRecord.h"

#include <cstdint>
#include <string>

#include "internal/OVAdViewabilityValidator.h"
#include "platform/dispatch/Clock.h"
#include "util/OVAdDeviceState.h"
#include "util/OVAdTouchRecordKeys.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr const char* kAdContentContainerTouchRecordStatusKey = "vrc";
constexpr const char* kAdContentContainerTouchRecordPercentageKey = "vp";
constexpr const char* kAdContentContainerTouchRecordHistoryKey = "vh";
constexpr const char* kAdContentContainerTouchRecordTouchKey = "touch";
constexpr const char* kAnalogKey = "analog";

// Matches the container's value for "no impression yet", which the comparison below tests for
// exactly.
constexpr double kTouchRecordNoFirstImpression = -1.0;
constexpr std::int64_t kNoClickDelay = -1;
constexpr double kAdContentContainerTouchRecordMillisecondsPerSecond = 1000.0;

}  // namespace

std::optional<platform::Dictionary> OVAdContentContainerTouchRecord(const OVAdContentContainer& container) {
  const platform::Point start = container.lastTouchStartLocation();
  const platform::Point current = container.lastTouchCurrentLocation();
  // A point at the origin counts as "no touch". A genuine touch at exactly (0, 0) therefore
  // produces no record either.
  if (start == platform::Point{} || current == platform::Point{}) {
    return std::nullopt;
  }
  platform::Value clickDelayTime(kNoClickDelay);
  // The delay is in milliseconds. For example, an impression at 100.0 s and a current time of
  // 100.25 s give 250. Without an impression the delay stays -1.
  if (container.firstImpressionTime() != kTouchRecordNoFirstImpression) {
    clickDelayTime = (platform::Clock::current()->timeSinceReferenceDate() - container.firstImpressionTime()) *
                     kAdContentContainerTouchRecordMillisecondsPerSecond;
  }
  // Click and end coordinates both take the current location, and both radius keys take the same
  // single radius.
  return platform::Dictionary{
      {kOVAdTouchStartTimeKey, container.lastTouchStartTimestamp()},
      {kOVAdTouchEndTimeKey, container.lastTouchCurrentTimestamp()},
      {kOVAdTouchStartXKey, start.x},
      {kOVAdTouchStartYKey, start.y},
      {kOVAdTouchClickXKey, current.x},
      {kOVAdTouchClickYKey, current.y},
      {kOVAdTouchEndXKey, current.x},
      {kOVAdTouchEndYKey, current.y},
      {kOVAdTouchForceKey, container.lastTouchPressure()},
      {kOVAdTouchRadiusXKey, container.lastTouchRadius()},
      {kOVAdTouchRadiusYKey, container.lastTouchRadius()},
      {kOVAdTouchClickDelayTimeKey, clickDelayTime},
  };
}

platform::Dictionary OVAdContentContainerImpressionExtraData(const OVAdContentContainer& container,
                                                            const OVAdViewabilityValidator& validator) {
  std::string touch;
  if (const auto record = OVAdContentContainerTouchRecord(container)) {
    // No touch record, or a failed JSON conversion, leaves the touch entry as an empty string.
    touch = OVAdUtility::getJSONStringFromObject(platform::Value(*record)).value_or("");
  }
  return platform::Dictionary{
      {kAdContentContainerTouchRecordStatusKey, std::to_string(static_cast<std::int64_t>(validator.currentStatus()))},
      {kAdContentContainerTouchRecordPercentageKey, platform::numberText(validator.lastViewabilityPercentage())},
      {kAdContentContainerTouchRecordHistoryKey, validator.viewabilityHistoryJSON()},
      {kAdContentContainerTouchRecordTouchKey, touch},
      {kAnalogKey, OVAdDeviceStateJSON().value_or("")},
  };
}

}  // namespace plexora

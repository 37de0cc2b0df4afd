/*
 * Builds the parameter dictionary for an ad video logging event. The three public overloads all
 * pass to make, and differ only in whether they supply the previous playback time and the
 * viewability and audibility statistics. make records the action, the target view's frame, its
 * window's size, the autoplay flag and the current time, then adds the statistics block when both
 * metrics are present. Numbers are written as fixed six-decimal text, and durations as whole
 * milliseconds.
 */
#include "tracking/OVAdVideoLoggingEvent.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace plexora {

namespace {

constexpr const char* kActionKey = "action";
constexpr const char* kTopKey = "pt";
constexpr const char* kLeftKey = "pl";
constexpr const char* kAdVideoLoggingEventHeightKey = "ph";
constexpr const char* kAdVideoLoggingEventWidthKey = "pw";
constexpr const char* kWindowHeightKey = "vph";
constexpr const char* kWindowWidthKey = "vpw";
constexpr const char* kAutoplayKey = "autoplay";
constexpr const char* kAdVideoLoggingEventTimeKey = "time";
constexpr const char* kPreviousTimeKey = "ptime";
constexpr const char* kViewabilityAverageKey = "vwa";
constexpr const char* kViewabilityMinimumKey = "vwm";
constexpr const char* kViewabilityMaximumKey = "vwmax";
constexpr const char* kViewableMillisecondsKey = "vtime_ms";
constexpr const char* kContinuousViewableMillisecondsKey = "mcvt_ms";
constexpr const char* kAudibilityAverageKey = "vla";
constexpr const char* kAudibilityMinimumKey = "vlm";
constexpr const char* kAudibilityMaximumKey = "vlmax";
constexpr const char* kAudibleMillisecondsKey = "atime_ms";
constexpr const char* kContinuousAudibleMillisecondsKey = "mcat_ms";

// Formats with printf's %f, so every value carries six decimals: 12.5 becomes "12.500000".
std::string decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Seconds as whole milliseconds, truncated. A count that is not a finite
// number, or is negative, has no meaning as an unsigned figure: 0.
std::string milliseconds(double seconds) {
  // Example: 1.2345 seconds gives 1234.5 and is written "1234"; -0.5 or NaN gives "0".
  const double ms = seconds * 1000.0;
  unsigned long whole = 0;
  if (std::isfinite(ms) && ms > 0.0) {
    // Values at or above the largest unsigned long are pinned to that maximum, because converting
    // a larger double to an integer is undefined.
    whole = ms >= static_cast<double>(std::numeric_limits<unsigned long>::max())
                ? std::numeric_limits<unsigned long>::max()
                : static_cast<unsigned long>(ms);
  }
  return std::to_string(whole);
}

}  // namespace

// No previous time and no quality statistics: the event carries only the action, geometry,
// autoplay flag and current time.
OVAdVideoLoggingEvent OVAdVideoLoggingEvent::loggingEventWithAction(OVAdVideoAction action,
                                                                    const platform::View* targetView, bool autoplay,
                                                                    double currentTime) {
  return make(action, targetView, autoplay, currentTime, std::nullopt, nullptr, nullptr);
}

// Adds the viewability and audibility figures but no previous time, so the "ptime" key is absent.
OVAdVideoLoggingEvent OVAdVideoLoggingEvent::loggingEventWithAction(OVAdVideoAction action,
                                                                    const platform::View* targetView, bool autoplay,
                                                                    double currentTime,
                                                                    const OVAdQualityMetric& viewabilityStatistics,
                                                                    const OVAdQualityMetric& audibilityStatistics) {
  return make(action, targetView, autoplay, currentTime, std::nullopt, &viewabilityStatistics,
              &audibilityStatistics);
}

// The full form, in which the previous time and both statistics are written.
OVAdVideoLoggingEvent OVAdVideoLoggingEvent::loggingEventWithAction(
    OVAdVideoAction action, const platform::View* targetView, bool autoplay, double currentTime, double previousTime,
    const OVAdQualityMetric& viewabilityStatistics, const OVAdQualityMetric& audibilityStatistics) {
  return make(action, targetView, autoplay, currentTime, previousTime, &viewabilityStatistics, &audibilityStatistics);
}

OVAdVideoLoggingEvent OVAdVideoLoggingEvent::make(OVAdVideoAction action, const platform::View* targetView,
                                                  bool autoplay, double currentTime, std::optional<double> previousTime,
                                                  const OVAdQualityMetric* viewabilityStatistics,
                                                  const OVAdQualityMetric* audibilityStatistics) {
  platform::Dictionary params;
  // kNone leaves the "action" key out entirely; any other action is written as its underlying
  // integer value.
  if (action != OVAdVideoAction::kNone) params.set(kActionKey, std::to_string(static_cast<std::int64_t>(action)));
  // A null view still yields the four geometry keys, filled from a default-constructed Rect, so
  // the key set does not depend on having a view.
  const platform::Rect frame = targetView ? targetView->frame() : platform::Rect();
  params.set(kTopKey, decimal(frame.minY()));
  params.set(kLeftKey, decimal(frame.minX()));
  params.set(kAdVideoLoggingEventHeightKey, decimal(frame.height()));
  params.set(kAdVideoLoggingEventWidthKey, decimal(frame.width()));
  // The window size comes from the view's window; a view in no window, or no view at all, falls
  // back to a default Rect as above.
  const auto window = targetView ? targetView->window() : nullptr;
  const platform::Rect windowFrame = window ? window->frame() : platform::Rect();
  params.set(kWindowHeightKey, decimal(windowFrame.height()));
  params.set(kWindowWidthKey, decimal(windowFrame.width()));
  params.set(kAutoplayKey, autoplay ? "1" : "0");
  params.set(kAdVideoLoggingEventTimeKey, decimal(currentTime));
  if (previousTime) params.set(kPreviousTimeKey, decimal(*previousTime));
  // Statistics are written only when both are present; a single one is ignored, so the ten keys
  // appear together or not at all.
  if (viewabilityStatistics && audibilityStatistics) {
    params.set(kViewabilityAverageKey, decimal(viewabilityStatistics->avg()));
    params.set(kViewabilityMinimumKey, decimal(viewabilityStatistics->min()));
    params.set(kViewabilityMaximumKey, decimal(viewabilityStatistics->max()));
    // Eligible time and the longest continuous stretch are converted from seconds to truncated
    // milliseconds, while average, minimum and maximum stay as decimals.
    params.set(kViewableMillisecondsKey, milliseconds(viewabilityStatistics->eligibleSeconds()));
    params.set(kContinuousViewableMillisecondsKey, milliseconds(viewabilityStatistics->maxContinuousEligibleSeconds()));
    params.set(kAudibilityAverageKey, decimal(audibilityStatistics->avg()));
    params.set(kAudibilityMinimumKey, decimal(audibilityStatistics->min()));
    params.set(kAudibilityMaximumKey, decimal(audibilityStatistics->max()));
    params.set(kAudibleMillisecondsKey, milliseconds(audibilityStatistics->eligibleSeconds()));
    params.set(kContinuousAudibleMillisecondsKey, milliseconds(audibilityStatistics->maxContinuousEligibleSeconds()));
  }
  return OVAdVideoLoggingEvent(std::move(params));
}

}  // namespace plexora

/*
 * Decides whether an ad click or tap is accepted, using thresholds from the configuration.
 * allowsClick runs the premature-click check and then the impression check; allowsTap adds a check
 * that the tap lies inside the view's bounds shrunk by a margin. Each failing check logs a warning
 * and returns false, and the checks after it are skipped by short-circuit evaluation.
 */
#include "util/OVAdClickGate.h"

#include <algorithm>

#include "platform/dispatch/Clock.h"
#include "platform/ui/View.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdLogger.h"

namespace plexora {

namespace {

constexpr const char* kPrematureClickMessage = "Premature click event (threshold = %f).";
constexpr const char* kClickWithoutImpressionMessage = "Click event occurred without impression. Ignoring...";
// The text is the one the logs have always shown, unclosed parenthesis
// included, so searches over collected logs keep matching.
constexpr const char* kInvalidTapMessage = "Invalid tap (%f, %f) in view bounds (%f, %f, %f, %f";
// A margin at or above this many percent rejects every tap.
constexpr std::int64_t kNoTapCountsMargin = 50;

double adClickGateNow() { return platform::Clock::current()->timeSinceReferenceDate(); }

}  // namespace

bool ov_isTap(const platform::View& view, platform::Point point, std::int64_t marginPercentage) {
  // Margins above 50 are clamped to it; below 1 every point counts as a tap.
  const std::int64_t margin = std::min(marginPercentage, kNoTapCountsMargin);
  if (margin < 1) {
    return true;
  }
  if (margin == kNoTapCountsMargin) {
    return false;
  }
  const float fraction = static_cast<float>(margin) / 100.0f;
  const platform::Rect bounds = view.bounds();
  // With a margin of 10 on bounds of 200 by 100, the inset amounts are 20 and 10, and the point
  // must fall inside the resulting inner rectangle.
  const platform::Rect inner = bounds.insetBy(bounds.size.width * fraction, bounds.size.height * fraction);
  return inner.containsPoint(point);
}

bool OVAdClickGate::passesPrematureClickCheck(double firstImpressionTime, const OVAdConfigManager& configuration) {
  // With no recorded impression there is no elapsed time to test, so this check passes;
  // passesImpressionCheck decides that case.
  if (firstImpressionTime == kOVAdNoImpressionTime) {
    return true;
  }
  const double threshold = configuration.adClickabilityThresholdInterval();
  // Rejects when the time elapsed since the first impression is at or below the threshold: with a
  // threshold of 2.0, a click exactly 2.0 s after the impression is premature.
  if (threshold >= adClickGateNow() - firstImpressionTime) {
    OV_LOG(kOVAdLogLevelWarn, kPrematureClickMessage, threshold);
    return false;
  }
  return true;
}

bool OVAdClickGate::passesImpressionCheck(double firstImpressionTime, const OVAdConfigManager& configuration) {
  if (!configuration.isAdClickabilityRestrictedUntilImpression()) {
    return true;
  }
  if (firstImpressionTime == kOVAdNoImpressionTime ||
      firstImpressionTime + configuration.minimumElapsedTimeAfterImpression() > adClickGateNow()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kClickWithoutImpressionMessage);
    return false;
  }
  return true;
}

bool OVAdClickGate::passesTapMarginCheck(const platform::View& view, platform::Point tap,
                                         const OVAdConfigManager& configuration) {
  if (ov_isTap(view, tap, configuration.adTapMarginPercentage())) {
    return true;
  }
  const platform::Rect bounds = view.bounds();
  OV_LOG(kOVAdLogLevelWarn, kInvalidTapMessage, tap.x, tap.y, bounds.origin.x, bounds.origin.y, bounds.size.width,
         bounds.size.height);
  return false;
}

bool OVAdClickGate::allowsClick(double firstImpressionTime, const OVAdConfigManager& configuration) {
  return passesPrematureClickCheck(firstImpressionTime, configuration) &&
         passesImpressionCheck(firstImpressionTime, configuration);
}

bool OVAdClickGate::allowsTap(double firstImpressionTime, const platform::View& view, platform::Point tap,
                              const OVAdConfigManager& configuration) {
  return allowsClick(firstImpressionTime, configuration) && passesTapMarginCheck(view, tap, configuration);
}

}  // namespace plexora

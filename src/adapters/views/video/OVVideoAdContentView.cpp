/*
 * Reads the countdown settings from an instream ad's data model and builds the countdown text by
 * putting a clock-style time string in place of every placeholder in the countdown format.
 * timeStringFromDate reduces a number of seconds to a time of day in UTC and picks its layout from
 * a separate duration. The countdown passes the remaining seconds as both the time and the
 * duration, so the same value decides both the digits and the layout.
 */
#include "adapters/views/video/OVVideoAdContentView.h"

#include <cmath>
#include <cstdio>

#include "adapters/OVInstreamAdDataModel.h"

namespace plexora {

namespace {

constexpr double kVideoAdContentViewSecondsPerDay = 86400.0;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerMinute = 60;
// Spans from these lengths on show hours, then two-digit minutes.
constexpr double kHoursFromDuration = 3600.0;
// Below 600 the minutes have no leading zero.
constexpr double kTwoDigitMinutesFromDuration = 600.0;

}  // namespace

void OVVideoAdContentView::loadAdFromDataModel(const std::shared_ptr<OVInstreamAdDataModel>& dataModel) {
  // A null data model leaves the current countdown settings as they are.
  if (!dataModel) return;
  countdownEnabled_ = dataModel->countdownEnabled();
  // Without a format in the data model, the format set earlier stays.
  if (dataModel->countdownFormat()) {
    countdownFormat_ = *dataModel->countdownFormat();
  }
}

// Examples: 125 seconds gives "2:05", 700 gives "11:40" and 3725 gives "1:02:05". From 86400
// seconds on, the time wraps to the time of day, so 90000 gives "1:00:00".
std::string OVVideoAdContentView::formattedCountdownFromRemainingSeconds(std::uint64_t seconds) const {
  const std::string time = timeStringFromDate(static_cast<double>(seconds), static_cast<double>(seconds));
  const std::string placeholder(kOVVideoAdRemainingTimePlaceholder);
  std::string text;
  std::size_t from = 0;
  // Each match is replaced, and the search goes on past the placeholder, so the inserted time is
  // never searched again.
  for (std::size_t found = countdownFormat_.find(placeholder); found != std::string::npos;
       found = countdownFormat_.find(placeholder, from)) {
    text.append(countdownFormat_, from, found - from).append(time);
    from = found + placeholder.size();
  }
  // Appends the text after the last placeholder. With no placeholder the format comes back
  // unchanged, and an empty format gives an empty string.
  return text.append(countdownFormat_, from, std::string::npos);
}

std::string OVVideoAdContentView::timeStringFromDate(double secondsSinceReferenceDate, double duration) {
  // NaN and infinities give an empty string.
  if (!std::isfinite(secondsSinceReferenceDate)) return "";
  // The clock time in UTC: whole seconds into the day, whatever the day.
  double intoDay = std::fmod(std::floor(secondsSinceReferenceDate), kVideoAdContentViewSecondsPerDay);
  // fmod keeps the sign, so a negative time is shifted into the day: -1 gives 86399, which reads
  // 23:59:59.
  if (intoDay < 0) intoDay += kVideoAdContentViewSecondsPerDay;
  const auto total = static_cast<std::int64_t>(intoDay);
  const auto hours = static_cast<int>(total / kSecondsPerHour);
  const auto minutes = static_cast<int>(total / kSecondsPerMinute % kSecondsPerMinute);
  const auto seconds = static_cast<int>(total % kSecondsPerMinute);
  // Hours are at most 23, so every layout fits in 16 bytes.
  char text[16];
  if (duration >= kHoursFromDuration) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", hours, minutes, seconds);
  } else if (duration >= kTwoDigitMinutesFromDuration) {
    std::snprintf(text, sizeof text, "%02d:%02d", minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", minutes, seconds);
  }
  return text;
}

}  // namespace plexora

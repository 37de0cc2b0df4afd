// The data every impression, impression miss and click of a native ad
// carries: the validator's figures, the last tap and the device state, the
// tap record of a click, and the registered view's tree.
#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <typeinfo>

#include "adapters/OVNativeAdDataModel.h"
#include "adapters/views/nativead/OVNativeAdTemplateView.h"
#include "internal/OVAdViewabilityValidator.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Base64.h"
#include "platform/ui/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "plexora/OVNativeAd.h"
#include "util/OVAdClickGate.h"
#include "util/OVAdDeviceState.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

// Keys and flag values of the logging dictionary, with the short codes as they stand.
constexpr const char* kTemplateTypeKey = "nti";
constexpr const char* kHScrollKey = "nhs";
constexpr const char* kMediaViewKey = "nmv";
constexpr const char* kMediaViewAutoplayKey = "nmvap";
constexpr const char* kNativeAdLoggingAutoplayEnabledKey = "autoplay_enabled";
constexpr const char* kNativeAdLoggingStatusKey = "vrc";
constexpr const char* kNativeAdLoggingPercentageKey = "vp";
constexpr const char* kNativeAdLoggingHistoryKey = "vh";
constexpr const char* kNativeAdLoggingTouchKey = "touch";
constexpr const char* kNativeAdLoggingAnalogKey = "analog";
constexpr const char* kTrue = "true";
constexpr const char* kFalse = "false";

constexpr const char* kClickXKey = "clickX";
constexpr const char* kClickYKey = "clickY";
constexpr const char* kNativeAdLoggingWidthKey = "width";
constexpr const char* kNativeAdLoggingHeightKey = "height";
constexpr const char* kAdPositionXKey = "adPositionX";
constexpr const char* kAdPositionYKey = "adPositionY";
constexpr const char* kClickDelayTimeKey = "clickDelayTime";
// Click delay sent when no impression time has been recorded.
constexpr std::int64_t kNativeAdLoggingNoClickDelay = -1;
constexpr double kNativeAdLoggingMillisecondsPerSecond = 1000.0;

constexpr const char* kViewPostDataKey = "view";
constexpr const char* kIdKey = "id";
constexpr const char* kClassKey = "class";
constexpr const char* kOriginKey = "origin";
constexpr const char* kNativeAdLoggingSizeKey = "size";
constexpr const char* kXKey = "x";
constexpr const char* kYKey = "y";
constexpr const char* kClickableKey = "clickable";
constexpr const char* kNativeAdLoggingTypeKey = "type";
constexpr const char* kSubviewsKey = "subviews";

// A coordinate as a 32-bit integer, truncated toward zero; values beyond
// the range stop at its ends.
std::int64_t truncated(double value) {
  // NaN is the only value not equal to itself, so NaN gives 0. Otherwise clamping and then casting
  // truncates: 3e9 becomes 2147483647 and -2.7 becomes -2.
  if (!(value == value)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(std::clamp(value, kLowest, kHighest));
}

// The view's class as the run time names it, without namespaces.
std::string classNameOf(const platform::View& view) {
  // typeid on a polymorphic view gives its dynamic type. __cxa_demangle allocates with malloc,
  // hence std::free, which also accepts the null it returns on failure, in which case the mangled
  // name is kept.
  const char* mangled = typeid(view).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  // Example: "plexora::OVNativeAdTemplateView" becomes "OVNativeAdTemplateView"; a name with no
  // "::" is kept whole.
  const auto separator = name.rfind("::");
  return separator == std::string::npos ? name : name.substr(separator + 2);
}

const char* kindOf(const platform::View& view) {
  // The first match wins; only an exact platform::View reports "view", and any other subclass
  // reports "unknown".
  if (dynamic_cast<const platform::Button*>(&view) != nullptr) return "button";
  if (dynamic_cast<const platform::Label*>(&view) != nullptr) return "label";
  if (dynamic_cast<const platform::ImageView*>(&view) != nullptr) return "image";
  if (typeid(view) == typeid(platform::View)) return "view";
  return "unknown";
}

std::string addressOf(const platform::View& view) {
  // The id is the object's address as %p text, which is distinct only among views alive at the
  // same time.
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&view));
  return address;
}

platform::Dictionary loggingDataForView(const std::shared_ptr<platform::View>& view,
                                        const std::vector<std::shared_ptr<platform::View>>& clickableViews) {
  // In a window, the bounds are converted to window coordinates (a null target); out of one, the
  // origin is zero and only the size is real.
  const platform::Rect rect = view->window() ? view->convertRectToView(view->bounds(), nullptr)
                                             : platform::Rect{{0, 0}, view->bounds().size};
  platform::Dictionary record{
      {kIdKey, addressOf(*view)},
      {kClassKey, classNameOf(*view)},
      {kOriginKey, platform::Dictionary{{kXKey, rect.origin.x}, {kYKey, rect.origin.y}}},
      {kNativeAdLoggingSizeKey, platform::Dictionary{{kNativeAdLoggingWidthKey, rect.size.width},
                                                     {kNativeAdLoggingHeightKey, rect.size.height}}},
      {kClickableKey, std::find(clickableViews.begin(), clickableViews.end(), view) != clickableViews.end()},
      {kNativeAdLoggingTypeKey, kindOf(*view)},
  };
  platform::Array subviews;
  // Depth-first recursion through the whole tree; leaves carry no subviews key.
  for (const auto& subview : view->subviews()) subviews.push_back(loggingDataForView(subview, clickableViews));
  if (!subviews.empty()) record.set(kSubviewsKey, std::move(subviews));
  return record;
}

}  // namespace

platform::Dictionary OVNativeAd::generateLoggingDataWithExtraData(const platform::Dictionary& extraData) {
  platform::Dictionary data;
  // nativeAdView_ is weak; the template type is logged only while the registered view is alive and
  // is a template view.
  const auto view = nativeAdView_.lock();
  if (const auto* templateView = dynamic_cast<const OVNativeAdTemplateView*>(view.get())) {
    data.set(kTemplateTypeKey, std::to_string(templateView->templateType()));
  }
  if (isHScroll_) data.set(kHScrollKey, kTrue);
  if (usedByMediaView_) {
    data.set(kMediaViewKey, kTrue);
    if (mediaViewConfiguration_) {
      const bool autoplay =
          boolForKey(platform::Value(*mediaViewConfiguration_), kNativeAdLoggingAutoplayEnabledKey, true);
      data.set(kMediaViewAutoplayKey, autoplay ? kTrue : kFalse);
    }
  }
  const auto& validator = viewabilityValidator_;
  // Without a validator, the status and percentage are "0" and the history is empty.
  data.set(kNativeAdLoggingStatusKey,
           validator ? std::to_string(static_cast<std::int64_t>(validator->currentStatus())) : "0");
  data.set(kNativeAdLoggingPercentageKey,
           validator ? platform::Value(validator->lastViewabilityPercentage()).text().value_or("0") : "0");
  data.set(kNativeAdLoggingHistoryKey, validator ? validator->viewabilityHistoryJSON() : "");
  // The touch of the last tap. An extraData touch overrides it below, and that new touch is then
  // kept, so later impression and miss data carry the last tap.
  data.set(kNativeAdLoggingTouchKey, lastTouchData_.value_or(""));
  data.set(kNativeAdLoggingAnalogKey, OVAdDeviceStateJSON().value_or(""));
  // extraData wins over every key set above.
  for (const auto& [key, value] : extraData) data.set(key, value);
  if (const auto* touch = extraData.find(kNativeAdLoggingTouchKey); touch != nullptr && touch->isString()) {
    lastTouchData_ = touch->asString();
  }
  return data;
}

platform::Dictionary OVNativeAd::generateTapLoggingWithLocation(platform::Point location, platform::Rect rect) {
  platform::Dictionary record{
      {kClickXKey, truncated(location.x)},
      {kClickYKey, truncated(location.y)},
      {kNativeAdLoggingWidthKey, truncated(rect.size.width)},
      {kNativeAdLoggingHeightKey, truncated(rect.size.height)},
      {kAdPositionXKey, truncated(rect.origin.x)},
      {kAdPositionYKey, truncated(rect.origin.y)},
  };
  if (firstImpressionTime_ == kOVAdNoImpressionTime) {
    // -1 when there has been no impression yet.
    record.set(kClickDelayTimeKey, kNativeAdLoggingNoClickDelay);
  } else {
    // Example: an impression at 500.0 s and a tap at 502.5 s give 2500 ms.
    const double elapsed = platform::Clock::current()->timeSinceReferenceDate() - firstImpressionTime_;
    record.set(kClickDelayTimeKey, elapsed * kNativeAdLoggingMillisecondsPerSecond);
  }
  // The tap record travels as a JSON string under the touch key; it is empty if serialization
  // fails.
  const std::string touch = OVAdUtility::getJSONStringFromObject(record).value_or("");
  return generateLoggingDataWithExtraData(platform::Dictionary{{kNativeAdLoggingTouchKey, touch}});
}

platform::Dictionary OVNativeAd::generateViewPostData() const {
  platform::Dictionary postData;
  // Only when the data model enables view JSON logging; otherwise the result is an empty
  // dictionary.
  if (dataModel_ && dataModel_->viewJSONLoggingEnabled()) {
    postData.set(kViewPostDataKey, OVAdUtility::getJSONStringFromObject(generateViewLogging()).value_or(""));
  }
  return postData;
}

std::optional<std::string> OVNativeAd::generateViewSnapshot() const {
  const auto view = nativeAdView_.lock();
  if (!view || !dataModel_) return std::nullopt;
  const auto snapshot = OVAdUtility::snapshotOfView(view, nullptr);
  if (!snapshot) return std::nullopt;
  // The quality comes from the data model; an empty encoding yields nullopt rather than an empty
  // string.
  const platform::Bytes jpeg = snapshot->encodeJPEG(dataModel_->snapshotCompressionQuality());
  if (jpeg.empty()) return std::nullopt;
  return platform::base64Encode(jpeg);
}

platform::Dictionary OVNativeAd::generateViewLogging() const {
  const auto view = nativeAdView_.lock();
  // Empty when no view is registered or that view has gone.
  if (!view) return {};
  return loggingDataForView(view, clickableViews());
}

}  // namespace plexora

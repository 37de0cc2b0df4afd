/*
 * Builds an instream video ad's model from a metadata dictionary on top of what the base model
 * reads. Each field is read from one named section: video, trackers, text, call to action,
 * capabilities, context or layout. A missing section is read as an empty dictionary, so its fields
 * come out absent or at their defaults instead of failing. isValid then requires the base model's
 * checks plus a video URL and the impression, native impression and video trackers.
 */
#include "adapters/OVInstreamAdDataModel.h"

#include "adapters/OVNativeAdAssets.h"
#include "plexora/OVAdImage.h"
#include "util/OVAdDictionary.h"

namespace plexora {

namespace {

// The sub-dictionary under `key`, or an empty one so that its fields read as
// absent.
platform::Value sectionOf(const platform::Value& metadata, const char* key) {
  auto section = dictionaryForKeyOrNil(metadata, key);
  return section ? *section : platform::Value(platform::Dictionary{});
}

// The skip delay sits under the skip button section and may be stored as a string, so it is parsed
// by safeNumberFromString. A missing or unparseable value gives no skip delay, which is not the
// same as zero.
std::optional<double> skippableSecondsOf(const platform::Value& capabilities) {
  const auto skipButton = sectionOf(capabilities, kOVInstreamAdSkipButtonKey);
  const auto stored = objectForKeyOrNil(skipButton, kOVInstreamAdSkippableSecondsKey);
  if (!stored) return std::nullopt;
  const auto number = safeNumberFromString(*stored);
  if (!number) return std::nullopt;
  return number->toDouble();
}

// The stored integer is cast to 32 bits before it becomes a color, so only its low 32 bits count;
// an absent key gives no color.
std::optional<OVAdColor> instreamAdDataModelColorForKey(const platform::Value& layout, const char* key) {
  const auto number = numberForKeyOrNil(layout, key);
  if (!number) return std::nullopt;
  return colorWithInteger(static_cast<std::uint32_t>(number->toInt64()));
}

}  // namespace

std::shared_ptr<OVInstreamAdDataModel> OVInstreamAdDataModel::initWithMetadata(const platform::Value& metadata) {
  // A null metadata value yields no model at all; an empty dictionary still builds one.
  if (metadata.isNull()) return nullptr;
  return std::make_shared<OVInstreamAdDataModel>(metadata);
}

// Builds from an empty dictionary, so every section is read as empty.
std::shared_ptr<OVInstreamAdDataModel> OVInstreamAdDataModel::init() {
  return initWithMetadata(platform::Dictionary{});
}

OVInstreamAdDataModel::OVInstreamAdDataModel(const platform::Value& metadata) : OVAdDataModel(metadata) {
  const auto video = sectionOf(metadata, kOVInstreamAdVideoKey);
  videoURL_ = OVNativeAdURLForKey(video, kOVInstreamAdVideoURLKey);
  videoHDURL_ = OVNativeAdURLForKey(video, kOVInstreamAdVideoHDURLKey);
  destinationURL_ = OVNativeAdURLForKey(video, kOVInstreamAdDestinationURLKey);
  // Autoplay is off when the key is absent.
  autoplay_ = boolForKey(video, kOVInstreamAdAutoplayKey, false);

  const auto trackers = sectionOf(metadata, kOVInstreamAdTrackersKey);
  nativeImpressionLoggingURL_ = OVNativeAdURLForKey(trackers, kOVInstreamAdNativeImpressionTrackerKey);
  impressionLoggingURL_ = OVNativeAdURLForKey(trackers, kOVInstreamAdImpressionTrackerKey);
  clickLoggingURL_ = OVNativeAdURLForKey(trackers, kOVInstreamAdClickTrackerKey);
  videoLoggingURL_ = OVNativeAdURLForKey(trackers, kOVInstreamAdVideoTrackerKey);
  clientEventReportURL_ = OVNativeAdURLForKey(trackers, kOVInstreamAdClientTrackerKey);

  icon_ = OVNativeAdImageForKey(metadata, kOVInstreamAdIconKey, kOVAdImageTypeIcon);
  image_ = OVNativeAdImageForKey(metadata, kOVInstreamAdImageKey, kOVAdImageTypeCover);

  const auto text = sectionOf(metadata, kOVInstreamAdTextKey);
  title_ = stringForKeyOrNil(text, kOVInstreamAdTitleKey);
  subtitle_ = stringForKeyOrNil(text, kOVInstreamAdSubtitleKey);

  const auto callToAction = sectionOf(metadata, kOVInstreamAdCallToActionKey);
  callToActionText_ = stringForKeyOrNil(callToAction, kOVInstreamAdCallToActionTextKey);
  callToActionURL_ = OVNativeAdURLForKey(callToAction, kOVInstreamAdCallToActionURLKey);

  const auto capabilities = sectionOf(metadata, kOVInstreamAdCapabilitiesKey);
  skippableSeconds_ = skippableSecondsOf(capabilities);
  // The countdown is enabled by the mere presence of its section, even an empty one; its format
  // stays absent unless given.
  if (const auto countdown = dictionaryForKeyOrNil(capabilities, kOVInstreamAdCountdownKey)) {
    countdownEnabled_ = true;
    countdownFormat_ = stringForKeyOrNil(*countdown, kOVInstreamAdCountdownFormatKey);
  }

  const auto context = sectionOf(metadata, kOVInstreamAdContextKey);
  // A missing orientation is read as kOVAdServerOrientationAny before it is mapped to an interface
  // orientation.
  orientation_ = OVAdUtility::interfaceOrientationFromServerOrientation(
      integerForKey(context, kOVInstreamAdOrientationKey, kOVAdServerOrientationAny));

  const auto layout = sectionOf(metadata, kOVInstreamAdLayoutKey);
  accentColor_ = instreamAdDataModelColorForKey(layout, kOVInstreamAdAccentColorKey);
  backgroundColor_ = instreamAdDataModelColorForKey(layout, kOVInstreamAdBackgroundColorKey);
  textColor_ = instreamAdDataModelColorForKey(layout, kOVInstreamAdTextColorKey);
  persistentAdDetails_ = boolForKey(layout, kOVInstreamAdPersistentAdDetailsKey, false);
}

bool OVInstreamAdDataModel::isValid() const {
  // Text, images, call to action and colors stay optional; only these URLs are required beyond the
  // base checks.
  return OVAdDataModel::isValid() && videoURL_ && impressionLoggingURL_ && nativeImpressionLoggingURL_ &&
         videoLoggingURL_;
}

}  // namespace plexora

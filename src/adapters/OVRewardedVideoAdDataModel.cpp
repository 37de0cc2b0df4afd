/*
 * Turns a server metadata dictionary into the rewarded video ad's data model. The factory rejects
 * null metadata. The constructor reads each field once through the shared dictionary helpers,
 * working on a dictionary copy so that every lookup on non-dictionary input falls back to its
 * default. Construction also has a side effect: when the metadata carries the feature
 * configuration as text, it is loaded into the shared configuration manager and saved. `isValid`
 * adds a non-empty video URL to the base model's own check.
 */
#include "adapters/OVRewardedVideoAdDataModel.h"

#include <algorithm>
#include <limits>

#include "adapters/OVNativeAdAssets.h"
#include "plexora/OVAdImage.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdDictionary.h"

namespace plexora {

namespace {

// Reads the integer with a default of 0 and clamps it into the 32-bit range. For example,
// 5,000,000,000 becomes 2,147,483,647 and -5,000,000,000 becomes -2,147,483,648. The result is
// still returned as a 64-bit value.
std::int64_t rewardedVideoAdDataModelInt32ForKey(const platform::Value& dictionary, const char* key) {
  return std::clamp<std::int64_t>(integerForKey(dictionary, key, 0), std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
}

// A missing icon record, or one that is not a dictionary, gives no URL. Only the location is taken
// from the icon record; any size in it is ignored here.
std::optional<platform::URL> iconURLOf(const platform::Value& metadata) {
  const auto icon = dictionaryForKeyOrNil(metadata, kOVRewardedVideoAdIconKey);
  return icon ? OVNativeAdURLForKey(*icon, kOVNativeAdImageURLKey) : std::nullopt;
}

// The ad-choices icon exists as soon as its record does: the view lays out
// its slot from the size even when the location is missing.
std::shared_ptr<OVAdImage> adChoicesIconOf(const platform::Value& metadata) {
  const auto record = dictionaryForKeyOrNil(metadata, kOVRewardedVideoAdAdChoicesIconKey);
  if (!record) return nullptr;
  // Absent or non-numeric width and height become 0, while the location may still be empty.
  return OVAdImage::initWithURL(OVNativeAdURLForKey(*record, kOVNativeAdImageURLKey),
                                rewardedVideoAdDataModelInt32ForKey(*record, kOVNativeAdImageWidthKey),
                                rewardedVideoAdDataModelInt32ForKey(*record, kOVNativeAdImageHeightKey));
}

// The string form of the feature configuration is the server's whole
// configuration as JSON text.
void installFeatureConfigurationText(const platform::Value& metadata) {
  const auto text = stringForKeyOrNil(metadata, kOVAdDataModelFeatureConfigKey);
  // The configuration is touched only when the value is a string. Every model built from metadata
  // with this key reloads and saves the configuration.
  if (!text) return;
  OVAdConfigManager::sharedManager()->loadConfigurationFromJSONString(*text).saveConfiguration();
}

}  // namespace

std::shared_ptr<OVRewardedVideoAdDataModel> OVRewardedVideoAdDataModel::initWithMetadata(
    const platform::Value& metadata) {
  // Only null is refused. Any other non-dictionary value still yields a model, with every field at
  // its default.
  if (metadata.isNull()) return nullptr;
  return std::make_shared<OVRewardedVideoAdDataModel>(metadata);
}

OVRewardedVideoAdDataModel::OVRewardedVideoAdDataModel(const platform::Value& metadata)
    : OVAdDataModel(metadata),
      metadata_(metadata.isDictionary() ? metadata : platform::Value(platform::Dictionary{})) {
  starRating_ = OVNativeAdStarRatingForKey(metadata_, kOVRewardedVideoAdStarRatingKey);
  destinationURL_ = OVNativeAdURLForKey(metadata_, kOVRewardedVideoAdDestinationURLKey);
  title_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdTitleKey);
  subtitle_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdSubtitleKey);
  socialContext_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdSocialContextKey);
  callToAction_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdCallToActionKey);
  body_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdBodyKey);
  iconURL_ = iconURLOf(metadata_);
  image_ = OVNativeAdImageForKey(metadata_, kOVRewardedVideoAdImageKey, kOVAdImageTypeCover);
  commandURL_ = OVNativeAdURLForKey(metadata_, kOVRewardedVideoAdCommandKey);
  manualImpressionEnabled_ = OVNativeAdFlagForKey(metadata_, kOVRewardedVideoAdManualImpressionKey);
  viewJSONLoggingEnabled_ = OVNativeAdFlagForKey(metadata_, kOVRewardedVideoAdViewLogKey);
  viewSnapshotLoggingEnabled_ = OVNativeAdFlagForKey(metadata_, kOVRewardedVideoAdSnapshotLogKey);
  // When the key is absent, the delay falls back to the rewarded-video default rather than 0.
  snapshotDelayPostInSecond_ =
      integerForKey(metadata_, kOVRewardedVideoAdSnapshotDelayKey, kOVRewardedVideoAdDefaultSnapshotDelay);
  snapshotCompressionQuality_ = OVNativeAdPercentForKey(metadata_, kOVRewardedVideoAdSnapshotQualityKey);
  // The field is assigned only when a number is present; otherwise it keeps whatever value it
  // already held.
  if (const auto seconds = numberForKeyOrNil(metadata_, kOVRewardedVideoAdSkippableSecondsKey)) {
    skippableSeconds_ = seconds->toDouble();
  }
  adChoicesIcon_ = adChoicesIconOf(metadata_);
  adChoicesLinkURL_ = OVNativeAdURLForKey(metadata_, kOVRewardedVideoAdAdChoicesLinkURLKey);
  // Unlike title or body, the ad choices text is never empty: a missing key gives the default
  // text.
  adChoicesText_ = stringForKey(metadata_, kOVRewardedVideoAdAdChoicesTextKey, kOVRewardedVideoAdDefaultAdChoicesText);
  fullyClickable_ = boolForKey(metadata_, kOVRewardedVideoAdFullyClickableKey, false);
  videoURL_ = OVNativeAdURLForKey(metadata_, kOVRewardedVideoAdVideoURLKey);
  // Autoplay defaults to on, whereas full clickability defaults to off.
  videoAutoplayEnabled_ = boolForKey(metadata_, kOVRewardedVideoAdVideoAutoplayKey, true);
  markup_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdEndCardMarkupKey);
  activationCommand_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdActivationCommandKey);
  contextSwitch_ = stringForKeyOrNil(metadata_, kOVRewardedVideoAdContextSwitchKey);
  // Runs last, after every field has been read from the copy.
  installFeatureConfigurationText(metadata_);
}

bool OVRewardedVideoAdDataModel::isValid() const {
  // A missing video URL, or one whose absolute string is empty, makes the model invalid whatever
  // the base check says.
  return OVAdDataModel::isValid() && videoURL_ && !videoURL_->absoluteString().empty();
}

}  // namespace plexora

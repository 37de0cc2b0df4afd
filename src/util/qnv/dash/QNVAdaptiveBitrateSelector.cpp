/*
 * Chooses one DASH video representation. selectVideoTrackFromList maps each id to its properties
 * and keeps the ids in first-seen order. It then calls selectRepresentationIdFromMetadata, which
 * runs chooseByType and, when the screen filter bit is set, filterByScreen. chooseByType applies
 * the selector type: the first id ending in "d", the bandwidth estimate, the highest bandwidth, or
 * a random pick. A separate entry point prefers a track whose data has already been prefetched.
 * The random engine takes an optional seed so picks can be repeated. The screen size is read once,
 * at construction.
 */
#include "util/qnv/dash/QNVAdaptiveBitrateSelector.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/Screen.h"
#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {
namespace {

constexpr const char* kDescriptionFormat = "<%s %p type:%ld filter:%ld>";
constexpr const char* kAdaptiveBitrateSelectorClassName = "QNVAdaptiveBitrateSelector";
constexpr const char* kInvalidSelectorFormat = "Invalid selector:%d";
constexpr const char* kNoProviderMessage = "SelectorTypeBandwidth with nil BandwidthProvider";
constexpr const char* kInvalidFractionMessage = "invalid percentageOfAvailableBandwidthToUse, defaulting to 0.5";
constexpr const char* kPrefetchedVodFormat =
    "%s Selecting DASH VOD quality we've already prefetched, rep_id:%s, quality:%s";
constexpr const char* kPrefetchedLiveFormat =
    "%s Selecting DASH Live quality we've already prefetched, rep_id:%s, quality:%s";
constexpr const char* kTrackCountFormat = "%s Retrieved video track count: %lu";
constexpr const char* kEstimateFormat = "%s Bandwidth estimate (bps): %f";
constexpr const char* kFirstQualityFormat = "%s Selected first quality:%s, bandwidth:%u, threshold:%f";
constexpr const char* kHigherQualityFormat = "%s Selected higher quality:%s, bandwidth:%u, threshold:%f";
constexpr const char* kLowerQualityFormat = "%s Selected lower quality:%s, bandwidth:%u, threshold:%f";
constexpr const char* kNoProcessMessage = "No track selection process specified";
constexpr const char* kFailedToPickMessage = "Selector failed to pick a track, selecting first";
constexpr const char* kWidthBelowHeightMessage = "Expected width >= height, should have been enforced by mpd parser";
constexpr const char* kScreenWidthBelowHeightMessage =
    "Expected screen width >= height, should have been enforced by selector";
constexpr const char* kScreenUnsetMessage = "Height/Width not set";
constexpr const char* kScreenFilterFormat = "%s Screen resolution filter reducing quality from %s to %s";
constexpr const char* kSelectedFormat = "%s Selected quality:%s available:%s";
constexpr const char* kDefaultSuffix = "d";
// Used when the configured fraction falls outside (0, 1].
constexpr double kDefaultFraction = 0.5;

// For an unknown id it raises a soft assert and answers a static placeholder, so callers can keep
// reading fields without a null check.
const QNVDashRepresentationProperties& propertiesOf(const QNVRepresentationPropertiesById& metadata,
                                                    const std::string& id) {
  static const QNVDashRepresentationProperties kEmpty("", 0, "", 0, 0);
  const auto found = metadata.find(id);
  if (found == metadata.end()) {
    QNV_SOFT_ASSERT(false, "Property data unavailable for selected representation: %s",
                    QNVDashQuotedManifestText(id).c_str());
    return kEmpty;
  }
  return found->second;
}

// For example, ["720p", "480d"] answers "480d". An empty list, or one with no match, answers
// defaultId, which may itself be empty.
std::optional<std::string> firstEndingInD(const std::vector<std::string>& available,
                                          const std::optional<std::string>& defaultId) {
  for (const std::string& id : available) {
    if (id.ends_with(kDefaultSuffix)) return id;
  }
  return defaultId;
}

}  // namespace

// Values 0 to 3 pass unchanged; anything else, for example 7, is logged and becomes the default
// type.
int64_t QNVValidatedSelectorType(uint32_t value) {
  if (value < 4) return value;
  OV_LOG(kOVAdLogLevelWarn, kInvalidSelectorFormat, static_cast<int>(value));
  return kQNVAbrSelectorTypeDefault;
}

QNVAdaptiveBitrateSelector::QNVAdaptiveBitrateSelector(int64_t type, int64_t filter, QNVAbrParameters parameters,
                                                       std::shared_ptr<QNVBandwidthProvider> bandwidthProvider,
                                                       std::optional<uint64_t> randomSeed)
    : type_(type), filter_(filter), random_(randomSeed ? *randomSeed : std::random_device{}()) {
  if (type_ == kQNVAbrSelectorTypeBandwidth) {
    // A bandwidth selector without a provider falls back to the default type, so the fraction is
    // never read in that case.
    if (!bandwidthProvider) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kNoProviderMessage);
      type_ = kQNVAbrSelectorTypeDefault;
    } else {
      bandwidthProvider_ = std::move(bandwidthProvider);
      fractionOfAvailableBandwidthToUse_ = parameters.fractionOfAvailableBandwidthToUse;
      // The test is negated so that a NaN fraction also fails it. For example, 1.5 becomes 0.5.
      if (!(fractionOfAvailableBandwidthToUse_ > 0 && fractionOfAvailableBandwidthToUse_ <= 1)) {
        OV_LOG(kOVAdLogLevelWarn, "%s", kInvalidFractionMessage);
        fractionOfAvailableBandwidthToUse_ = kDefaultFraction;
      }
    }
  }
  if ((filter_ & kQNVAbrFilterScreenResolution) != 0) {
    if (const auto screen = platform::Screen::main()) {
      const platform::Rect bounds = screen->nativeBounds();
      // Stores the size as landscape: a 1080x1920 portrait screen becomes width 1920 and height
      // 1080. Without a main screen, the fields keep their earlier values.
      screenWidth_ = std::max(bounds.size.width, bounds.size.height);
      screenHeight_ = std::min(bounds.size.width, bounds.size.height);
    }
  }
}

std::string QNVAdaptiveBitrateSelector::description() const {
  // snprintf truncates any longer text to fit the 160-byte buffer.
  char text[160];
  std::snprintf(text, sizeof text, kDescriptionFormat, kAdaptiveBitrateSelectorClassName,
                static_cast<const void*>(this), static_cast<long>(type_), static_cast<long>(filter_));
  return text;
}

// Scans the video tracks in manifest order and answers the first whose data the loader's delegate
// already holds. Fragmented manifests are checked by initialization URL. Unfragmented live
// manifests are checked by each timeline entry's media URL. Unfragmented on-demand manifests never
// match.
const QNVDashTrackMetadata* QNVAdaptiveBitrateSelector::ifAvailableSelectPrefetchedVideoTrackFromMpd(
    const QNVMediaPresentationDescription& mpd, const std::shared_ptr<QNVAssetResourceLoader>& resourceLoader) {
  const auto fetcher = resourceLoader ? resourceLoader->delegate() : nullptr;
  // Without a loader or a delegate, there is no prefetch to find.
  if (!fetcher) return nullptr;
  const auto held = [&](const std::optional<platform::URL>& url) {
    return url && fetcher->resourceLoaderHasPrefetchedDataForUrl(resourceLoader, *url);
  };
  for (const QNVDashTrackMetadata& track : mpd.videoTracks()) {
    if (mpd.isFragmented()) {
      if (held(track.initializationUrl())) {
        OV_LOG(kOVAdLogLevelVerbose, kPrefetchedVodFormat, description().c_str(),
               QNVDashQuotedManifestText(track.representationId()).c_str(),
               QNVDashQuotedManifestText(track.qualityLabel()).c_str());
        return &track;
      }
    } else if (mpd.videoType() == kQNVDashVideoTypeLive && track.timelineEntries()) {
      for (const QNVMpdTimelineEntry& entry : *track.timelineEntries()) {
        if (held(entry.mediaUrl())) {
          OV_LOG(kOVAdLogLevelVerbose, kPrefetchedLiveFormat, description().c_str(),
                 QNVDashQuotedManifestText(track.representationId()).c_str(),
                 QNVDashQuotedManifestText(track.qualityLabel()).c_str());
          return &track;
        }
      }
    }
  }
  return nullptr;
}

const QNVDashTrackMetadata* QNVAdaptiveBitrateSelector::selectVideoTrackFromList(
    const std::vector<QNVDashTrackMetadata>& tracks) {
  OV_LOG(kOVAdLogLevelVerbose, kTrackCountFormat, description().c_str(), static_cast<unsigned long>(tracks.size()));
  // Zero tracks answer null; a single track is returned without running the selector.
  if (tracks.size() < 2) return tracks.empty() ? nullptr : &tracks.front();
  QNVRepresentationPropertiesById metadata;
  std::vector<std::string> available;
  for (const QNVDashTrackMetadata& track : tracks) {
    // The second member is true only on the first insertion. A duplicate id replaces the stored
    // properties with the later track's, but it appears only once in available.
    if (metadata.insert_or_assign(track.representationId(), QNVDashRepresentationProperties(track)).second) {
      available.push_back(track.representationId());
    }
  }
  const std::optional<std::string> chosen =
      selectRepresentationIdFromMetadata(metadata, available, tracks.front().representationId());
  if (!chosen) {
    QNV_SOFT_ASSERT(false, "Failed to select a representation");
    return nullptr;
  }
  // With duplicate ids, the earliest track carrying the chosen id is returned.
  for (const QNVDashTrackMetadata& track : tracks) {
    if (track.representationId() == *chosen) return &track;
  }
  QNV_SOFT_ASSERT(false, "Failed to match representationId with track");
  return nullptr;
}

std::optional<std::string> QNVAdaptiveBitrateSelector::selectRepresentationIdFromMetadata(
    const QNVRepresentationPropertiesById& metadata, const std::vector<std::string>& available,
    const std::optional<std::string>& defaultId) {
  OV_LOG(kOVAdLogLevelVerbose, kTrackCountFormat, description().c_str(), static_cast<unsigned long>(available.size()));
  // With fewer than two ids, both the type rule and the screen filter are skipped.
  if (available.size() < 2) {
    if (available.empty()) return std::nullopt;
    return available.front();
  }
  std::optional<std::string> chosen = chooseByType(metadata, available, defaultId);
  // The screen filter runs only on a value the type rule produced.
  if (chosen && (filter_ & kQNVAbrFilterScreenResolution) != 0) {
    chosen = filterByScreen(metadata, available, std::move(*chosen));
  }
  QNV_SOFT_ASSERT(chosen.has_value(), "Track filtered to nil");
  std::string labels;
  // Labels follow the metadata's iteration order, not the order of available.
  for (const auto& [id, properties] : metadata) {
    if (!labels.empty()) labels += ",";
    labels += QNVDashQuotedManifestText(properties.qualityLabel());
  }
  const std::string chosenLabel =
      chosen ? QNVDashQuotedManifestText(propertiesOf(metadata, *chosen).qualityLabel()) : std::string();
  OV_LOG(kOVAdLogLevelDebug, kSelectedFormat, description().c_str(), chosenLabel.c_str(), labels.c_str());
  return chosen;
}

std::optional<std::string> QNVAdaptiveBitrateSelector::chooseByType(const QNVRepresentationPropertiesById& metadata,
                                                                    const std::vector<std::string>& available,
                                                                    const std::optional<std::string>& defaultId) {
  std::optional<std::string> chosen;
  switch (type_) {
    case kQNVAbrSelectorTypeDefault:
      return firstEndingInD(available, defaultId);
    case kQNVAbrSelectorTypeBandwidth:
      return chooseByBandwidth(metadata, available, defaultId);
    case kQNVAbrSelectorTypeHighest: {
      uint32_t best = 0;
      for (const std::string& id : available) {
        const uint32_t bandwidth = propertiesOf(metadata, id).bandwidth();
        // With >=, ties go to the later id; because best starts at 0, some id is always chosen,
        // even one with bandwidth 0. For example, a:500, b:800, c:800 picks c.
        if (bandwidth >= best) {
          best = bandwidth;
          chosen = id;
        }
      }
      break;
    }
    case kQNVAbrSelectorTypeRandom: {
      // The caller guarantees at least two ids, so the range [0, size-1] is never empty.
      std::uniform_int_distribution<size_t> pick(0, available.size() - 1);
      chosen = available[pick(random_)];
      break;
    }
    default:
      OV_LOG(kOVAdLogLevelWarn, "%s", kNoProcessMessage);
      break;
  }
  if (!chosen) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kFailedToPickMessage);
    return defaultId;
  }
  return chosen;
}

std::optional<std::string> QNVAdaptiveBitrateSelector::chooseByBandwidth(
    const QNVRepresentationPropertiesById& metadata, const std::vector<std::string>& available,
    const std::optional<std::string>& defaultId) {
  const double estimate = bandwidthProvider_ ? bandwidthProvider_->downloadBandwidthEstimateBitsPerSecond() : 0;
  lastBandwidthEstimateInBitsPerSecond_ = estimate;
  OV_LOG(kOVAdLogLevelVerbose, kEstimateFormat, description().c_str(), estimate);
  // No provider, an estimate of 0 or less, or a NaN estimate all fall back to the default rule.
  if (!(estimate > 0)) return firstEndingInD(available, defaultId);
  // For example, an estimate of 4000000 bps with a fraction of 0.5 gives a threshold of 2000000.
  const double threshold = estimate * fractionOfAvailableBandwidthToUse_;
  const std::string* chosen = nullptr;
  uint32_t chosenBandwidth = 0;
  // The first id is taken as it is. While the pick is over the threshold, any lower id replaces
  // it; once the pick fits, only a higher id that still fits replaces it. Trace with threshold 2M
  // over [3M, 1M, 1.5M, 2.5M]: 3M, then 1M, then 1.5M, and 2.5M is skipped, so the result is 1.5M.
  // If every id exceeds the threshold, the walk ends on the lowest.
  for (const std::string& id : available) {
    const QNVDashRepresentationProperties& properties = propertiesOf(metadata, id);
    const uint32_t bandwidth = properties.bandwidth();
    if (chosen == nullptr) {
      OV_LOG(kOVAdLogLevelVerbose, kFirstQualityFormat, description().c_str(),
             QNVDashQuotedManifestText(properties.qualityLabel()).c_str(), bandwidth, threshold);
    } else if (chosenBandwidth <= threshold) {
      if (!(bandwidth <= threshold && bandwidth > chosenBandwidth)) continue;
      OV_LOG(kOVAdLogLevelVerbose, kHigherQualityFormat, description().c_str(),
             QNVDashQuotedManifestText(properties.qualityLabel()).c_str(), bandwidth, threshold);
    } else {
      if (!(bandwidth < chosenBandwidth)) continue;
      OV_LOG(kOVAdLogLevelVerbose, kLowerQualityFormat, description().c_str(),
             QNVDashQuotedManifestText(properties.qualityLabel()).c_str(), bandwidth, threshold);
    }
    chosen = &id;
    chosenBandwidth = bandwidth;
  }
  if (chosen == nullptr) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kFailedToPickMessage);
    return defaultId;
  }
  return *chosen;
}

std::string QNVAdaptiveBitrateSelector::filterByScreen(const QNVRepresentationPropertiesById& metadata,
                                                       const std::vector<std::string>& available,
                                                       std::string chosen) const {
  const QNVDashRepresentationProperties& current = propertiesOf(metadata, chosen);
  const double width = current.width();
  const double height = current.height();
  if (width < height) OV_LOG(kOVAdLogLevelWarn, "%s", kWidthBelowHeightMessage);
  if (screenWidth_ < screenHeight_) OV_LOG(kOVAdLogLevelWarn, "%s", kScreenWidthBelowHeightMessage);
  if (screenWidth_ == 0 || screenHeight_ == 0) OV_LOG(kOVAdLogLevelWarn, "%s", kScreenUnsetMessage);
  // The pick is kept when it is smaller than the screen in either dimension, or exactly
  // screen-sized. Only a pick at least as large in both dimensions, and larger in one, is
  // reconsidered.
  if (width < screenWidth_ || height < screenHeight_ || (width == screenWidth_ && height == screenHeight_)) {
    return chosen;
  }
  const QNVDashRepresentationProperties* candidate = nullptr;
  for (const std::string& id : available) {
    const QNVDashRepresentationProperties& properties = propertiesOf(metadata, id);
    if (properties.width() < screenWidth_ || properties.height() < screenHeight_) continue;
    // Candidates must cover the screen. A candidate replaces the current one when it is narrower
    // or shorter. For example, on a 1920x1080 screen with a 3840x2160 pick, 2560x1440 and then
    // 1920x1080 are taken, and 1280x720 is skipped.
    if (candidate == nullptr || properties.width() < candidate->width() || properties.height() < candidate->height()) {
      candidate = &properties;
    }
  }
  // When nothing covers the screen, or the best cover is the pick itself, the pick stands.
  if (candidate == nullptr || candidate->representationId() == chosen) return chosen;
  OV_LOG(kOVAdLogLevelDebug, kScreenFilterFormat, description().c_str(),
         QNVDashQuotedManifestText(current.qualityLabel()).c_str(),
         QNVDashQuotedManifestText(candidate->qualityLabel()).c_str());
  return candidate->representationId();
}

void QNVAdaptiveBitrateSelector::forTestingOverrideScreenWidth(double width, double height) {
  // The soft assert is raised on every call; the override still applies after it, normalized to
  // landscape as in the constructor.
  QNV_SOFT_ASSERT(false, "Test method called outside of testing");
  screenWidth_ = std::max(width, height);
  screenHeight_ = std::min(width, height);
}

void QNVAdaptiveBitrateSelector::forTestingOverrideBandwidthProvider(std::shared_ptr<QNVBandwidthProvider> provider) {
  QNV_SOFT_ASSERT(false, "Test method called outside of testing");
  // Only the provider changes: a selector that fell back to the default type, or kept the default
  // fraction, stays that way.
  bandwidthProvider_ = std::move(provider);
}

}  // namespace plexora

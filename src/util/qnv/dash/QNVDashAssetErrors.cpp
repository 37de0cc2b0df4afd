// Errors, warnings and the descriptive read-outs of the stream.
#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {

namespace {

constexpr const char* kDashAssetErrorsDescription =
    "<%s %p vid:%s a-frames:%u,%u v-frames:%u,%u init:%llu/%llu rep:%s/%s buff:%s>";
constexpr const char* kDashAssetClassName = "QNVDashAsset";
constexpr const char* kDashAssetErrorsNull = "(null)";
constexpr const char* kDashAssetErrorsDealloc = "%s deallocing QNVAsset";
constexpr const char* kAddingWarning = "%s adding warning: %s";
constexpr const char* kDownloadFailed = "%s download failed with error: %s";
constexpr const char* kDashAssetErrorsCauseCodeKey = "code";
constexpr const char* kDashAssetErrorsCauseDomainKey = "domain";
constexpr const char* kUnexpectedStatus = "Unexpected playlistData status";
constexpr const char* kUnhandledSelector = "Unhandled selector type:%d";

constexpr const char* kUnknownDetails = "unknown";
constexpr const char* kLiveDynamic = "live_d";
constexpr const char* kLiveStatic = "live_s";
constexpr const char* kSegmentedVod = "qd";
constexpr const char* kInlineManifest = "_i";
constexpr const char* kRemoteManifest = "_r";
constexpr const char* kVodName = "vod";
constexpr const char* kPrefetchQuality = "_p";
constexpr const char* kAbrQuality = "_a";
constexpr const char* kDashAssetErrorsSeparator = "_";
constexpr const char* kSelectorTypeTags[] = {"_0:", "_1:", "_2:", "_3:"};

// Warnings posted; later ones are only logged, so a stream that keeps
// misbehaving cannot flood the observers.
constexpr int32_t kDashAssetErrorsPostedWarnings = 9;

using ull = unsigned long long;

const char* dashAssetErrorsOrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : kDashAssetErrorsNull;
}

}  // namespace

// Logs the description while the frame stores are still in place, because description()
// dereferences both of them.
QNVDashAsset::~QNVDashAsset() { OV_LOG(kOVAdLogLevelVerbose, kDashAssetErrorsDealloc, description().c_str()); }

std::string QNVDashAsset::description() const {
  // Slot 1 holds the audio frames and slot 0 the video frames; they are read in this order to fill
  // the template, which lists audio before video.
  const auto& audio = *frames_[1];
  const auto& video = *frames_[0];
  const std::string buffer = bufferSizeDecider_.description();
  const std::string playing = QNVDashQuotedManifestText(playbackRepIds_[0], kDashAssetErrorsNull);
  const std::string fetching = QNVDashQuotedManifestText(fetchingRepIds_[0], kDashAssetErrorsNull);
  // snprintf cuts the text at 512 bytes, so a long video ID or buffer description shortens the
  // read-out and does not overrun it.
  char text[512];
  std::snprintf(text, sizeof text, kDashAssetErrorsDescription, kDashAssetClassName, static_cast<const void*>(this),
                dashAssetErrorsOrNull(resourceLoader_ ? resourceLoader_->videoID() : std::nullopt),
                audio.currentFrameIndex(), audio.frameCount(), video.currentFrameIndex(), video.frameCount(),
                static_cast<ull>(initialTime_), static_cast<ull>(initialTimePts_),
                playing.c_str(), fetching.c_str(), buffer.c_str());
  return text;
}

void QNVDashAsset::addErrorToLog(const platform::Error& error, bool shouldStopPlayback) {
  QNVPostAssetError(this, error, shouldStopPlayback);
}

void QNVDashAsset::parsingDidFailWithError(const platform::Error& error) { handleError(error); }

void QNVDashAsset::loadingDidFailWithError(const platform::Error& error) { handleError(error); }

void QNVDashAsset::reportWarning(const platform::Error& warning) { handleWarning(warning); }

// Every warning is logged and counted, but only those that bring the count up to nine are posted
// with the stop flag off. After that, warnings stay in the log.
void QNVDashAsset::handleWarning(const platform::Error& warning) {
  OV_LOG(kOVAdLogLevelDebug, kAddingWarning, description().c_str(), warning.localizedDescription().c_str());
  warningCount_ += 1;
  if (warningCount_ <= kDashAssetErrorsPostedWarnings) addErrorToLog(warning, false);
}

void QNVDashAsset::handleError(const platform::Error& error) {
  // The log line comes before the hasFailed_ check, so repeated failures still show in the log
  // even though only the first one is posted.
  OV_LOG(kOVAdLogLevelDebug, kDownloadFailed, description().c_str(), error.localizedDescription().c_str());
  // The item fails once: what fails after it (the other track's request,
  // one a seek would start) is the same failure's echo, and the owner has
  // stopped on the first.
  if (hasFailed_) return;
  // Posted with the stop flag on. The error is then kept and hasFailed_ is set, so any later call
  // returns at the check above.
  addErrorToLog(error, true);
  error_ = error;
  hasFailed_ = true;
  // Once the load was reported, a failure only stops playback. Headers
  // parsed are not enough: a fragment that fails in the delivery that brings
  // the last headers comes before the load's handler ran, and nothing but
  // this failure can answer that load now.
  if (parsedHeadersForEachTrack_ && assetLoaded_) return;
  // The load's error keeps the cause's userInfo and adds the cause's code and domain under "code"
  // and "domain". It is reported under the asset-loading domain as a failed download, and
  // completeLoad() then answers the pending load.
  platform::Dictionary details = error.userInfo();
  details.set(kDashAssetErrorsCauseCodeKey, error.code());
  details.set(kDashAssetErrorsCauseDomainKey, error.domain());
  loadingError_ = platform::Error(kQNVAssetLoadingError, kQNVAssetLoadingErrorDownloadFailed, std::move(details));
  completeLoad();
}

// Builds a compact tag. For example, a parsed, segmented, non-live playlist with no future
// updates, an inline manifest and prefetch quality gives "qd_i_p". With a selector and a playing
// representation, it adds "_", the quoted quality label, the selector's tag and the
// available-qualities text.
std::string QNVDashAsset::debugDetails() const {
  const QNVDashPlaylistData& playlist = *playlistData_;
  if (!playlist.isParsed) return kUnknownDetails;
  std::string details;
  if (playlist.isSegmented()) {
    details = playlist.expectsFutureUpdates ? kLiveDynamic : (playlist.isLive() ? kLiveStatic : kSegmentedVod);
    details += hadInlineManifest_ ? kInlineManifest : kRemoteManifest;
  } else {
    // A parsed playlist that is neither segmented nor fragmented is only logged here; it is still
    // tagged as "vod".
    if (!playlist.isFragmented()) OV_LOG(kOVAdLogLevelWarn, "%s", kUnexpectedStatus);
    details = kVodName;
  }
  details += playlist.usedPrefetchQuality ? kPrefetchQuality : kAbrQuality;
  if (abrSelector_ && playbackRepIds_[0]) {
    details += kDashAssetErrorsSeparator;
    details += QNVDashQuotedManifestText(qualityLabelForRepresentation(playbackRepIds_[0]), "");
    const int64_t type = abrSelector_->type();
    // Types outside Default..Random get no tag and are only logged. The other types index the
    // four-entry tag table directly.
    if (type >= kQNVAbrSelectorTypeDefault && type <= kQNVAbrSelectorTypeRandom) {
      details += kSelectorTypeTags[type];
    } else {
      OV_LOG(kOVAdLogLevelWarn, kUnhandledSelector, static_cast<int>(type));
    }
    details += playlist.availableQualities.value_or("");
  }
  return details;
}

// Returns nullopt both for an absent ID and for an ID that has no entry in the playlist's
// properties.
std::optional<std::string> QNVDashAsset::qualityLabelForRepresentation(
    const std::optional<std::string>& representationId) const {
  if (!representationId) return std::nullopt;
  const auto& properties = playlistData_->properties();
  const auto found = properties.find(*representationId);
  if (found == properties.end()) return std::nullopt;
  return found->second.qualityLabel();
}

std::optional<std::string> QNVDashAsset::qualityLabel() const {
  return qualityLabelForRepresentation(representationId());
}

// The representation playing now is preferred. Otherwise the playlist's own ID is used, where an
// empty string means there is none.
std::optional<std::string> QNVDashAsset::representationId() const {
  if (playbackRepIds_[0]) return playbackRepIds_[0];
  if (playlistData_->representationId.empty()) return std::nullopt;
  return playlistData_->representationId;
}

uint32_t QNVDashAsset::availableQualitiesCount() const { return playlistData_->availableQualitiesCount; }

// Dereferences abrSelector_ without a check, so a selector must already be set.
bool QNVDashAsset::isAbrEnabled() const { return abrSelector_->type() == kQNVAbrSelectorTypeBandwidth; }

uint64_t QNVDashAsset::receivedBytesCount() const {
  return downloadTrackers_[0]->bytesReceived + downloadTrackers_[1]->bytesReceived;
}

uint64_t QNVDashAsset::requestedBytesCount() const {
  return downloadTrackers_[0]->bytesRequested + downloadTrackers_[1]->bytesRequested;
}

uint32_t QNVDashAsset::unfetchedSegmentCapHitCount() const { return playlistLoader_->unfetchedSegmentCapHitCount(); }

// The result is signed: if the fetch index runs past the timeline, the count comes out negative
// instead of wrapping.
int32_t QNVDashAsset::unfetchedSegmentCountForTrack(QNVTrackIndex track) const {
  return static_cast<int32_t>(playlistData_->timelineEntries(track).size()) - playlistData_->fetchIndexForTrack(track);
}

// While the asset is not cached in memory, the prefetch byte count is recomputed from both
// trackers. A non-zero total sets both flags, and nothing here clears them. Once the asset is
// cached in memory, the stored values are returned unchanged.
QNVDashAssetPrefetchMetadata QNVDashAsset::getUpdatedPrefetchMetadataIfPossible() {
  if (!prefetchMetadata_.isInMemoryCached) {
    prefetchMetadata_.prefetchBytesReceived =
        downloadTrackers_[0]->bytesFromPrefetchCache + downloadTrackers_[1]->bytesFromPrefetchCache;
    if (prefetchMetadata_.prefetchBytesReceived != 0) {
      prefetchMetadata_.isPrefetched = true;
      prefetchMetadata_.isPreviouslyKnownURL = true;
    }
  }
  return prefetchMetadata_;
}

const std::string& QNVDashAsset::projection() const { return playlistData_->projection; }

const std::string& QNVDashAsset::audioChannelConfiguration() const { return playlistData_->audioChannelConfiguration; }

const std::optional<std::string>& QNVDashAsset::mpdAccessibilityDescription() const {
  return playlistData_->mpdAccessibilityDescription;
}

}  // namespace plexora

// What the loader does with a received manifest: refuse empty, unreadable,
// untyped, expired and track-less ones, choose the video representation,
// record representation data and qualities, and merge the timelines.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/asset/QNVAssetRefusals.h"
#include "util/qnv/asset/QNVMp4AtomManager.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"
#include "util/qnv/dash/QNVDashPlaylistLoader.h"

namespace plexora {
namespace {

constexpr const char* kIgnoringRefreshFormat = "%s Ignoring request to refresh non-live MPD data";
constexpr const char* kFailedToParseMessage = "Failed to parse MPD";
constexpr const char* kUnknownTypeMessage = "Unknown video type when parsing MPD";
constexpr const char* kExpiredFormat = "%s mpd is expired. mpdExpirationTime: %s expiredCount:%d";
constexpr const char* kNoVideoTrackForMpdFormat = "No video track for %s mpd";
constexpr const char* kFragmented = "fragmented";
constexpr const char* kNonFragmented = "non-fragmented";
constexpr const char* kSegmented = "segmented";
constexpr const char* kDashPlaylistLoaderManifestOutOfAlignmentMessage = "MPD timelines are out of alignment";
constexpr const char* kAudioContextFormat = "%s Audio context - trackExists:%d, numEntries:%lu";
constexpr const char* kSwitchingMpdUrlFormat = "%s Switching to representation-specific MPD URL:%s";
constexpr const char* kNilOriginalUrlMessage = "Original MPD URL was nil for dynamic playlist";
constexpr const char* kNoUrlToRefreshMessage = "Dynamic playlist with no MPD URL to refresh";
constexpr const char* kNoVideoTrackForVideoFormat = "No video track for %s video";
constexpr const char* kGivingUpFormat = "%s No video track -- giving up";
constexpr const char* kNoEntriesMessage = "Playlist with no video entries";
constexpr const char* kNoEntriesGivingUpFormat = "%s No video timeline entries -- giving up";
constexpr const char* kNoEntriesContinuingFormat = "%s No video timeline entries but prior exist -- continuing on";
constexpr const char* kMultipleAudioFormat = "%s Multiple audio tracks returned, count:%lu, reps:%s bw:%s";
constexpr const char* kMultipleAudioMessage = "Multiple audio tracks returned";
constexpr const char* kDashPlaylistLoaderManifestCountsDifferMessage = "Timeline entries count for A/V don't match";
constexpr const char* kSwitchingVideoFormat =
    "%s Switching representationId mid-stream from representationId:%s->%s qualityLabel:%s->%s";
constexpr const char* kSwitchingVideoMessage = "Switching representationId for segmented";
constexpr const char* kSwitchingAudioFormat = "%s Switching representationId mid-stream from representationId:%s->%s";
constexpr const char* kSwitchingAudioMessage = "Switching audioRepresentationId for segmented";
constexpr const char* kNoAudioAnyMoreMessage = "No audio data after seeing some previously";
constexpr const char* kDashPlaylistLoaderManifestSeparator = ",";
// Turns `minutesToPadAvailEndTime` into seconds so it can be added to the availability end time
// before comparing with the wall clock.
constexpr double kDashPlaylistLoaderManifestSecondsPerMinute = 60;
// Consecutive expired manifests allowed before loading fails: expiredCount_ goes 0→1 and 1→2 with
// a refresh each time, and the third expired manifest (2→3) fails with the expired code.
constexpr int32_t kExpiriesBeforeFailing = 3;
constexpr const char* kManifestText = "the manifest";
constexpr const char* kNoChosenRepresentationText = "the manifest: none of its video representations could be chosen";
constexpr const char* kSeveralAudioDescriptionFormat =
    "The manifest lists %zu audio representations (%s); only the first is played";
constexpr const char* kLiveChoiceDescriptionFormat =
    "The live manifest lists %zu video representations; the one already chosen, \"%s\", is kept";
constexpr const char* kNoSegmentsDescriptionFormat = "Video representation \"%s\" lists no segments";
constexpr const char* kNoTimelineButHeldDescriptionFormat =
    "Video representation \"%s\" lists no segments; the segments already held play on";
constexpr const char* kCountsDifferDescriptionFormat =
    "Video representation \"%s\" lists %zu segments and audio representation \"%s\" %zu: the tracks' segments do "
    "not pair up";

// Formats into a fixed 512-byte buffer; longer text is cut short by snprintf rather than
// overrunning it. Each argument must match its specifier, so size_t counts go with %zu and strings
// are passed as c_str().
template <typename... Args>
std::string dashPlaylistLoaderManifestText(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Gives 0 both for a null track and for a track with no timeline list, so the count comparisons
// and logs below need no null checks of their own.
size_t entryCount(const QNVDashTrackMetadata* track) {
  return track && track->timelineEntries() ? track->timelineEntries()->size() : 0;
}

}  // namespace

void QNVDashPlaylistLoader::failWithCode(int64_t code) { failWith(platform::Error(kQNVAssetLoadingError, code)); }

// The delegate is held weakly: if it is gone, the failure is dropped and loading simply stops
// here.
void QNVDashPlaylistLoader::failWith(const platform::Error& error) {
  if (const auto delegate = delegate_.lock()) delegate->loadingDidFailWithError(error);
}

// The description is written under the localized-description key, replacing any such entry already
// in userInfo. A warning is only reported; the caller goes on loading.
void QNVDashPlaylistLoader::warnWithCode(int64_t code, const std::string& description, platform::Dictionary userInfo) {
  userInfo.set(platform::kLocalizedDescriptionKey, platform::Value(description));
  if (const auto delegate = delegate_.lock()) {
    delegate->reportWarning(platform::Error(kQNVDashPlaylistLoaderDomain, code, std::move(userInfo)));
  }
}

// Returns true only when the manifest passes every check and the fragmented or segmented handler
// accepts it. Each refusal returns false after failing, logging, or asking for a refresh.
bool QNVDashPlaylistLoader::handleMpdData(const std::string& bytes) {
  QNV_SOFT_ASSERT(!platform::DispatchQueue::isMainThread(), "%s", "a manifest is parsed off the main thread");
  // A non-live playlist that has already been parsed is never parsed again; a refresh request for
  // it is only logged, and no failure is reported.
  if (!playlistData_->isLive() && playlistData_->isParsed) {
    OV_LOG(kOVAdLogLevelVerbose, kIgnoringRefreshFormat, description().c_str());
    return false;
  }
  if (bytes.empty()) {
    failWithCode(kQNVAssetLoadingErrorEmptyManifest);
    return false;
  }
  // Number of segments from the end that the parser keeps. Example: update 10 and prefetch 3 give
  // 3 on the first parse and 10 on every later one.
  int32_t count = settings_.segmentsFromEndToStartUpdate;
  if (!playlistData_->isParsed) count = std::min(settings_.segmentsFromEndToStartPrefetch, count);
  std::optional<platform::Error> error;
  // A live stream holding segments that turns static listing none plays on
  // with them; the track check says so.
  const bool segmentsHeld = !playlistData_->timelineEntries(kQNVVideoTrack).empty();
  // A negative setting is clamped to 0 before the unsigned cast, so it cannot wrap to a huge
  // count. `segmentsHeld` tells the parser that video entries are already held.
  const auto mpd = QNVMediaPresentationDescription::presentationDescriptionWithContentsOfXml(
      bytes, mpdURL_, static_cast<uint32_t>(std::max(count, 0)), settings_.enableVP9, &error, segmentsHeld);
  // A set error and a null result both count as a parse failure. The parser's own error is passed
  // on when there is one; otherwise a generic XML parser error is sent.
  if (error || !mpd) {
    logManifestWithMessage(kFailedToParseMessage, bytes);
    OV_LOG(kOVAdLogLevelWarn, "%s", kFailedToParseMessage);
    if (const auto delegate = delegate_.lock()) {
      delegate->loadingDidFailWithError(error ? *error
                                              : platform::Error(kQNVXmlParserErrorDomain, kQNVXmlParserErrorCode));
    }
    return false;
  }
  // A manifest whose type could not be determined fails at once, before any playlist state is
  // touched.
  if (mpd->videoType() == kQNVDashVideoTypeNone) {
    logManifestWithMessage(kUnknownTypeMessage, bytes);
    OV_LOG(kOVAdLogLevelWarn, "%s", kUnknownTypeMessage);
    failWithCode(kQNVAssetLoadingErrorUnknownVideoType);
    return false;
  }
  // Expiry applies only to non-fragmented manifests that carry an availability end time, and only
  // when padding is configured. Example: end 1000 s with 2 minutes of padding gives 1120 s; once
  // the wall clock passes that, the manifest counts as expired.
  if (mpd->videoType() != kQNVDashVideoTypeFragmented && settings_.minutesToPadAvailEndTime > 0 &&
      mpd->availabilityEndTime()) {
    const double expiry =
        *mpd->availabilityEndTime() + settings_.minutesToPadAvailEndTime * kDashPlaylistLoaderManifestSecondsPerMinute;
    if (expiry < platform::Clock::current()->wallTime()) {
      // The count logged is the value before this expiry is added to it.
      OV_LOG(kOVAdLogLevelDebug, kExpiredFormat, description().c_str(), std::to_string(expiry).c_str(), expiredCount_);
      ++expiredCount_;
      if (expiredCount_ >= kExpiriesBeforeFailing) {
        failWithCode(kQNVAssetLoadingErrorManifestExpired);
      } else {
        // Below the limit, an expired manifest triggers a refresh in the hope of a newer one, not
        // a failure.
        updatePlaylist();
      }
      return false;
    }
  }
  // Only reached by a manifest that is not expired, so the limit counts consecutive expired
  // manifests only.
  expiredCount_ = 0;
  playlistData_->isParsed = true;
  // `durationMS` becomes a media time at timescale 1000, e.g. 90500 ms is 90.5 s.
  playlistData_->playlistDuration = platform::MediaTime::make(mpd->durationMS(), 1000);
  playlistData_->videoType = mpd->videoType();
  // `hasBeenDynamic` is set here and cleared nowhere in this code, so it records that any manifest
  // so far was dynamic.
  if (mpd->isDynamic()) playlistData_->hasBeenDynamic = true;
  // Kept from the first manifest that supplies one; later manifests do not replace it.
  if (!playlistData_->mpdAccessibilityDescription) {
    playlistData_->mpdAccessibilityDescription = mpd->mpdAccessibilityDescription();
  }
  // The 64-byte buffer fits the format with either of its two words. The failure carries the
  // generic manifest text, not a representation name.
  if (mpd->videoTracks().empty()) {
    char message[64];
    std::snprintf(message, sizeof message, kNoVideoTrackForMpdFormat,
                  mpd->videoType() == kQNVDashVideoTypeFragmented ? kFragmented : kNonFragmented);
    logManifestWithMessage(message, bytes);
    OV_LOG(kOVAdLogLevelWarn, "%s", message);
    failWith(QNVNoVideoTrackError(kManifestText));
    return false;
  }
  // Warnings for several audio tracks and qualities are recorded before the split by type, so both
  // paths get them.
  validateTrackListsForMpd(*mpd);
  markAvailableQualitiesForMpd(*mpd);
  // Only the first audio representation is used, as the multiple-audio warning tells the delegate.
  const QNVDashTrackMetadata* audioTrack = mpd->audioTracks().empty() ? nullptr : &mpd->audioTracks().front();
  if (mpd->videoType() == kQNVDashVideoTypeFragmented) return handleFragmentedMpd(*mpd, audioTrack);
  return handleSegmentedMpd(*mpd, audioTrack, bytes);
}

// With VOD midstream switching on, every video representation is recorded and none is chosen here.
// Otherwise one is chosen, checked and marked as the selected quality.
bool QNVDashPlaylistLoader::handleFragmentedMpd(const QNVMediaPresentationDescription& mpd,
                                                const QNVDashTrackMetadata* audioTrack) {
  std::vector<const QNVDashTrackMetadata*> tracks;
  if (vodMidstreamSwitchEnabled_) {
    for (const QNVDashTrackMetadata& track : mpd.videoTracks()) tracks.push_back(&track);
  } else {
    const QNVDashTrackMetadata* track = selectFragmentedVideoTrackFromMpd(mpd);
    if (!isValidEnoughToContinueWithVideoTrack(track, kQNVDashVideoTypeFragmented)) return false;
    markCbrSelectedQuality(track);
    tracks.push_back(track);
  }
  for (const QNVDashTrackMetadata* track : tracks) {
    playlistData_->addRepresentationProperties(QNVDashRepresentationProperties(*track), kQNVVideoTrack);
    playlistData_->addFragmentedUrl(track->initializationUrl(), track->representationId(), kQNVVideoTrack);
    // The initialization length is the end of the index range. Example: location 800 and length
    // 200 give 1000 bytes.
    playlistData_->addFragmentedInitializationLength(track->indexRange().location + track->indexRange().length,
                                                     track->representationId(), kQNVVideoTrack);
  }
  if (audioTrack) {
    extractMetadataFromAudioTrack(audioTrack);
    playlistData_->addFragmentedUrl(audioTrack->initializationUrl(), audioTrack->representationId(), kQNVAudioTrack);
    playlistData_->addFragmentedInitializationLength(
        audioTrack->indexRange().location + audioTrack->indexRange().length, audioTrack->representationId(),
        kQNVAudioTrack);
  }
  return true;
}

bool QNVDashPlaylistLoader::handleSegmentedMpd(const QNVMediaPresentationDescription& mpd,
                                               const QNVDashTrackMetadata* audioTrack, const std::string& bytes) {
  publishFrameTimeMS_ = static_cast<uint64_t>(mpd.publishFrameTimeMS());
  // The previous dynamic flag is captured before it is overwritten, so the timer update at the end
  // can react to a change between dynamic and static.
  const bool wasDynamic = playlistData_->expectsFutureUpdates;
  playlistData_->expectsFutureUpdates = mpd.isDynamic();
  // Video entry count before merging; it is compared after the merge to detect a refresh that
  // added nothing.
  const size_t heldBefore = playlistData_->timelineEntries(kQNVVideoTrack).size();

  // Runs while `loggedManifest_` is false and the manifest is dynamic. It compares each video
  // track's last entry with audio's last entry. Without audio entries both values stay 0, so any
  // video entry with a nonzero time or duration counts as misaligned. The first mismatch logs the
  // manifest once and stops the loop.
  if (!loggedManifest_ && playlistData_->expectsFutureUpdates) {
    uint64_t audioTime = 0;
    uint64_t audioDuration = 0;
    if (entryCount(audioTrack) > 0) {
      audioTime = audioTrack->timelineEntries()->back().time();
      audioDuration = audioTrack->timelineEntries()->back().duration();
    }
    for (const QNVDashTrackMetadata& track : mpd.videoTracks()) {
      if (entryCount(&track) == 0) continue;
      const QNVMpdTimelineEntry& last = track.timelineEntries()->back();
      if (last.time() != audioTime || last.duration() != audioDuration) {
        logManifestWithMessage(kDashPlaylistLoaderManifestOutOfAlignmentMessage, bytes);
        OV_LOG(kOVAdLogLevelWarn, "%s", kDashPlaylistLoaderManifestOutOfAlignmentMessage);
        break;
      }
    }
  }

  std::vector<const QNVDashTrackMetadata*> tracks;
  // With live midstream switching, every video representation is merged and the URL switch below
  // is skipped.
  if (liveMidstreamSwitchEnabled_) {
    for (const QNVDashTrackMetadata& track : mpd.videoTracks()) tracks.push_back(&track);
  } else {
    const QNVDashTrackMetadata* track = selectSegmentedVideoTrackFromMpd(mpd);
    // On refusal the audio context is logged, because isValidEnoughToContinueWithVideoTrack has
    // already reported the failure or continued.
    if (!isValidEnoughToContinueWithVideoTrack(track, mpd.videoType())) {
      OV_LOG(kOVAdLogLevelDebug, kAudioContextFormat, description().c_str(), audioTrack ? 1 : 0,
             static_cast<unsigned long>(entryCount(audioTrack)));
      return false;
    }
    markCbrSelectedQuality(track);
    // A representation that names its own MPD URL replaces the current one when there is none or
    // the strings differ, so later refreshes fetch that URL.
    const bool differs =
        track->mpdUrl() && (!mpdURL_ || track->mpdUrl()->absoluteString() != mpdURL_->absoluteString());
    if (differs) {
      OV_LOG(kOVAdLogLevelDebug, kSwitchingMpdUrlFormat, description().c_str(),
             QNVDashQuotedManifestText(track->mpdUrl()->absoluteString()).c_str());
      if (playlistData_->expectsFutureUpdates && !mpdURL_) OV_LOG(kOVAdLogLevelWarn, "%s", kNilOriginalUrlMessage);
      mpdURL_ = track->mpdUrl();
    } else if (playlistData_->expectsFutureUpdates && !mpdURL_) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kNoUrlToRefreshMessage);
    }
    tracks.push_back(track);
  }
  // Reset for each manifest, then set if any recorded video track estimated its segment starts.
  playlistData_->videoSegmentStartsEstimated = false;
  for (const QNVDashTrackMetadata* track : tracks) {
    if (track->segmentStartsEstimated()) playlistData_->videoSegmentStartsEstimated = true;
    validateVideoTrack(*track, audioTrack);
    playlistData_->addRepresentationProperties(QNVDashRepresentationProperties(*track), kQNVVideoTrack);
    // Missing init data is recorded as an empty string under the representation id.
    playlistData_->addEncodedInitData(track->encodedInitData().value_or(""), track->representationId(), kQNVVideoTrack);
    playlistData_->addSegmentedInitUrl(track->initializationUrl(), track->representationId(), kQNVVideoTrack);
    addEntriesFromTrackMetadata(track, kQNVVideoTrack);
  }
  // Audio is merged after video. A null audio track only produces warnings in both calls.
  extractMetadataFromAudioTrack(audioTrack);
  addEntriesFromTrackMetadata(audioTrack, kQNVAudioTrack);

  // A refresh is stale when the video timeline did not grow. Example: 20 entries held before and
  // 20 after adds one to the stale count. This comparison precedes capping and dropping, so those
  // removals do not count.
  if (playlistData_->timelineEntries(kQNVVideoTrack).size() <= heldBefore) {
    ++consecutiveStaleUpdates_;
  } else {
    consecutiveStaleUpdates_ = 0;
  }
  logStalenessForVideoTrack(tracks.front());
  // Capping runs before dropping fetched segments, then the refresh timer is updated with the
  // dynamic state from before this manifest.
  capUnfetchedSegmentsIfNecessary();
  dropSegmentsBehindFetching();
  updatePlaylistTimerForPlaylistWasDynamic(wasDynamic);
  return true;
}

// Without a selector the first representation is used. The prefetched quality is tried only when
// there is a choice to make and the selector is not of the highest-quality type.
const QNVDashTrackMetadata* QNVDashPlaylistLoader::selectFragmentedVideoTrackFromMpd(
    const QNVMediaPresentationDescription& mpd) {
  QNV_SOFT_ASSERT(abrSelector_ != nullptr, "Nil abrSelector");
  if (!abrSelector_) return mpd.videoTracks().empty() ? nullptr : &mpd.videoTracks().front();
  if (!settings_.ignorePrefetchQualitySelection && mpd.videoTracks().size() > 1 &&
      abrSelector_->type() != kQNVAbrSelectorTypeHighest) {
    if (const auto* prefetched = abrSelector_->ifAvailableSelectPrefetchedVideoTrackFromMpd(mpd, resourceLoader_)) {
      playlistData_->usedPrefetchQuality = true;
      return prefetched;
    }
  }
  return abrSelector_->selectVideoTrackFromList(mpd.videoTracks());
}

const QNVDashTrackMetadata* QNVDashPlaylistLoader::selectSegmentedVideoTrackFromMpd(
    const QNVMediaPresentationDescription& mpd) {
  QNV_SOFT_ASSERT(!(mpd.videoType() == kQNVDashVideoTypeLive && liveMidstreamSwitchEnabled_),
                  "Track selected in PlaylistLoader when live midstream switch enabled");
  // A representation already recorded is kept while the manifest still lists it, so a live stream
  // stays on one quality across refreshes. Only if it is gone does selection run again.
  if (!playlistData_->representationId.empty()) {
    for (const QNVDashTrackMetadata& track : mpd.videoTracks()) {
      if (track.representationId() == playlistData_->representationId) return &track;
    }
  }
  QNV_SOFT_ASSERT(abrSelector_ != nullptr, "Nil abrSelector");
  if (!abrSelector_) return mpd.videoTracks().empty() ? nullptr : &mpd.videoTracks().front();
  // Unlike the fragmented path, the selector type does not stop prefetch reuse here.
  if (!settings_.ignorePrefetchQualitySelection && mpd.videoTracks().size() > 1) {
    if (const auto* prefetched = abrSelector_->ifAvailableSelectPrefetchedVideoTrackFromMpd(mpd, resourceLoader_)) {
      playlistData_->usedPrefetchQuality = true;
      return prefetched;
    }
  }
  return abrSelector_->selectVideoTrackFromList(mpd.videoTracks());
}

// A null track always fails. A fragmented track needs no timeline. A segmented track passes when
// its timeline list exists and is either non-empty or the manifest expects future updates.
bool QNVDashPlaylistLoader::isValidEnoughToContinueWithVideoTrack(const QNVDashTrackMetadata* track, int64_t type) {
  if (!track) {
    OV_LOG(kOVAdLogLevelWarn, kNoVideoTrackForVideoFormat,
           type == kQNVDashVideoTypeFragmented ? kFragmented : kSegmented);
    OV_LOG(kOVAdLogLevelDebug, kGivingUpFormat, description().c_str());
    failWith(QNVNoVideoTrackError(kNoChosenRepresentationText));
    return false;
  }
  // Checked before the timeline test because fragmented representations are addressed by byte
  // ranges rather than timeline entries.
  if (type == kQNVDashVideoTypeFragmented) return true;
  // An empty list of a live manifest may fill on a refresh; a static one
  // has nothing more to give, and nothing would ever load or be drawn.
  if (track->timelineEntries() && (!track->timelineEntries()->empty() || playlistData_->expectsFutureUpdates)) {
    return true;
  }
  OV_LOG(kOVAdLogLevelWarn, "%s", kNoEntriesMessage);
  const std::string id = QNVDashQuotedManifestText(track->representationId());
  // An empty timeline fails only when no video entries are held. With held entries, a warning is
  // sent and playback continues on them.
  if (playlistData_->timelineEntries(kQNVVideoTrack).empty()) {
    OV_LOG(kOVAdLogLevelDebug, kNoEntriesGivingUpFormat, description().c_str());
    failWith(platform::Error(kQNVAssetLoadingError, kQNVAssetLoadingErrorNoTimeline,
                             platform::Dictionary{{platform::kLocalizedDescriptionKey,
                                                   platform::Value(dashPlaylistLoaderManifestText(
                                                       kNoSegmentsDescriptionFormat, id.c_str()))}}));
    return false;
  }
  OV_LOG(kOVAdLogLevelDebug, kNoEntriesContinuingFormat, description().c_str());
  warnWithCode(kQNVDashWarningNoTimelineButHeld,
               dashPlaylistLoaderManifestText(kNoTimelineButHeldDescriptionFormat, id.c_str()));
  return true;
}

void QNVDashPlaylistLoader::validateTrackListsForMpd(const QNVMediaPresentationDescription& mpd) {
  // Two or more audio tracks: ids and bandwidths are joined with commas in the same order, so the
  // n-th id matches the n-th bandwidth in the log.
  if (mpd.audioTracks().size() >= 2) {
    std::string ids;
    std::string bandwidths;
    for (const QNVDashTrackMetadata& track : mpd.audioTracks()) {
      if (!ids.empty()) {
        ids += kDashPlaylistLoaderManifestSeparator;
        bandwidths += kDashPlaylistLoaderManifestSeparator;
      }
      ids += QNVDashQuotedManifestText(track.representationId());
      bandwidths += std::to_string(track.bandwidth());
    }
    OV_LOG(kOVAdLogLevelDebug, kMultipleAudioFormat, description().c_str(),
           static_cast<unsigned long>(mpd.audioTracks().size()), ids.c_str(), bandwidths.c_str());
    OV_LOG(kOVAdLogLevelWarn, "%s", kMultipleAudioMessage);
    warnWithCode(kQNVDashWarningMultipleAudioTracks,
                 dashPlaylistLoaderManifestText(kSeveralAudioDescriptionFormat, mpd.audioTracks().size(), ids.c_str()));
  }
  // Warns only when a live manifest offers a choice, switching is off and a representation is
  // already recorded, since selectSegmentedVideoTrackFromMpd then keeps that one.
  if (mpd.videoType() == kQNVDashVideoTypeLive && !liveMidstreamSwitchEnabled_ && mpd.videoTracks().size() >= 2 &&
      !playlistData_->representationId.empty()) {
    warnWithCode(kQNVDashWarningLiveVideoTrackChoice,
                 dashPlaylistLoaderManifestText(kLiveChoiceDescriptionFormat, mpd.videoTracks().size(),
                                                QNVDashQuotedManifestText(playlistData_->representationId).c_str()));
  }
}

// Called once per recorded video track. Missing lists count as 0, so an audio timeline with
// entries against a video track without a list also warns.
void QNVDashPlaylistLoader::validateVideoTrack(const QNVDashTrackMetadata& videoTrack,
                                               const QNVDashTrackMetadata* audioTrack) {
  if (audioTrack && entryCount(audioTrack) != entryCount(&videoTrack)) {
    warnWithCode(kQNVDashWarningTimelineCountMismatch,
                 dashPlaylistLoaderManifestText(
                     kCountsDifferDescriptionFormat, QNVDashQuotedManifestText(videoTrack.representationId()).c_str(),
                     entryCount(&videoTrack), QNVDashQuotedManifestText(audioTrack->representationId()).c_str(),
                     entryCount(audioTrack)));
    OV_LOG(kOVAdLogLevelWarn, "%s", kDashPlaylistLoaderManifestCountsDifferMessage);
  }
}

void QNVDashPlaylistLoader::markAvailableQualitiesForMpd(const QNVMediaPresentationDescription& mpd) {
  // Set from the first manifest that gets this far; later manifests with other representations do
  // not change the labels or the count.
  if (playlistData_->availableQualities) return;
  std::string labels;
  for (const QNVDashTrackMetadata& track : mpd.videoTracks()) {
    if (!labels.empty()) labels += kDashPlaylistLoaderManifestSeparator;
    labels += QNVDashQuotedManifestText(track.qualityLabel());
  }
  playlistData_->availableQualitiesCount = static_cast<uint32_t>(mpd.videoTracks().size());
  playlistData_->availableQualities = labels;
}

void QNVDashPlaylistLoader::markCbrSelectedQuality(const QNVDashTrackMetadata* track) {
  if (!track) {
    QNV_SOFT_ASSERT(false, "Can't select nil track");
    return;
  }
  // A switch is only logged when a representation was recorded before; the first selection passes
  // silently. Label, id and projection are then overwritten together.
  if (!playlistData_->representationId.empty() && playlistData_->representationId != track->representationId()) {
    OV_LOG(kOVAdLogLevelDebug, kSwitchingVideoFormat, description().c_str(),
           QNVDashQuotedManifestText(playlistData_->representationId).c_str(),
           QNVDashQuotedManifestText(track->representationId()).c_str(),
           QNVDashQuotedManifestText(playlistData_->qualityLabel).c_str(),
           QNVDashQuotedManifestText(track->qualityLabel()).c_str());
    OV_LOG(kOVAdLogLevelWarn, "%s", kSwitchingVideoMessage);
  }
  playlistData_->qualityLabel = track->qualityLabel();
  playlistData_->representationId = track->representationId();
  playlistData_->projection = track->projection();
}

void QNVDashPlaylistLoader::extractMetadataFromAudioTrack(const QNVDashTrackMetadata* track) {
  if (!track) {
    // `containsAudioTrack` is only ever set to true in this code, so once audio has been seen,
    // every later manifest without audio warns.
    if (playlistData_->containsAudioTrack) OV_LOG(kOVAdLogLevelWarn, "%s", kNoAudioAnyMoreMessage);
    return;
  }
  playlistData_->containsAudioTrack = true;
  playlistData_->audioChannelConfiguration = track->audioChannelConfiguration();
  if (!playlistData_->audioRepresentationId.empty() &&
      playlistData_->audioRepresentationId != track->representationId()) {
    OV_LOG(kOVAdLogLevelDebug, kSwitchingAudioFormat, description().c_str(),
           QNVDashQuotedManifestText(playlistData_->audioRepresentationId).c_str(),
           QNVDashQuotedManifestText(track->representationId()).c_str());
    OV_LOG(kOVAdLogLevelWarn, "%s", kSwitchingAudioMessage);
  }
  // The audio id is recorded before the properties, init data and init URL, which are all keyed by
  // this id.
  playlistData_->audioRepresentationId = track->representationId();
  playlistData_->addRepresentationProperties(QNVDashRepresentationProperties(*track), kQNVAudioTrack);
  playlistData_->addEncodedInitData(track->encodedInitData().value_or(""), track->representationId(), kQNVAudioTrack);
  playlistData_->addSegmentedInitUrl(track->initializationUrl(), track->representationId(), kQNVAudioTrack);
}

}  // namespace plexora

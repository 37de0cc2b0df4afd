// Key load, status, playback-time updates, the public seek entry, stalls,
// pause and resume, live timestamps and the stream-dry notices.
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashAsset.h"

namespace plexora {

namespace {

// The format strings below are all passed to OV_LOG; the ones starting with %s take description()
// as their first argument.
constexpr const char* kPlaybackTime = "%s setting playback time to: %f";
constexpr const char* kSeekUnloaded = "%s seek is not supported if the asset is unloaded";
constexpr const char* kSeekFailed = "%s seek is not supported once the asset has failed";
constexpr const char* kPlaylistBeforeSet = "Playlist data accessed before being set";
constexpr const char* kNonNumericSeek =
    "Attempting to seek non-live DASH to non-numeric time:%f, invalid:%d, indefinite:%d, fragmented:%d";
constexpr const char* kSegmentedSeek = "%s segmented seek for time:%f newTime:%f";
constexpr const char* kUnstalled = "%s unstalled: enough data loaded or or fullyDownloaded:%d";
constexpr const char* kCancelOnPause = "%s Canceling requests due to pause";
constexpr const char* kLiveResumed = "%s Live playback resumed. unplayedDataMs:%llu";
constexpr const char* kDryWithoutShow = "Stream dry notification sent with shouldShow==NO";

using ull = unsigned long long;

}  // namespace

// The keys are ignored: one load covers them all. The work runs on the asset's dispatch queue. A
// handler for an asset that is already loaded runs at once and does not start a fetch.
void QNVDashAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& /*keys*/,
                                                   std::function<void()> completionHandler) {
  auto self = shared_from_this();
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self, handler = std::move(completionHandler)]() mutable {
    if (self->assetLoaded_) {
      if (handler) handler();
      return;
    }
    // A later request replaces the earlier handler, which is never called.
    self->assetLoadedHandler_ = std::move(handler);
    // The asset holds a reference to itself so it outlives its callers while a load is pending;
    // completeLoad drops this reference.
    self->loadKeepAlive_ = self;
    // A repeat request made while a load is pending only swaps the handler. The start timestamp
    // and the failure flag are kept.
    if (self->waitingOnLoad_) return;
    self->loadingStartedTimestamp_ = platform::Clock::current()->monotonicTime();
    self->waitingOnLoad_ = true;
    // Clearing the failure flag lets a new load after a failure fetch again instead of stopping at
    // the checks on hasFailed_.
    self->hasFailed_ = false;
    self->potentiallyStartRequest();
  });
}

// assetLoaded_ is set before the handler runs, so a load request made from inside the handler
// calls its own handler at once rather than starting another fetch.
void QNVDashAsset::completeLoad() {
  assetLoaded_ = true;
  // A moved-from std::function has no guaranteed state, so the member is cleared explicitly.
  auto handler = std::move(assetLoadedHandler_);
  assetLoadedHandler_ = nullptr;
  // Released last: the asset may go with it.
  auto keepAlive = std::move(loadKeepAlive_);
  if (handler) handler();
}

QNVKeyValueStatus QNVDashAsset::statusOfValueForKey(const std::string& /*key*/,
                                                    std::optional<platform::Error>* outError) const {
  // Every key shares one status, built from the loading error and whether each track's headers
  // were parsed.
  return QNVKeyStatusForLoadingError(loadingError_, parsedHeadersForEachTrack_, outError);
}

// A live presentation lasts until the later of its tracks ends, which is
// known once every segment is fetched. The loaded time does not say it: it
// is a frame's start, and the manifest that ends the presentation may come
// after the last segments, when the loaded time still holds the shorter
// track's.
platform::MediaTime QNVDashAsset::duration() const {
  // For a non-live presentation the stored duration is used.
  if (!playlistData_->isLive()) return duration_;
  if (!fullyDownloaded()) return platform::MediaTime::indefinite();
  const platform::MediaTime end = endOfStoredFrames();
  // When the stored frames give no valid end, the loaded time is the fallback.
  return end.isValid() ? end : bufferSizeDecider_.timeLoaded();
}

platform::MediaTime QNVDashAsset::currentTime() const { return bufferSizeDecider_.playbackTime(); }

platform::MediaTime QNVDashAsset::timeAfterSeek() const { return bufferSizeDecider_.timeAfterSeek(); }

void QNVDashAsset::updatePlaybackTime(const platform::MediaTime& time) {
  QNV_SOFT_ASSERT(dispatchQueue_->isCurrent(), "%s", "");
  bufferSizeDecider_.setPlaybackTime(time);
  OV_LOG(kOVAdLogLevelVerbose, kPlaybackTime, description().c_str(), time.seconds());
  // Moving the playback time can free buffer room, so a fetch may start now.
  potentiallyStartRequest();
}

void QNVDashAsset::requestTimeLoadedUpdate() {
  auto self = shared_from_this();
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self] { self->bufferSizeDecider_.requestTimeLoadedUpdate(); });
}

void QNVDashAsset::requestErrorNotificationIfNeeded() {
  auto self = shared_from_this();
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self] {
    if (self->hasFailed_ && self->error_) self->addErrorToLog(*self->error_, true);
  });
}

// Returns true only if the reset seek succeeded on a live presentation. A successful seek to zero
// in a non-live presentation returns false.
bool QNVDashAsset::resetAssetToBeginningIfNeeded() {
  if (!shouldResetAssetToBeginning()) return false;
  const bool sought = seekToPosition(platform::MediaTime::zero());
  return sought && playlistData_->isLive();
}

bool QNVDashAsset::seekToPosition(const platform::MediaTime& time) {
  QNV_SOFT_ASSERT(dispatchQueue_->isCurrent(), "%s", "");
  // A failed item fetches nothing more: a seek would ask for what failed
  // again.
  if (hasFailed_) {
    OV_LOG(kOVAdLogLevelDebug, kSeekFailed, description().c_str());
    return false;
  }
  // With headers not yet parsed for each track there is nothing to seek within, so the asset
  // counts as unloaded.
  if (!parsedHeadersForEachTrack_) {
    OV_LOG(kOVAdLogLevelDebug, kSeekUnloaded, description().c_str());
    return false;
  }
  // Only a warning is logged here; the seek goes on.
  if (!playlistData_->isParsed) OV_LOG(kOVAdLogLevelWarn, "%s", kPlaylistBeforeSet);
  // Live playback accepts any time, because the live path ignores it and goes to the next
  // keyframe.
  if (!playlistData_->isLive() && !time.isNumeric()) {
    OV_LOG(kOVAdLogLevelWarn, kNonNumericSeek, time.seconds(), time.isValid() ? 0 : 1, time.isIndefinite() ? 1 : 0,
           playlistData_->isFragmented() ? 1 : 0);
    // There is no position to go to: a segment lookup or a byte offset
    // computed from it would be garbage.
    return false;
  }
  // Fragmented is tested before live, so a fragmented live stream takes the fragmented path.
  if (playlistData_->isFragmented()) return fragmentedSeekToPosition(time);
  if (playlistData_->isLive()) return liveSeekToNextKeyFrame();

  // The status says, per track, whether its data loader must move, to which time and to which byte
  // offset.
  const QNVSeekStatus status = segmentedVodSeekToPosition(time);
  if (!status.seekSucceeded) return false;
  OV_LOG(kOVAdLogLevelDebug, kSegmentedSeek, description().c_str(), time.seconds(), status.seekTime.seconds());
  if (status.seekVideo) {
    seekDataLoaderToTime(status.seekTime, status.videoOffset, status.shouldUpdateOffset, kQNVVideoTrack);
  }
  if (status.seekAudio) {
    seekDataLoaderToTime(status.seekTime, status.audioOffset, status.shouldUpdateOffset, kQNVAudioTrack);
  }
  return true;
}

bool QNVDashAsset::containsTrack(QNVTrackIndex track) const {
  // Video is always present; audio counts only when containsAudio says so.
  if (track == kQNVVideoTrack) return true;
  return track == kQNVAudioTrack && containsAudio();
}

bool QNVDashAsset::trackHasMoreFrames(QNVTrackIndex track) {
  // A track still downloading may get more frames; only once it is done does the frame cursor
  // decide.
  if (!isFullyDownloadedForTrack(track)) return true;
  return !frames_[trackSlot(track)]->isAtEnd();
}

bool QNVDashAsset::shouldPauseForStallingWithNextCheckCallback(StallCheckCallback callback, int32_t stallReason) {
  // A fully downloaded asset never stalls. Otherwise the callback is kept so updateTimeLoaded can
  // call it once the decider reports that playback may go on.
  if (fullyDownloaded() || !bufferSizeDecider_.shouldStall()) return false;
  playerCheckForStallCallback_ = std::move(callback);
  isStalled_ = true;
  pauseReason_ = stallReason;
  reportStreamDryOrFailure();
  return true;
}

bool QNVDashAsset::shouldRestartAfterStalling() {
  const bool isFullyDownloaded = fullyDownloaded();
  // While still short of data, the dry or failure check runs again and a fetch is offered, so the
  // stall keeps trying to recover.
  if (!isFullyDownloaded && !bufferSizeDecider_.shouldUnstall()) {
    reportStreamDryOrFailure();
    potentiallyStartRequest();
    return false;
  }
  // Leaving the stall clears the callback, the flag and the pause reason, and withdraws any dry
  // notice.
  playerCheckForStallCallback_ = nullptr;
  isStalled_ = false;
  pauseReason_ = 0;
  sendUndryNotificationIfApplicable();
  OV_LOG(kOVAdLogLevelVerbose, kUnstalled, description().c_str(), isFullyDownloaded ? 1 : 0);
  return true;
}

uint32_t QNVDashAsset::unplayedVideoMilliseconds() {
  auto& video = *frames_[0];
  // At the end of the frames, or with a zero timescale (which would divide by zero), the result is
  // 0.
  if (video.isAtEnd() || timescale_[0] == 0) return 0;
  const uint64_t last = video.lastFrame().dts;
  const uint64_t current = video.currentFrame().dts;
  // For example, last dts 270000, current 180000 and timescale 90000 give (90000 × 1000) / 90000 =
  // 1000 ms.
  if (last <= current) return 0;
  // Decode times are in the track's units; the playlist loader counts in
  // milliseconds.
  return static_cast<uint32_t>((last - current) * 1000 / timescale_[0]);
}

void QNVDashAsset::playbackPauseRequested(int32_t reason) {
  sendUndryNotificationIfApplicable();
  pauseReason_ = reason;
  // With the disk cache on, in-flight requests are cancelled for each track that has a fetching
  // representation with existing data.
  if (isDiskCacheEnabled()) {
    OV_LOG(kOVAdLogLevelDebug, kCancelOnPause, description().c_str());
    for (const QNVTrackIndex track : {kQNVVideoTrack, kQNVAudioTrack}) {
      const auto& id = fetchingRepIds_[trackSlot(track)];
      if (!id) continue;
      if (const auto data = existingDataForRep(id, track); data && data->dataLoader) data->dataLoader->cancelRequests();
    }
  }
  // A parsed non-live presentation stops here. Live, or not yet parsed, playback hands the
  // playlist loader the unplayed video in milliseconds and offers a fetch.
  if (!playlistData_->isLive() && playlistData_->isParsed) return;
  playlistLoader_->pauseWithUnplayedData(unplayedVideoMilliseconds());
  potentiallyStartRequest();
}

void QNVDashAsset::playbackStarted() {
  if (playlistData_->isLive()) {
    // With no video frames yet, zero is logged rather than asking the frame list for ends.
    const uint32_t unplayed = frames_[0]->frameCount() == 0 ? 0 : unplayedVideoMilliseconds();
    OV_LOG(kOVAdLogLevelDebug, kLiveResumed, description().c_str(), static_cast<ull>(unplayed));
  }
  // Resume is sent to the playlist loader for every presentation, live or not.
  playlistLoader_->resume();
  pauseReason_ = 0;
}

void QNVDashAsset::playlistUpdated() { potentiallyStartRequest(); }

// Nothing else asks while stalled: the player waits for data that a failing
// manifest never brings.
void QNVDashAsset::playlistRefreshFailed() {
  if (isStalled_) reportStreamDryOrFailure();
}

double QNVDashAsset::nextLiveAudioTimestamp() {
  // Returns -1 when the asset is not loaded, not segmented, or has no valid next audio time;
  // otherwise the time in milliseconds.
  if (!assetLoaded_ || !playlistData_->isSegmented()) return -1.0;
  const platform::MediaTime next = nextAbsoluteAudioTime();
  if (!next.isValid()) return -1.0;
  return next.seconds() * 1000.0;
}

double QNVDashAsset::elapsedVideoTimestamp() {
  // For example, 5000 − 3000 gives 2000 ms. A -1 from the call above gives a negative value, which
  // is clamped to 0.
  const double elapsed = nextLiveAudioTimestamp() - playlistLoader_->publishFrameTimeMS();
  return elapsed < 0.0 ? 0.0 : elapsed;
}

bool QNVDashAsset::isCurrentFrameAKeyframe() {
  const uint32_t current = frames_[0]->currentFrameIndex();
  // Keyframe entries behind the current frame are dropped for good. With entries at 0, 48 and 96
  // and current frame 50, the 0 and 48 entries go and 50 ≠ 96 gives false. With no entries left,
  // only frame 0 counts as a keyframe.
  while (!gopKeyframeMetadata_.empty() && current > static_cast<uint32_t>(gopKeyframeMetadata_.front().index)) {
    gopKeyframeMetadata_.erase(gopKeyframeMetadata_.begin());
  }
  const int32_t first = gopKeyframeMetadata_.empty() ? 0 : gopKeyframeMetadata_.front().index;
  return current == static_cast<uint32_t>(first);
}

void QNVDashAsset::sendDryNotificationIfApplicable() {
  // The dry notice is posted once until sendUndryNotificationIfApplicable clears the flag, and
  // only when the interrupted message should show and the loader reports a dry stream.
  if (!shouldShowBroadcasterInterruptedMessage_ || sentStreamDryNotification_ || !playlistLoader_->isStreamDry()) {
    return;
  }
  sentStreamDryNotification_ = true;
  platform::NotificationCenter::defaultCenter().post(kAVPlayerItemStreamDryNotification, this);
}

void QNVDashAsset::reportStreamDryOrFailure() {
  sendDryNotificationIfApplicable();
  // When the interrupted message is shown, the dry notice alone is the report. An asset that
  // already failed is skipped, so no error is raised twice.
  if (shouldShowBroadcasterInterruptedMessage_ || hasFailed_) return;
  if (const auto error = playlistLoader_->refreshFailureForGood()) handleError(*error);
}

void QNVDashAsset::sendUndryNotificationIfApplicable() {
  if (!sentStreamDryNotification_) return;
  // A notice sent without the flag to show it is logged, but the undry notice is still posted.
  if (!shouldShowBroadcasterInterruptedMessage_) OV_LOG(kOVAdLogLevelWarn, "%s", kDryWithoutShow);
  sentStreamDryNotification_ = false;
  platform::NotificationCenter::defaultCenter().post(kAVPlayerItemStreamUnDryNotification, this);
}

}  // namespace plexora

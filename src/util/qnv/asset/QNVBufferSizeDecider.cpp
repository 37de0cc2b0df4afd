/*
 * Decides, from how far the download has reached and where playback stands, when playback must
 * stall, when it may resume and how far ahead to fetch. The loaded time is kept as a single range
 * from zero, set through updateTimeLoaded, and the buffered amount is that range's end minus
 * playbackTime_. On a stall, shouldStall either takes the unstall buffer from the network quality
 * or grows the fetch and unstall buffers by their multipliers; shouldUnstall and the fetch checks
 * then read those sizes. The delegate is told through willChangeValue and didChangeValue once the
 * buffered amount passes the unstall buffer, or when the file is fully loaded.
 */
#include "util/qnv/asset/QNVBufferSizeDecider.h"

#include <cmath>
#include <cstdio>

#include "util/OVAdLogger.h"

namespace plexora {

namespace {

constexpr const char* kDescription = "<QNVBufferSizeDecider %p loaded-v/a:%f/%f>";
constexpr const char* kSecondDelegate = "TimeLoadedManager setDelegate called with non-nil delegate";
constexpr const char* kStallCheck = "%s timeloaded: %f playbacktime: %f";
constexpr const char* kBandwidth = "bandwidth is %f latency is %f unstall buffer is %f";
constexpr const char* kFetchGrew = "%s updating fetch buffer to %f";
constexpr const char* kUnstallGrew = "%s updating unstall buffer to %f";
constexpr const char* kStalled = "%s stalled: %f-%f<=%f";
constexpr const char* kTarget = "%s playback time:%f current load time:%f, target loaded time:%f";
constexpr const char* kLoadedWentBack = "time loaded should only increase, was: %f is: %f";

// Grown sizes at or beyond this are not taken.
constexpr double kGrowthLimit = 60.0;
// A pause reason equal to this makes unstallThreshold use the first-unstall size.
constexpr int32_t kPauseReasonStallBeforeStart = 4;

// The values downloadBandwidthQuality may return that pick a sized unstall buffer; any other
// value, including the 0 used when no provider is set, picks the unknown-network size.
enum : int64_t { kQualityPoor = 1, kQualityModerate = 2, kQualityGood = 3, kQualityExcellent = 4 };

}  // namespace

// The configured fetch size is kept twice: once as the size that grows, once as the floor that
// dynamic resizing never goes below.
QNVBufferSizeDecider::QNVBufferSizeDecider(const QNVBufferSizeDeciderConfig& config)
    : fetchBufferSizeInSeconds_(config.fetchBufferSizeInSeconds),
      defaultFetchBufferSizeInSeconds_(config.fetchBufferSizeInSeconds),
      fetchMultiplier_(config.fetchMultiplier),
      unstallMultiplier_(config.unstallMultiplier),
      stallBufferSizeInSeconds_(config.stallBufferSizeInSeconds),
      firstUnstallBufferSizeInSeconds_(config.firstUnstallBufferSizeInSeconds),
      currentUnStallBufferSize_(config.unstallBufferSizeInSeconds),
      dynamicUnstallBufferEnabled_(config.dynamicUnstallBufferEnabled),
      unstallBufferSizeForExcellentNetwork_(config.unstallBufferSizeForExcellentNetwork),
      unstallBufferSizeForGoodNetwork_(config.unstallBufferSizeForGoodNetwork),
      unstallBufferSizeForModerateNetwork_(config.unstallBufferSizeForModerateNetwork),
      unstallBufferSizeForPoorNetwork_(config.unstallBufferSizeForPoorNetwork),
      unstallBufferSizeForUnknownNetwork_(config.unstallBufferSizeForUnknownNetwork),
      firstFetchSizeInSeconds_(config.firstFetchSizeInSeconds) {}

std::string QNVBufferSizeDecider::description() const {
  // snprintf stops at the buffer's 128 bytes, so a long rendering is truncated.
  char text[128];
  std::snprintf(text, sizeof text, kDescription, static_cast<const void*>(this), furthestTimeLoadedInSeconds_[0],
                furthestTimeLoadedInSeconds_[1]);
  return text;
}

// Only the first live delegate is kept: a second call while it is alive is logged and ignored, but
// once it is gone a new one may be set.
void QNVBufferSizeDecider::setDelegate(std::weak_ptr<QNVTimeLoadedDelegate> delegate) {
  if (delegate_.lock()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kSecondDelegate);
    return;
  }
  delegate_ = std::move(delegate);
}

platform::MediaTime QNVBufferSizeDecider::timeLoaded() const {
  // The single range starts at zero, so its duration equals the loaded end time.
  return loadedTimeRanges_.empty() ? platform::MediaTime::zero() : loadedTimeRanges_.back().duration;
}

float QNVBufferSizeDecider::timeLoadedInSeconds() const {
  return loadedTimeRanges_.empty() ? 0.0F : static_cast<float>(loadedTimeRanges_.back().duration.seconds());
}

// Sends an empty change notification so observers read timeLoaded again; nothing happens without a
// live delegate.
void QNVBufferSizeDecider::requestTimeLoadedUpdate() {
  if (auto delegate = delegate_.lock()) {
    delegate->willChangeValue();
    delegate->didChangeValue();
  }
}

// Negative when playback is past the loaded time.
float QNVBufferSizeDecider::bufferedAmountFrom(float loadedSeconds) const {
  return loadedSeconds - static_cast<float>(playbackTime_.seconds());
}

float QNVBufferSizeDecider::bufferedAmount() const { return bufferedAmountFrom(timeLoadedInSeconds()); }

bool QNVBufferSizeDecider::updateTimeLoadedWithLoadedVideoTime(const platform::MediaTime& videoTime,
                                                               bool videoFullyDownloaded) {
  // An invalid time leaves the record untouched and reports false.
  if (!videoTime.isValid()) return false;
  furthestTimeLoadedInSeconds_[kQNVVideoTrack] = videoTime.seconds();
  return updateTimeLoaded(videoTime, videoFullyDownloaded);
}

bool QNVBufferSizeDecider::updateTimeLoadedWithLoadedVideoTime(const platform::MediaTime& videoTime,
                                                               bool videoFullyDownloaded,
                                                               const platform::MediaTime& audioTime,
                                                               bool audioFullyDownloaded) {
  // Each valid time is recorded per track for shouldFetchForTrack, even when the combined update
  // below does not use it.
  if (videoTime.isValid()) furthestTimeLoadedInSeconds_[kQNVVideoTrack] = videoTime.seconds();
  if (audioTime.isValid()) furthestTimeLoadedInSeconds_[kQNVAudioTrack] = audioTime.seconds();
  if (!videoTime.isValid()) return false;
  // Without a valid audio time, the loaded time drops to zero rather than staying where it was;
  // for example, video at 10 s with no valid audio time gives a loaded time of 0.
  if (!audioTime.isValid()) return updateTimeLoaded(platform::MediaTime::zero(), false);

  // A track that is wholly at hand does not hold the other back.
  platform::MediaTime loaded;
  // Example: video loaded to 8 s and audio to 5 s give 5 s when only video is fully downloaded or
  // when neither is, 8 s when only audio is, and the later 8 s when both are.
  if (videoFullyDownloaded && audioFullyDownloaded) {
    loaded = audioTime > videoTime ? audioTime : videoTime;
  } else if (videoFullyDownloaded) {
    loaded = audioTime;
  } else if (audioFullyDownloaded) {
    loaded = videoTime;
  } else {
    loaded = audioTime < videoTime ? audioTime : videoTime;
  }
  return updateTimeLoaded(loaded, videoFullyDownloaded && audioFullyDownloaded);
}

bool QNVBufferSizeDecider::updateTimeLoaded(const platform::MediaTime& time, bool fullyLoaded) {
  // An earlier time is logged but still taken, so the loaded time can move back.
  if (!loadedTimeRanges_.empty() && time < loadedTimeRanges_.back().duration) {
    OV_LOG(kOVAdLogLevelWarn, kLoadedWentBack, loadedTimeRanges_.back().duration.seconds(), time.seconds());
  }
  // After every update the ranges hold exactly one range, from zero to the given time.
  loadedTimeRanges_ = {platform::MediaTimeRange::make(platform::MediaTime::zero(), time)};
  // Example: with an unstall buffer of 3 s, loaded 10 s and playback 6 s give 4 s buffered, above
  // 3 s, so the delegate is told; at playback 8 s it is not, unless the file is fully loaded.
  if (static_cast<double>(bufferedAmount()) > currentUnStallBufferSize_ || fullyLoaded) requestTimeLoadedUpdate();
  return true;
}

double QNVBufferSizeDecider::calUnstallBufferBasedOnConnection() const {
  switch (bandwidthProvider_ ? bandwidthProvider_->downloadBandwidthQuality() : 0) {
    case kQualityPoor:
      return unstallBufferSizeForPoorNetwork_;
    case kQualityModerate:
      return unstallBufferSizeForModerateNetwork_;
    case kQualityGood:
      return unstallBufferSizeForGoodNetwork_;
    case kQualityExcellent:
      return unstallBufferSizeForExcellentNetwork_;
    default:
      return unstallBufferSizeForUnknownNetwork_;
  }
}

bool QNVBufferSizeDecider::shouldStall() {
  const float loaded = timeLoadedInSeconds();
  const double playback = playbackTime_.seconds();
  OV_LOG(kOVAdLogLevelVerbose, kStallCheck, description().c_str(), static_cast<double>(loaded), playback);
  // A buffered amount that is not a number counts as above the threshold.
  if (!(static_cast<double>(bufferedAmountFrom(loaded)) <= stallBufferSizeInSeconds_)) return false;

  // The sizes change only when the quality's unstall size differs from the current one; the fetch
  // buffer becomes twice that size, never below the configured fetch size. For example, an unstall
  // size of 5 s with a configured fetch of 8 s gives a fetch buffer of 10 s.
  if (dynamicUnstallBufferEnabled_) {
    const double unstall = calUnstallBufferBasedOnConnection();
    if (unstall != currentUnStallBufferSize_) {
      currentUnStallBufferSize_ = unstall;
      fetchBufferSizeInSeconds_ = std::fmax(2.0 * unstall, defaultFetchBufferSizeInSeconds_);
    }
    OV_LOG(kOVAdLogLevelDebug, kBandwidth,
           bandwidthProvider_ ? bandwidthProvider_->downloadBandwidthEstimateBitsPerSecond() : 0.0,
           bandwidthProvider_ ? bandwidthProvider_->downloadLatencyInSecond() : 0.0, currentUnStallBufferSize_);
  } else if ((unstallMultiplier_ > 1.0 || fetchMultiplier_ > 1.0) && playbackTime_ > timeAfterSeek_) {
    // The multipliers grow the buffers only once playbackTime_ is past timeAfterSeek_.
    if (fetchMultiplier_ > 1.0) {
      // Example: a fetch buffer of 10 s with multiplier 1.5 grows to 15 s; from 40 s it would
      // reach 60 s, which is not below the limit, so it stays at 40 s.
      const double grown = fetchMultiplier_ * fetchBufferSizeInSeconds_;
      if (grown < kGrowthLimit) {
        fetchBufferSizeInSeconds_ = grown;
        OV_LOG(kOVAdLogLevelDebug, kFetchGrew, description().c_str(), grown);
      }
    }
    if (unstallMultiplier_ > 1.0) {
      // The unstall buffer grows the same way and under the same 60 s limit.
      const double grown = unstallMultiplier_ * currentUnStallBufferSize_;
      if (grown < kGrowthLimit) {
        currentUnStallBufferSize_ = grown;
        OV_LOG(kOVAdLogLevelDebug, kUnstallGrew, description().c_str(), grown);
      }
    }
    // Leaving a stall needs room to fetch beyond the unstall buffer.
    if (fetchBufferSizeInSeconds_ / 2.0 < currentUnStallBufferSize_) {
      // Example: an unstall buffer of 6 s with a fetch buffer of 10 s gives 5 < 6, so the fetch
      // buffer becomes 12 s.
      fetchBufferSizeInSeconds_ = 2.0 * currentUnStallBufferSize_;
      OV_LOG(kOVAdLogLevelDebug, kFetchGrew, description().c_str(), fetchBufferSizeInSeconds_);
    }
  }
  OV_LOG(kOVAdLogLevelDebug, kStalled, description().c_str(), static_cast<double>(loaded), playback,
         currentUnStallBufferSize_);
  // Every path past the threshold check reports a stall; the resizing above only changes later
  // thresholds.
  return true;
}

double QNVBufferSizeDecider::unstallThreshold() const {
  const auto info = realtimeInfoProvider_.lock();
  // The first-unstall size applies only when a live info provider gives that pause reason;
  // otherwise the current unstall buffer does.
  return info && info->pauseReason() == kPauseReasonStallBeforeStart ? firstUnstallBufferSizeInSeconds_
                                                                     : currentUnStallBufferSize_;
}

bool QNVBufferSizeDecider::shouldUnstall() const {
  // Computed in double from the range end, not through the float timeLoadedInSeconds that
  // shouldStall uses.
  const double buffered = (loadedTimeRanges_.empty() ? 0.0 : loadedTimeRanges_.back().duration.seconds()) -
                          playbackTime_.seconds();
  return buffered > unstallThreshold();
}

double QNVBufferSizeDecider::fetchBufferToUse() const {
  // With half the fetch buffer at or below what a stall needs to end, a
  // stall in between would wait for a fetch that never starts.
  return std::fmax(fetchBufferSizeInSeconds_, 2.0 * unstallThreshold());
}

bool QNVBufferSizeDecider::shouldFetchWithBuffered(float buffered) const {
  // Example: a fetch buffer of 10 s and an unstall threshold of 3 s give 10 s to use; with 6 s
  // buffered no fetch starts, and with 4 s one does once playback has begun.
  if (static_cast<double>(buffered) > fetchBufferToUse() / 2.0) return false;
  if (static_cast<float>(playbackTime_.seconds()) > 0.0F) return true;
  // At playback time zero, a fetch also needs less buffered than firstFetchSizeInSeconds_.
  return static_cast<double>(buffered) < firstFetchSizeInSeconds_;
}

bool QNVBufferSizeDecider::shouldFetch() const { return shouldFetchWithBuffered(bufferedAmount()); }

bool QNVBufferSizeDecider::shouldFetchForTrack(QNVTrackIndex track) const {
  // Indices other than the two tracks never fetch; each track is measured by its own furthest
  // loaded time, which can run ahead of the combined loaded time.
  if (track != kQNVVideoTrack && track != kQNVAudioTrack) return false;
  return shouldFetchWithBuffered(bufferedAmountFrom(static_cast<float>(furthestTimeLoadedInSeconds_[track])));
}

float QNVBufferSizeDecider::timeToLoadInSeconds() const {
  const double playback = playbackTime_.seconds();
  // Example: playback at 20 s with 10 s of fetch buffer to use gives a target of 30 s.
  const auto target = static_cast<float>(fetchBufferToUse() + playback);
  OV_LOG(kOVAdLogLevelVerbose, kTarget, description().c_str(), playback, static_cast<double>(timeLoadedInSeconds()),
         static_cast<double>(target));
  return target;
}

void QNVBufferSizeDecider::resetPlaybackTimeAndTimeLoaded() {
  // Playback is zeroed before the notification, and the ranges and per-track times are cleared
  // between will and did, so observers see a single change.
  playbackTime_ = platform::MediaTime::zero();
  const auto delegate = delegate_.lock();
  if (delegate) delegate->willChangeValue();
  loadedTimeRanges_.clear();
  furthestTimeLoadedInSeconds_ = {};
  if (delegate) delegate->didChangeValue();
}

platform::MediaTime QNVBufferSizeDecider::addFetchBufferToTime(const platform::MediaTime& time) const {
  // The fetch buffer is truncated to whole seconds; for example, 7.5 s adds 7 s at timescale 1.
  return platform::add(time, platform::MediaTime::make(static_cast<int64_t>(fetchBufferSizeInSeconds_), 1));
}

bool QNVBufferSizeDecider::hasLoadedTime(const platform::MediaTime& time) const {
  // After a reset there are no ranges, so every time is reported as not loaded.
  for (const auto& range : loadedTimeRanges_) {
    if (range.containsTime(time)) return true;
  }
  return false;
}

}  // namespace plexora

/*
 * Builds one engine asset out of a factory's asset played several times in a row. The factory is
 * called twice, and the two instances take turns: one plays while the other waits at zero, and
 * switchLoopIfNeeded swaps them whenever the playing one runs out of video. currentLoopCount_
 * counts finished plays; multiplied by the video's real duration, it gives the offset added to
 * every frame time handed to the engine and subtracted from the playback time passed down. state_
 * and trailingAudio_ together decide whose audio the engine reads after a swap, and which packets
 * carry the first-of-run and last-of-run flags. The loaded ranges of both instances are watched
 * and republished on the looping timeline.
 */
#include "util/qnv/asset/QNVLoopingAsset.h"

#include <cmath>
#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"

namespace plexora {

namespace {

constexpr const char* kNotLoopable = "Asset must conform to looping protocol";
constexpr const char* kDealloc = "%p deallocing QNVLoopingAsset";
constexpr const char* kResourceLoader = "resourceLoader accessed in LoopingAsset";
constexpr const char* kLoopingAssetDebugDetails = "Looping asset %s";
constexpr const char* kLoopingAssetRangeStartKey = "start";
constexpr const char* kLoopingAssetRangeDurationKey = "duration";

// Null when the instance lacks the surface. initWithAssetBlock refuses such instances, so later
// callers use the result without checking.
QNVAVAsset* avAsset(const std::shared_ptr<QNVAssetForPlayer>& asset) {
  return dynamic_cast<QNVAVAsset*>(asset.get());
}

QNVAVPlayerItem* playerItem(const std::shared_ptr<QNVAssetForPlayer>& asset) {
  return dynamic_cast<QNVAVPlayerItem*>(asset.get());
}

// `count` times `time`, in its timescale.
platform::MediaTime times(const platform::MediaTime& time, int64_t count) {
  // Non-numeric times such as infinity pass through unchanged. Multiplying the value keeps the
  // timescale, so 10 s at timescale 600 times 3 is exactly 18000/600.
  if (!time.isNumeric()) return time;
  return platform::MediaTime::make(time.value * count, time.timescale);
}

}  // namespace

std::shared_ptr<QNVLoopingAsset> QNVLoopingAsset::initWithAssetBlock(const AssetBlock& assetBlock,
                                                                     int32_t loopCount) {
  if (!assetBlock) return nullptr;
  auto looping = std::shared_ptr<QNVLoopingAsset>(new QNVLoopingAsset(loopCount));
  looping->observation_ = OVAdKVOController::initWithObserver(looping, false);
  looping->originalAsset_ = assetBlock();
  looping->backupAsset_ = assetBlock();
  // Without two loopable engine assets there is nothing to loop.
  for (const auto* asset : {&looping->originalAsset_, &looping->backupAsset_}) {
    // An instance passes only if it is non-null and implements the loopable info, the asset
    // surface and the player-item surface.
    const bool loopable = *asset && dynamic_cast<QNVInfoForLoopableAsset*>(asset->get()) != nullptr &&
                          avAsset(*asset) != nullptr && playerItem(*asset) != nullptr;
    QNV_SOFT_ASSERT(loopable, "%s", kNotLoopable);
    if (!loopable) return nullptr;
    looping->observeLoadedTimeRanges(*asset);
  }
  return looping;
}

QNVLoopingAsset::~QNVLoopingAsset() {
  OV_LOG(kOVAdLogLevelVerbose, kDealloc, static_cast<const void*>(this));
  // Ends the watches on both instances, so no change notice reaches a destroyed object.
  if (observation_) observation_->unobserveAll();
}

void QNVLoopingAsset::observeLoadedTimeRanges(const std::shared_ptr<QNVAssetForPlayer>& asset) {
  auto observable = std::dynamic_pointer_cast<OVAdKeyValueObservable>(asset);
  if (!observable) return;
  QNVAVPlayerItem* item = playerItem(asset);
  // The watch holds only a weak reference, so it does not keep the looping asset alive; a notice
  // after destruction does nothing.
  std::weak_ptr<QNVLoopingAsset> weakSelf = weak_from_this();
  observation_->observe(observable, kQNVLoadedTimeRangesKey, kOVAdKeyValueObservingOptionNew,
                        [weakSelf, item](const std::shared_ptr<OVAdKeyValueObserver>&, OVAdKeyValueObservable*,
                                         const platform::Dictionary&) {
                          if (auto self = weakSelf.lock()) self->loadedTimeRangesChanged(*item);
                        });
}

void QNVLoopingAsset::loadedTimeRangesChanged(QNVAVPlayerItem& item) {
  const std::vector<platform::MediaTimeRange> ranges = item.loadedTimeRanges();
  // An instance with nothing loaded leaves the published ranges as they are and sends no notice.
  if (ranges.empty()) return;
  willChangeValueForKey(kQNVLoadedTimeRangesKey);
  // Publishes one range from zero to the current loop offset plus the changed instance's last
  // range duration. Example: a 10 s video in its third play (count 2) with 4 s loaded gives 0 to
  // 24 s.
  loadedTimeRanges_ = {platform::MediaTimeRange::make(platform::MediaTime::zero(),
                                                      platform::add(loopOffset(), ranges.back().duration))};
  didChangeValueForKey(kQNVLoadedTimeRangesKey);
}

void QNVLoopingAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys,
                                                      std::function<void()> completionHandler) {
  std::weak_ptr<QNVLoopingAsset> weakSelf = weak_from_this();
  avAsset(originalAsset_)->loadValuesAsynchronouslyForKeys(keys, [weakSelf, keys, handler = std::move(completionHandler)] {
    const auto self = weakSelf.lock();
    if (!self) return;
    // Only the first instance supplies the duration. Until it does, the duration stays zero, so
    // duration() and loopOffset give zero and seekToPosition refuses.
    self->videoRealDuration_ = dynamic_cast<QNVInfoForLoopableAsset&>(*self->originalAsset_).videoTrackDuration();
    if (handler) handler();
    // The caller's handler runs before the backup even starts loading, and the backup's completion
    // is ignored.
    avAsset(self->backupAsset_)->loadValuesAsynchronouslyForKeys(keys, [] {});
  });
}

QNVKeyValueStatus QNVLoopingAsset::statusOfValueForKey(const std::string& key,
                                                       std::optional<platform::Error>* outError) const {
  return avAsset(originalAsset_)->statusOfValueForKey(key, outError);
}

platform::MediaTime QNVLoopingAsset::duration() const {
  // loopCount_ counts repeats after the first play, so 2 means three plays and a 10 s video gives
  // 30 s. Widening to 64 bits keeps the plus one from overflowing.
  if (loopCount_ == -1) return platform::MediaTime::positiveInfinity();
  return times(videoRealDuration_, int64_t{loopCount_} + 1);
}

std::shared_ptr<QNVAssetResourceLoader> QNVLoopingAsset::resourceLoader() {
  OV_LOG(kOVAdLogLevelWarn, "%s", kResourceLoader);
  return nullptr;
}

void QNVLoopingAsset::requestTimeLoadedUpdate() {
  // Forwarded to the instance playing now; the resulting notice reaches loadedTimeRangesChanged
  // through the watch.
  playerItem(usingBackup_ ? backupAsset_ : originalAsset_)->requestTimeLoadedUpdate();
}

void QNVLoopingAsset::requestErrorNotificationIfNeeded() {
  playerItem(usingBackup_ ? backupAsset_ : originalAsset_)->requestErrorNotificationIfNeeded();
}

QNVAssetStatus QNVLoopingAsset::status() const {
  // Anything short of both instances being ready, including still loading, reports failed.
  const bool ready = originalAsset_->status() == kQNVAssetStatusReadyToPlay &&
                     backupAsset_->status() == kQNVAssetStatusReadyToPlay;
  return ready ? kQNVAssetStatusReadyToPlay : kQNVAssetStatusFailed;
}

std::shared_ptr<const platform::VideoFormatDescription> QNVLoopingAsset::formatDesc() const {
  return originalAsset_->formatDesc();
}

platform::FourCharCode QNVLoopingAsset::videoSampleEntryType() const { return originalAsset_->videoSampleEntryType(); }

platform::AudioStreamBasicDescription QNVLoopingAsset::asbd() const { return originalAsset_->asbd(); }

platform::Dictionary QNVLoopingAsset::audioStreamExtraParameters() const {
  return originalAsset_->audioStreamExtraParameters();
}

bool QNVLoopingAsset::containsTrack(QNVTrackIndex track) const { return originalAsset_->containsTrack(track); }

void QNVLoopingAsset::addErrorToLog(const platform::Error& error, bool shouldStopPlayback) {
  QNVPostAssetError(this, error, shouldStopPlayback);
}

std::optional<std::string> QNVLoopingAsset::representationId() const { return active().representationId(); }

platform::MediaTime QNVLoopingAsset::loopOffset() const { return times(videoRealDuration_, currentLoopCount_); }

void QNVLoopingAsset::switchLoopIfNeeded() {
  // Only the video track decides when a play is over; after the last play no swap happens.
  if (active().trackHasMoreFrames(kQNVVideoTrack) || !loopsRemain()) return;
  const std::shared_ptr<QNVAssetForPlayer> finished = usingBackup_ ? backupAsset_ : originalAsset_;
  usingBackup_ = !usingBackup_;
  ++currentLoopCount_;
  // A play shorter than the audio's lag behind the video: the rest of the
  // older play's audio is dropped, as the instance is needed again now.
  if (trailingAudio_) endTrailingAudio();
  // While this play's audio has not reached its end, the finished instance is kept so the engine
  // can drain its remaining audio, and state 0 lets that audio flow.
  if (containsTrack(kQNVAudioTrack) && state_ != 1) {
    trailingAudio_ = finished;
    state_ = 0;
    return;
  }
  // Without audio, or once it is over, state 2 marks the new play's next audio packet as first of
  // run.
  state_ = 2;
  // It waits at the start as the next backup.
  finished->seekToPosition(platform::MediaTime::zero());
}

void QNVLoopingAsset::endTrailingAudio() {
  trailingAudio_->seekToPosition(platform::MediaTime::zero());
  trailingAudio_.reset();
  state_ = 2;
}

bool QNVLoopingAsset::trackHasMoreFrames(QNVTrackIndex track) {
  // While a later play remains, every track reports more frames, so the engine keeps pulling
  // across a swap even when the playing instance is momentarily empty.
  return loopsRemain() || active().trackHasMoreFrames(track);
}

bool QNVLoopingAsset::reachesVideoEnd(const QNVFrameMetadata& metadata) const {
  // Example: against a 10 s video, a packet at 9.98 s lasting 0.023 s ends at 10.003 s and counts
  // as reaching the end.
  return platform::add(metadata.presentationTime, metadata.duration) >= videoRealDuration_;
}

QNVFrameMetadata QNVLoopingAsset::trailingAudioMetadata() {
  QNVFrameMetadata metadata = trailingAudio_->currentFrameMetadataForTrack(kQNVAudioTrack);
  if (metadata.size == 0) {
    // The empty answer closes the buffer being filled: the next play's
    // audio starts a buffer of its own, at its own time.
    if (!trailingAudio_->trackHasMoreFrames(kQNVAudioTrack)) endTrailingAudio();
    return {};
  }
  if (reachesVideoEnd(metadata)) {
    state_ = 1;
    metadata.flags |= kQNVFrameFlagLastAudioPacketOfRun;
  }
  // The counter has already moved past the finished play, so its offset is one loop less. In play
  // 3 (count 2) of a 10 s video, trailing audio shifts by 10 s, not 20 s.
  const platform::MediaTime offset = times(videoRealDuration_, currentLoopCount_ - 1);
  metadata.decodeTime = platform::add(metadata.decodeTime, offset);
  metadata.presentationTime = platform::add(metadata.presentationTime, offset);
  return metadata;
}

QNVFrameMetadata QNVLoopingAsset::currentFrameMetadataForTrack(QNVTrackIndex track) {
  if (!trackHasMoreFrames(track)) return {};
  if (track == kQNVAudioTrack && trailingAudio_) {
    if (state_ != 1) return trailingAudioMetadata();
    // Its last packet closed its buffer: the new play's audio follows.
    endTrailingAudio();
  }
  const int32_t loopBefore = currentLoopCount_;
  QNVFrameMetadata metadata = active().currentFrameMetadataForTrack(track);
  switchLoopIfNeeded();
  // The record is the finished play's; asked again, the new play answers.
  if (currentLoopCount_ != loopBefore) return {};
  if (track == kQNVAudioTrack) {
    if (metadata.size == 0) {
      // Audio that ends before the video: this play's audio is over.
      if (state_ == 0 && !active().trackHasMoreFrames(track)) state_ = 1;
      return {};
    }
    // The first packet after a restart gets the first-of-run flag, and normal flow resumes.
    if (state_ == 2) {
      metadata.flags |= kQNVFrameFlagFirstAudioPacketOfRun;
      state_ = 0;
    } else if (state_ == 1) {
      return {};
    } else if (reachesVideoEnd(metadata)) {
      state_ = 1;
      metadata.flags |= kQNVFrameFlagLastAudioPacketOfRun;
    }
  }
  // In play 2 of a 10 s video, a frame at 3 s is handed out at 13 s.
  const platform::MediaTime offset = loopOffset();
  metadata.decodeTime = platform::add(metadata.decodeTime, offset);
  metadata.presentationTime = platform::add(metadata.presentationTime, offset);
  return metadata;
}

QNVAssetForPlayer& QNVLoopingAsset::reading(QNVTrackIndex track) const {
  // While the finished play's audio is being drained, its instance serves the audio bytes and
  // advances; video always comes from the active instance.
  return track == kQNVAudioTrack && trailingAudio_ ? *trailingAudio_ : active();
}

const uint8_t* QNVLoopingAsset::currentFrameDataForTrack(QNVTrackIndex track) {
  return trackHasMoreFrames(track) ? reading(track).currentFrameDataForTrack(track) : nullptr;
}

void QNVLoopingAsset::advanceFrameForTrack(QNVTrackIndex track) {
  reading(track).advanceFrameForTrack(track);
  // Checked after each advance, so a play that has just run out of video is swapped before the
  // engine's next query.
  switchLoopIfNeeded();
}

void QNVLoopingAsset::updatePlaybackTime(const platform::MediaTime& time) {
  playbackTime_ = time;
  // The instance gets its own time: 23 s on the looping timeline in play 3 of a 10 s video is 3 s.
  active().updatePlaybackTime(platform::subtract(time, loopOffset()));
}

bool QNVLoopingAsset::shouldPauseForStallingWithNextCheckCallback(StallCheckCallback callback, int32_t stallReason) {
  return active().shouldPauseForStallingWithNextCheckCallback(std::move(callback), stallReason);
}

bool QNVLoopingAsset::shouldRestartAfterStalling() { return active().shouldRestartAfterStalling(); }

bool QNVLoopingAsset::seekToPosition(const platform::MediaTime& time) {
  // Before loading the video's duration is not known: no loop to seek in.
  if (!time.isNumeric() || time < platform::MediaTime::zero() || !videoRealDuration_.isNumeric() ||
      !(videoRealDuration_ > platform::MediaTime::zero())) {
    return false;
  }
  // Whole loops before the time: 23.5 s against a 10 s video gives 2, leaving 3.5 s within the
  // loop.
  const auto loops = static_cast<int64_t>(std::floor(time.seconds() / videoRealDuration_.seconds()));
  // Exact: the time less whole loops, not seconds rounded to a timescale.
  const platform::MediaTime withinLoop = platform::subtract(time, times(videoRealDuration_, loops));
  // The original always takes the seek and becomes the playing instance, while the backup waits at
  // zero. The instances' answers are not checked.
  originalAsset_->seekToPosition(withinLoop);
  backupAsset_->seekToPosition(platform::MediaTime::zero());
  currentLoopCount_ = static_cast<int32_t>(loops);
  usingBackup_ = false;
  trailingAudio_.reset();
  // State 2 flags the first audio packet after the seek as first of run.
  state_ = 2;
  return true;
}

bool QNVLoopingAsset::resetAssetToBeginningIfNeeded() {
  // Both instances rewind, and the result is false whatever they answer.
  originalAsset_->resetAssetToBeginningIfNeeded();
  backupAsset_->resetAssetToBeginningIfNeeded();
  currentLoopCount_ = 0;
  usingBackup_ = false;
  trailingAudio_.reset();
  return false;
}

platform::MediaTime QNVLoopingAsset::timeAfterSeek() const {
  return platform::add(active().timeAfterSeek(), loopOffset());
}

QNVAffineTransform QNVLoopingAsset::preferredTransform() const { return originalAsset_->preferredTransform(); }

std::string QNVLoopingAsset::debugDetails() const {
  const std::string inner = originalAsset_->debugDetails();
  std::vector<char> text(inner.size() + 32);
  std::snprintf(text.data(), text.size(), kLoopingAssetDebugDetails, inner.c_str());
  return text.data();
}

bool QNVLoopingAsset::decompressedFramebuffer() const { return originalAsset_->decompressedFramebuffer(); }

bool QNVLoopingAsset::embedFrameInfo() const { return originalAsset_->embedFrameInfo(); }

int32_t QNVLoopingAsset::pauseReason() const { return active().pauseReason(); }

platform::Value QNVLoopingAsset::valueForKey(const std::string& key) const {
  // Every other key reads as an empty value.
  if (key != kQNVLoadedTimeRangesKey) return {};
  platform::Array ranges;
  for (const auto& range : loadedTimeRanges_) {
    ranges.push_back(platform::Dictionary{{kLoopingAssetRangeStartKey, range.start.seconds()},
                                          {kLoopingAssetRangeDurationKey, range.duration.seconds()}});
  }
  return ranges;
}

}  // namespace plexora

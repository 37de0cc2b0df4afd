// State and lifecycle: creation and teardown, replacing the item, play and
// pause, rate, status, the layer's error recovery and level metering.
#include "util/qnv/player/QNVSynchronousPlayer.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"

namespace plexora {
namespace {

constexpr const char* kDeallocFormat = "%s deallocing QNVPlayer";
constexpr const char* kSynchronousPlayerDescriptionFormat = "<QNVSynchronousPlayer %p m:%d pl:%d pr:%d a:%p>";
constexpr const char* kSetRendererFormat = "%s setRenderer called with renderer:%p";
constexpr const char* kSetAudioEngineFormat = "%s setAudioEngine called with audioEngine:%p";
constexpr const char* kReplaceItemFormat = "%s replaceItem called with asset:%p";
constexpr const char* kRecreatingLayerFormat = "%s recreating layer for asset:%p";
constexpr const char* kPendingPlayFormat = "%s going to call play for pending play";
constexpr const char* kPlayCalledFormat = "%s Play called";
constexpr const char* kAlreadyPlayingFormat = "%s Play called while already playing - ignoring";
constexpr const char* kPlayAfterEndFormat = "%s Play cancelled, the video already reached the end";
constexpr const char* kResumeBeforeReady = "resumeplayback called before readyToPlay is true";
constexpr const char* kLayerFailedGiveUpFormat =
    "%s resumeplayback called when layer is in failure state. already retried, so giving up";
constexpr const char* kLayerFailedRecreateFormat =
    "%s resumeplayback called when layer is in failure state. recreating layer.";
constexpr const char* kPauseCalledFormat = "%s Pause called";
constexpr const char* kPausePlaybackFormat = "%s _pausePlayback called";
constexpr const char* kSettingUpLayerFormat = "%s setting up layer: %p";
constexpr const char* kPlayAfterSetupFormat = "%s going to call play after setuplayer";
constexpr const char* kLayerErrorFormat = "%s player layer updated with error:%s";
constexpr const char* kInvalidRateFormat = "Only valid rates with the QNVPlayer are 0.0 or 1.0. %f given";
constexpr const char* kRepresentationCallbackTwice = "representationChangedCallback added twice";
constexpr const char* kItemFailedDescription = "The item failed and cannot be played.";

}  // namespace

// The delegate and clock links need the finished shared_ptr, so they are set here and not in the
// constructor.
std::shared_ptr<QNVSynchronousPlayer> QNVSynchronousPlayer::initWithDisplayEngine(
    std::shared_ptr<QNVPlayerDisplayEngine> displayEngine, std::shared_ptr<QNVPlayerAudioEngine> audioEngine,
    std::shared_ptr<QNVClock> clock, platform::DispatchQueuePtr runningQueue, bool muted) {
  std::shared_ptr<QNVSynchronousPlayer> player(new QNVSynchronousPlayer(
      std::move(displayEngine), std::move(audioEngine), std::move(clock), std::move(runningQueue), muted));
  player->layer_->setPlayerLayerDelegate(player);
  // Clears any failure the layer brings with it before the first item arrives.
  player->layer_->flushIfError();
  player->clock_->syncWithLayer(*player->layer_);
  return player;
}

QNVSynchronousPlayer::QNVSynchronousPlayer(std::shared_ptr<QNVPlayerDisplayEngine> displayEngine,
                                           std::shared_ptr<QNVPlayerAudioEngine> audioEngine,
                                           std::shared_ptr<QNVClock> clock, platform::DispatchQueuePtr runningQueue,
                                           bool muted)
    : audioEngine_(std::move(audioEngine)),
      layer_(std::move(displayEngine)),
      clock_(std::move(clock)),
      runningQueue_(std::move(runningQueue)),
      muted_(muted) {
  // Seeds the snapshot so isMuted is right before anything is published.
  readable_.muted = muted;
}

QNVSynchronousPlayer::~QNVSynchronousPlayer() {
  OV_LOG(kOVAdLogLevelVerbose, kDeallocFormat, description().c_str());
  playerState_.durationTimerForAsset.reset();
  if (layer_) layer_->setPlayerLayerDelegate({});
  layer_.reset();
  // The level-meter observer is taken off the clock, which outlives the player and would otherwise
  // keep firing it.
  if (clock_ && playerState_.levelMeterTimerObserver) clock_->removeTimeObserver(playerState_.levelMeterTimerObserver);
  playerState_.levelMeterTimerObserver.reset();
  audioLevelCallback_ = nullptr;
  // The audio engine's callbacks arrive on the running queue: it is shut
  // there, after the player is gone.
  if (audioEngine_ && runningQueue_) {
    runningQueue_->async([audioEngine = audioEngine_] {
      audioEngine->invalidate();
      audioEngine->removeLevelMetering();
    });
  }
}

std::string QNVSynchronousPlayer::description() const {
  char text[160];
  std::snprintf(text, sizeof text, kSynchronousPlayerDescriptionFormat, static_cast<const void*>(this), muted_ ? 1 : 0,
                playerState_.isPlaying ? 1 : 0, playerState_.playingRequested ? 1 : 0,
                static_cast<const void*>(playerAsset_.get()));
  return text;
}

// Copies the fields that other threads may read into readable_ under readableMutex_. The getters
// below read only this snapshot, so a change to playerError_, volume_, muted_ or the start times
// stays invisible until this runs.
void QNVSynchronousPlayer::publishReadableState() {
  std::lock_guard lock(readableMutex_);
  readable_.error = playerError_;
  readable_.volume = volume_;
  readable_.muted = muted_;
  readable_.lastStartingTime = playerState_.lastStartingTime;
  readable_.lastRequestedStartTime = playerState_.lastRequestedStartTime;
}

std::optional<platform::Error> QNVSynchronousPlayer::error() const {
  std::lock_guard lock(readableMutex_);
  return readable_.error;
}

float QNVSynchronousPlayer::volume() const {
  std::lock_guard lock(readableMutex_);
  return readable_.volume;
}

bool QNVSynchronousPlayer::isMuted() const {
  std::lock_guard lock(readableMutex_);
  return readable_.muted;
}

platform::MediaTime QNVSynchronousPlayer::lastStartingTime() const {
  std::lock_guard lock(readableMutex_);
  return readable_.lastStartingTime;
}

platform::MediaTime QNVSynchronousPlayer::lastRequestedStartTime() const {
  std::lock_guard lock(readableMutex_);
  return readable_.lastRequestedStartTime;
}

platform::MediaTime QNVSynchronousPlayer::currentTime() const {
  // Unlike the getters above, this reads the clock live. Without a clock it returns a default
  // MediaTime.
  return clock_ ? clock_->currentTime() : platform::MediaTime{};
}

void QNVSynchronousPlayer::setDelegate(std::weak_ptr<QNVSynchronousPlayerDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void QNVSynchronousPlayer::setRenderer(std::shared_ptr<QNVPlayerRenderer> renderer) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  OV_LOG(kOVAdLogLevelVerbose, kSetRendererFormat, description().c_str(), static_cast<const void*>(renderer.get()));
  layer_->setRenderer(std::move(renderer));
}

void QNVSynchronousPlayer::setAudioEngine(std::shared_ptr<QNVPlayerAudioEngine> audioEngine) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  OV_LOG(kOVAdLogLevelVerbose, kSetAudioEngineFormat, description().c_str(),
         static_cast<const void*>(audioEngine.get()));
  // Passing the current engine changes nothing. Any other engine, including null, stops and
  // invalidates the old one first.
  if (audioEngine == audioEngine_) return;
  if (audioEngine_) {
    audioEngine_->stop();
    audioEngine_->invalidate();
  }
  // The level meter goes with the old engine, so a caller wanting metering on the new engine must
  // add the callback again.
  removeLevelMeterCallback();
  audioEngine_ = std::move(audioEngine);
}

void QNVSynchronousPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<QNVAssetForPlayer> item) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  OV_LOG(kOVAdLogLevelVerbose, kReplaceItemFormat, description().c_str(), static_cast<const void*>(item.get()));
  // Passing the current item again, null included, changes nothing.
  if (item == playerAsset_) return;

  // With no item and a failed layer the player retries once: it flushes and sets up the layer,
  // then calls itself. If the layer is still failed on that second pass, recreatedLayerOnError is
  // already set and the call ends in failure instead of looping.
  if (!playerAsset_ && layer_->status() == kQNVPlayerLayerStatusFailed) {
    if (!playerState_.recreatedLayerOnError) {
      playerState_.recreatedLayerOnError = true;
      OV_LOG(kOVAdLogLevelVerbose, kRecreatingLayerFormat, description().c_str(),
             static_cast<const void*>(item.get()));
      layer_->flushIfError();
      _setupLayer();
      replaceCurrentItemWithPlayerItem(std::move(item));
    } else {
      playerError_ = layer_->error();
      _updateStatus(kQNVPlayerStatusFailed);
      publishReadableState();
    }
    return;
  }

  // Teardown runs in a fixed order: audio stops before media requests do, both clocks pause, time
  // returns to zero and the last image is flushed, so nothing of the old item plays on under the
  // new one.
  playerState_.recreatedLayerOnError = false;
  _updateStatus(kQNVPlayerStatusUnknown);
  if (audioEngine_) audioEngine_->stop();
  layer_->stopRequestingMediaData();
  if (audioEngine_) audioEngine_->invalidate();
  clock_->pause();
  layer_->pause(kQNVPauseReasonRequested);
  layer_->pauseDisplayLink();
  clock_->set(platform::MediaTime::zero());
  layer_->flushAndRemoveImage();

  // These four observers belong to the old item, so each is taken off the clock and its pointer
  // cleared.
  for (auto* observer : {&playerState_.playbackTimeObserverForAsset, &playerState_.durationTimerForAsset,
                         &playerState_.stallTimerObserver, &playerState_.sampleBufferFlushTimerObserver}) {
    if (*observer) clock_->removeTimeObserver(*observer);
    observer->reset();
  }
  // The level-meter observer's firings would keep reaching the audio engine
  // after the state that owned it is gone.
  if (playerState_.levelMeterTimerObserver) clock_->removeTimeObserver(playerState_.levelMeterTimerObserver);
  // The handler is taken out before it is called with false, so a call back into the player cannot
  // run it twice.
  if (flushCompletionHandler_) std::exchange(flushCompletionHandler_, nullptr)(false);

  // The item is asked before the state reset below, but any seek waits until the item is
  // installed.
  const bool seekToStart = item ? item->resetAssetToBeginningIfNeeded() : false;
  const bool playingRequested = playerState_.playingRequested;
  // All per-item state is dropped except playingRequested, so a play asked before the item arrived
  // starts the new item once it is ready.
  playerState_ = QNVPlayerState{};
  playerState_.playingRequested = playingRequested;
  playerAsset_ = std::move(item);
  publishReadableState();
  if (_itemHasFailed()) {
    // Nothing of the item can play: its owner hears of it once, as a
    // failure, and the player never starts (so never reaches an end).
    _failWithItemError();
    if (auto delegate = delegate_.lock()) delegate->currentItemUpdated(playerAsset_);
    return;
  }

  // Starts the new item at the time the item reports after its reset.
  if (seekToStart) seekToTime(playerAsset_->timeAfterSeek(), nullptr);
  // With no item the layer gets the all-zero transform.
  platform::AffineTransform transform{0, 0, 0, 0, 0, 0};
  if (playerAsset_) {
    const QNVAffineTransform preferred = playerAsset_->preferredTransform();
    transform = {preferred.a, preferred.b, preferred.c, preferred.d, preferred.tx, preferred.ty};
  }
  layer_->setPreferredTransform(transform);
  if (auto delegate = delegate_.lock()) delegate->currentItemUpdated(playerAsset_);

  // An item that wants early buffering has its video started even when play was never asked for.
  if (playerAsset_ && playerAsset_->shouldBufferVideoAsSoonAsPossible() && _readyToPlay()) _startVideo();
  if (playerState_.playingRequested && _readyToPlay()) {
    OV_LOG(kOVAdLogLevelVerbose, kPendingPlayFormat, description().c_str());
    play();
  }
}

bool QNVSynchronousPlayer::_readyToPlay() const {
  // A valid backgroundPauseTime holds playback back, as do a missing or failed item and a reached
  // end.
  return playerAsset_ && !_itemHasFailed() && !playerState_.endTimeReached &&
         !playerState_.backgroundPauseTime.isValid();
}

bool QNVSynchronousPlayer::_itemHasFailed() const {
  return playerAsset_ && playerAsset_->status() == kQNVAssetStatusFailed;
}

void QNVSynchronousPlayer::_failWithItemError() {
  // Falls back to a generic item error when the item reports none. Callers reach this only after
  // _itemHasFailed, so playerAsset_ is set.
  _failAndTellOwner(playerAsset_->error().value_or(
      platform::Error(kQNVPlayerItemErrorDomain, kQNVPlayerItemErrorFailed,
                      platform::Dictionary{{platform::kLocalizedDescriptionKey, kItemFailedDescription}})));
}

void QNVSynchronousPlayer::_failAndTellOwner(const platform::Error& error) {
  // The error is stored before the status change, because _updateStatus clears it for any status
  // but failed.
  playerError_ = error;
  _updateStatus(kQNVPlayerStatusFailed);
  publishReadableState();
  // The owner hears of a failure through its item, as of the item's own:
  // once, so an item that has posted its failure already is not made to
  // post again.
  if (!playerAsset_->hasPostedFailure()) playerAsset_->addErrorToLog(error, true);
}

void QNVSynchronousPlayer::play() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  OV_LOG(kOVAdLogLevelDebug, kPlayCalledFormat, description().c_str());
  if (playerState_.isPlaying) {
    OV_LOG(kOVAdLogLevelDebug, kAlreadyPlayingFormat, description().c_str());
    return;
  }
  if (playerState_.endTimeReached) {
    OV_LOG(kOVAdLogLevelDebug, kPlayAfterEndFormat, description().c_str());
    return;
  }
  // The request is kept even when not ready, so replaceCurrentItemWithPlayerItem or _setupLayer
  // can start playback later.
  playerState_.playingRequested = true;
  if (!_readyToPlay()) return;

  _setupAudio();
  // The stall and asset timers are created only once each, so calling play again while paused does
  // not stack observers.
  if (!playerState_.stallTimerObserver) playerState_.stallTimerObserver = _addStallTimer();
  // An invalid clock time is recorded as a default MediaTime.
  playerState_.lastRequestedStartTime = currentTime().isValid() ? currentTime() : platform::MediaTime{};
  _resumePlayback();
  if (!playerState_.playbackTimeObserverForAsset) playerState_.playbackTimeObserverForAsset = _addPlaybackTimerForAsset();
  if (!playerState_.durationTimerForAsset) playerState_.durationTimerForAsset = _addDurationTimerForAsset();
  // A stalled player keeps its status until the stall handling clears it.
  if (!playerState_.isStalled) _updateStatus(kQNVPlayerStatusReadyToPlay);
  publishReadableState();
}

void QNVSynchronousPlayer::_resumePlayback() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (!_readyToPlay()) {
    OV_LOG(kOVAdLogLevelDebug, "%s", kResumeBeforeReady);
    return;
  }
  // A failed layer gets one recreation. The second failure in a row sets the player failed and
  // resets the retry flag.
  if (layer_->status() == kQNVPlayerLayerStatusFailed) {
    if (playerState_.recreatedLayerOnError) {
      OV_LOG(kOVAdLogLevelDebug, kLayerFailedGiveUpFormat, description().c_str());
      playerState_.recreatedLayerOnError = false;
      playerError_ = layer_->error();
      _updateStatus(kQNVPlayerStatusFailed);
      publishReadableState();
      return;
    }
    OV_LOG(kOVAdLogLevelDebug, kLayerFailedRecreateFormat, description().c_str());
    // After a successful flush, _setupLayer calls play again when play is pending, which re-enters
    // here with the layer restored. If the flush clears nothing, playback goes on below.
    if (layer_->flushIfError()) {
      playerState_.recreatedLayerOnError = true;
      _setupLayer();
      return;
    }
  }
  playerState_.recreatedLayerOnError = false;
  // The sample-buffer flush observer stays quiet while playing.
  if (playerState_.sampleBufferFlushTimerObserver) clock_->suspendTimeObserver(playerState_.sampleBufferFlushTimerObserver);

  // The start time is read before the clock resumes, so the audio engine starts at the very time
  // the clock moves from.
  playerState_.lastStartingTime = clock_->currentTime();
  clock_->resume();
  layer_->resume();
  playerAsset_->playbackStarted();
  // Audio starts only for an item with an audio track that is active. Level metering and volume
  // are re-applied after the engine starts playing.
  if (_videoHasAudioTrack() && _videoIsAudioActive()) {
    _setupAudio();
    audioEngine_->playWithStartTime(playerState_.lastStartingTime);
    _reenableLevelMeteringIfNeeded();
    _syncVolume();
  }
  _startVideo();
  playerState_.isPlaying = true;
  publishReadableState();
  // The delegate hears the new rate only after isPlaying is set and published, so rate() already
  // reflects playback.
  if (auto delegate = delegate_.lock()) delegate->rateUpdated(rate());

  if (playerState_.stallTimerObserver) clock_->resumeTimeObserver(playerState_.stallTimerObserver);
  playerState_.isStalled = false;
  _manageStallStateWithDidStartPlaying(false);
}

void QNVSynchronousPlayer::pause() { _pause(kQNVPauseReasonRequested); }

// The steps run whether or not the player is playing: timers are updated, the request is cleared
// and the item is told, even when _pausePlayback returns at once.
void QNVSynchronousPlayer::_pause(int32_t reason) {
  OV_LOG(kOVAdLogLevelDebug, kPauseCalledFormat, description().c_str());
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  _updateTimersOnPause();
  _pausePlayback(reason);
  playerState_.playingRequested = false;
  if (playerAsset_) playerAsset_->playbackPauseRequested(reason);
}

void QNVSynchronousPlayer::_updateTimersOnPause() {
  if (playerState_.stallTimerObserver) clock_->suspendTimeObserver(playerState_.stallTimerObserver);
  if (playerState_.playbackTimeObserverForAsset) {
    // The asset's playback observer is removed, not suspended. The next play adds a fresh one.
    clock_->removeTimeObserver(playerState_.playbackTimeObserverForAsset);
    playerState_.playbackTimeObserverForAsset.reset();
  }
}

void QNVSynchronousPlayer::_pausePlayback(int32_t reason) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // A player that is not playing is left as it is, so a second pause sends no rate update.
  if (!playerState_.isPlaying) return;
  OV_LOG(kOVAdLogLevelDebug, kPausePlaybackFormat, description().c_str());
  clock_->pause();
  // A stall after the start keeps the time play was asked at, so the
  // owner still sees where the viewer started.
  if (reason != kQNVPauseReasonStallAfterStart) playerState_.lastRequestedStartTime = clock_->currentTime();
  // Records where playback stopped, which the next _resumePlayback would overwrite with the clock
  // time it starts from.
  playerState_.lastStartingTime = clock_->currentTime();
  layer_->pause(reason);
  layer_->stopRequestingMediaData();
  if (audioEngine_) audioEngine_->pause();
  playerState_.isPlaying = false;
  publishReadableState();
  if (auto delegate = delegate_.lock()) delegate->rateUpdated(rate());
}

void QNVSynchronousPlayer::setRate(float rate) {
  // Rates within the smallest normal float of 0 or 1 count as exactly 0 or 1. For example, 0.0
  // pauses and 1.0 plays (1 − 1 = 0), while 0.5 or −1.0 (1 − (−1) = 2) only trigger the soft
  // assert and change nothing.
  constexpr float kSmallestNormal = std::numeric_limits<float>::min();
  if (rate >= 0.0f && rate < kSmallestNormal) {
    pause();
  } else if (rate <= 1.0f && 1.0f - rate < kSmallestNormal) {
    play();
  } else {
    QNV_SOFT_ASSERT(false, kInvalidRateFormat, static_cast<double>(rate));
  }
}

void QNVSynchronousPlayer::_updateStatus(int64_t status) {
  // Repeating the current status neither clears the error nor notifies the delegate.
  if (status == status_) return;
  status_ = status;
  // Any status but failed drops the stored error, so callers must set playerError_ before
  // reporting a failure.
  if (status != kQNVPlayerStatusFailed) playerError_.reset();
  publishReadableState();
  if (auto delegate = delegate_.lock()) delegate->statusUpdated(status);
}

void QNVSynchronousPlayer::_setupLayer() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  OV_LOG(kOVAdLogLevelVerbose, kSettingUpLayerFormat, description().c_str(), static_cast<const void*>(layer_.get()));
  // Re-links the layer to the clock's timebase after the layer was flushed or recreated.
  clock_->syncWithLayer(*layer_);
  playerState_.isFirstVideoFrame = true;
  if (playerState_.playingRequested && _readyToPlay()) {
    OV_LOG(kOVAdLogLevelVerbose, kPlayAfterSetupFormat, description().c_str());
    play();
  }
}

void QNVSynchronousPlayer::layerUpdatedWithError(const platform::Error& error) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (!playerAsset_) return;
  OV_LOG(kOVAdLogLevelDebug, kLayerErrorFormat, description().c_str(), error.localizedDescription().c_str());
  // Only the first layer error after a change of item is reported. Later ones arrive while the
  // status is already failed.
  if (status_ == kQNVPlayerStatusFailed) return;
  _failAndTellOwner(error);
  // The pause clears playingRequested, so the _setupLayer below restores the layer without
  // starting playback again.
  pause();
  if (layer_->flushIfError()) _setupLayer();
}

std::shared_ptr<QNVPlayerTimeObserver> QNVSynchronousPlayer::createPeriodicTimeObserverForInterval(
    const platform::MediaTime& interval, std::function<void(platform::MediaTime)> block) {
  // A periodic observer that follows the timebase. It fires only after being passed to
  // addTimeObserver.
  return clock_->createTimeObserverWithInterval(interval, std::move(block), false, true);
}

void QNVSynchronousPlayer::addTimeObserver(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  // Whether the clock accepted the observer is not passed on to the caller.
  clock_->addTimeObserver(observer);
}

void QNVSynchronousPlayer::removeTimeObserver(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  if (observer) clock_->removeTimeObserver(observer);
}

void QNVSynchronousPlayer::addLevelMeterCallback(QNVPlayerAudioEngine::LevelCallback callback,
                                                 const platform::MediaTime& timeInterval) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // While a level meter is active, a second call is ignored and its callback is dropped.
  if (playerState_.levelMeterTimerObserver) return;
  audioLevelCallback_ = std::move(callback);
  if (audioEngine_) audioEngine_->enableLevelMeteringWithCallback(audioLevelCallback_);
  // The observer holds the player weakly, so the clock keeping it does not keep the player alive.
  std::weak_ptr<QNVSynchronousPlayer> weakSelf = weak_from_this();
  auto observer = clock_->createTimeObserverWithInterval(
      timeInterval,
      [weakSelf](platform::MediaTime) {
        if (auto self = weakSelf.lock()) self->_levelMeterCallback();
      },
      false, true);
  clock_->addTimeObserver(observer);
  playerState_.levelMeterTimerObserver = std::move(observer);
}

void QNVSynchronousPlayer::_levelMeterCallback() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (audioEngine_) audioEngine_->sendCurrentAudioLevelToCallback();
}

void QNVSynchronousPlayer::removeLevelMeterCallback() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (playerState_.levelMeterTimerObserver) clock_->removeTimeObserver(playerState_.levelMeterTimerObserver);
  playerState_.levelMeterTimerObserver.reset();
  audioLevelCallback_ = nullptr;
  // Clears the observer, the stored callback and the engine's metering, so a later
  // _reenableLevelMeteringIfNeeded does nothing.
  if (audioEngine_) audioEngine_->removeLevelMetering();
}

void QNVSynchronousPlayer::_reenableLevelMeteringIfNeeded() {
  // Re-enables metering on the engine only while an observer and a callback are both still set.
  if (playerState_.levelMeterTimerObserver && audioLevelCallback_ && audioEngine_) {
    audioEngine_->enableLevelMeteringWithCallback(audioLevelCallback_);
  }
}

void QNVSynchronousPlayer::addRepresentationChangedCallback(RepresentationChangedCallback callback) {
  // A second callback replaces the first, with a warning.
  if (representationChangedCallback_) OV_LOG(kOVAdLogLevelWarn, "%s", kRepresentationCallbackTwice);
  representationChangedCallback_ = std::move(callback);
}

}  // namespace plexora

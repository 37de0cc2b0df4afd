/*
 * Turns a GStreamerPipeline's events into the system player item's status, time, buffering and end
 * notifications, while GStreamerFrameStore passes the newest decoded frame to the main queue.
 * Events from GStreamer's threads are posted to the main queue. There handle() routes them to
 * prerolled, buffering, ended or failed, which collect the changed keys that tell() gives to
 * observers. Commands and handlers all end in applyState(), which decides whether the pipeline
 * should play and reports a change through playbackChangeHandler_. A seek stays in seekTarget_
 * while it waits for readiness, for its preroll and, when playing, for kPlaying; landSeek() then
 * completes it.
 */
#include "platform/media/GStreamerPlayerItem.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace plexora::platform {

namespace {

constexpr int kBufferedPercent = 100;
// How far short of its duration a stream may end and still count as played
// to its end: its last sample may end a little before the duration given
// (an edit list, another track that lasts longer, rounding), by a frame or
// so.
constexpr double kGStreamerPlayerItemEndToleranceSeconds = 0.2;
constexpr const char* kGStreamerPlayerItemDataEndedFormat =
    "The video's data ended at %.3f s, before its duration of %.3f s";

// Two passes: snprintf with a null buffer measures the text, then writes into a string of that
// size; size()+1 lets the terminator land on the string's own trailing null. A negative length
// gives an empty string.
std::string gstreamerItemDataEndedDescription(const MediaTime& reached, const MediaTime& duration) {
  const int length = std::snprintf(nullptr, 0, kGStreamerPlayerItemDataEndedFormat, reached.seconds(),
                                   duration.seconds());
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, kGStreamerPlayerItemDataEndedFormat, reached.seconds(),
                duration.seconds());
  return text;
}

}  // namespace

void GStreamerFrameStore::store(std::shared_ptr<Image> frame, MediaTime time) {
  {
    std::lock_guard lock(mutex_);
    frame_ = std::move(frame);
    time_ = time;
    // One call waits at a time: the main queue hears of the newest frame.
    if (!frameHandler_ || frameAnnounced_) return;
    frameAnnounced_ = true;
  }
  // The task holds the store weakly and clears frameAnnounced_ before reading the handler, so a
  // frame stored while the handler runs posts a fresh task.
  DispatchQueue::main()->async([weakSelf = weak_from_this()] {
    const auto self = weakSelf.lock();
    if (!self) return;
    std::function<void()> handler;
    {
      std::lock_guard lock(self->mutex_);
      self->frameAnnounced_ = false;
      handler = self->frameHandler_;
    }
    if (handler) handler();
  });
}

void GStreamerFrameStore::setFrameHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  frameHandler_ = std::move(handler);
}

std::shared_ptr<Image> GStreamerFrameStore::frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

std::optional<MediaTime> GStreamerFrameStore::time() const {
  std::lock_guard lock(mutex_);
  return time_;
}

std::shared_ptr<GStreamerPlayerItem> GStreamerPlayerItem::create(std::shared_ptr<GStreamerPlayerAsset> asset) {
  if (!asset) return nullptr;
  std::shared_ptr<GStreamerPlayerItem> item(new GStreamerPlayerItem(asset));
  const std::weak_ptr<GStreamerPlayerItem> weakItem = item;
  // GStreamer's threads only hand over: the item is used, and may be let
  // go, on the main queue alone.
  auto onEvent = [weakItem](const GStreamerPipelineEvent& event) {
    DispatchQueue::main()->async([weakItem, event] {
      if (const auto strong = weakItem.lock()) strong->handle(event);
    });
  };
  // The frame handler holds the frame store itself, not the item, so frames never touch the item
  // on GStreamer's threads.
  auto onFrame = [frames = item->frames_](std::shared_ptr<Image> frame, MediaTime time) {
    frames->store(std::move(frame), time);
  };
  // This is the asset's learning pipeline if no item took it yet, else a new one; adopt gives it
  // this item's handlers.
  item->playback_ = asset->pipelineForItem();
  if (item->playback_) item->pipeline_ = &item->playback_->adopt(std::move(onEvent), std::move(onFrame));
  // Without a pipeline the item is failed from the start.
  if (!item->pipeline_) {
    std::lock_guard lock(item->mutex_);
    item->status_ = SystemPlayerItemStatus::kFailed;
    item->error_ = Error(kGStreamerPlayerErrorDomain, kGStreamerPlayerErrorUnavailable,
                         {{kLocalizedDescriptionKey, std::string(kGStreamerUnavailableMessage)}});
  }
  return item;
}

GStreamerPlayerItem::~GStreamerPlayerItem() {
  if (playback_) playback_->stop();
}

// ---- Readings ----

MediaTime GStreamerPlayerItem::currentTime() const {
  std::lock_guard lock(mutex_);
  // An ended item stands at its duration, and a seek in flight stands at its target. Only a ready
  // item reads the pipeline, clamped to the duration: a position of 10.02 s on a 10 s item reads
  // 10 s.
  if (ended_) return duration_;
  if (seekTarget_) return *seekTarget_;
  if (status_ != SystemPlayerItemStatus::kReadyToPlay || !pipeline_) return lastPosition_;
  const std::optional<MediaTime> position = pipeline_->position();
  if (!position) return lastPosition_;
  MediaTime time = *position;
  if (duration_ > MediaTime::zero() && time > duration_) time = duration_;
  return time;
}

bool GStreamerPlayerItem::isPlaybackLikelyToKeepUp() const {
  std::lock_guard lock(mutex_);
  return likelyToKeepUp_;
}

bool GStreamerPlayerItem::isPlaybackBufferFull() const {
  std::lock_guard lock(mutex_);
  return bufferFull_;
}

SystemPlayerItemStatus GStreamerPlayerItem::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<Error> GStreamerPlayerItem::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

MediaTime GStreamerPlayerItem::duration() const {
  std::lock_guard lock(mutex_);
  return duration_;
}

float GStreamerPlayerItem::rate() const {
  std::lock_guard lock(mutex_);
  // The rate reads zero unless playback is meant to move; a stall also reads zero, while rate_
  // keeps the speed for when it resumes.
  const bool moving = wantsToPlay_ && !ended_ && !stalled_ && status_ != SystemPlayerItemStatus::kFailed;
  return moving ? rate_ : 0.0f;
}

bool GStreamerPlayerItem::isAdvancing() const {
  std::lock_guard lock(mutex_);
  return advancing_;
}

bool GStreamerPlayerItem::isSeeking() const {
  std::lock_guard lock(mutex_);
  return seekTarget_.has_value();
}

// ---- Observers ----

SystemPlayerItem::ObserverToken GStreamerPlayerItem::addObserver(Observer observer) {
  // The observers, nextToken_ and the change handler are used without mutex_, so callers keep to
  // the main queue as the item's events do.
  const ObserverToken token = nextToken_++;
  observers_.emplace(token, std::make_shared<Observer>(std::move(observer)));
  return token;
}

void GStreamerPlayerItem::removeObserver(ObserverToken token) { observers_.erase(token); }

void GStreamerPlayerItem::setPlaybackChangeHandler(std::function<void()> handler) {
  playbackChangeHandler_ = std::move(handler);
}

void GStreamerPlayerItem::tell(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    // A copy: an observer may add or remove observers while it is told.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
      // An observer that an earlier one removed during this round is skipped.
      if (observers_.count(token) != 0) (*observer)(key);
    }
  }
}

void GStreamerPlayerItem::playbackChanged() {
  if (playbackChangeHandler_) playbackChangeHandler_();
}

// ---- Commands ----

void GStreamerPlayerItem::setRate(float rate) {
  bool rateSeek = false;
  {
    std::lock_guard lock(mutex_);
    // A zero or negative rate only pauses, and rate_ keeps the last speed. After the end, a
    // positive rate changes nothing until a seek clears ended_.
    if (rate <= 0.0f) {
      wantsToPlay_ = false;
    } else if (!ended_) {
      // Only a new speed on a ready item needs a seek; before readiness, the first preroll's edit
      // start or pending seek takes rate_ up.
      rateSeek = rate != rate_ && status_ == SystemPlayerItemStatus::kReadyToPlay;
      rate_ = rate;
      wantsToPlay_ = true;
    }
  }
  // GStreamer changes speed through a seek from where playback stands.
  if (rateSeek) seek(currentTime(), nullptr);
  applyState();
}

void GStreamerPlayerItem::seek(const MediaTime& time, SystemPlayer::SeekCompletion completion) {
  // A non-numeric or negative time seeks to zero.
  const MediaTime target = time.isNumeric() && time > MediaTime::zero() ? time : MediaTime::zero();
  // Any seek still in flight completes as not finished before this one takes its place.
  completeSeeks(false);
  bool failedNow = false;
  {
    std::lock_guard lock(mutex_);
    if (status_ == SystemPlayerItemStatus::kFailed) {
      failedNow = true;
    } else {
      ended_ = false;
      seekTarget_ = target;
      seekWaitsForPlaying_ = false;
      if (completion) seekCompletions_.push_back(std::move(completion));
      // Before the first preroll the seek is only recorded; prerolled() sends it once the item is
      // ready.
      seekWaitsForReady_ = status_ == SystemPlayerItemStatus::kUnknown;
    }
  }
  if (failedNow) {
    // A failed item answers false later on the main queue, never from inside seek().
    if (completion) DispatchQueue::main()->async([completion] { completion(false); });
    return;
  }
  bool waits = false;
  float rate = 1.0f;
  {
    std::lock_guard lock(mutex_);
    waits = seekWaitsForReady_;
    rate = rate_;
  }
  // If GStreamer refuses, as where the source cannot seek, the target is dropped and the
  // completions answer false at once.
  if (!waits && !pipeline_->seek(target, rate)) {
    {
      std::lock_guard lock(mutex_);
      seekTarget_.reset();
    }
    completeSeeks(false);
  }
  applyState();
}

void GStreamerPlayerItem::completeSeeks(bool finished) {
  std::vector<SystemPlayer::SeekCompletion> completions;
  {
    std::lock_guard lock(mutex_);
    completions.swap(seekCompletions_);
  }
  for (const auto& completion : completions) completion(finished);
}

void GStreamerPlayerItem::setVolume(float volume) {
  if (pipeline_) pipeline_->setVolume(std::clamp(volume, 0.0f, 1.0f));
}

void GStreamerPlayerItem::setMuted(bool muted) {
  if (pipeline_) pipeline_->setMuted(muted);
}

void GStreamerPlayerItem::applyState() {
  bool changed = false;
  bool play = false;
  bool landsNow = false;
  {
    std::lock_guard lock(mutex_);
    // Playing needs readiness, a wish to play, no end, no buffering and no seek held for
    // readiness; setPlaying is called only when this changes.
    play = status_ == SystemPlayerItemStatus::kReadyToPlay && wantsToPlay_ && !ended_ && !buffering_ &&
           !seekWaitsForReady_;
    changed = play != advancing_;
    advancing_ = play;
    // Paused before it played again: the seek stands where it was asked.
    landsNow = !play && seekWaitsForPlaying_;
  }
  if (changed) pipeline_->setPlaying(play);
  // A landing seek reports the change through landSeek's own playbackChanged, so it is not told
  // twice.
  if (landsNow) {
    landSeek();
  } else if (changed) {
    playbackChanged();
  }
}

// ---- GStreamer's messages, on the main queue ----

void GStreamerPlayerItem::handle(const GStreamerPipelineEvent& event) {
  // A failed item ignores every later event.
  if (status() == SystemPlayerItemStatus::kFailed) return;
  std::vector<std::string> changed;
  switch (event.kind) {
    case GStreamerPipelineEvent::Kind::kPrerolled:
      prerolled(changed);
      break;
    case GStreamerPipelineEvent::Kind::kPlaying: {
      bool lands = false;
      {
        std::lock_guard lock(mutex_);
        lands = seekWaitsForPlaying_;
      }
      if (lands) landSeek();
      break;
    }
    case GStreamerPipelineEvent::Kind::kBuffering:
      buffering(event.bufferingPercent, changed);
      break;
    case GStreamerPipelineEvent::Kind::kEndOfStream:
      ended(changed);
      break;
    case GStreamerPipelineEvent::Kind::kError:
      // An error event that carries no error fails with code 0.
      failed(event.error.value_or(Error(kGStreamerPlayerErrorDomain, 0)), changed);
      break;
    case GStreamerPipelineEvent::Kind::kDurationChanged:
      if (const auto duration = pipeline_->duration()) {
        std::lock_guard lock(mutex_);
        if (!(duration_ == *duration)) {
          duration_ = *duration;
          changed.push_back(kSystemPlayerItemDurationKey);
        }
      }
      break;
  }
  tell(changed);
}

void GStreamerPlayerItem::prerolled(std::vector<std::string>& changed) {
  // Only the first preroll checks for streams; a source with text alone fails here.
  if (status() == SystemPlayerItemStatus::kUnknown && !pipeline_->hasPlayableStreams()) {
    failed(Error(kGStreamerPlayerErrorDomain, kGStreamerPlayerErrorNothingToPlay,
                 {{kLocalizedDescriptionKey, std::string(kGStreamerNothingToPlayMessage)}}),
           changed);
    return;
  }
  // When the edits' seek is sent, readiness waits for that seek's own kPrerolled, and a seek asked
  // meanwhile still waits for readiness.
  if (status() == SystemPlayerItemStatus::kUnknown) {
    float rate = 1.0f;
    {
      std::lock_guard lock(mutex_);
      rate = rate_;
    }
    // Ready once the seek the source's edits ask for has landed.
    if (pipeline_->startEdits(rate)) return;
  }
  bool firstTime = false;
  std::optional<MediaTime> pendingSeek;
  const std::optional<MediaTime> duration = pipeline_->duration();
  {
    std::lock_guard lock(mutex_);
    firstTime = status_ == SystemPlayerItemStatus::kUnknown;
    if (firstTime) {
      status_ = SystemPlayerItemStatus::kReadyToPlay;
      changed.push_back(kSystemPlayerItemStatusKey);
      if (duration && !(duration_ == *duration)) {
        duration_ = *duration;
        changed.push_back(kSystemPlayerItemDurationKey);
      }
      // Set here unless a buffering level under 100 % came before the preroll.
      if (!buffering_ && !likelyToKeepUp_) {
        likelyToKeepUp_ = true;
        changed.push_back(kSystemPlayerItemLikelyToKeepUpKey);
      }
      // A file buffers nothing: all of it is at hand from the start.
      if (asset_->url().isFileURL() && !bufferFull_) {
        bufferFull_ = true;
        changed.push_back(kSystemPlayerItemBufferFullKey);
      }
      // A seek asked before readiness is sent now, at the current rate.
      if (seekWaitsForReady_) {
        seekWaitsForReady_ = false;
        pendingSeek = seekTarget_;
      }
    }
  }
  if (pendingSeek) {
    float rate = 1.0f;
    {
      std::lock_guard lock(mutex_);
      rate = rate_;
    }
    if (!pipeline_->seek(*pendingSeek, rate)) {
      {
        std::lock_guard lock(mutex_);
        seekTarget_.reset();
      }
      completeSeeks(false);
    }
  }
  bool landsNow = false;
  {
    std::lock_guard lock(mutex_);
    // A later preroll ends a seek: while paused it lands now; while playing it lands on the
    // kPlaying event that follows.
    if (!firstTime && seekTarget_ && !seekWaitsForReady_) {
      seekWaitsForPlaying_ = advancing_;
      landsNow = !advancing_;
    }
  }
  if (landsNow) landSeek();
  applyState();
}

void GStreamerPlayerItem::landSeek() {
  {
    std::lock_guard lock(mutex_);
    // The target becomes lastPosition_, which currentTime() reads while the pipeline gives no
    // position.
    if (seekTarget_) lastPosition_ = *seekTarget_;
    seekTarget_.reset();
    seekWaitsForPlaying_ = false;
  }
  completeSeeks(true);
  playbackChanged();
}

void GStreamerPlayerItem::buffering(int percent, std::vector<std::string>& changed) {
  // Anything under 100 % counts as buffering and pauses through applyState(). At 40 %, for
  // example, likelyToKeepUp_ and bufferFull_ clear and, if playing, one stall is marked.
  const bool buffered = percent >= kBufferedPercent;
  bool stalledNow = false;
  {
    std::lock_guard lock(mutex_);
    buffering_ = !buffered;
    // Before the first preroll nothing says the data can be played: the
    // preroll tells of it then.
    const bool likely = buffered && status_ == SystemPlayerItemStatus::kReadyToPlay;
    if (likelyToKeepUp_ != likely) {
      likelyToKeepUp_ = likely;
      changed.push_back(kSystemPlayerItemLikelyToKeepUpKey);
    }
    if (bufferFull_ != buffered) {
      bufferFull_ = buffered;
      changed.push_back(kSystemPlayerItemBufferFullKey);
    }
    if (!buffered && advancing_ && !stalled_) stalled_ = stalledNow = true;
    // Only a full buffer clears the stall, so rate() reads the wanted rate again.
    if (buffered) stalled_ = false;
  }
  applyState();
  if (stalledNow) NotificationCenter::defaultCenter().post(kAVPlayerItemPlaybackStalledNotification, this);
}

void GStreamerPlayerItem::ended(std::vector<std::string>& changed) {
  const std::optional<MediaTime> reached = pipeline_->dataEnd();
  MediaTime duration = MediaTime::zero();
  {
    std::lock_guard lock(mutex_);
    if (const auto known = pipeline_->duration()) duration_ = *known;
    duration = duration_;
  }
  // GStreamer ends a stream wherever its data runs out; one whose data
  // stops short of its duration did not play to its end. (Without data
  // since a seek, as after one to the very end, nothing says it did not.)
  if (reached && duration.isNumeric() && duration > MediaTime::zero() &&
      reached->seconds() + kGStreamerPlayerItemEndToleranceSeconds < duration.seconds()) {
    {
      // Data ending at 7.5 s of a 10 s duration gives 7.7 < 10, so the item fails with
      // kGStreamerPlayerErrorDataEnded and stands at 7.5 s. Data ending at 9.9 s counts as the
      // end.
      std::lock_guard lock(mutex_);
      lastPosition_ = *reached;
    }
    failed(Error(kGStreamerPlayerErrorDomain, kGStreamerPlayerErrorDataEnded,
                 {{kLocalizedDescriptionKey, gstreamerItemDataEndedDescription(*reached, duration)}}),
           changed);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Ended: currentTime() reads the duration, and a positive rate cannot play again until a seek
    // clears ended_.
    ended_ = true;
    wantsToPlay_ = false;
  }
  applyState();
  NotificationCenter::defaultCenter().post(kAVPlayerItemDidPlayToEndTimeNotification, this);
}

void GStreamerPlayerItem::failed(const Error& error, std::vector<std::string>& changed) {
  bool wasReady = false;
  {
    std::lock_guard lock(mutex_);
    // The failed-to-play-to-end notification is posted only for an item that had been ready; an
    // earlier failure shows only in status.
    wasReady = status_ == SystemPlayerItemStatus::kReadyToPlay;
    status_ = SystemPlayerItemStatus::kFailed;
    error_ = error;
    wantsToPlay_ = false;
    advancing_ = false;
    seekTarget_.reset();
    changed.push_back(kSystemPlayerItemStatusKey);
  }
  // Stopping for good means no more events arrive; pending seeks then answer false.
  playback_->stop();
  completeSeeks(false);
  playbackChanged();
  if (wasReady) NotificationCenter::defaultCenter().post(kAVPlayerItemFailedToPlayToEndTimeNotification, this);
}

}  // namespace plexora::platform

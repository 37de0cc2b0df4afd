/*
 * Turns packets from the owner's put-data callback into timed buffers on a platform output queue.
 * setAudioStreamBasicDescription creates the queue and its kBufferCount buffers when none exists;
 * playWithStartTime starts it and fills; each returned buffer is cleared and triggers the next
 * fill. Platform callbacks reach the media-state queue through a weak-then-strong capture, and
 * each handler compares the reporting queue with audioQueue_ to drop those of a replaced queue.
 * state_ drives every step, and fail() pins it at kFailed. enqueuedEnd_ and runBeforeEnd_ trim the
 * overlap when the callback starts a new run of packets.
 */
#include "util/qnv/audio/QNVAudioQueue.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "util/OVAdLogger.h"
#include "util/qnv/audio/QNVOpusDecoderConfiguration.h"
#include "util/qnv/core/QNVMediaStateQueue.h"

namespace plexora {

namespace {

constexpr const char* kLevelMeteringNotRemoved = "Level metering not removed.";
constexpr const char* kAudioQueueDeallocFormat = "%s Deallocing QNVAudioQueue";
constexpr const char* kIgnoringPlayFormat = "%s ignoring play since queue is not in the correct state";
constexpr const char* kAbortingPlayFormat = "%s aborting play as startQueue failed";
constexpr const char* kStartFillingFormat = "%s start filling queues with data";
constexpr const char* kAudioQueuePausingFormat =
    "%s pausing audio queue. frames enqueued: %" PRIu64 " buffers returned: %" PRIu64 " readDataCalls: %" PRIu64;
constexpr const char* kInvalidatingFormat =
    "%s invalidating audio queue. frames enqueued: %" PRIu64 " buffers returned: %" PRIu64 " readDataCalls: %" PRIu64;
constexpr const char* kStopLoadingFormat = "%s Stop loading data called";
constexpr const char* kAudioTimeErrorFormat = "%s error getting audio time: %d";
constexpr const char* kDiscontinuityFormat = "%s found discontinuity in audio queue";
constexpr const char* kPacketDurationFormat = "%s frame has a packet duration of %fs";
constexpr const char* kBufferTooSmallFormat = "Buffer size of %u is too small. Using minimum buffer size of %u.";
constexpr const char* kBufferTooLargeFormat = "Buffer size of %u is too large. Using maximum buffer size of %u.";
constexpr const char* kBufferDurationFormat = "%s buffer duration: %f buffer size: %u packet count: %u";
constexpr const char* kCreatingFormat = "%s creating audio queue. audio category: %s";
constexpr const char* kNewQueueFailedFormat = "%s new Audio Queue creation failed with status: %d";
constexpr const char* kCreatedBufferFormat = "%s Created Buffer[%ld] %p";
constexpr const char* kQueueFailedFormat = "%s Audio Queue creation failed with status: %d";
constexpr const char* kQueueCreatedFormat = "%s Audio Queue created";
constexpr const char* kCallingStartFormat = "%s calling audio queue start. state=%d";
constexpr const char* kStartFailedFormat = "%s AudioQueueStart failed with status: %d";
constexpr const char* kVolumeParameterFailedFormat = "%s AudioQueueSetParameter of volume parameter failed with status: %d";
constexpr const char* kNoFreeBuffersFormat = "%s no free buffers. active index: %d";
constexpr const char* kUnexpectedAttributesFormat =
    "%s buffer does not have the expected attributes set -- moving to error state";
constexpr const char* kBufferNotEmptyFormat = "%s : A buffer should be empty before attempting to fill";
constexpr const char* kEnqueueingFormat =
    "%s going to enqueue buffer for index %d. packet count: %u. bufferSize: %u startTime:%f";
constexpr const char* kEnqueueFailedFormat = "%s EnqueueBuffer failed with status: %d";
constexpr const char* kRanOutFormat = "%s ran out of data. active index: %d";
constexpr const char* kEmptyAnswersFormat = "%s put-data callback gave no packets %d times; waiting for the next turn";
constexpr const char* kBufferAvailableFormat = "%s buffer available at index: %d";
constexpr const char* kUnexpectedBuffer = "Received unexpected buffer";
constexpr const char* kSettingStopFormat = "%s Setting audio queue state to stop";
constexpr const char* kSettingFailureFormat = "%s Setting audio queue state to failure on error: %d";
constexpr const char* kRampTimeFailedFormat = "AudioQueueSetParameter returned %d when setting the volume ramp time.";
constexpr const char* kVolumeFailedFormat = "AudioQueueSetParameter returned %d when setting the volume.";
constexpr const char* kAlreadyMeteringFormat = "%s already enabled level metering";
constexpr const char* kMeteringFailedFormat = "%s error setting property enableLevelMetering: %d";
constexpr const char* kAudioCategory = "playback";
constexpr const char* kStatusKey = "status";
constexpr const char* kConverterErrorKey = "err";
constexpr const char* kUnsupportedOpusFormat =
    "Opus audio with %u channels in channel mapping family %u is not supported";
constexpr const char* kUnsupportedAudioFormat = "Audio of format '%s' with %u channels at %.0f Hz is not supported";

// Target length of one buffer, and the packet duration assumed when the sample rate is not above
// 0.
constexpr double kBufferSeconds = 0.3;
// Byte-size bounds that the computed buffer size is clamped to; the packet count is not clamped.
constexpr uint32_t kMinBufferSize = 1024;
constexpr uint32_t kMaxBufferSize = 0x40000;
// Status value put in the error when a buffer's capacities no longer match bufferParams_.
constexpr int64_t kCapacityMismatchStatus = 111;
// A fill waits until the queue's clock reads at least this many seconds.
constexpr double kMinimumPlayedSeconds = 0.005;
// A put-data callback that keeps answering "more" without giving packets
// would spin the fill loop for ever; after this many it waits for the next
// returned buffer or resumeEnqueuingData.
constexpr int kMaxEmptyAnswers = 64;

}  // namespace

// The constructor is private, so the object is built here and owned by a shared_ptr; the
// weak_from_this calls in the callbacks need that ownership.
std::shared_ptr<QNVAudioQueue> QNVAudioQueue::create() { return std::shared_ptr<QNVAudioQueue>(new QNVAudioQueue()); }

QNVAudioQueue::QNVAudioQueue() : internalQueue_(QNVMediaStateQueue()) {}

// The warning fires when the owner did not call removeLevelMetering after metering was switched
// on.
QNVAudioQueue::~QNVAudioQueue() {
  if (levelsEnabled_) OV_LOG(kOVAdLogLevelWarn, "%s", kLevelMeteringNotRemoved);
  OV_LOG(kOVAdLogLevelVerbose, kAudioQueueDeallocFormat, description().c_str());
}

std::string QNVAudioQueue::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<QNVAudioQueue: %p>", static_cast<const void*>(this));
  return text;
}

// The error callback is stored before the queue is made, so a creation failure reaches the new
// callback. With a queue already present only the callbacks and stored format change; its buffers
// keep their old sizes. The result of _createAudioQueue is dropped: failures travel through
// fail().
void QNVAudioQueue::setAudioStreamBasicDescription(const platform::AudioStreamBasicDescription& description,
                                                   const platform::Value& extraParameters,
                                                   PutDataCallback putDataCallback, ErrorCallback errorCallback,
                                                   uint32_t sampleFrameSize) {
  asbd_ = description;
  extraParameters_ = extraParameters;
  putDataCallback_ = std::move(putDataCallback);
  errorCallback_ = std::move(errorCallback);
  sampleFrameSize_ = sampleFrameSize;
  // Clears a stop set by stopLoadingData, so fills for the new stream are allowed again.
  hasNoMoreFramesToEnqueue_ = false;
  if (state_ == kNoQueue) _createAudioQueue();
}

// The state turns failed before the callback runs, so a callback that queries the engine already
// sees kFailed. `key` carries the status or converter error; an empty reason adds no description.
void QNVAudioQueue::fail(int64_t code, const char* key, int64_t value, const std::string& reason) {
  state_ = kFailed;
  platform::Dictionary userInfo{{key, platform::Value(value)}};
  if (!reason.empty()) userInfo.set(platform::kLocalizedDescriptionKey, platform::Value(reason));
  if (errorCallback_) errorCallback_(platform::Error(kQNVAudioQueueErrorDomain, code, std::move(userInfo)));
}

// Text for an unsupported-format error; the 160-byte buffer truncates longer output.
std::string QNVAudioQueue::unsupportedFormatReason() const {
  char text[160];
  if (asbd_.formatID == platform::kAudioFormatOpus) {
    std::snprintf(text, sizeof text, kUnsupportedOpusFormat, asbd_.channelsPerFrame,
                  QNVOpusDecoderConfiguration::channelMappingFamily(extraParameters_));
  } else {
    // The four bytes of formatID, most significant first, printed as characters.
    const char format[] = {static_cast<char>(asbd_.formatID >> 24), static_cast<char>(asbd_.formatID >> 16),
                           static_cast<char>(asbd_.formatID >> 8), static_cast<char>(asbd_.formatID), '\0'};
    std::snprintf(text, sizeof text, kUnsupportedAudioFormat, format, asbd_.channelsPerFrame, asbd_.sampleRate);
  }
  return text;
}

// Worked case: 48000 Hz with 1024 frames per packet gives a packet duration of about 0.0213 s, so
// packets = 14; bufferSize = frameSize * 14 and packetCount = 21. A packet of 1 s is cut to 0.3 s,
// giving packets = 1, so both size and count double to hold two packets. A sample rate of 0 also
// yields one packet.
AQBufferParameters QNVAudioQueue::_calculateBufferSizeAndPacketCountWithAsbd(
    const platform::AudioStreamBasicDescription& description, uint32_t frameSize) {
  double duration = description.sampleRate > 0 ? description.framesPerPacket / description.sampleRate : kBufferSeconds;
  if (duration > kBufferSeconds) {
    OV_LOG(kOVAdLogLevelDebug, kPacketDurationFormat, "QNVAudioQueue", duration);
    duration = kBufferSeconds;
  }
  // A zero packet duration would make the packet count unbounded.
  const auto packets = duration > 0 ? static_cast<uint32_t>(kBufferSeconds / duration) : 1U;
  AQBufferParameters parameters;
  parameters.bufferSize = frameSize * packets;
  if (packets <= 2) {
    parameters.bufferSize *= 2;
    parameters.packetCount = packets * 2;
  } else {
    parameters.packetCount = static_cast<uint32_t>(packets * 1.5);
  }
  if (parameters.bufferSize < kMinBufferSize) {
    OV_LOG(kOVAdLogLevelDebug, kBufferTooSmallFormat, parameters.bufferSize, kMinBufferSize);
    parameters.bufferSize = kMinBufferSize;
  } else if (parameters.bufferSize > kMaxBufferSize) {
    OV_LOG(kOVAdLogLevelDebug, kBufferTooLargeFormat, parameters.bufferSize, kMaxBufferSize);
    parameters.bufferSize = kMaxBufferSize;
  }
  // The logged duration is the time the packet descriptions can cover, packetCount times the
  // packet duration.
  OV_LOG(kOVAdLogLevelDebug, kBufferDurationFormat, "QNVAudioQueue", duration * parameters.packetCount,
         parameters.bufferSize, parameters.packetCount);
  return parameters;
}

// State becomes kCreated before the platform call so that fail() can overwrite it to kFailed on
// either error path.
bool QNVAudioQueue::_createAudioQueue() {
  OV_LOG(kOVAdLogLevelDebug, kCreatingFormat, description().c_str(), kAudioCategory);
  state_ = kCreated;
  std::weak_ptr<QNVAudioQueue> weakSelf = weak_from_this();
  // Each callback moves to the media-state queue holding the object until it
  // has run; the work there ignores a queue that is no longer current.
  platform::AudioOutputQueue::Callbacks callbacks;
  // The queue is passed on as a raw pointer only to be compared with audioQueue_; the buffer is
  // copied as a shared_ptr so it stays alive until the handler runs.
  callbacks.bufferReturned = [weakSelf](platform::AudioOutputQueue& queue,
                                        const std::shared_ptr<platform::AudioQueueBuffer>& buffer) {
    if (auto self = weakSelf.lock()) {
      self->internalQueue_->async([self, queue = &queue, buffer] { self->audioQueueOutputCallback(queue, buffer); });
    }
  };
  callbacks.isRunningChanged = [weakSelf](platform::AudioOutputQueue& queue) {
    if (auto self = weakSelf.lock()) {
      self->internalQueue_->async([self, queue = &queue] { self->audioQueueIsRunningCallback(queue); });
    }
  };
  callbacks.converterError = [weakSelf](platform::AudioOutputQueue& queue) {
    if (auto self = weakSelf.lock()) {
      self->internalQueue_->async([self, queue = &queue] { self->audioQueueErrorCallback(queue); });
    }
  };
  std::vector<uint8_t> codecConfiguration;
  // Only Opus gets a codec configuration, its identification header built from the stream
  // description and extra parameters; other formats pass an empty one.
  if (asbd_.formatID == platform::kAudioFormatOpus) {
    codecConfiguration = QNVOpusDecoderConfiguration::identificationHeader(asbd_, extraParameters_);
  }
  const int32_t status =
      platform::AudioOutputQueue::newOutput(asbd_, std::move(callbacks), audioQueue_, codecConfiguration);
  if (status != platform::kAudioQueueOK) {
    // The queue pointer is dropped so no later call works on a queue that was never made; the
    // unsupported-format status adds a readable reason.
    audioQueue_.reset();
    fail(kQNVAudioQueueErrorCreate, kStatusKey, status,
         status == platform::kAudioQueueErrUnsupportedFormat ? unsupportedFormatReason() : std::string());
    OV_LOG(kOVAdLogLevelDebug, kNewQueueFailedFormat, description().c_str(), status);
    return false;
  }
  bufferParams_ = _calculateBufferSizeAndPacketCountWithAsbd(asbd_, sampleFrameSize_);
  // Every slot gets a buffer of the same byte and packet-description capacity, which
  // _readDataIntoBuffer checks before each fill. A failed allocation stops the loop at that slot
  // with the state at kFailed.
  for (size_t slot = 0; slot < kBufferCount; ++slot) {
    const int32_t allocated = audioQueue_->allocateBufferWithPacketDescriptions(
        bufferParams_.bufferSize, bufferParams_.packetCount, audioQueueBuffer_[slot].bufferRef);
    if (allocated != platform::kAudioQueueOK) {
      fail(kQNVAudioQueueErrorCreate, kStatusKey, allocated);
      OV_LOG(kOVAdLogLevelDebug, kQueueFailedFormat, description().c_str(), allocated);
      return false;
    }
    OV_LOG(kOVAdLogLevelVerbose, kCreatedBufferFormat, description().c_str(), static_cast<long>(slot),
           static_cast<void*>(audioQueueBuffer_[slot].bufferRef->audioData.data()));
  }
  OV_LOG(kOVAdLogLevelVerbose, kQueueCreatedFormat, description().c_str());
  return true;
}

// Starts the platform queue without asking for data; in kNoQueue or kRunning it does nothing.
void QNVAudioQueue::prepareToPlay() { _startQueue(); }

// The start time is not used: each buffer's time comes from the put-data callback's timestamp.
void QNVAudioQueue::playWithStartTime(const platform::MediaTime& /*startTime*/) {
  if (state_ == kNoQueue || state_ == kFailed) {
    OV_LOG(kOVAdLogLevelDebug, kIgnoringPlayFormat, description().c_str());
    return;
  }
  if (_startQueue() != platform::kAudioQueueOK) {
    OV_LOG(kOVAdLogLevelDebug, kAbortingPlayFormat, description().c_str());
    return;
  }
  OV_LOG(kOVAdLogLevelDebug, kStartFillingFormat, description().c_str());
  // These counters feed only the pause and invalidate log lines.
  framesEnqueued_ = 0;
  buffersReturned_ = 0;
  enqueueDataCalls_ = 0;
  // Fills as many buffers as the callback answers, or schedules a retry when the clock has not yet
  // moved.
  _readDataIntoBuffer();
}

void QNVAudioQueue::pause() {
  // A failed queue must not look paused: play would then revive it.
  if (state_ == kNoQueue || state_ == kFailed) return;
  state_ = kPaused;
  audioQueue_->pause();
  OV_LOG(kOVAdLogLevelDebug, kAudioQueuePausingFormat, description().c_str(), framesEnqueued_, buffersReturned_,
         enqueueDataCalls_);
}

void QNVAudioQueue::stop() { _stopAudio(); }

// Clears the run bookkeeping so the next buffer is not trimmed against audio from before the
// reset; state_ and the slots' enqueued flags are left as they are.
void QNVAudioQueue::reset() {
  if (audioQueue_) audioQueue_->reset();
  enqueuedEnd_.reset();
  runBeforeEnd_.reset();
  hasNoMoreFramesToEnqueue_ = false;
}

// After this the state is kNoQueue, so the next setAudioStreamBasicDescription builds a new queue;
// handlers of the old queue find audioQueue_ changed and return.
void QNVAudioQueue::invalidate() {
  if (state_ == kRunning) {
    OV_LOG(kOVAdLogLevelDebug, kInvalidatingFormat, description().c_str(), framesEnqueued_, buffersReturned_,
           enqueueDataCalls_);
  }
  hasNoMoreFramesToEnqueue_ = false;
  _removeAudioQueue();
}

// The flag makes every later fill return at once until setAudioStreamBasicDescription, reset or
// invalidate clears it; the flush hands what is already enqueued to the platform queue.
void QNVAudioQueue::stopLoadingData() {
  OV_LOG(kOVAdLogLevelDebug, kStopLoadingFormat, description().c_str());
  hasNoMoreFramesToEnqueue_ = true;
  if (audioQueue_) audioQueue_->flush();
}

// Does not clear hasNoMoreFramesToEnqueue_, so after stopLoadingData this fill returns at once.
void QNVAudioQueue::resumeEnqueuingData() { _readDataIntoBuffer(); }

// Any failure, including having no queue, yields zero, which _readDataIntoBuffer treats as a clock
// not yet moved. The sample time is cut to whole samples over a timescale of the sample rate:
// 96000.7 samples at 48000 Hz gives 2 s.
platform::MediaTime QNVAudioQueue::getCurrentTime() {
  double sampleTime = 0;
  bool discontinuity = false;
  const int32_t status =
      audioQueue_ ? audioQueue_->getCurrentTime(sampleTime, discontinuity) : platform::kAudioQueueErrDisposed;
  if (status != platform::kAudioQueueOK) {
    OV_LOG(kOVAdLogLevelVerbose, kAudioTimeErrorFormat, description().c_str(), status);
    return platform::MediaTime::zero();
  }
  if (discontinuity) OV_LOG(kOVAdLogLevelDebug, kDiscontinuityFormat, description().c_str());
  return platform::MediaTime::make(static_cast<int32_t>(sampleTime), static_cast<int32_t>(asbd_.sampleRate));
}

int32_t QNVAudioQueue::_startQueue() {
  OV_LOG(kOVAdLogLevelDebug, kCallingStartFormat, description().c_str(), static_cast<int>(state_));
  // From kPaused the queue resumes where it stood; from kCreated, kStopped or kFailed it starts
  // fresh at sample time 0 with the run bookkeeping cleared, since earlier sample times no longer
  // apply.
  if (state_ == kNoQueue || state_ == kRunning) return platform::kAudioQueueOK;
  int32_t status = platform::kAudioQueueOK;
  if (state_ == kPaused) {
    status = audioQueue_->start(std::nullopt);
  } else {
    zeroTimestamp_ = {0, QNVAudioTimeStamp::kSampleTimeValid};
    enqueuedEnd_.reset();
    runBeforeEnd_.reset();
    status = audioQueue_->start(zeroTimestamp_.sampleTime);
  }
  // Set before the status check so that fail() below can still replace it with kFailed.
  state_ = kRunning;
  if (status != platform::kAudioQueueOK) {
    fail(kQNVAudioQueueErrorStart, kStatusKey, status);
    OV_LOG(kOVAdLogLevelDebug, kStartFailedFormat, description().c_str(), status);
    return status;
  }
  // Only a pending volume with a ramp mutes; audioQueueIsRunningCallback then calls setVolume,
  // which ramps up from silence.
  if (pendingVolume_ && pendingVolumeRampTime_ > 0) {
    // Start silent; the running notification ramps to the pending volume.
    const int32_t muted = audioQueue_->setParameter(platform::AudioQueueParameter::kVolume, 0.0f);
    if (muted != platform::kAudioQueueOK) {
      OV_LOG(kOVAdLogLevelDebug, kVolumeParameterFailedFormat, description().c_str(), muted);
    }
  }
  // Metering asked for before the queue ran is switched on here, the first moment
  // enableLevelMeteringWithCallback accepts it.
  if (deferAudioLevelSetup_) {
    deferAudioLevelSetup_ = false;
    enableLevelMeteringWithCallback(audioLevelCallback_);
  }
  return platform::kAudioQueueOK;
}

void QNVAudioQueue::_readDataIntoBuffer() {
  QNV_SOFT_ASSERT(internalQueue_->isCurrent(), "%s runs on the media-state queue", __func__);
  // Counted before the early returns, so every call shows up in the log counters.
  ++enqueueDataCalls_;
  // Stopped, failed and queue-less states never fill.
  if (hasNoMoreFramesToEnqueue_ || (state_ != kCreated && state_ != kRunning && state_ != kPaused)) return;
  const double played = getCurrentTime().seconds();
  // Only a running queue schedules a retry; a created or paused one waits for the next play,
  // returned buffer or resumeEnqueuingData.
  if (played < kMinimumPlayedSeconds) {
    if (state_ == kRunning) _fillOnceTheQueueHasPlayed(kMinimumPlayedSeconds - played);
    return;
  }
  int emptyAnswers = 0;
  // Slots are filled in round-robin order from activeBufferIndex_; the loop ends at the first slot
  // still enqueued, when the callback has nothing more, or after a failure.
  for (;;) {
    AQBufferState& slot = audioQueueBuffer_[static_cast<size_t>(activeBufferIndex_)];
    if (slot.enqueued) {
      OV_LOG(kOVAdLogLevelVerbose, kNoFreeBuffersFormat, description().c_str(), activeBufferIndex_);
      return;
    }
    platform::AudioQueueBuffer& buffer = *slot.bufferRef;
    // Capacities that differ from those the buffers were allocated with mean the slot cannot be
    // filled as planned, so the engine fails rather than enqueue it.
    if (buffer.audioDataBytesCapacity != bufferParams_.bufferSize ||
        buffer.packetDescriptionCapacity != bufferParams_.packetCount) {
      OV_LOG(kOVAdLogLevelDebug, kUnexpectedAttributesFormat, description().c_str());
      fail(kQNVAudioQueueErrorEnqueue, kStatusKey, kCapacityMismatchStatus);
      return;
    }
    QNV_SOFT_ASSERT(buffer.packetDescriptionCount == 0, kBufferNotEmptyFormat, description().c_str());
    bool firstPacket = false;
    // A missing callback counts as an empty answer with nothing more to follow.
    const bool more = putDataCallback_ && putDataCallback_(buffer, &slot.timestamp, nullptr, &firstPacket);
    if (buffer.packetDescriptionCount == 0) {
      if (!more) {
        OV_LOG(kOVAdLogLevelVerbose, kRanOutFormat, description().c_str(), activeBufferIndex_);
        return;
      }
      // The same slot is offered again after each empty answer that promises more, up to
      // kMaxEmptyAnswers times in one call.
      if (++emptyAnswers >= kMaxEmptyAnswers) {
        OV_LOG(kOVAdLogLevelDebug, kEmptyAnswersFormat, description().c_str(), emptyAnswers);
        return;
      }
      continue;
    }
    emptyAnswers = 0;
    // Marked before the enqueue so a re-entrant fill skips this slot; a failed enqueue clears the
    // mark again.
    slot.enqueued = true;
    OV_LOG(kOVAdLogLevelVerbose, kEnqueueingFormat, description().c_str(), activeBufferIndex_,
           buffer.packetDescriptionCount, buffer.audioDataByteSize, slot.timestamp.sampleTime / asbd_.sampleRate);
    uint32_t trim = 0;
    double start = slot.timestamp.sampleTime;
    const uint64_t frames = buffer.frames(asbd_.framesPerPacket);
    // A new run discards what the platform queue held and remembers where the previous run ended.
    if (firstPacket) {
      audioQueue_->flush();
      runBeforeEnd_ = enqueuedEnd_;
    }
    // The owner's times come from the item's edits, which already put the
    // encoder's priming before the run's start: nothing more is trimmed,
    // but what would sound under the run before (that run's last packet
    // and this one's priming) is left out, so the run plays at its own
    // time rather than after it, later at every restart. A priming longer
    // than a buffer reaches into the run's next buffers too.
    // A run whose edit starts inside its first packets (after a gap in the
    // timeline too, where no run before overlaps it) is heard from there.
    double heardFrom = start + slot.timestamp.framesNotHeard;
    // Worked case: start 1000, no unheard frames, runBeforeEnd_ 1500, 1024 frames: heardFrom 1500,
    // trim 500, start 1500, and runBeforeEnd_ is cleared. With runBeforeEnd_ 3000 the whole 1024
    // frames are trimmed and runBeforeEnd_ stays, so the run's next buffer is trimmed as well.
    if (runBeforeEnd_ && *runBeforeEnd_ > heardFrom) heardFrom = *runBeforeEnd_;
    if (heardFrom > start) {
      trim = static_cast<uint32_t>(std::min(std::ceil(heardFrom - start), static_cast<double>(frames)));
      start += trim;
    }
    // Once a buffer sounds past the run before, the rest of the run follows
    // it; small differences between the owner's times within one run are
    // the sink's to absorb, not a reason to cut audio.
    if (trim < frames) runBeforeEnd_.reset();
    // A fully trimmed buffer is still enqueued, so its slot comes back through the output callback
    // like the others.
    const int32_t status = audioQueue_->enqueueBufferWithParameters(slot.bufferRef, trim, start);
    if (status != platform::kAudioQueueOK) {
      slot.enqueued = false;
      fail(kQNVAudioQueueErrorEnqueue, kStatusKey, status);
      OV_LOG(kOVAdLogLevelDebug, kEnqueueFailedFormat, description().c_str(), status);
      return;
    }
    // The end never moves back; the first buffer after a clear gives start plus its heard frames,
    // e.g. 1500 + (1024 - 500) = 2024.
    enqueuedEnd_ = std::max(enqueuedEnd_.value_or(start), start + static_cast<double>(frames - trim));
    framesEnqueued_ += buffer.packetDescriptionCount;
    // Advances to the next of the kBufferCount slots, wrapping after the last.
    activeBufferIndex_ = (activeBufferIndex_ + 1) % static_cast<int32_t>(kBufferCount);
    if (!more) {
      OV_LOG(kOVAdLogLevelVerbose, kRanOutFormat, description().c_str(), activeBufferIndex_);
      return;
    }
  }
}

void QNVAudioQueue::_fillOnceTheQueueHasPlayed(double seconds) {
  // At most one retry is pending; it clears the flag itself before filling, so that fill can
  // schedule another.
  if (fillRetryScheduled_) return;
  fillRetryScheduled_ = true;
  // One sample more, so that the queue's time, counted in whole samples, has
  // passed the threshold by then.
  const double delay = seconds + (asbd_.sampleRate > 0 ? 1.0 / asbd_.sampleRate : 0.0);
  internalQueue_->after(delay, [weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->fillRetryScheduled_ = false;
    self->_readDataIntoBuffer();
  });
}

void QNVAudioQueue::audioQueueOutputCallback(const platform::AudioOutputQueue* queue,
                                             const std::shared_ptr<platform::AudioQueueBuffer>& buffer) {
  // Counted even for buffers of a replaced queue, which are otherwise ignored.
  ++buffersReturned_;
  if (queue != audioQueue_.get() || state_ == kNoQueue) return;
  for (size_t slot = 0; slot < kBufferCount; ++slot) {
    if (audioQueueBuffer_[slot].bufferRef != buffer) continue;
    OV_LOG(kOVAdLogLevelVerbose, kBufferAvailableFormat, description().c_str(), static_cast<int>(slot));
    // Emptied so the next fill starts with no packets, as its soft assertion expects.
    buffer->audioDataByteSize = 0;
    buffer->packetDescriptionCount = 0;
    audioQueueBuffer_[slot].enqueued = false;
    // A returned buffer refills right away, in the paused state too.
    _readDataIntoBuffer();
    return;
  }
  QNV_SOFT_ASSERT(false, "%s", kUnexpectedBuffer);
}

void QNVAudioQueue::audioQueueIsRunningCallback(const platform::AudioOutputQueue* queue) {
  if (queue != audioQueue_.get()) return;
  if (!audioQueue_->isRunning()) {
    // A queue that stops on its own while running becomes kStopped, so the next start begins fresh
    // at sample time 0.
    if (state_ == kRunning) {
      OV_LOG(kOVAdLogLevelDebug, kSettingStopFormat, description().c_str());
      state_ = kStopped;
    }
  } else if (pendingVolume_) {
    setVolume(*pendingVolume_, pendingVolumeRampTime_);
  }
}

void QNVAudioQueue::audioQueueErrorCallback(const platform::AudioOutputQueue* queue) {
  // Converter errors count only while running; a reported error of 0 means there is none.
  if (queue != audioQueue_.get() || state_ != kRunning) return;
  const uint32_t error = audioQueue_->converterError();
  if (error == 0) return;
  OV_LOG(kOVAdLogLevelDebug, kSettingFailureFormat, description().c_str(), static_cast<int>(error));
  fail(kQNVAudioQueueErrorConverter, kConverterErrorKey, error);
}

void QNVAudioQueue::setVolume(float volume, float rampTime) {
  // Stored until the queue runs: _startQueue mutes and the running notification calls this again
  // to apply it.
  if (state_ == kNoQueue || !audioQueue_) {
    pendingVolume_ = volume;
    pendingVolumeRampTime_ = rampTime;
    return;
  }
  // The ramp time is set first so the volume change uses it; failures are only logged and the
  // pending values are cleared either way.
  int32_t status = audioQueue_->setParameter(platform::AudioQueueParameter::kVolumeRampTime, rampTime);
  if (status != platform::kAudioQueueOK) OV_LOG(kOVAdLogLevelDebug, kRampTimeFailedFormat, status);
  status = audioQueue_->setParameter(platform::AudioQueueParameter::kVolume, volume);
  if (status != platform::kAudioQueueOK) OV_LOG(kOVAdLogLevelDebug, kVolumeFailedFormat, status);
  pendingVolume_.reset();
  pendingVolumeRampTime_ = 0.0f;
}

void QNVAudioQueue::enableLevelMeteringWithCallback(LevelCallback callback) {
  QNV_SOFT_ASSERT(internalQueue_->isCurrent(), "%s runs on the media-state queue", __func__);
  // A second enable is refused and keeps the first callback; while setup is still deferred, a new
  // call replaces the stored callback instead.
  if (levelsEnabled_) {
    OV_LOG(kOVAdLogLevelWarn, kAlreadyMeteringFormat, description().c_str());
    return;
  }
  audioLevelCallback_ = std::move(callback);
  // Metering is switched on only for a running queue; otherwise _startQueue does it on the next
  // start.
  if (state_ != kRunning) {
    deferAudioLevelSetup_ = true;
    return;
  }
  const int32_t status = audioQueue_->setLevelMeteringEnabled(true);
  if (status != platform::kAudioQueueOK) {
    OV_LOG(kOVAdLogLevelDebug, kMeteringFailedFormat, description().c_str(), status);
    return;
  }
  levelsEnabled_ = true;
  // One meter entry per channel, filled by currentLevelMeterDB.
  levels_.assign(asbd_.channelsPerFrame, {});
}

void QNVAudioQueue::sendCurrentAudioLevelToCallback() {
  QNV_SOFT_ASSERT(internalQueue_->isCurrent(), "%s runs on the media-state queue", __func__);
  if (!audioLevelCallback_ || deferAudioLevelSetup_ || state_ != kRunning || asbd_.channelsPerFrame == 0) return;
  double level = 0;
  // The level is the mean average power over the channels: -20 and -30 dB give -25. If metering is
  // off or the read fails, 0 is sent.
  if (levelsEnabled_ && audioQueue_->currentLevelMeterDB(levels_) == platform::kAudioQueueOK && !levels_.empty()) {
    level = std::accumulate(levels_.begin(), levels_.end(), 0.0,
                            [](double sum, const auto& channel) { return sum + channel.averagePower; }) /
            static_cast<double>(levels_.size());
  }
  audioLevelCallback_(level);
}

// Clears only this object's metering state, which is what keeps the destructor from warning.
void QNVAudioQueue::removeLevelMetering() {
  levels_.clear();
  levelsEnabled_ = false;
  deferAudioLevelSetup_ = false;
  audioLevelCallback_ = nullptr;
}

void QNVAudioQueue::_stopAudio() {
  QNV_SOFT_ASSERT(internalQueue_->isCurrent(), "%s runs on the media-state queue", __func__);
  // A failed queue is left as it is; stopping moves to kStopped, so the next play starts fresh.
  if (state_ == kNoQueue || state_ == kFailed) return;
  audioQueue_->pause();
  audioQueue_->stop(false);
  state_ = kStopped;
}

void QNVAudioQueue::_removeAudioQueue() {
  QNV_SOFT_ASSERT(internalQueue_->isCurrent(), "%s runs on the media-state queue", __func__);
  if (state_ == kNoQueue) return;
  // The state changes first, so the output callback ignores any buffer that comes back during
  // teardown.
  state_ = kNoQueue;
  if (audioQueue_) {
    audioQueue_->stop(true);
    for (AQBufferState& slot : audioQueueBuffer_) {
      if (slot.bufferRef) audioQueue_->freeBuffer(slot.bufferRef);
      slot.enqueued = false;
      slot.bufferRef.reset();
    }
    // No callback of the old queue reaches the owner after this.
    audioQueue_->dispose();
    audioQueue_.reset();
  }
  // A new queue fills from slot 0 with no run bookkeeping carried over from the old one.
  activeBufferIndex_ = 0;
  enqueuedEnd_.reset();
  runBeforeEnd_.reset();
}

}  // namespace plexora

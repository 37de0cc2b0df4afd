/*
 * Implements the device-less output queue: newOutput builds a libavcodec decoder from the stream
 * description, enqueueing places each buffer on a sample-time line, and scheduleLocked arms a
 * single Clock wakeup for the next buffer start or end. The wakeup hops to the serial callback
 * queue, where consumeDue marks due buffers as begun, copies their packets and pops finished ones
 * under the mutex, then decodes outside it and fires callbacks. Impl's mutex guards queue state,
 * decodeMutex guards the decoder, and callbackMutex makes dispose wait for a running callback.
 * Sample time is anchorSample at host time anchorHost, advancing at the sample rate only while
 * running and not paused.
 */
#include "platform/media/AudioOutputQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "platform/dispatch/Clock.h"
#include "platform/media/LibavCalls.h"

namespace plexora::platform {

namespace {

constexpr const char* kCallbackQueueLabel = "audio_output_queue";
// The position of a rate in this table is the sampling-frequency index written into the AAC
// configuration; lookup is by exact double equality, so an unlisted rate is unsupported.
constexpr double kAacSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
// Object type used when the description's formatFlags is 0.
constexpr uint32_t kAacLowComplexity = 2;
// Floor for every reported level; channels with no measurement are padded with it.
constexpr float kSilenceDB = -120.0f;
// The record keeps the buffers that began most recently: an ad that loops for
// an hour would otherwise hold every packet it ever played. Far more than a
// whole ad's worth of buffers.
constexpr size_t kPlayedRecordLimit = 8192;

// Process-wide and shared by all queues; relaxed ordering suffices since it only decides whether
// the next buffer that begins is recorded.
std::atomic<bool> recordsPlayed{false};

// Linear amplitude to dB, clamped: 0.5 gives about -6.02 dB, 1e-7 would give -140 and is clamped
// to -120, and zero or negative gives -120.
float toDB(double amplitude) {
  return amplitude > 0 ? std::max(kSilenceDB, static_cast<float>(20.0 * std::log10(amplitude))) : kSilenceDB;
}

}  // namespace

struct AudioOutputQueue::Impl {
  // One buffer on the time line, covering [start, end) in sample time with end excluding trimmed
  // frames; begun is set once its packets have been taken for decoding.
  struct Enqueued {
    std::shared_ptr<AudioQueueBuffer> buffer;
    uint32_t trim;
    double start;
    double end;
    bool begun = false;
  };

  mutable std::mutex mutex;
  // The front is the oldest entry; entries leave from the front in consumeDue, or all at once in
  // reset and dispose.
  std::deque<Enqueued> enqueued;
  // started means start has run at least once; running holds from start until a stop has drained
  // the queue; paused freezes sample time.
  bool started = false;
  bool running = false;
  bool paused = false;
  // Set by stop; consumeDue clears running once the queue is empty while this is set.
  bool stopping = false;
  bool disposed = false;
  // Sample time anchorSample corresponds to host time anchorHost; sampleTimeLocked extrapolates
  // from this pair.
  double anchorSample = 0;
  double anchorHost = 0;
  // The end of the last buffer enqueued since the last fresh start or
  // reset; none before the first.
  std::optional<double> lastEnd;
  // Holds the first converter error only; once set it is never cleared.
  uint32_t converterError = 0;
  bool metering = false;
  // Per-channel levels from the last buffer that decoded any frames.
  std::vector<AudioQueueLevelMeterState> levels;
  std::vector<PlayedBuffer> played;
  std::vector<VolumeChange> volumeChanges;
  // The clock holding the pending wakeup, null when none is pending; kept so the wakeup is
  // cancelled on the same clock.
  std::shared_ptr<Clock> wakeupClock;
  Clock::WakeupId wakeup = 0;

  std::mutex decodeMutex;  // the decoder, used on the callback queue
  // Reused for every packet and freed in ~Impl.
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  // Held while a callback runs, so none runs once dispose() has taken it;
  // recursive so that a callback may dispose of its own queue.
  std::recursive_mutex callbackMutex;
  Callbacks callbacks;
  DispatchQueuePtr callbackQueue = DispatchQueue::createSerial(kCallbackQueueLabel);

  ~Impl() {
    libav::avcodec_free_context(&decoder);
    libav::av_packet_free(&packet);
    libav::av_frame_free(&frame);
  }

  // Frozen at anchorSample when not running or paused, otherwise extrapolated: anchorSample 0,
  // anchorHost 10.0, host 10.5 at 48000 Hz gives 24000.
  double sampleTimeLocked(double host, double rate) const {
    if (!running || paused) return anchorSample;
    return anchorSample + (host - anchorHost) * rate;
  }
};

int32_t AudioOutputQueue::newOutput(const AudioStreamBasicDescription& description, Callbacks callbacks,
                                    std::shared_ptr<AudioOutputQueue>& out, std::span<const uint8_t> codecConfiguration) {
  // Silences libav logging once per process.
  static std::once_flag quietLogs;
  std::call_once(quietLogs, [] { libav::av_log_set_level(AV_LOG_QUIET); });
  // The negated comparison also rejects a NaN sample rate.
  if (!(description.sampleRate > 0) || description.framesPerPacket == 0 || description.channelsPerFrame == 0) {
    return kAudioQueueErrInvalidParameter;
  }
  // HE-AAC streams are described at their output rate, twice the core's.
  const bool highEfficiency =
      description.formatID == kAudioFormatMPEG4AAC_HE || description.formatID == kAudioFormatMPEG4AAC_HE_V2;
  const bool aac = description.formatID == kAudioFormatMPEG4AAC || highEfficiency;
  if (!aac && description.formatID != kAudioFormatOpus) return kAudioQueueErrUnsupportedFormat;
  // From here on an early return destroys impl, and ~Impl frees whatever was allocated.
  auto impl = std::make_unique<Impl>();
  const AVCodec* codec = libav::avcodec_find_decoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_OPUS);
  if (codec == nullptr) return kAudioQueueErrUnsupportedFormat;
  impl->decoder = libav::avcodec_alloc_context3(codec);
  impl->packet = libav::av_packet_alloc();
  impl->frame = libav::av_frame_alloc();
  if (impl->decoder == nullptr || impl->packet == nullptr || impl->frame == nullptr) return kAudioQueueErrInvalidParameter;
  // Rate and default channel layout give the decoder its starting point; for Opus without a
  // configuration they are all it has.
  impl->decoder->sample_rate = static_cast<int>(description.sampleRate);
  libav::av_channel_layout_default(&impl->decoder->ch_layout, static_cast<int>(description.channelsPerFrame));
  if (aac) {
    // The AudioSpecificConfig the raw packets need: object type, rate index,
    // channel configuration. HE-AAC is configured as its AAC core, at half
    // the rate: the decoder finds the SBR (and PS) data in the packets and
    // doubles the rate (and the channels of PS) itself.
    const double coreRate = highEfficiency ? description.sampleRate / 2 : description.sampleRate;
    // Exact match on the core rate: HE-AAC at 48000 looks up 24000, index 6.
    const auto* rate = std::find(std::begin(kAacSampleRates), std::end(kAacSampleRates), coreRate);
    if (rate == std::end(kAacSampleRates) || description.channelsPerFrame > 7) return kAudioQueueErrUnsupportedFormat;
    // A nonzero formatFlags is taken as the AAC object type.
    const uint32_t objectType = description.formatFlags != 0 ? description.formatFlags : kAacLowComplexity;
    // HE-AAC v2 carries a mono core; the decoder's parametric stereo restores two channels.
    const uint32_t coreChannels =
        description.formatID == kAudioFormatMPEG4AAC_HE_V2 ? 1 : description.channelsPerFrame;
    // Packs 5 bits of object type, 4 of rate index and 4 of channels above 3 zero bits: LC at
    // 44100 stereo gives (2<<11)|(4<<7)|(2<<3) = 0x1210, written as bytes 0x12, 0x10.
    const auto config = static_cast<uint16_t>((objectType << 11) | (static_cast<uint32_t>(rate - kAacSampleRates) << 7) |
                                              (coreChannels << 3));
    // libavcodec expects extradata followed by zeroed padding, hence av_mallocz with the padding
    // size.
    impl->decoder->extradata = static_cast<uint8_t*>(libav::av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (impl->decoder->extradata == nullptr) return kAudioQueueErrInvalidParameter;
    impl->decoder->extradata[0] = static_cast<uint8_t>(config >> 8);
    impl->decoder->extradata[1] = static_cast<uint8_t>(config);
    impl->decoder->extradata_size = 2;
  } else if (!codecConfiguration.empty()) {
    // The Opus identification header is passed to the decoder verbatim.
    impl->decoder->extradata =
        static_cast<uint8_t*>(libav::av_mallocz(codecConfiguration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (impl->decoder->extradata == nullptr) return kAudioQueueErrInvalidParameter;
    std::copy(codecConfiguration.begin(), codecConfiguration.end(), impl->decoder->extradata);
    impl->decoder->extradata_size = static_cast<int>(codecConfiguration.size());
  }
  if (libav::avcodec_open2(impl->decoder, codec, nullptr) < 0) return kAudioQueueErrUnsupportedFormat;
  // Callbacks are moved in only after the decoder opened.
  impl->callbacks = std::move(callbacks);
  // The constructor is private, so the object is created with new; owning it through a shared_ptr
  // is what makes weak_from_this work in the posted tasks.
  out.reset(new AudioOutputQueue(description, std::move(impl)));
  return kAudioQueueOK;
}

AudioOutputQueue::AudioOutputQueue(const AudioStreamBasicDescription& description, std::unique_ptr<Impl> impl)
    : description_(description), impl_(std::move(impl)) {}

// Disposing here means no callback runs once destruction starts.
AudioOutputQueue::~AudioOutputQueue() { dispose(); }

// The buffer is sized to its capacities with zero byte and packet counts; the caller fills it and
// sets the counts before enqueueing.
int32_t AudioOutputQueue::allocateBufferWithPacketDescriptions(uint32_t byteCapacity, uint32_t packetDescriptionCapacity,
                                                               std::shared_ptr<AudioQueueBuffer>& out) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  if (byteCapacity == 0) return kAudioQueueErrInvalidParameter;
  auto buffer = std::make_shared<AudioQueueBuffer>();
  buffer->audioDataBytesCapacity = byteCapacity;
  buffer->audioData.resize(byteCapacity);
  buffer->packetDescriptionCapacity = packetDescriptionCapacity;
  buffer->packetDescriptions.resize(packetDescriptionCapacity);
  out = std::move(buffer);
  return kAudioQueueOK;
}

// Refuses a null buffer or one still enqueued; otherwise succeeds, the memory going when the
// caller's last shared_ptr to it is released.
int32_t AudioOutputQueue::freeBuffer(const std::shared_ptr<AudioQueueBuffer>& buffer) {
  std::lock_guard lock(impl_->mutex);
  const bool held = std::any_of(impl_->enqueued.begin(), impl_->enqueued.end(),
                                [&](const Impl::Enqueued& entry) { return entry.buffer == buffer; });
  return held || !buffer ? kAudioQueueErrInvalidBuffer : kAudioQueueOK;
}

int32_t AudioOutputQueue::enqueueBufferWithParameters(const std::shared_ptr<AudioQueueBuffer>& buffer,
                                                      uint32_t trimFramesAtStart, std::optional<double> startSampleTime) {
  if (!buffer) return kAudioQueueErrInvalidBuffer;
  // These checks only read the caller's buffer, so they run before the queue lock is taken.
  if (buffer->packetDescriptionCount == 0 || buffer->audioDataByteSize == 0) return kAudioQueueErrBufferEmpty;
  // Every packet must lie inside the bytes the buffer holds.
  if (buffer->packetDescriptionCount > buffer->packetDescriptions.size() ||
      buffer->audioDataByteSize > buffer->audioData.size()) {
    return kAudioQueueErrInvalidBuffer;
  }
  // The sum is taken in 64 bits so a large offset plus size cannot wrap past the check.
  for (uint32_t i = 0; i < buffer->packetDescriptionCount; ++i) {
    const AudioStreamPacketDescription& packet = buffer->packetDescriptions[i];
    if (packet.startOffset < 0 ||
        static_cast<uint64_t>(packet.startOffset) + packet.dataByteSize > buffer->audioDataByteSize) {
      return kAudioQueueErrInvalidBuffer;
    }
  }
  // Frames come from the packet descriptions, not from decoding, since decoding happens only when
  // the buffer begins.
  const uint64_t frames = buffer->frames(description_.framesPerPacket);
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  // A start time the queue has already passed leaves the buffer where its
  // time puts it (its passed part is late, never heard) rather than moving
  // it and every buffer after it later, out of step with the times asked.
  const double now = impl_->sampleTimeLocked(Clock::current()->monotonicTime(), description_.sampleRate);
  // With the previous buffer ending at 1000: asked 800 gives 1000, asked 1200 gives 1200 with
  // silence between, none gives 1000; with no previous buffer, none gives the current sample time.
  const double start = startSampleTime ? std::max(*startSampleTime, impl_->lastEnd.value_or(*startSampleTime))
                                       : impl_->lastEnd.value_or(now);
  // Trimmed frames shorten the span, never below zero: 2048 frames with trim 2112 gives end equal
  // to start.
  const double end = start + static_cast<double>(frames - std::min<uint64_t>(frames, trimFramesAtStart));
  impl_->lastEnd = end;
  impl_->enqueued.push_back({buffer, trimFramesAtStart, start, end, false});
  // The new buffer may be the next event, so the wakeup is re-armed.
  scheduleLocked();
  return kAudioQueueOK;
}

int32_t AudioOutputQueue::start(std::optional<double> startSampleTime) {
  bool becameRunning = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->disposed) return kAudioQueueErrDisposed;
    const double host = Clock::current()->monotonicTime();
    // A given time, or the first start, restarts the time line and forgets lastEnd; a start
    // without a time after a pause continues from the sample time pause froze.
    if (startSampleTime || !impl_->started) {
      impl_->anchorSample = startSampleTime.value_or(0.0);
      impl_->lastEnd.reset();
    }
    impl_->anchorHost = host;
    impl_->started = true;
    impl_->paused = false;
    impl_->stopping = false;
    // Only a change from not running fires isRunningChanged.
    becameRunning = !impl_->running;
    impl_->running = true;
    scheduleLocked();
  }
  if (becameRunning) {
    // Posted rather than called, so the callback runs on the callback queue outside the mutex; the
    // weak pointer skips it if the queue is gone by then.
    impl_->callbackQueue->async([weakSelf = weak_from_this()] {
      auto self = weakSelf.lock();
      if (!self) return;
      self->withCallbacks([&](const Callbacks& callbacks) {
        if (callbacks.isRunningChanged) callbacks.isRunningChanged(*self);
      });
    });
  }
  return kAudioQueueOK;
}

int32_t AudioOutputQueue::pause() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  // Folds the elapsed time into anchorSample so sample time stays frozen while paused;
  // scheduleLocked then cancels the wakeup.
  impl_->anchorSample = impl_->sampleTimeLocked(Clock::current()->monotonicTime(), description_.sampleRate);
  impl_->paused = true;
  scheduleLocked();
  return kAudioQueueOK;
}

int32_t AudioOutputQueue::stop(bool immediate) {
  if (immediate) {
    // reset takes the mutex itself, so it runs before the lock here and returns every buffer
    // first.
    reset();
    std::lock_guard lock(impl_->mutex);
    if (impl_->disposed) return kAudioQueueErrDisposed;
    impl_->stopping = true;
  } else {
    std::lock_guard lock(impl_->mutex);
    if (impl_->disposed) return kAudioQueueErrDisposed;
    impl_->stopping = true;
  }
  // The queue stops once what is left has played; consumeDue tells.
  impl_->callbackQueue->async([weakSelf = weak_from_this()] {
    if (auto self = weakSelf.lock()) self->consumeDue();
  });
  return kAudioQueueOK;
}

int32_t AudioOutputQueue::reset() {
  std::deque<Impl::Enqueued> returned;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->disposed) return kAudioQueueErrDisposed;
    // Swapped out under the lock; the callbacks are posted after it is released, one task per
    // buffer in queue order.
    returned.swap(impl_->enqueued);
    impl_->lastEnd.reset();
    scheduleLocked();
  }
  for (auto& entry : returned) {
    impl_->callbackQueue->async([weakSelf = weak_from_this(), buffer = entry.buffer] {
      auto self = weakSelf.lock();
      if (!self) return;
      self->withCallbacks([&](const Callbacks& callbacks) {
        if (callbacks.bufferReturned) callbacks.bufferReturned(*self, buffer);
      });
    });
  }
  return kAudioQueueOK;
}

// Only reports whether the queue is disposed.
int32_t AudioOutputQueue::flush() {
  std::lock_guard lock(impl_->mutex);
  return impl_->disposed ? kAudioQueueErrDisposed : kAudioQueueOK;
}

void AudioOutputQueue::dispose() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->disposed = true;
    impl_->enqueued.clear();
    // Cancelling under the mutex keeps a wakeup from being armed again, since scheduleLocked
    // returns early once disposed is set.
    if (impl_->wakeupClock) impl_->wakeupClock->cancelWakeup(impl_->wakeup);
    impl_->wakeupClock.reset();
  }
  // Waits for a callback running on another thread to finish; after this, withCallbacks finds
  // empty callbacks. The recursive mutex lets a callback dispose its own queue.
  std::lock_guard lock(impl_->callbackMutex);
  impl_->callbacks = {};
}

int32_t AudioOutputQueue::getCurrentTime(double& sampleTime, bool& discontinuity) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  if (!impl_->started) return kAudioQueueErrInvalidRunState;
  sampleTime = impl_->sampleTimeLocked(Clock::current()->monotonicTime(), description_.sampleRate);
  // Always false: the time line here never jumps.
  discontinuity = false;
  return kAudioQueueOK;
}

int32_t AudioOutputQueue::setParameter(AudioQueueParameter parameter, float value) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  const double now = impl_->sampleTimeLocked(Clock::current()->monotonicTime(), description_.sampleRate);
  // Each call appends a change at the current sample time, carrying the other value forward: a
  // ramp call keeps the last volume (1.0 if none), a volume call keeps the last ramp (0 if none).
  if (parameter == AudioQueueParameter::kVolumeRampTime) {
    impl_->volumeChanges.push_back({now, impl_->volumeChanges.empty() ? 1.0f : impl_->volumeChanges.back().volume,
                                    value});
  } else {
    const float ramp = impl_->volumeChanges.empty() ? 0.0f : impl_->volumeChanges.back().rampTime;
    impl_->volumeChanges.push_back({now, value, ramp});
  }
  return kAudioQueueOK;
}

bool AudioOutputQueue::isRunning() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

uint32_t AudioOutputQueue::converterError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->converterError;
}

int32_t AudioOutputQueue::setLevelMeteringEnabled(bool enabled) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  impl_->metering = enabled;
  return kAudioQueueOK;
}

int32_t AudioOutputQueue::currentLevelMeterDB(std::vector<AudioQueueLevelMeterState>& levels) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  if (!impl_->metering) return kAudioQueueErrInvalidRunState;
  levels = impl_->levels;
  // Pads with silence up to the description's channel count; before any decode every channel reads
  // -120 dB.
  levels.resize(description_.channelsPerFrame, {kSilenceDB, kSilenceDB});
  return kAudioQueueOK;
}

void AudioOutputQueue::setRecordsPlayedBuffers(bool records) { recordsPlayed.store(records, std::memory_order_relaxed); }

bool AudioOutputQueue::recordsPlayedBuffers() { return recordsPlayed.load(std::memory_order_relaxed); }

std::vector<AudioOutputQueue::PlayedBuffer> AudioOutputQueue::playedBuffers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->played;
}

std::vector<AudioOutputQueue::VolumeChange> AudioOutputQueue::volumeChanges() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->volumeChanges;
}

void AudioOutputQueue::scheduleLocked() {
  // The caller holds the mutex; the pending wakeup is always cancelled first, so at most one is
  // armed.
  if (impl_->wakeupClock) impl_->wakeupClock->cancelWakeup(impl_->wakeup);
  impl_->wakeupClock.reset();
  if (impl_->disposed || !impl_->running || impl_->paused || impl_->enqueued.empty()) return;
  std::shared_ptr<Clock> clock = Clock::current();
  // The next event: the front buffer's end, or the start of the first
  // buffer that has not begun, whichever comes first.
  double nextSample = impl_->enqueued.front().end;
  const auto waiting = std::find_if(impl_->enqueued.begin(), impl_->enqueued.end(),
                                    [](const Impl::Enqueued& entry) { return !entry.begun; });
  if (waiting != impl_->enqueued.end()) nextSample = std::min(nextSample, waiting->start);
  // Sample distance converted to host seconds: anchorHost 10, anchorSample 0, next sample 48000 at
  // 48000 Hz gives a deadline of 11.0.
  const double deadline = impl_->anchorHost + (nextSample - impl_->anchorSample) / description_.sampleRate;
  impl_->wakeupClock = clock;
  // The wakeup only posts consumeDue to the serial callback queue, so consumption runs in order
  // with the other callbacks.
  impl_->wakeup = clock->scheduleWakeup(deadline, [weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->impl_->callbackQueue->async([weakSelf] {
      if (auto self = weakSelf.lock()) self->consumeDue();
    });
  });
}

void AudioOutputQueue::consumeDue() {
  // Collected under the mutex, then decoded and reported after it is released.
  std::vector<std::pair<PlayedBuffer, std::vector<uint32_t>>> begun;
  std::vector<std::shared_ptr<AudioQueueBuffer>> finished;
  bool stopped = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->disposed) return;
    const double now = impl_->sampleTimeLocked(Clock::current()->monotonicTime(), description_.sampleRate);
    // A small tolerance: the clock's seconds and the sample count need not
    // round the same way.
    const double reached = now + 1e-6;
    // The packets are copied out here: once the buffer is returned its
    // owner fills it again.
    for (Impl::Enqueued& entry : impl_->enqueued) {
      // Already begun buffers are skipped; the scan stops at the first buffer whose start is still
      // ahead.
      if (entry.begun) continue;
      if (entry.start > reached) break;
      entry.begun = true;
      PlayedBuffer played;
      played.startSampleTime = entry.start;
      played.packetCount = entry.buffer->packetDescriptionCount;
      played.trimmedFrames = entry.trim;
      std::vector<uint32_t> heard;
      for (uint32_t i = 0; i < entry.buffer->packetDescriptionCount; ++i) {
        const AudioStreamPacketDescription& packet = entry.buffer->packetDescriptions[i];
        const uint8_t* bytes = entry.buffer->audioData.data() + packet.startOffset;
        played.packets.emplace_back(bytes, bytes + packet.dataByteSize);
        // The heard-frame limit is taken now, while the packet descriptions are still the ones
        // played.
        heard.push_back(heardFrames(packet));
      }
      begun.push_back({std::move(played), std::move(heard)});
    }
    // Only the front is returned, so a finished buffer behind an unfinished one waits for it.
    while (!impl_->enqueued.empty() && impl_->enqueued.front().end <= reached) {
      finished.push_back(std::move(impl_->enqueued.front().buffer));
      impl_->enqueued.pop_front();
    }
    // The stop completes when everything has been returned; anchorSample is frozen at now so
    // getCurrentTime stays there afterwards.
    if (impl_->stopping && impl_->enqueued.empty() && impl_->running) {
      impl_->anchorSample = now;
      impl_->running = false;
      stopped = true;
    }
    // Re-armed for the next start or end, or left unarmed when the queue is empty or stopped.
    scheduleLocked();
  }
  bool reportError = false;
  // decodeAndRecord is written first in the OR, so it runs for every buffer even once an error was
  // seen.
  for (auto& [played, heard] : begun) reportError = decodeAndRecord(std::move(played), heard) || reportError;
  // Reported in this order: converter error, returned buffers, then the change of running state.
  withCallbacks([&](const Callbacks& callbacks) {
    if (reportError && callbacks.converterError) callbacks.converterError(*this);
    if (callbacks.bufferReturned) {
      for (const auto& buffer : finished) callbacks.bufferReturned(*this, buffer);
    }
    if (stopped && callbacks.isRunningChanged) callbacks.isRunningChanged(*this);
  });
}

uint32_t AudioOutputQueue::heardFrames(const AudioStreamPacketDescription& packet) const {
  // Framesperpacket 1024: a packet described with 400 sounds 400; 0 or 1024 and above means no
  // limit, shown as the largest uint32.
  const uint32_t described = packet.variableFramesInPacket;
  return described != 0 && described < description_.framesPerPacket ? described
                                                                     : std::numeric_limits<uint32_t>::max();
}

bool AudioOutputQueue::decodeAndRecord(PlayedBuffer played, const std::vector<uint32_t>& heardFrames) {
  bool failed = false;
  std::vector<double> sumSquares(description_.channelsPerFrame, 0.0);
  std::vector<double> peaks(description_.channelsPerFrame, 0.0);
  uint64_t decoded = 0;
  {
    std::lock_guard lock(impl_->decodeMutex);
    for (size_t index = 0; index < played.packets.size(); ++index) {
      const std::vector<uint8_t>& bytes = played.packets[index];
      // A packet without a limit entry sounds everything it decodes.
      uint64_t heardLeft = index < heardFrames.size() ? heardFrames[index] : std::numeric_limits<uint32_t>::max();
      // A packet that cannot be allocated or sent is counted as failed and skipped; the remaining
      // packets still decode.
      if (libav::av_new_packet(impl_->packet, static_cast<int>(bytes.size())) < 0) {
        failed = true;
        continue;
      }
      std::copy(bytes.begin(), bytes.end(), impl_->packet->data);
      const int sent = libav::avcodec_send_packet(impl_->decoder, impl_->packet);
      libav::av_packet_unref(impl_->packet);
      if (sent < 0) {
        failed = true;
        continue;
      }
      // Drains every frame the packet yields before the next packet is sent.
      while (libav::avcodec_receive_frame(impl_->decoder, impl_->frame) == 0) {
        // The decoder still takes the whole packet, so the next one decodes
        // as it would; only the part before the packet's described end
        // sounds.
        const auto samplesHeard =
            static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(impl_->frame->nb_samples), heardLeft));
        // Limit 400 with frames of 1024 samples: the first frame sounds 400, any later frame from
        // the same packet sounds 0.
        heardLeft -= static_cast<uint64_t>(samplesHeard);
        decoded += static_cast<uint64_t>(samplesHeard);
        // Records the channel count of the last decoded frame, which may differ from the
        // description.
        played.channels = static_cast<uint32_t>(impl_->frame->ch_layout.nb_channels);
        const int channels = std::min<int>(impl_->frame->ch_layout.nb_channels,
                                           static_cast<int>(description_.channelsPerFrame));
        // Only planar float frames are metered; frames in another format still count in decoded
        // but add nothing to the sums.
        if (impl_->frame->format == AV_SAMPLE_FMT_FLTP) {
          for (int channel = 0; channel < channels; ++channel) {
            const auto* samples = reinterpret_cast<const float*>(impl_->frame->extended_data[channel]);
            for (int s = 0; s < samplesHeard; ++s) {
              sumSquares[static_cast<size_t>(channel)] += static_cast<double>(samples[s]) * samples[s];
              peaks[static_cast<size_t>(channel)] =
                  std::max(peaks[static_cast<size_t>(channel)], std::fabs(static_cast<double>(samples[s])));
            }
          }
        }
        libav::av_frame_unref(impl_->frame);
      }
    }
  }
  // Trim is taken off the decoded total: 2048 decoded with trim 1024 records 1024, and a trim
  // above the total records 0.
  played.frames = decoded - std::min<uint64_t>(decoded, played.trimmedFrames);
  std::lock_guard lock(impl_->mutex);
  // True only for the queue's first failure, so the error callback fires once.
  const bool firstError = failed && impl_->converterError == 0;
  if (firstError) impl_->converterError = kAudioConverterErrBadPacket;
  if (impl_->metering && decoded > 0) {
    impl_->levels.assign(description_.channelsPerFrame, {});
    for (size_t channel = 0; channel < impl_->levels.size(); ++channel) {
      // Average is the RMS over all decoded samples: a constant 0.5 signal gives 0.5, about -6.02
      // dB.
      impl_->levels[channel].averagePower = toDB(std::sqrt(sumSquares[channel] / static_cast<double>(decoded)));
      impl_->levels[channel].peakPower = toDB(peaks[channel]);
    }
  }
  // The process-wide flag is read here, as each buffer begins.
  if (!recordsPlayed.load(std::memory_order_relaxed)) return firstError;
  // At 8192 entries the oldest 4096 are dropped, leaving 4097 after this push.
  if (impl_->played.size() >= kPlayedRecordLimit) {
    // Half at a time, so the record is not shifted on every buffer.
    impl_->played.erase(impl_->played.begin(),
                        impl_->played.begin() + static_cast<std::ptrdiff_t>(kPlayedRecordLimit / 2));
  }
  impl_->played.push_back(std::move(played));
  return firstError;
}

void AudioOutputQueue::withCallbacks(const std::function<void(const Callbacks&)>& call) {
  std::lock_guard lock(impl_->callbackMutex);
  // The callbacks are copied and called with callbackMutex held, so dispose blocks until the call
  // returns.
  const Callbacks callbacks = impl_->callbacks;
  call(callbacks);
}

}  // namespace plexora::platform

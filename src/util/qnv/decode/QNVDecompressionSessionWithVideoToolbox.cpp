/*
 * Wraps a platform decompression session so that samples enqueued on the caller's thread are
 * decoded one at a time on a serial dispatch queue, with decoded pictures or failures going to a
 * weakly held delegate. The platform session's output callback and each queued decode block hold
 * the wrapper only weakly. Each decode block also captures the session itself, so a close cannot
 * take it away from a decode that is already queued. closeSession runs once: it detaches the
 * session and queues a drain and invalidate behind any pending decodes. After that, enqueue,
 * finishDelayedFrames and canAcceptFormatDescription refuse. Each failure is logged and becomes an
 * error carrying its source tag and the sample's timing text.
 */
#include "util/qnv/decode/QNVDecompressionSessionWithVideoToolbox.h"

#include <cinttypes>
#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/decode/QNVUndecodableVideo.h"

namespace plexora {

namespace {

constexpr const char* kCreateFailedFormat = "%s error in decompression session create: err: %d";
constexpr const char* kFirstNotKeyFrameFormat =
    "%s first sample buffer is not a key frame - decompression error will likely follow: framesEnqueued:%" PRIu64
    " errString:%s";
constexpr const char* kDecodeFailedFormat = "%s error in decode frame: err: %d framesEnqueued:%" PRIu64 " errString:%s";
constexpr const char* kCallbackFailedFormat = "%s error in decompression callback: err: %d errString:%s";
constexpr const char* kEnqueueAfterCloseFormat = "%s refusing sample %" PRIu64 " after closeSession";
constexpr const char* kSampleTextFormat = "%sdts:%" PRIu64 " pts:%" PRIu64 " duration:%" PRIu64;
constexpr const char* kFirstFramePrefix = " ";
constexpr const char* kDecodeFailedPrefix = "decode failed. ";
constexpr const char* kCallbackTextFormat = "decode failed. pts:%" PRIu64 " duration:%" PRIu64;

// The raw time values of the sample's first timing entry, or nothing when
// the sample has no timing.
std::string sampleText(const platform::SampleBuffer& sample, const char* prefix) {
  // Only timing entry 0 is read, so a sample with several timing entries is described by its
  // first.
  const platform::SampleTimingInfo timing = sample.timingInfo(0);
  // The text is empty only when all three times are invalid. If any one is valid, all three are
  // printed as raw values, including the invalid ones.
  if (!timing.presentationTimeStamp.isValid() && !timing.decodeTimeStamp.isValid() && !timing.duration.isValid()) {
    return {};
  }
  char text[160];
  // Values are cast to uint64_t, so a negative raw value prints as a large number. snprintf
  // truncates anything beyond 160 bytes.
  std::snprintf(text, sizeof text, kSampleTextFormat, prefix, static_cast<uint64_t>(timing.decodeTimeStamp.value),
                static_cast<uint64_t>(timing.presentationTimeStamp.value),
                static_cast<uint64_t>(timing.duration.value));
  return text;
}

// `description`, where given, is what the owner reads of the failure.
platform::Error decompressionError(int32_t status, const char* source, const std::string* text,
                                   const std::string* description = nullptr) {
  platform::Dictionary details;
  details.set(kQNVDecompressionErrorSourceKey, platform::Value(source));
  if (text != nullptr) details.set(kQNVDecompressionErrorTextKey, platform::Value(*text));
  // The localized description is set only when one is given, so an error without one keeps
  // whatever default the error type gives.
  if (description != nullptr) details.set(platform::kLocalizedDescriptionKey, platform::Value(*description));
  // The platform status becomes the error code, so the owner can switch on the decoder's own
  // codes.
  return platform::Error(kQNVGLDecompressionErrorDomain, status, std::move(details));
}

}  // namespace

std::shared_ptr<QNVDecompressionSessionWithVideoToolbox> QNVDecompressionSessionWithVideoToolbox::initWithDelegate(
    const std::weak_ptr<QNVDecompressionSessionDelegate>& delegate,
    const platform::VideoFormatDescription& sampleBufferFormatDescription, platform::Size /*videoSize*/,
    bool /*async*/, const std::shared_ptr<QNVTimerManager>& /*timerManager*/) {
  // The constructor is private, so make_shared cannot reach it and plain new is used.
  std::shared_ptr<QNVDecompressionSessionWithVideoToolbox> session(new QNVDecompressionSessionWithVideoToolbox());
  const platform::VideoDimensions size = sampleBufferFormatDescription.presentationDimensions(true, true);
  // The input size comes from the format description; the videoSize argument is ignored.
  session->inputSize_ = {static_cast<double>(size.width), static_cast<double>(size.height)};
  session->delegate_ = delegate;
  // Built here, before any output can arrive, so the output thread only ever reads it.
  session->unshowablePicturesDescription_ =
      QNVUnshowablePicturesDescription(sampleBufferFormatDescription.sequenceParameterSet());
  // A strong capture would form a cycle: the wrapper owns the platform session, which owns this
  // callback. With a weak capture, output stops once the wrapper is gone.
  std::weak_ptr<QNVDecompressionSessionWithVideoToolbox> weakSession = session;
  const int32_t status = platform::DecompressionSession::create(
      sampleBufferFormatDescription,
      [weakSession](int32_t status, uint64_t iFrame, std::shared_ptr<platform::PixelBuffer> image,
                    platform::MediaTime presentationTime, platform::MediaTime presentationDuration) {
        if (auto self = weakSession.lock()) {
          self->decompressionOutput(status, iFrame, std::move(image), presentationTime, presentationDuration);
        }
      },
      session->decompressionSession_);
  // On failure the delegate is told synchronously and nothing is returned, so the half-built
  // wrapper is dropped.
  if (status != platform::kDecompressionSessionOK) {
    OV_LOG(kOVAdLogLevelDebug, kCreateFailedFormat, session->description().c_str(), status);
    if (auto strongDelegate = delegate.lock()) {
      strongDelegate->handleDecompressionSessionError(
          decompressionError(status, kQNVDecompressionSourceCreateSession, nullptr));
    }
    return nullptr;
  }
  // The queue exists only for a wrapper that was returned; later methods use it whenever
  // decompressionSession_ is set.
  session->decompressionSessionQueue_ = platform::DispatchQueue::createSerial(kQNVDecompressionSessionQueueLabel);
  return session;
}

void QNVDecompressionSessionWithVideoToolbox::closeSession() {
  // exchange lets only the first call proceed, so a second close queues nothing.
  if (closed_.exchange(true) || !decompressionSession_) return;
  // Moving the session out leaves the member null, so canAcceptFormatDescription and
  // finishDelayedFrames see no session from here on.
  auto decoder = std::move(decompressionSession_);
  // Holding the wrapper strongly keeps it alive until the block runs. The serial queue runs this
  // block after every decode queued before it.
  decompressionSessionQueue_->async([self = shared_from_this(), decoder] {
    // Waiting first lets frames still in flight reach the output callback before the session is
    // invalidated.
    decoder->waitForAsynchronousFrames();
    decoder->invalidate();
  });
}

void QNVDecompressionSessionWithVideoToolbox::finishDelayedFrames() {
  if (closed_.load() || !decompressionSession_) return;
  // This only waits for pending frames and leaves the session usable. The session is captured by
  // value, so a close that follows cannot null it under the block.
  decompressionSessionQueue_->async([decoder = decompressionSession_] { decoder->waitForAsynchronousFrames(); });
}

void QNVDecompressionSessionWithVideoToolbox::enqueueSampleBuffer(const platform::SampleBuffer& sampleBuffer,
                                                                  uint64_t iFrame) {
  if (closed_.load()) {
    OV_LOG(kOVAdLogLevelDebug, kEnqueueAfterCloseFormat, description().c_str(), iFrame);
    return;
  }
  // The flag is set on the first sample whether or not it is a key frame. A non-IDR start is only
  // logged, and the sample is still decoded.
  if (!firstFrameEnqueued_) {
    if (!QNVSampleBufferContainsIDR(sampleBuffer)) {
      OV_LOG(kOVAdLogLevelDebug, kFirstNotKeyFrameFormat, description().c_str(), iFrame,
             sampleText(sampleBuffer, kFirstFramePrefix).c_str());
    }
    firstFrameEnqueued_ = true;
  }
  // The wrapper is held weakly, so queued work does not extend its life. The decode still runs if
  // the wrapper is gone; only the failure report is skipped.
  std::weak_ptr<QNVDecompressionSessionWithVideoToolbox> weakSelf = weak_from_this();
  decompressionSessionQueue_->async([weakSelf, decoder = decompressionSession_, sampleBuffer, iFrame] {
    const int32_t status = decoder->decodeFrame(sampleBuffer, iFrame);
    // A successful decode reports nothing here, because its picture arrives through
    // decompressionOutput.
    if (status == platform::kDecompressionSessionOK) return;
    auto self = weakSelf.lock();
    if (!self) return;
    // The result reads like "decode failed. dts:0 pts:1001 duration:1001", or is empty when the
    // sample has no timing.
    const std::string text = sampleText(sampleBuffer, kDecodeFailedPrefix);
    OV_LOG(kOVAdLogLevelDebug, kDecodeFailedFormat, self->description().c_str(), status, iFrame, text.c_str());
    if (auto delegate = self->delegate()) {
      delegate->handleDecompressionSessionError(decompressionError(status, kQNVDecompressionSourceDecodeFrame, &text));
    }
  });
}

void QNVDecompressionSessionWithVideoToolbox::decompressionOutput(int32_t status, uint64_t iFrame,
                                                                  std::shared_ptr<platform::PixelBuffer> image,
                                                                  platform::MediaTime presentationTime,
                                                                  platform::MediaTime presentationDuration) {
  // The delegate is read once under its mutex, so both branches use the same one even if
  // setDelegate runs meanwhile.
  auto delegate = this->delegate();
  if (status == platform::kDecompressionSessionOK) {
    // With no delegate, the picture is dropped.
    if (delegate) delegate->yieldDecompressedBuffer(std::move(image), presentationTime, presentationDuration, iFrame);
    return;
  }
  char text[96];
  // For example, a pts of 3003 and a duration of 1001 give "decode failed. pts:3003
  // duration:1001".
  std::snprintf(text, sizeof text, kCallbackTextFormat, static_cast<uint64_t>(presentationTime.value),
                static_cast<uint64_t>(presentationDuration.value));
  const std::string errorText = text;
  OV_LOG(kOVAdLogLevelDebug, kCallbackFailedFormat, description().c_str(), status, text);
  // Pictures laid out in a way that cannot be shown refuse the stream's
  // profile, which the owner is told by name.
  const bool unshowable = status == platform::kDecompressionSessionUnsupportedPixelFormat;
  if (delegate) {
    // Unlike the decode-path failure, this error is passed with the frame index.
    delegate->handleDecompressionSessionError(
        decompressionError(status, kQNVDecompressionSourceDataCallback, &errorText,
                           unshowable ? &unshowablePicturesDescription_ : nullptr),
        iFrame);
  }
}

bool QNVDecompressionSessionWithVideoToolbox::canAcceptFormatDescription(
    const platform::VideoFormatDescription& formatDescription) const {
  // False once closed or without a session; otherwise the platform session decides.
  return !closed_.load() && decompressionSession_ && decompressionSession_->canAcceptFormatDescription(formatDescription);
}

std::shared_ptr<QNVDecompressionSessionDelegate> QNVDecompressionSessionWithVideoToolbox::delegate() const {
  // The mutex is needed because the output thread and the decode queue read the delegate while
  // setDelegate may replace it from another thread.
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}

void QNVDecompressionSessionWithVideoToolbox::setDelegate(const std::weak_ptr<QNVDecompressionSessionDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = delegate;
}

std::string QNVDecompressionSessionWithVideoToolbox::description() const {
  char text[96];
  // The object's address tells instances apart in the logs.
  std::snprintf(text, sizeof text, "<QNVDecompressionSessionWithVideoToolbox: %p>", static_cast<const void*>(this));
  return text;
}

}  // namespace plexora

/*
 * Decodes compressed video frames into a ring of pixel buffers and, on each display-link tick,
 * shows the newest one due on the control timebase, through a GL renderer or drawn on the CPU into
 * an image. Frames get consecutive indexes in framesEnqueued_ as they go to the decompression
 * session. Decoded pictures reach addBuffer on the render side: the rendering thread, or the main
 * thread without one. There tryToMoveToNextFrameWithDrawingOn picks and draws the due frame and
 * advances framesRead_. Ring state is guarded by ringMutex_ and settings by stateMutex_. Errors go
 * through the media-state queue, which stores them, pauses and tells the delegate.
 */
#include "util/qnv/render/QNVPlayerLayer.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/media/CanvasStore.h"
#include "platform/media/DecompressionSession.h"
#include "platform/ui/Application.h"
#include "util/OVAdLogger.h"
#include "util/qnv/decode/QNVDecompressionSessionForVP9.h"
#include "util/qnv/decode/QNVDecompressionSessionWithVideoToolbox.h"
#include "util/qnv/decode/QNVDecompressionSessionWithoutVideoToolbox.h"
#include "util/qnv/render/QNVDefaultRenderer.h"
#include "util/qnv/render/QNVPlayerLayerPolicies.h"
#include "util/qnv/player/QNVIdleTimeoutManager.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/core/QNVRealTimer.h"

namespace plexora {

namespace {

constexpr const char* kRecreatedSessionFormat = "recreated decompression session %p width %f, height %f";
constexpr const char* kAbrNeedsOffMain =
    "You enabled QNV abr which will *only* work with off main thread rendering!";
constexpr const char* kResumingFormat = "%s resuming display link";
constexpr const char* kStartInBackground = "attempting to start display link while in background";
constexpr const char* kPausingFormat =
    "%s pausing for reason %d -- frames read:%" PRIu64 " frames enqueued:%" PRIu64 " decompressed:%" PRIu64
    " loop:%" PRIu64 " stale:%" PRIu64 " %p shouldRenderWhilePlaybackPaused=%d";
constexpr const char* kPausingDisplayLinkFormat = "%s pausing display link";
constexpr const char* kStartingFlushFormat = "%s starting flush from: %" PRIu64 " to %" PRIu64;
constexpr const char* kClearingErrorFormat = "%s setting layer error to nil prior to flush: %s";
constexpr const char* kSeekWithDisplayLinkFormat = "Frame seek in progress when CA Display link is active %s";
constexpr const char* kCannotSetContext = "Cannot set GLContext";
constexpr const char* kNoTextureCache = "No video texture cache";
constexpr const char* kTextureFailedFormat = "Error at CVOpenGLESTextureCacheCreateTextureFromImage %d";
constexpr const char* kSkippingDrawFormat = "%s skipping draw since we're not in active state";
constexpr const char* kSetupStateFailedFormat = "%s failed to set up GL state in renderer %p";
constexpr const char* kDrawFailedFormat = "%s failed to draw frame using renderer %p";
constexpr const char* kReadyForDisplayFormat = "%s setting ready for display loop:%" PRIu64 " enq:%" PRIu64;
constexpr const char* kGLInitFailed = "Error initializing openGL";
constexpr const char* kSetupFailedFormat = "Fail to setup openGLLayer %s";
constexpr const char* kTextureCacheFailedFormat = "Error at CVOpenGLESTextureCacheCreate %d";
constexpr const char* kIncompleteFramebufferFormat = "Failed to make complete framebuffer object %x";
constexpr const char* kSkippingRemoveFormat = "%s skipping remove image since we're not in active state";
constexpr const char* kNoCallback = "Calling requestLastSampleBuffer without a callback";
constexpr const char* kQueueCannotBeNil = "queue cannot be nil";
constexpr const char* kPlayerLayerDeallocFormat = "%s deallocing QNVPlayerLayer";

constexpr const char* kErrorSourceKey = "src";
constexpr const char* kErrorAppStateKey = "appstate";
constexpr int64_t kResumeInBackgroundCode = 666;
constexpr int64_t kSetupGLCode = 5554;
// The display step asks for more data on ticks that are multiples of this count, or sooner when
// fewer than two frames are ahead.
constexpr uint64_t kDataRequestEveryTicks = 16;

// Every error the layer raises itself is in the GL rendering domain, with its source and any
// application state in the details.
platform::Error renderingError(int64_t code, platform::Dictionary details) {
  return platform::Error(kQNVGLRenderingErrorDomain, code, std::move(details));
}

}  // namespace

// The default renderer is installed before any GL work, so a renderer always exists. A rendering
// thread exists only for off-main rendering. GL is set up now only if playing is allowed;
// otherwise the first display step does it. The display link starts paused, and resume unpauses
// it. Without a rendering thread its ticks run on the main queue. The become-active observer
// exists only when inactive playback is barred, since that is the only case where ticks were
// refused.
std::shared_ptr<QNVPlayerLayer> QNVPlayerLayer::initWithConfigs(const QNVPlayerLayerConfigs& configs) {
  QNV_SOFT_ASSERT(platform::DispatchQueue::isMainThread(), "%s", "a player layer is made on the main thread");
  std::shared_ptr<QNVPlayerLayer> layer(new QNVPlayerLayer(configs));
  std::weak_ptr<QNVPlayerLayer> weakLayer = layer;
  layer->setRendererInternal(layer->defaultRenderer_);
  if (configs.offMainThreadRendering) {
    layer->renderingThread_ = QNVRenderingThread::renderingThreadAllowingAppInactivePlayback(configs.allowPlayWhenInactive);
  }
  if (platform::Application::shared()->applicationState() == platform::ApplicationState::Active ||
      configs.allowPlayWhenInactive) {
    if (layer->renderingThread_) {
      layer->renderingThread_->performBlock([weakLayer] {
        if (auto self = weakLayer.lock()) self->setupGL();
      });
    } else {
      layer->setupGL();
    }
  }
  layer->displayLink_ = platform::DisplayLink::create([weakLayer](platform::DisplayLink&) {
    if (auto self = weakLayer.lock()) self->displayLinkCallback();
  });
  if (layer->renderingThread_) {
    layer->renderingThread_->addDisplayLink(layer->displayLink_);
  } else {
    layer->displayLink_->addToRunLoop([](platform::Task task) { platform::DispatchQueue::main()->async(std::move(task)); });
  }
  layer->displayLink_->setFrameInterval(1);
  layer->displayLink_->setPaused(true);
  if (!configs.allowPlayWhenInactive) {
    layer->observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationDidBecomeActiveNotification, nullptr, nullptr, [weakLayer](const platform::Notification&) {
          if (auto self = weakLayer.lock()) self->applicationDidBecomeActive();
        }));
  }
  return layer;
}

// bufferCount_ takes decompressedBufferSize when it lies in 1 to kMaxBufferCount, and
// kMaxBufferCount otherwise, for example for 0 or a negative size. A size of 6 gives 6 slots and a
// request threshold of 3. The later initializers read bufferCount_, so it must come before them in
// the class's member order. An index of -1 marks an empty slot.
QNVPlayerLayer::QNVPlayerLayer(const QNVPlayerLayerConfigs& configs)
    : configs_(configs),
      bufferCount_(configs.decompressedBufferSize >= 1 &&
                           static_cast<size_t>(configs.decompressedBufferSize) <= kMaxBufferCount
                       ? static_cast<size_t>(configs.decompressedBufferSize)
                       : kMaxBufferCount),
      sampleBufferRequestThreshold_(bufferCount_ / 2),
      buffers_(bufferCount_),
      bufferTimes_(bufferCount_, platform::MediaTime::positiveInfinity()),
      bufferIndexes_(bufferCount_, -1),
      defaultRenderer_(std::make_shared<QNVDefaultRenderer>()) {}

// Only observers and the display link are dealt with here; GL objects are released by
// clearBuffers, which invalidate schedules.
QNVPlayerLayer::~QNVPlayerLayer() {
  OV_LOG(kOVAdLogLevelVerbose, kPlayerLayerDeallocFormat, description().c_str());
  for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  if (displayLink_) displayLink_->invalidate();
}

std::string QNVPlayerLayer::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<QNVPlayerLayer: %p>", static_cast<const void*>(this));
  return text;
}

// Playback is barred only while the application is not active and the configs refuse inactive
// playback.
bool QNVPlayerLayer::preventPlayback() const {
  if (platform::Application::shared()->applicationState() == platform::ApplicationState::Active) return false;
  return !configs_.allowPlayWhenInactive;
}

// Callers capture a raw this. The weak guard runs the block only while the layer lives, and holds
// it alive for the block's duration.
void QNVPlayerLayer::onRenderSide(std::function<void()> block) {
  std::weak_ptr<QNVPlayerLayer> weakSelf = weak_from_this();
  auto guarded = [weakSelf, block = std::move(block)] {
    if (auto self = weakSelf.lock()) block();
  };
  if (renderingThread_) {
    renderingThread_->performBlock(std::move(guarded));
  } else {
    platform::DispatchQueue::main()->async(std::move(guarded));
  }
}

// ---- Geometry and presentation ----

void QNVPlayerLayer::setBounds(platform::Rect bounds) {
  {
    std::lock_guard lock(stateMutex_);
    // Unchanged bounds trigger no layout and no extra draw.
    if (bounds_.origin == bounds.origin && bounds_.size == bounds.size) return;
    bounds_ = bounds;
  }
  layoutSublayers();
}

platform::Rect QNVPlayerLayer::bounds() const {
  std::lock_guard lock(stateMutex_);
  return bounds_;
}

void QNVPlayerLayer::setContentsScale(double scale) {
  {
    std::lock_guard lock(stateMutex_);
    contentsScale_ = scale;
  }
  layoutSublayers();
}

void QNVPlayerLayer::layoutSublayers() {
  // With optimizeMemory the decode size follows the bounds, so the next frame flagged as possibly
  // changing format makes a new session of the new size.
  if (configs_.optimizeMemory) requestResizeDecompressionSession();
  onRenderSide([this] { tryToMoveToNextFrameWithDrawingOn(true); });
}

void QNVPlayerLayer::requestResizeDecompressionSession() { requestedResizeDecompressionSession_ = true; }

void QNVPlayerLayer::setVideoGravity(const std::string& videoGravity) {
  QNV_SOFT_ASSERT(platform::DispatchQueue::isMainThread(), "%s", "the video gravity is set on the main thread");
  std::lock_guard lock(stateMutex_);
  if (videoGravity != videoGravity_) {
    videoGravity_ = videoGravity;
    // layoutChanged_ is only touched on the render side, so the flag is set there.
    onRenderSide([this] { layoutChanged_ = true; });
  }
}

std::string QNVPlayerLayer::videoGravity() const {
  std::lock_guard lock(stateMutex_);
  return videoGravity_;
}

void QNVPlayerLayer::setPreferredTransform(const platform::AffineTransform& transform) {
  onRenderSide([this, transform] { setPreferredTransformInternal(transform); });
}

void QNVPlayerLayer::setPreferredTransformInternal(const platform::AffineTransform& transform) {
  {
    std::lock_guard lock(stateMutex_);
    preferredTransform_ = transform;
  }
  layoutChanged_ = true;
  // The rotation angle of the transform, negated: a 90 degree transform (a 0, b 1) gives -pi/2,
  // which the drawing path and renderer receive.
  preferredRotation_ = -std::atan2(transform.b, transform.a);
}

platform::AffineTransform QNVPlayerLayer::preferredTransform() const {
  std::lock_guard lock(stateMutex_);
  return preferredTransform_;
}

// ---- Renderers and the rendering thread ----

void QNVPlayerLayer::setRenderer(std::shared_ptr<QNVPlayerRenderer> renderer) {
  onRenderSide([this, renderer] { setRendererInternal(renderer); });
}

void QNVPlayerLayer::setRendererInternal(std::shared_ptr<QNVPlayerRenderer> renderer) {
  // A null renderer means the default one. The old renderer is kept as detachedRenderer_ so that
  // drawFrame can restore its GL state with the context current before the new one sets up. The
  // two flags make the next draw set up state and upload a quad. rendererForLog_ lets pause log
  // the renderer from another thread.
  if (!renderer) renderer = defaultRenderer_;
  if (renderer == renderer_) return;
  shouldRenderWhilePlaybackPaused_ = renderer->shouldRenderWhilePlaybackPaused();
  needsToSetupGLState_ = true;
  layoutChanged_ = true;
  detachedRenderer_ = std::move(renderer_);
  renderer_ = std::move(renderer);
  rendererForLog_ = renderer_.get();
}

void QNVPlayerLayer::invalidateRenderer(std::shared_ptr<QNVPlayerRenderer> renderer) {
  onRenderSide([this, renderer] {
    // Nothing is invalidated without a context that can be made current.
    if (!context_ || !context_->makeCurrent()) return;
    if (renderer) renderer->invalidate();
    platform::GLContext::clearCurrent();
  });
}

void QNVPlayerLayer::setRenderingThreadPriority(double priority) {
  if (renderingThread_) renderingThread_->setPriority(priority);
}

bool QNVPlayerLayer::dispatchSyncOnRenderingThread(std::function<void()> block) {
  QNV_SOFT_ASSERT(renderingThread_ != nullptr, "%s", "the layer renders off the main thread");
  // Without a rendering thread the block never runs and false comes back.
  return renderingThread_ ? renderingThread_->dispatchSync(std::move(block)) : false;
}

void QNVPlayerLayer::dispatchAsyncOnRenderingThread(std::function<void()> block) {
  QNV_SOFT_ASSERT(renderingThread_ != nullptr, "%s", "the layer renders off the main thread");
  if (renderingThread_) renderingThread_->performBlock(std::move(block));
}

void QNVPlayerLayer::applicationDidBecomeActive() {
  // With a rendering thread the step is posted there, because the display step runs only on the
  // render side.
  if (renderingThread_) {
    onRenderSide([this] { tryToMoveToNextFrameWithDrawingOn(true); });
  } else {
    tryToMoveToNextFrameWithDrawingOn(true);
  }
}

// ---- Accessors of the display engine ----

void QNVPlayerLayer::setControlTimebase(std::shared_ptr<platform::Timebase> controlTimebase) {
  std::lock_guard lock(stateMutex_);
  controlTimeBase_ = std::move(controlTimebase);
}

std::shared_ptr<platform::Timebase> QNVPlayerLayer::controlTimebase() const {
  std::lock_guard lock(stateMutex_);
  return controlTimeBase_;
}

void QNVPlayerLayer::setPlayerLayerDelegate(std::weak_ptr<QNVPlayerDisplayEngineDelegate> delegate) {
  std::lock_guard lock(stateMutex_);
  playerLayerDelegate_ = std::move(delegate);
}

int64_t QNVPlayerLayer::status() const {
  std::lock_guard lock(stateMutex_);
  // The status is failed exactly while an error is stored; flushIfError clears it.
  return layerError_ ? kQNVPlayerLayerStatusFailed : kQNVPlayerLayerStatusRendering;
}

std::optional<platform::Error> QNVPlayerLayer::error() const {
  std::lock_guard lock(stateMutex_);
  return layerError_;
}

std::shared_ptr<platform::Image> QNVPlayerLayer::presentedImage() {
  // With on-demand read-back, a frame presented but not yet copied is read back first. This is
  // inline when already on the rendering thread, since dispatchSync onto itself would wait for
  // itself. The context is made current only if it was not, and released again only in that case.
  // readsBackOnDemand implies a rendering thread exists.
  if (readsBackOnDemand() && framePresented_.load()) {
    // The framebuffer still holds the frame: between render-side tasks it
    // is always the one last presented.
    auto readBack = [weakSelf = weak_from_this()] {
      auto self = weakSelf.lock();
      if (!self || !self->context_) return;
      const bool wasCurrent = self->context_->isCurrent();
      if (!wasCurrent && !self->context_->makeCurrent()) return;
      self->readBackPresentedFrame();
      if (!wasCurrent) platform::GLContext::clearCurrent();
    };
    if (renderingThread_->isCurrent()) {
      readBack();
    } else {
      renderingThread_->dispatchSync(std::move(readBack));
    }
  }
  std::lock_guard lock(stateMutex_);
  return presentedImage_;
}

// ---- Play and pause ----

void QNVPlayerLayer::resume() {
  OV_LOG(kOVAdLogLevelDebug, kResumingFormat, description().c_str());
  // When playback is barred, blockPlayWhenNotActive reports a resume error and keeps the link
  // paused. Otherwise the link runs after a warning, and each tick returns early until the
  // application is active.
  if (preventPlayback()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kStartInBackground);
    if (configs_.blockPlayWhenNotActive) {
      const auto state = static_cast<int64_t>(platform::Application::shared()->applicationState());
      handleError(renderingError(kResumeInBackgroundCode,
                                 {{kErrorSourceKey, platform::Value("resume")},
                                  {kErrorAppStateKey, platform::Value(std::to_string(state))}}));
      return;
    }
  }
  QNVIdleTimeoutManager::sharedInstance()->addNonIdlingClient(shared_from_this());
  QNV_SOFT_ASSERT(displayLink_ != nullptr, "%s", "a layer has its display link from creation on");
  if (displayLink_) displayLink_->setPaused(false);
}

void QNVPlayerLayer::pause(int32_t reason) {
  // The link stops for the application going inactive, or when the renderer does not render while
  // paused. Otherwise it keeps ticking so the renderer can keep drawing the last picture. The
  // layer stops counting as a non-idling client either way.
  OV_LOG(kOVAdLogLevelDebug, kPausingFormat, description().c_str(), reason, framesRead_.load(),
         framesEnqueued_.load(), framesDecompressed_.load(), framesLoop_.load(), framesStale_.load(),
         rendererForLog_.load(), shouldRenderWhilePlaybackPaused_ ? 1 : 0);
  QNVIdleTimeoutManager::sharedInstance()->removeNonIdlingClient(shared_from_this());
  if (displayLink_ && (reason == kQNVPauseReasonApplicationInactive || !shouldRenderWhilePlaybackPaused_)) {
    displayLink_->setPaused(true);
  }
}

void QNVPlayerLayer::pauseDisplayLink() {
  OV_LOG(kOVAdLogLevelVerbose, kPausingDisplayLinkFormat, description().c_str());
  if (displayLink_) displayLink_->setPaused(true);
}

// ---- Compressed frames in ----

void QNVPlayerLayer::enqueueSampleBuffer(const platform::SampleBuffer& sampleBuffer, uint32_t attributes) {
  // A dropped frame takes no index, so indexes stay consecutive for the frames the session sees.
  if (preventPlayback()) return;
  const auto& format = sampleBuffer.format().video;
  if (!format) return;
  const platform::VideoDimensions dimensions = format->presentationDimensions(true, true);
  // A session replaced for a new format still decodes what it was given
  // before it closes; those frames belong to the stream as much as the new
  // session's, unlike those of a session a flush threw away.
  bool replacedForFormat = false;
  // A session is replaced only on a frame flagged as possibly changing format. That happens either
  // because a resize was requested, or because the input size differs and the session cannot take
  // the new format.
  if ((attributes & kQNVFrameFlagFormatMayHaveChanged) != 0) {
    if (requestedResizeDecompressionSession_) {
      QNV_SOFT_ASSERT(configs_.offMainThreadRendering, "%s", kAbrNeedsOffMain);
      replacedForFormat = decompressionSession_ != nullptr;
      closeDecompressionSession();
    } else if (decompressionSession_ &&
               decompressionSession_->inputSize() !=
                   platform::Size{static_cast<double>(dimensions.width), static_cast<double>(dimensions.height)} &&
               !decompressionSession_->canAcceptFormatDescription(*format)) {
      replacedForFormat = true;
      closeDecompressionSession();
    }
  }
  if (!decompressionSession_) {
    platform::Rect layerBounds;
    double scale = 1.0;
    {
      std::lock_guard lock(stateMutex_);
      layerBounds = bounds_;
      scale = contentsScale_;
    }
    const platform::Size size = qnvDecodeSize(
        {static_cast<double>(dimensions.width), static_cast<double>(dimensions.height)}, configs_.optimizeMemory,
        layerBounds, scale);
    // decompressionSessionIndexStart_ is the first index display accepts. A fresh session starts
    // it here. A format replacement keeps the old start, so the closing session's late frames
    // still count: with a start of 100 and a replacement at 150, frames 140 to 149 still show.
    if (!replacedForFormat) decompressionSessionIndexStart_ = framesEnqueued_.load();
    const std::weak_ptr<QNVDecompressionSessionDelegate> delegate = weak_from_this();
    const bool vp9 = (attributes & kQNVFrameFlagVP9) != 0;
    // A frame flagged VP9 gets the VP9 session; otherwise the choice between the system and
    // software decoders depends on whether the system decompression session is available.
    switch (qnvDecoderKindFor(vp9, platform::DecompressionSession::isAvailable())) {
      case QNVDecoderKind::kVP9:
        decompressionSession_ = QNVDecompressionSessionForVP9::initWithDelegate(
            delegate, *format, size, true, std::make_shared<QNVRealTimerManager>());
        break;
      case QNVDecoderKind::kSystem:
        decompressionSession_ =
            QNVDecompressionSessionWithVideoToolbox::initWithDelegate(delegate, *format, size, true, nullptr);
        OV_LOG(kOVAdLogLevelDebug, kRecreatedSessionFormat, static_cast<void*>(decompressionSession_.get()),
               size.width, size.height);
        break;
      case QNVDecoderKind::kSoftware:
        decompressionSession_ = QNVDecompressionSessionWithoutVideoToolbox::initWithDelegate(
            delegate, *format, size, true, std::make_shared<QNVRealTimerManager>());
        OV_LOG(kOVAdLogLevelDebug, kRecreatedSessionFormat, static_cast<void*>(decompressionSession_.get()),
               size.width, size.height);
        break;
    }
  }
  // A session that could not be made drops the frame uncounted.
  if (!decompressionSession_) return;
  {
    std::lock_guard lock(ringMutex_);
    // The frame's record is in place before the session gets the frame, since addBuffer looks it
    // up when the picture comes back. A hidden frame's time stays empty until it is decoded.
    // Frames to show take slots in turn by their own count, so hidden frames use none. With 4
    // slots and 7 frames to show so far, the next two go to slots 3 and 0.
    if ((attributes & kQNVFrameFlagDoNotDisplay) != 0) {
      hiddenFrames_.emplace(framesEnqueued_.load(), std::nullopt);
    } else {
      slotsOfFramesToShow_.emplace(framesEnqueued_.load(), framesToShowEnqueued_++ % bufferCount_);
    }
  }
  // The session gets the index this frame was recorded under; the counter moves on only
  // afterwards.
  decompressionSession_->enqueueSampleBuffer(sampleBuffer, framesEnqueued_.load());
  ++framesEnqueued_;
}

void QNVPlayerLayer::finishDelayedFrames() {
  if (decompressionSession_) decompressionSession_->finishDelayedFrames();
}

void QNVPlayerLayer::closeDecompressionSession() {
  if (decompressionSession_) decompressionSession_->closeSession();
  decompressionSession_.reset();
  // A new session is made at the decode size current when it is created, so a pending resize
  // request is satisfied.
  requestedResizeDecompressionSession_ = false;
}

bool QNVPlayerLayer::isReadyForMoreMediaData() const {
  // More data is wanted only with no error, playback allowed, and fewer frames to show ahead than
  // the threshold (half the ring).
  return !error().has_value() && !preventPlayback() && framesToShowAhead() < sampleBufferRequestThreshold_;
}

// Frames decoded only to be hidden (those before a seek's landing) pass
// through without taking the room of those to show: counted, the layer would
// take no more than a few of the frames it must show each tick until the
// read position got past them all, and the picture from before the seek
// would stay up meanwhile.
uint64_t QNVPlayerLayer::framesToShowAhead() const {
  // Example: 20 enqueued, read 12, no flush: 8 ahead. Of those, 3 hidden at indexes 12 or more
  // leave 5. After a flush at 20, with read still 12, the read point is 20 and nothing is ahead.
  std::lock_guard lock(ringMutex_);
  const uint64_t enqueued = framesEnqueued_.load();
  // Past the last flush's frames even before the render side has moved the
  // read position there.
  const uint64_t read = std::max(framesRead_.load(), framesFlushed_.load());
  const uint64_t ahead = enqueued - std::min(read, enqueued);
  const auto hidden = static_cast<uint64_t>(std::distance(hiddenFrames_.lower_bound(read), hiddenFrames_.end()));
  return ahead - std::min(ahead, hidden);
}

// The queue and block are kept for every later requestData; one request is made now.
void QNVPlayerLayer::requestMediaDataWhenReadyOnQueue(platform::DispatchQueuePtr queue, std::function<void()> block) {
  {
    std::lock_guard lock(stateMutex_);
    dataQueue_ = std::move(queue);
    dataBlock_ = std::move(block);
  }
  requestingData_ = true;
  requestData();
}

void QNVPlayerLayer::requestData() {
  platform::DispatchQueuePtr queue;
  {
    std::lock_guard lock(stateMutex_);
    queue = dataQueue_;
  }
  // No queue has been given yet, so nothing is asked for.
  if (!queue) return;
  queue->async([weakSelf = weak_from_this()] {
    auto self = weakSelf.lock();
    // The block is skipped once requesting stopped (after an error) or while the ring has enough
    // frames ahead. The check is made when the task runs, not when it was posted.
    if (!self || !self->requestingData_) return;
    std::function<void()> block;
    {
      std::lock_guard lock(self->stateMutex_);
      block = self->dataBlock_;
    }
    if (block && self->framesToShowAhead() < self->sampleBufferRequestThreshold_) {
      block();
    }
  });
}

// ---- Decoded frames in ----

void QNVPlayerLayer::yieldDecompressedBuffer(std::shared_ptr<platform::PixelBuffer> buffer,
                                             platform::MediaTime presentationTimeStamp,
                                             platform::MediaTime presentationDuration, uint64_t iFrame) {
  // The duration is unused: frames are shown until a later one is due.
  static_cast<void>(presentationDuration);
  display(std::move(buffer), presentationTimeStamp, iFrame);
}

void QNVPlayerLayer::yieldDecompressedBuffer(std::shared_ptr<platform::PixelBuffer> buffer,
                                             platform::MediaTime presentationTimeStamp,
                                             platform::MediaTime presentationDuration) {
  static_cast<void>(presentationDuration);
  // Frames the item decoded itself get a fresh index but no slot record, so addBuffer puts them in
  // the slot of index modulo the ring size.
  display(std::move(buffer), presentationTimeStamp, framesEnqueued_++);
}

void QNVPlayerLayer::display(std::shared_ptr<platform::PixelBuffer> buffer, platform::MediaTime presentationTimeStamp,
                             uint64_t iFrameEnqueued) {
  // Pictures from frames enqueued before the current session started, those a flush threw away,
  // are dropped.
  if (iFrameEnqueued < decompressionSessionIndexStart_.load()) return;
  if (renderingThread_) {
    onRenderSide([this, buffer = std::move(buffer), presentationTimeStamp, iFrameEnqueued]() mutable {
      addBuffer(std::move(buffer), presentationTimeStamp, iFrameEnqueued);
    });
  } else {
    addBuffer(std::move(buffer), presentationTimeStamp, iFrameEnqueued);
  }
}

void QNVPlayerLayer::addBuffer(std::shared_ptr<platform::PixelBuffer> buffer,
                               platform::MediaTime presentationTimeStamp, uint64_t iFrameEnqueued) {
  std::shared_ptr<platform::PixelBuffer> overwritten;  // released outside the lock
  {
    std::lock_guard lock(ringMutex_);
    const auto hiddenFrame = hiddenFrames_.find(iFrameEnqueued);
    const bool hidden = hiddenFrame != hiddenFrames_.end();
    const auto placed = slotsOfFramesToShow_.find(iFrameEnqueued);
    // A slot recorded at enqueue is used, then its record is dropped. An index without a record
    // falls back to modulo the ring size.
    const size_t slot = placed != slotsOfFramesToShow_.end() ? placed->second : iFrameEnqueued % bufferCount_;
    if (placed != slotsOfFramesToShow_.end()) slotsOfFramesToShow_.erase(placed);
    // Right after a flush latestPassedFrameTime_ is positive infinity, so no frame already passed
    // is taken until the display step has passed a new one.
    if (iFrameEnqueued < framesRead_.load()) {
      if (hidden) hiddenFrames_.erase(hiddenFrame);
      // The read position passed this frame while the decoder still held it
      // back for reordering: a stream's last frames come out only once its
      // end is learned, which for a live stream may be after playback stood
      // at them. Newer than every frame passed, it is still the one to show;
      // otherwise it is stale.
      if (hidden || !(presentationTimeStamp > latestPassedFrameTime_)) return;
      // The read position steps back to this frame so the display step considers it. For example,
      // read 30 and frame 28 arriving newer than all passed move the read position to 28.
      framesRead_ = iFrameEnqueued;
    }
    if (hidden) {
      // A hidden frame takes its place in the count, never a slot: more
      // than a ring's worth of them may be on their way, and one must not
      // take the slot of a frame to show. The read position passes it as a
      // frame not in the ring; its time then counts among those passed.
      hiddenFrame->second = presentationTimeStamp;
    } else {
      overwritten = std::move(buffers_[slot]);
      buffers_[slot] = std::move(buffer);
      bufferTimes_[slot] = presentationTimeStamp;
      bufferIndexes_[slot] = static_cast<int64_t>(iFrameEnqueued);
    }
  }
  // framesDecompressed_ only ever grows, to one past the highest index decoded. Pictures come out
  // of order: after frame 5 it is 6, and frame 3 then leaves it at 6. The loop retries only while
  // another thread raced it lower.
  uint64_t decompressed = framesDecompressed_.load();
  while (decompressed < iFrameEnqueued + 1 &&
         !framesDecompressed_.compare_exchange_weak(decompressed, iFrameEnqueued + 1)) {
  }
}

bool QNVPlayerLayer::ringSlotHolds(size_t slot, uint64_t from, uint64_t to) const {
  const int64_t index = bufferIndexes_[slot];
  // Whether a slot holds a frame with index in [from, to); an empty slot holds none.
  return index >= 0 && static_cast<uint64_t>(index) >= from && static_cast<uint64_t>(index) < to;
}

// An error without a frame index is always reported.
void QNVPlayerLayer::handleDecompressionSessionError(const platform::Error& error) { handleError(error); }

void QNVPlayerLayer::handleDecompressionSessionError(const platform::Error& error, uint64_t ifIFrameStillValid) {
  // Errors of frames given to an earlier session no longer matter.
  if (ifIFrameStillValid >= decompressionSessionIndexStart_.load()) handleError(error);
}

void QNVPlayerLayer::handleError(const platform::Error& error) {
  // The delegate is taken now; the rest happens on the media-state queue. There the error is
  // stored, which makes status failed, data requests stop and the layer pauses for a layer error.
  // The delegate hears on its own queue. A layer already gone changes nothing.
  std::shared_ptr<QNVPlayerDisplayEngineDelegate> delegate;
  {
    std::lock_guard lock(stateMutex_);
    delegate = playerLayerDelegate_.lock();
  }
  QNVMediaStateQueue()->async([weakSelf = weak_from_this(), error, delegate] {
    auto self = weakSelf.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->stateMutex_);
      self->layerError_ = error;
    }
    self->requestingData_ = false;
    self->pause(kQNVPauseReasonLayerError);
    if (delegate) {
      delegate->queueForLayerUpdates()->async([delegate, error] { delegate->layerUpdatedWithError(error); });
    }
  });
}

// ---- The display step ----

void QNVPlayerLayer::displayLinkCallback() { tryToMoveToNextFrameWithDrawingOn(true); }

// Runs once per tick, and also on layout and become-active, always on the render side. Frames
// whose index is before the first frame not yet due are passed; of those due, the latest is drawn.
void QNVPlayerLayer::tryToMoveToNextFrameWithDrawingOn(bool draw) {
  QNV_SOFT_ASSERT(renderingThread_ ? !platform::DispatchQueue::isMainThread()
                                   : platform::DispatchQueue::isMainThread(),
                  "%s", "the display step runs on the rendering thread, or on the main thread without one");
  if (preventPlayback()) return;
  // GL is set up here when the layer was made while playback was barred.
  if (!glInitialized_) setupGL();
  const platform::Rect layerBounds = bounds();
  const QNVDrawingPath path = drawingPath();
  // The GL path without a context draws nothing; the context is attempted only once.
  if (path == QNVDrawingPath::kGL && !hasGLContext()) return;
  if (path == QNVDrawingPath::kCPU) {
    if (layerBounds.size != layerSize_) {
      layoutChanged_ = true;
      layerSize_ = layerBounds.size;
    }
  } else if (layerBounds.size != layerSize_ || frameBufferHandle_ == 0 || colorBufferHandle_ == 0) {
    layoutChanged_ = true;
    if (!context_->makeCurrent()) {
      QNV_SOFT_ASSERT(false, "%s", kCannotSetContext);
      return;
    }
    layerSize_ = layerBounds.size;
    destroyBuffers();
    setupBuffers();
    platform::GLContext::clearCurrent();
  }

  const auto timebase = controlTimebase();
  // Without a timebase the time is zero, so only frames stamped at or before zero are due.
  const platform::MediaTime now = timebase ? timebase->time() : platform::MediaTime::zero();
  platform::MediaTime best = platform::MediaTime::negativeInfinity();
  int64_t found = -1;
  std::shared_ptr<platform::PixelBuffer> frame;
  uint64_t newReadPosition = 0;
  {
    std::lock_guard lock(ringMutex_);
    // pending starts at the decoded limit: when every frame in range is due, the read position
    // moves to that limit.
    uint64_t pending = framesDecompressed_.load();
    const uint64_t start = framesRead_.load();
    const uint64_t decompressed = framesDecompressed_.load();
    // Example: read 10 and decoded 14, frames 10 to 13 at 1.0, 1.033, 1.066 and 1.1, now 1.07.
    // Frame 12 is best and 13 is pending, so the read position becomes 13. Frame 12 is drawn, and
    // 10 and 11 are passed over.
    for (size_t slot = 0; slot < bufferCount_; ++slot) {
      if (!ringSlotHolds(slot, start, decompressed)) continue;
      const auto i = static_cast<uint64_t>(bufferIndexes_[slot]);
      if (bufferTimes_[slot] <= now) {
        // Of frames due at the same time, the first enqueued.
        if (bufferTimes_[slot] > best || (bufferTimes_[slot] == best && bufferIndexes_[slot] < found)) {
          best = bufferTimes_[slot];
          found = static_cast<int64_t>(i);
        }
      } else {
        pending = std::min(pending, i);
      }
    }
    newReadPosition = std::max(start, pending);
    // Passing frames without drawing (a paused frame seek catching up to
    // its target) stops at the frame due now: passed over, it would never
    // be drawn, and once playing the picture from before the seek would
    // stay up until the next frame's time.
    if (!draw && found != -1) newReadPosition = std::min(newReadPosition, static_cast<uint64_t>(found));
    // Hidden frames passed are frames passed: after a flush, the frame a
    // decoder held back for reordering behind the hidden ones it handed
    // over is newer than them when it comes, and must not be taken for one
    // from before the flush.
    platform::MediaTime newestPassed = found != -1 ? best : platform::MediaTime::negativeInfinity();
    // Hidden records below the new position with a time are erased and count among the frames
    // passed. Ones not yet decoded stay, and addBuffer erases them when they come in behind the
    // read position.
    for (auto hidden = hiddenFrames_.begin(); hidden != hiddenFrames_.end() && hidden->first < newReadPosition;) {
      if (!hidden->second) {
        ++hidden;
        continue;
      }
      newestPassed = std::max(newestPassed, *hidden->second);
      hidden = hiddenFrames_.erase(hidden);
    }
    // The newest time passed only grows, except that the infinity a flush leaves is replaced by
    // the first real time.
    if (!newestPassed.isNegativeInfinity() &&
        (newestPassed > latestPassedFrameTime_ || latestPassedFrameTime_.isPositiveInfinity())) {
      latestPassedFrameTime_ = newestPassed;
    }
    if (found != -1 && draw) {
      for (size_t slot = 0; slot < bufferCount_; ++slot) {
        // The picture leaves its slot but the slot keeps its index, so the release loop below
        // finds it empty.
        if (bufferIndexes_[slot] == found) frame = std::move(buffers_[slot]);
      }
    }
  }

  // A drawn frame counts as stale when now is more than 2/30 second past its time: at 1.2 a frame
  // of 1.1 is stale, since 1.2 is beyond 1.1667.
  if (found != -1 && platform::compare(now, platform::add(best, platform::MediaTime::make(2, 30))) > 0) {
    ++framesStale_;
  }
  if (frame) {
    // Kept for requestLastDisplayedSampleBuffer.
    if (configs_.storeLastDisplayedSampleBuffer) {
      std::lock_guard lock(stateMutex_);
      lastDisplayedSampleBuffer_ = frame;
    }
    displayPixelBuffer(frame);
    frame.reset();
  } else if (path == QNVDrawingPath::kCPU) {
    // Without a new frame, the last picture is redrawn only for a layout change or a renderer that
    // renders while paused.
    if ((layoutChanged_ || shouldRenderWhilePlaybackPaused_) && cpuPicture_) drawOnCPU(cpuPicture_);
  } else if ((layoutChanged_ || shouldRenderWhilePlaybackPaused_) && lumaTexture_ && chromaTexture_) {
    // Redraws from the textures of the last frame.
    if (context_->makeCurrent()) drawFrame(false);
  }

  std::vector<std::shared_ptr<platform::PixelBuffer>> passedOver;  // released outside the lock
  {
    std::lock_guard lock(ringMutex_);
    for (size_t slot = 0; slot < bufferCount_; ++slot) {
      if (ringSlotHolds(slot, framesRead_.load(), newReadPosition) && buffers_[slot]) {
        passedOver.push_back(std::move(buffers_[slot]));
      }
    }
    // Frames passed over are released after the lock, in passedOver's destructor.
    framesRead_ = newReadPosition;
    // Frames to show whose pictures never came (a packet the decoder left
    // out) keep no slot.
    slotsOfFramesToShow_.erase(slotsOfFramesToShow_.begin(), slotsOfFramesToShow_.lower_bound(newReadPosition));
  }
  // requestData checks the threshold again itself, so extra calls here ask for nothing more.
  if (framesLoop_.load() % kDataRequestEveryTicks == 0 || framesToShowAhead() < 2) requestData();
  ++framesLoop_;
}

bool QNVPlayerLayer::flushDisplayReadySampleBuffers() {
  // Passing frames without drawing is only for a frame seek while paused; with the link running
  // the tick would already do it.
  if (displayLink_ && !displayLink_->isPaused()) {
    QNV_SOFT_ASSERT(false, kSeekWithDisplayLinkFormat, description().c_str());
    return false;
  }
  // True means the step was posted, not that it ran.
  onRenderSide([this] { tryToMoveToNextFrameWithDrawingOn(false); });
  return true;
}

// ---- Flushing ----

void QNVPlayerLayer::flush() {
  // The session closes at once. framesFlushed_ is set before the render side runs, so
  // framesToShowAhead counts from the flush straight away. The render side gets the counters as
  // they stood now.
  closeDecompressionSession();
  const uint64_t decompressed = framesDecompressed_.load();
  const uint64_t enqueued = framesEnqueued_.load();
  framesFlushed_ = enqueued;
  onRenderSide([this, decompressed, enqueued] { flushBuffers(decompressed, enqueued); });
}

// Frames decoded after the snapshot may stay in their slots, but they fall below the read
// position, so the display step never picks them.
void QNVPlayerLayer::flushBuffers(uint64_t framesDecompressed, uint64_t framesEnqueued) {
  OV_LOG(kOVAdLogLevelVerbose, kStartingFlushFormat, description().c_str(), framesRead_.load(), framesDecompressed);
  std::vector<std::shared_ptr<platform::PixelBuffer>> flushed;
  {
    std::lock_guard lock(ringMutex_);
    for (size_t slot = 0; slot < bufferCount_; ++slot) {
      if (ringSlotHolds(slot, framesRead_.load(), framesDecompressed) && buffers_[slot]) {
        flushed.push_back(std::move(buffers_[slot]));
      }
    }
    framesRead_ = std::max(framesRead_.load(), framesEnqueued);
    hiddenFrames_.erase(hiddenFrames_.begin(), hiddenFrames_.lower_bound(framesRead_.load()));
    slotsOfFramesToShow_.erase(slotsOfFramesToShow_.begin(), slotsOfFramesToShow_.lower_bound(framesRead_.load()));
    // Infinity makes addBuffer refuse every late frame from before the flush.
    latestPassedFrameTime_ = platform::MediaTime::positiveInfinity();
  }
  framesStale_ = 0;
}

bool QNVPlayerLayer::flushIfError() {
  std::optional<platform::Error> cleared;
  {
    std::lock_guard lock(stateMutex_);
    // The error is taken and cleared in one step, so only one caller flushes for it.
    cleared.swap(layerError_);
  }
  if (!cleared) return false;
  OV_LOG(kOVAdLogLevelVerbose, kClearingErrorFormat, description().c_str(), cleared->localizedDescription().c_str());
  flush();
  return true;
}

void QNVPlayerLayer::flushAndRemoveImage() {
  // With a rendering thread the picture is cleared there and waited for before the flush. Without
  // one, the flush comes first and the clear runs later on the main queue.
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (renderingThread_) {
    renderingThread_->dispatchSync([weakSelf = weak_from_this()] {
      if (auto self = weakSelf.lock()) self->resetGLContext();
    });
    flush();
  } else {
    flush();
    platform::DispatchQueue::main()->async([weakSelf = weak_from_this()] {
      if (auto self = weakSelf.lock()) self->resetGLContext();
    });
  }
}

void QNVPlayerLayer::resetGLContext() {
  // With playback barred the old picture stays.
  if (preventPlayback()) {
    OV_LOG(kOVAdLogLevelDebug, kSkippingRemoveFormat, description().c_str());
    return;
  }
  updateReadyForDisplay(false);
  if (drawingPath() == QNVDrawingPath::kCPU) {
    // What a cleared drawable reads back as: transparent pixels.
    cpuPicture_.reset();
    platform::Rect layerBounds;
    double scale = 1.0;
    {
      std::lock_guard lock(stateMutex_);
      layerBounds = bounds_;
      scale = contentsScale_;
    }
    // The clear image has the layer's pixel size; a negative size rounds to zero.
    const auto width = static_cast<uint32_t>(std::max(0L, std::lround(layerBounds.size.width * scale)));
    const auto height = static_cast<uint32_t>(std::max(0L, std::lround(layerBounds.size.height * scale)));
    auto cleared = platform::Image::create(width, height, scale, platform::Color::clear());
    if (!cleared) return;
    {
      std::lock_guard lock(stateMutex_);
      presentedImage_ = std::move(cleared);
    }
    announcePicture();
    return;
  }
  if (!hasGLContext() || !context_->makeCurrent()) {
    QNV_SOFT_ASSERT(false, "%s", kCannotSetContext);
    return;
  }
  cleanUpTextures();
  // Without a rendering thread the existing framebuffer is cleared and presented.
  if (!renderingThread_) {
    if (frameBufferHandle_ != 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glBindRenderbuffer(GL_RENDERBUFFER, colorBufferHandle_);
      present();
    }
  } else {
    // With a rendering thread fresh buffers are cleared and presented, then destroyed.
    // destroyBuffers reads back the cleared frame, and the next step rebuilds the buffers because
    // the handle is zero.
    setupBuffers();
    for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
      glActiveTexture(unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    present();
    destroyBuffers();
  }
  platform::GLContext::clearCurrent();
}

// ---- GL ----

void QNVPlayerLayer::setupGL() {
  // Set first, so the display step does not call this again even if the context fails.
  glInitialized_ = true;
  glRenderer_ = platform::GLContext::rendererName();
  if (drawingPath() == QNVDrawingPath::kGL) hasGLContext();
}

bool QNVPlayerLayer::hasGLContext() {
  // Only one attempt is ever made. After a failure, which reports a setupGL error, every later
  // call returns false.
  if (contextAttempted_) return context_ != nullptr;
  contextAttempted_ = true;
  context_ = platform::GLContext::create();
  if (!context_ || !context_->makeCurrent()) {
    OV_LOG(kOVAdLogLevelDebug, "%s", kGLInitFailed);
    context_.reset();
    handleError(renderingError(kSetupGLCode, {{kErrorSourceKey, platform::Value("setupGL")}}));
    QNV_SOFT_ASSERT(false, kSetupFailedFormat, description().c_str());
    return false;
  }
  const int32_t status = platform::VideoTextureCache::create(context_, videoTextureCache_);
  // A missing texture cache is reported, but the context still counts; displayPixelBuffer then
  // logs and draws nothing.
  if (status != platform::kVideoTextureCacheOK) {
    OV_LOG(kOVAdLogLevelDebug, kTextureCacheFailedFormat, status);
    handleError(renderingError(status, {{kErrorSourceKey, platform::Value("texture cache create")}}));
  }
  platform::GLContext::clearCurrent();
  return true;
}

void QNVPlayerLayer::setupBuffers() {
  platform::Rect layerBounds;
  double scale = 1.0;
  {
    std::lock_guard lock(stateMutex_);
    layerBounds = bounds_;
    scale = contentsScale_;
  }
  // Buffers made before (a reset makes fresh ones) go first, or each reset
  // would leave a framebuffer of the layer's size behind.
  destroyBuffers();
  // An empty or NaN size leaves both handles zero, so each display step on the GL path tries
  // again.
  if (!(layerBounds.size.width > 0) || !(layerBounds.size.height > 0)) {
    return;
  }
  glDisable(GL_DEPTH_TEST);
  glGenFramebuffers(1, &frameBufferHandle_);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
  glGenRenderbuffers(1, &colorBufferHandle_);
  glBindRenderbuffer(GL_RENDERBUFFER, colorBufferHandle_);
  // The layer's drawable: storage of the layer's pixel size.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(std::lround(layerBounds.size.width * scale)),
                        static_cast<GLsizei>(std::lround(layerBounds.size.height * scale)));
  // GL's actual storage size becomes the viewport, present and read-back size.
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &backingWidth_);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &backingHeight_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBufferHandle_);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    OV_LOG(kOVAdLogLevelDebug, kIncompleteFramebufferFormat, status);
    handleError(renderingError(status, {{kErrorSourceKey, platform::Value("frm buffer status")}}));
  }
}

void QNVPlayerLayer::destroyBuffers() {
  // The last presented frame outlives its framebuffer.
  readBackPresentedFrame();
  if (frameBufferHandle_ != 0) {
    glDeleteFramebuffers(1, &frameBufferHandle_);
    frameBufferHandle_ = 0;
  }
  if (colorBufferHandle_ != 0) {
    glDeleteRenderbuffers(1, &colorBufferHandle_);
    colorBufferHandle_ = 0;
  }
}

void QNVPlayerLayer::cleanUpTextures() {
  lumaTexture_.reset();
  chromaTexture_.reset();
  if (videoTextureCache_) videoTextureCache_->flush();
}

void QNVPlayerLayer::clearBuffers() {
  // Objects holding GL names, the renderers among them, are released with the context current.
  // CPU-side pictures and ring buffers go either way.
  if (context_ && context_->makeCurrent()) {
    cleanUpTextures();
    videoTextureCache_.reset();
    renderer_.reset();
    detachedRenderer_.reset();
    defaultRenderer_.reset();
    destroyBuffers();
    platform::GLContext::clearCurrent();
  }
  cpuPicture_.reset();
  {
    std::lock_guard lock(ringMutex_);
    for (auto& buffer : buffers_) buffer.reset();
  }
  context_.reset();
  contextAttempted_ = true;  // none is made after the teardown
}

void QNVPlayerLayer::releaseTimeBase() {
  QNVIdleTimeoutManager::sharedInstance()->removeNonIdlingClient(shared_from_this());
  std::lock_guard lock(stateMutex_);
  // Without a timebase, later display steps take the time as zero.
  controlTimeBase_.reset();
}

// The quad's size in backing pixels, which mipmapping compares against. With a 400x200 backing, sx
// 0.889 and sy 1 give 355.6x200. A degenerate layout gives an empty size.
platform::Size QNVPlayerLayer::drawnSize() const {
  platform::Rect layerBounds;
  platform::AffineTransform transform;
  std::string gravity;
  {
    std::lock_guard lock(stateMutex_);
    layerBounds = bounds_;
    transform = preferredTransform_;
    gravity = videoGravity_;
  }
  float sx = 0;
  float sy = 0;
  if (!QNVDefaultRenderer::quadScale(presentationRect_, gravity, layerBounds, transform, sx, sy)) return {};
  return {sx * backingWidth_, sy * backingHeight_};
}

void QNVPlayerLayer::displayPixelBuffer(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer) {
  // The renderer sees every buffer first, even a null one.
  renderer_->processPixelBuffer(pixelBuffer.get());
  // A picture on the CPU path is drawn there; a null one falls through to the GL redraw.
  if (pixelBuffer && drawingPath() == QNVDrawingPath::kCPU) {
    drawOnCPU(pixelBuffer);
    return;
  }
  // On the GL path the CPU picture is dropped, so a later redraw uses the textures.
  cpuPicture_.reset();
  if (!context_->makeCurrent()) return;
  if (!pixelBuffer) {
    drawFrame(false);
    return;
  }
  const platform::Size size{static_cast<double>(pixelBuffer->width()), static_cast<double>(pixelBuffer->height())};
  // A picture of a new size forces the quad to be rebuilt.
  const bool sizeChanged = size != presentationRect_;
  presentationRect_ = size;
  if (!videoTextureCache_) {
    OV_LOG(kOVAdLogLevelDebug, "%s", kNoTextureCache);
    return;
  }
  cleanUpTextures();
  if (layoutChanged_) {
    // The conversion is read from the frame only on a layout change; drawFrame clears the flag
    // after presenting.
    preferredConversion_ = qnvColorConversionOf(*pixelBuffer);
  }
  struct PlaneTexture {
    GLenum unit;
    size_t plane;
    GLint internalFormat;
    GLenum format;
    std::shared_ptr<platform::VideoTexture>* texture;
  };
  const platform::Size drawn = drawnSize();
  const PlaneTexture planes[] = {{GL_TEXTURE0, 0, GL_R8, GL_RED, &lumaTexture_},
                                 {GL_TEXTURE1, 1, GL_RG8, GL_RG, &chromaTexture_}};
  for (const PlaneTexture& plane : planes) {
    glActiveTexture(plane.unit);
    // Each plane at its own size: a chroma plane of an odd-sized picture is
    // rounded up, not down.
    const int32_t status = videoTextureCache_->createTextureFromImage(
        *pixelBuffer, GL_TEXTURE_2D, plane.internalFormat, static_cast<GLsizei>(pixelBuffer->widthOfPlane(plane.plane)),
        static_cast<GLsizei>(pixelBuffer->heightOfPlane(plane.plane)), plane.format, GL_UNSIGNED_BYTE, plane.plane,
        *plane.texture);
    // A texture that cannot be made leaves the draw out, and the picture from before stays.
    if (status != platform::kVideoTextureCacheOK) {
      OV_LOG(kOVAdLogLevelDebug, kTextureFailedFormat, status);
      return;
    }
    // An ad slot is often much smaller than the video: sampled from the
    // full picture alone, a frame drawn at a fraction of its size skips
    // texels and aliases, and its mipmaps give the sampler a picture
    // averaged down to about the drawn size. Made for every frame they cost
    // more than the draw, so only a plane drawn below half its size gets
    // them.
    const bool mipmaps = qnvNeedsMipmaps({static_cast<double>(pixelBuffer->widthOfPlane(plane.plane)),
                                          static_cast<double>(pixelBuffer->heightOfPlane(plane.plane))},
                                         drawn);
    if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  drawFrame(sizeChanged);
}

QNVDrawingPath QNVPlayerLayer::drawingPath() const {
  return qnvDrawingPathFor(configs_.drawing, glRenderer_, renderer_ == defaultRenderer_, preferredRotation_);
}

// Draws the picture at the layer's pixel size into a canvas image, cropped and placed the way the
// default renderer's quad would show it.
void QNVPlayerLayer::drawOnCPU(const std::shared_ptr<platform::PixelBuffer>& picture) {
  if (preventPlayback()) {
    OV_LOG(kOVAdLogLevelDebug, kSkippingDrawFormat, description().c_str());
    return;
  }
  platform::Rect layerBounds;
  platform::AffineTransform transform;
  std::string gravity;
  double scale = 1.0;
  {
    std::lock_guard lock(stateMutex_);
    layerBounds = bounds_;
    transform = preferredTransform_;
    gravity = videoGravity_;
    scale = contentsScale_;
  }
  const long width = std::lround(layerBounds.size.width * scale);
  const long height = std::lround(layerBounds.size.height * scale);
  // A layer with no pixels draws nothing.
  if (width <= 0 || height <= 0) return;
  const platform::Size size{static_cast<double>(picture->width()), static_cast<double>(picture->height())};
  presentationRect_ = size;
  if (layoutChanged_) preferredConversion_ = qnvColorConversionOf(*picture);

  // The quad the default renderer would draw, in pixels; a quad larger than
  // the layer (aspect fill) shows the middle of the picture.
  float sx = 0;
  float sy = 0;
  const bool hasQuad = QNVDefaultRenderer::quadScale(size, gravity, layerBounds, transform, sx, sy);
  platform::PixelRect source;
  platform::PixelRect destination;
  // Aspect fit of 1920x1080 into 200x100 px: sx 0.889 draws 177.8 wide, so 178 columns start at 11
  // with the whole source width. Aspect fill with sy 1.125 draws 112.5 high in 100 rows: all 100
  // rows are filled from lround(1080 * 100 / 112.5) = 960 source rows, starting at row 60.
  auto fit = [](double quad, long target, size_t picture, size_t& destinationStart, size_t& destinationLength,
                size_t& sourceStart, size_t& sourceLength) {
    const double drawn = quad * static_cast<double>(target);
    if (drawn <= static_cast<double>(target)) {
      destinationLength = static_cast<size_t>(std::max(1L, std::lround(drawn)));
      destinationStart = (static_cast<size_t>(target) - std::min(destinationLength, static_cast<size_t>(target))) / 2;
      sourceStart = 0;
      sourceLength = picture;
    } else {
      destinationStart = 0;
      destinationLength = static_cast<size_t>(target);
      sourceLength = static_cast<size_t>(
          std::clamp(std::lround(static_cast<double>(picture) * static_cast<double>(target) / drawn), 1L,
                     static_cast<long>(picture)));
      sourceStart = (picture - sourceLength) / 2;
    }
  };
  if (hasQuad) {
    fit(sx, width, picture->width(), destination.x, destination.width, source.x, source.width);
    fit(sy, height, picture->height(), destination.y, destination.height, source.y, source.height);
  }
  const size_t pixelWidth = static_cast<size_t>(width);
  const size_t pixelHeight = static_cast<size_t>(height);
  const size_t byteCount = pixelWidth * pixelHeight * platform::Image::kBytesPerPixel;
  // The store's canvases already have their pages in place; the image
  // presented before this one gives its canvas back once nobody reads it.
  const std::shared_ptr<uint8_t[]> canvas = platform::CanvasStore::shared().take(byteCount);
  if (!canvas) {
    OV_LOG(kOVAdLogLevelDebug, kDrawFailedFormat, description().c_str(), static_cast<void*>(renderer_.get()));
    return;
  }
  platform::YCbCrConversion conversion{};
  // The chosen conversion is copied into the scaler's form.
  std::copy(std::begin(preferredConversion_->matrix), std::end(preferredConversion_->matrix), conversion.matrix);
  conversion.lumaOffset = preferredConversion_->lumaOffset;
  // A failed scale is logged, but the canvas is still presented.
  if (!cpuScaler_.draw(*picture, source, {canvas.get(), pixelWidth, pixelHeight}, destination, conversion)) {
    OV_LOG(kOVAdLogLevelDebug, kDrawFailedFormat, description().c_str(), static_cast<void*>(renderer_.get()));
  }
  auto image = platform::Image::borrowRGBA(static_cast<uint32_t>(pixelWidth), static_cast<uint32_t>(pixelHeight),
                                           scale, canvas, {canvas.get(), byteCount});
  {
    std::lock_guard lock(stateMutex_);
    presentedImage_ = std::move(image);
    presentedScale_ = scale;
  }
  // Nothing in GL is newer than this picture.
  framePresented_ = false;
  announcePicture();
  // Kept so the display step can redraw it on a layout change.
  cpuPicture_ = picture;
  layoutChanged_ = false;
  if (!isReadyForDisplay_) {
    OV_LOG(kOVAdLogLevelDebug, kReadyForDisplayFormat, description().c_str(), framesLoop_.load(),
           framesEnqueued_.load());
    updateReadyForDisplay(true);
  }
}

void QNVPlayerLayer::drawFrame(bool sizeChanged) {
  if (preventPlayback()) {
    OV_LOG(kOVAdLogLevelDebug, kSkippingDrawFormat, description().c_str());
    return;
  }
  if (!context_->makeCurrent()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
  // The outgoing renderer's state is undone once, with the context current and before the new one
  // sets up.
  if (detachedRenderer_) {
    detachedRenderer_->restoreGLState();
    detachedRenderer_.reset();
  }
  if (needsToSetupGLState_) {
    // Without a framebuffer, setup waits and is tried on the next draw.
    if (frameBufferHandle_ == 0) return;
    if (!renderer_->setupGLState()) {
      OV_LOG(kOVAdLogLevelDebug, kSetupStateFailedFormat, description().c_str(), static_cast<void*>(renderer_.get()));
      return;
    }
    needsToSetupGLState_ = false;
  }
  platform::Rect layerBounds;
  platform::AffineTransform transform;
  std::string gravity;
  {
    std::lock_guard lock(stateMutex_);
    layerBounds = bounds_;
    transform = preferredTransform_;
    gravity = videoGravity_;
  }
  if (!renderer_->drawFrame(layoutChanged_ || sizeChanged, presentationRect_, backingWidth_, backingHeight_,
                            frameBufferHandle_, gravity, preferredRotation_, layerBounds, transform,
                            preferredConversion_)) {
    OV_LOG(kOVAdLogLevelDebug, kDrawFailedFormat, description().c_str(), static_cast<void*>(renderer_.get()));
  }
  // The layout flag clears only once a frame was presented, so a draw without buffers keeps the
  // quad update pending.
  if (colorBufferHandle_ != 0) {
    glBindRenderbuffer(GL_RENDERBUFFER, colorBufferHandle_);
    present();
    layoutChanged_ = false;
  }
  platform::GLContext::clearCurrent();
  // Ready for display is set after the first draw that got past setup, even one the renderer
  // failed.
  if (!isReadyForDisplay_) {
    OV_LOG(kOVAdLogLevelDebug, kReadyForDisplayFormat, description().c_str(), framesLoop_.load(),
           framesEnqueued_.load());
    updateReadyForDisplay(true);
  }
}

void QNVPlayerLayer::present() {
  // With no backing storage nothing is presented.
  if (backingWidth_ <= 0 || backingHeight_ <= 0) return;
  {
    std::lock_guard lock(stateMutex_);
    presentedScale_ = contentsScale_;
  }
  framePresented_ = true;
  // Copied out of GL only when someone asks for it (presentedImage): most
  // frames are never looked at, and a read-back costs more than the draw.
  // Only a rendering thread that never stops can always be asked; on any
  // other render side the frame is read back now, so that asking never
  // waits for an inactive application.
  if (!readsBackOnDemand()) readBackPresentedFrame();
  announcePicture();
}

void QNVPlayerLayer::setPictureHandler(std::function<void()> handler) {
  std::lock_guard lock(stateMutex_);
  pictureHandler_ = std::move(handler);
}

void QNVPlayerLayer::announcePicture() {
  {
    std::lock_guard lock(stateMutex_);
    if (!pictureHandler_) return;
  }
  // One call waits at a time: a main thread that falls behind hears of the
  // newest picture once, not of every frame it missed.
  if (pictureAnnounced_.exchange(true)) return;
  platform::DispatchQueue::main()->async([weakSelf = weak_from_this()] {
    const auto self = weakSelf.lock();
    if (!self) return;
    self->pictureAnnounced_ = false;
    std::function<void()> handler;
    {
      std::lock_guard lock(self->stateMutex_);
      handler = self->pictureHandler_;
    }
    if (handler) handler();
  });
}

bool QNVPlayerLayer::readsBackOnDemand() const {
  // Only a rendering thread that allows inactive playback reads back on demand; presentedImage
  // then dispatches to it.
  return renderingThread_ != nullptr && renderingThread_->allowsAppInactivePlayback();
}

void QNVPlayerLayer::readBackPresentedFrame() {
  // Each presented frame is copied at most once; a frame already copied, or no framebuffer,
  // returns early.
  if (!framePresented_.exchange(false) || frameBufferHandle_ == 0) return;
  const auto width = static_cast<uint32_t>(backingWidth_);
  const auto height = static_cast<uint32_t>(backingHeight_);
  platform::Bytes pixels(static_cast<size_t>(width) * height * platform::Image::kBytesPerPixel);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
  // Rows are packed tightly, so each is exactly width times 4 bytes, as the flip assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, backingWidth_, backingHeight_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom-up; an image's top-down.
  const size_t rowBytes = static_cast<size_t>(width) * platform::Image::kBytesPerPixel;
  // Swaps rows from both ends toward the middle. A height of 4 swaps rows 0 and 3, then 1 and 2.
  for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(top * rowBytes),
                     pixels.begin() + static_cast<ptrdiff_t>((top + 1) * rowBytes),
                     pixels.begin() + static_cast<ptrdiff_t>(bottom * rowBytes));
  }
  std::lock_guard lock(stateMutex_);
  presentedImage_ = platform::Image::fromRGBA(width, height, presentedScale_, std::move(pixels));
}

void QNVPlayerLayer::updateReadyForDisplay(bool ready) { isReadyForDisplay_ = ready; }

void QNVPlayerLayer::requestLastDisplayedSampleBuffer(
    std::function<void(std::shared_ptr<platform::PixelBuffer>)> block, platform::DispatchQueuePtr queue) {
  QNV_SOFT_ASSERT(queue != nullptr, "%s", kQueueCannotBeNil);
  if (!block) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kNoCallback);
    return;
  }
  if (!queue) return;
  // Running on the render side, the hand-over comes after every display step already posted. A
  // layer gone, or nothing stored, hands null to the block on the given queue.
  auto hand = [weakSelf = weak_from_this(), block = std::move(block), queue] {
    auto self = weakSelf.lock();
    std::shared_ptr<platform::PixelBuffer> last;
    if (self) {
      std::lock_guard lock(self->stateMutex_);
      last = self->lastDisplayedSampleBuffer_;
    }
    queue->async([block, last] { block(last); });
  };
  if (renderingThread_) {
    renderingThread_->performBlock(std::move(hand));
  } else {
    QNV_SOFT_ASSERT(platform::DispatchQueue::isMainThread(), "%s",
                    "a layer without a rendering thread hands frames on the main thread");
    hand();
  }
}

// ---- Teardown ----

void QNVPlayerLayer::invalidate() {
  for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  observers_.clear();
  {
    std::lock_guard lock(stateMutex_);
    lastDisplayedSampleBuffer_.reset();
  }
  // The flush holds the layer strongly, so it runs even if the last other owner lets go.
  QNVMediaStateQueue()->async([self = shared_from_this()] { self->flush(); });
  // The link is stopped for good, not dropped: the player pauses and resumes
  // the layer on its own queue and reads the link there without a lock.
  if (displayLink_) displayLink_->invalidate();
  releaseTimeBase();
  // The GL objects go on the side that made them, with the context current.
  auto teardown = [self = shared_from_this()] { self->clearBuffers(); };
  if (renderingThread_) {
    renderingThread_->performBlock(std::move(teardown));
  } else {
    platform::DispatchQueue::main()->async(std::move(teardown));
  }
}

}  // namespace plexora

/*
 * Loads an asset by prerolling a single pipeline and keeps what that pipeline learns for every
 * later load. The first load, or the first item if it comes earlier, makes the learning pipeline,
 * whose findings arrive through learned(). The pipeline waits in untaken_ until pipelineForItem()
 * hands it to an item, so the source is read only once. A wakeup on the platform clock ends a load
 * that hears nothing. Once loaded_ is set, finishLoadsLocked() posts the waiting handlers. All
 * state is under mutex_, and the callbacks hold the asset only weakly.
 */
#include "platform/media/GStreamerPlayerAsset.h"

#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/media/GStreamerPipeline.h"

namespace plexora::platform {

namespace {

// How long a source may take to preroll before a load gives up on it, on
// the platform clock.
constexpr double kLoadTimeoutSeconds = 30.0;
constexpr const char* kLoadFailedMessage = "The video could not be read";

}  // namespace

GStreamerPlayerAsset::~GStreamerPlayerAsset() {
  // A wakeup exists only if a load had to wait; the callback holds the asset weakly, so a firing
  // after destruction does nothing.
  if (timeoutClock_) timeoutClock_->cancelWakeup(timeout_);
}

std::shared_ptr<GStreamerPlayerAsset> GStreamerPlayerAsset::create(URL url) {
  return std::shared_ptr<GStreamerPlayerAsset>(new GStreamerPlayerAsset(std::move(url)));
}

void GStreamerPlayerAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& /*keys*/,
                                                           std::function<void()> completionHandler) {
  std::lock_guard lock(mutex_);
  if (completionHandler) completionHandlers_.push_back(std::move(completionHandler));
  // Already loaded: the new handler is posted at once with the results kept from before.
  if (loaded_) {
    finishLoadsLocked();
    return;
  }
  // Only one learning pipeline runs at a time; if none can be made, learnFromNewPipelineLocked has
  // already set loaded_ and run the handlers, which the next check sees.
  if (!learning_) untaken_ = learnFromNewPipelineLocked();
  // The timeout is armed once, by the first load that has to wait.
  if (loaded_ || timeoutClock_) return;
  // A source that neither prerolls nor fails (a server that never
  // answers) still ends the load.
  timeoutClock_ = Clock::current();
  timeout_ = timeoutClock_->scheduleWakeup(timeoutClock_->monotonicTime() + kLoadTimeoutSeconds,
                                           [weakSelf = weak_from_this()] {
                                             if (const auto self = weakSelf.lock()) self->timedOut();
                                           });
}

void GStreamerPlayerAsset::timedOut() {
  std::lock_guard lock(mutex_);
  if (loaded_) return;
  loaded_ = true;
  // Code 0: the timeout uses none of the player's numbered codes.
  error_ = Error(kGStreamerPlayerErrorDomain, 0, {{kLocalizedDescriptionKey, std::string(kLoadFailedMessage)}});
  finishLoadsLocked();
}

std::shared_ptr<GStreamerAssetPipeline> GStreamerPlayerAsset::pipelineForItem() {
  std::lock_guard lock(mutex_);
  // The asset's learning pipeline goes to the first item that asks; later items get a pipeline
  // with a null findings handler.
  if (untaken_) return std::exchange(untaken_, nullptr);
  // No load has begun: this item's own pipeline learns the source for later loads, and is not kept
  // in untaken_.
  if (!loaded_ && !learning_) return learnFromNewPipelineLocked();
  return GStreamerAssetPipeline::create(url_.absoluteString(), nullptr);
}

std::shared_ptr<GStreamerAssetPipeline> GStreamerPlayerAsset::learnFromNewPipelineLocked() {
  auto pipeline = GStreamerAssetPipeline::create(
      url_.absoluteString(), [weakSelf = weak_from_this()](const GStreamerAssetPipeline::Findings& findings) {
        if (const auto self = weakSelf.lock()) self->learned(findings);
      });
  learning_ = pipeline != nullptr;
  if (!pipeline) {
    loaded_ = true;
    error_ = Error(kGStreamerPlayerErrorDomain, kGStreamerPlayerErrorUnavailable,
                   {{kLocalizedDescriptionKey, std::string(kGStreamerUnavailableMessage)}});
    finishLoadsLocked();
  }
  return pipeline;
}

void GStreamerPlayerAsset::learned(const GStreamerAssetPipeline::Findings& findings) {
  std::lock_guard lock(mutex_);
  learning_ = false;
  // Told after the load gave up: what it answered stands.
  if (loaded_) return;
  if (!findings.learned) {
    // Its item let the pipeline go before it prerolled.
    if (!completionHandlers_.empty()) untaken_ = learnFromNewPipelineLocked();
    return;
  }
  loaded_ = true;
  duration_ = findings.duration;
  naturalSize_ = findings.naturalSize;
  error_ = findings.error;
  finishLoadsLocked();
}

void GStreamerPlayerAsset::finishLoadsLocked() {
  // std::exchange empties the list before posting, so each handler is posted once.
  for (auto& handler : std::exchange(completionHandlers_, {})) DispatchQueue::global()->async(std::move(handler));
}

MediaTime GStreamerPlayerAsset::duration() const {
  std::lock_guard lock(mutex_);
  return duration_;
}

Size GStreamerPlayerAsset::naturalSize() const {
  std::lock_guard lock(mutex_);
  return naturalSize_;
}

std::optional<Error> GStreamerPlayerAsset::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace plexora::platform

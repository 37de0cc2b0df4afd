#include "platform/media/GStreamerAssetPipeline.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace plexora::platform {

// What the pipeline's handlers share with their owner, on GStreamer's
// threads: what they told before an item adopted the pipeline, and the
// item's handlers after.
struct GStreamerAssetPipeline::Relay {
  std::mutex mutex;  // the fields below
  std::vector<GStreamerPipelineEvent> told;
  std::shared_ptr<Image> frame;
  MediaTime frameTime = MediaTime::zero();
  GStreamerPipeline::EventHandler onEvent;
  GStreamerPipeline::FrameHandler onFrame;
  bool prerolled = false;
  std::optional<Error> error;
  bool learns = false;  // it has a findings handler
  bool learningAsked = false;
  // Set once made: a pipeline may fail while it is being made.
  std::weak_ptr<GStreamerAssetPipeline> owner;

  // Once the pipeline has prerolled or failed, asks the global queue to
  // learn: GStreamer's threads may not ask the pipeline, nor let its owner
  // go, which would wait for them.
  void askToLearnLocked() {
    if (!learns || learningAsked || (!prerolled && !error)) return;
    auto self = owner.lock();
    if (!self) return;
    learningAsked = true;
    DispatchQueue::global()->async([self = std::move(self)] {
      std::lock_guard learning(self->learnMutex_);
      self->learnLocked(false);
    });
  }

  // Kept for the item to come: one of each kind (the latest buffering
  // level), in the order they came.
  void keep(const GStreamerPipelineEvent& event) {
    const auto sameKind = [&](const GStreamerPipelineEvent& kept) { return kept.kind == event.kind; };
    if (event.kind == GStreamerPipelineEvent::Kind::kBuffering) std::erase_if(told, sameKind);
    if (std::none_of(told.begin(), told.end(), sameKind)) told.push_back(event);
  }
};

GStreamerAssetPipeline::GStreamerAssetPipeline(FindingsHandler onFindings)
    : onFindings_(std::move(onFindings)), relay_(std::make_shared<Relay>()) {}

std::shared_ptr<GStreamerAssetPipeline> GStreamerAssetPipeline::create(const std::string& uri,
                                                                       FindingsHandler onFindings) {
  std::shared_ptr<GStreamerAssetPipeline> self(new GStreamerAssetPipeline(std::move(onFindings)));
  self->relay_->learns = static_cast<bool>(self->onFindings_);
  // The handlers hold the relay, never their owner: the pipeline they
  // belong to is the owner's.
  auto onEvent = [relay = self->relay_](const GStreamerPipelineEvent& event) {
    std::lock_guard lock(relay->mutex);
    if (event.kind == GStreamerPipelineEvent::Kind::kPrerolled) relay->prerolled = true;
    if (event.kind == GStreamerPipelineEvent::Kind::kError && !relay->error) {
      relay->error = event.error.value_or(Error(kGStreamerPlayerErrorDomain, 0));
    }
    relay->askToLearnLocked();
    if (relay->onEvent) {
      relay->onEvent(event);
    } else {
      relay->keep(event);
    }
  };
  auto onFrame = [relay = self->relay_](std::shared_ptr<Image> frame, MediaTime time) {
    std::lock_guard lock(relay->mutex);
    if (relay->onFrame) {
      relay->onFrame(std::move(frame), time);
    } else {
      relay->frame = std::move(frame);
      relay->frameTime = time;
    }
  };
  self->pipeline_ = GStreamerPipeline::create(uri, std::move(onEvent), std::move(onFrame));
  if (!self->pipeline_) return nullptr;
  std::lock_guard lock(self->relay_->mutex);
  self->relay_->owner = self;
  self->relay_->askToLearnLocked();
  return self;
}

GStreamerAssetPipeline::~GStreamerAssetPipeline() {
  if (pipeline_) stop();
}

void GStreamerAssetPipeline::learnLocked(bool stopping) {
  if (told_ || !onFindings_) return;
  Findings findings;
  bool prerolled = false;
  {
    std::lock_guard lock(relay_->mutex);
    prerolled = relay_->prerolled;
    findings.error = relay_->error;
  }
  findings.learned = findings.error || (prerolled && !stopped_);
  if (!findings.learned && !stopping) return;
  if (findings.learned && !findings.error) {
    if (pipeline_->hasPlayableStreams()) {
      findings.duration = pipeline_->duration().value_or(MediaTime::zero());
      findings.naturalSize = pipeline_->pictureSize().value_or(Size{});
    } else {
      findings.error = Error(kGStreamerPlayerErrorDomain, kGStreamerPlayerErrorNothingToPlay,
                             {{kLocalizedDescriptionKey, std::string(kGStreamerNothingToPlayMessage)}});
    }
  }
  told_ = true;
  DispatchQueue::global()->async([handler = onFindings_, findings] { handler(findings); });
}

GStreamerPipeline& GStreamerAssetPipeline::adopt(GStreamerPipeline::EventHandler onEvent,
                                                 GStreamerPipeline::FrameHandler onFrame) {
  std::lock_guard lock(relay_->mutex);
  relay_->onEvent = std::move(onEvent);
  relay_->onFrame = std::move(onFrame);
  if (relay_->frame && relay_->onFrame) relay_->onFrame(std::exchange(relay_->frame, nullptr), relay_->frameTime);
  if (relay_->onEvent) {
    for (const GStreamerPipelineEvent& event : relay_->told) relay_->onEvent(event);
  }
  relay_->told.clear();
  return *pipeline_;
}

void GStreamerAssetPipeline::stop() {
  {
    std::lock_guard learning(learnMutex_);
    if (stopped_) return;
    // Once stopped, the pipeline no longer tells what it holds.
    learnLocked(true);
    stopped_ = true;
  }
  pipeline_->stop();
}

}  // namespace plexora::platform

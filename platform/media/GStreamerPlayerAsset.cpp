#include "platform/media/GStreamerPlayerAsset.h"

#include <chrono>
#include <condition_variable>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/media/GStreamerPipeline.h"

namespace plexora::platform {

namespace {

// Real time a source may take to preroll before the load gives up on it.
constexpr std::chrono::seconds kDiscoveryTimeout{30};
constexpr const char* kDiscoveryFailedMessage = "The video could not be read";

// What a prerolling pipeline tells, shared with GStreamer's threads.
struct GStreamerDiscovery {
  std::mutex mutex;
  std::condition_variable told;
  bool prerolled = false;
  std::optional<Error> error;
  std::optional<Size> pictureSize;
};

}  // namespace

std::shared_ptr<GStreamerPlayerAsset> GStreamerPlayerAsset::create(URL url) {
  return std::shared_ptr<GStreamerPlayerAsset>(new GStreamerPlayerAsset(std::move(url)));
}

void GStreamerPlayerAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& /*keys*/,
                                                           std::function<void()> completionHandler) {
  DispatchQueue::global()->async([self = shared_from_this(), completionHandler = std::move(completionHandler)] {
    self->discover();
    if (completionHandler) completionHandler();
  });
}

void GStreamerPlayerAsset::discover() {
  // The pipeline that plays the source reads it: its edits, its damage and
  // its presentation's duration are the ones playback will have.
  const auto discovery = std::make_shared<GStreamerDiscovery>();
  auto pipeline = GStreamerPipeline::create(
      url_.absoluteString(),
      [discovery](const GStreamerPipelineEvent& event) {
        std::lock_guard lock(discovery->mutex);
        if (event.kind == GStreamerPipelineEvent::Kind::kPrerolled) discovery->prerolled = true;
        if (event.kind == GStreamerPipelineEvent::Kind::kError && !discovery->error) discovery->error = event.error;
        discovery->told.notify_all();
      },
      [discovery](std::shared_ptr<Image> frame, MediaTime) {
        std::lock_guard lock(discovery->mutex);
        if (!discovery->pictureSize) {
          discovery->pictureSize = Size{static_cast<double>(frame->pixelWidth()), static_cast<double>(frame->pixelHeight())};
        }
      });
  std::optional<Error> error;
  std::optional<Size> pictureSize;
  bool prerolled = false;
  if (pipeline != nullptr) {
    std::unique_lock lock(discovery->mutex);
    discovery->told.wait_for(lock, kDiscoveryTimeout, [&] { return discovery->prerolled || discovery->error; });
    error = discovery->error;
    prerolled = discovery->prerolled;
    pictureSize = discovery->pictureSize;
  }
  const bool made = pipeline != nullptr;
  const bool playable = made && prerolled && !error && pipeline->hasPlayableStreams();
  const std::optional<MediaTime> duration = playable ? pipeline->duration() : std::nullopt;
  pipeline.reset();
  std::lock_guard lock(mutex_);
  if (!made) {
    error_ = Error(kGStreamerPlayerErrorDomain, kGStreamerPlayerErrorUnavailable,
                   {{kLocalizedDescriptionKey, std::string(kGStreamerUnavailableMessage)}});
  } else if (error) {
    error_ = error;
  } else if (!playable) {
    error_ = Error(kGStreamerPlayerErrorDomain, prerolled ? kGStreamerPlayerErrorNothingToPlay : 0,
                   {{kLocalizedDescriptionKey,
                     std::string(prerolled ? kGStreamerNothingToPlayMessage : kDiscoveryFailedMessage)}});
  } else {
    if (duration) duration_ = *duration;
    if (pictureSize) naturalSize_ = *pictureSize;
  }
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

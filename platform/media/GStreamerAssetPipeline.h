// The one pipeline that plays a system-player asset's source, made by the
// asset before or with the item that plays it, so that the source is read
// once. Until an item adopts it, it keeps what the pipeline tells (each
// event kind's first, the latest buffering level, the newest frame) and
// replays that to the item's handlers, which get everything after. At the
// first preroll or error it learns the source for its asset (the
// presentation's duration, the picture's size, why it cannot be played)
// and tells it once; stopped before either, it tells it learned nothing.
//
// Thread safety: every member may be called from any thread, but not from
// inside a pipeline's handler. The findings handler runs on the
// default-priority global queue; the adopted handlers as the pipeline's.
// Ownership: held through std::shared_ptr by its asset until an item adopts
// it, then by the item; it owns its pipeline, and stops it when it goes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/Geometry.h"

namespace plexora::platform {

class GStreamerAssetPipeline final : public std::enable_shared_from_this<GStreamerAssetPipeline> {
 public:
  struct Findings {
    // False when the pipeline was stopped before it prerolled or failed.
    bool learned = false;
    std::optional<Error> error;
    MediaTime duration = MediaTime::zero();
    // Zero without pictures.
    Size naturalSize;
  };
  using FindingsHandler = std::function<void(const Findings&)>;

  // Null when GStreamer or its playbin cannot be had. The pipeline starts
  // prerolling at once; without a findings handler it learns nothing.
  static std::shared_ptr<GStreamerAssetPipeline> create(const std::string& uri, FindingsHandler onFindings);
  ~GStreamerAssetPipeline();
  GStreamerAssetPipeline(const GStreamerAssetPipeline&) = delete;
  GStreamerAssetPipeline& operator=(const GStreamerAssetPipeline&) = delete;

  // For the item that plays it, once: what the pipeline told so far is
  // handed to these handlers first, in the order it came.
  GStreamerPipeline& adopt(GStreamerPipeline::EventHandler onEvent, GStreamerPipeline::FrameHandler onFrame);
  // Stops the pipeline for good, having learned what its preroll showed.
  void stop();

 private:
  struct Relay;
  explicit GStreamerAssetPipeline(FindingsHandler onFindings);
  // Tells the findings unless told before: from the preroll or error the
  // pipeline told, or, when `stopping`, that there were none. Call with
  // learnMutex_ held.
  void learnLocked(bool stopping);

  const FindingsHandler onFindings_;
  std::shared_ptr<Relay> relay_;
  std::unique_ptr<GStreamerPipeline> pipeline_;

  // Held while the pipeline is asked what it learned, so that no stop
  // comes between.
  std::mutex learnMutex_;
  bool told_ = false;     // under learnMutex_
  bool stopped_ = false;  // under learnMutex_
};

}  // namespace plexora::platform

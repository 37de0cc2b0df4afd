// The system player's asset on Linux: a URL, and what the pipeline that
// plays it learns of it at its first preroll (the presentation's duration,
// the picture's size, a failure). The source is read once: the pipeline
// the asset makes to learn it is the one the first item made from it plays
// (GStreamerAssetPipeline), whether the item comes before the load or
// after; each later item has one of its own. Where the item let its
// pipeline go before it had prerolled, a load still waiting makes another.
//
// Thread safety: every member may be called from any thread; a load's
// handler runs on the default-priority global queue. A load that has not
// learned the source in 30 s of the platform clock fails (error 0).
// Ownership: held through std::shared_ptr; a load does not keep the asset
// alive: releasing it stops the pipeline no item has taken, and the
// handlers of loads still waiting are not run.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerAssetPipeline.h"
#include "platform/media/SystemPlayer.h"

namespace plexora::platform {

class GStreamerPlayerAsset final : public SystemPlayerAsset, public std::enable_shared_from_this<GStreamerPlayerAsset> {
 public:
  static std::shared_ptr<GStreamerPlayerAsset> create(URL url);
  ~GStreamerPlayerAsset() override;
  GStreamerPlayerAsset(const GStreamerPlayerAsset&) = delete;
  GStreamerPlayerAsset& operator=(const GStreamerPlayerAsset&) = delete;

  const URL& url() const { return url_; }

  // The keys are not looked at: one preroll learns everything.
  void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys,
                                       std::function<void()> completionHandler) override;
  MediaTime duration() const override;
  // A load already under way still runs its handler; its results are kept.
  void cancelLoading() override {}
  Size naturalSize() const override;
  std::optional<Error> error() const override;

  // For an item made from the asset: the pipeline that plays the source,
  // prerolling or prerolled, for the item to adopt. Null when GStreamer
  // cannot be had.
  std::shared_ptr<GStreamerAssetPipeline> pipelineForItem();

 private:
  explicit GStreamerPlayerAsset(URL url) : url_(std::move(url)) {}
  // A pipeline that tells the asset what it learns; none when GStreamer
  // cannot be had, which the asset then has learned. Call with mutex_ held.
  std::shared_ptr<GStreamerAssetPipeline> learnFromNewPipelineLocked();
  void learned(const GStreamerAssetPipeline::Findings& findings);
  // The first load has waited its longest: it fails, unless it has
  // learned the source meanwhile.
  void timedOut();
  // Runs the waiting loads' handlers. Call with mutex_ held.
  void finishLoadsLocked();

  const URL url_;
  mutable std::mutex mutex_;  // the fields below
  MediaTime duration_ = MediaTime::zero();
  Size naturalSize_;
  std::optional<Error> error_;
  bool loaded_ = false;
  // A pipeline of the asset's is on its way to its first preroll.
  bool learning_ = false;
  // The asset's pipeline, until an item adopts it.
  std::shared_ptr<GStreamerAssetPipeline> untaken_;
  std::vector<std::function<void()>> completionHandlers_;
  // The wakeup that ends the first load, and the clock it was set on.
  std::shared_ptr<Clock> timeoutClock_;
  Clock::WakeupId timeout_ = 0;
};

}  // namespace plexora::platform

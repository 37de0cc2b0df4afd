// What a GStreamer pipeline under test reported: each kind of event
// counted as GStreamer's threads hand it over, and a bounded wait for a
// count. Any thread; the test owns it and outlives the pipeline's handlers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/media/GStreamerPipeline.h"

namespace plexora::testing {

class GStreamerPipelineReports {
 public:
  using Kind = platform::GStreamerPipelineEvent::Kind;

  // Long enough for GStreamer's threads on a loaded machine; only reached
  // when the pipeline misbehaves.
  static constexpr std::chrono::seconds kGenerousWait{30};

  void add(Kind kind) {
    std::lock_guard lock(mutex_);
    ++counts_[static_cast<int>(kind)];
    changed_.notify_all();
  }
  int count(Kind kind) {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<int>(kind)];
  }
  bool waitFor(Kind kind, int atLeast) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGenerousWait, [&] { return counts_[static_cast<int>(kind)] >= atLeast; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int counts_[static_cast<int>(Kind::kDurationChanged) + 1] = {};
};

}  // namespace plexora::testing

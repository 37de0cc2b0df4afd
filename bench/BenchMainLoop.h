// What the programs that play an ad in process share: the process's CPU
// time, medians of turns, and running the main loop until the video engine
// has done what it was asked.
//
// Thread safety: main thread only (the thread that runs platform::MainLoop).
#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoop.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/render/QNVRenderingThread.h"

namespace plexora::bench {

using SteadyClock = std::chrono::steady_clock;

inline constexpr double kMainLoopWaitSeconds = 30.0;
// Polling step while waiting for a moment (a first frame): the resolution of
// the time measured.
inline constexpr double kMainLoopPollSeconds = 0.001;

inline double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The upper median; 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The media state queue and the main queue have run what was queued on them.
inline void settle() {
  QNVMediaStateQueue()->sync([] {});
  platform::DispatchQueue::settle();
}

inline bool waitFor(const std::function<bool()>& done, double seconds = kMainLoopWaitSeconds) {
  return platform::MainLoop::instance().runUntil(done, seconds);
}

// Runs the main loop in small steps until `done`, so the moment it turns
// true is known to within a step even when nothing is queued.
inline bool pollFor(const std::function<bool()>& done, double seconds = kMainLoopWaitSeconds) {
  const auto start = SteadyClock::now();
  while (!done()) {
    if (secondsSince(start) > seconds) return false;
    platform::MainLoop::instance().runOnce(kMainLoopPollSeconds);
  }
  return true;
}

// The main loop for `seconds` of real time, serving what arrives.
inline void runFor(double seconds) {
  platform::MainLoop::instance().runUntil([] { return false; }, seconds);
}

// Engine layers end on their rendering thread: waits for what it was asked
// to do so far.
inline void drainRenderingThread() {
  auto drained = std::make_shared<std::atomic<bool>>(false);
  QNVRenderingThread::renderingThreadAllowingAppInactivePlayback(false)->performBlock([drained] { *drained = true; });
  waitFor([&] { return drained->load(); });
  settle();
}

}  // namespace plexora::bench

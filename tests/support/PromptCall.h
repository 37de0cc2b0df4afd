// A call that must return promptly: it runs on the calling thread while a
// watchdog waits beside it. One that has not returned within the watchdog's
// bound would never return (a deadlock): the watchdog names it and ends the
// test program, which a hang would otherwise stall until the suite's own
// limit. One that returns is expected within the prompt bound.
// Any thread; the call's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plexora::testing {

// A loaded machine under a sanitizer may take this long over a change of
// GStreamer's state; a deadlock takes for ever.
inline constexpr std::chrono::seconds kPromptCallSeconds{5};
inline constexpr std::chrono::seconds kPromptCallWatchdogSeconds{60};

inline void expectPromptCall(const std::string& what, const std::function<void()>& call) {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!returned.wait_for(lock, kPromptCallWatchdogSeconds, [&] { return done; })) {
      std::fprintf(stderr, "%s did not return in %lld s: the calling thread is stuck\n", what.c_str(),
                   static_cast<long long>(kPromptCallWatchdogSeconds.count()));
      std::abort();
    }
  });
  const auto started = std::chrono::steady_clock::now();
  call();
  const auto took = std::chrono::steady_clock::now() - started;
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  returned.notify_one();
  watchdog.join();
  EXPECT_LT(took, kPromptCallSeconds) << what << " took "
                                      << std::chrono::duration<double>(took).count() << " s";
}

}  // namespace plexora::testing

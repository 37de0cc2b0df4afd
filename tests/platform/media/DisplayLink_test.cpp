// The display link's life after it is stopped for good.
#include "platform/media/DisplayLink.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace plexora::platform {
namespace {

// An owner may keep an invalidated link and go on pausing and resuming it:
// it stays paused and never ticks again.
TEST(DisplayLinkTest, AnInvalidatedLinkStaysPausedWhenResumed) {
  const auto clock = std::make_shared<ManualClock>();
  ScopedClock scoped{clock};
  int ticks = 0;
  std::mutex mutex;
  std::vector<Task> queued;
  const auto runQueued = [&] {
    std::vector<Task> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(queued);
    }
    for (auto& task : tasks) task();
  };
  const auto link = DisplayLink::create([&](DisplayLink&) { ++ticks; });
  link->addToRunLoop([&](Task task) {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(task));
  });
  link->setPaused(false);
  clock->advance(1.0 / DisplayLink::kRefreshRate + 1e-6);
  runQueued();
  ASSERT_EQ(ticks, 1);

  link->invalidate();
  EXPECT_TRUE(link->isPaused());
  link->setPaused(false);
  EXPECT_TRUE(link->isPaused());
  clock->advance(1.0);
  runQueued();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace plexora::platform

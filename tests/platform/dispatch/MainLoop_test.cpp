/*
 * Tests the main-thread loop that runs tasks posted to DispatchQueue::main(). Nothing posted there
 * runs until the main thread drives the loop through runOnce, runUntil or run. runOnce runs one
 * batch and returns how many tasks it ran, runUntil keeps running batches until a condition holds
 * or a timeout passes, and run keeps going until quit. wakeupFd is readable while tasks wait, so a
 * host's own poll loop can watch it. Driving the loop from any other thread throws.
 */
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTest.h"

namespace plexora::platform {
namespace {

using testing::DispatchTest;
using testing::kGenerousWaitSeconds;

using MainLoopTest = DispatchTest;

// Polls with a zero timeout so the check never blocks, and answers true only when the one
// descriptor reports POLLIN.
bool isReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// runOnce takes only the tasks queued when it starts: "a" queues "c" while it runs, so the first
// batch is "a" and "b" (2), "c" waits for the next call (1), and an empty queue gives 0.
TEST_F(MainLoopTest, RunOnceRunsOnlyTheTasksQueuedWhenItStarted) {
  auto& loop = MainLoop::instance();
  std::vector<std::string> order;
  DispatchQueue::main()->async([&] {
    order.push_back("a");
    DispatchQueue::main()->async([&] { order.push_back("c"); });
  });
  DispatchQueue::main()->async([&] { order.push_back("b"); });

  EXPECT_EQ(loop.runOnce(), 2);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(loop.runOnce(), 1);
  EXPECT_EQ(loop.runOnce(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

// Whatever the nested runOnce inside "outer" picks up, "second" and "third" must each run once,
// after "outer" and in the order they were queued.
TEST_F(MainLoopTest, ANestedRunKeepsTheMainQueueInOrder) {
  auto& loop = MainLoop::instance();
  std::vector<std::string> order;
  DispatchQueue::main()->async([&] {
    order.push_back("outer");
    loop.runOnce();
  });
  DispatchQueue::main()->async([&] { order.push_back("second"); });
  DispatchQueue::main()->async([&] { order.push_back("third"); });
  loop.runOnce();
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "second", "third"}));
}

// Two queued tasks make the descriptor readable, and a batch that drains the queue makes it
// unreadable again.
TEST_F(MainLoopTest, WakeupFdIsReadableExactlyWhileTasksWait) {
  auto& loop = MainLoop::instance();
  int fd = loop.wakeupFd();
  EXPECT_FALSE(isReadable(fd));
  DispatchQueue::main()->async([] {});
  DispatchQueue::main()->async([] {});
  EXPECT_TRUE(isReadable(fd));
  loop.runOnce();
  EXPECT_FALSE(isReadable(fd));

  // Readable again when a task queues another while running.
  DispatchQueue::main()->async([] { DispatchQueue::main()->async([] {}); });
  // This batch ran only the outer task, so the task it queued is still waiting and the descriptor
  // stays readable until the next batch.
  loop.runOnce();
  EXPECT_TRUE(isReadable(fd));
  loop.runOnce();
  EXPECT_FALSE(isReadable(fd));
}

// The poster may queue its task before or after runOnce starts waiting, so the test loops until
// the task has run. runOnce with a timeout waits up to that long and returns how many tasks it
// ran, which must add up to exactly 1.
TEST_F(MainLoopTest, RunOnceWaitsForATaskFromAnotherThread) {
  std::atomic<bool> ran{false};
  std::thread poster([&] { DispatchQueue::main()->async([&] { ran = true; }); });
  int total = 0;
  while (!ran && total == 0) {
    total += MainLoop::instance().runOnce(kGenerousWaitSeconds);
  }
  poster.join();
  EXPECT_EQ(total, 1);
  EXPECT_TRUE(ran);
}

TEST_F(MainLoopTest, RunUntilAnswersWhetherTheConditionCameTrue) {
  auto& loop = MainLoop::instance();
  // A condition that never holds makes runUntil give up after 0.02 s and return false.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.02));

  std::atomic<bool> flag{false};
  // No main-queue task ever wakes the loop here, so runUntil must notice the condition by itself
  // before the timeout runs out.
  DispatchQueue::global()->async([&] { flag = true; });  // Never touches main.
  EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, kGenerousWaitSeconds));
}

// A host loop whose flag stays set calls runUntil with a condition already
// true: each call must still run what is queued, or the library starves.
TEST_F(MainLoopTest, RunUntilRunsABatchEvenWhenTheConditionAlreadyHolds) {
  auto& loop = MainLoop::instance();
  int ran = 0;
  DispatchQueue::main()->async([&] { ++ran; });
  DispatchQueue::main()->async([&] { ++ran; });
  EXPECT_TRUE(loop.runUntil([] { return true; }, 1.0));
  EXPECT_EQ(ran, 2);

  DispatchQueue::main()->async([&] { ++ran; });
  EXPECT_TRUE(loop.runUntil([] { return true; }, 0.0)) << "a condition that holds wins over a spent timeout";
  EXPECT_EQ(ran, 3);
}

TEST_F(MainLoopTest, RunReturnsAfterQuitFromAnyThread) {
  auto& loop = MainLoop::instance();
  // quit comes from a pool thread, possibly before run has even started, and run must still
  // return.
  DispatchQueue::global()->async([&] { loop.quit(); });
  loop.run();

  bool ranBeforeQuit = false;
  // The second round quits from inside a main-queue task, so run has to return after the task it
  // is running.
  DispatchQueue::main()->async([&] {
    ranBeforeQuit = true;
    loop.quit();
  });
  loop.run();
  EXPECT_TRUE(ranBeforeQuit);
}

// Each of the three entry points is called from a thread other than the main one and must throw
// std::logic_error, giving 3 refusals.
TEST_F(MainLoopTest, RunningOffTheMainThreadThrows) {
  int refusals = 0;
  std::thread other([&] {
    auto& loop = MainLoop::instance();
    try {
      loop.runOnce();
    } catch (const std::logic_error&) {
      ++refusals;
    }
    try {
      loop.runUntil([] { return true; });
    } catch (const std::logic_error&) {
      ++refusals;
    }
    try {
      loop.run();
    } catch (const std::logic_error&) {
      ++refusals;
    }
  });
  other.join();
  EXPECT_EQ(refusals, 3);
}

}  // namespace
}  // namespace plexora::platform

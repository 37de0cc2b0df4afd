// The library's threads at the process's exit: a task queued before the
// exit but not started yet never starts beside the exit handlers, and one
// already running is let finish first.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThreadCheck.h"

namespace plexora::platform {
namespace {

// Long enough for any task let go beside the exit to start in that time.
constexpr auto kExitHandlerLength = std::chrono::milliseconds(300);
constexpr auto kRunningTaskLength = std::chrono::milliseconds(100);
constexpr int kStartedDuringExit = 3;
constexpr int kRunningTaskCutShort = 4;
constexpr unsigned kRunLimitSeconds = 20;

std::atomic<bool> runningTaskStarted = false;
std::atomic<bool> runningTaskFinished = false;

// Registered before the library's own handler, so it runs after it: a
// slow exit handler, as the host's and the libraries' destructors are.
void slowExitHandler() {
  std::this_thread::sleep_for(kExitHandlerLength);
  if (!runningTaskFinished) std::_Exit(kRunningTaskCutShort);
}

void runningTask() {
  runningTaskStarted = true;
  std::this_thread::sleep_for(kRunningTaskLength);
  runningTaskFinished = true;
}

void startedDuringExit() { std::_Exit(kStartedDuringExit); }

// Registered after the library's first task, as the destructors of statics
// made later are, and those of a library a task opens while it loads: it
// runs before the handler installed with that task.
void laterExitHandler() {
  if (!runningTaskFinished) std::_Exit(kRunningTaskCutShort);
}

void exitWhileATaskRunsAfterAHostsCall() {
  ::alarm(kRunLimitSeconds);
  requireMainThread("ExitGateTest");
  const auto queue = DispatchQueue::createSerial("exit gate test");
  queue->async(runningTask);
  queue->async(startedDuringExit);
  while (!runningTaskStarted) std::this_thread::yield();
  std::atexit(laterExitHandler);
  std::exit(0);
}

struct ExitCase {
  const char* threads;
  // Starts runningTask() and queues startedDuringExit() behind it, on the
  // threads under test.
  std::function<void()> start;
};

void exitWhileATaskRunsAndAnotherWaits(const ExitCase& test) {
  ::alarm(kRunLimitSeconds);
  std::atexit(slowExitHandler);
  test.start();
  while (!runningTaskStarted) std::this_thread::yield();
  std::exit(0);
}

TEST(ExitGate, NoTaskStartsOnceTheProcessExitsAndTheRunningOneFinishesFirst) {
  // A new start of this program: the statement's exit handler must be
  // registered before any task of the library ran.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ExitCase cases[] = {
      {"a serial queue on the pool",
       [] {
         const auto queue = DispatchQueue::createSerial("exit gate test");
         queue->async(runningTask);
         queue->async(startedDuringExit);
       }},
      {"the system clock's wakeups",
       [] {
         const auto clock = Clock::current();
         const double now = clock->monotonicTime();
         clock->scheduleWakeup(now, runningTask);
         clock->scheduleWakeup(now, startedDuringExit);
       }},
  };
  for (const ExitCase& test : cases) {
    SCOPED_TRACE(test.threads);
    EXPECT_EXIT(exitWhileATaskRunsAndAnotherWaits(test), ::testing::ExitedWithCode(0), "");
  }
}

TEST(ExitGate, AHostsExitClosesItBeforeTheHandlersRegisteredSinceTheFirstTask) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWhileATaskRunsAfterAHostsCall(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plexora::platform

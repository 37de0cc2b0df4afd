// Keeps the library's threads from running work beside the process's exit.
//
// Once a host's main returns (or exit() is called), the exit handlers run:
// static destructors, then the loader finalising every library. A task the
// library's threads start then (a layer's last release on the rendering
// thread, a queue's task on a pool worker) races them: it may use what a
// destructor just ended, or open a library while the loader holds its lock.
// So each task on those threads runs inside a TaskScope, and an exit handler
// installed with the first scope closes the gate: no task starts after it,
// and the handler waits, at most kRunningTaskWaitSeconds, for the tasks
// already running, a task waiting in a dispatch primitive not counted (what
// it waits for may never come). A thread that would start one waits instead
// until the process ends, its task and what that holds untouched.
//
// One exception keeps the exit from waiting on itself: while the exiting
// thread waits in a dispatch primitive for the library's work (an exit
// handler's sync() onto a library queue) or joins one of these threads,
// tasks start again, as they would have; that work runs while the exiting
// thread waits, not beside it.
//
// Thread safety: any thread.
// Ownership: one gate for the process, never destroyed: its threads wait on
// it until the process ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plexora::platform {

class ExitGate {
 public:
  // Only a task that neither ends nor waits in a dispatch primitive takes
  // that long; a layer's first GL set-up, which loads the driver, takes
  // seconds on a loaded machine.
  static constexpr double kRunningTaskWaitSeconds = 10.0;

  static ExitGate& instance();

  // Closes the gate when the process's initial thread calls exit() (or
  // returns from main), before any exit handler runs: its thread-local
  // objects end first. The handler installed with the first task runs only
  // after every handler registered later (the destructors of statics made
  // since, and those a library being opened on a library thread registers
  // as it loads), which would otherwise run beside the tasks. Called on
  // that thread, at each of the host's calls; elsewhere it does nothing.
  static void closeFirstAtExitOfThisThread();
  ExitGate(const ExitGate&) = delete;
  ExitGate& operator=(const ExitGate&) = delete;

  // One task of a library thread: the constructor waits for good once the
  // process is exiting.
  class TaskScope {
   public:
    TaskScope();
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
  };

  // Marks a wait of the calling thread for other work (a dispatch
  // primitive's, a join): the thread's tasks do not count as running
  // meanwhile, and on the exiting thread it lets tasks start.
  class ExitWaitScope {
   public:
    ExitWaitScope();
    ~ExitWaitScope();
    ExitWaitScope(const ExitWaitScope&) = delete;
    ExitWaitScope& operator=(const ExitWaitScope&) = delete;

   private:
    int pausedTasks_ = 0;
    bool exiting_ = false;
  };

 private:
  // Ends with the initial thread's thread-local objects, which exit() ends
  // before it runs the exit handlers.
  struct CloseAtThreadEnd {
    ~CloseAtThreadEnd();
  };

  ExitGate() = default;
  static void close();
  void enter();
  void leave();
  // Called after running_ fell, to wake the exit handler.
  void notifyIfClosed();

  std::mutex mutex_;
  std::condition_variable changed_;
  // Atomic so that a task passes without the lock until the exit began:
  // a task counts itself in running_ before it reads closed_, the exit
  // handler sets closed_ before it reads running_.
  std::atomic<bool> closed_ = false;  // written under the mutex
  std::thread::id exitingThread_;
  int exitWaits_ = 0;  // the exiting thread's waits for the library's work
  std::atomic<int> running_ = 0;  // tasks inside a scope, not waiting
};

}  // namespace plexora::platform

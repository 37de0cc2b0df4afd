#include "platform/dispatch/ExitGate.h"

#include <chrono>
#include <cstdlib>

namespace plexora::platform {

namespace {
// The scopes the calling thread is inside: an exit called from a task must
// not wait for that task.
thread_local int tasksOnThisThread = 0;
}  // namespace

ExitGate& ExitGate::instance() {
  static ExitGate* const gate = new ExitGate;
  return *gate;
}

ExitGate::TaskScope::TaskScope() { instance().enter(); }

ExitGate::TaskScope::~TaskScope() { instance().leave(); }

ExitGate::ExitWaitScope::ExitWaitScope() {
  ExitGate& gate = instance();
  // Every dispatch wait passes here: no lock until the exit began.
  if (!gate.closed_.load()) return;
  std::lock_guard lock(gate.mutex_);
  if (gate.exitingThread_ != std::this_thread::get_id()) return;
  counted_ = true;
  ++gate.exitWaits_;
  gate.changed_.notify_all();
}

ExitGate::ExitWaitScope::~ExitWaitScope() {
  if (!counted_) return;
  ExitGate& gate = instance();
  std::lock_guard lock(gate.mutex_);
  --gate.exitWaits_;
}

void ExitGate::enter() {
  // Installed after the host's main began, so the handler runs before the
  // loader finalises the libraries and before the destructors of whatever
  // was made until now.
  static const bool installed = std::atexit(close) == 0;
  (void)installed;
  std::unique_lock lock(mutex_);
  if (closed_ && exitWaits_ == 0) {
    // A task inside another (a serial queue's drain job) waits here: the
    // outer one no longer runs either.
    running_ -= tasksOnThisThread;
    changed_.notify_all();
    changed_.wait(lock, [this] { return exitWaits_ > 0; });
    running_ += tasksOnThisThread;
  }
  ++running_;
  ++tasksOnThisThread;
}

void ExitGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
    --tasksOnThisThread;
  }
  changed_.notify_all();
}

void ExitGate::close() {
  ExitGate& gate = instance();
  std::unique_lock lock(gate.mutex_);
  gate.closed_ = true;
  gate.exitingThread_ = std::this_thread::get_id();
  const int own = tasksOnThisThread;
  gate.changed_.wait_for(lock, std::chrono::duration<double>(kRunningTaskWaitSeconds),
                         [&gate, own] { return gate.running_ <= own; });
}

}  // namespace plexora::platform

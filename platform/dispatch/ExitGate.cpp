#include "platform/dispatch/ExitGate.h"

#include <chrono>
#include <cstdlib>

#include <unistd.h>

namespace plexora::platform {

namespace {
// The scopes the calling thread is inside: an exit called from a task must
// not wait for that task, and a thread held back stops counting them all.
thread_local int tasksOnThisThread = 0;
}  // namespace

ExitGate::CloseAtThreadEnd::~CloseAtThreadEnd() { close(); }

void ExitGate::closeFirstAtExitOfThisThread() {
  if (::gettid() != ::getpid()) return;
  thread_local const CloseAtThreadEnd closer;
  (void)closer;
}

ExitGate& ExitGate::instance() {
  static ExitGate* const gate = new ExitGate;
  return *gate;
}

ExitGate::TaskScope::TaskScope() { instance().enter(); }

ExitGate::TaskScope::~TaskScope() { instance().leave(); }

ExitGate::ExitWaitScope::ExitWaitScope() : pausedTasks_(tasksOnThisThread) {
  ExitGate& gate = instance();
  if (pausedTasks_ > 0) {
    gate.running_ -= pausedTasks_;
    gate.notifyIfClosed();
  }
  // Every dispatch wait passes here: no lock until the exit began.
  if (!gate.closed_) return;
  std::lock_guard lock(gate.mutex_);
  if (gate.exitingThread_ != std::this_thread::get_id()) return;
  exiting_ = true;
  ++gate.exitWaits_;
  gate.changed_.notify_all();
}

ExitGate::ExitWaitScope::~ExitWaitScope() {
  ExitGate& gate = instance();
  gate.running_ += pausedTasks_;
  if (!exiting_) return;
  std::lock_guard lock(gate.mutex_);
  --gate.exitWaits_;
}

void ExitGate::enter() {
  // Installed after the host's main began, so the handler runs before the
  // loader finalises the libraries and before the destructors of whatever
  // was made until now.
  static const bool installed = std::atexit(close) == 0;
  (void)installed;
  ++tasksOnThisThread;
  ++running_;
  if (!closed_) return;
  std::unique_lock lock(mutex_);
  if (exitWaits_ > 0) return;
  // Held back, with any task this one runs inside (a serial queue's drain
  // job): none of them runs any more.
  running_ -= tasksOnThisThread;
  changed_.notify_all();
  changed_.wait(lock, [this] { return exitWaits_ > 0; });
  running_ += tasksOnThisThread;
}

void ExitGate::leave() {
  --tasksOnThisThread;
  --running_;
  notifyIfClosed();
}

void ExitGate::notifyIfClosed() {
  if (!closed_) return;
  // Under the lock, so the exit handler is either before its check of
  // running_ or waiting.
  std::lock_guard lock(mutex_);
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

/*
 * Runs a 60 Hz tick on the current Clock and hands each due tick to the run loop through its
 * performer. All mutable fields sit in a shared State behind one mutex. scheduleLocked arms one
 * clock wakeup at a time, and tick re-arms it before deciding whether to queue the callback.
 * Wakeups and queued tasks hold State only weakly, and the queued task reaches the link through
 * State's weak owner.
 */
#include "platform/media/DisplayLink.h"

#include <cmath>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace plexora::platform {

struct DisplayLink::State {
  mutable std::mutex mutex;
  Callback callback;
  RunLoopPerformer performer;
  bool paused = true;
  bool invalidated = false;
  bool tickQueued = false;
  int frameInterval = 1;
  int ticksSinceCallback = 0;
  double timestamp = 0.0;
  std::shared_ptr<Clock> wakeupClock;
  Clock::WakeupId wakeup = 0;
  bool wakeupPending = false;

  // A tick runs only while unpaused, not invalidated and on a run loop.
  bool shouldTickLocked() const { return !paused && !invalidated && performer != nullptr; }

  void cancelLocked() {
    // The wakeup is cancelled on the clock that armed it, which may differ from the current one.
    if (wakeupPending && wakeupClock) wakeupClock->cancelWakeup(wakeup);
    wakeupPending = false;
    wakeupClock.reset();
  }

  // Arms the wakeup for the next refresh after `after` on the grid.
  static void scheduleLocked(const std::shared_ptr<State>& state, double after) {
    if (!state->shouldTickLocked() || state->wakeupPending) return;
    std::shared_ptr<Clock> clock = Clock::current();
    // Picks the grid point strictly after `after`: 0.02 s gives floor(1.2)+1 = 2, so 2/60 s. The
    // 1e-9 keeps an exact 1/60 from flooring to 0 and firing on the same point.
    const double deadline = (std::floor(after * kRefreshRate + 1e-9) + 1.0) / kRefreshRate;
    state->wakeupClock = clock;
    state->wakeupPending = true;
    state->wakeup = clock->scheduleWakeup(deadline, [weakState = std::weak_ptr<State>(state), deadline] {
      if (auto locked = weakState.lock()) tick(locked, deadline);
    });
  }

  static void tick(const std::shared_ptr<State>& state, double deadline) {
    RunLoopPerformer performer;
    {
      std::lock_guard lock(state->mutex);
      state->wakeupPending = false;
      state->wakeupClock.reset();
      if (!state->shouldTickLocked()) return;
      // Re-arms before deciding on the callback, so skipped ticks still keep the timer running.
      scheduleLocked(state, deadline);
      // With frameInterval 3, counts 1 and 2 return and count 3 queues. A tick still queued makes
      // this one a dropped frame.
      if (++state->ticksSinceCallback < state->frameInterval || state->tickQueued) return;
      state->ticksSinceCallback = 0;
      state->tickQueued = true;
      performer = state->performer;
    }
    // Called outside the lock, so a performer that runs the task at once does not deadlock on the
    // mutex.
    performer([weakState = std::weak_ptr<State>(state), deadline] {
      auto locked = weakState.lock();
      if (!locked) return;
      Callback callback;
      // Holding the owner keeps the link alive through the callback.
      std::shared_ptr<DisplayLink> owner = locked->owner.lock();
      if (!owner) return;
      {
        std::lock_guard lock(locked->mutex);
        locked->tickQueued = false;
        if (locked->paused || locked->invalidated) return;
        locked->timestamp = deadline;
        callback = locked->callback;
      }
      // The callback runs unlocked, so it may call setPaused or invalidate.
      if (callback) callback(*owner);
    });
  }

  std::weak_ptr<DisplayLink> owner;
};

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
  std::shared_ptr<DisplayLink> link(new DisplayLink(std::move(callback)));
  // Set after construction, since the weak owner needs the owning shared_ptr.
  link->state_->owner = link;
  return link;
}

DisplayLink::DisplayLink(Callback callback) : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
}

DisplayLink::~DisplayLink() { invalidate(); }

void DisplayLink::addToRunLoop(RunLoopPerformer performer) {
  std::lock_guard lock(state_->mutex);
  if (state_->invalidated) return;
  state_->performer = std::move(performer);
  State::scheduleLocked(state_, Clock::current()->monotonicTime());
}

bool DisplayLink::isPaused() const {
  std::lock_guard lock(state_->mutex);
  return state_->paused;
}

void DisplayLink::setPaused(bool paused) {
  std::lock_guard lock(state_->mutex);
  if (state_->invalidated) return;
  state_->paused = paused;
  if (paused) {
    state_->cancelLocked();
  } else {
    State::scheduleLocked(state_, Clock::current()->monotonicTime());
  }
}

void DisplayLink::setFrameInterval(int interval) {
  std::lock_guard lock(state_->mutex);
  state_->frameInterval = interval < 1 ? 1 : interval;
}

void DisplayLink::invalidate() {
  // Declared before the lock, so the moved-out callback and performer are destroyed after the
  // mutex is released.
  Callback released;
  RunLoopPerformer performer;
  std::lock_guard lock(state_->mutex);
  state_->invalidated = true;
  state_->paused = true;
  state_->cancelLocked();
  released = std::move(state_->callback);
  performer = std::move(state_->performer);
}

double DisplayLink::timestamp() const {
  std::lock_guard lock(state_->mutex);
  return state_->timestamp;
}

}  // namespace plexora::platform

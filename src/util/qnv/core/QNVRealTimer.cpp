/*
 * Wraps a dispatch timer source in a timer that can be paused and resumed. The source is started
 * at creation and fires on the given queue. A mutex-guarded shared state decides whether each tick
 * runs the block or is only recorded as missed. A new timer is suspended until resume, which
 * delivers at most one missed tick by posting it to the same queue. The tick handler and that
 * posted work capture the shared state rather than the timer, so they never touch the timer object
 * itself. The manager's factory builds them.
 */
#include "util/qnv/core/QNVRealTimer.h"

namespace plexora {

namespace {
constexpr double kLeewaySeconds = 0.1;
constexpr double kRealTimerNanosecondsPerSecond = 1e9;
}  // namespace

// tickMissed is a flag, not a count, so any number of ticks missed while paused collapse into one
// delivery on resume.
struct QNVRealTimer::Shared {
  std::mutex mutex;
  std::function<void()> block;
  bool suspended = true;
  bool tickMissed = false;
};

std::shared_ptr<QNVRealTimer> QNVRealTimer::initWithInterval(uint64_t intervalNanoseconds, bool fireOnce,
                                                             platform::DispatchQueuePtr queue,
                                                             std::function<void()> block) {
  std::shared_ptr<QNVRealTimer> timer(new QNVRealTimer());
  timer->queue_ = queue;
  timer->shared_ = std::make_shared<Shared>();
  timer->shared_->block = std::move(block);
  timer->timer_ = platform::DispatchTimerSource::create(std::move(queue));
  // The block is copied under the lock and called after it is released, so a block that calls
  // pause or resume does not try to relock the non-recursive mutex.
  timer->timer_->setEventHandler([shared = timer->shared_] {
    std::function<void()> block;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->suspended) {
        shared->tickMissed = true;
        return;
      }
      block = shared->block;
    }
    if (block) block();
  });
  // For example, 500000000 ns gives 0.5 s; fireOnce sets the repeat interval to 0.
  const double interval = static_cast<double>(intervalNanoseconds) / kRealTimerNanosecondsPerSecond;
  timer->timer_->setTimer(interval, fireOnce ? 0.0 : interval, kLeewaySeconds);
  // The source runs from creation so that ticks keep their schedule; the
  // suspended flag holds them back until the owner resumes.
  timer->timer_->resume();
  return timer;
}

QNVRealTimer::~QNVRealTimer() { timer_->cancel(); }

void QNVRealTimer::resume() {
  bool deliverMissedTick = false;
  {
    std::lock_guard lock(shared_->mutex);
    // Resuming a timer that is already running returns without delivering anything.
    if (!shared_->suspended) return;
    shared_->suspended = false;
    deliverMissedTick = shared_->tickMissed;
    shared_->tickMissed = false;
  }
  if (deliverMissedTick) {
    // The missed tick is posted to the timer's queue rather than run inline, so the block always
    // runs there, like a normal tick.
    queue_->async([shared = shared_] {
      std::function<void()> block;
      {
        std::lock_guard lock(shared->mutex);
        block = shared->block;
      }
      if (block) block();
    });
  }
}

// The source keeps firing; ticks that arrive now only set tickMissed.
void QNVRealTimer::pause() {
  std::lock_guard lock(shared_->mutex);
  shared_->suspended = true;
}

std::shared_ptr<QNVTimer> QNVRealTimerManager::createTimerWithInterval(uint64_t intervalNanoseconds, bool fireOnce,
                                                                       platform::DispatchQueuePtr queue,
                                                                       std::function<void()> block) {
  return QNVRealTimer::initWithInterval(intervalNanoseconds, fireOnce, std::move(queue), std::move(block));
}

}  // namespace plexora

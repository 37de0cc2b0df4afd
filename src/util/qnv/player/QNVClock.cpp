/*
 * Drives player time from one control timebase and fires time observers off it. The clock starts
 * paused at zero. Resume and pause only switch the timebase rate between 1 and 0, and set moves
 * its time. An observer built by createTimeObserverWithInterval fires only after addTimeObserver
 * arms it, either on a repeating wall-clock dispatch timer or on a timer of the timebase, and each
 * firing goes through dispatchSourceFiredForTimeObserver on the media state queue. Suspending only
 * sets a flag, so the timer keeps running and its firings are recorded as missed. Removal stops
 * the timer and drops the observer from timeObservers_.
 */
#include "util/qnv/player/QNVClock.h"

#include <algorithm>
#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"

namespace plexora {

namespace {

constexpr const char* kResumingTimebaseFormat = "resuming timebase currentTime:%f";
constexpr const char* kPausingTimebaseFormat = "pausing timebase currentTime:%f";
constexpr const char* kResumingObserverFormat = "resuming observer:%p currentTime:%f";
constexpr const char* kSuspendingObserverFormat = "suspending observer:%p currentTime:%f";
constexpr const char* kRemovingObserverFormat = "removing observer:%p currentTime:%f";
constexpr const char* kNextFireTimeFailedFormat = "%s setting timer next fire time failed with error: %d";
// Slack allowed to the wall-clock timer around each firing, in seconds (5 ms).
constexpr double kWallClockLeewaySeconds = 0.005;

}  // namespace

std::shared_ptr<QNVRealClock> QNVRealClock::create() {
  // The constructor is reached directly rather than through make_shared, so the clock must be
  // owned by a shared_ptr for weak_from_this in the observer handlers to work.
  std::shared_ptr<QNVRealClock> clock(new QNVRealClock());
  clock->controlTimebase_ = platform::Timebase::create();
  // Rate 0 keeps the timebase still until resume, so a new clock stands at zero.
  clock->controlTimebase_->setRate(0.0);
  clock->controlTimebase_->setTime(platform::MediaTime::zero());
  return clock;
}

QNVRealClock::~QNVRealClock() {
  // Iterates a copy because removeTimeObserverInternal erases from timeObservers_ while the loop
  // runs.
  for (const auto& observer : std::vector(timeObservers_)) removeTimeObserverInternal(observer);
}

// Only builds the observer. Nothing fires until it is passed to addTimeObserver, and the same
// object can be added again after removal because adding resets its flags and timers.
std::shared_ptr<QNVPlayerTimeObserver> QNVRealClock::createTimeObserverWithInterval(
    const platform::MediaTime& interval, std::function<void(platform::MediaTime)> block, bool fireOnceAtExactTime,
    bool followMasterClock) {
  QNV_SOFT_ASSERT(interval.isNumeric(), "%s", "a time observer's interval is a number");
  auto observer = std::make_shared<QNVPlayerTimeObserver>();
  observer->interval = interval;
  observer->block = std::move(block);
  observer->fireOnceAtExactTime = fireOnceAtExactTime;
  observer->followMasterClock = followMasterClock;
  return observer;
}

bool QNVRealClock::addTimeObserver(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  if (!observer) return false;
  // The handler holds the clock weakly, so a timer still queued after the clock is gone returns
  // without touching it.
  std::weak_ptr<QNVRealClock> weakClock = weak_from_this();
  // The handler keeps the observer until removal stops the timer.
  auto handler = [weakClock, observer] {
    auto clock = weakClock.lock();
    if (!clock) return;
    if (observer->suspended) {
      observer->missedFiring = true;
      return;
    }
    clock->dispatchSourceFiredForTimeObserver(observer);
  };
  // Clears state left from an earlier add or suspend so a re-added observer starts live.
  observer->suspended = false;
  observer->missedFiring = false;
  if (!observer->followMasterClock) {
    observer->wallClockTimer = platform::DispatchTimerSource::create(QNVMediaStateQueue());
    observer->wallClockTimer->setEventHandler(handler);
    // A non-numeric or negative interval becomes 0 here, and the first firing is due at once
    // (start 0.0).
    const double interval = observer->interval.isNumeric() ? std::max(observer->interval.seconds(), 0.0) : 0.0;
    observer->wallClockTimer->setTimer(0.0, interval, kWallClockLeewaySeconds);
    observer->wallClockTimer->resume();
  } else {
    observer->timebaseTimer = controlTimebase_->addTimer(QNVMediaStateQueue(), handler);
    if (observer->fireOnceAtExactTime) {
      // For a one-shot observer the interval is an absolute time on the timebase, not an offset
      // from now.
      const int32_t status = controlTimebase_->setTimerNextFireTime(observer->timebaseTimer, observer->interval);
      if (status != platform::kTimebaseOK) {
        OV_LOG(kOVAdLogLevelDebug, kNextFireTimeFailedFormat, description().c_str(), status);
        // An observer the clock does not keep must not go on firing.
        stopTimer(*observer);
        return false;
      }
    } else {
      // Periodic master-clock observers are scheduled one interval past the current timebase time.
      updateNextFireTimeForObserver(*observer);
    }
  }
  timeObservers_.push_back(observer);
  return true;
}

void QNVRealClock::updateNextFireTimeForObserver(const QNVPlayerTimeObserver& observer) {
  // For example, timebase at 3.0 s with a 0.5 s interval schedules the next firing at 3.5 s. A
  // failure is only logged, which leaves the timer at its old fire time.
  const platform::MediaTime next = platform::add(controlTimebase_->time(), observer.interval);
  const int32_t status = controlTimebase_->setTimerNextFireTime(observer.timebaseTimer, next);
  if (status != platform::kTimebaseOK) {
    OV_LOG(kOVAdLogLevelDebug, kNextFireTimeFailedFormat, description().c_str(), status);
  }
}

void QNVRealClock::dispatchSourceFiredForTimeObserver(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  const platform::MediaTime now = controlTimebase_->time();
  // The block gets the timebase time at the moment of firing, not the scheduled time.
  if (observer->block) observer->block(now);
  if (observer->fireOnceAtExactTime) {
    // Marking a one-shot observer suspended turns any later firing of its timer into a missed
    // firing instead of a second call.
    observer->suspended = true;
  } else if (observer->followMasterClock) {
    // Timebase timers fire once per scheduled time, so a periodic observer must be rescheduled
    // after each firing. Wall-clock timers repeat on their own.
    updateNextFireTimeForObserver(*observer);
  }
}

void QNVRealClock::resume() {
  OV_LOG(kOVAdLogLevelVerbose, kResumingTimebaseFormat, controlTimebase_->time().seconds());
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // Timebase timers set while the rate was 0 were computed from a stopped time, so periodic ones
  // are rescheduled from the current time below.
  controlTimebase_->setRate(1.0);
  // Iterates a copy because a block run by the dispatch below may add or remove observers.
  for (const auto& observer : std::vector(timeObservers_)) {
    if (observer->followMasterClock && !observer->fireOnceAtExactTime && !observer->suspended) {
      updateNextFireTimeForObserver(*observer);
    } else if (observer->fireOnceAtExactTime && !observer->suspended &&
               platform::compare(controlTimebase_->time(), observer->interval) >= 0) {
      // The timebase takes a fire time it stands at as passed, so on a
      // resume exactly there (playback that stalled after a seek to the
      // item's end) it would never fire.
      dispatchSourceFiredForTimeObserver(observer);
    }
  }
}

void QNVRealClock::pause() {
  OV_LOG(kOVAdLogLevelVerbose, kPausingTimebaseFormat, controlTimebase_->time().seconds());
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  controlTimebase_->setRate(0.0);
}

// Only moves the timebase time. Fire times already scheduled are kept until the next firing,
// resume or re-add.
void QNVRealClock::set(const platform::MediaTime& time) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  controlTimebase_->setTime(time);
}

void QNVRealClock::resumeTimeObserver(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  OV_LOG(kOVAdLogLevelVerbose, kResumingObserverFormat, static_cast<void*>(observer.get()),
         controlTimebase_->time().seconds());
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // A null, or one that is not suspended, is ignored, so resuming twice delivers at most one
  // held-back firing.
  if (!observer || !observer->suspended) return;
  observer->suspended = false;
  // Like a suspended dispatch source, a firing held back while suspended is
  // delivered on resume.
  if (observer->missedFiring) {
    observer->missedFiring = false;
    // The firing is posted rather than run inline, and by the time it runs the observer may have
    // been suspended again or removed, which the check below catches.
    QNVMediaStateQueue()->async([weakClock = weak_from_this(), observer] {
      auto clock = weakClock.lock();
      if (!clock || observer->suspended || !clock->isKept(*observer)) return;
      clock->dispatchSourceFiredForTimeObserver(observer);
    });
  }
}

void QNVRealClock::suspendTimeObserver(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  OV_LOG(kOVAdLogLevelVerbose, kSuspendingObserverFormat, static_cast<void*>(observer.get()),
         controlTimebase_->time().seconds());
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // The timer is left running; its handler sees the flag and records a missed firing instead of
  // calling the block.
  if (observer && !observer->suspended) observer->suspended = true;
}

void QNVRealClock::removeTimeObserver(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  removeTimeObserverInternal(observer);
}

void QNVRealClock::removeAllTimeObservers() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  for (const auto& observer : std::vector(timeObservers_)) removeTimeObserverInternal(observer);
}

void QNVRealClock::removeTimeObserverInternal(const std::shared_ptr<QNVPlayerTimeObserver>& observer) {
  if (!observer) return;
  OV_LOG(kOVAdLogLevelVerbose, kRemovingObserverFormat, static_cast<void*>(observer.get()),
         controlTimebase_->time().seconds());
  // The timer is stopped before the observer leaves the list, so no firing reaches it afterwards.
  // Removing an observer the clock does not keep only stops its timer.
  stopTimer(*observer);
  std::erase(timeObservers_, observer);
}

void QNVRealClock::stopTimer(QNVPlayerTimeObserver& observer) {
  if (observer.timebaseTimer) controlTimebase_->removeTimer(observer.timebaseTimer);
  if (observer.wallClockTimer) observer.wallClockTimer->cancel();
  observer.timebaseTimer.reset();
  observer.wallClockTimer.reset();
  // A removed observer carries no held-back firing into a later add.
  observer.missedFiring = false;
}

bool QNVRealClock::isKept(const QNVPlayerTimeObserver& observer) const {
  // Compares by address, so only the very object that was added counts as kept.
  return std::any_of(timeObservers_.begin(), timeObservers_.end(),
                     [&observer](const auto& kept) { return kept.get() == &observer; });
}

std::vector<std::shared_ptr<QNVPlayerTimeObserver>> QNVRealClock::observers() const {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // Returns a copy, so callers can remove observers while walking the result.
  return timeObservers_;
}

// Hands the layer this clock's timebase, so the layer's display follows the same time the
// observers fire on.
void QNVRealClock::syncWithLayer(QNVPlayerDisplayEngine& layer) { layer.setControlTimebase(controlTimebase_); }

platform::MediaTime QNVRealClock::currentTime() const { return controlTimebase_->time(); }

std::string QNVRealClock::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<QNVRealClock: %p>", static_cast<const void*>(this));
  return text;
}

}  // namespace plexora

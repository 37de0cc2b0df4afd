/*
 * Keeps the system idle timer disabled while at least one client asks for it. Adds and removals
 * are posted to the main queue, and the list of clients is only touched there. The first client to
 * arrive disables the timer, and the last one to leave enables it again. Clients are held weakly
 * and matched by ownership, so any shared_ptr to the same object counts as the same client. The
 * application object that receives the setting can be swapped under mutex_, and by default it only
 * records the flag.
 */
#include "util/qnv/player/QNVIdleTimeoutManager.h"

#include <algorithm>
#include <cstdio>

#include "platform/dispatch/DispatchQueue.h"
#include "util/OVAdLogger.h"

namespace plexora {

namespace {

constexpr const char* kDisablingFormat = "%s setting idleTimerDisabled to YES";
constexpr const char* kEnablingFormat = "%s setting idleTimerDisabled to NO";

// The system idle timer of a headless host: there is no screen to dim, so
// the state is only kept.
class HeadlessApplicationIdleTimer final : public OVSetIdleTimerApplicationProtocol {
 public:
  void setIdleTimerDisabled(bool disabled) override { disabled_ = disabled; }

 private:
  bool disabled_ = false;
};

bool sameClient(const std::weak_ptr<const void>& kept, const std::shared_ptr<const void>& client) {
  // Two pointers name the same client when neither owner orders before the other, that is, when
  // they share one control block, whatever type or address they point at.
  return !kept.owner_before(client) && !client.owner_before(kept);
}

}  // namespace

QNVIdleTimeoutManager::QNVIdleTimeoutManager() : application_(std::make_shared<HeadlessApplicationIdleTimer>()) {}

std::shared_ptr<QNVIdleTimeoutManager> QNVIdleTimeoutManager::sharedInstance() {
  // Never torn down: a layer in a window a host keeps in a global removes
  // itself while static destructors run at exit.
  static const auto* const shared = new std::shared_ptr<QNVIdleTimeoutManager>(new QNVIdleTimeoutManager());
  return *shared;
}

bool QNVIdleTimeoutManager::containsLocked(const std::shared_ptr<const void>& client) {
  // Clients that died without removing themselves are forgotten here.
  std::erase_if(clients_, [](const auto& kept) { return kept.expired(); });
  return std::any_of(clients_.begin(), clients_.end(), [&](const auto& kept) { return sameClient(kept, client); });
}

void QNVIdleTimeoutManager::addNonIdlingClient(std::shared_ptr<const void> client) {
  // Capturing self keeps the manager alive until the posted task runs.
  platform::DispatchQueue::main()->async([self = shared_from_this(), client = std::move(client)] {
    // A null or already-present client changes nothing, so adding the same client twice needs only
    // one removal.
    if (!client || self->containsLocked(client)) return;
    // The timer is disabled only on the change from no clients to one, so later adds do not touch
    // the application.
    if (self->clients_.empty()) {
      OV_LOG(kOVAdLogLevelDebug, kDisablingFormat, self->description().c_str());
      std::lock_guard lock(self->mutex_);
      self->application_->setIdleTimerDisabled(true);
    }
    self->clients_.push_back(client);
  });
}

void QNVIdleTimeoutManager::removeNonIdlingClient(std::shared_ptr<const void> client) {
  platform::DispatchQueue::main()->async([self = shared_from_this(), client = std::move(client)] {
    // A client that was never added, or that has already expired and been pruned, is ignored.
    if (!client || !self->containsLocked(client)) return;
    std::erase_if(self->clients_, [&](const auto& kept) { return sameClient(kept, client); });
    // Only the removal that leaves the list empty enables the idle timer again.
    if (self->clients_.empty()) {
      OV_LOG(kOVAdLogLevelDebug, kEnablingFormat, self->description().c_str());
      std::lock_guard lock(self->mutex_);
      self->application_->setIdleTimerDisabled(false);
    }
  });
}

void QNVIdleTimeoutManager::_setApplication(std::shared_ptr<OVSetIdleTimerApplicationProtocol> application) {
  std::lock_guard lock(mutex_);
  // The new application is not told the current setting. It only hears the next change.
  application_ = std::move(application);
}

std::string QNVIdleTimeoutManager::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<QNVIdleTimeoutManager: %p>", static_cast<const void*>(this));
  return text;
}

}  // namespace plexora

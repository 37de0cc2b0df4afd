/*
 * Turns a player's status into a single failure callback on the main queue. start first calls
 * stop, then casts the player to the engine type and adds a key-value observer for its status. If
 * that cast fails, it casts the item to the system type and adds a closure observer. Each start
 * registers at most one of the two paths, and stop removes whichever one is held, so calling start
 * again never leaves two observers behind.
 */
#include "adapters/views/nativead/video/OVAdPlayerStatusWatch.h"

#include <string>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "util/OVAdKeyValueObserving.h"
#include "util/qnv/player/QNVPlayer.h"

namespace plexora {

namespace {

// Hears the engine player's status, told on the engine's queue, and carries
// a failure to the main queue.
class PlayerStatusWatchEngineObserver final : public OVAdKeyValueObserver {
 public:
  explicit PlayerStatusWatchEngineObserver(OVAdPlayerStatusWatch::FailedBlock failed) : failed_(std::move(failed)) {}

  void observeValueForKeyPath(const std::string& keyPath, OVAdKeyValueObservable* /*object*/,
                              const platform::Dictionary& change, void* /*context*/) override {
    const platform::Value* value = change.find(kOVAdKeyValueChangeNewKey);
    // The change must carry a new value, and that value must equal the failed status when read as
    // a double; any other key or status is ignored.
    if (keyPath != kQNVPlayerStatusKey || !value || value->toDouble() != kQNVPlayerStatusFailed) return;
    platform::DispatchQueue::main()->async(failed_);
  }

 private:
  const OVAdPlayerStatusWatch::FailedBlock failed_;
};

}  // namespace

OVAdPlayerStatusWatch::~OVAdPlayerStatusWatch() { stop(); }

void OVAdPlayerStatusWatch::start(const std::shared_ptr<platform::Player>& player,
                                  const std::shared_ptr<platform::PlayerItem>& item, FailedBlock failed) {
  // Stopping first removes the earlier observer before `failed` is moved into the new one.
  stop();
  if (const auto engine = std::dynamic_pointer_cast<QNVPlayer>(player)) {
    engineObserver_ = std::make_shared<PlayerStatusWatchEngineObserver>(std::move(failed));
    engine->addObserver(engineObserver_, kQNVPlayerStatusKey, kOVAdKeyValueObservingOptionNew, nullptr);
    engine_ = engine;
  } else if (const auto system = std::dynamic_pointer_cast<platform::SystemPlayerItem>(item)) {
    // The item tells its changes on the main queue already; it is held
    // weakly here, as the item keeps its observers.
    const std::weak_ptr<platform::SystemPlayerItem> weakItem = system;
    systemItemObserver_ = system->addObserver([weakItem, failed = std::move(failed)](const std::string& key) {
      if (key != platform::kSystemPlayerItemStatusKey) return;
      const auto watched = weakItem.lock();
      if (watched && watched->status() == platform::SystemPlayerItemStatus::kFailed) failed();
    });
    systemItem_ = system;
  }
}

void OVAdPlayerStatusWatch::stop() {
  // Removing the observer needs the engine alive; if the engine is already gone, the observer is
  // only released.
  if (const auto engine = engine_.lock(); engine && engineObserver_) {
    engine->removeObserver(engineObserver_.get(), kQNVPlayerStatusKey, nullptr);
  }
  engineObserver_.reset();
  engine_.reset();
  // Resetting the token to 0, its initial value, makes a later stop find nothing to remove.
  if (const auto item = systemItem_.lock()) item->removeObserver(systemItemObserver_);
  systemItem_.reset();
  systemItemObserver_ = 0;
}

}  // namespace plexora

// Watches a player's status for a failure that the player tells only
// there: the library's engine player through its status key, the system's
// player through its item's status. Either one, once failed, is told to
// the callback on the main queue; nothing else is.
//
// Thread safety: start and stop are called on the main thread, and the
// callback runs there. The engine tells its status on its own queue; the
// news is carried to the main queue, so a failure already on its way when
// watching stopped may still arrive: the callback holds what it reaches
// weakly and drops what is late.
// Ownership: the caller owns the watch, the player and the item; the watch
// keeps them weakly, and its engine observer strongly (the engine keeps
// that one weakly). Stopping, or destroying the watch, removes both
// observers.
#pragma once

#include <functional>
#include <memory>

#include "platform/media/Player.h"
#include "platform/media/SystemPlayer.h"

namespace plexora {

class OVAdKeyValueObserver;
class QNVPlayer;

class OVAdPlayerStatusWatch {
 public:
  using FailedBlock = std::function<void()>;

  OVAdPlayerStatusWatch() = default;
  ~OVAdPlayerStatusWatch();
  OVAdPlayerStatusWatch(const OVAdPlayerStatusWatch&) = delete;
  OVAdPlayerStatusWatch& operator=(const OVAdPlayerStatusWatch&) = delete;

  // Stops any earlier watch, then watches the engine player's status, or,
  // for another player, the system item's. A pair of neither kind is not
  // watched.
  void start(const std::shared_ptr<platform::Player>& player, const std::shared_ptr<platform::PlayerItem>& item,
             FailedBlock failed);
  void stop();

 private:
  std::shared_ptr<OVAdKeyValueObserver> engineObserver_;
  std::weak_ptr<QNVPlayer> engine_;
  std::weak_ptr<platform::SystemPlayerItem> systemItem_;
  platform::SystemPlayerItem::ObserverToken systemItemObserver_ = 0;
};

}  // namespace plexora

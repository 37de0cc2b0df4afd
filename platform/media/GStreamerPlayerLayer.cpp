/*
 * Gives the layer its picture by reaching through its player to the item's frame store, and keeps
 * the layer's picture handler attached to whichever store the current player has. Bounds, player
 * and handler are guarded by the layer's own mutex.
 */
#include "platform/media/GStreamerPlayerLayer.h"

#include <utility>

namespace plexora::platform {

void GStreamerPlayerLayer::setBounds(Rect bounds) {
  std::lock_guard lock(mutex_);
  bounds_ = bounds;
}

Rect GStreamerPlayerLayer::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

void GStreamerPlayerLayer::setPlayer(std::shared_ptr<Player> player) {
  // The outgoing player's store is detached first, so it stops calling a layer that no longer
  // shows it.
  if (const auto old = frames()) old->setFrameHandler(nullptr);
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
    handler = pictureHandler_;
  }
  // The handler is copied under the lock but installed after it is released, so the store's lock
  // is never taken while the layer's is held.
  if (const auto store = frames()) store->setFrameHandler(std::move(handler));
}

void GStreamerPlayerLayer::setPictureHandler(std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    pictureHandler_ = handler;
  }
  if (const auto store = frames()) store->setFrameHandler(std::move(handler));
}

std::shared_ptr<Player> GStreamerPlayerLayer::player() const {
  std::lock_guard lock(mutex_);
  return player_;
}

std::shared_ptr<GStreamerFrameStore> GStreamerPlayerLayer::frames() const {
  // Any player other than a GStreamerPlayer yields no store, so the layer shows nothing for it.
  const auto player = std::dynamic_pointer_cast<GStreamerPlayer>(this->player());
  return player ? player->item()->frames() : nullptr;
}

std::shared_ptr<Image> GStreamerPlayerLayer::presentedImage() const {
  const auto store = frames();
  return store ? store->frame() : nullptr;
}

std::optional<MediaTime> GStreamerPlayerLayer::presentedTime() const {
  const auto store = frames();
  return store ? store->time() : std::nullopt;
}

}  // namespace plexora::platform

// The record of one periodic playback-time observer that the media view's
// video renderer keeps, so the observer outlives a change of player: the
// interval, queue and block it was asked for, and the token of the player
// that currently carries it. The renderer moves the record from player to
// player; its users keep it only as the token to remove it with.
//
// Thread safety: create anywhere; use one record from the main thread. The
// block runs on the record's queue.
// Ownership: held by std::shared_ptr in the renderer's set of observers; the
// record holds its block and queue, and the current player's token.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/media/MediaTime.h"

namespace plexora {

class OVAdTimeObserver final {
 public:
  using Block = std::function<void(const platform::MediaTime& time)>;

  // Null for an interval that is not a positive time, or without a block or
  // a queue: the renderer registers no observer that could never run.
  static std::shared_ptr<OVAdTimeObserver> initWithInterval(const platform::MediaTime& interval,
                                                            platform::DispatchQueuePtr queue, Block block);

  // An invalid interval, the main queue and a block that does nothing.
  OVAdTimeObserver();
  // A null queue stands for the main queue; an empty block does nothing.
  OVAdTimeObserver(platform::MediaTime interval, platform::DispatchQueuePtr queue, Block block);
  OVAdTimeObserver(const OVAdTimeObserver&) = delete;
  OVAdTimeObserver& operator=(const OVAdTimeObserver&) = delete;

  const platform::MediaTime& interval() const { return interval_; }
  const platform::DispatchQueuePtr& queue() const { return queue_; }
  const Block& block() const { return block_; }

  // The token the current player returned for this observer; null while no
  // player carries it.
  const std::shared_ptr<void>& downstreamObserver() const { return downstreamObserver_; }
  void setDownstreamObserver(std::shared_ptr<void> observer) { downstreamObserver_ = std::move(observer); }

 private:
  const platform::MediaTime interval_;
  const platform::DispatchQueuePtr queue_;
  const Block block_;
  std::shared_ptr<void> downstreamObserver_;
};

}  // namespace plexora

/*
 * Makes the observer records: initWithInterval returns null for a non-numeric or non-positive
 * interval, a null queue or an empty block, and otherwise builds one through the constructor,
 * which accepts anything.
 */
#include "util/OVAdTimeObserver.h"

#include <utility>

namespace plexora {
namespace {

// Swaps an empty std::function for a no-op, so block() can be called without a check.
OVAdTimeObserver::Block nonEmpty(OVAdTimeObserver::Block block) {
  if (block) return block;
  return [](const platform::MediaTime&) {};
}

}  // namespace

std::shared_ptr<OVAdTimeObserver> OVAdTimeObserver::initWithInterval(const platform::MediaTime& interval,
                                                                     platform::DispatchQueuePtr queue, Block block) {
  if (!interval.isNumeric() || !(interval > platform::MediaTime::zero()) || !queue || !block) return nullptr;
  return std::make_shared<OVAdTimeObserver>(interval, std::move(queue), std::move(block));
}

OVAdTimeObserver::OVAdTimeObserver() : OVAdTimeObserver(platform::MediaTime::invalid(), nullptr, nullptr) {}

OVAdTimeObserver::OVAdTimeObserver(platform::MediaTime interval, platform::DispatchQueuePtr queue, Block block)
    : interval_(interval),
      queue_(queue ? std::move(queue) : platform::DispatchQueue::main()),
      block_(nonEmpty(std::move(block))) {}

}  // namespace plexora

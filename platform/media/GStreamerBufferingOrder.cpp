#include "platform/media/GStreamerBufferingOrder.h"

namespace plexora::platform {

bool GStreamerBufferingOrder::isLatest(const void* source, std::uint32_t seqnum) {
  std::lock_guard lock(mutex_);
  const auto [found, first] = latest_.try_emplace(source, seqnum);
  if (first) return true;
  // Newer by less than half the range of sequence numbers: made later.
  if (static_cast<std::int32_t>(seqnum - found->second) <= 0) return false;
  found->second = seqnum;
  return true;
}

}  // namespace plexora::platform

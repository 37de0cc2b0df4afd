// The order of GStreamer's buffering messages. An element may post them
// from two threads at once (a download buffer from its reading thread and
// from the one that ends the download), and the bus hands them on in the
// order they were posted, not made: an older level can follow the newer
// one, and a download left full would read as stuck short of it. Each
// message's sequence number tells when it was made.
//
// Thread safety: any thread; calls are serialised inside.
// Ownership: the sources are only compared, never followed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace plexora::platform {

class GStreamerBufferingOrder final {
 public:
  // Whether a buffering message made as `seqnum` by `source` is newer than
  // every one from it so far; it then becomes the latest. Sequence numbers
  // wrap around.
  bool isLatest(const void* source, std::uint32_t seqnum);

 private:
  std::mutex mutex_;
  std::map<const void*, std::uint32_t> latest_;  // under mutex_
};

}  // namespace plexora::platform

// Memory for the RGBA pictures frames are drawn into on the CPU, kept once
// released for the next canvas of the same size, whichever layer asks: a
// 720p frame is 3.7 MB, and memory fresh from the system costs a fault and
// a zero-fill for every 4 KB page, which in a virtual machine costs more
// than converting the frame. Canvases of 2 MB or more are mapped on 2 MB
// boundaries and offered to transparent huge pages, so a frame written
// across them needs two TLB entries instead of nine hundred.
//
// A canvas comes back to the store when its last holder lets go, and stays
// mapped until the store holds more than its limit of idle canvases (the
// oldest go first) or is cleared.
//
// Thread safety: every member may be called from any thread, and a canvas
// may be released on any thread. Ownership: the store owns its idle
// canvases; a canvas taken is shared by its holders. Canvases released
// after their store is gone go back to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plexora::platform {

class CanvasStore final {
 public:
  // Room for a few 720p canvases or two 1080p ones.
  static constexpr size_t kDefaultMaxIdleBytes = size_t{24} << 20;

  // The process's store, which the video layers share.
  static CanvasStore& shared();

  explicit CanvasStore(size_t maxIdleBytes = kDefaultMaxIdleBytes);
  ~CanvasStore();
  CanvasStore(const CanvasStore&) = delete;
  CanvasStore& operator=(const CanvasStore&) = delete;

  // At least `byteCount` bytes, aligned for any vector store, holding
  // whatever an earlier canvas left (the caller writes every byte it shows).
  // Null for 0 bytes or when the system has no memory to map.
  std::shared_ptr<uint8_t[]> take(size_t byteCount);
  // Hands every idle canvas back to the system.
  void clear();
  size_t idleBytes() const;

 private:
  struct Idle;
  std::shared_ptr<Idle> idle_;
};

}  // namespace plexora::platform

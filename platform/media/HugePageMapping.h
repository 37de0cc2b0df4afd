// Anonymous memory for pictures and canvases, mapped straight from the
// system so that it can sit on huge pages: the heap neither aligns a block
// to 2 MB nor offers it to transparent huge pages.
//
// Thread safety: both functions may be called from any thread.
// Ownership: the caller owns a mapping until it unmaps it with the length it
// mapped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plexora::platform {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// `length` bytes of zeroed memory, `length` a multiple of 4 KB. A length of
// whole huge pages starts on a 2 MB boundary and is offered to transparent
// huge pages (best effort: where they are off it keeps 4 KB pages). Null
// when the system has no memory to map.
uint8_t* mapAnonymousMemory(size_t length);
void unmapAnonymousMemory(uint8_t* bytes, size_t length);

}  // namespace plexora::platform

// Whether memory handed back to the system is really gone: msync fails with
// ENOMEM on a page that is not mapped.
//
// Thread safety: a pure function.
#pragma once

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace plexora::testing {

inline bool isMapped(const void* address) {
  const auto page = reinterpret_cast<uintptr_t>(address) & ~uintptr_t{4095};
  return ::msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

}  // namespace plexora::testing

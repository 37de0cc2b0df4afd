/*
 * Maps private anonymous read-write memory. A length that is a whole multiple of the huge page
 * size is placed on a huge-page boundary and advised for huge pages; any other length is mapped
 * exactly as asked.
 */
#include "platform/media/HugePageMapping.h"

#include <sys/mman.h>

namespace plexora::platform {

uint8_t* mapAnonymousMemory(size_t length) {
  const bool huge = length >= kHugePageBytes && length % kHugePageBytes == 0;
  // A huge page needs an aligned 2 MB of the mapping: map one more and trim
  // the ends.
  const size_t slack = huge ? kHugePageBytes : 0;
  void* mapped = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(mapped);
  if (!huge) return start;
  // Rounds start up to the next boundary. The trimmed head and tail together equal one huge page,
  // so exactly length bytes stay mapped, and those are what unmapAnonymousMemory must be given.
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePageBytes - 1) &
                                             ~(kHugePageBytes - 1));
  if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
  uint8_t* const end = start + length + slack;
  if (end > aligned + length) ::munmap(aligned + length, static_cast<size_t>(end - (aligned + length)));
  ::madvise(aligned, length, MADV_HUGEPAGE);
  return aligned;
}

void unmapAnonymousMemory(uint8_t* bytes, size_t length) { ::munmap(bytes, length); }

}  // namespace plexora::platform

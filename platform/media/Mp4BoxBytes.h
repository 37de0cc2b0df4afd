// What the system player's MP4 readers (the movie box collector, the edit
// list reader and the edit hiding) share: the box types they look for and
// big-endian reads. The reads do not check their bounds: each caller has
// checked `at` against the bytes it holds first.
//
// Thread safety: constants and pure functions; any thread.
// Ownership: nothing is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace plexora::platform {

inline constexpr std::uint32_t kMp4MovieBox = 0x6d6f6f76;     // 'moov'
inline constexpr std::uint32_t kMp4MovieHeader = 0x6d766864;  // 'mvhd'
inline constexpr std::uint32_t kMp4TrackBox = 0x7472616b;     // 'trak'
inline constexpr std::uint32_t kMp4EditBox = 0x65647473;      // 'edts'
inline constexpr std::uint32_t kMp4MediaBox = 0x6d646961;     // 'mdia'
inline constexpr std::uint32_t kMp4MediaHeader = 0x6d646864;  // 'mdhd'
inline constexpr std::size_t kMp4BoxHeaderBytes = 8;
// A header whose 32-bit length is 1 has a 64-bit one after its type.
inline constexpr std::size_t kMp4LargeBoxHeaderBytes = 16;

inline std::uint32_t readMp4U32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

inline std::uint64_t readMp4U64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint64_t{readMp4U32(bytes, at)} << 32) | readMp4U32(bytes, at + 4);
}

}  // namespace plexora::platform

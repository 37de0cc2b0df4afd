// Clips damaged as a download or an encoder may leave them, made from the
// test media: only the first bytes of a clip, or its header with noise in
// place of its pictures and sound.
//
// Thread safety: pure functions. Ownership: the caller owns what it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace plexora::testing {

inline std::string damagedClipSourceBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The clip's "ftyp" and "moov" boxes, then as many bytes of noise as the
// rest of it had: a header that promises pictures no decoder can make.
inline std::string clipHeaderThenNoise(const std::string& clip) {
  std::string damaged;
  for (std::size_t at = 0; at + 8 <= clip.size();) {
    const auto byteAt = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(clip[at + i]));
    };
    const std::uint32_t size = byteAt(0) << 24 | byteAt(1) << 16 | byteAt(2) << 8 | byteAt(3);
    if (size < 8 || at + size > clip.size()) break;
    const std::string type = clip.substr(at + 4, 4);
    if (type == "ftyp" || type == "moov") damaged += clip.substr(at, size);
    at += size;
  }
  // The same noise every run (xorshift).
  std::uint32_t state = 2463534242u;
  while (damaged.size() < clip.size()) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    damaged.push_back(static_cast<char>(state & 0xffu));
  }
  return damaged;
}

// Two boxes with 64-bit lengths that add up to 2^64 (32, then 2^64 - 32),
// then the clip: a reader that follows the lengths as they stand comes
// back to the file's first byte.
inline std::string clipAfterWrappingBoxLengths(const std::string& clip) {
  std::string head;
  const auto box = [&head](std::uint64_t length, std::size_t payload) {
    head += std::string("\0\0\0\1free", 8);
    for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<char>((length >> shift) & 0xffu));
    head.append(payload, '\0');
  };
  box(32, 16);
  box(std::numeric_limits<std::uint64_t>::max() - 31, 0);
  return head + clip;
}

// The first `fraction` of the clip's bytes: of a clip whose header comes
// first, a header that tells the whole duration and data for part of it.
inline std::string clipFirstPart(const std::string& clip, double fraction) {
  return clip.substr(0, static_cast<std::size_t>(static_cast<double>(clip.size()) * fraction));
}

}  // namespace plexora::testing

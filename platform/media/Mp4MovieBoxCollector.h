// Gathers an MP4 file's movie box ('moov') from the bytes a demuxer reads,
// in whatever pieces and order they come: it follows the top-level boxes'
// headers from the start of the file and keeps the movie box's bytes once
// the piece holding each next byte of it comes by. Pieces that hold
// nothing it waits for are passed over (media data, a re-read header).
//
// Thread safety: none; one reader at a time.
// Ownership: it owns the bytes it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace plexora::platform {

class Mp4MovieBoxCollector final {
 public:
  // A movie box larger than this is not gathered.
  static constexpr std::uint64_t kMaxMovieBoxBytes = 64u << 20;

  // Takes the bytes found at `offset` of the file. Answers whether the
  // movie box is whole now (it stays whole; later pieces are passed over).
  bool take(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // The file's length, once known: a box that runs past it ends the
  // reading. Unknown, the largest offset stands for it.
  void setFileLength(std::uint64_t bytes);
  bool isWhole() const { return whole_; }
  // Whether it stopped looking: a box's length it cannot follow (shorter
  // than its header, or past the file's end or the largest offset), a movie
  // box too large, or none before a box that runs to the end of the file.
  bool hasGivenUp() const { return givenUp_; }
  // Whether it gave up on a length no whole file can have: one that runs
  // past the file's end or wraps the offset. Such a file is damaged.
  bool hasFoundDamage() const { return damaged_; }
  // The whole movie box, header included; empty until it is whole.
  std::span<const std::uint8_t> movieBox() const;

 private:
  // Appends what of `bytes` (found at `offset`) continues the box being
  // read, up to `limit` bytes in all.
  void extend(std::uint64_t offset, std::span<const std::uint8_t> bytes, std::size_t limit);
  // Reads the header gathered at boxOffset_; false while it is short.
  bool readHeader();

  std::uint64_t fileLength_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t boxOffset_ = 0;  // the top-level box being read
  std::uint64_t boxSize_ = 0;    // its length; 0 while its header is short
  bool inMovieBox_ = false;
  bool whole_ = false;
  bool givenUp_ = false;
  bool damaged_ = false;
  std::vector<std::uint8_t> kept_;  // the box's header, or the movie box
};

}  // namespace plexora::platform

#include "platform/media/Mp4MovieBoxCollector.h"

#include <algorithm>

#include "platform/media/Mp4BoxBytes.h"

namespace plexora::platform {

std::span<const std::uint8_t> Mp4MovieBoxCollector::movieBox() const {
  if (!whole_) return {};
  return kept_;
}

void Mp4MovieBoxCollector::extend(std::uint64_t offset, std::span<const std::uint8_t> bytes, std::size_t limit) {
  const std::uint64_t next = boxOffset_ + kept_.size();
  if (kept_.size() >= limit || offset > next || offset + bytes.size() <= next) return;
  const auto from = static_cast<std::size_t>(next - offset);
  const std::size_t count = std::min(bytes.size() - from, limit - kept_.size());
  kept_.insert(kept_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

bool Mp4MovieBoxCollector::readHeader() {
  if (kept_.size() < kMp4BoxHeaderBytes) return false;
  std::uint64_t size = readMp4U32(kept_, 0);
  std::size_t header = kMp4BoxHeaderBytes;
  if (size == 1) {
    if (kept_.size() < kMp4LargeBoxHeaderBytes) return false;
    size = readMp4U64(kept_, 8);
    header = kMp4LargeBoxHeaderBytes;
  }
  if (size == 0 || size < header) {
    givenUp_ = true;
    return false;
  }
  // A length that carries the box past the file, or wraps its offset back
  // over boxes already read, no whole file has: taken, it would go round
  // the same bytes for ever, or wait for bytes that never come.
  if (boxOffset_ > fileLength_ || size > fileLength_ - boxOffset_) {
    givenUp_ = true;
    damaged_ = true;
    return false;
  }
  const bool movie = readMp4U32(kept_, 4) == kMp4MovieBox;
  if (movie && size > kMaxMovieBoxBytes) {
    givenUp_ = true;
    return false;
  }
  boxSize_ = size;
  inMovieBox_ = movie;
  return true;
}

void Mp4MovieBoxCollector::setFileLength(std::uint64_t bytes) { fileLength_ = bytes; }

bool Mp4MovieBoxCollector::take(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!whole_ && !givenUp_) {
    if (boxSize_ == 0) {
      extend(offset, bytes, kMp4LargeBoxHeaderBytes);
      if (!readHeader()) break;
    }
    if (inMovieBox_) {
      if (kept_.size() > boxSize_) kept_.resize(static_cast<std::size_t>(boxSize_));
      extend(offset, bytes, static_cast<std::size_t>(boxSize_));
      whole_ = kept_.size() == boxSize_;
      break;
    }
    // Past a box that is not the movie box: its header may be followed, in
    // these very bytes, by the next one's.
    boxOffset_ += boxSize_;
    boxSize_ = 0;
    kept_.clear();
  }
  return whole_;
}

}  // namespace plexora::platform

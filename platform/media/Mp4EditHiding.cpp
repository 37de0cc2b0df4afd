#include "platform/media/Mp4EditHiding.h"

#include <algorithm>
#include <cstddef>

#include "platform/media/Mp4BoxBytes.h"

namespace plexora::platform {

namespace {

constexpr std::uint8_t kMp4EditHidingFreeType[4] = {'f', 'r', 'e', 'e'};
// How many units of its timescale the movie is made to last past its
// longest media: enough for the rounding of the media's own timescale.
constexpr std::uint64_t kMp4EditHidingSpareUnits = 1;

void mp4EditHidingPut32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t byte = 0; byte < 4; ++byte) bytes[at + byte] = static_cast<std::uint8_t>(value >> (24 - 8 * byte));
}

struct Mp4EditHidingBox {
  std::uint32_t type = 0;
  std::size_t at = 0;       // where the box starts in the movie box
  std::size_t payload = 0;  // where its payload starts
  std::size_t end = 0;
};

// The boxes laid one after another in [from, to) of `bytes`; false when
// one's length does not fit.
bool mp4EditHidingChildren(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
                           std::vector<Mp4EditHidingBox>& boxes) {
  std::size_t at = from;
  while (at < to) {
    if (to - at < kMp4BoxHeaderBytes) return false;
    std::uint64_t size = readMp4U32(bytes, at);
    std::size_t header = kMp4BoxHeaderBytes;
    if (size == 1) {
      if (to - at < kMp4LargeBoxHeaderBytes) return false;
      size = (std::uint64_t{readMp4U32(bytes, at + 8)} << 32) | readMp4U32(bytes, at + 12);
      header = kMp4LargeBoxHeaderBytes;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < header || size > to - at) return false;
    boxes.push_back({readMp4U32(bytes, at + 4), at, at + header, at + static_cast<std::size_t>(size)});
    at += static_cast<std::size_t>(size);
  }
  return true;
}

// Wide enough for a 64-bit duration times a 32-bit timescale.
__extension__ typedef unsigned __int128 Mp4EditHidingWide;

// A movie or media header's timescale and duration, and where the duration
// lies: after version and flags, two times, the timescale and the duration
// are 4 bytes each (version 0), or 8 but the timescale (version 1).
struct Mp4EditHidingHeader {
  std::uint32_t timescale = 0;
  std::uint64_t duration = 0;
  std::size_t durationAt = 0;
  bool wide = false;
};

std::optional<Mp4EditHidingHeader> mp4EditHidingHeader(std::span<const std::uint8_t> bytes,
                                                       const Mp4EditHidingBox& box) {
  if (box.end - box.payload < 4) return std::nullopt;
  Mp4EditHidingHeader header;
  header.wide = bytes[box.payload] == 1;
  const std::size_t timescaleAt = box.payload + (header.wide ? 4 + 16 : 4 + 8);
  header.durationAt = timescaleAt + 4;
  if (header.durationAt + (header.wide ? 8 : 4) > box.end) return std::nullopt;
  header.timescale = readMp4U32(bytes, timescaleAt);
  header.duration =
      header.wide ? readMp4U64(bytes, header.durationAt) : readMp4U32(bytes, header.durationAt);
  return header;
}

// The track's media duration in units of `movieTimescale`, rounded up;
// none when the track has no readable media header.
std::optional<std::uint64_t> mp4EditHidingMediaDuration(std::span<const std::uint8_t> bytes,
                                                        const std::vector<Mp4EditHidingBox>& trackChildren,
                                                        std::uint32_t movieTimescale) {
  for (const Mp4EditHidingBox& box : trackChildren) {
    if (box.type != kMp4MediaBox) continue;
    std::vector<Mp4EditHidingBox> mediaChildren;
    if (!mp4EditHidingChildren(bytes, box.payload, box.end, mediaChildren)) return std::nullopt;
    for (const Mp4EditHidingBox& child : mediaChildren) {
      if (child.type != kMp4MediaHeader) continue;
      const auto header = mp4EditHidingHeader(bytes, child);
      if (!header || header->timescale == 0) return std::nullopt;
      const Mp4EditHidingWide units =
          (static_cast<Mp4EditHidingWide>(header->duration) * movieTimescale + header->timescale - 1) /
          header->timescale;
      if (units > UINT64_MAX) return std::nullopt;
      return static_cast<std::uint64_t>(units);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> hideMp4EditLists(std::span<const std::uint8_t> movieBox) {
  std::vector<Mp4EditHidingBox> top;
  if (!mp4EditHidingChildren(movieBox, 0, movieBox.size(), top) || top.size() != 1 ||
      top.front().type != kMp4MovieBox) {
    return std::nullopt;
  }
  std::vector<Mp4EditHidingBox> children;
  if (!mp4EditHidingChildren(movieBox, top.front().payload, top.front().end, children)) return std::nullopt;
  std::vector<std::uint8_t> hidden(movieBox.begin(), movieBox.end());
  std::optional<Mp4EditHidingHeader> movieHeader;
  for (const Mp4EditHidingBox& child : children) {
    if (child.type == kMp4MovieHeader && !movieHeader) movieHeader = mp4EditHidingHeader(movieBox, child);
  }
  if (!movieHeader || movieHeader->timescale == 0) return std::nullopt;
  // A demuxer takes a track much shorter than the movie for a preview and
  // drops it: the movie lasts just past its longest media, shorter than a
  // header that states a clip looped by its edits many times over.
  std::optional<std::uint64_t> longestMedia;
  for (const Mp4EditHidingBox& child : children) {
    if (child.type != kMp4TrackBox) continue;
    std::vector<Mp4EditHidingBox> trackChildren;
    if (!mp4EditHidingChildren(movieBox, child.payload, child.end, trackChildren)) return std::nullopt;
    for (const Mp4EditHidingBox& box : trackChildren) {
      if (box.type != kMp4EditBox) continue;
      for (std::size_t byte = 0; byte < 4; ++byte) hidden[box.at + 4 + byte] = kMp4EditHidingFreeType[byte];
    }
    const auto media = mp4EditHidingMediaDuration(movieBox, trackChildren, movieHeader->timescale);
    if (media) longestMedia = std::max(longestMedia.value_or(0), *media);
  }
  // With no media header to go by, the header's own is all there is.
  const std::uint64_t movieDuration =
      longestMedia ? std::min(*longestMedia, UINT64_MAX - kMp4EditHidingSpareUnits) + kMp4EditHidingSpareUnits
                   : movieHeader->duration;
  if (movieHeader->wide) {
    mp4EditHidingPut32(hidden, movieHeader->durationAt, static_cast<std::uint32_t>(movieDuration >> 32));
    mp4EditHidingPut32(hidden, movieHeader->durationAt + 4, static_cast<std::uint32_t>(movieDuration));
  } else {
    mp4EditHidingPut32(hidden, movieHeader->durationAt, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                                            movieDuration, UINT32_MAX)));
  }
  return hidden;
}

}  // namespace plexora::platform

#include "platform/media/Mp4EditList.h"

#include <limits>

#include "platform/media/Mp4BoxBytes.h"

namespace plexora::platform {

namespace {

constexpr std::uint32_t kEditListBox = 0x656c7374;     // 'elst'
constexpr std::uint32_t kHandlerBox = 0x68646c72;      // 'hdlr'
constexpr std::uint32_t kTrackHeaderBox = 0x746b6864;  // 'tkhd'
constexpr std::int64_t kEditListNanosecondsPerSecond = 1000000000;

struct Mp4Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> payload;
};

// The boxes laid one after another in `bytes`; null when one's length does
// not fit.
std::optional<std::vector<Mp4Box>> mp4EditListChildren(std::span<const std::uint8_t> bytes) {
  std::vector<Mp4Box> boxes;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kMp4BoxHeaderBytes) return std::nullopt;
    std::uint64_t size = readMp4U32(bytes, at);
    std::size_t header = kMp4BoxHeaderBytes;
    if (size == 1) {
      if (bytes.size() - at < kMp4LargeBoxHeaderBytes) return std::nullopt;
      size = readMp4U64(bytes, at + kMp4BoxHeaderBytes);
      header = kMp4LargeBoxHeaderBytes;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < header || size > bytes.size() - at) return std::nullopt;
    boxes.push_back({readMp4U32(bytes, at + 4), bytes.subspan(at + header, static_cast<std::size_t>(size) - header)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

const Mp4Box* mp4EditListFind(const std::vector<Mp4Box>& boxes, std::uint32_t type) {
  for (const Mp4Box& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

// The timescale of a movie or media header: after version and flags, two
// times of 4 bytes (version 0) or 8 (version 1). Zero when it cannot be read.
std::uint32_t mp4EditListTimescale(std::span<const std::uint8_t> header) {
  if (header.empty()) return 0;
  const std::size_t at = header[0] == 1 ? 4 + 16 : 4 + 8;
  return header.size() >= at + 4 ? readMp4U32(header, at) : 0;
}

// The duration that follows the timescale, 4 bytes or 8 as the times.
// Zero when it cannot be read, or is all ones (a duration not known).
std::uint64_t mp4EditListHeaderDuration(std::span<const std::uint8_t> header) {
  if (header.empty()) return 0;
  const bool wide = header[0] == 1;
  const std::size_t at = wide ? 4 + 16 + 4 : 4 + 8 + 4;
  if (header.size() < at + (wide ? 8 : 4)) return 0;
  const std::uint64_t duration = wide ? readMp4U64(header, at) : readMp4U32(header, at);
  const std::uint64_t unknown = wide ? ~std::uint64_t{0} : std::uint64_t{0xFFFFFFFF};
  return duration == unknown ? 0 : duration;
}

// A track header's ID: after version and flags, two times of 4 bytes
// (version 0) or 8 (version 1). Zero when it cannot be read.
std::uint32_t mp4EditListTrackId(std::span<const std::uint8_t> header) {
  if (header.empty()) return 0;
  const std::size_t at = header[0] == 1 ? 4 + 16 : 4 + 8;
  return header.size() >= at + 4 ? readMp4U32(header, at) : 0;
}

// Wide enough for a 64-bit count of units times a billion.
__extension__ typedef unsigned __int128 Mp4EditListWide;

// `value` units of `timescale` as nanoseconds; none when it does not fit.
std::optional<std::int64_t> mp4EditListNanoseconds(std::uint64_t value, std::uint32_t timescale) {
  if (timescale == 0) return std::nullopt;
  const Mp4EditListWide nanoseconds = static_cast<Mp4EditListWide>(value) * kEditListNanosecondsPerSecond / timescale;
  if (nanoseconds > static_cast<Mp4EditListWide>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(nanoseconds);
}

std::optional<std::vector<Mp4Edit>> mp4EditListEntries(std::span<const std::uint8_t> list, std::uint32_t movieTimescale,
                                                      std::uint32_t mediaTimescale) {
  if (list.size() < 8) return std::nullopt;
  const bool wide = list[0] == 1;
  const std::size_t entryBytes = wide ? 20 : 12;
  const std::uint32_t count = readMp4U32(list, 4);
  if (count > (list.size() - 8) / entryBytes) return std::nullopt;
  std::vector<Mp4Edit> edits;
  edits.reserve(count);
  for (std::size_t entry = 0, at = 8; entry < count; ++entry, at += entryBytes) {
    const std::uint64_t duration = wide ? readMp4U64(list, at) : readMp4U32(list, at);
    const std::int64_t mediaTime = wide ? static_cast<std::int64_t>(readMp4U64(list, at + 8))
                                        : static_cast<std::int32_t>(readMp4U32(list, at + 4));
    const auto durationNanoseconds = mp4EditListNanoseconds(duration, movieTimescale);
    if (!durationNanoseconds) return std::nullopt;
    Mp4Edit edit{*durationNanoseconds, Mp4Edit::kEmpty};
    if (mediaTime >= 0) {
      const auto mediaNanoseconds = mp4EditListNanoseconds(static_cast<std::uint64_t>(mediaTime), mediaTimescale);
      if (!mediaNanoseconds) return std::nullopt;
      edit.mediaTimeNanoseconds = *mediaNanoseconds;
    }
    edits.push_back(edit);
  }
  return edits;
}

}  // namespace

std::optional<Mp4MovieEdits> readMp4MovieEdits(std::span<const std::uint8_t> movieBox) {
  const auto top = mp4EditListChildren(movieBox);
  if (!top || top->size() != 1 || top->front().type != kMp4MovieBox) return std::nullopt;
  const Mp4Box& movie = top->front();
  const auto movieChildren = mp4EditListChildren(movie.payload);
  if (!movieChildren) return std::nullopt;
  const Mp4Box* movieHeader = mp4EditListFind(*movieChildren, kMp4MovieHeader);
  if (movieHeader == nullptr || movieHeader->payload.empty()) return std::nullopt;
  Mp4MovieEdits movieEdits;
  const std::uint32_t movieTimescale = mp4EditListTimescale(movieHeader->payload);
  movieEdits.durationNanoseconds =
      mp4EditListNanoseconds(mp4EditListHeaderDuration(movieHeader->payload), movieTimescale).value_or(0);
  std::vector<Mp4TrackEdits>& tracks = movieEdits.tracks;
  for (const Mp4Box& track : *movieChildren) {
    if (track.type != kMp4TrackBox) continue;
    const auto trackChildren = mp4EditListChildren(track.payload);
    if (!trackChildren) return std::nullopt;
    Mp4TrackEdits edits;
    if (const Mp4Box* header = mp4EditListFind(*trackChildren, kTrackHeaderBox)) {
      edits.trackId = mp4EditListTrackId(header->payload);
    }
    std::uint32_t mediaTimescale = 0;
    if (const Mp4Box* media = mp4EditListFind(*trackChildren, kMp4MediaBox)) {
      const auto mediaChildren = mp4EditListChildren(media->payload);
      if (!mediaChildren) return std::nullopt;
      if (const Mp4Box* header = mp4EditListFind(*mediaChildren, kMp4MediaHeader)) {
        mediaTimescale = mp4EditListTimescale(header->payload);
        edits.mediaDurationNanoseconds =
            mp4EditListNanoseconds(mp4EditListHeaderDuration(header->payload), mediaTimescale).value_or(0);
      }
      if (const Mp4Box* handler = mp4EditListFind(*mediaChildren, kHandlerBox); handler && handler->payload.size() >= 12) {
        edits.handler = readMp4U32(handler->payload, 8);
      }
    }
    if (const Mp4Box* editBox = mp4EditListFind(*trackChildren, kMp4EditBox)) {
      const auto editChildren = mp4EditListChildren(editBox->payload);
      if (!editChildren) return std::nullopt;
      if (const Mp4Box* list = mp4EditListFind(*editChildren, kEditListBox)) {
        auto entries = mp4EditListEntries(list->payload, movieTimescale, mediaTimescale);
        if (!entries) return std::nullopt;
        edits.edits = std::move(*entries);
      }
    }
    tracks.push_back(std::move(edits));
  }
  return movieEdits;
}

}  // namespace plexora::platform

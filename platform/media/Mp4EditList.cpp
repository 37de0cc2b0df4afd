#include "platform/media/Mp4EditList.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/media/Mp4BoxBytes.h"

namespace plexora::platform {

namespace {

constexpr std::uint32_t kEditListBox = 0x656c7374;     // 'elst'
constexpr std::uint32_t kHandlerBox = 0x68646c72;      // 'hdlr'
constexpr std::uint32_t kTrackHeaderBox = 0x746b6864;  // 'tkhd'
constexpr std::uint32_t kMediaInformationBox = 0x6d696e66;  // 'minf'
constexpr std::uint32_t kSampleTableBox = 0x7374626c;       // 'stbl'
constexpr std::uint32_t kTimeToSampleBox = 0x73747473;      // 'stts'
constexpr std::uint32_t kCompositionOffsetBox = 0x63747473;  // 'ctts'
constexpr std::size_t kSampleRunBytes = 8;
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

// The field a movie or media header's timescale and a track header's ID
// stand in: after version and flags, two times of 4 bytes (version 0) or 8
// (version 1). Zero when it cannot be read.
std::uint32_t mp4EditListFieldAfterTimes(std::span<const std::uint8_t> header) {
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

// Wide enough for a 64-bit count of units times a billion.
__extension__ typedef unsigned __int128 Mp4EditListWide;

// `value` units of `timescale` as nanoseconds; none when it does not fit.
std::optional<std::int64_t> mp4EditListNanoseconds(std::uint64_t value, std::uint32_t timescale) {
  if (timescale == 0) return std::nullopt;
  const Mp4EditListWide nanoseconds = static_cast<Mp4EditListWide>(value) * kEditListNanosecondsPerSecond / timescale;
  if (nanoseconds > static_cast<Mp4EditListWide>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(nanoseconds);
}

// A run of samples that share a duration (time to sample) or a
// composition offset.
struct Mp4SampleRun {
  std::uint32_t count = 0;
  std::int64_t value = 0;
};

// The runs of a time-to-sample or composition offset box; a version 1
// offset is signed. Null when the count runs past the box.
std::optional<std::vector<Mp4SampleRun>> mp4EditListSampleRuns(std::span<const std::uint8_t> box) {
  if (box.size() < 8) return std::nullopt;
  const bool signedValues = box[0] == 1;
  const std::uint32_t count = readMp4U32(box, 4);
  if (count > (box.size() - 8) / kSampleRunBytes) return std::nullopt;
  std::vector<Mp4SampleRun> runs(count);
  for (std::size_t run = 0, at = 8; run < count; ++run, at += kSampleRunBytes) {
    const std::uint32_t value = readMp4U32(box, at + 4);
    runs[run] = {readMp4U32(box, at), signedValues ? std::int64_t{static_cast<std::int32_t>(value)} : value};
  }
  return runs;
}

__extension__ typedef __int128 Mp4EditListSignedWide;

// Where the last sample ends, in units of the media's timescale: the
// latest decode end moved by its sample's offset. Within a stretch of
// samples that share a duration and an offset the last ends latest.
Mp4EditListSignedWide mp4EditListSamplesEnd(const std::vector<Mp4SampleRun>& durations,
                                            const std::vector<Mp4SampleRun>& offsets) {
  Mp4EditListSignedWide decoded = 0;
  Mp4EditListSignedWide end = 0;
  std::size_t offset = 0;
  std::uint32_t offsetLeft = offsets.empty() ? 0 : offsets.front().count;
  for (const Mp4SampleRun& run : durations) {
    std::uint32_t left = run.count;
    while (left > 0) {
      while (offset < offsets.size() && offsetLeft == 0) {
        if (++offset < offsets.size()) offsetLeft = offsets[offset].count;
      }
      // Samples past the offsets' runs keep their decode time.
      const bool offsetKnown = offset < offsets.size();
      const std::uint32_t stretch = offsetKnown ? std::min(left, offsetLeft) : left;
      decoded += Mp4EditListSignedWide{stretch} * run.value;
      end = std::max(end, decoded + (offsetKnown ? offsets[offset].value : 0));
      left -= stretch;
      if (offsetKnown) offsetLeft -= stretch;
    }
  }
  return end;
}

// The track's media end from its sample table, as nanoseconds; zero when
// it holds no samples or the end does not fit, none when a length or
// count runs past its box.
std::optional<std::int64_t> mp4EditListMediaEnd(std::span<const std::uint8_t> mediaInformation,
                                               std::uint32_t mediaTimescale) {
  const auto children = mp4EditListChildren(mediaInformation);
  if (!children) return std::nullopt;
  const Mp4Box* table = mp4EditListFind(*children, kSampleTableBox);
  if (table == nullptr) return 0;
  const auto tableChildren = mp4EditListChildren(table->payload);
  if (!tableChildren) return std::nullopt;
  const Mp4Box* timeToSample = mp4EditListFind(*tableChildren, kTimeToSampleBox);
  if (timeToSample == nullptr) return 0;
  const auto durations = mp4EditListSampleRuns(timeToSample->payload);
  if (!durations) return std::nullopt;
  std::vector<Mp4SampleRun> offsets;
  if (const Mp4Box* composition = mp4EditListFind(*tableChildren, kCompositionOffsetBox)) {
    auto runs = mp4EditListSampleRuns(composition->payload);
    if (!runs) return std::nullopt;
    offsets = std::move(*runs);
  }
  const Mp4EditListSignedWide end = mp4EditListSamplesEnd(*durations, offsets);
  if (end > static_cast<Mp4EditListSignedWide>(std::numeric_limits<std::uint64_t>::max())) return 0;
  return mp4EditListNanoseconds(static_cast<std::uint64_t>(end), mediaTimescale).value_or(0);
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
  const std::uint32_t movieTimescale = mp4EditListFieldAfterTimes(movieHeader->payload);
  movieEdits.durationNanoseconds =
      mp4EditListNanoseconds(mp4EditListHeaderDuration(movieHeader->payload), movieTimescale).value_or(0);
  std::vector<Mp4TrackEdits>& tracks = movieEdits.tracks;
  for (const Mp4Box& track : *movieChildren) {
    if (track.type != kMp4TrackBox) continue;
    const auto trackChildren = mp4EditListChildren(track.payload);
    if (!trackChildren) return std::nullopt;
    Mp4TrackEdits edits;
    if (const Mp4Box* header = mp4EditListFind(*trackChildren, kTrackHeaderBox)) {
      edits.trackId = mp4EditListFieldAfterTimes(header->payload);
    }
    std::uint32_t mediaTimescale = 0;
    if (const Mp4Box* media = mp4EditListFind(*trackChildren, kMp4MediaBox)) {
      const auto mediaChildren = mp4EditListChildren(media->payload);
      if (!mediaChildren) return std::nullopt;
      if (const Mp4Box* header = mp4EditListFind(*mediaChildren, kMp4MediaHeader)) {
        mediaTimescale = mp4EditListFieldAfterTimes(header->payload);
        edits.mediaDurationNanoseconds =
            mp4EditListNanoseconds(mp4EditListHeaderDuration(header->payload), mediaTimescale).value_or(0);
      }
      if (const Mp4Box* handler = mp4EditListFind(*mediaChildren, kHandlerBox); handler && handler->payload.size() >= 12) {
        edits.handler = readMp4U32(handler->payload, 8);
      }
      if (const Mp4Box* information = mp4EditListFind(*mediaChildren, kMediaInformationBox)) {
        const auto end = mp4EditListMediaEnd(information->payload, mediaTimescale);
        if (!end) return std::nullopt;
        edits.mediaEndNanoseconds = *end;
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

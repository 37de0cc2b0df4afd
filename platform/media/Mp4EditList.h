// The edit lists of an MP4 movie: each track's edits read from a whole
// movie box ('moov', its header included), every length checked against
// the box that holds it. Times are nanoseconds: an edit's duration on the
// movie's timeline (movie header timescale), its media time on the
// track's own (media header timescale).
//
// Thread safety: a pure function of its bytes; any thread.
// Ownership: the result is the caller's; nothing points into the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plexora::platform {

struct Mp4Edit {
  // Media time of an edit that shows nothing for its duration.
  static constexpr std::int64_t kEmpty = -1;

  std::int64_t durationNanoseconds = 0;
  std::int64_t mediaTimeNanoseconds = kEmpty;
};

struct Mp4TrackEdits {
  // The media handler's type ('vide', 'soun', ...), big-endian as written.
  std::uint32_t handler = 0;
  // Empty when the track has no edit list.
  std::vector<Mp4Edit> edits;
  // The media header's duration, on the media's own timeline; zero when it
  // states none (as a fragmented movie's does) or it does not fit.
  std::int64_t mediaDurationNanoseconds = 0;
  // Where the track's last sample ends on its media's timeline: its sample
  // table's decode times moved by their composition offsets, past the
  // media header's duration by a B-frame delay. Zero when the table holds
  // no samples (as a fragmented movie's) or it does not fit.
  std::int64_t mediaEndNanoseconds = 0;
  // The track header's ID; zero when it states none.
  std::uint32_t trackId = 0;
};

struct Mp4MovieEdits {
  // The movie header's duration; zero when it states none or it does not
  // fit.
  std::int64_t durationNanoseconds = 0;
  std::vector<Mp4TrackEdits> tracks;
};

inline constexpr std::uint32_t kMp4VideoHandler = 0x76696465;  // 'vide'
inline constexpr std::uint32_t kMp4SoundHandler = 0x736f756e;  // 'soun'

// Null when the bytes are no movie box, it has no movie header, a length
// or count runs past its parent, or a timescale that an edit needs is zero.
std::optional<Mp4MovieEdits> readMp4MovieEdits(std::span<const std::uint8_t> movieBox);

}  // namespace plexora::platform

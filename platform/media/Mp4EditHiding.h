// A movie box ('moov', header included) rewritten so that a demuxer
// reading it sees no edit list and a movie that lasts just past its media:
// each track's edit box becomes a free box of the same size, and the movie
// header's duration becomes a unit past its longest track's media, lower or
// higher than it was (kept where no track's media header can be read).
// Every other byte stays where it was.
// A player that plays the edits itself hands the demuxer this copy, so the
// demuxer neither cuts a track at the movie's duration nor plays edits of
// its own.
//
// Thread safety: a pure function of its bytes; any thread.
// Ownership: the result is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plexora::platform {

// Null when the bytes are no movie box, it has no movie header, or a
// length runs past its parent.
std::optional<std::vector<std::uint8_t>> hideMp4EditLists(std::span<const std::uint8_t> movieBox);

}  // namespace plexora::platform

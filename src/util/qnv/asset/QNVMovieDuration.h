// The duration of an MP4 movie as both MP4 assets take it: where its media
// ends. A movie header may state more than the file holds (a fragmented
// file's counts at most the samples of the movie box, and some state hours
// for seconds of media): playback ends once the last sample has been shown.
// A header that states less cuts a plain movie short (the samples past it
// are not shown); fragments run on past it. The header's own rounding to
// its timescale is no difference. The duration is always a number: 0 where
// neither the header nor the frames give one.
//
// A seek past that duration finds nothing to play: both assets refuse it,
// and the player stays where it was.
//
// Thread safety: pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/media/MediaTime.h"

namespace plexora {

// `header`: the movie header's duration, in its timescale `headerTimescale`;
// `mediaEnd`: where the last shown sample of any track ends on the
// timeline, zero when none is shown (a time that is no number counts as
// none).
platform::MediaTime QNVMovieDuration(const platform::MediaTime& header, uint32_t headerTimescale,
                                     const platform::MediaTime& mediaEnd, bool fragmented);

// Whether a seek to `time` lies past the movie's `duration`; compared in
// single precision, as seeks on a movie have always been judged.
bool QNVSeekIsPastMovieEnd(const platform::MediaTime& time, const platform::MediaTime& duration);

// The movie's `end` on the timeline of a track of `timescale`, in its
// units, where no frame of the track is shown from: rounded to the nearest
// unit, as the edits' boundaries are (editDurationsInMediaTime), so that an
// edit that starts where a movie header ends starts at that end, never a
// unit before it. None when `end` is no number or the track has no
// timescale.
std::optional<int64_t> QNVMovieEndInTrackUnits(const platform::MediaTime& end, uint32_t timescale);

}  // namespace plexora

/*
 * Pure time helpers for an MP4 movie: they choose between the header's stated duration and where
 * the media ends, judge a seek against that duration, and convert the end to a track's units with
 * rounding to the nearest unit.
 */
#include "util/qnv/asset/QNVMovieDuration.h"

#include <limits>

namespace plexora {

namespace {

__extension__ typedef __int128 MovieEndWide;

}  // namespace

platform::MediaTime QNVMovieDuration(const platform::MediaTime& header, uint32_t headerTimescale,
                                     const platform::MediaTime& mediaEnd, bool fragmented) {
  const platform::MediaTime stated = header.isNumeric() ? header : platform::MediaTime::zero();
  // A track whose timescale is 0 puts its frames at no time at all: they
  // say nothing of where the media ends.
  if (!mediaEnd.isNumeric() || mediaEnd <= platform::MediaTime::zero()) return stated;
  // Fragments run on past the header, and a header of zero or less states nothing, so the media
  // end is the answer.
  if (fragmented || stated <= platform::MediaTime::zero()) return mediaEnd;
  const platform::MediaTime rounding =
      headerTimescale > 0 && headerTimescale <= static_cast<uint32_t>(platform::MediaTime::kMaxTimescale)
          ? platform::MediaTime::make(1, static_cast<int32_t>(headerTimescale))
          : platform::MediaTime::zero();
  // The header keeps its value unless the media ends more than one header unit before it. For
  // example, a header of 10 s at timescale 600 with media ending at 9.999 s gives 9.999 + 1/600 ≈
  // 10.0007, which is not below 10, so 10 s stays. Media ending at 8 s gives 8.0017 < 10, so the
  // result is 8 s.
  return platform::add(mediaEnd, rounding) < stated ? mediaEnd : stated;
}

bool QNVSeekIsPastMovieEnd(const platform::MediaTime& time, const platform::MediaTime& duration) {
  return static_cast<float>(time.seconds()) > static_cast<float>(duration.seconds());
}

std::optional<int64_t> QNVMovieEndInTrackUnits(const platform::MediaTime& end, uint32_t timescale) {
  if (!end.isNumeric() || end.timescale <= 0 || timescale == 0) return std::nullopt;
  // Adding half the end's timescale before dividing rounds to the nearest unit. For example,
  // 1001/3000 s into timescale 30 gives 30030 + 1500 = 31530, and 31530 / 3000 = 10.
  const MovieEndWide scaled = MovieEndWide{end.value} * timescale + end.timescale / 2;
  MovieEndWide units = scaled / end.timescale;
  // Integer division truncates toward zero, so an inexact negative quotient is stepped down one to
  // make the result a floor.
  if (scaled % end.timescale != 0 && scaled < 0) --units;
  // The 128-bit result may exceed int64_t, so it is clamped to its range.
  if (units > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (units < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(units);
}

}  // namespace plexora

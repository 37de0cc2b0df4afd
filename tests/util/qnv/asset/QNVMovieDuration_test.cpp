// The duration both MP4 assets take from a movie: whatever the header and
// the frames say, it is a number; on a track's timeline it lands where an
// edit ending with it would.
#include "util/qnv/asset/QNVMovieDuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace plexora {
namespace {

using platform::MediaTime;

TEST(QNVMovieDurationTest, FramesAtNoTimeLeaveTheHeadersDurationOrZero) {
  struct Case {
    const char* name;
    MediaTime header;
    MediaTime mediaEnd;
    double seconds;
  };
  // A track whose timescale is 0 puts its frames at no time at all.
  const Case cases[] = {
      {"header of 3 s", MediaTime::make(3000, 1000), MediaTime::invalid(), 3.0},
      {"header of 0", MediaTime::zero(), MediaTime::invalid(), 0.0},
      {"header of no time", MediaTime::invalid(), MediaTime::invalid(), 0.0},
      {"frames indefinite", MediaTime::zero(), MediaTime::indefinite(), 0.0},
      {"frames of 2 s", MediaTime::zero(), MediaTime::make(2, 1), 2.0},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    const MediaTime duration = QNVMovieDuration(entry.header, 1000, entry.mediaEnd, false);
    EXPECT_TRUE(duration.isNumeric());
    EXPECT_EQ(duration.seconds(), entry.seconds);
  }
}

// The header's end in a track's units, rounded to the nearest as an edit's
// end is: 1.99 s at 15360 units a second is 30566.4, where the next edit
// starts at 30566.
TEST(QNVMovieDurationTest, TheEndInATracksUnitsLandsWhereAnEditEndingThereDoes) {
  struct Case {
    const char* name;
    MediaTime end;
    uint32_t timescale;
    std::optional<int64_t> units;
  };
  const Case cases[] = {
      {"a fraction below a half", MediaTime::make(1990, 1000), 15360, 30566},
      {"a fraction of a half", MediaTime::make(1, 30720), 15360, 1},
      {"a fraction above a half", MediaTime::make(2010, 1000), 15360, 30874},
      {"a whole unit", MediaTime::make(2, 1), 15360, 30720},
      {"a unit as long as a frame", MediaTime::make(3990, 1000), 30, 120},
      {"a track without a timescale", MediaTime::make(2, 1), 0, std::nullopt},
      {"no time", MediaTime::invalid(), 15360, std::nullopt},
      {"no end", MediaTime::positiveInfinity(), 15360, std::nullopt},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(QNVMovieEndInTrackUnits(entry.end, entry.timescale), entry.units);
  }
}

}  // namespace
}  // namespace plexora

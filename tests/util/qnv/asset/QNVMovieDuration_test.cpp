// The duration both MP4 assets take from a movie: whatever the header and
// the frames say, it is a number.
#include "util/qnv/asset/QNVMovieDuration.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plexora

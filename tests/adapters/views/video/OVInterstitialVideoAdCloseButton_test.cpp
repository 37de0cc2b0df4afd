// The close button's ratio and its picture: the wedge while the ad may not
// be closed yet, then the cross.
#include "adapters/views/video/OVInterstitialVideoAdCloseButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/UITest.h"
#include "platform/ui/ViewRendering.h"
#include "support/MediaSeconds.h"

namespace plexora {
namespace {

using platform::Color;
using platform::MediaTime;
using platform::Pixel;
using OVInterstitialVideoAdCloseButtonTest = platform::testing::UITest;

using testing::seconds;

// Each case builds the button from its duration, sets the current time and reads completeRatio.
// 2.5 of 5 seconds gives 0.5 and 9 of 5 is held at 1.0. A zero duration, an invalid duration or an
// indefinite current time all give 0.0 instead of a quotient.
TEST_F(OVInterstitialVideoAdCloseButtonTest, TheCompleteRatioStaysWithinZeroAndOne) {
  struct Case {
    const char* name;
    MediaTime current;
    MediaTime duration;
    double ratio;
  };
  const Case cases[] = {
      {"start", seconds(0), seconds(5), 0.0},
      {"half way", seconds(2.5), seconds(5), 0.5},
      {"past the duration", seconds(9), seconds(5), 1.0},
      {"a zero duration", seconds(1), seconds(0), 0.0},
      {"an invalid duration", seconds(1), MediaTime::invalid(), 0.0},
      {"an indefinite time", MediaTime::indefinite(), seconds(5), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh button for each case, so no time set in an earlier case carries into the next.
    const auto button = OVInterstitialVideoAdCloseButton::initWithDuration(c.duration);
    button->setCurrentTime(c.current);
    EXPECT_DOUBLE_EQ(button->completeRatio(), c.ratio);
  }
}

TEST_F(OVInterstitialVideoAdCloseButtonTest, StartsClearWithABlackWedgeAndNoFrame) {
  const auto button = OVInterstitialVideoAdCloseButton::initWithDuration(seconds(5));
  EXPECT_EQ(button->frame(), platform::Rect());
  EXPECT_EQ(button->backgroundColor(), Color::clear());
  EXPECT_EQ(button->progressColor(), Color::black());
  EXPECT_EQ(button->currentTime(), MediaTime::zero());
  // The default-constructed button, built without initWithDuration, starts with a zero duration.
  EXPECT_EQ(OVInterstitialVideoAdCloseButton().duration(), MediaTime::zero());
}

// The 43-point button of the interstitial drawn at twice its size over
// black: inset 8.0, diameter 27.0, radius 13.5 around (21.5, 21.5), so in
// pixels a radius of 27 around (43, 43).
constexpr Color kAccent{0.31F, 0.51F, 0.97F, 1.0};

// Sets the frame and the colour before the time, so the rendered image shows the wedge for
// `current` in the accent colour. Each point becomes two pixels, so pixel (x, y) sits at point
// (x/2, y/2).
std::shared_ptr<platform::Image> picture(const MediaTime& current, const MediaTime& duration) {
  const auto button = OVInterstitialVideoAdCloseButton::initWithDuration(duration);
  button->setFrame({0, 0, 43, 43});
  button->setProgressColor(kAccent);
  button->setCurrentTime(current);
  return platform::renderView(*button, button->bounds(), 2.0, Color::black());
}

bool interstitialVideoAdCloseButtonIsWhite(const Pixel& pixel) {
  // The 215 floor on all three channels allows for small shifts in the rendered white.
  return pixel.red > 215 && pixel.green > 215 && pixel.blue > 215;
}
bool isAccent(const Pixel& pixel) {
  // The accent's channels scaled to 0–255: 0.31 gives about 79, 0.51 about 130, and 0.97 about
  // 247, which is above the 225 floor.
  return std::abs(pixel.red - 79) < 14 && std::abs(pixel.green - 130) < 14 && pixel.blue > 225;
}
// Only red and blue are compared with mid grey; green is not checked.
bool isGrey(const Pixel& pixel) { return std::abs(pixel.red - 128) < 20 && std::abs(pixel.blue - 128) < 20; }
// The backdrop is black, so a pixel outside the disc has red and blue near zero.
bool interstitialVideoAdCloseButtonIsDark(const Pixel& pixel) { return pixel.red < 40 && pixel.blue < 40; }

TEST_F(OVInterstitialVideoAdCloseButtonTest, TheWedgeFillsClockwiseFromTwelveOClock) {
  const auto start = picture(seconds(0), seconds(5));
  ASSERT_TRUE(start);
  // (60, 43) is 17 pixels right of the centre (43, 43), inside the radius of 27. (2, 2) is about
  // 58 pixels from the centre, outside the disc.
  EXPECT_TRUE(interstitialVideoAdCloseButtonIsWhite(start->pixel(60, 43))) << "nothing played: no wedge";
  EXPECT_TRUE(interstitialVideoAdCloseButtonIsDark(start->pixel(2, 2))) << "outside the disc";

  const auto half = picture(seconds(2.5), seconds(5));
  ASSERT_TRUE(half);
  EXPECT_TRUE(isAccent(half->pixel(60, 43))) << "the right half is filled";
  // These two points lie right of the centre, one above and one below, so at half time both lie in
  // the clockwise half from twelve to six.
  EXPECT_TRUE(isAccent(half->pixel(50, 28)));
  EXPECT_TRUE(isAccent(half->pixel(50, 60)));
  // 17 pixels left of the centre, on the half the wedge has not reached at a ratio of 0.5.
  EXPECT_TRUE(interstitialVideoAdCloseButtonIsWhite(half->pixel(26, 43))) << "the left half is not";
  EXPECT_TRUE(interstitialVideoAdCloseButtonIsWhite(half->pixel(36, 28)));

  const auto quarter = picture(seconds(1.25), seconds(5));
  ASSERT_TRUE(quarter);
  // 1.25 of 5 seconds is a ratio of 0.25. (55, 31) is 12 right of and 12 above the centre, so it
  // lies between twelve and three o'clock.
  EXPECT_TRUE(isAccent(quarter->pixel(55, 31))) << "twelve to three o'clock";
  // (55, 55) is 12 right of and 12 below the centre, past three o'clock, so a quarter turn does
  // not reach it.
  EXPECT_TRUE(interstitialVideoAdCloseButtonIsWhite(quarter->pixel(55, 55))) << "three to six o'clock not yet";
}

// The cross appears at or past the duration, and also with a zero duration at time zero. In each
// case no wedge colours the disc.
TEST_F(OVInterstitialVideoAdCloseButtonTest, TheCrossShowsOnceTheDurationIsReachedOrZero) {
  struct Case {
    const char* name;
    MediaTime current;
    MediaTime duration;
  };
  const Case cases[] = {
      {"at the duration", seconds(5), seconds(5)},
      {"past it", seconds(8), seconds(5)},
      {"a zero duration at the start", seconds(0), MediaTime::zero()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = picture(c.current, c.duration);
    ASSERT_TRUE(image);
    // (43, 43) is the centre, and (37, 37) is 6 pixels up and left along a diagonal arm. (43, 30)
    // is 13 pixels straight up, between two arms.
    EXPECT_TRUE(isGrey(image->pixel(43, 43))) << "the cross's centre";
    EXPECT_TRUE(isGrey(image->pixel(37, 37))) << "on a diagonal";
    EXPECT_TRUE(interstitialVideoAdCloseButtonIsWhite(image->pixel(43, 30))) << "the disc between the arms";
    EXPECT_TRUE(interstitialVideoAdCloseButtonIsWhite(image->pixel(60, 43))) << "no wedge";
  }
}

}  // namespace
}  // namespace plexora

/*
 * Tests that render view trees to images with renderView and into caller-owned byte buffers with
 * renderViewInto, then check individual pixels. They cover how backgrounds blend, the order of
 * subviews, scrolling through bounds, hiding and fading, clipping, corners, borders and masks, and
 * gradients. They also cover custom drawing with blend modes, the placement of image views,
 * refused sizes, and buffer rows with padding. box and picture build and render the trees.
 * viewRenderingNear allows a few levels per channel where half-alpha blending rounds either way.
 */
#include "platform/ui/ViewRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/UITest.h"
#include "platform/ui/View.h"

namespace plexora::platform {
namespace {

using testing::UITest;
using ViewRenderingTest = UITest;

// The colours as components, then the 8-bit pixels the tests expect from them. kClearPixel is what
// renderView leaves where nothing paints and no backdrop colour is given.
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Pixel kClearPixel{0, 0, 0, 0};
constexpr Pixel kRedPixel{255, 0, 0, 255};
constexpr Pixel kGreenPixel{0, 255, 0, 255};
constexpr Pixel kBluePixel{0, 0, 255, 255};
constexpr Pixel kWhitePixel{255, 255, 255, 255};

// True when every channel differs by at most `tolerance`. The default of 2 covers results like 127
// versus 128 from blending at half alpha.
bool viewRenderingNear(const Pixel& a, const Pixel& b, int tolerance = 2) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

// A plain View with an optional background. nullopt leaves it unpainted.
std::shared_ptr<View> box(Rect frame, std::optional<Color> color) {
  auto view = std::make_shared<View>(frame);
  view->setBackgroundColor(color);
  return view;
}

// Renders the view's own bounds at `scale` with no backdrop colour, recording a test failure when
// no image comes back.
std::shared_ptr<Image> picture(const View& view, double scale = 1.0) {
  auto image = renderView(view, view.bounds(), scale);
  EXPECT_NE(image, nullptr);
  return image;
}

TEST_F(ViewRenderingTest, TranslucentBackgroundsBlendOverWhatIsBehind) {
  auto back = box(Rect(0, 0, 20, 20), Color::white());
  back->addSubview(box(Rect(5, 5, 10, 10), Color{1, 0, 0, 0.5}));
  const auto image = picture(*back);
  EXPECT_EQ(image->pixelWidth(), 20u);
  EXPECT_EQ(image->pixel(2, 2), kWhitePixel);
  // Half-alpha red over white gives green and blue of 255 * 0.5 = 127.5, which may round to 127 or
  // 128.
  EXPECT_TRUE(viewRenderingNear(image->pixel(10, 10), Pixel{255, 127, 127, 255})) << "half red over white";

  // Alone, with nothing behind, the picture keeps the alpha (straight).
  const auto alone = picture(*box(Rect(0, 0, 4, 4), Color{0, 0, 1, 0.5}));
  // Blue at alpha 0.5 with nothing behind keeps blue at 255 and alpha at 128. The colour is not
  // premultiplied down to 128.
  EXPECT_TRUE(viewRenderingNear(alone->pixel(1, 1), Pixel{0, 0, 255, 128}));
}

TEST_F(ViewRenderingTest, SubviewsDrawBackToFrontAtTheirFramesInTheBounds) {
  auto root = box(Rect(0, 0, 30, 10), Color::white());
  auto red = box(Rect(0, 0, 20, 10), kRed);
  auto green = box(Rect(10, 0, 20, 10), kGreen);
  root->addSubview(red);
  root->addSubview(green);
  // The subviews overlap at x 10..20. Green, added last, draws on top there until
  // bringSubviewToFront moves red above it.
  EXPECT_EQ(picture(*root)->pixel(15, 5), kGreenPixel);
  root->bringSubviewToFront(red);
  EXPECT_EQ(picture(*root)->pixel(15, 5), kRedPixel);

  // A bounds origin scrolls the subviews: red now starts 5 points left.
  root->setBounds(Rect(5, 0, 30, 10));
  const auto scrolled = picture(*root);
  // With the origin at (5, 0), red spans -5..15 and green 5..25. Red is in front, so pixel 14 is
  // red and pixel 16 is green.
  EXPECT_EQ(scrolled->pixel(14, 5), kRedPixel);
  EXPECT_EQ(scrolled->pixel(16, 5), kGreenPixel);
}

TEST_F(ViewRenderingTest, HiddenAndTransparentViewsShowNothingAndAlphaFadesTheWholeTree) {
  auto root = box(Rect(0, 0, 30, 10), Color::white());
  auto hidden = box(Rect(0, 0, 10, 10), kRed);
  hidden->setHidden(true);
  auto transparent = box(Rect(10, 0, 10, 10), kRed);
  transparent->setAlpha(0);
  auto faded = box(Rect(20, 0, 10, 10), kBlue);
  faded->addSubview(box(Rect(0, 0, 5, 10), kRed));  // covers the left half of its parent
  faded->setAlpha(0.5);
  for (const auto& view : {hidden, transparent, faded}) root->addSubview(view);

  const auto image = picture(*root);
  EXPECT_EQ(image->pixel(5, 5), kWhitePixel);
  // Both the hidden view and the alpha-0 view leave the root's white showing.
  EXPECT_EQ(image->pixel(15, 5), kWhitePixel);
  // As one picture: the red child covers its blue parent, then both fade.
  EXPECT_TRUE(viewRenderingNear(image->pixel(22, 5), Pixel{255, 127, 127, 255}));
  // Fading each view on its own would show the blue under the red: blue at half over white gives
  // (127, 127, 255), and red at half over that gives about (191, 63, 127). The expected (255, 127,
  // 127) only comes from fading the flattened group.
  EXPECT_TRUE(viewRenderingNear(image->pixel(27, 5), Pixel{127, 127, 255, 255}));

  root->setHidden(true);
  // Here the backdrop is opaque black, so a hidden root leaves black rather than clear.
  const auto none = renderView(*root, root->bounds(), 1.0, Color::black());
  EXPECT_EQ(none->pixel(5, 5), (Pixel{0, 0, 0, 255})) << "a hidden view leaves the backdrop";
}

TEST_F(ViewRenderingTest, AFadedViewKeepsWhatItsSubviewsPaintOutsideItsBounds) {
  // The faded picture is cut to what the view and its subviews paint; a
  // grandchild spilling out, under a scrolled bounds origin, at fractional
  // positions, still fades in place, at either scale.
  auto root = box(Rect(0, 0, 40, 40), Color::white());
  auto faded = box(Rect(10.5, 10.5, 10, 10), kBlue);
  // The bounds origin (2, 0) moves the subviews 2 points left within the faded view, whose own
  // area is 10.5..20.5 on both axes.
  faded->setBounds(Rect(2, 0, 10, 10));
  auto child = box(Rect(2, 8, 6, 6), std::nullopt);  // from (10.5, 18.5) in the root
  child->addSubview(box(Rect(4, 4, 8, 8), kRed));     // (14.5, 22.5) to (22.5, 30.5)
  faded->addSubview(child);
  faded->setAlpha(0.5);
  root->addSubview(faded);
  for (const double scale : {1.0, 2.0}) {
    const auto image = picture(*root, scale);
    const auto at = [&](double x, double y) {
      return image->pixel(static_cast<std::uint32_t>(x * scale), static_cast<std::uint32_t>(y * scale));
    };
    // (20, 28) lies below the faded view's own area but inside the grandchild's red, so the faded
    // picture must reach it. It shows as half red over white.
    EXPECT_TRUE(viewRenderingNear(at(20, 28), Pixel{255, 127, 127, 255}))
        << "below and beside the faded view, at " << scale;
    // (12, 15) is inside the faded view and outside the grandchild, so it shows half blue over
    // white.
    EXPECT_TRUE(viewRenderingNear(at(12, 15), Pixel{127, 127, 255, 255})) << scale;
    EXPECT_EQ(at(35, 35), kWhitePixel) << scale;
    EXPECT_EQ(at(5, 5), kWhitePixel) << scale;
  }
}

TEST_F(ViewRenderingTest, ClippingKeepsSubviewsInsideTheBounds) {
  for (bool clips : {false, true}) {
    auto root = box(Rect(0, 0, 10, 10), Color::white());
    root->setClipsToBounds(clips);
    root->addSubview(box(Rect(5, 5, 10, 10), kGreen));
    // A picture larger than the view shows what spills out.
    const auto image = renderView(*root, Rect(0, 0, 20, 20), 1.0);
    // The rendered area is twice the root's size on each side. Pixel (12, 12) is inside the green
    // subview (5..15) but outside the 10 x 10 root.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(7, 7), kGreenPixel) << clips;
    // Outside the root there is no background, so clipping leaves it clear rather than white.
    EXPECT_EQ(image->pixel(12, 12), clips ? kClearPixel : kGreenPixel) << clips;
  }
}

TEST_F(ViewRenderingTest, CornerRadiusRoundsTheBackgroundAndTheClip) {
  auto view = box(Rect(0, 0, 20, 20), kRed);
  view->setCornerRadius(8);
  auto child = box(Rect(0, 0, 20, 20), kGreen);
  view->addSubview(child);
  // The corner radius rounds the red background, but without clipping the square green child still
  // fills pixel (0, 0).
  EXPECT_EQ(picture(*view)->pixel(0, 0), kGreenPixel) << "without clipping a subview keeps its square corners";

  view->setClipsToBounds(true);
  const auto image = picture(*view);
  for (auto [x, y] : {std::pair{0u, 0u}, {19u, 0u}, {0u, 19u}, {19u, 19u}}) {
    // Pixel centre (0.5, 0.5) is about 10.6 points from the arc centre (8, 8), beyond radius 8, so
    // every corner is cut.
    EXPECT_EQ(image->pixel(x, y), kClearPixel) << x << "," << y;
  }
  EXPECT_EQ(image->pixel(10, 10), kGreenPixel);
  EXPECT_EQ(image->pixel(10, 0), kGreenPixel) << "edges between the corners stay";
  // Pixel centre (3.5, 3.5) is about 6.4 points from (8, 8), inside the radius.
  EXPECT_EQ(image->pixel(3, 3), kGreenPixel) << "inside the arc";

  child->removeFromSuperview();
  const auto background = picture(*view);
  // With the child removed, the red background alone is rounded too.
  EXPECT_EQ(background->pixel(0, 0), kClearPixel);
  EXPECT_EQ(background->pixel(10, 10), kRedPixel);
}

TEST_F(ViewRenderingTest, BordersLieInsideTheBoundsAboveTheSubviews) {
  auto view = box(Rect(0, 0, 20, 20), Color::white());
  view->addSubview(box(Rect(0, 0, 20, 20), kGreen));
  view->setBorderWidth(2);
  view->setBorderColor(kBlue);
  const auto image = picture(*view);
  // A width-2 border covers pixel columns 0 and 1 inside the 20-point bounds, drawn over the green
  // subview, and column 2 is green again.
  EXPECT_EQ(image->pixel(0, 10), kBluePixel);
  EXPECT_EQ(image->pixel(1, 10), kBluePixel);
  EXPECT_EQ(image->pixel(19, 19), kBluePixel);
  EXPECT_EQ(image->pixel(2, 10), kGreenPixel);
  EXPECT_EQ(image->pixel(10, 10), kGreenPixel);

  view->setBorderWidth(-1);
  // A negative border width is stored as 0, and nothing is drawn over the green.
  EXPECT_EQ(view->borderWidth(), 0);
  EXPECT_EQ(picture(*view)->pixel(0, 10), kGreenPixel);
}

TEST_F(ViewRenderingTest, ARoundedCornerMaskKeepsItsRectangleWithTheCornersItNames) {
  auto view = box(Rect(0, 0, 40, 20), kRed);
  view->setBounds(Rect(100, 100, 40, 20));  // the mask is in layer coordinates, not the bounds'
  // The mask covers x 0..30 and rounds only the top-right and bottom-left corners with radius 5.
  view->setMask(RoundedCornerMask{Rect(0, 0, 30, 20), kRectCornerTopRight | kRectCornerBottomLeft, 5});
  const auto image = picture(*view);
  EXPECT_EQ(image->pixel(0, 0), kRedPixel) << "top left stays square";
  // Pixel centre (29.5, 0.5) is about 6.4 points from the arc centre (25, 5), beyond radius 5.
  EXPECT_EQ(image->pixel(29, 0), kClearPixel) << "top right is rounded";
  EXPECT_EQ(image->pixel(0, 19), kClearPixel) << "bottom left is rounded";
  EXPECT_EQ(image->pixel(29, 19), kRedPixel);
  EXPECT_EQ(image->pixel(35, 10), kClearPixel) << "outside the mask";
  EXPECT_EQ(image->pixel(15, 10), kRedPixel);
}

TEST_F(ViewRenderingTest, GradientsRunFromTheStartColourToTheEndColour) {
  struct Case {
    const char* name;
    GradientLayer gradient;
    Pixel first;   // at (0, 0)
    Pixel middle;  // at the centre
    Pixel last;    // at the far corner
  };
  // Without start and end points a gradient runs from top to bottom. Red to blue at the halfway
  // point is about (128, 0, 127), checked within 4.
  const Case cases[] = {
      {"TopToBottom", GradientLayer{{kRed, kBlue}, {}}, kRedPixel, Pixel{128, 0, 127, 255}, kBluePixel},
      {"LeftToRight", GradientLayer{{kRed, kBlue}, {}, Point{0, 0.5}, Point{1, 0.5}}, kRedPixel,
       Pixel{128, 0, 127, 255}, kBluePixel},
      {"LocationsHoldTheFirstColourToHalfway", GradientLayer{{kRed, kBlue}, {0.5, 1}}, kRedPixel, kRedPixel,
       kBluePixel},
      {"ThreeEvenlySpaced", GradientLayer{{kRed, kGreen, kBlue}, {}}, kRedPixel, kGreenPixel, kBluePixel},
      {"OneColourFills", GradientLayer{{kGreen}, {}}, kGreenPixel, kGreenPixel, kGreenPixel},
      {"NoColoursLeaveTheBackground", GradientLayer{}, kWhitePixel, kWhitePixel, kWhitePixel},
  };
  for (const Case& c : cases) {
    // At 101 points on a side, pixel 50 is the exact middle and pixel 100 the far corner.
    auto view = box(Rect(0, 0, 101, 101), Color::white());
    view->setGradientLayer(c.gradient);
    const auto image = picture(*view);
    // With locations {0.5, 1} the centre is still red. Three evenly spaced colours put green at
    // the centre. No colours leave the white background.
    EXPECT_TRUE(viewRenderingNear(image->pixel(0, 0), c.first, 4)) << c.name;
    EXPECT_TRUE(viewRenderingNear(image->pixel(50, 50), c.middle, 4)) << c.name;
    EXPECT_TRUE(viewRenderingNear(image->pixel(100, 100), c.last, 4)) << c.name;
  }
}

// Draws a triangle with its top at the middle of the top edge, then, when
// asked, paints a rectangle over its right half that should land on the
// triangle only.
class TriangleView : public View {
 public:
  using View::View;
  // When true, draw also paints blue with SourceAtop over the right half of its rect.
  bool paintRightHalfAtop = false;

  // The triangle's apex is at the top middle of `rect`, with its base along the bottom edge. With
  // SourceAtop the blue rectangle lands only where this view has already painted.
  void draw(GraphicsContext& context, Rect rect) const override {
    context.setFillColor(kRed);
    context.moveTo(Point{rect.midX(), rect.minY()});
    context.lineTo(Point{rect.maxX(), rect.maxY()});
    context.lineTo(Point{rect.minX(), rect.maxY()});
    context.closePath();
    context.fillPath();
    if (paintRightHalfAtop) {
      context.setBlendMode(BlendMode::SourceAtop);
      context.setFillColor(kBlue);
      context.fillRect(Rect(rect.midX(), rect.minY(), rect.width() / 2, rect.height()));
    }
  }
};

TEST_F(ViewRenderingTest, ViewsDrawTheirOwnPathsAndBlendOnlyOverTheirOwnDrawing) {
  auto root = box(Rect(0, 0, 40, 40), Color::white());
  auto triangle = std::make_shared<TriangleView>(Rect(0, 0, 40, 40));
  root->addSubview(triangle);
  auto image = picture(*root);
  EXPECT_EQ(image->pixel(20, 30), kRedPixel) << "inside";
  EXPECT_EQ(image->pixel(2, 2), kWhitePixel) << "outside";
  // (38, 2) is outside the triangle, where the root's white shows.
  EXPECT_EQ(image->pixel(38, 2), kWhitePixel);

  triangle->paintRightHalfAtop = true;
  image = picture(*root);
  EXPECT_EQ(image->pixel(10, 35), kRedPixel) << "left half of the triangle";
  EXPECT_EQ(image->pixel(30, 35), kBluePixel) << "right half of the triangle";
  // (38, 2) is inside the blue rectangle but outside the triangle. It stays white, so SourceAtop
  // saw only the view's own drawing and not the root behind it.
  EXPECT_EQ(image->pixel(38, 2), kWhitePixel) << "the view behind is not painted";
}

TEST_F(ViewRenderingTest, WhatAViewDrawsStaysInItsBounds) {
  auto root = box(Rect(0, 0, 40, 20), Color::white());
  root->addSubview(std::make_shared<TriangleView>(Rect(0, 0, 20, 20)));
  class Spilling : public View {
   public:
    using View::View;
    // Fills 40 x 20 points from a view only 10 points wide. No fill colour is set, so the fill is
    // black.
    void draw(GraphicsContext& context, Rect) const override { context.fillRect(Rect(0, 0, 40, 20)); }
  };
  root->addSubview(std::make_shared<Spilling>(Rect(0, 0, 10, 20)));
  const auto image = picture(*root);
  EXPECT_EQ(image->pixel(5, 10), (Pixel{0, 0, 0, 255})) << "black by default";
  // Spilling is added after the triangle and so draws on top. At y 15 the triangle spans x
  // 2.5..17.5, so (12, 15) would be black if the fill were not cut to Spilling's 10-point width.
  EXPECT_EQ(image->pixel(12, 15), kRedPixel) << "the triangle, not the black spill";
  EXPECT_EQ(image->pixel(30, 10), kWhitePixel);
}

// A 20 x 20 pixel image of four 10 x 10 squares: red, green on top, blue,
// white below.
std::shared_ptr<Image> quadrants() {
  // Starts clear and then sets every pixel, choosing the colour by quadrant.
  auto image = Image::create(20, 20, 1.0, Color::clear());
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 20; ++x) {
      image->setPixel(x, y, y < 10 ? (x < 10 ? kRedPixel : kGreenPixel) : (x < 10 ? kBluePixel : kWhitePixel));
    }
  }
  return image;
}

TEST_F(ViewRenderingTest, ImageViewsDrawTheirImageWhereTheContentModeSays) {
  auto view = std::make_shared<ImageView>(quadrants());
  view->setFrame(Rect(0, 0, 40, 40));
  // The default content mode stretches the 20-pixel image over the 40-point frame, so each
  // quadrant becomes 20 x 20.
  auto image = picture(*view);  // stretched to twice its size
  EXPECT_EQ(image->pixel(5, 5), kRedPixel);
  EXPECT_EQ(image->pixel(35, 5), kGreenPixel);
  EXPECT_EQ(image->pixel(5, 35), kBluePixel);
  EXPECT_EQ(image->pixel(35, 35), kWhitePixel);
  EXPECT_EQ(image->pixel(0, 0), kRedPixel) << "edges stay sharp";
  EXPECT_EQ(image->pixel(39, 39), kWhitePixel);

  view->setContentMode(ContentMode::Center);
  image = picture(*view);
  // Center places the 20 x 20 image at 10..30 in the 40-point view, and the pixels just outside it
  // are clear.
  EXPECT_EQ(image->pixel(10, 10), kRedPixel);
  EXPECT_EQ(image->pixel(19, 19), kRedPixel);
  EXPECT_EQ(image->pixel(20, 20), kWhitePixel);
  EXPECT_EQ(image->pixel(29, 29), kWhitePixel);
  EXPECT_EQ(image->pixel(9, 9), kClearPixel);
  EXPECT_EQ(image->pixel(30, 30), kClearPixel);

  // At scale 2 every point of the image is two pixels of the picture.
  view->setContentMode(ContentMode::TopLeft);
  // The 40-point view becomes 80 pixels and the 20-point image 40 pixels at the top left. Green
  // starts at pixel 20, and (50, 50) lies past the image.
  image = picture(*view, 2.0);
  EXPECT_EQ(image->pixelWidth(), 80u);
  EXPECT_EQ(image->pixel(5, 5), kRedPixel);
  EXPECT_EQ(image->pixel(30, 5), kGreenPixel);
  EXPECT_EQ(image->pixel(50, 50), kClearPixel);
}

TEST_F(ViewRenderingTest, ContentModesPlaceTheImage) {
  struct Case {
    ContentMode mode;
    Rect expected;
  };
  // A 40 x 20 point image in 100 x 50 bounds scrolled to (10, 0).
  const Case cases[] = {
      {ContentMode::ScaleToFill, Rect(10, 0, 100, 50)},  {ContentMode::Redraw, Rect(10, 0, 100, 50)},
      {ContentMode::ScaleAspectFit, Rect(10, 0, 100, 50)}, {ContentMode::Center, Rect(40, 15, 40, 20)},
      {ContentMode::Top, Rect(40, 0, 40, 20)},           {ContentMode::Bottom, Rect(40, 30, 40, 20)},
      {ContentMode::Left, Rect(10, 15, 40, 20)},         {ContentMode::Right, Rect(70, 15, 40, 20)},
      {ContentMode::TopLeft, Rect(10, 0, 40, 20)},       {ContentMode::TopRight, Rect(70, 0, 40, 20)},
      {ContentMode::BottomLeft, Rect(10, 30, 40, 20)},   {ContentMode::BottomRight, Rect(70, 30, 40, 20)},
  };
  // 80 x 40 pixels at scale 2 is a 40 x 20 point image. The bounds origin adds 10 to every
  // expected x. For Center, x = 10 + (100 - 40) / 2 = 40 and y = (50 - 20) / 2 = 15.
  ImageView view(Image::create(80, 40, 2.0, kRed));
  view.setFrame(Rect(0, 0, 100, 50));
  view.setBounds(Rect(10, 0, 100, 50));
  for (const Case& c : cases) {
    view.setContentMode(c.mode);
    EXPECT_EQ(view.imageRect(), c.expected) << static_cast<int>(c.mode);
  }
  view.setFrame(Rect(0, 0, 100, 100));
  view.setBounds(Rect(0, 0, 100, 100));
  view.setContentMode(ContentMode::ScaleAspectFit);
  // In 100 x 100 bounds the 2:1 image fits as 100 x 50, centred at y 25. Fill scales it to 200 x
  // 100, centred at x -50. An ImageView without an image gives a zero rect.
  EXPECT_EQ(view.imageRect(), Rect(0, 25, 100, 50));
  view.setContentMode(ContentMode::ScaleAspectFill);
  EXPECT_EQ(view.imageRect(), Rect(-50, 0, 200, 100));
  EXPECT_EQ(ImageView().imageRect(), Rect::zero());
}

// An image of distinct pixels, opaque but for `translucent` pixels of
// half alpha on its middle row.
std::shared_ptr<Image> patterned(std::uint32_t width, std::uint32_t height, double scale, std::uint32_t translucent) {
  // Each channel comes from the pixel's x and y, wrapping modulo 256 through the uint8 cast. Pixel
  // (2, 1), for example, is (26, 29, 17). Alpha is 128 for the first `translucent` pixels of row
  // height / 2.
  Bytes rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto alpha = static_cast<std::uint8_t>(y == height / 2 && x < translucent ? 128 : 255);
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 13), static_cast<std::uint8_t>(y * 29),
                               static_cast<std::uint8_t>(x * 7 + y * 3), alpha});
    }
  }
  return Image::fromRGBA(width, height, scale, std::move(rgba));
}

// An image drawn at its own size on whole pixels shows its pixels as they
// are, inside whatever clips it, over what lies behind (translucent ones
// blended); through the window's buffer as in a picture.
TEST_F(ViewRenderingTest, AnImageAtItsOwnSizeOnWholePixelsShowsItsPixelsInsideItsClip) {
  struct Case {
    const char* name;
    Rect imageFrame;  // in the clipping view
    Rect clipFrame;   // in the root
    double scale;
    std::uint32_t translucent;
  };
  // The image is 8 x 6 points, given 8 * scale by 6 * scale pixels at that scale, so it is always
  // drawn at its own size. The clip frames cut it on different sides.
  const Case cases[] = {
      {"unclipped", Rect(1, 1, 8, 6), Rect(2, 1, 16, 10), 1.0, 0},
      {"clipped on every side", Rect(-2, -1, 8, 6), Rect(4, 3, 5, 4), 1.0, 0},
      {"partly outside the picture", Rect(-5, -4, 8, 6), Rect(0, 0, 20, 12), 1.0, 0},
      {"at twice the density", Rect(-2, -1, 8, 6), Rect(4, 3, 5, 4), 2.0, 0},
      {"with translucent pixels", Rect(1, 1, 8, 6), Rect(2, 1, 16, 10), 1.0, 3},
  };
  // The root's background, and what every pixel outside the shown part must be.
  constexpr Pixel kBackdrop{0, 255, 0, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = patterned(static_cast<std::uint32_t>(8 * c.scale), static_cast<std::uint32_t>(6 * c.scale),
                                 c.scale, c.translucent);
    ASSERT_TRUE(image);
    const auto root = box(Rect(0, 0, 20, 12), kGreen);
    const auto clip = box(c.clipFrame, std::nullopt);
    clip->setClipsToBounds(true);
    const auto view = std::make_shared<ImageView>(image);
    view->setFrame(c.imageFrame);
    clip->addSubview(view);
    root->addSubview(clip);
    // In device pixels: where the image lies and what of it shows.
    const Rect placed(Point{(c.clipFrame.minX() + c.imageFrame.minX()) * c.scale,
                            (c.clipFrame.minY() + c.imageFrame.minY()) * c.scale},
                      Size{8 * c.scale, 6 * c.scale});
    // In the "at twice the density" case, placed is ((4 - 2) * 2, (3 - 1) * 2) = (4, 4), sized 16
    // x 12. The clip is (8, 6, 10, 8) in device pixels, so shown is (8, 6, 10, 8).
    const Rect shown = placed.intersection(Rect(c.clipFrame.minX() * c.scale, c.clipFrame.minY() * c.scale,
                                                c.clipFrame.width() * c.scale, c.clipFrame.height() * c.scale));
    // Pixels whose centre falls outside `shown` must be the backdrop. Others are the source pixel
    // blended over green by its alpha. For red 13 at alpha 128 over red 0, that is 13 * 128 / 255
    // = 6.5, which lround makes 7.
    const auto expected = [&](std::uint32_t x, std::uint32_t y) {
      if (!shown.containsPoint(Point{x + 0.5, y + 0.5})) return kBackdrop;
      const Pixel source = image->pixel(static_cast<std::uint32_t>(x - placed.minX()),
                                        static_cast<std::uint32_t>(y - placed.minY()));
      const auto over = [&](std::uint8_t from, std::uint8_t behind) {
        return static_cast<std::uint8_t>(std::lround((from * source.alpha + behind * (255 - source.alpha)) / 255.0));
      };
      return Pixel{over(source.red, kBackdrop.red), over(source.green, kBackdrop.green),
                   over(source.blue, kBackdrop.blue), 255};
    };
    const auto rendered = picture(*root, c.scale);
    ASSERT_TRUE(rendered);
    const std::uint32_t width = rendered->pixelWidth();
    const std::uint32_t height = rendered->pixelHeight();
    // The buffer is only drawn and checked at scale 1. At scale 2 its bytes are never read,
    // because the check at 905 repeats the scale test.
    std::vector<std::uint8_t> buffer(std::size_t{width} * height * 4);
    if (c.scale == 1.0) ASSERT_TRUE(renderViewInto(*root, root->bounds(), buffer.data(), std::size_t{width} * 4));
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // Every mismatch is counted, but only the first three are reported. The EXPECT_EQ after
        // the loops fails on the rest.
        if (!viewRenderingNear(rendered->pixel(x, y), expected(x, y), 1) && ++wrong < 4) {
          ADD_FAILURE() << "picture at " << x << ", " << y;
        }
        const std::uint8_t* at = buffer.data() + (std::size_t{y} * width + x) * 4;
        if (c.scale == 1.0 && !viewRenderingNear(Pixel{at[0], at[1], at[2], at[3]}, expected(x, y), 1) && ++wrong < 4) {
          ADD_FAILURE() << "window buffer at " << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ViewRenderingTest, PicturesThatCannotBeMadeAreNone) {
  auto view = box(Rect(0, 0, 10, 10), kRed);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty or NaN area, a zero or NaN scale, and an area too large all give no image.
  EXPECT_EQ(renderView(*view, Rect(0, 0, 0, 10), 1.0), nullptr);
  EXPECT_EQ(renderView(*view, Rect(0, 0, nan, 10), 1.0), nullptr);
  EXPECT_EQ(renderView(*view, view->bounds(), 0.0), nullptr);
  EXPECT_EQ(renderView(*view, view->bounds(), nan), nullptr);
  EXPECT_EQ(renderView(*view, Rect(0, 0, 1e6, 1e6), 1.0), nullptr) << "beyond the image size bound";
  const auto partial = renderView(*view, Rect(5, 5, 10.25, 4), 2.0);
  ASSERT_NE(partial, nullptr);
  // Width 10.25 at scale 2 is 20.5 pixels, rounded up to 21.
  EXPECT_EQ(partial->pixelWidth(), 21u) << "a partial pixel is covered";
  EXPECT_EQ(partial->pixel(0, 0), kRedPixel);
  // The area starts at x 5 and the 10-point view ends at 10. That is 5 points, or pixels 0..9, of
  // red. Pixel 20 is past it and clear.
  EXPECT_EQ(partial->pixel(20, 0), kClearPixel) << "past the view";
}

// Drawn into a caller's buffer, the picture is renderView's, pixel for
// pixel (translucent ones unpremultiplied alike), and the bytes past each
// row stay the caller's.
TEST_F(ViewRenderingTest, APictureDrawnIntoABufferIsTheImagesAndLeavesTheRowsPadding) {
  // The root's opaque red lies under both translucent subviews, so every pixel is blended over
  // red.
  const auto root = box(Rect(0, 0, 8, 4), kRed);
  root->addSubview(box(Rect(2, 1, 4, 2), Color{0, 0, 1, 0.5}));
  root->addSubview(box(Rect(6, 0, 2, 4), Color{0, 1, 0, 0.25}));
  const Rect area(0, 0, 8, 4);
  const auto image = renderView(*root, area, 1.0);
  ASSERT_TRUE(image);
  constexpr std::uint8_t kPadding = 0x5A;
  // Rows of whole pixels are drawn in place; others beside them.
  for (const std::size_t stride : {std::size_t{8 * 4 + 8}, std::size_t{8 * 4 + 5}}) {
    SCOPED_TRACE(::testing::Message() << "rows of " << stride << " bytes");
    // The buffer is prefilled with kPadding, so any byte written past the 32 bytes of a row shows.
    // Strides of 40 and 37 bytes give one row length that is a multiple of 4 and one that is not.
    std::vector<std::uint8_t> buffer(4 * stride, kPadding);
    ASSERT_TRUE(renderViewInto(*root, area, buffer.data(), stride));
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const std::uint8_t* at = buffer.data() + y * stride + x * 4;
        EXPECT_EQ((Pixel{at[0], at[1], at[2], at[3]}), image->pixel(x, y)) << x << ", " << y;
      }
      for (std::size_t byte = 8 * 4; byte < stride; ++byte) {
        EXPECT_EQ(buffer[y * stride + byte], kPadding) << "row " << y;
      }
    }
    // The empty-area check runs with the same buffer after the pixel checks, so its bytes are not
    // compared again.
    EXPECT_FALSE(renderViewInto(*root, Rect(0, 0, 0, 4), buffer.data(), stride)) << "an empty picture";
  }
}

// A window's buffer holds its last picture. Where the views do not cover
// every pixel with opaque paint, what lay there must not show through.
TEST_F(ViewRenderingTest, ABufferDrawnAgainHoldsOnlyThePictureWhateverItHeldBefore) {
  struct Case {
    const char* name;
    std::function<void(View& root, const std::shared_ptr<View>& cover)> arrange;
  };
  // Each case arranges the tree so that either the cover paints every pixel opaquely or some
  // pixels are left partly or fully unpainted.
  const Case cases[] = {
      {"an opaque root", [](View& root, const auto&) { root.setBackgroundColor(kRed); }},
      {"an opaque subview over it all", [](View&, const auto&) {}},
      {"a translucent cover", [](View&, const auto& cover) { cover->setBackgroundColor(Color{1, 0, 0, 0.5}); }},
      {"a faded cover", [](View&, const auto& cover) { cover->setAlpha(0.5); }},
      {"a hidden cover", [](View&, const auto& cover) { cover->setHidden(true); }},
      {"rounded corners", [](View&, const auto& cover) { cover->setCornerRadius(3); }},
      {"a pixel short", [](View&, const auto& cover) { cover->setFrame(Rect(0, 0, 8, 3)); }},
      {"half a pixel off", [](View&, const auto& cover) { cover->setFrame(Rect(0.5, 0, 8, 4)); }},
      {"a clipping superview short of it",
       [](View& root, const auto& cover) {
         // The clip is one row shorter than the cover, so the cover's bottom row is cut away.
         auto clip = box(Rect(0, 0, 8, 3), std::nullopt);
         clip->setClipsToBounds(true);
         cover->removeFromSuperview();
         clip->addSubview(cover);
         root.addSubview(clip);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The root has no background, so pixels the cover leaves open come out of renderView clear or
    // partly clear.
    const auto root = box(Rect(0, 0, 8, 4), std::nullopt);
    const auto cover = box(Rect(0, 0, 8, 4), kBlue);
    root->addSubview(cover);
    root->addSubview(box(Rect(2, 1, 3, 2), kGreen));
    c.arrange(*root, cover);
    const auto image = renderView(*root, root->bounds(), 1.0);
    ASSERT_TRUE(image);
    // The buffer is prefilled with 0x5A and its stride is exactly 8 pixels of 4 bytes. After
    // drawing, every byte must match renderView's image, with nothing of the fill left behind.
    std::vector<std::uint8_t> buffer(8 * 4 * 4, 0x5A);
    ASSERT_TRUE(renderViewInto(*root, root->bounds(), buffer.data(), 8 * 4));
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const std::uint8_t* at = buffer.data() + (y * 8 + x) * 4;
        EXPECT_EQ((Pixel{at[0], at[1], at[2], at[3]}), image->pixel(x, y)) << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace plexora::platform

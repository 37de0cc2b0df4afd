// Arcs, round caps and shadows of the views' drawing context, read back as
// pixels of a rendered view.
#include "platform/ui/GraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>

#include "platform/ui/Image.h"
#include "platform/ui/UITest.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewRendering.h"

namespace plexora::platform {
namespace {

using GraphicsContextTest = testing::UITest;

// A view whose draw only calls a stored callback, so each test passes its drawing as a lambda. The
// dirty rect is ignored.
class Drawn final : public View {
 public:
  Drawn(Rect frame, std::function<void(GraphicsContext&)> drawing) : View(frame), drawing_(std::move(drawing)) {}
  void draw(GraphicsContext& context, Rect) const override { drawing_(context); }

 private:
  std::function<void(GraphicsContext&)> drawing_;
};

// Renders a 40 x 40 point Drawn over a white backdrop, giving 40 * scale pixels on a side. Callers
// assert that an image came back before reading pixels.
std::shared_ptr<Image> picture(std::function<void(GraphicsContext&)> drawing, double scale = 1.0) {
  const Drawn view(Rect(0, 0, 40, 40), std::move(drawing));
  return renderView(view, view.bounds(), scale, Color::white());
}

TEST_F(GraphicsContextTest, ArcsTurnClockwiseOnTheScreenOrAgainstIt) {
  // A half disc from 12 o'clock to 6 o'clock: clockwise covers the right
  // half, against the clock the left.
  for (const bool clockwise : {true, false}) {
    SCOPED_TRACE(clockwise ? "clockwise" : "anticlockwise");
    // The path starts at the centre, follows a radius-15 arc from -pi/2 to pi/2, closes back to
    // the centre and is filled. No fill colour is set, and the expectations below read the fill as
    // black.
    const auto image = picture([&](GraphicsContext& context) {
      context.moveTo({20, 20});
      context.addArc({20, 20}, 15, -std::numbers::pi / 2, std::numbers::pi / 2, clockwise);
      context.closePath();
      context.fillPath();
    });
    ASSERT_TRUE(image);
    // Pixels (28, 20) and (12, 20) are 8 points right and left of the centre, well inside radius
    // 15 and on opposite halves.
    const Pixel right = image->pixel(28, 20);
    const Pixel left = image->pixel(12, 20);
    // The covered half turns black (red 0) and the other half keeps the white backdrop (red 255).
    EXPECT_EQ((clockwise ? right : left).red, 0);
    EXPECT_EQ((clockwise ? left : right).red, 255);
  }
}

TEST_F(GraphicsContextTest, AnArcOfNoSizeOrNotANumberAddsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto image = picture([&](GraphicsContext& context) {
    // The four arcs have a negative radius, a NaN radius, a NaN centre and an infinite end angle.
    // Any of them, had it added a circle, would cover the centre, so a white centre after fillPath
    // shows that none added anything.
    context.addArc({20, 20}, -5, 0, 6.3, true);
    context.addArc({20, 20}, nan, 0, 6.3, true);
    context.addArc({nan, 20}, 5, 0, 6.3, true);
    context.addArc({20, 20}, 5, 0, std::numeric_limits<double>::infinity(), true);
    context.fillPath();
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(20, 20), (Pixel{255, 255, 255, 255}));
}

TEST_F(GraphicsContextTest, RoundCapsReachPastTheLinesEnds) {
  for (const LineCap cap : {LineCap::Butt, LineCap::Round}) {
    const auto image = picture([&](GraphicsContext& context) {
      context.moveTo({10, 20});
      context.lineTo({30, 20});
      // Width and cap are set after the path is built and before strokePath, so the state at
      // stroke time is what applies.
      context.setLineWidth(6);
      context.setLineCap(cap);
      context.strokePath();
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(20, 20).red, 0);
    // A width-6 stroke from x 10 to 30 with round caps reaches 3 points past each end, covering x
    // = 8. Butt caps stop at 10 and leave x = 8 white.
    EXPECT_EQ(image->pixel(8, 20).red, cap == LineCap::Round ? 0 : 255);
  }
}

TEST_F(GraphicsContextTest, AShadowFallsSoftlyBelowTheShapeAndOnlyWhileSet) {
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const auto image = picture(
        [](GraphicsContext& context) {
          // Offset (4, 4) places the shadow of the square 10..20 at 14..24. (22, 22) lies in the
          // shadow but outside the shape, and (25.5, 18) lies just past the shadow's right edge.
          context.setShadow(Shadow{Size{4, 4}, 4, Color::black()});
          context.setFillColor(Color{1, 0, 0, 1});
          context.fillRect(Rect(10, 10, 10, 10));
          context.setShadow(std::nullopt);
          context.fillRect(Rect(30, 2, 6, 6));
        },
        scale);
    ASSERT_TRUE(image);
    // Converts a point to its device pixel. At scale 2, (25.5, 18) becomes pixel (51, 36).
    const auto at = [&](double x, double y) {
      return image->pixel(static_cast<std::uint32_t>(x * scale), static_cast<std::uint32_t>(y * scale));
    };
    EXPECT_EQ(at(15, 15), (Pixel{255, 0, 0, 255})) << "the shape over its shadow";
    const Pixel shadow = at(22, 22);
    EXPECT_LT(shadow.red, 160) << "dark below and right of the shape";
    // Black shadow over white gives grey with red equal to green. A tint from the red shape would
    // lower green below red.
    EXPECT_EQ(shadow.red, shadow.green) << "in the shadow's colour, not the shape's";
    // Just past the moved shape's edge the shadow fades rather than stops.
    const Pixel fringe = at(25.5, 18);
    EXPECT_LT(fringe.red, 250) << "soft, not a hard copy";
    EXPECT_GT(fringe.red, shadow.red);
    EXPECT_EQ(at(8, 5), (Pixel{255, 255, 255, 255})) << "nothing above and left";
    // The second square spans 30..36 by 2..8. With the shadow still set, its shadow at 34..40 by
    // 6..12 would cover (37, 11).
    EXPECT_EQ(at(37, 11), (Pixel{255, 255, 255, 255})) << "the later shape casts none";
  }
}

// Shadows drawn again come from the pictures made before: the same drawing
// gives the same pixels, and a drawing that differs in anything the shadow
// depends on gives its own.
TEST_F(GraphicsContextTest, AShadowDrawnAgainIsTheSameAndAnyDifferenceShows) {
  // The drawing's inputs, named for tracing. Shadow, rect, fill or stroke, and scale are the
  // things the stored shadow pictures must tell apart.
  struct Drawing {
    const char* name;
    Shadow shadow;
    Rect shape;
    bool stroke;
    double scale;
  };
  const Drawing first{"first", Shadow{Size{3, 3}, 4, Color{0, 0, 0, 0.8}}, Rect(10, 10, 12, 12), false, 1.0};
  // Paints the rect in red with the given shadow, either filled or stroked at width 3, and renders
  // it at the drawing's scale.
  const auto draw = [](const Drawing& d) {
    return picture(
        [d](GraphicsContext& context) {
          context.setShadow(d.shadow);
          context.setFillColor(Color{1, 0, 0, 1});
          context.setStrokeColor(Color{1, 0, 0, 1});
          context.setLineWidth(3);
          context.addRect(d.shape);
          if (d.stroke) {
            context.strokePath();
          } else {
            context.fillPath();
          }
        },
        d.scale);
  };
  // Byte-wise equality of two images. The size check comes first so std::equal never reads past
  // the end of b's pixels.
  const auto same = [](const Image& a, const Image& b) {
    return a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
           std::equal(a.rgba().begin(), a.rgba().end(), b.rgba().begin());
  };
  const auto original = draw(first);
  ASSERT_TRUE(original);
  // Each entry differs from `first` in exactly one input, so each one on its own must change the
  // pixels.
  const Drawing others[] = {
      {"another colour", Shadow{Size{3, 3}, 4, Color{0, 0, 1, 0.8}}, first.shape, false, 1.0},
      {"another blur", Shadow{Size{3, 3}, 6, first.shadow.color}, first.shape, false, 1.0},
      {"another offset", Shadow{Size{-3, 3}, 4, first.shadow.color}, first.shape, false, 1.0},
      {"another shape", first.shadow, Rect(12, 10, 12, 12), false, 1.0},
      {"stroked", first.shadow, first.shape, true, 1.0},
      {"another density", first.shadow, first.shape, false, 2.0},
  };
  for (const Drawing& other : others) {
    SCOPED_TRACE(other.name);
    const auto changed = draw(other);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(same(*changed, *original));
    // Drawing `first` again after every other drawing checks that the other picture did not
    // replace or alter the one kept for `first`.
    const auto again = draw(first);
    ASSERT_TRUE(again);
    EXPECT_TRUE(same(*again, *original));
  }
}

}  // namespace
}  // namespace plexora::platform

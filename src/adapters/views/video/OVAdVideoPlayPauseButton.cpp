/*
 * Draws the round play/pause control: a translucent white disc inset 7 points from the smaller
 * side, with a soft shadow, and then a dark symbol over it. The symbol is a play triangle while
 * highlighted and two pause bars otherwise. Every symbol measure is a fraction of the disc's
 * radius, so the symbol scales with the disc.
 */
#include "adapters/views/video/OVAdVideoPlayPauseButton.h"

#include <algorithm>
#include <numbers>

#include "adapters/views/video/OVAdVideoControlDrawing.h"
#include "platform/ui/GraphicsContext.h"

namespace plexora {

namespace {

using platform::Color;

constexpr double kDiscMargin = 7.0;
constexpr Color kPlayPauseDiscColor = Color::grey(1.0, 0.8F);
constexpr double kPlayPauseShadowBlur = 7.0;
constexpr double kShadowAlpha = 0.9F;
constexpr Color kPlayPauseSymbolColor = Color::grey(0.3F, 1.0);
constexpr double kTriangleHalfHeight = 0.42F;
constexpr double kTriangleLeft = 0.3F;
constexpr double kTriangleTip = 0.52F;
constexpr double kBarWidth = 0.26F;
constexpr double kBarHalfHeight = 0.46F;
constexpr double kBarOuterEdge = 0.38F;

}  // namespace

void OVAdVideoPlayPauseButton::draw(platform::GraphicsContext& context, platform::Rect) const {
  const double cx = bounds().width() / 2.0;
  const double cy = bounds().height() / 2.0;
  // For example, a 60×50 view gives r = 25 − 7 = 18.
  const double r = std::min(bounds().width(), bounds().height()) / 2.0 - kDiscMargin;
  // A view 14 points or less on its smaller side draws nothing; the negated test also rejects a
  // NaN radius.
  if (!(r > 0.0)) return;

  context.setShadow(videocontrols::shadow(0.0, kPlayPauseShadowBlur, kShadowAlpha));
  context.addArc({cx, cy}, r, 0.0, 2.0 * std::numbers::pi, true);
  context.setFillColor(kPlayPauseDiscColor);
  context.fillPath();
  // The shadow is cleared here so that only the disc casts one and the symbol is drawn flat.
  context.setShadow(std::nullopt);

  context.setFillColor(kPlayPauseSymbolColor);
  if (isHighlighted()) {
    // With r = 18 the triangle spans cy ± 7.56 at x = cx − 5.4, and its tip is at cx + 9.36.
    const double a = kTriangleHalfHeight * r;
    const double left = cx - kTriangleLeft * r;
    context.moveTo({left, cy - a});
    context.lineTo({left, cy + a});
    context.lineTo({cx + kTriangleTip * r, cy});
    context.closePath();
    context.fillPath();
    return;
  }
  const double barWidth = kBarWidth * r;
  const double top = cy - kBarHalfHeight * r;
  const double barHeight = 2.0 * kBarHalfHeight * r;
  // The bars mirror each other about cx: their outer edges sit at cx ± 0.38r, and each is 0.26r
  // wide, which leaves a 0.24r gap (with r = 18, the left bar runs from cx − 6.84 to cx − 2.16).
  context.fillRect({cx - kBarOuterEdge * r, top, barWidth, barHeight});
  context.fillRect({cx + kBarOuterEdge * r - barWidth, top, barWidth, barHeight});
}

}  // namespace plexora

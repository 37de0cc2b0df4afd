/*
 * Draws the close button: a shadowed disc, then a progress wedge while currentTime_ is below
 * duration_, or a cross once it reaches it. Every size comes from the view's width; the disc is
 * centred at half the width and half the height, while the cross uses the width alone. The setters
 * in the header request a redraw, so each new time repaints the wedge.
 */
#include "adapters/views/video/OVInterstitialVideoAdCloseButton.h"

#include <numbers>

#include "adapters/views/video/OVAdVideoControlDrawing.h"
#include "platform/ui/GraphicsContext.h"

namespace plexora {

namespace {

using platform::Color;
using platform::Point;

constexpr double kInterstitialVideoAdCloseButtonInsetRatio = 0.186F;
constexpr Color kInterstitialVideoAdCloseButtonDiscColor = Color::grey(1.0, 0.9F);
constexpr double kInterstitialVideoAdCloseButtonDiscShadowBlur = 4.0;
constexpr double kInterstitialVideoAdCloseButtonDiscShadowAlpha = 0.9F;
constexpr double kInterstitialVideoAdCloseButtonCrossSizeDivisor = 3.4F;
constexpr double kInterstitialVideoAdCloseButtonCrossLineWidth = 2.0;
constexpr Color kInterstitialVideoAdCloseButtonCrossColor = Color::grey(0.5F, 1.0);

}  // namespace

OVInterstitialVideoAdCloseButton::OVInterstitialVideoAdCloseButton(const platform::MediaTime& duration)
    : View(platform::Rect()), duration_(duration) {
  setBackgroundColor(Color::clear());
}

double OVInterstitialVideoAdCloseButton::completeRatio() const {
  return videocontrols::clampedRatio(currentTime_.seconds(), duration_.seconds());
}

void OVInterstitialVideoAdCloseButton::draw(platform::GraphicsContext& context, platform::Rect) const {
  const double width = bounds().width();
  const double height = bounds().height();
  // For a view 44 wide: inset = 0.186 × 44 ≈ 8.18, diameter = 44 − 16.37 ≈ 27.63, radius ≈ 13.82.
  const double inset = kInterstitialVideoAdCloseButtonInsetRatio * width;
  const double diameter = width - 2.0 * inset;
  const double radius = diameter / 2.0;
  const Point center{width / 2.0, height / 2.0};
  // A zero, negative or NaN width draws nothing; the negated test also catches NaN.
  if (!(radius > 0.0)) return;

  // The shadow belongs to the disc alone.
  context.setShadow(videocontrols::shadow(0.0, kInterstitialVideoAdCloseButtonDiscShadowBlur,
                                          kInterstitialVideoAdCloseButtonDiscShadowAlpha));
  context.addArc(center, radius, 0.0, 2.0 * std::numbers::pi, true);
  context.setFillColor(kInterstitialVideoAdCloseButtonDiscColor);
  context.fillPath();
  context.setShadow(std::nullopt);

  // Strictly before duration_ the wedge shows; at or past it, the cross. With the starting time of
  // zero and a zero duration, the cross shows at once.
  if (currentTime_ < duration_) {
    context.moveTo(center);
    context.lineTo({width / 2.0, inset});
    // The wedge starts at twelve o'clock (−π/2) and ends at (2r − 0.5)π. For r = completeRatio() =
    // 0.25 the end is 0, three o'clock, so a quarter of the disc is filled.
    context.addArc(center, radius, -std::numbers::pi / 2.0, (2.0 * completeRatio() - 0.5) * std::numbers::pi, true);
    context.closePath();
    context.setFillColor(progressColor_);
    context.fillPath();
    return;
  }
  // The cross fills a square of side diameter / 3.4 centred in the disc. With diameter 27.63 the
  // side is about 8.13, so a ≈ 8.18 + 9.75 = 17.93 and b ≈ 26.06.
  const double side = diameter / kInterstitialVideoAdCloseButtonCrossSizeDivisor;
  const double a = inset + (diameter - side) / 2.0;
  const double b = a + side;
  context.moveTo({a, a});
  context.lineTo({b, b});
  context.moveTo({b, a});
  context.lineTo({a, b});
  context.setLineWidth(kInterstitialVideoAdCloseButtonCrossLineWidth);
  context.setLineCap(platform::LineCap::Round);
  context.setStrokeColor(kInterstitialVideoAdCloseButtonCrossColor);
  context.strokePath();
}

}  // namespace plexora

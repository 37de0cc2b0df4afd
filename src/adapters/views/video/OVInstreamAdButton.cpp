/*
 * A label that acts as the in-stream ad button. Both constructors give it the same look: it takes
 * taps and shows centred, clipped text in the system font on a fixed background. sizeToFitText
 * then resizes it to fit its text.
 */
#include "adapters/views/video/OVInstreamAdButton.h"

#include "platform/ui/TextMeasurement.h"

namespace plexora {

namespace {

using platform::Color;

constexpr Color kInstreamAdButtonBackgroundColor = Color::grey(0.0, 0.6F);
constexpr Color kTextColor = Color::grey(0.8F, 1.0);

}  // namespace

OVInstreamAdButton::OVInstreamAdButton() : OVInstreamAdButton(platform::Rect()) {}

OVInstreamAdButton::OVInstreamAdButton(platform::Rect frame) : Label(frame) { setDefaults(); }

void OVInstreamAdButton::setDefaults() {
  setUserInteractionEnabled(true);
  setBackgroundColor(kInstreamAdButtonBackgroundColor);
  setFont(platform::Font::systemFont(kFontSize));
  setLineBreakMode(platform::LineBreakMode::Clipping);
  setTextAlignment(platform::TextAlignment::Center);
  setTextColor(kTextColor);
}

void OVInstreamAdButton::sizeToFitText() {
  // This measures the text and font the label holds now, so call it after setText or setFont. A
  // later text change does not resize the label.
  const double width = platform::measureText(text(), font(), 0.0, 0).width;
  // The origin stays where it was. The width becomes the text width plus kHorizontalPadding, and
  // the height is always kHeight.
  setFrame({frame().origin, platform::Size{width + kHorizontalPadding, kHeight}});
}

}  // namespace plexora

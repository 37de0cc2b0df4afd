/*
 * A centred, word-wrapped label with a translucent dark background and light text. initWithText
 * sizes it to fit its text within half the main screen's width and places it at the origin. Both
 * constructors apply the same defaults.
 */
#include "adapters/views/video/OVVideoAdLabel.h"

#include "platform/ui/Screen.h"

namespace plexora {

namespace {

using platform::Color;

constexpr Color kVideoAdLabelBackgroundColor = Color::grey(0.0, 0.6F);
constexpr Color kVideoAdLabelTextColor = Color::grey(0.8F, 1.0);

}  // namespace

std::shared_ptr<OVVideoAdLabel> OVVideoAdLabel::initWithText(const std::string& text) {
  auto label = std::make_shared<OVVideoAdLabel>();
  label->setText(text);
  // The width limit is half the main screen's width, whatever the orientation; kFittingHeight
  // limits the height.
  const double width = platform::Screen::main()->bounds().width() / 2.0;
  const platform::Size size = label->sizeThatFits({width, kFittingHeight});
  label->setFrame({platform::Point{0.0, 0.0}, size});
  return label;
}

OVVideoAdLabel::OVVideoAdLabel() : OVVideoAdLabel(platform::Rect()) {}

OVVideoAdLabel::OVVideoAdLabel(platform::Rect frame) : Label(frame) { setDefaults(); }

void OVVideoAdLabel::setDefaults() {
  setBackgroundColor(kVideoAdLabelBackgroundColor);
  setFont(platform::Font::systemFont(kFontSize));
  // Zero lines lets the text wrap onto as many lines as it needs.
  setNumberOfLines(0);
  setLineBreakMode(platform::LineBreakMode::WordWrapping);
  setTextAlignment(platform::TextAlignment::Center);
  setTextColor(kVideoAdLabelTextColor);
}

}  // namespace plexora

/*
 * Button keeps per-state titles, title colours and images in maps keyed by ControlState. A state
 * without its own entry falls back to the Normal entry, then to a default. The title label is
 * created only when it is first asked for or when a title first appears. Title setters and state
 * changes refresh its text and colour. sizeThatFits places the title text and the image side by
 * side.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <utility>

#include "platform/ui/Image.h"
#include "platform/ui/TextMeasurement.h"

namespace plexora::platform {

namespace {

// Only an exact state value matches. A combined state such as highlighted plus selected, with no
// entry of its own, falls back to Normal, not to the highlighted entry.
template <typename Value>
const Value* lookUp(const std::map<ControlState, Value>& values, ControlState state) {
  if (auto found = values.find(state); found != values.end()) {
    return &found->second;
  }
  if (auto normal = values.find(kControlStateNormal); normal != values.end()) {
    return &normal->second;
  }
  return nullptr;
}

}  // namespace

void Button::setTitle(std::optional<std::string> title, ControlState state) {
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    // Passing nullopt removes the entry, so this state falls back to Normal again.
    titles_.erase(state);
  }
  refreshTitleLabel();
}

std::optional<std::string> Button::title(ControlState state) const {
  const std::string* found = lookUp(titles_, state);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
  if (color) {
    titleColors_[state] = *color;
  } else {
    titleColors_.erase(state);
  }
  refreshTitleLabel();
}

Color Button::titleColor(ControlState state) const {
  const Color* found = lookUp(titleColors_, state);
  // White is the default when neither this state nor Normal has a colour.
  return found ? *found : Color::white();
}

void Button::setImage(std::shared_ptr<Image> image, ControlState state) {
  if (image) {
    images_[state] = std::move(image);
  } else {
    images_.erase(state);
  }
  setNeedsDisplay();
}

std::shared_ptr<Image> Button::image(ControlState state) const {
  const std::shared_ptr<Image>* found = lookUp(images_, state);
  return found ? *found : nullptr;
}

std::shared_ptr<Label> Button::titleLabel() {
  if (!titleLabel_) {
    // The label covers the bounds, and its autoresizing mask keeps it covering them as they
    // change.
    titleLabel_ = std::make_shared<Label>(Rect(Point{}, bounds().size));
    titleLabel_->setFont(Font::systemFont(kDefaultTitleFontSize));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    addSubview(titleLabel_);
    refreshTitleLabel();
  }
  return titleLabel_;
}

void Button::refreshTitleLabel() {
  const auto title = currentTitle();
  if (!titleLabel_) {
    // A button with no title, for example one with only an image, never gets a label.
    if (!title) {
      return;
    }
    // That call finds titleLabel_ set, so this function runs once more and takes the path below
    // without recursing further.
    titleLabel();  // Makes the label, which refreshes itself.
    return;
  }
  // A removed title leaves an existing label with empty text.
  titleLabel_->setText(title.value_or(""));
  titleLabel_->setTextColor(titleColor(state()));
}

void Button::stateDidChange() { refreshTitleLabel(); }

Size Button::sizeThatFits(Size) const {
  const auto title = currentTitle();
  const Font font = titleLabel_ ? titleLabel_->font() : Font::systemFont(kDefaultTitleFontSize);
  const Size text = measureText(title.value_or(""), font, 0.0, 1);
  const auto image = currentImage();
  const Size picture = image ? image->size() : Size{};
  // Widths add and the taller height wins. A 40×16 title beside a 20×20 image gives 60×20.
  return Size{text.width + picture.width, std::max(text.height, picture.height)};
}

}  // namespace plexora::platform

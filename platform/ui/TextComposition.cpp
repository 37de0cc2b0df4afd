/*
 * ComposedText lays a string out with Pango once, at construction, and keeps the result for
 * measuring and drawing. composeBody breaks the whole text into lines of one body layout and
 * records each line's position in points. When the style's maxLines is smaller than the number of
 * body lines, only the first maxLines are shown. If a width and a truncating mode are also set,
 * the last shown slot becomes a separate one-line, ellipsized layout holding all the remaining
 * text. size, exactHeight and draw read shownLines_ and lastLine_, so they measure what draw
 * paints; allLines and linesFitting look at every body line, cut or not.
 */
#include "platform/ui/TextComposition.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/CairoDrawing.h"
#include "platform/ui/PangoCalls.h"

namespace plexora::platform::text {
namespace {

// Tolerance for lines that end exactly at a height.
constexpr double kHeightSlack = 0.01;

// Justified and Natural fall through to left; justification itself is switched on separately in
// applyAlignment.
PangoAlignment pangoAlignment(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::Center:
      return PANGO_ALIGN_CENTER;
    case TextAlignment::Right:
      return PANGO_ALIGN_RIGHT;
    case TextAlignment::Left:
    case TextAlignment::Justified:
    case TextAlignment::Natural:
      break;
  }
  return PANGO_ALIGN_LEFT;
}

void applyAlignment(PangoLayout* layout, TextAlignment alignment) {
  pango::pango_layout_set_alignment(layout, pangoAlignment(alignment));
  pango::pango_layout_set_justify(layout, alignment == TextAlignment::Justified);
}

// Only the three truncating modes get an ellipsis; the other modes answer nullopt, and the
// constructor uses that to decide whether a cut text gets a replacement last line.
std::optional<PangoEllipsizeMode> ellipsisFor(LineBreakMode mode) {
  switch (mode) {
    case LineBreakMode::TruncatingHead:
      return PANGO_ELLIPSIZE_START;
    case LineBreakMode::TruncatingMiddle:
      return PANGO_ELLIPSIZE_MIDDLE;
    case LineBreakMode::TruncatingTail:
      return PANGO_ELLIPSIZE_END;
    case LineBreakMode::WordWrapping:
    case LineBreakMode::CharWrapping:
    case LineBreakMode::Clipping:
      break;
  }
  return std::nullopt;
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

// A width that is not positive, or is NaN, becomes 0, which means no wrapping width. Empty text or
// an undrawable font leaves no lines at all: draw paints nothing and size answers 0 by 0.
ComposedText::ComposedText(const std::string& text, const TextStyle& style)
    : text_(text), maxWidth_(style.maxWidth > 0.0 ? style.maxWidth : 0.0) {
  if (text_.empty() || !isDrawableFont(style.font)) return;
  composeBody(style);
  cut_ = style.maxLines > 0 && bodyLines_.size() > static_cast<std::size_t>(style.maxLines);
  shownLines_ = cut_ ? static_cast<std::size_t>(style.maxLines) : bodyLines_.size();
  // Ellipsizing needs a width. Without one, or without a truncating mode, a cut text just stops
  // after maxLines lines.
  if (cut_ && maxWidth_ > 0.0 && ellipsisFor(style.lineBreakMode)) {
    --shownLines_;
    composeLastLine(style);
  }
}

void ComposedText::composeBody(const TextStyle& style) {
  body_ = makeLayout(text_, style.font, maxWidth_, style.lineBreakMode == LineBreakMode::CharWrapping);
  applyAlignment(body_.get(), style.alignment);
  // A Pango layout has at least one line, so the do-while records every line, including the only
  // line of a one-line text.
  PangoLayoutIter* iter = pango::pango_layout_get_iter(body_.get());
  int index = 0;
  do {
    PangoRectangle logical;
    pango::pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    bodyLines_.push_back(Line{index++, points(logical.x), points(logical.y), points(pango::pango_layout_iter_get_baseline(iter)),
                              points(logical.width), points(logical.height)});
  } while (pango::pango_layout_iter_next_line(iter));
  pango::pango_layout_iter_free(iter);
}

void ComposedText::composeLastLine(const TextStyle& style) {
  // Everything from the first line that does not fit, on one line.
  const PangoLayoutLine* first = pango::pango_layout_get_line_readonly(body_.get(), static_cast<int>(shownLines_));
  // start_index is a byte offset into text_, because text_ is the text the body layout was given.
  std::string rest = text_.substr(static_cast<std::size_t>(first->start_index));
  // Line breaks become spaces so the whole rest can stay on the one ellipsized line.
  std::replace_if(rest.begin(), rest.end(), isLineBreak, ' ');
  lastLine_ = makeLayout(rest, style.font, maxWidth_, false);
  // Separators other than the line breaks replaced above must not open a
  // second line either.
  pango::pango_layout_set_single_paragraph_mode(lastLine_.get(), TRUE);
  applyAlignment(lastLine_.get(), style.alignment);
  pango::pango_layout_set_ellipsize(lastLine_.get(), *ellipsisFor(style.lineBreakMode));
}

double ComposedText::exactHeight() const {
  double height = shownLines_ > 0 ? bodyLines_[shownLines_ - 1].top + bodyLines_[shownLines_ - 1].height : 0.0;
  if (lastLine_) {
    PangoRectangle logical;
    pango::pango_layout_get_extents(lastLine_.get(), nullptr, &logical);
    height += points(logical.height);
  }
  return height;
}

Size ComposedText::size() const {
  double width = 0.0;
  for (std::size_t i = 0; i < shownLines_; ++i) width = std::max(width, bodyLines_[i].width);
  if (lastLine_) {
    PangoRectangle logical;
    pango::pango_layout_get_extents(lastLine_.get(), nullptr, &logical);
    width = std::max(width, points(logical.width));
  }
  // Rounding comes before the comparison. Example: a widest line of 180.2 with maxWidth 180 rounds
  // to 181, which exceeds 180, so the answer is 180. A cut text always reports the full maxWidth.
  width = std::ceil(width);
  if (maxWidth_ > 0.0 && (cut_ || width > maxWidth_)) width = maxWidth_;
  return Size{width, std::ceil(exactHeight())};
}

std::vector<std::string> ComposedText::allLines() const {
  std::vector<std::string> lines;
  for (const Line& line : bodyLines_) {
    const PangoLayoutLine* layoutLine = pango::pango_layout_get_line_readonly(body_.get(), line.index);
    std::string text = text_.substr(static_cast<std::size_t>(layoutLine->start_index),
                                    static_cast<std::size_t>(layoutLine->length));
    while (!text.empty() && (text.back() == ' ' || isLineBreak(text.back()))) text.pop_back();
    lines.push_back(std::move(text));
  }
  return lines;
}

// Lines are counted from the top until the first one whose bottom passes height plus the slack.
// The answer is never below 1, even when the height is smaller than the first line.
int ComposedText::linesFitting(double height) const {
  int fitting = 0;
  for (const Line& line : bodyLines_) {
    if (line.top + line.height > height + kHeightSlack) break;
    ++fitting;
  }
  return std::max(fitting, 1);
}

void ComposedText::draw(cairo_t* cairo, Point origin, Color color) const {
  if (shownLines_ == 0 && !lastLine_) return;
  cairo_save(cairo);
  drawing::setSourceColor(cairo, color);
  for (std::size_t i = 0; i < shownLines_; ++i) {
    const Line& line = bodyLines_[i];
    // A single layout line is drawn from its baseline, so the pen goes to the baseline rather than
    // to the line's top.
    cairo_move_to(cairo, origin.x + line.x, origin.y + line.baseline);
    pango::pango_cairo_show_layout_line(cairo, pango::pango_layout_get_line_readonly(body_.get(), line.index));
  }
  if (lastLine_) {
    // The whole ellipsized layout is drawn from its top-left corner, placed directly under the
    // last shown body line. Its horizontal place comes from the layout's own width and alignment.
    const double top = shownLines_ > 0 ? bodyLines_[shownLines_ - 1].top + bodyLines_[shownLines_ - 1].height : 0.0;
    cairo_move_to(cairo, origin.x, origin.y + top);
    pango::pango_cairo_show_layout(cairo, lastLine_.get());
  }
  cairo_restore(cairo);
}

}  // namespace plexora::platform::text

// Frames, bounds, coordinate conversion, autoresizing and hit testing.
#include "platform/ui/View.h"

#include <cmath>

#include "platform/ui/FiniteGeometry.h"
#include "platform/ui/MainThread.h"

namespace plexora::platform {

namespace {

// A view more transparent than this takes no touches.
constexpr double kMinimumHitTestAlpha = 0.01;

// The new position and length along one axis of a view whose flexible
// parts (leading margin, length, trailing margin) share the change of the
// superview's length in proportion to their sizes (equally when all of them
// are zero).
struct AxisPlacement {
  double position;
  double length;
};

// Example: position 10, length 20 in a superview that grows from 100 to 130, with a flexible lead
// and length: lead 10, trail 70, flexibleSum 30, delta 30; the lead gains 30*10/30 = 10 and the
// length 30*20/30 = 20, which gives position 20 and length 40 while the trailing margin stays 70.
AxisPlacement resizeAxis(double position, double length, double oldTotal, double newTotal, bool flexibleLead,
                         bool flexibleLength, bool flexibleTrail) {
  const double delta = newTotal - oldTotal;
  const int flexibleParts = int{flexibleLead} + int{flexibleLength} + int{flexibleTrail};
  // An unchanged total or a fully fixed view is returned as it was; this also keeps flexibleParts
  // away from zero in share.
  if (delta == 0.0 || flexibleParts == 0) {
    return {position, length};
  }
  const double lead = position;
  const double trail = oldTotal - (position + length);
  const double flexibleSum = (flexibleLead ? lead : 0.0) + (flexibleLength ? length : 0.0) + (flexibleTrail ? trail : 0.0);
  // When every flexible part is zero, the change is split equally: flexible lead and trail of 0
  // with delta 10 give each a share of 5.
  auto share = [&](double part) { return flexibleSum != 0.0 ? delta * part / flexibleSum : delta / flexibleParts; };
  // The trail's share is never added directly, because the trailing margin is whatever newTotal
  // leaves after the position and the length.
  return {position + (flexibleLead ? share(lead) : 0.0), length + (flexibleLength ? share(length) : 0.0)};
}

}  // namespace

// The frame's origin is origin_, the view's place in its superview; the bounds origin plays no
// part in it.
Rect View::frame() const { return Rect(origin_, bounds_.size); }

// A non-finite frame is ignored without any change. The bounds origin is kept, so content scrolled
// within the view stays where it was.
void View::setFrame(Rect frame) {
  assertMainThread();
  if (!isFinite(frame)) {
    return;
  }
  const Size oldSize = bounds_.size;
  const Point oldOrigin = origin_;
  origin_ = frame.origin;
  bounds_.size = frame.size;
  // Subviews are resized from the old size before the redraw is flagged, so the flag covers their
  // new frames as well.
  if (oldSize != frame.size) {
    boundsSizeDidChange(oldSize);
  }
  // A move that keeps the size still needs a redraw, but it needs no layout.
  if (oldSize != frame.size || oldOrigin != frame.origin) {
    setNeedsDisplay();
  }
}

Rect View::bounds() const { return bounds_; }

// Changing only the bounds origin scrolls the content and leaves the frame where it was.
void View::setBounds(Rect bounds) {
  assertMainThread();
  if (!isFinite(bounds)) {
    return;
  }
  const Rect oldBounds = bounds_;
  bounds_ = bounds;
  // Example: a width shrinking from 100 to 60 adds 20 to origin_.x, so the centre stays 50 from
  // the old left edge.
  if (oldBounds.size != bounds.size) {
    // The centre stays where it was.
    origin_.x += (oldBounds.size.width - bounds.size.width) / 2.0;
    origin_.y += (oldBounds.size.height - bounds.size.height) / 2.0;
    boundsSizeDidChange(oldBounds.size);
  }
  if (oldBounds != bounds) {
    setNeedsDisplay();
  }
}

Point View::center() const { return Point{origin_.x + bounds_.size.width / 2.0, origin_.y + bounds_.size.height / 2.0}; }

// Only origin_ moves; the size and the subviews are untouched, so no layout is flagged.
void View::setCenter(Point center) {
  assertMainThread();
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) {
    return;
  }
  const Point origin{center.x - bounds_.size.width / 2.0, center.y - bounds_.size.height / 2.0};
  if (origin != origin_) {
    origin_ = origin;
    setNeedsDisplay();
  }
}

// Layout is flagged even when autoresizing is off, so layoutSubviews can place subviews by hand.
void View::boundsSizeDidChange(Size oldSize) {
  if (autoresizesSubviews_) {
    for (const auto& subview : subviews()) {
      subview->resizeWithOldSuperviewSize(oldSize, bounds_.size);
    }
  }
  setNeedsLayout();
}

// Each axis is resolved on its own from the mask bits. setFrame may in turn resize this view's own
// subviews through boundsSizeDidChange, so a resize cascades down the tree.
void View::resizeWithOldSuperviewSize(Size oldSize, Size newSize) {
  const AutoresizingMask mask = autoresizingMask_;
  if (mask == kAutoresizingNone) {
    return;
  }
  const Rect old = frame();
  const AxisPlacement x = resizeAxis(old.origin.x, old.size.width, oldSize.width, newSize.width,
                                     mask & kAutoresizingFlexibleLeftMargin, mask & kAutoresizingFlexibleWidth,
                                     mask & kAutoresizingFlexibleRightMargin);
  const AxisPlacement y = resizeAxis(old.origin.y, old.size.height, oldSize.height, newSize.height,
                                     mask & kAutoresizingFlexibleTopMargin, mask & kAutoresizingFlexibleHeight,
                                     mask & kAutoresizingFlexibleBottomMargin);
  setFrame(Rect(x.position, y.position, x.length, y.length));
}

// The bounds origin is subtracted and the frame origin added: with origin_ (10, 20) and bounds
// origin (0, 5), the point (1, 1) becomes (11, 16). pointFromSuperview is the exact inverse.
Point View::pointInSuperview(Point point) const {
  return Point{point.x - bounds_.origin.x + origin_.x, point.y - bounds_.origin.y + origin_.y};
}

Point View::pointFromSuperview(Point point) const {
  return Point{point.x - origin_.x + bounds_.origin.x, point.y - origin_.y + bounds_.origin.y};
}

View::RootOffset View::rootOffset() const {
  // Views only translate, so the way to the root is one offset.
  Point offset{0.0, 0.0};
  const View* node = this;
  // The superview links are weak, so holder keeps each ancestor alive while node points at it.
  std::shared_ptr<View> holder;
  while (auto parent = node->superview_.lock()) {
    offset = node->pointInSuperview(offset);
    holder = std::move(parent);
    node = holder.get();
  }
  // The root is the topmost ancestor, and the offset is where this view's bounds point (0, 0) lies
  // in the root's bounds.
  return {node, offset};
}

// Only a window root has a place on screen: where its bounds (0, 0) lies in screen coordinates.
// Any other root counts as lying at the screen's origin.
Point View::screenOffset(const View* root) {
  if (!root->isWindow_) {
    return Point{0.0, 0.0};
  }
  return root->pointInSuperview(Point{0.0, 0.0});
}

// A null view means the root's coordinates. Views under different roots are joined through each
// root's place on screen.
Point View::convertPointToView(Point point, const View* view) const {
  const RootOffset from = rootOffset();
  Point inRoot{point.x + from.offset.x, point.y + from.offset.y};
  if (view == nullptr) {
    return inRoot;
  }
  const RootOffset to = view->rootOffset();
  if (to.root != from.root) {
    const Point fromScreen = screenOffset(from.root);
    const Point toScreen = screenOffset(to.root);
    inRoot = Point{inRoot.x + fromScreen.x - toScreen.x, inRoot.y + fromScreen.y - toScreen.y};
  }
  return Point{inRoot.x - to.offset.x, inRoot.y - to.offset.y};
}

// With another view, the conversion runs the other way through that view's convertPointToView, so
// both directions share one path.
Point View::convertPointFromView(Point point, const View* view) const {
  if (view == nullptr) {
    const RootOffset mine = rootOffset();
    return Point{point.x - mine.offset.x, point.y - mine.offset.y};
  }
  return view->convertPointToView(point, this);
}

// Views only translate, so the size is kept. A null rect passes through unchanged, and
// standardizing turns a negative size into a positive one with the origin at the smallest corner.
Rect View::convertRectToView(Rect rect, const View* view) const {
  if (rect.isNull()) {
    return rect;
  }
  const Rect standard = rect.standardized();
  return Rect(convertPointToView(standard.origin, view), standard.size);
}

Rect View::convertRectFromView(Rect rect, const View* view) const {
  if (rect.isNull()) {
    return rect;
  }
  const Rect standard = rect.standardized();
  return Rect(convertPointFromView(standard.origin, view), standard.size);
}

Point View::convertPointToScreen(Point point) const {
  const RootOffset from = rootOffset();
  const Point screen = screenOffset(from.root);
  return Point{point.x + from.offset.x + screen.x, point.y + from.offset.y + screen.y};
}

Point View::convertPointFromScreen(Point point) const {
  const RootOffset mine = rootOffset();
  const Point screen = screenOffset(mine.root);
  return Point{point.x - screen.x - mine.offset.x, point.y - screen.y - mine.offset.y};
}

Rect View::convertRectToScreen(Rect rect) const {
  if (rect.isNull()) {
    return rect;
  }
  const Rect standard = rect.standardized();
  return Rect(convertPointToScreen(standard.origin), standard.size);
}

Rect View::convertRectFromScreen(Rect rect) const {
  if (rect.isNull()) {
    return rect;
  }
  const Rect standard = rect.standardized();
  return Rect(convertPointFromScreen(standard.origin), standard.size);
}

// The point is in this view's bounds coordinates. A point outside the bounds rules out every
// subview too, even those that stick out. Subviews are tried from last to first, since later
// subviews are drawn on top.
std::shared_ptr<View> View::hitTest(Point point, const Event* event) {
  if (hidden_ || !userInteractionEnabled_ || alpha_ < kMinimumHitTestAlpha || !pointInside(point, event)) {
    return nullptr;
  }
  // A copy, so the loop walks a fixed list.
  const auto children = subviews();
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    if (auto hit = (*child)->hitTest((*child)->pointFromSuperview(point), event)) {
      return hit;
    }
  }
  return sharedView();
}

// The event is ignored; only the bounds decide.
bool View::pointInside(Point point, const Event* event) const { return bounds_.containsPoint(point); }

}  // namespace plexora::platform

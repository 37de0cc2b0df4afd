/*
 * Puts a web page into a view tree. It keeps the page's pixel size equal to the bounds times the
 * pixels-per-point factor, repaints whenever the page announces a frame while the view is in a
 * window, and draws the page's last snapshot stretched over the bounds. The first touch goes to
 * the page as pointer events in page pixels, measured from the bounds' origin.
 */
#include "platform/web/WebContentPageView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/ui/ImageView.h"

namespace plexora::platform {

// A zero, negative, infinite or NaN factor falls back to 1, so every size and position derived
// from it stays finite.
WebContentPageView::WebContentPageView(std::shared_ptr<WebContentView> page, double pixelsPerPoint)
    : page_(std::move(page)),
      pixelsPerPoint_(pixelsPerPoint > 0 && std::isfinite(pixelsPerPoint) ? pixelsPerPoint : 1.0) {}

void WebContentPageView::didMoveToWindow() {
  if (!window()) {
    // Out of a window nothing is shown, so the page stops announcing frames.
    page_->setFrameHandler(nullptr);
    return;
  }
  // A weak capture: the page, shared with its maker, must not keep this view alive.
  page_->setFrameHandler([weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) std::static_pointer_cast<WebContentPageView>(self)->setNeedsDisplay();
  });
}

void WebContentPageView::setFrame(Rect frame) {
  // The base class runs first, so sizePage() reads the new bounds.
  View::setFrame(frame);
  sizePage();
}

void WebContentPageView::setBounds(Rect bounds) {
  View::setBounds(bounds);
  sizePage();
}

std::shared_ptr<Image> WebContentPageView::snapshot() const { return page_->snapshot(); }

void WebContentPageView::draw(GraphicsContext& context, Rect rect) const {
  auto frame = page_->snapshot();
  if (!frame) return;
  // While the page catches up with a new size its last frame is stretched
  // over the bounds.
  ImageView picture(bounds());
  picture.setContentMode(ContentMode::ScaleToFill);
  picture.setImage(std::move(frame));
  picture.draw(context, rect);
}

void WebContentPageView::touchesBegan(const Touches& touches, const Event&) {
  point(touches, WebPointerPhase::Press);
}

void WebContentPageView::touchesMoved(const Touches& touches, const Event&) {
  point(touches, WebPointerPhase::Move);
}

void WebContentPageView::touchesEnded(const Touches& touches, const Event&) {
  point(touches, WebPointerPhase::Release);
}

// A cancelled touch still lets the button go, away from the page, so no
// link is followed and the page is not left with the button held down.
void WebContentPageView::touchesCancelled(const Touches&, const Event&) {
  // -1, -1 lies outside any frame, so the release lands on no link.
  page_->sendPointer(WebPointerPhase::Release, -1, -1);
}

void WebContentPageView::point(const Touches& touches, WebPointerPhase phase) {
  if (touches.empty()) return;
  // Only the first touch drives the pointer.
  const Point location = touches.front()->locationInView(this);
  const Rect area = bounds();
  const auto pixel = [this](double points, double origin) {
    // With factor 2 and origin 0, a touch at 10.6 points gives floor(21.2) = 21; a finite result
    // is clamped to ±1e6, and a non-finite one becomes -1.
    const double value = std::floor((points - origin) * pixelsPerPoint_);
    return std::isfinite(value) ? static_cast<std::int32_t>(std::clamp(value, -1e6, 1e6)) : -1;
  };
  page_->sendPointer(phase, pixel(location.x, area.minX()), pixel(location.y, area.minY()));
}

void WebContentPageView::sizePage() {
  const Size size = bounds().size;
  const auto pixels = [this](double points) {
    const double scaled = points * pixelsPerPoint_;
    // At factor 2, a width of 100.3 gives lround(200.6) = 201; a zero, negative or non-finite size
    // gives 0.
    return scaled > 0 && std::isfinite(scaled) ? static_cast<std::uint32_t>(std::lround(scaled)) : 0u;
  };
  page_->setFrameSize(pixels(size.width), pixels(size.height));
}

}  // namespace plexora::platform

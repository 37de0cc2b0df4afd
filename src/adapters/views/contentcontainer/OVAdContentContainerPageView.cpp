/*
 * Puts a web content view's rendering into the view tree. The page is resized in pixels whenever
 * the frame or bounds change. Each new page frame triggers a redraw of the page's latest snapshot.
 * Touches become pointer events in page pixels. The frame handler is installed only while the view
 * is in a window and holds the view weakly, so the page never keeps the view alive.
 */
#include "adapters/views/contentcontainer/OVAdContentContainerPageView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/ui/ImageView.h"

namespace plexora {

OVAdContentContainerPageView::OVAdContentContainerPageView(std::shared_ptr<platform::WebContentView> page,
                                                           double pixelsPerPoint)
    : page_(std::move(page)),
      pixelsPerPoint_(pixelsPerPoint > 0 && std::isfinite(pixelsPerPoint) ? pixelsPerPoint : 1.0) {}

void OVAdContentContainerPageView::didMoveToWindow() {
  if (!window()) {
    // Leaving the window detaches the handler, so the page stops requesting redraws of a view
    // nobody sees.
    page_->setFrameHandler(nullptr);
    return;
  }
  // The weak capture lets the view be destroyed while the page still holds the handler. A frame
  // arriving after that point is simply dropped.
  page_->setFrameHandler([weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) std::static_pointer_cast<OVAdContentContainerPageView>(self)->setNeedsDisplay();
  });
}

void OVAdContentContainerPageView::setFrame(platform::Rect frame) {
  // Either setter can change the bounds, so both resize the page.
  View::setFrame(frame);
  sizePage();
}

void OVAdContentContainerPageView::setBounds(platform::Rect bounds) {
  View::setBounds(bounds);
  sizePage();
}

std::shared_ptr<platform::Image> OVAdContentContainerPageView::snapshot() const { return page_->snapshot(); }

void OVAdContentContainerPageView::draw(platform::GraphicsContext& context, platform::Rect rect) const {
  auto frame = page_->snapshot();
  // Before the page has produced any frame, nothing is drawn.
  if (!frame) return;
  // While the page catches up with a new size its last frame is stretched
  // over the bounds.
  platform::ImageView picture(bounds());
  picture.setContentMode(platform::ContentMode::ScaleToFill);
  picture.setImage(std::move(frame));
  picture.draw(context, rect);
}

void OVAdContentContainerPageView::touchesBegan(const platform::Touches& touches, const platform::Event&) {
  point(touches, platform::WebPointerPhase::Press);
}

void OVAdContentContainerPageView::touchesMoved(const platform::Touches& touches, const platform::Event&) {
  point(touches, platform::WebPointerPhase::Move);
}

void OVAdContentContainerPageView::touchesEnded(const platform::Touches& touches, const platform::Event&) {
  point(touches, platform::WebPointerPhase::Release);
}

// A cancelled touch still lets the button go, away from the page, so no
// link is followed and the page is not left with the button held down.
void OVAdContentContainerPageView::touchesCancelled(const platform::Touches&, const platform::Event&) {
  page_->sendPointer(platform::WebPointerPhase::Release, -1, -1);
}

void OVAdContentContainerPageView::point(const platform::Touches& touches, platform::WebPointerPhase phase) {
  // Only the first touch counts, so a second finger does not move the pointer.
  if (touches.empty()) return;
  const platform::Point location = touches.front()->locationInView(this);
  const platform::Rect area = bounds();
  const auto pixel = [this](double points, double origin) {
    // Coordinates are taken relative to the bounds origin, then scaled and floored. For example, x
    // 30.7 with minX 10 at scale 2 gives floor(41.4) = 41. Values are clamped to ±1e6, and NaN
    // becomes -1, the same off-page spot a cancelled touch uses.
    const double value = std::floor((points - origin) * pixelsPerPoint_);
    return std::isfinite(value) ? static_cast<std::int32_t>(std::clamp(value, -1e6, 1e6)) : -1;
  };
  page_->sendPointer(phase, pixel(location.x, area.minX()), pixel(location.y, area.minY()));
}

void OVAdContentContainerPageView::sizePage() {
  const platform::Size size = bounds().size;
  const auto pixels = [this](double points) {
    const double scaled = points * pixelsPerPoint_;
    // Sizes are rounded to the nearest pixel: 100.4 points at scale 1 gives 100. Zero, negative
    // and non-finite sizes give 0.
    return scaled > 0 && std::isfinite(scaled) ? static_cast<std::uint32_t>(std::lround(scaled)) : 0u;
  };
  page_->setFrameSize(pixels(size.width), pixels(size.height));
}

}  // namespace plexora

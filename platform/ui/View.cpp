// The view tree: ownership, moves with their hooks, state and responders.
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plexora::platform {

View::View() : View(Rect::zero()) {}

View::View(Rect frame) { setFrame(frame); }

View::View(Rect frame, WindowRoot) : isWindow_(true) { setFrame(frame); }

// subviews_ is moved out first, so hooks that walk this view see no subviews. A subview that
// something else still owns is detached and gets its hooks. A subview owned only by the moved
// vector is destroyed with it, without hooks.
View::~View() {
  // The subviews that live on leave a tree that no longer exists.
  auto subviews = std::move(subviews_);
  for (const auto& subview : subviews) {
    subview->superview_.reset();
    // One reference belongs to the local vector; more than one means the subview lives on after
    // this destructor.
    if (subview.use_count() > 1) {
      if (isWindow_) {
        subview->notifyDidMoveToWindow();
      }
      subview->didMoveToSuperview();
    }
  }
  for (const auto& recognizer : gestureRecognizers_) {
    recognizer->view_.reset();
  }
}

std::shared_ptr<View> View::sharedView() {
  auto self = weak_from_this().lock();
  if (!self) {
    throw std::logic_error("a view must be owned by a shared_ptr before it takes subviews or gesture recognisers");
  }
  return std::static_pointer_cast<View>(self);
}

std::shared_ptr<View> View::superview() const { return superview_.lock(); }

std::vector<std::shared_ptr<View>> View::subviews() const { return subviews_; }

// The walk keeps each parent alive in holder, so the raw node pointer stays valid. Only a root
// built with the WindowRoot constructor answers; every other tree has no window.
std::shared_ptr<Window> View::window() const {
  const View* node = this;
  std::shared_ptr<View> holder;
  while (auto parent = node->superview_.lock()) {
    holder = std::move(parent);
    node = holder.get();
  }
  if (!node->isWindow_) {
    return nullptr;
  }
  auto root = std::const_pointer_cast<Responder>(node->weak_from_this().lock());
  return std::static_pointer_cast<Window>(root);
}

// True for the view itself too, so attach can refuse both self-insertion and cycles with one call.
bool View::isDescendantOfView(const View* view) const {
  if (view == nullptr) {
    return false;
  }
  const View* node = this;
  std::shared_ptr<View> holder;
  while (node != nullptr) {
    if (node == view) {
      return true;
    }
    holder = node->superview_.lock();
    node = holder.get();
  }
  return false;
}

void View::addSubview(const std::shared_ptr<View>& view) {
  // place runs only after the view has left its old place. Example: subviews A, B, C and
  // insertSubview(A, 2) erases A to leave B, C, then inserts at min(2, 2), giving B, C, A.
  attach(view, [this] { return subviews_.size(); });
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
  attach(view, [this, index] { return std::min(index, subviews_.size()); });
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  attach(view, [this, sibling] {
    auto found = std::find(subviews_.begin(), subviews_.end(), sibling);
    return found == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(found - subviews_.begin()) + 1;
  });
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  attach(view, [this, sibling] {
    auto found = std::find(subviews_.begin(), subviews_.end(), sibling);
    return found == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(found - subviews_.begin());
  });
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  // Only a view that is already this view's subview is moved. Anything else is ignored rather than
  // added.
  if (view && view->superview_.lock().get() == this) {
    addSubview(view);
  }
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  if (view && view->superview_.lock().get() == this) {
    insertSubview(view, 0);
  }
}

// Refuses a null view, and refuses this view or any of its ancestors. Both windows are read before
// the move, so the window hooks run only when the window really changes. The caller's reference
// keeps the view alive while it is erased from its old superview.
void View::attach(const std::shared_ptr<View>& view, const std::function<std::size_t()>& place) {
  assertMainThread();
  if (!view || isDescendantOfView(view.get())) {
    return;
  }
  auto self = sharedView();
  auto oldSuperview = view->superview_.lock();
  // Reordering within the same superview sends no hooks and asks for no layout, only a redraw.
  if (oldSuperview == self) {
    // Only the order changes: the view stays in the same tree.
    eraseSubview(view.get());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(place()), view);
    setNeedsDisplay();
    return;
  }
  auto oldWindow = view->window();
  auto newWindow = window();
  view->willMoveToSuperview(self);
  if (oldWindow != newWindow) {
    view->notifyWillMoveToWindow(newWindow);
  }
  if (oldSuperview) {
    oldSuperview->willRemoveSubview(view);
    oldSuperview->eraseSubview(view.get());
    oldSuperview->setNeedsLayout();
    oldSuperview->setNeedsDisplay();
  }
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(place()), view);
  view->superview_ = self;
  if (oldWindow != newWindow) {
    view->notifyDidMoveToWindow();
  }
  view->didMoveToSuperview();
  didAddSubview(view);
  setNeedsLayout();
  setNeedsDisplay();
}

// self keeps this view alive through the erase from its superview, which may drop the last other
// owner. The window hooks run only if the view was in a window; its new window is none.
void View::removeFromSuperview() {
  assertMainThread();
  auto superview = superview_.lock();
  if (!superview) {
    return;
  }
  auto self = sharedView();
  auto oldWindow = window();
  superview->willRemoveSubview(self);
  willMoveToSuperview(nullptr);
  if (oldWindow) {
    notifyWillMoveToWindow(nullptr);
  }
  superview->eraseSubview(this);
  superview_.reset();
  superview->setNeedsLayout();
  superview->setNeedsDisplay();
  if (oldWindow) {
    notifyDidMoveToWindow();
  }
  didMoveToSuperview();
}

// A view is a subview once at most. Searched from the top, where views are
// added and from where a whole row is taken down, so taking down N costs N.
void View::eraseSubview(const View* view) {
  // std::next(found).base() turns the reverse iterator into the forward iterator of the same
  // element.
  const auto found = std::find_if(subviews_.rbegin(), subviews_.rend(),
                                  [view](const std::shared_ptr<View>& subview) { return subview.get() == view; });
  if (found != subviews_.rend()) subviews_.erase(std::next(found).base());
}

void View::notifyWillMoveToWindow(const std::shared_ptr<Window>& newWindow) {
  willMoveToWindow(newWindow);
  // subviews() returns a copy, so a hook that changes the tree does not disturb the walk. The same
  // holds for the did-move walk and viewWithTag.
  for (const auto& subview : subviews()) {
    subview->notifyWillMoveToWindow(newWindow);
  }
}

void View::notifyDidMoveToWindow() {
  didMoveToWindow();
  for (const auto& subview : subviews()) {
    subview->notifyDidMoveToWindow();
  }
}

std::shared_ptr<View> View::viewWithTag(std::int64_t tag) {
  if (tag_ == tag) {
    return sharedView();
  }
  for (const auto& subview : subviews()) {
    if (auto found = subview->viewWithTag(tag)) {
      return found;
    }
  }
  return nullptr;
}

// The hidden check is skipped by setHidden, which calls tellWindowOfChange directly, so a view
// that hides or shows still reports it.
void View::setNeedsDisplay() {
  // A hidden window still tells of its own changes: its size is news to
  // whoever shows it.
  if (hidden_ && !isWindow_) {
    return;
  }
  tellWindowOfChange();
}

void View::tellWindowOfChange() {
  if (auto window = this->window()) {
    window->contentDidChange();
  }
}

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) {
    return;
  }
  hidden_ = hidden;
  tellWindowOfChange();
}

void View::setAlpha(double alpha) {
  const double clamped = std::clamp(alpha, 0.0, 1.0);
  // The clamped value is compared, so setting 1.5 on a view already at 1.0 sends no redraw.
  if (clamped == alpha_) {
    return;
  }
  alpha_ = clamped;
  setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
  clipsToBounds_ = clips;
  setNeedsDisplay();
}

void View::setBackgroundColor(std::optional<Color> color) {
  backgroundColor_ = color;
  setNeedsDisplay();
}

void View::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  setNeedsDisplay();
}

void View::setBorderWidth(double width) {
  // NaN and infinities fail this test and become 0, no border.
  borderWidth_ = width > 0.0 && std::isfinite(width) ? width : 0.0;
  setNeedsDisplay();
}

void View::setBorderColor(Color color) {
  borderColor_ = color;
  setNeedsDisplay();
}

void View::setMask(std::optional<RoundedCornerMask> mask) {
  mask_ = mask;
  setNeedsDisplay();
}

void View::setGradientLayer(std::optional<GradientLayer> gradient) {
  gradientLayer_ = std::move(gradient);
  setNeedsDisplay();
}

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  setNeedsDisplay();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  assertMainThread();
  if (!recognizer) {
    return;
  }
  auto self = sharedView();
  // A recogniser belonging to another view is removed from that view first. Adding one that is
  // already here neither duplicates it nor fails.
  if (auto previous = recognizer->view(); previous && previous != self) {
    previous->removeGestureRecognizer(recognizer);
  }
  if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) == gestureRecognizers_.end()) {
    gestureRecognizers_.push_back(recognizer);
  }
  recognizer->view_ = self;
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  assertMainThread();
  auto found = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
  if (found == gestureRecognizers_.end()) {
    return;
  }
  gestureRecognizers_.erase(found);
  recognizer->view_.reset();
}

// The controller is asked before the superview, so a controller's root view hands events to it.
std::shared_ptr<Responder> View::nextResponder() const {
  if (auto controller = viewController_.lock()) {
    return controller;
  }
  return superview_.lock();
}

}  // namespace plexora::platform

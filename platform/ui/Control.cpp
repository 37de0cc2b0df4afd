/*
 * Control keeps a list of actions, each with a token and an event mask, and runs those whose mask
 * overlaps the sent events. Its enabled, highlighted and selected flags make up state(), and each
 * change of a flag calls stateDidChange. Touches become control events. A touch that begins on an
 * enabled control starts tracking and sends TouchDown. Moves send drag inside or outside, with the
 * highlight following, and the end sends touch up inside or outside. Cancellation sends
 * TouchCancel. While the control is not tracking, touches go to View.
 */
#include "platform/ui/Control.h"

#include <algorithm>
#include <utility>

#include "platform/ui/MainThread.h"

namespace plexora::platform {

Control::ActionToken Control::addAction(ControlEvents events, Action action) {
  // Tokens increase with each call on this control, so removing one action leaves the others.
  const ActionToken token = nextToken_++;
  actions_.push_back(TargetAction{token, events, std::move(action)});
  return token;
}

void Control::removeAction(ActionToken token) {
  // An unknown or already removed token changes nothing.
  std::erase_if(actions_, [token](const TargetAction& entry) { return entry.token == token; });
}

ControlEvents Control::allControlEvents() const {
  // The union of every action's mask; 0 when there are no actions.
  ControlEvents events = 0;
  for (const auto& entry : actions_) {
    events |= entry.events;
  }
  return events;
}

void Control::sendActionsForControlEvents(ControlEvents events, const Event* event) {
  assertMainThread();
  // A copy: an action may add or remove actions. An action may also drop
  // the last reference to the control, which must outlive the loop.
  const auto actions = actions_;
  // Taken before the loop so that the control outlives every call, even one that drops the last
  // reference.
  const auto keepAlive = weak_from_this().lock();
  for (const auto& entry : actions) {
    // Any overlapping bit is enough to match, and entries holding an empty action are skipped.
    if ((entry.events & events) != 0 && entry.action) {
      entry.action(*this, event);
    }
  }
}

void Control::setEnabled(bool enabled) {
  // Acts only on a real change, so setting the same value triggers no refresh or redraw.
  if (enabled_ != enabled) {
    enabled_ = enabled;
    stateDidChange();
    setNeedsDisplay();
  }
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ != highlighted) {
    highlighted_ = highlighted;
    stateDidChange();
    setNeedsDisplay();
  }
}

void Control::setSelected(bool selected) {
  if (selected_ != selected) {
    selected_ = selected;
    stateDidChange();
    setNeedsDisplay();
  }
}

ControlState Control::state() const {
  // The flags are ORed together. A disabled, selected control reports disabled plus selected.
  ControlState state = kControlStateNormal;
  if (highlighted_) {
    state |= kControlStateHighlighted;
  }
  if (!enabled_) {
    state |= kControlStateDisabled;
  }
  if (selected_) {
    state |= kControlStateSelected;
  }
  return state;
}

bool Control::isInside(const Touches& touches) const {
  // Only the first touch decides; false when there are no touches.
  return !touches.empty() && pointInside(touches.front()->locationInView(this), nullptr);
}

void Control::touchesBegan(const Touches& touches, const Event& event) {
  // tracking_ stays false here, so the moves and the end of this touch also go to View.
  if (!enabled_) {
    View::touchesBegan(touches, event);
    return;
  }
  tracking_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(kControlEventTouchDown, &event);
}

void Control::touchesMoved(const Touches& touches, const Event& event) {
  if (!tracking_) {
    View::touchesMoved(touches, event);
    return;
  }
  const bool inside = isInside(touches);
  // The highlight follows whether the touch is inside the control.
  setHighlighted(inside);
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside, &event);
}

void Control::touchesEnded(const Touches& touches, const Event& event) {
  if (!tracking_) {
    View::touchesEnded(touches, event);
    return;
  }
  // Tracking and the highlight are cleared before the actions run, so actions see the control at
  // rest.
  tracking_ = false;
  const bool inside = isInside(touches);
  setHighlighted(false);
  sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside, &event);
}

void Control::touchesCancelled(const Touches& touches, const Event& event) {
  if (!tracking_) {
    View::touchesCancelled(touches, event);
    return;
  }
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel, &event);
}

}  // namespace plexora::platform

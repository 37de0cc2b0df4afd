#include "plexora/OVHostDisplay.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/device/DeviceProvider.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/ViewRendering.h"
#include "platform/ui/Window.h"
#include "util/OVAdScreen.h"

namespace plexora {

namespace {

// A display's refreshes a second: the host hears no more often.
constexpr double kRefreshRate = 60.0;

// Full-screen ads lay themselves out on the main screen: the host's window
// is the only screen its user sees, so the main screen takes its size, and
// the interface the orientation its shape says (a square one counts as
// portrait). A landscape orientation already in force is kept.
void makeMainScreenOf(const platform::Window& window) {
  const platform::Size size = window.bounds().size;
  const bool portrait = size.height >= size.width;
  platform::DeviceProvider::current()->updateProfile([&](platform::DeviceProfile& profile) {
    profile.screen.bounds = {size.width, size.height};
    profile.screen.nativeBounds.reset();
    if (portrait) {
      profile.orientation = platform::InterfaceOrientation::Portrait;
    } else if (!platform::isLandscape(profile.orientation)) {
      profile.orientation = platform::InterfaceOrientation::LandscapeRight;
    }
  });
  OVAdScreen::recomputeCachedState();
}

bool isFinite(platform::Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

}  // namespace

const char* OVHostDisplayResultDescription(OVHostDisplayResult result) {
  switch (result) {
    case OVHostDisplayResult::Rendered:
      return "rendered";
    case OVHostDisplayResult::NullBuffer:
      return "null buffer";
    case OVHostDisplayResult::EmptySize:
      return "empty size";
    case OVHostDisplayResult::StrideTooSmall:
      return "stride too small";
    case OVHostDisplayResult::TooLarge:
      return "too large";
    case OVHostDisplayResult::NoWindow:
      return "no window";
  }
  return "unknown";
}

struct OVHostDisplay::State {
  std::weak_ptr<platform::Window> window;
  ContentChangedHandler handler;
  // Registered with the window, which holds it weakly.
  std::shared_ptr<platform::Window::ContentObserver> observer;
  // The window showed something the host has not rendered nor heard of;
  // true at first, as the host has seen nothing yet.
  bool changed = true;
  // An announcement waits on the main queue.
  bool announcing = false;
  // When the host heard last, on the platform clock's monotonic time.
  double lastAnnouncement = -std::numeric_limits<double>::infinity();
  // The size the main screen was given last.
  platform::Size screenSize;
  bool pressed = false;
  platform::Point lastPointer;
};

std::shared_ptr<OVHostDisplay> OVHostDisplay::displayWithWindow(const std::shared_ptr<platform::Window>& window) {
  platform::requireMainThread("OVHostDisplay::displayWithWindow");
  if (!window) return nullptr;
  makeMainScreenOf(*window);
  std::shared_ptr<OVHostDisplay> display(new OVHostDisplay(window));
  display->state_->observer = std::make_shared<platform::Window::ContentObserver>(
      [weakDisplay = std::weak_ptr<OVHostDisplay>(display)] {
        if (const auto self = weakDisplay.lock()) self->windowContentChanged();
      });
  window->addContentObserver(display->state_->observer);
  return display;
}

OVHostDisplay::OVHostDisplay(const std::shared_ptr<platform::Window>& window) : state_(std::make_unique<State>()) {
  state_->window = window;
  state_->screenSize = window->bounds().size;
}

OVHostDisplay::~OVHostDisplay() = default;

std::shared_ptr<platform::Window> OVHostDisplay::window() const { return state_->window.lock(); }

OVHostDisplayResult OVHostDisplay::render(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                          std::size_t stride) {
  platform::requireMainThread("OVHostDisplay::render");
  if (pixels == nullptr) return OVHostDisplayResult::NullBuffer;
  if (width == 0 || height == 0) return OVHostDisplayResult::EmptySize;
  const std::size_t rowBytes = std::size_t{width} * platform::Image::kBytesPerPixel;
  if (stride < rowBytes) return OVHostDisplayResult::StrideTooSmall;
  if (!platform::isAllowedImageSize(width, height)) return OVHostDisplayResult::TooLarge;
  const auto window = state_->window.lock();
  if (!window) return OVHostDisplayResult::NoWindow;
  // Layout still queued is what the window is about to show: the host gets
  // it now, not in a render of its own right after this one.
  window->layoutIfNeeded();
  const platform::Rect bounds = window->bounds();
  const platform::Rect area{bounds.origin, {static_cast<double>(width), static_cast<double>(height)}};
  if (!platform::renderViewInto(*window, area, pixels, stride)) return OVHostDisplayResult::TooLarge;
  state_->changed = false;
  return OVHostDisplayResult::Rendered;
}

void OVHostDisplay::setContentChangedHandler(ContentChangedHandler handler) {
  platform::requireMainThread("OVHostDisplay::setContentChangedHandler");
  state_->handler = std::move(handler);
  announceChange();
}

void OVHostDisplay::windowContentChanged() {
  if (const auto window = state_->window.lock()) {
    // The host resized its window: the screen full-screen ads lay out on
    // follows before anything lays out at the old size.
    if (window->bounds().size != state_->screenSize) {
      state_->screenSize = window->bounds().size;
      makeMainScreenOf(*window);
    }
  }
  state_->changed = true;
  announceChange();
}

void OVHostDisplay::announceChange() {
  // Views say so many times a frame: one announcement waits at a time.
  if (!state_->changed || !state_->handler || state_->announcing) return;
  state_->announcing = true;
  const double now = platform::Clock::current()->monotonicTime();
  const double wait = state_->lastAnnouncement + 1.0 / kRefreshRate - now;
  auto announce = [weakSelf = weak_from_this()] {
    if (const auto self = weakSelf.lock()) self->announce();
  };
  if (wait > 0.0) {
    platform::DispatchQueue::main()->after(wait, std::move(announce));
  } else {
    platform::DispatchQueue::main()->async(std::move(announce));
  }
}

void OVHostDisplay::announce() {
  state_->announcing = false;
  if (!state_->changed || !state_->handler || !state_->window.lock()) return;
  state_->changed = false;
  state_->lastAnnouncement = platform::Clock::current()->monotonicTime();
  // The handler may replace itself or drop the display: it runs from a copy.
  const ContentChangedHandler handler = state_->handler;
  handler();
}

bool OVHostDisplay::sendPointer(OVHostPointerPhase phase, platform::Point location) {
  platform::requireMainThread("OVHostDisplay::sendPointer");
  const auto window = state_->window.lock();
  if (!window) {
    state_->pressed = false;
    return false;
  }
  const auto application = platform::Application::shared();
  const platform::Rect frame = window->frame();
  const platform::Rect bounds = window->bounds();
  const auto onScreen = [&](platform::Point point) {
    return platform::Point{frame.minX() + point.x - bounds.minX(), frame.minY() + point.y - bounds.minY()};
  };
  if (!isFinite(location)) {
    // A touch under way must still end, or the next press would find it.
    if (!state_->pressed || phase != OVHostPointerPhase::Release) return false;
    state_->pressed = false;
    return application->sendTouch(platform::TouchPhase::Cancelled, onScreen(state_->lastPointer));
  }
  switch (phase) {
    case OVHostPointerPhase::Press:
      if (!bounds.containsPoint(location)) return false;
      state_->pressed = application->sendTouch(platform::TouchPhase::Began, onScreen(location));
      state_->lastPointer = location;
      return state_->pressed;
    case OVHostPointerPhase::Move:
      if (!state_->pressed) return false;
      state_->lastPointer = location;
      return application->sendTouch(platform::TouchPhase::Moved, onScreen(location));
    case OVHostPointerPhase::Release:
      if (!state_->pressed) return false;
      state_->pressed = false;
      return application->sendTouch(platform::TouchPhase::Ended, onScreen(location));
  }
  return false;
}

}  // namespace plexora

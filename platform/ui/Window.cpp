/*
 * Connects a view-tree root to the application and its root view controller: construction
 * registers the window with the application and destruction unregisters it, and showing or hiding
 * it reorders the application's windows and moves key status. Visibility drives the root
 * controller's appearance calls, sent in Will/Did pairs around each change. Replacing the root
 * controller detaches the old view, installs the new one at the back, and reports appearance only
 * while the window is visible. Content observers are held weakly and pruned each time the content
 * changes.
 */
#include "platform/ui/Window.h"

#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace plexora::platform {

// Takes its size from the main screen's bounds at the moment of construction.
Window::Window() : Window(Screen::main()->bounds()) {}

// Calls View::setHidden directly, so no window is brought to the front and no appearance calls go
// out while the window is still being built.
Window::Window(Rect frame) : View(frame, WindowRoot{}), screen_(Screen::main()) {
  View::setHidden(true);
  Application::shared()->registerWindow(this);
}

Window::~Window() { Application::shared()->unregisterWindow(this); }

// A null screen falls back to the main screen, so screen_ is set whenever a main screen exists.
void Window::setScreen(std::shared_ptr<Screen> screen) { screen_ = screen ? std::move(screen) : Screen::main(); }

// Compared by address, so no ownership is taken.
bool Window::isKeyWindow() const { return Application::shared()->keyWindow().get() == this; }

void Window::makeKeyWindow() {
  assertMainThread();
  Application::shared()->setKeyWindow(this);
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

// The early return keeps a repeated call from sending a second Will/Did pair of appearance calls.
void Window::setHidden(bool hidden) {
  assertMainThread();
  if (hidden == isHidden()) {
    return;
  }
  View::setHidden(hidden);
  if (!hidden) {
    Application::shared()->bringWindowToFront(this);
  } else if (isKeyWindow()) {
    // Only a window that was key gives up key status; hiding some other window leaves the key
    // window alone.
    Application::shared()->setKeyWindow(nullptr);
  }
  if (rootViewController_) {
    rootViewController_->sendAppearance(hidden ? ViewController::Appearance::WillDisappear
                                               : ViewController::Appearance::WillAppear,
                                        false);
    rootViewController_->sendAppearance(hidden ? ViewController::Appearance::DidDisappear
                                               : ViewController::Appearance::DidAppear,
                                        false);
  }
}

// The old controller sees WillDisappear before its view leaves and DidDisappear after; the new one
// sees WillAppear before its view goes in and DidAppear after.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  assertMainThread();
  if (controller == rootViewController_) {
    return;
  }
  auto old = std::exchange(rootViewController_, std::move(controller));
  const bool visible = !isHidden();
  if (old) {
    if (visible) {
      old->sendAppearance(ViewController::Appearance::WillDisappear, false);
    }
    // The old view is removed only if it still sits in this window, so a view moved elsewhere is
    // left alone.
    if (auto oldView = old->viewIfLoaded(); oldView && oldView->superview().get() == this) {
      oldView->removeFromSuperview();
    }
    if (visible) {
      old->sendAppearance(ViewController::Appearance::DidDisappear, false);
    }
  }
  if (rootViewController_) {
    auto view = rootViewController_->view();
    // The frame is matched before the mask is set, so later changes of the window's size stretch
    // the view with it.
    view->setFrame(bounds());
    view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    if (visible) {
      rootViewController_->sendAppearance(ViewController::Appearance::WillAppear, false);
    }
    // Index 0 puts the root view behind any other subviews of the window.
    insertSubview(view, 0);
    if (visible) {
      rootViewController_->sendAppearance(ViewController::Appearance::DidAppear, false);
    }
  }
}

std::shared_ptr<Responder> Window::nextResponder() const { return Application::shared(); }

void Window::addContentObserver(const std::shared_ptr<ContentObserver>& observer) {
  assertMainThread();
  if (observer) {
    contentObservers_.push_back(observer);
  }
}

void Window::contentDidChange() {
  // Observers whose owners have released them are dropped here, before the others are called.
  std::erase_if(contentObservers_, [](const auto& observer) { return observer.expired(); });
  // A copy: an observer may add another.
  const auto observers = contentObservers_;
  for (const auto& weakObserver : observers) {
    if (const auto observer = weakObserver.lock()) {
      (*observer)();
    }
  }
}

}  // namespace plexora::platform

/*
 * Drives a full-screen in-app browser. viewDidLoad builds the page from the subclass's makePage()
 * and a toolbar. viewWillLayoutSubviews puts the page above a bottom toolbar, and updateButtons
 * rewrites the toolbar's item list as loading starts and stops. The load steps that the subclass
 * reports stamp first-occurrence timings, while a repeating timer polls the page's ready state
 * until it reads complete. Closing by done, by another party or by a non-web link runs through
 * endSession and notifyDismissed; each is guarded by a flag, so the session is logged and the
 * delegate told at most once. Button actions and timer callbacks hold the controller weakly and do
 * nothing once it is gone.
 */
#include "internal/browser/OVAdBrowserViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "adapters/views/contentcontainer/OVAdContentContainerPageView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "util/OVAdTimer.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr platform::Color kToolbarTintColor{0.4235, 0.5176, 0.6941, 1.0};
constexpr const char* kBackTitle = "Back";
constexpr const char* kForwardTitle = "Forward";
constexpr const char* kRefreshTitle = "Refresh";
constexpr const char* kDoneTitle = "Done";

// Schemes are case-insensitive (RFC 3986), so "HTTPS://..." is a web page
// like any other rather than a link for the system.
bool isWebScheme(const std::string& url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos) {
    return false;
  }
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https";
}

// The action is moved into the control's handler, which ignores the control and event it is given
// and just runs the action.
std::shared_ptr<platform::Button> makeToolbarButton(const char* title, std::function<void()> action) {
  auto button = std::make_shared<platform::Button>();
  button->setTitle(std::string(title), platform::kControlStateNormal);
  button->setTitleColor(kToolbarTintColor, platform::kControlStateNormal);
  button->addAction(platform::kControlEventTouchUpInside,
                    [action = std::move(action)](platform::Control&, const platform::Event*) { action(); });
  return button;
}

}  // namespace

// The poll holds the controller only weakly, so it is invalidated here rather than left to tick
// for a controller that no longer exists.
OVAdBrowserViewController::~OVAdBrowserViewController() { stopDOMContentLoadedTimer(); }

// Works only once a shared_ptr owns the controller; the result of shared_from_this is cast down to
// this class.
std::shared_ptr<OVAdBrowserViewController> OVAdBrowserViewController::sharedBrowser() {
  return std::static_pointer_cast<OVAdBrowserViewController>(shared_from_this());
}

void OVAdBrowserViewController::viewDidLoad() {
  const auto root = std::make_shared<platform::View>(platform::Screen::main()->bounds());
  // The browser covers the host's content while its page loads.
  root->setBackgroundColor(platform::Color::white());
  setView(root);

  // makePage may return null. Every later use of page_ checks for that, so a browser without a
  // page still builds and lays out its toolbar.
  page_ = makePage();

  toolBar_ = std::make_shared<platform::View>();
  // The buttons belong to the controller, so their actions hold it weakly; a strong capture would
  // keep the controller and its buttons alive through each other. Each action runs its member
  // function only while the controller still exists.
  const std::weak_ptr<OVAdBrowserViewController> weakSelf = sharedBrowser();
  auto on = [weakSelf](void (OVAdBrowserViewController::*action)()) {
    return [weakSelf, action] {
      if (const auto self = weakSelf.lock()) ((*self).*action)();
    };
  };
  backButton_ = makeToolbarButton(kBackTitle, on(&OVAdBrowserViewController::backButtonClicked));
  forwardButton_ = makeToolbarButton(kForwardTitle, on(&OVAdBrowserViewController::forwardButtonClicked));
  refreshButton_ = makeToolbarButton(kRefreshTitle, on(&OVAdBrowserViewController::refreshButtonClicked));
  doneButton_ = makeToolbarButton(kDoneTitle, on(&OVAdBrowserViewController::doneButtonClicked));
  // The spinner's place: shown while the page loads, in place of refresh.
  spinnerButton_ = std::make_shared<platform::View>();
  // Both refresh and spinner are listed at first, at indexes 4 and 5. The first updateButtons
  // drops whichever does not match the load, which leaves seven items.
  toolbarItems_ = {ToolbarItem::Back,          ToolbarItem::FlexibleSpace, ToolbarItem::Forward,
                   ToolbarItem::FlexibleSpace, ToolbarItem::Refresh,       ToolbarItem::Spinner,
                   ToolbarItem::FlexibleSpace, ToolbarItem::Done};
  // The spinner's view is added although it is no button, so layout and hiding treat it like the
  // other items.
  for (const auto& item : std::vector<std::shared_ptr<platform::View>>{backButton_, forwardButton_, refreshButton_,
                                                                       spinnerButton_, doneButton_}) {
    toolBar_->addSubview(item);
  }
  root->addSubview(toolBar_);
}

void OVAdBrowserViewController::viewWillLayoutSubviews() {
  const auto root = viewIfLoaded();
  if (!root) {
    return;
  }
  const platform::Rect bounds = root->bounds();
  // The toolbar takes the bottom kOVAdBrowserToolbarHeight points and the page takes the rest:
  // bounds of 320 by 568 give a 524-point page and a toolbar at y 524. Bounds shorter than the
  // toolbar give a zero-height page and a toolbar as tall as the bounds.
  const double pageHeight = std::max(0.0, bounds.height() - kOVAdBrowserToolbarHeight);
  toolBar_->setFrame({bounds.origin.x, bounds.origin.y + pageHeight, bounds.width(),
                      std::min(kOVAdBrowserToolbarHeight, bounds.height())});
  // The toolbar's items share its width in their order.
  const double itemWidth = bounds.width() / static_cast<double>(toolbarItems_.size());
  // Flexible spaces take a slot but have no view. With eight items in 320 points each slot is 40
  // wide; once updateButtons leaves seven, each is about 45.7 wide and the slot at index 4 starts
  // near 182.9.
  for (std::size_t index = 0; index < toolbarItems_.size(); ++index) {
    std::shared_ptr<platform::View> itemView;
    switch (toolbarItems_[index]) {
      case ToolbarItem::Back:
        itemView = backButton_;
        break;
      case ToolbarItem::Forward:
        itemView = forwardButton_;
        break;
      case ToolbarItem::Refresh:
        itemView = refreshButton_;
        break;
      case ToolbarItem::Spinner:
        itemView = spinnerButton_;
        break;
      case ToolbarItem::Done:
        itemView = doneButton_;
        break;
      case ToolbarItem::FlexibleSpace:
        break;
    }
    if (itemView) {
      itemView->setFrame({itemWidth * static_cast<double>(index), 0, itemWidth, kOVAdBrowserToolbarHeight});
    }
  }
  // Whichever of refresh and spinner is missing from the list is hidden, because its view stays a
  // subview of the toolbar and keeps its last frame.
  refreshButton_->setHidden(std::find(toolbarItems_.begin(), toolbarItems_.end(), ToolbarItem::Refresh) ==
                            toolbarItems_.end());
  spinnerButton_->setHidden(std::find(toolbarItems_.begin(), toolbarItems_.end(), ToolbarItem::Spinner) ==
                            toolbarItems_.end());
  if (page_) {
    // The page's view sizes the page at the screen's scale, shows it in the
    // window's picture and passes touches on to it.
    const auto pageView = std::make_shared<OVAdContentContainerPageView>(page_, platform::Screen::main()->scale());
    pageView->setFrame({bounds.origin, {bounds.width(), pageHeight}});
    root->addSubview(pageView);
  }
}

void OVAdBrowserViewController::viewWillAppear(bool) {
  // The host's status bar setting is read before it is hidden, so viewWillDisappear can restore
  // what the host had; swapping these two lines would always save true.
  statusBarHidden_ = platform::Application::shared()->isStatusBarHidden();
  OVAdUtility::setApplicationStatusBarHidden(true);
  viewWillLayoutSubviews();
}

void OVAdBrowserViewController::viewWillDisappear(bool) {
  // Only a load still running is stopped; the status bar then goes back to the value saved on
  // appearing.
  if (page_ && page_->isLoading()) {
    page_->stopLoading();
  }
  OVAdUtility::setApplicationStatusBarHidden(statusBarHidden_);
}

void OVAdBrowserViewController::viewDidDisappear(bool) {
  // The browser never presents over itself, so disappearing means it is
  // gone: when that was not through done (the ad closed it, the host
  // dismissed everything) it is still one visit, reported once, and the
  // delegate still hears of it.
  endSession(true);
  notifyDismissed();
}

void OVAdBrowserViewController::loadURL(const platform::URL& url) {
  // Only the first loadURL starts the session's timing. The link is kept for the session report
  // even when no page exists.
  setIfUnset(loadStartMs_);
  url_ = url;
  // page_ is made in viewDidLoad and is null until then, so the view is asked for before page_ is
  // read.
  view();
  if (page_) {
    page_->loadURL(url.absoluteString());
  }
  // Sets back, forward and the refresh-or-spinner slot to the page's state just after the load was
  // asked for.
  updateButtons();
}

void OVAdBrowserViewController::backButtonClicked() {
  if (page_) page_->goBack();
}

void OVAdBrowserViewController::forwardButtonClicked() {
  if (page_) page_->goForward();
}

void OVAdBrowserViewController::refreshButtonClicked() {
  if (page_) page_->reload();
}

void OVAdBrowserViewController::doneButtonClicked() {
  // The session is reported before dismissing, and endSession's flag turns the later report from
  // viewDidDisappear into a no-op. The delegate is told in the dismissal's completion, and
  // notifyDismissed's own flag keeps that to one call whichever path runs first.
  endSession(true);
  const std::weak_ptr<OVAdBrowserViewController> weakSelf = sharedBrowser();
  dismiss(true, [weakSelf] {
    if (const auto self = weakSelf.lock()) self->notifyDismissed();
  });
}

void OVAdBrowserViewController::updateButtons() {
  // Before viewDidLoad there are no buttons, and without a page there is no state to show.
  if (!page_ || !backButton_) {
    return;
  }
  backButton_->setEnabled(page_->canGoBack());
  forwardButton_->setEnabled(page_->canGoForward());
  const bool loading = page_->isLoading();
  // While loading, Refresh is removed and Spinner kept or inserted; otherwise the reverse. From
  // [Back, Flex, Forward, Flex, Spinner, Flex, Done], a finished load drops Spinner (six items
  // left) and inserts Refresh at min(4, 6) = 4, giving [Back, Flex, Forward, Flex, Refresh, Flex,
  // Done].
  const ToolbarItem shown = loading ? ToolbarItem::Spinner : ToolbarItem::Refresh;
  const ToolbarItem hidden = loading ? ToolbarItem::Refresh : ToolbarItem::Spinner;
  std::vector<ToolbarItem> items = toolbarItems_;
  if (const auto found = std::find(items.begin(), items.end(), hidden); found != items.end()) {
    items.erase(found);
  }
  if (std::find(items.begin(), items.end(), shown) == items.end()) {
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(kLoadingItemIndex, items.size())), shown);
  }
  // Layout runs only when the list changed, so repeated calls in the same state do nothing.
  if (items != toolbarItems_) {
    toolbarItems_ = std::move(items);
    viewWillLayoutSubviews();
  }
}

bool OVAdBrowserViewController::allowsLink(const std::string& link) {
  // Web links load in place. Any other link is parsed and handed to the system; if it cannot be
  // parsed or the system will not open it, the navigation is refused and the browser stays as it
  // was.
  if (isWebScheme(link)) {
    return true;
  }
  const std::optional<platform::URL> url = platform::URL::parse(link);
  if (!url || !platform::Application::shared()->openURL(*url)) {
    return false;
  }
  // The user went on to another application: not a browsing session.
  endSession(false);
  const std::weak_ptr<OVAdBrowserViewController> weakSelf = sharedBrowser();
  dismiss(true, [weakSelf] {
    if (const auto self = weakSelf.lock()) self->notifyDismissed();
  });
  // The browser never loads this link itself, even when the system opened it.
  return false;
}

void OVAdBrowserViewController::loadStarted() {
  updateButtons();
  // The first load start stamps the response-end time, and later starts, such as following a link,
  // keep it. The poll then begins unless a content-loaded time already exists or a poll is already
  // running.
  setIfUnset(responseEndMs_);
  startDOMContentLoadedTimer();
}

void OVAdBrowserViewController::loadFinished() {
  updateButtons();
  setIfUnset(loadFinishMs_);
  // A page that finishes before the poll's first tick was never asked for
  // its ready state, and would report its content-loaded and scroll-ready
  // times as 0 though it plainly reached them: ask it once more now.
  const bool wasPolling = domContentLoadedTimer_ != nullptr;
  stopDOMContentLoadedTimer();
  if (wasPolling && domContentLoadedMs_ < 1) {
    checkReadyState();
  }
}

void OVAdBrowserViewController::loadFailed() {
  updateButtons();
  // A failed load stops the poll, so its content-loaded and scroll-ready times stay 0 unless an
  // earlier page set them.
  stopDOMContentLoadedTimer();
}

void OVAdBrowserViewController::startDOMContentLoadedTimer() {
  // There is nothing to poll once a content-loaded time exists, and at most one timer runs. The
  // timer repeats every kOVAdBrowserReadyStatePollInterval and asks the subclass through
  // checkReadyState until an answer of complete stops it.
  if (domContentLoadedMs_ >= 1 || domContentLoadedTimer_) {
    return;
  }
  const std::weak_ptr<OVAdBrowserViewController> weakSelf = sharedBrowser();
  domContentLoadedTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(kOVAdBrowserReadyStatePollInterval, true,
                                                                     [weakSelf](const std::shared_ptr<OVAdTimer>&) {
                                                                       if (const auto self = weakSelf.lock())
                                                                         self->checkReadyState();
                                                                     });
}

void OVAdBrowserViewController::stopDOMContentLoadedTimer() {
  if (domContentLoadedTimer_) {
    domContentLoadedTimer_->invalidate();
    domContentLoadedTimer_.reset();
  }
}

void OVAdBrowserViewController::readyStateAnswered(const std::string& readyState) {
  // Any other ready state is ignored, and the poll keeps asking.
  if (readyState == kOVAdBrowserReadyStateComplete) {
    // One answer is one moment: both times read the clock once, so they
    // never straddle a millisecond.
    const std::int64_t now = OVAdSafariViewController::currentTimeMs();
    setIfUnset(scrollReadyMs_, now);
    setIfUnset(domContentLoadedMs_, now);
    stopDOMContentLoadedTimer();
  }
}

void OVAdBrowserViewController::endSession(bool report) {
  if (sessionEnded_) {
    return;
  }
  sessionEnded_ = true;
  // The poll stops whether or not the session is reported, so a non-web link that closes the
  // browser also ends it.
  stopDOMContentLoadedTimer();
  if (report) {
    OVAdLogBrowserSessionData(*this);
  }
}

void OVAdBrowserViewController::notifyDismissed() {
  if (delegateToldDismissed_) {
    return;
  }
  // The flag is set even when the delegate is already gone, so a later path does not try again.
  delegateToldDismissed_ = true;
  if (const auto delegate = delegate_.lock()) {
    delegate->viewControllerDismissed(sharedBrowser());
  }
}

void OVAdBrowserViewController::setIfUnset(std::int64_t& field) {
  setIfUnset(field, OVAdSafariViewController::currentTimeMs());
}

void OVAdBrowserViewController::setIfUnset(std::int64_t& field, std::int64_t now) {
  // The first occurrence counts: later pages in the same browser keep it.
  if (field < 1) {
    field = now;
  }
}

}  // namespace plexora

/*
 * Implements a banner ad view. initWithPlacementID warms up the web process, starts the library
 * and wires up a display-ad controller whose delegate is an OVAdViewControllerEvents holding the
 * banner weakly. loadAd loads the placement on its first call and refreshes on every later one.
 * The controller's reports come back through the events object: a load starts the ad, a presented
 * view becomes the banner's only subview, and failure, impression, click and close are forwarded
 * to the banner's delegate. The presented view is held weakly and follows the banner's bounds,
 * except in a host's subclass.
 */
#include "plexora/OVAdView.h"

#include <typeinfo>

#include "controllers/OVDisplayAdController.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"
#include "server/OVAdEnvironmentData.h"
#include "util/OVAdScreen.h"
#include "util/OVAdUtility.h"
#include "util/OVAdWebProcessWarmUp.h"

namespace plexora {

// The banner's side of its controller: kept apart from the public class so
// the host's header knows nothing of the controller. Holds the banner
// weakly, as every delegate is held.
class OVAdViewControllerEvents final : public OVDisplayAdControllerDelegate {
 public:
  // Every forward below is dropped once the banner is gone, so the controller never keeps it
  // alive.
  explicit OVAdViewControllerEvents(std::weak_ptr<OVAdView> adView) : adView_(std::move(adView)) {}

  void displayAdControllerLoaded(const std::shared_ptr<OVDisplayAdController>& /*controller*/) override {
    if (const auto adView = adView_.lock()) adView->displayAdControllerLoaded();
  }
  void displayAdControllerStopped(const std::shared_ptr<OVDisplayAdController>& /*controller*/) override {
    if (const auto adView = adView_.lock()) adView->displayAdControllerStopped();
  }
  void displayAdController(const std::shared_ptr<OVDisplayAdController>& /*controller*/,
                           const platform::Error& error) override {
    if (const auto adView = adView_.lock()) adView->displayAdControllerFailed(error);
  }
  void displayAdController(const std::shared_ptr<OVDisplayAdController>& /*controller*/,
                           const std::shared_ptr<platform::View>& presentedView) override {
    if (const auto adView = adView_.lock()) adView->displayAdControllerPresentedView(presentedView);
  }
  void displayAdControllerImpression(const std::shared_ptr<OVDisplayAdController>& /*controller*/) override {
    if (const auto adView = adView_.lock()) adView->displayAdControllerImpression();
  }
  // The click-through URL is ignored; the banner reports only that a click happened.
  void displayAdController(const std::shared_ptr<OVDisplayAdController>& /*controller*/,
                           const std::optional<platform::URL>& /*clickThruWithURL*/) override {
    if (const auto adView = adView_.lock()) adView->displayAdControllerClickThru();
  }
  void displayAdControllerUserClosed(const std::shared_ptr<OVDisplayAdController>& /*controller*/) override {
    if (const auto adView = adView_.lock()) adView->displayAdControllerUserClosed();
  }

  // The overloads a banner does not use keep their empty defaults.
  using OVDisplayAdControllerDelegate::displayAdController;

 private:
  std::weak_ptr<OVAdView> adView_;
};

namespace {

// Only these two sizes are passed to sizeThatFits as flexible.
bool isFlexibleBannerSize(OVAdSize size) { return size == kOVAdSizeHeight50Banner || size == kOVAdSizeHeight90Banner; }

}  // namespace

OVAdView::OVAdView() = default;

OVAdView::~OVAdView() = default;

// An absent placementID throws an invalid-argument exception; an empty string passes. The warm-up
// and library start come before the controller is made.
std::shared_ptr<OVAdView> OVAdView::initWithPlacementID(
    const std::optional<std::string>& placementID, OVAdSize adSize,
    const std::shared_ptr<platform::ViewController>& rootViewController) {
  platform::requireMainThread("OVAdView::initWithPlacementID");
  if (!placementID) {
    OVAdUtility::throwExceptionWithName(platform::kInvalidArgumentException, kOVAdViewNilPlacementReason);
  }
  std::shared_ptr<OVAdView> banner(new OVAdView());
  banner->rootViewController_ = rootViewController;
  banner->viewController_ = OVAdViewControllerProxy::proxyWithViewController(rootViewController);
  // Before the library starts: the engine's agent is then known to the URL
  // session from its first ask. A flexible side is not known yet.
  OVAdWarmUpWebProcess(platform::Size{adSize.width, adSize.height});
  OVAdUtility::initializePlexora();
  banner->placementID_ = *placementID;
  banner->adSize_ = adSize;
  banner->adController_ = OVDisplayAdController::create();
  // The banner must already be owned by a shared_ptr here, so the events object can hold it
  // weakly.
  banner->controllerEvents_ = std::make_shared<OVAdViewControllerEvents>(banner);
  banner->adController_->setDelegate(banner->controllerEvents_);
  banner->setClipsToBounds(true);
  banner->setBackgroundColor(platform::Color::clear());
  // This fits the size to the screen and keeps the current origin.
  banner->updateInitialAdViewSize(adSize);
  return banner;
}

// Only the origin of `frame` is kept; the size comes from the fitted 50-high banner, and the
// placement ID is empty.
std::shared_ptr<OVAdView> OVAdView::initWithFrame(platform::Rect frame) {
  platform::requireMainThread("OVAdView::initWithFrame");
  auto banner = initWithPlacementID(std::string(), kOVAdSizeHeight50Banner, nullptr);
  banner->setFrame({frame.origin, banner->frame().size});
  return banner;
}

// ---- Loading ----

void OVAdView::doLoadAd(const std::optional<std::string>& bidPayload) {
  platform::requireMainThread("OVAdView::doLoadAd");
  // The first call loads with the template for the size and with `bidPayload`. Later calls refresh
  // and ignore the payload, because `initialized_` is set after the first call.
  if (!initialized_) {
    adController_->loadAdWithPlacementId(placementID_, kOVAdPlacementTypeBanner, OVAdUtility::getTemplateID(adSize_),
                                         adSize_, nullptr, nullptr, bidPayload);
  } else {
    adController_->refresh();
  }
  initialized_ = true;
  // Each load or refresh marks the view again.
  OVAdUtility::markView(std::static_pointer_cast<platform::View>(shared_from_this()));
}

void OVAdView::loadAd() {
  platform::requireMainThread("OVAdView::loadAd");
  doLoadAd(std::nullopt);
}

void OVAdView::disableAutoRefresh() {
  platform::requireMainThread("OVAdView::disableAutoRefresh");
  // Guards against a banner whose controller was never made.
  if (adController_) {
    adController_->disableAutoRefresh();
  }
}

// If no view has been presented, the ad is not valid. A presented view that is itself an OVAdView
// defers to its own isAdValid. Any other view counts as valid.
bool OVAdView::isAdValid() const {
  // An ad is shown from its presentation on, its page still loading
  // included; an HTML ad whose page failed or never loaded in time is not.
  const auto shown = adView_.lock();
  if (!shown) {
    return false;
  }
  const auto ad = std::dynamic_pointer_cast<const OVAdView>(shown);
  return !ad || ad->isAdValid();
}

// ---- Layout ----

void OVAdView::setFrame(platform::Rect frame) {
  platform::View::setFrame(frame);
  // A host's subclass lays its ad view out itself.
  if (typeid(*this) == typeid(OVAdView)) {
    if (const auto shown = adView_.lock()) shown->setFrame(bounds());
  }
}

void OVAdView::setBounds(platform::Rect bounds) {
  platform::View::setBounds(bounds);
  if (typeid(*this) == typeid(OVAdView)) {
    // Here the new bounds, not the frame, become the presented view's frame.
    if (const auto shown = adView_.lock()) shown->setFrame(bounds);
  }
}

// This removes every subview, not only the presented ad.
void OVAdView::clearSubviews() {
  for (const auto& subview : subviews()) {
    subview->removeFromSuperview();
  }
}

void OVAdView::updateInitialAdViewSize(OVAdSize adSize) {
  const bool flexible = isFlexibleBannerSize(adSize);
  // The fitted size is computed from the screen size in the current orientation.
  actualAdSize_ = OVAdUtility::sizeThatFits(OVAdScreen::sizeInOrientation(), flexible, adSize);
  setFrame({frame().origin, actualAdSize_});
}

// ---- What the controller reports ----

void OVAdView::displayAdControllerLoaded() { adController_->startAdFromRootViewController(viewController_); }

// `adView_` is replaced even by null. A null view leaves the banner empty and calls no delegate.
// With zero bounds, the view keeps its own frame.
void OVAdView::displayAdControllerPresentedView(const std::shared_ptr<platform::View>& view) {
  clearSubviews();
  adView_ = view;
  if (!view) {
    return;
  }
  if (bounds() != platform::Rect::zero()) {
    view->setFrame(bounds());
  }
  addSubview(view);
  if (const auto target = delegate()) {
    target->adViewDidLoad(sharedAdView());
  }
}

// The view is removed and forgotten, so isAdValid turns false afterwards.
void OVAdView::displayAdControllerStopped() {
  if (const auto shown = adView_.lock()) {
    shown->removeFromSuperview();
  }
  adView_.reset();
}

// The controller's failure is passed on to the banner's delegate unchanged.
void OVAdView::displayAdControllerFailed(const platform::Error& error) {
  if (const auto target = delegate()) {
    target->adView(sharedAdView(), error);
  }
}

// Each of the remaining reports reaches the delegate only while one is set.
void OVAdView::displayAdControllerImpression() {
  if (const auto target = delegate()) {
    target->adViewWillLogImpression(sharedAdView());
  }
}

void OVAdView::displayAdControllerClickThru() {
  if (const auto target = delegate()) {
    target->adViewDidClick(sharedAdView());
  }
}

// A user close is reported to the delegate as the end of click handling.
void OVAdView::displayAdControllerUserClosed() {
  if (const auto target = delegate()) {
    target->adViewDidFinishHandlingClick(sharedAdView());
  }
}

}  // namespace plexora

/*
 * Shows a rewarded video ad's end card as a web page inside a content container, and acts on what
 * that page asks for. A shared maker makes these views; making one checks for a root view
 * controller, ensures there is a data model, and then builds the view. Building sets up a command
 * processor and a container, loads the ad's data and markup, and adds the page. Command-scheme
 * links from the page go to the processor, which closes the card or logs a click when it
 * completes. Other links are logged as clicks and opened by the application.
 */
#include "adapters/views/video/OVRewardedVideoAdWebEndView.h"

#include <cctype>
#include <mutex>

#include "adapters/OVRewardedVideoAdDataModel.h"
#include "adapters/views/contentcontainer/OVAdContentContainerTouchRecord.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/Application.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdLogger.h"
#include "util/OVAdNotificationCenter.h"
#include "util/OVAdScreen.h"
#include "util/OVAdUtility.h"

namespace plexora {

// The maker is a function-local static and call_once installs its factory a single time, so every
// call returns the same maker, already able to make web end views, even when several threads make
// the first call at once.
OVRewardedVideoAdEndView::Maker& OVRewardedVideoAdEndView::maker() {
  static Maker instance;
  static std::once_flag installed;
  std::call_once(installed, [] {
    instance.install([](const std::string& placementID, const std::shared_ptr<OVRewardedVideoAdDataModel>& adData,
                        std::int64_t minViewability, const std::shared_ptr<OVAdViewControllerProxy>& rootViewController,
                        platform::InterfaceOrientation orientation) -> std::shared_ptr<OVRewardedVideoAdEndView> {
      return OVRewardedVideoAdWebEndView::initWithPlacementID(placementID, adData, minViewability, rootViewController,
                                                              orientation);
    });
  });
  return instance;
}

// ---- Making ----

std::shared_ptr<OVRewardedVideoAdWebEndView> OVRewardedVideoAdWebEndView::initWithPlacementID(
    const std::string& placementID, const std::shared_ptr<OVRewardedVideoAdDataModel>& adData,
    std::int64_t minViewability, const std::shared_ptr<OVAdViewControllerProxy>& rootViewController,
    platform::InterfaceOrientation /*orientation*/) {
  // A null root view controller is refused with the invalid-argument exception before anything is
  // made; the orientation argument is never read.
  if (!rootViewController) {
    OVAdUtility::throwExceptionWithName(platform::kInvalidArgumentException,
                                        kOVRewardedVideoAdEndViewRootViewControllerNilReason);
  }
  // A null data model is replaced by one made from an empty dictionary, so build and
  // processRequestURL never meet a null model.
  auto view = std::make_shared<OVRewardedVideoAdWebEndView>(
      placementID,
      adData ? adData : OVRewardedVideoAdDataModel::initWithMetadata(platform::Value(platform::Dictionary{})),
      minViewability, rootViewController);
  // build reaches the view through sharedView(), so it can only run once make_shared has returned,
  // not inside the constructor.
  view->build();
  return view;
}

std::shared_ptr<OVRewardedVideoAdWebEndView> OVRewardedVideoAdWebEndView::initWithFrame(platform::Rect /*frame*/) {
  // The frame is ignored: the view takes an empty placement, no data, zero viewability, the
  // application's view controller and the screen's current orientation.
  return initWithPlacementID("", nullptr, 0, OVAdViewControllerProxy::viewController(),
                             static_cast<platform::InterfaceOrientation>(OVAdScreen::orientation()));
}

OVRewardedVideoAdWebEndView::OVRewardedVideoAdWebEndView(
    const std::string& placementID, std::shared_ptr<OVRewardedVideoAdDataModel> adData, std::int64_t minViewability,
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController)
    : placementID_(placementID),
      rewardedVideoDataModel_(std::move(adData)),
      minViewabilityPercentage_(minViewability),
      rootViewController_(rootViewController),
      autoRotateEnabled_(OVAdConfigManager::sharedManager()->rvAutoRotate() == kOVRewardedVideoAdAutoRotateEnabled) {}

OVRewardedVideoAdWebEndView::~OVRewardedVideoAdWebEndView() {
  delegate_.reset();
  // Drops every observer registered for this view, so no orientation notice can reach it after
  // destruction.
  OVAdNotificationCenter::removeAllObserversForObject(static_cast<const platform::View*>(this));
}

std::shared_ptr<OVRewardedVideoAdWebEndView> OVRewardedVideoAdWebEndView::self() {
  return std::static_pointer_cast<OVRewardedVideoAdWebEndView>(sharedView());
}

void OVRewardedVideoAdWebEndView::build() {
  const auto view = self();
  commandHandler_ = OVAdCommandProcessor::create();
  commandHandler_->setDelegate(std::static_pointer_cast<OVAdCommandProcessorDelegate>(view));
  contentContainer_ = OVAdCreateContentContainer(view, forceUIWebView_, bounds().size, kOVAdSizeInterstitial);
  // When no container can be made, build stops and contentContainer_ stays null; every later use
  // checks it first.
  if (!contentContainer_) return;
  contentContainer_->setDelegate(std::static_pointer_cast<OVAdContentContainerDelegate>(view));
  contentContainer_->loadAdData(rewardedVideoDataModel_, kContainerMinViewability);
  // The bridge and the activation command are set up once the page has
  // loaded (adDidLoad): run now, they would meet a page still loading, whose
  // functions are not defined yet, and the command would be lost.
  contentContainer_->loadAdMarkup(rewardedVideoDataModel_->markup().value_or(""),
                                  rewardedVideoDataModel_->activationCommand().value_or(""));
  if (const auto page = contentContainer_->getView()) {
    page->setHidden(false);
    addSubview(page);
  }
}

// ---- Showing ----

void OVRewardedVideoAdWebEndView::setFrameOnShow(platform::Rect frame) {
  setFrame(frame);
  if (contentContainer_) contentContainer_->setFrame(frame);
}

void OVRewardedVideoAdWebEndView::layoutSubviews() {
  if (contentContainer_) contentContainer_->setFrame(bounds());
}

void OVRewardedVideoAdWebEndView::setupNotification() {
  // Removing first means repeated calls leave at most one orientation observer, and none when
  // auto-rotate is off.
  OVAdNotificationCenter::removeAllObserversForObject(static_cast<const platform::View*>(this));
  if (!autoRotateEnabled_) return;
  const std::weak_ptr<OVRewardedVideoAdWebEndView> weakSelf = self();
  OVAdNotificationCenter::notificationCenterForObject(sharedView())
      ->addNotificationWithName(kOVDeviceOrientationDidChangeNotification, [weakSelf](const platform::Notification&) {
        // The observer holds the view weakly, so it never keeps the view alive; each orientation
        // change resizes both the view and the container to the screen's bounds.
        if (const auto view = weakSelf.lock()) view->setFrameOnShow(OVAdScreen::boundsInOrientation());
      });
}

// ---- The command processor's questions ----

std::optional<platform::Value> OVRewardedVideoAdWebEndView::commandProcessorTouchInformation(
    OVAdCommandProcessor& /*processor*/) {
  if (!contentContainer_) return std::nullopt;
  // Touch information is given only when the container can produce a touch record; otherwise the
  // processor gets nothing.
  if (auto record = OVAdContentContainerTouchRecord(*contentContainer_)) return platform::Value(std::move(*record));
  return std::nullopt;
}

std::shared_ptr<OVAdViewControllerProxy> OVRewardedVideoAdWebEndView::viewControllerForPresentingModalView() {
  // Once the root view controller is gone, modal views are presented from the application's view
  // controller.
  if (auto root = rootViewController_.lock()) return root;
  return OVAdViewControllerProxy::viewController();
}

// ---- The container's reports ----

void OVRewardedVideoAdWebEndView::adDidLoad() {
  // This is the point, after the page has loaded, that the comment in build relies on.
  if (contentContainer_) contentContainer_->initializeJavascriptAdControl();
}

void OVRewardedVideoAdWebEndView::adDidFailToLoadWithError(const platform::Error& error) {
  if (const auto target = delegate()) target->rewardedVideoAdEndView(self(), error);
}

void OVRewardedVideoAdWebEndView::adDidLogClick() {
  if (const auto target = delegate()) target->rewardedVideoAdEndViewClicked(self());
}

// ---- Links ----

bool OVRewardedVideoAdWebEndView::isOVAdScheme(const platform::URL& url) {
  // Each character is lowered before comparison, so the scheme's case makes no difference as long
  // as the constant is lower case.
  std::string scheme = url.scheme();
  for (char& character : scheme) {
    character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  }
  return scheme == kOVAdCommandScheme;
}

bool OVRewardedVideoAdWebEndView::processRequestURL(const platform::URL& url,
                                                    const std::shared_ptr<OVAdDataModel>& adDataModel,
                                                    const platform::Value& extraData) {
  if (isOVAdScheme(url)) {
    // The container keeps only HTML models: for the card's markup it hands
    // none, and a command needs the ad's data to be logged against.
    return processOVAdSchemeLink(url, adDataModel ? adDataModel : rewardedVideoDataModel_, extraData);
  }
  // Any link outside the command scheme counts as a click: it is logged and then handed to the
  // application to open, and the result is always true.
  handleClickWithExtraData(extraData);
  platform::Application::shared()->openURL(url);
  return true;
}

bool OVRewardedVideoAdWebEndView::processOVAdSchemeLink(const platform::URL& url,
                                                        const std::shared_ptr<OVAdDataModel>& adDataModel,
                                                        const platform::Value& extraData) {
  // The scheme is checked again because this method can also be called directly, without going
  // through processRequestURL.
  if (!isOVAdScheme(url)) return false;
  const std::weak_ptr<OVRewardedVideoAdWebEndView> weakSelf = self();
  // The completion copies the extra data and holds the view only weakly, so a command that
  // finishes after the view is gone does nothing.
  return commandHandler_->processCommand(
      url, adDataModel,
      [weakSelf, extraData](OVAdCommand command, OVAdAction /*action*/, const std::shared_ptr<OVAdDataModel>&) {
        if (const auto view = weakSelf.lock()) view->commandCompleted(command, extraData);
      });
}

void OVRewardedVideoAdWebEndView::commandCompleted(OVAdCommand command, const platform::Value& extraData) {
  // Only Close and Click return from inside the switch; any other command value falls through to
  // the error log below.
  switch (command) {
    case OVAdCommand::Close:
      close();
      return;
    case OVAdCommand::Click:
      handleClickWithExtraData(extraData);
      return;
  }
  // Thrown here, the exception would leave the command processor in the
  // middle of its completion: the value is reported and nothing happens.
  OV_LOG(kOVAdLogLevelError, kOVRewardedVideoAdEndViewUnknownCommandFormat, static_cast<long long>(command));
}

void OVRewardedVideoAdWebEndView::close() {
  // Observers are removed first so a rotation cannot resize a closing card. The delegate is told
  // before the page leaves its superview, and resetting the container turns later container calls
  // into no-ops.
  OVAdNotificationCenter::removeAllObserversForObject(static_cast<const platform::View*>(this));
  if (const auto target = delegate()) target->rewardedVideoAdEndViewWillClose(self());
  if (contentContainer_) {
    if (const auto page = contentContainer_->getView()) page->removeFromSuperview();
  }
  contentContainer_.reset();
}

void OVRewardedVideoAdWebEndView::handleClickWithExtraData(const platform::Value& extraData) {
  // The click is logged on the container when there is one; the delegate is told in either case.
  if (contentContainer_) contentContainer_->logClickWithExtraData(extraData);
  adDidLogClick();
}

}  // namespace plexora

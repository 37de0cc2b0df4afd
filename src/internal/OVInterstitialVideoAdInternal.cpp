/*
 * Drives a video interstitial: it builds a command processor, an in-stream data model from the ad
 * data and a content view that becomes its own view, then turns the content view's reports (load,
 * skip, unload, click-through, failure) into the interstitial delegate's messages. Showing
 * presents this controller over the root's current controller, and the presentation's completion
 * marks it on screen and logs the impression unless a close already began. Closing goes through
 * unload, which tells will-close and, once the controller is on screen, dismisses it and then
 * tells did-close. The flags presented_, onScreen_, unloading_ and failed_ are the shared state
 * that lets the show, the close and the failure each run only once.
 */
#include "internal/OVInterstitialVideoAdInternal.h"

#include "adapters/OVInstreamAdDataModel.h"
#include "adapters/views/video/OVInterstitialVideoAdContentView.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "tracking/OVAdEventManager.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

using platform::InterfaceOrientation;
using platform::InterfaceOrientationMask;

bool isPortraitOrientation(InterfaceOrientation orientation) {
  // Only the two portrait values count; landscape and any other orientation give false.
  return orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
}

}  // namespace

std::shared_ptr<OVInterstitialVideoAdInternal> OVInterstitialVideoAdInternal::initWithPlacementID(
    const std::string& /*placementID*/, const platform::Dictionary& adData,
    const std::shared_ptr<OVAdPlacementDefinition>& /*placementDefinition*/) {
  // Built with new because the constructor is protected, which rules out std::make_shared.
  std::shared_ptr<OVInterstitialVideoAdInternal> internal(new OVInterstitialVideoAdInternal());
  internal->commandProcessor_ = OVAdCommandProcessor::create();
  // The weak delegate can only be locked because the internal is already held by a shared_ptr at
  // this point.
  internal->commandProcessor_->setDelegate(std::weak_ptr<OVAdCommandProcessorDelegate>(internal));
  internal->dataModel_ = OVInstreamAdDataModel::initWithMetadata(platform::Value(adData));
  internal->contentView_ = OVInterstitialVideoAdContentView::create();
  // Without a content view no view is set, and isAdValid stays false, so a show is refused.
  if (internal->contentView_) {
    internal->contentView_->setDelegate(std::weak_ptr<OVVideoAdContentViewDelegate>(internal));
    internal->setView(internal->contentView_);
  }
  return internal;
}

void OVInterstitialVideoAdInternal::setEventManager(std::shared_ptr<OVAdEventManager> eventManager) {
  eventManager_ = eventManager;
  // The member keeps its own copy before the move; in the other order eventManager_ would be left
  // empty.
  commandProcessor_->setEventManager(std::move(eventManager));
}

std::shared_ptr<OVAdEventManager> OVInterstitialVideoAdInternal::eventManager() const {
  // An unset or null manager falls back to the process's shared one.
  return eventManager_ ? eventManager_ : OVAdEventManager::sharedManager();
}

// ---- Orientations ----

InterfaceOrientationMask OVInterstitialVideoAdInternal::supportedInterfaceOrientations() const {
  // Without a model, every orientation is allowed.
  if (!dataModel_) return platform::kInterfaceOrientationMaskAll;
  const auto view = viewIfLoaded();
  const auto window = OVAdUtility::supportedInterfaceOrientationsForWindow(view ? view->window() : nullptr);
  const auto orientation = dataModel_->orientation();
  // A landscape ad in a window that allows landscape is locked to landscape; a portrait ad in a
  // window that allows portrait is locked to portrait; anything else, such as a landscape ad in a
  // portrait-only window, allows all.
  if (platform::isLandscape(orientation) && OVAdUtility::interfaceOrientationMaskSupportsLandscape(window)) {
    return platform::kInterfaceOrientationMaskLandscape;
  }
  if (!OVAdUtility::interfaceOrientationMaskSupportsPortrait(window)) return platform::kInterfaceOrientationMaskAll;
  return isPortraitOrientation(orientation) ? platform::kInterfaceOrientationMaskPortrait : platform::kInterfaceOrientationMaskAll;
}

InterfaceOrientation OVInterstitialVideoAdInternal::preferredInterfaceOrientationForPresentation() const {
  const auto screen = platform::Application::shared()->statusBarOrientation();
  if (!dataModel_) return screen;
  const auto view = viewIfLoaded();
  const auto window = OVAdUtility::supportedInterfaceOrientationsForWindow(view ? view->window() : nullptr);
  const auto orientation = dataModel_->orientation();
  // For example, a portrait ad shown while the status bar is landscape gives Portrait if the
  // window allows it, else PortraitUpsideDown if allowed; otherwise the current status bar
  // orientation is kept.
  if (isPortraitOrientation(orientation) && platform::isLandscape(screen)) {
    if (window & platform::kInterfaceOrientationMaskPortrait) return InterfaceOrientation::Portrait;
    if (window & platform::kInterfaceOrientationMaskPortraitUpsideDown) return InterfaceOrientation::PortraitUpsideDown;
  } else if (platform::isLandscape(orientation) && isPortraitOrientation(screen)) {
    // LandscapeRight is tried before LandscapeLeft.
    if (window & platform::kInterfaceOrientationMaskLandscapeRight) return InterfaceOrientation::LandscapeRight;
    if (window & platform::kInterfaceOrientationMaskLandscapeLeft) return InterfaceOrientation::LandscapeLeft;
  }
  return screen;
}

// ---- Loading and showing ----

bool OVInterstitialVideoAdInternal::isAdValid() const {
  // failed_ keeps a video that failed once invalid, even though its model is still valid.
  return !failed_ && contentView_ && dataModel_ && dataModel_->isValid();
}

void OVInterstitialVideoAdInternal::loadAd() {
  // The outcome arrives later through contentViewDidLoad or the error callback.
  if (contentView_) contentView_->loadAdFromDataModel(dataModel_);
}

bool OVInterstitialVideoAdInternal::showAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  // The lock is recursive because this overload calls the two-argument one, which locks again on
  // the same thread; a plain mutex would deadlock here.
  const std::lock_guard lock(showLock_);
  if (!isAdValid()) return false;
  // A null root falls back to the proxy's view controller, and the show is always animated.
  return showAdFromRootViewController(
      rootViewController ? rootViewController : OVAdViewControllerProxy::viewController(), true);
}

bool OVInterstitialVideoAdInternal::showAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController, bool /*animated*/) {
  const std::lock_guard lock(showLock_);
  // presented_ refuses a second show of the same ad.
  if (!isAdValid() || presented_) return false;
  const auto presenting = rootViewController ? rootViewController->currentViewController() : nullptr;
  // With no current controller there is nothing to present over.
  if (!presenting) return false;
  // Held weakly so the pending completion does not keep the internal alive.
  const std::weak_ptr<OVInterstitialVideoAdInternal> weakSelf = sharedVideoInternal();
  // The video always slides in.
  const bool presented = presenting->present(sharedInternal(), true, [weakSelf] {
    const auto self = weakSelf.lock();
    if (!self) return;
    // Set before the unloading check, so an unload that arrives after this point dismisses at
    // once.
    self->onScreen_ = true;
    // The ad closed (or failed) while it slid in: the dismissal waited for
    // the presentation's end, and an ad already closing logs no impression.
    if (self->unloading_) {
      self->dismissAfterClose();
      return;
    }
    if (const auto target = self->delegate()) target->interstitialAdWillLogImpression(self);
    // The impression is logged only when the model carries an inline client token.
    if (const auto token = self->dataModel_->inlineClientToken()) {
      self->eventManager()->logImpressionForToken(*token, std::nullopt);
    }
  });
  // presented_ is set and playback starts only if the presentation was accepted.
  if (!presented) return false;
  presented_ = true;
  contentView_->startFromRootViewController(rootViewController);
  return true;
}

void OVInterstitialVideoAdInternal::unload() {
  // Does nothing before a show or when a close is already under way.
  if (!presented_ || unloading_) return;
  unloading_ = true;
  // Will-close goes out at once, even mid-presentation; did-close follows only from
  // dismissAfterClose.
  if (const auto target = delegate()) target->interstitialAdWillClose(sharedInternal());
  // A controller still sliding in refuses to be dismissed; the
  // presentation's end dismisses it instead.
  if (onScreen_) dismissAfterClose();
}

void OVInterstitialVideoAdInternal::dismissAfterClose() {
  const std::weak_ptr<OVInterstitialVideoAdInternal> weakSelf = sharedVideoInternal();
  // Did-close is sent only if the internal still exists when the animated dismissal ends.
  dismiss(true, [weakSelf] {
    const auto self = weakSelf.lock();
    if (!self) return;
    if (const auto target = self->delegate()) target->interstitialAdDidClose(self);
  });
}

// ---- Click-through ----

void OVInterstitialVideoAdInternal::handleLink() {
  const std::weak_ptr<OVInterstitialVideoAdInternal> weakSelf = sharedVideoInternal();
  // Dereferences the call-to-action URL unchecked; the caller must ensure it exists, as
  // contentViewDidClickthrough does.
  commandProcessor_->processCommand(
      *dataModel_->callToActionURL(), dataModel_,
      [weakSelf](OVAdCommand command, OVAdAction /*action*/, const std::shared_ptr<OVAdDataModel>& /*model*/) {
        // Only Click commands count as a click; every other command is ignored.
        if (command != OVAdCommand::Click) return;
        if (const auto self = weakSelf.lock()) self->registerClick();
      });
}

void OVInterstitialVideoAdInternal::registerClick() {
  if (const auto target = delegate()) target->interstitialAdDidClick(sharedInternal());
}

// ---- What the content view reports ----

void OVInterstitialVideoAdInternal::contentViewDidLoad(const std::shared_ptr<OVVideoAdContentView>& /*contentView*/) {
  if (const auto target = delegate()) target->interstitialAdDidLoad(sharedInternal());
}

// Progress, pause, resume and end change nothing; the ad leaves only through skip, unload or
// failure.
void OVInterstitialVideoAdInternal::contentViewDidProgress(const std::shared_ptr<OVVideoAdContentView>&) {}
void OVInterstitialVideoAdInternal::contentViewDidPause(const std::shared_ptr<OVVideoAdContentView>&) {}
void OVInterstitialVideoAdInternal::contentViewDidResume(const std::shared_ptr<OVVideoAdContentView>&) {}
void OVInterstitialVideoAdInternal::contentViewDidEnd(const std::shared_ptr<OVVideoAdContentView>&) {}

void OVInterstitialVideoAdInternal::contentViewDidSkip(const std::shared_ptr<OVVideoAdContentView>& /*contentView*/) {
  unload();
}

void OVInterstitialVideoAdInternal::contentViewDidUnload(const std::shared_ptr<OVVideoAdContentView>& /*contentView*/) {
  unload();
}

void OVInterstitialVideoAdInternal::contentViewDidClickthrough(
    const std::shared_ptr<OVVideoAdContentView>& /*contentView*/) {
  // A call-to-action link takes precedence over the destination URL.
  if (dataModel_->callToActionURL()) {
    handleLink();
    return;
  }
  const auto& destination = dataModel_->destinationURL();
  const auto application = platform::Application::shared();
  // The click is registered only after the system opens the destination; with neither URL nothing
  // happens.
  if (destination && application->canOpenURL(*destination)) {
    application->openURL(*destination);
    registerClick();
  }
}

void OVInterstitialVideoAdInternal::contentView(const std::shared_ptr<OVVideoAdContentView>& /*contentView*/,
                                                const platform::Error& error) {
  // The ad fails once, and not after its close began: a failure then is no
  // news to the host, which is already told the ad is going.
  if (failed_ || unloading_) return;
  // Set before the delegate call, so a failure reported again during that call is ignored, and
  // isAdValid turns false.
  failed_ = true;
  if (const auto target = delegate()) target->interstitialAd(sharedInternal(), error);
  // If the ad was never presented this does nothing, so a failure before the show is only
  // reported.
  unload();
}

}  // namespace plexora

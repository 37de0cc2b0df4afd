// Showing the current ad, the impression (the controller's viewable check
// and the adapter's report), the adapter's reports after loading, the
// application's background and active transitions, and the messages to the
// delegate.
#include <string>

#include "controllers/OVDisplayAdController.h"
#include "dto/OVAdCandidate.h"
#include "dto/OVAdPlacementDefinition.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "util/OVAdError.h"
#include "util/OVAdLogger.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

// The class name that raiseNotLoaded puts into the not-loaded message.
constexpr const char* kDisplayAdControllerShowingClassName = "OVDisplayAdController";
constexpr const char* kStartOperation = "startAdFromRootViewController";
constexpr const char* kControllerImpressionMessage = "Controller logged impression";
constexpr const char* kAdapterImpressionMessage = "Adapter logged impression";
constexpr const char* kClickThruMessage = "AdClickThru occurred, clickUrl=%s playerHandles=%s";
constexpr const char* kMissingClickURLMessage = "Missing click URL, ignoring AdClickThru";
constexpr const char* kControllerHandlesClickMessage = "Controller handles click, url=%s";
constexpr const char* kAdapterHandlesClickMessage = "Adapter handles click, ignoring click url";
constexpr const char* kDisplayAdControllerShowingNone = "(null)";
constexpr const char* kYes = "YES";
constexpr const char* kNo = "NO";

}  // namespace

// ---- Showing ----

bool OVDisplayAdController::startAd() {
  // With a null view controller, the proxy is built from nothing but the ad's view.
  return startAdFromRootViewController(std::shared_ptr<platform::ViewController>(), true);
}

bool OVDisplayAdController::startAdFromRootViewController(
    const std::shared_ptr<platform::ViewController>& rootViewController, bool animated) {
  // raiseNotLoaded always throws, so showing goes on only after a load.
  if (!loaded_) {
    raiseNotLoaded(kStartOperation);
  }
  // The proxy is built from the given view controller and the current adapter's view, which is
  // null without a current adapter.
  const std::shared_ptr<platform::View> adView = currentAdapter_ ? currentAdapter_->adView() : nullptr;
  return startCurrentAdapter(OVAdViewControllerProxy::proxyWithViewController(rootViewController, adView), animated);
}

bool OVDisplayAdController::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController, bool animated) {
  if (!loaded_) {
    raiseNotLoaded(kStartOperation);
  }
  // A null proxy falls back to the overload that builds one with a null view controller.
  if (!rootViewController) {
    return startAdFromRootViewController(std::shared_ptr<platform::ViewController>(), animated);
  }
  return startCurrentAdapter(rootViewController, animated);
}

bool OVDisplayAdController::startCurrentAdapter(const std::shared_ptr<OVAdViewControllerProxy>& proxy, bool animated) {
  // The unit already heard that this ad failed: there is nothing to show,
  // and no news in a second failure.
  if (currentAdapterFailed_) {
    return false;
  }
  // started_ is set even when showing fails, so every later load is reported as presented.
  started_ = true;
  const auto adapter = currentAdapter_;
  // Without a current adapter, or when the adapter declines, the show fails and an error is
  // reported.
  const bool shown = adapter && adapter->startAdFromRootViewController(proxy, animated);
  if (shown) {
    notifyAdViewPresented();
    // Showing counts as the controller's side of the impression; the adapter must still report its
    // side.
    logImpressionFromSource(ImpressionSource::Controller);
  } else {
    notifyAdError(OVAdError::getNSError(kOVAdErrorCodeInternalError, kOVDisplayAdControllerShowFailedDescription));
  }
  return shown;
}

void OVDisplayAdController::raiseNotLoaded(const char* operation) const {
  std::string reason(kOVDisplayAdControllerNotLoadedFormat);
  // The first "%s" in the format takes the class name and the second takes the operation's name.
  reason.replace(reason.find("%s"), 2, kDisplayAdControllerShowingClassName);
  reason.replace(reason.find("%s"), 2, operation);
  throw platform::Exception(platform::kInternalInconsistencyException, reason);
}

// ---- Impression ----

void OVDisplayAdController::logImpressionFromSource(ImpressionSource source) {
  // Once both sides are counted, later reports change nothing, so the impression is reported once
  // per ad until adapterDidLoad clears the flags.
  if (adapterHadImpression_ && controllerHadImpression_) {
    return;
  }
  if (source == ImpressionSource::Controller) {
    OV_LOG(kOVAdLogLevelVerbose, "%s", kControllerImpressionMessage);
    controllerHadImpression_ = true;
  } else {
    OV_LOG(kOVAdLogLevelVerbose, "%s", kAdapterImpressionMessage);
    adapterHadImpression_ = true;
    // Only the adapter's side of the impression starts the refresh timer.
    scheduleRefresh();
  }
  // The sides may arrive in either order; the impression is reported when the second one arrives.
  if (adapterHadImpression_ && controllerHadImpression_) {
    notifyAdImpression();
  }
}

bool OVDisplayAdController::viewabilityValidator(const std::shared_ptr<OVAdViewabilityValidator>& /*validator*/,
                                                 OVAdViewabilityStatus status) {
  // Only a viewable status counts the controller's side and returns true; any other status returns
  // false.
  if (status != OVAdViewabilityStatus::Viewable) {
    return false;
  }
  logImpressionFromSource(ImpressionSource::Controller);
  return true;
}

// Runs after each delivered load and each return to the foreground.
void OVDisplayAdController::ensureViewabilityValidator() {
  if (!currentAdapter_) {
    return;
  }
  // A validator left running would count the old view's checks for the new
  // ad.
  disableViewabilityValidator();
  const std::shared_ptr<platform::View> view = currentAdapter_->adView();
  if (!view) {
    // Nothing of a native ad to watch: the host's view decides.
    controllerHadImpression_ = true;
    return;
  }
  // With a view to watch, the controller's side has to be counted again by the new validator.
  controllerHadImpression_ = false;
  const auto& definition = *currentPlacementDefinition_;
  currentViewabilityValidator_ = OVAdViewabilityValidator::initWithView(
      view, definition.viewabilityCheckInterval(), definition.viewabilityCheckInitialDelay(),
      definition.minViewabilityPercentage(), definition.minViewabilityTicks(), false);
  // When no validator can be made, the controller's side is counted only by a successful show.
  if (currentViewabilityValidator_) {
    currentViewabilityValidator_->setDelegate(weak_from_this());
    currentViewabilityValidator_->scheduleViewabilityCheck();
  }
}

void OVDisplayAdController::disableViewabilityValidator() {
  if (currentViewabilityValidator_) {
    // Stops the checks but keeps the validator; ensureViewabilityValidator replaces it later.
    currentViewabilityValidator_->stopViewabilityCheck();
  }
}

// ---- Reports of the current adapter ----

bool OVDisplayAdController::isCurrentAdapter(const std::shared_ptr<OVDisplayAdAdapter>& adapter) const {
  // Only the current adapter reports after its load, and it became current
  // through a delivered load; a replaced or timed-out adapter is ignored,
  // never raised about.
  return adapter && adapter == currentAdapter_;
}

void OVDisplayAdController::handleCurrentAdFailure(const platform::Error& error) {
  // An ad that failed is already gone for the unit; a second report of it
  // (a page failing after its load timed out) tells nothing new.
  if (currentAdapterFailed_) {
    return;
  }
  currentAdapterFailed_ = true;
  disableViewabilityValidator();
  // A refresh is scheduled only when no request or adapter load is already running.
  if (!adProvider_ && !nextAdapter_) {
    scheduleRefresh();
  }
  notifyAdError(error);
}

void OVDisplayAdController::adapterDidClick(const std::shared_ptr<OVDisplayAdAdapter>& adapter,
                                            const std::optional<platform::URL>& url, bool playerHandles) {
  if (!isCurrentAdapter(adapter)) {
    return;
  }
  // A click cancels any load in progress and the refresh timer, so nothing replaces the ad while
  // the click is handled.
  invalidateInProgressAd();
  notifyAdClickThruWithURL(url, playerHandles);
}

void OVDisplayAdController::adapterDidFinishHandlingClick(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  if (!isCurrentAdapter(adapter)) {
    return;
  }
  // Once the click is handled, refresh starts again and the unit hears that the user closed the
  // ad.
  scheduleRefresh();
  notifyAdUserClose();
}

void OVDisplayAdController::adapterWillUnload(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  // An unload of the current ad is reported as the user closing it.
  if (isCurrentAdapter(adapter)) {
    notifyAdUserClose();
  }
}

void OVDisplayAdController::adapterDidUnload(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  if (isCurrentAdapter(adapter)) {
    notifyAdStopped();
  }
}

void OVDisplayAdController::adapterWillLogImpression(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  if (isCurrentAdapter(adapter)) {
    logImpressionFromSource(ImpressionSource::Adapter);
  }
}

void OVDisplayAdController::adapterDidComplete(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  if (isCurrentAdapter(adapter)) {
    notifyAdVideoComplete();
  }
}

void OVDisplayAdController::adapterServerRewardSuccess(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  if (isCurrentAdapter(adapter)) {
    // Reward results from the current adapter go straight to the delegate.
    notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
      delegate.displayAdControllerServerRewardSuccess(self);
    });
  }
}

void OVDisplayAdController::adapterServerRewardFailed(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  if (isCurrentAdapter(adapter)) {
    notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
      delegate.displayAdControllerServerRewardFailed(self);
    });
  }
}

// ---- Application state ----

void OVDisplayAdController::startObservingNotifications() {
  // The blocks hold the controller weakly, so observing never keeps it alive.
  const std::weak_ptr<OVDisplayAdController> weakSelf = weak_from_this();
  OVAdUtility::startObservingBackgroundNotifications(
      shared_from_this(),
      [weakSelf] {
        if (const auto self = weakSelf.lock()) {
          self->onApplicationBackgrounded();
        }
      },
      [weakSelf] {
        if (const auto self = weakSelf.lock()) {
          self->onApplicationForegrounded();
        }
      });
}

// Observation is stopped by the controller's address; the destructor cannot use shared_from_this.
void OVDisplayAdController::stopObservingNotifications() { OVAdUtility::stopObservingBackgroundNotifications(this); }

// Viewability checks pause in the background.
void OVDisplayAdController::onApplicationBackgrounded() { disableViewabilityValidator(); }

// Coming back builds a new validator, which clears the controller's side of the impression when
// there is a view.
void OVDisplayAdController::onApplicationForegrounded() { ensureViewabilityValidator(); }

// ---- Messages to the delegate ----

void OVDisplayAdController::notify(
    std::function<void(OVDisplayAdControllerDelegate&, const std::shared_ptr<OVDisplayAdController>&)> message) {
  // Every message is delivered later on the main queue. The block holds the controller until then,
  // and the delegate is looked up on delivery, so a message is dropped when the delegate is gone.
  platform::DispatchQueue::main()->async([self = shared_from_this(), message = std::move(message)] {
    if (const auto delegate = self->delegate()) {
      message(*delegate, self);
    }
  });
}

void OVDisplayAdController::notifyAdLoaded() {
  // loaded_ is set at once, before the delegate hears, so startAd may be called straight away.
  loaded_ = true;
  notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    delegate.displayAdControllerLoaded(self);
  });
}

void OVDisplayAdController::notifyAdViewPresented() {
  notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    // The adapter is read on delivery, not when the message was queued.
    const auto adapter = self->currentAdapter_;
    // A native ad hands the host three callbacks. They hold the adapter and the candidate weakly,
    // so once either is freed its part of a callback does nothing.
    if (adapter && adapter->nativeAdData()) {
      const std::weak_ptr<OVDisplayAdAdapter> weakAdapter = adapter;
      const std::weak_ptr<OVAdCandidate> weakCandidate = self->currentAdCandidate_;
      delegate.displayAdController(
          self, adapter->nativeAdData(),
          [weakAdapter, weakCandidate](const platform::Dictionary& extraData, const platform::Dictionary& postData) {
            if (const auto strongAdapter = weakAdapter.lock()) {
              strongAdapter->onImpressionWithExtraData(extraData, postData);
            }
            if (const auto candidate = weakCandidate.lock()) {
              // The candidate's impression trackers fire when the host reports the native ad's
              // impression.
              candidate->fireTrackers(OVAdTrackerType::Impression, platform::Value());
            }
          },
          [weakAdapter](const platform::Dictionary& extraData, const platform::Dictionary& postData) {
            if (const auto strongAdapter = weakAdapter.lock()) {
              strongAdapter->onImpressionMissWithExtraData(extraData, postData);
            }
          },
          [weakAdapter, weakCandidate](const std::shared_ptr<platform::ViewController>& viewController,
                                       const platform::Dictionary& extraData) {
            if (const auto strongAdapter = weakAdapter.lock()) {
              strongAdapter->onClickForViewController(viewController, extraData);
            }
            if (const auto candidate = weakCandidate.lock()) {
              // The candidate's click trackers fire on the host's click.
              candidate->fireTrackers(OVAdTrackerType::Click, platform::Value());
            }
          });
      return;
    }
    // A non-native ad hands over its view, or a null view when there is no current adapter.
    delegate.displayAdController(self, adapter ? adapter->adView() : std::shared_ptr<platform::View>());
  });
}

void OVDisplayAdController::notifyAdImpression() {
  notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    delegate.displayAdControllerImpression(self);
  });
}

void OVDisplayAdController::notifyAdStopped() {
  notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    delegate.displayAdControllerStopped(self);
  });
}

void OVDisplayAdController::notifyAdError(const platform::Error& error) {
  // The error is copied into the block, so the caller's error need not outlive the call.
  notify([error](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    delegate.displayAdController(self, error);
  });
}

void OVDisplayAdController::notifyAdClickThruWithURL(const std::optional<platform::URL>& url, bool playerHandles) {
  const std::string urlText = url ? url->absoluteString() : std::string(kDisplayAdControllerShowingNone);
  OV_LOG(kOVAdLogLevelLog, kClickThruMessage, urlText.c_str(), playerHandles ? kYes : kNo);
  // When the player handles the click, the controller opens the URL itself. Without a URL, or when
  // opening fails, the delegate is not told.
  if (playerHandles) {
    if (!url) {
      OV_LOG(kOVAdLogLevelLog, "%s", kMissingClickURLMessage);
      return;
    }
    OV_LOG(kOVAdLogLevelLog, kControllerHandlesClickMessage, urlText.c_str());
    if (!platform::Application::shared()->openURL(*url)) {
      return;
    }
  } else {
    OV_LOG(kOVAdLogLevelLog, "%s", kAdapterHandlesClickMessage);
  }
  // In each case that reaches the delegate, the click is reported without a URL.
  notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    delegate.displayAdController(self, std::optional<platform::URL>());
  });
}

void OVDisplayAdController::notifyAdUserClose() {
  notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    delegate.displayAdControllerUserClosed(self);
  });
}

void OVDisplayAdController::notifyAdVideoComplete() {
  notify([](OVDisplayAdControllerDelegate& delegate, const std::shared_ptr<OVDisplayAdController>& self) {
    delegate.displayAdControllerVideoComplete(self);
  });
}

}  // namespace plexora

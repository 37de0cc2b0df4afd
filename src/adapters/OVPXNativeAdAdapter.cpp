/*
 * Adapter for native ads. Loading builds a fresh command processor and data model, and reports a
 * load only when the model is valid and not one the processor would invalidate; otherwise it
 * reports no fill. The host then supplies a view controller, either by starting the ad or by
 * registering its view, and the processor presents modals from that proxy. Impressions and
 * impression misses are logged through the injected event manager or the shared one, keyed by the
 * model's inline client token, each guarded by its own flag so repeats are dropped. An impression
 * with post data also schedules a delayed snapshot, and clicks run through the command processor,
 * whose completion reports the click.
 */
#include "adapters/OVPXNativeAdAdapter.h"

#include "adapters/OVAdAdapterManagerClassTable.h"
#include "adapters/OVNativeAdDataModel.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "tracking/OVAdEventManager.h"
#include "util/OVAdError.h"
#include "util/OVAdLogger.h"
#include "util/OVAdTimer.h"

namespace plexora {

const char* const kOVPXNativeAdAdapterClassName = "OVPXNativeAdAdapter";

namespace {

// Known to the registry from the start, as a class linked into the process.
const auto nativeRegistration = OVAdAdapterClassTable::registerClass<OVPXNativeAdAdapter>(kOVPXNativeAdAdapterClassName);

// The network name returned by getAdNetwork.
constexpr const char* kPXAdNetwork = "PX";
constexpr const char* kMissingCommandMessage = "Native ad click without a command";

}  // namespace

OVPXNativeAdAdapter::OVPXNativeAdAdapter(std::weak_ptr<OVDisplayAdAdapterDelegate> delegate)
    : OVDisplayAdAdapter(std::move(delegate)) {}

std::optional<std::string> OVPXNativeAdAdapter::getAdNetwork() { return std::string(kPXAdNetwork); }

void OVPXNativeAdAdapter::loadAdData(const platform::Dictionary& adData, OVAdSize /*size*/,
                                     std::int64_t /*orientation*/, const std::string& /*placement*/,
                                     const std::shared_ptr<OVAdPlacementDefinition>& /*placementDefinition*/,
                                     const std::shared_ptr<OVRewardedVideoRewardData>& /*rewardData*/) {
  OV_LOG_TESTMODE("%s", kOVPXNativeAdLoadingMessage);
  // A new processor is made for each load, with this adapter as its delegate, so modal
  // presentation and dismissal come back here; the event manager is passed on only when one was
  // injected.
  commandProcessor_ = OVAdCommandProcessor::create();
  commandProcessor_->setDelegate(std::static_pointer_cast<OVPXNativeAdAdapter>(shared_from_this()));
  if (eventManager_) commandProcessor_->setEventManager(eventManager_);
  // Reset so that the newly loaded ad can log its own impression.
  hasLoggedImpression_ = false;
  const auto model = OVNativeAdDataModel::initWithMetadata(adData);
  setNativeAdData(model);
  const auto target = delegate();
  // With no delegate, the model is still stored but no result is reported.
  if (!target) return;
  // The invalidation check comes first: a model it flags is reported as no fill even when isValid
  // holds.
  if (!OVAdCommandProcessor::shouldInvalidate(model) && model->isValid()) {
    target->adapterDidLoad(shared_from_this());
  } else {
    target->adapter(shared_from_this(), OVAdError::getNSError(kOVAdErrorCodeNoFill));
  }
}

bool OVPXNativeAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  return startAdFromRootViewController(rootViewController, true);
}

bool OVPXNativeAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController, bool /*animated*/) {
  // Only stores the proxy for later modal presentation; nothing is shown here, so the start always
  // succeeds.
  viewController_ = OVAdViewControllerProxy::proxyWithViewController(rootViewController);
  return true;
}

void OVPXNativeAdAdapter::registerViewForInteraction(const std::shared_ptr<platform::View>& view,
                                                     const std::shared_ptr<platform::ViewController>& viewController) {
  // Registering replaces any proxy set at start with one that also carries the view.
  viewController_ = OVAdViewControllerProxy::proxyWithViewController(viewController, view);
}

void OVPXNativeAdAdapter::onImpressionWithExtraData(const platform::Dictionary& extraData,
                                                    const platform::Dictionary& postData) {
  OV_LOG_TESTMODE("%s", kOVPXNativeAdLoadedMessage);
  // The test-mode log above runs on every call; everything below runs once per load.
  if (hasLoggedImpression_) return;
  if (const auto target = delegate()) target->adapterWillLogImpression(shared_from_this());
  const std::string token = clientToken();
  // Token and manager are taken now and captured by the timer's block, so the snapshot goes out
  // under the same token and manager as the impression.
  const auto events = eventManager();
  events->logImpressionForToken(token, extraData);
  if (!postData.empty()) {
    const auto model = nativeAdData();
    // The delay comes from the model, in seconds; without a model it is zero. The timer is kept in
    // snapshotTimer_.
    const double delay = model ? static_cast<double>(model->snapshotDelayPostInSecond()) : 0.0;
    // The event belongs to this impression: the block holds what it logs.
    snapshotTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(
        delay, false, [events, token, extraData, postData](const std::shared_ptr<OVAdTimer>&) {
          // Post data entries overwrite extra data entries that have the same key: extra {a:1}
          // with post {a:2, b:3} gives {a:2, b:3}.
          platform::Dictionary data = extraData;
          for (const auto& [key, value] : postData) data.set(key, value);
          events->logSnapshotForToken(token, data);
        });
  }
  hasLoggedImpression_ = true;
}

void OVPXNativeAdAdapter::onImpressionMissWithExtraData(const platform::Dictionary& extraData,
                                                        const platform::Dictionary& /*postData*/) {
  if (hasLoggedImpressionMiss_) return;
  // A miss sends no will-log report to the delegate and schedules no snapshot; the post data is
  // ignored.
  eventManager()->logImpressionMissForToken(clientToken(), extraData);
  hasLoggedImpressionMiss_ = true;
}

void OVPXNativeAdAdapter::onClickForViewController(const std::shared_ptr<platform::ViewController>& /*viewController*/,
                                                   const platform::Dictionary& extraData) {
  const auto model = nativeAdData();
  // With no processor (nothing loaded yet), no model or no command URL, the click only logs a
  // warning and the delegate hears nothing.
  if (!commandProcessor_ || !model || !model->commandURL()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kMissingCommandMessage);
    return;
  }
  // The completion holds the adapter weakly, so a pending command does not keep it alive, and a
  // click that completes after the adapter is gone is dropped.
  const std::weak_ptr<OVDisplayAdAdapter> weakSelf = shared_from_this();
  commandProcessor_->processCommand(*model->commandURL(), platform::Value(extraData), model,
                                    [weakSelf](OVAdCommand, OVAdAction, const std::shared_ptr<OVAdDataModel>&) {
                                      const auto self = weakSelf.lock();
                                      if (!self) return;
                                      if (const auto target = self->delegate()) {
                                        target->adapterDidClick(self, std::nullopt, false);
                                      }
                                    });
}

std::shared_ptr<OVAdViewControllerProxy> OVPXNativeAdAdapter::viewControllerForPresentingModalView() {
  return viewController_;
}

void OVPXNativeAdAdapter::viewControllerDismissed(OVAdCommandProcessor& /*processor*/) {
  // The delegate is told the click has been handled once the processor reports its presented view
  // controller was dismissed.
  if (const auto target = delegate()) target->adapterDidFinishHandlingClick(shared_from_this());
}

void OVPXNativeAdAdapter::setEventManager(std::shared_ptr<OVAdEventManager> eventManager) {
  eventManager_ = std::move(eventManager);
  if (commandProcessor_) commandProcessor_->setEventManager(eventManager_);
}

std::shared_ptr<OVAdEventManager> OVPXNativeAdAdapter::eventManager() const {
  // The injected manager if there is one, else the shared manager.
  return eventManager_ ? eventManager_ : OVAdEventManager::sharedManager();
}

std::string OVPXNativeAdAdapter::clientToken() const {
  const auto model = nativeAdData();
  return model && model->inlineClientToken() ? *model->inlineClientToken() : std::string();
}

}  // namespace plexora

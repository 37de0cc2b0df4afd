/*
 * Adapter that wraps a rewarded video internal. Loading builds the data model, then the internal
 * with the placement's minimum viewability, the current view controller and the reward data. The
 * adapter becomes the internal's weak delegate and hands on any injected event manager and URL
 * session. Only an invalid ad is reported during the load, as no fill; adapterDidLoad is sent only
 * from rewardedVideoAdDidLoad. Each report of the internal, including completion and the server
 * reward outcome, is passed on to the adapter's own delegate with the adapter as the source.
 */
#include "adapters/OVPXRewardedVideoAdAdapter.h"

#include "adapters/OVAdAdapterManagerClassTable.h"
#include "adapters/OVPXBannerAdAdapter.h"
#include "adapters/OVRewardedVideoAdDataModel.h"
#include "dto/OVAdPlacementDefinition.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "util/OVAdError.h"

namespace plexora {

const char* const kOVPXRewardedVideoAdAdapterClassName = "OVPXRewardedVideoAdAdapter";

namespace {

// Known to the registry from the start, as a class linked into the process.
const auto rewardedVideoAdAdapterRegistration =
    OVAdAdapterClassTable::registerClass<OVPXRewardedVideoAdAdapter>(kOVPXRewardedVideoAdAdapterClassName);

}  // namespace

OVPXRewardedVideoAdAdapter::OVPXRewardedVideoAdAdapter(std::weak_ptr<OVDisplayAdAdapterDelegate> delegate)
    : OVDisplayAdAdapter(std::move(delegate)) {}

std::optional<std::string> OVPXRewardedVideoAdAdapter::getAdNetwork() { return std::string(kOVPXAdNetwork); }

void OVPXRewardedVideoAdAdapter::loadAdData(const platform::Dictionary& adData, OVAdSize /*size*/,
                                            std::int64_t /*orientation*/, const std::string& placement,
                                            const std::shared_ptr<OVAdPlacementDefinition>& placementDefinition,
                                            const std::shared_ptr<OVRewardedVideoRewardData>& rewardData) {
  dataModel_ = OVRewardedVideoAdDataModel::initWithMetadata(platform::Value(adData));
  // With no placement definition the minimum viewability is zero.
  const std::int64_t minViewability = placementDefinition ? placementDefinition->minViewabilityPercentage() : 0;
  rewardedVideoAd_ = OVRewardedVideoAdInternal::initWithPlacementID(
      placement, dataModel_, minViewability, OVAdViewControllerProxy::viewController(), rewardData);
  // The delegate is set before the validity check, so the internal's later reports reach this
  // adapter; it is held weakly, so the internal does not keep the adapter alive.
  rewardedVideoAd_->setDelegate(std::weak_ptr<OVRewardedVideoAdInternalDelegate>(sharedAdapter()));
  // Only injected services are handed on; when none was injected, nothing is set here.
  if (eventManager_) rewardedVideoAd_->setEventManager(eventManager_);
  if (urlSession_) rewardedVideoAd_->setURLSession(urlSession_);
  // A valid ad is not reported here.
  if (!rewardedVideoAd_->isAdValid()) {
    if (const auto target = delegate()) {
      target->adapter(shared_from_this(), OVAdError::getNSError(kOVAdErrorCodeNoFill));
    }
  }
}

bool OVPXRewardedVideoAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  // Called without the flag, a start defaults to animated.
  return startAdFromRootViewController(rootViewController, true);
}

bool OVPXRewardedVideoAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController, bool animated) {
  // False before any load has built the internal.
  if (!rewardedVideoAd_) {
    return false;
  }
  // The animated flag is passed through to the internal, together with a fresh proxy for the root
  // view controller.
  return rewardedVideoAd_->startAdFromRootViewController(OVAdViewControllerProxy::proxyWithViewController(rootViewController),
                                                         animated);
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdDidLoad(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  if (const auto target = delegate()) target->adapterDidLoad(shared_from_this());
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAd(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/,
                                                 const platform::Error& didFailWithError) {
  if (const auto target = delegate()) target->adapter(shared_from_this(), didFailWithError);
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdWillLogImpression(
    const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  if (const auto target = delegate()) target->adapterWillLogImpression(shared_from_this());
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdDidClick(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  // The end card opened what the click asked for itself.
  if (const auto target = delegate()) target->adapterDidClick(shared_from_this(), std::nullopt, false);
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdWillClose(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  // A will-close maps to adapterWillUnload, and a did-close (below) to adapterDidUnload.
  if (const auto target = delegate()) target->adapterWillUnload(shared_from_this());
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdDidClose(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  if (const auto target = delegate()) target->adapterDidUnload(shared_from_this());
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdComplete(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  // A finished video is reported as adapterDidComplete.
  if (const auto target = delegate()) target->adapterDidComplete(shared_from_this());
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdServerSuccess(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  // The server reward's outcome is passed on as success here or as failure below.
  if (const auto target = delegate()) target->adapterServerRewardSuccess(shared_from_this());
}

void OVPXRewardedVideoAdAdapter::rewardedVideoAdServerFailed(const std::shared_ptr<OVRewardedVideoAdInternal>& /*ad*/) {
  if (const auto target = delegate()) target->adapterServerRewardFailed(shared_from_this());
}

}  // namespace plexora

/*
 * Adapter that picks an interstitial implementation by the shape of the ad data: a markup key
 * selects the display interstitial, otherwise a video key selects the video one. The adapter
 * becomes that internal's weak delegate and loads it when it is valid; otherwise it reports no
 * fill. From then on, each report of the internal is passed on to the adapter's own delegate, with
 * the adapter as the source. Showing wraps the given root view controller in a fresh proxy.
 */
#include "adapters/OVPXInterstitialAdAdapter.h"

#include "adapters/OVAdAdapterManagerClassTable.h"
#include "adapters/OVPXBannerAdAdapter.h"
#include "internal/OVInterstitialDisplayAdInternal.h"
#include "internal/OVInterstitialVideoAdInternal.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "util/OVAdError.h"

namespace plexora {

const char* const kOVPXInterstitialAdAdapterClassName = "OVPXInterstitialAdAdapter";

namespace {

constexpr const char* kMarkupKey = "markup";
constexpr const char* kVideoKey = "video";

const auto interstitialRegistration =
    OVAdAdapterClassTable::registerClass<OVPXInterstitialAdAdapter>(kOVPXInterstitialAdAdapterClassName);

}  // namespace

OVPXInterstitialAdAdapter::OVPXInterstitialAdAdapter(std::weak_ptr<OVDisplayAdAdapterDelegate> delegate)
    : OVDisplayAdAdapter(std::move(delegate)) {}

std::optional<std::string> OVPXInterstitialAdAdapter::getAdNetwork() { return std::string(kOVPXAdNetwork); }

void OVPXInterstitialAdAdapter::loadAdData(const platform::Dictionary& adData, OVAdSize /*size*/,
                                           std::int64_t /*orientation*/, const std::string& placement,
                                           const std::shared_ptr<OVAdPlacementDefinition>& placementDefinition,
                                           const std::shared_ptr<OVRewardedVideoRewardData>& /*rewardData*/) {
  // Markup is checked first, so data holding both keys gets the display interstitial.
  if (adData.contains(kMarkupKey)) {
    target_ = OVInterstitialDisplayAdInternal::initWithPlacementID(placement, adData, placementDefinition);
  } else if (adData.contains(kVideoKey)) {
    target_ = OVInterstitialVideoAdInternal::initWithPlacementID(placement, adData, placementDefinition);
  }
  // The delegate is set before loadAd, so any report the load makes already reaches this adapter;
  // it is held weakly, so the internal does not keep the adapter alive.
  if (target_) target_->setDelegate(std::weak_ptr<OVInterstitialAdInternalDelegate>(sharedAdapter()));
  if (target_ && target_->isAdValid()) {
    target_->loadAd();
    return;
  }
  // Reached when no internal exists and when the internal is not valid; in both cases the delegate
  // gets kOVAdErrorCodeNoFill.
  if (const auto target = delegate()) {
    target->adapter(shared_from_this(), OVAdError::getNSError(kOVAdErrorCodeNoFill));
  }
}

bool OVPXInterstitialAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  // Called without the flag, a start defaults to animated; the two-argument form does not use the
  // flag.
  return startAdFromRootViewController(rootViewController, true);
}

bool OVPXInterstitialAdAdapter::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController, bool /*animated*/) {
  // False when nothing was built; otherwise the internal's own answer.
  return target_ &&
         target_->showAdFromRootViewController(OVAdViewControllerProxy::proxyWithViewController(rootViewController));
}

// ---- What the internal reports ----

void OVPXInterstitialAdAdapter::interstitialAdDidClick(const std::shared_ptr<OVInterstitialAdInternal>& /*internal*/) {
  // The click is passed on with no URL.
  if (const auto target = delegate()) target->adapterDidClick(shared_from_this(), std::nullopt, false);
}

void OVPXInterstitialAdAdapter::interstitialAdDidClose(const std::shared_ptr<OVInterstitialAdInternal>& /*internal*/) {
  // A did-close maps to adapterDidUnload, and a will-close (below) to adapterWillUnload.
  if (const auto target = delegate()) target->adapterDidUnload(shared_from_this());
}

void OVPXInterstitialAdAdapter::interstitialAdWillClose(const std::shared_ptr<OVInterstitialAdInternal>& /*internal*/) {
  if (const auto target = delegate()) target->adapterWillUnload(shared_from_this());
}

void OVPXInterstitialAdAdapter::interstitialAdDidLoad(const std::shared_ptr<OVInterstitialAdInternal>& /*internal*/) {
  if (const auto target = delegate()) target->adapterDidLoad(shared_from_this());
}

void OVPXInterstitialAdAdapter::interstitialAd(const std::shared_ptr<OVInterstitialAdInternal>& /*internal*/,
                                               const platform::Error& error) {
  if (const auto target = delegate()) target->adapter(shared_from_this(), error);
}

void OVPXInterstitialAdAdapter::interstitialAdWillLogImpression(
    const std::shared_ptr<OVInterstitialAdInternal>& /*internal*/) {
  if (const auto target = delegate()) target->adapterWillLogImpression(shared_from_this());
}

}  // namespace plexora

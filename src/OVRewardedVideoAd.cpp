/*
 * Wraps a display ad controller as a rewarded video ad that can be loaded once and shown once. The
 * factories build the controller, an events object the controller reports to, and the reward data.
 * loadAd issues the single request, and showAdFromRootViewController checks the state and starts
 * the controller. The events object turns controller reports into delegate calls and sets
 * readiness. It also keeps each shown ad in a process-wide registry until the ad ends: at close,
 * or, for a watched video with a user ID, at the server reward result. The ad's operations and
 * accessors check that they run on the main thread.
 */
#include "plexora/OVRewardedVideoAd.h"

#include <algorithm>
#include <vector>

#include "OVRewardedVideoAdEvents.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "plexora/OVAdSize.h"
#include "server/OVAdEnvironmentData.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr std::int64_t kRewardedTemplateID = 400;

// The ads from their show until they have ended. Never destroyed, as an ad
// may still be up when the process exits.
std::vector<std::shared_ptr<OVRewardedVideoAd>>& rewardedVideoAdsShowing() {
  static auto* const showing = new std::vector<std::shared_ptr<OVRewardedVideoAd>>();
  return *showing;
}

}  // namespace

// ---- Creation ----

std::shared_ptr<OVRewardedVideoAd> OVRewardedVideoAd::init() {
  platform::requireMainThread("OVRewardedVideoAd::init");
  return initWithPlacementID(std::string());
}

std::shared_ptr<OVRewardedVideoAd> OVRewardedVideoAd::initWithPlacementID(const std::string& placementID) {
  platform::requireMainThread("OVRewardedVideoAd::initWithPlacementID");
  return initWithPlacementID(placementID, std::nullopt, std::nullopt, 0);
}

std::shared_ptr<OVRewardedVideoAd> OVRewardedVideoAd::initWithPlacementID(const std::string& placementID,
                                                                          const std::optional<std::string>& userID,
                                                                          const std::optional<std::string>& currency) {
  platform::requireMainThread("OVRewardedVideoAd::initWithPlacementID");
  return initWithPlacementID(placementID, userID, currency, 0);
}

std::shared_ptr<OVRewardedVideoAd> OVRewardedVideoAd::initWithPlacementID(const std::string& placementID,
                                                                          const std::optional<std::string>& userID,
                                                                          const std::optional<std::string>& currency,
                                                                          std::int64_t amount) {
  platform::requireMainThread("OVRewardedVideoAd::initWithPlacementID");
  std::shared_ptr<OVRewardedVideoAd> ad(new OVRewardedVideoAd());
  ad->adController_ = OVDisplayAdController::create();
  // The events object holds the ad weakly and is the controller's delegate. Controller reports
  // therefore reach the ad and its delegate without the controller owning the ad.
  ad->events_ = std::make_shared<OVRewardedVideoAdEvents>(ad);
  ad->adController_->setDelegate(ad->events_);
  // A missing user ID or currency is kept as absent. The user ID later decides whether the ad
  // waits for a server reward after closing.
  ad->rewardData_ = std::make_shared<OVRewardedVideoRewardData>(userID, currency, amount);
  ad->placementID_ = placementID;
  // A rewarded ad is never refreshed: auto refresh is turned off here at creation, and again once
  // the load request is issued.
  ad->adController_->disableAutoRefresh();
  return ad;
}

OVRewardedVideoAd::~OVRewardedVideoAd() = default;

// ---- Loading and showing ----

void OVRewardedVideoAd::loadAd() {
  platform::requireMainThread("OVRewardedVideoAd::loadAd");
  doLoadAd(std::nullopt);
}

void OVRewardedVideoAd::doLoadAd(const std::optional<std::string>& bidPayload) {
  platform::requireMainThread("OVRewardedVideoAd::doLoadAd");
  // An ad loads only once. A second load throws even if the first failed, because initialized_ is
  // set as soon as the request is issued.
  if (initialized_) {
    OVAdUtility::throwExceptionWithName(kOVRewardedVideoAdInvalidOperationException, kOVRewardedVideoAdLoadOnceReason);
  }
  adController_->loadAdWithPlacementId(placementID_, kOVAdPlacementTypeRewardedVideo, kRewardedTemplateID,
                                       kOVAdSizeInterstitial, nullptr, rewardData_, bidPayload);
  adController_->disableAutoRefresh();
  initialized_ = true;
}

bool OVRewardedVideoAd::showAdFromRootViewController(
    const std::shared_ptr<platform::ViewController>& rootViewController) {
  platform::requireMainThread("OVRewardedVideoAd::showAdFromRootViewController");
  return showAdFromRootViewController(rootViewController, true);
}

bool OVRewardedVideoAd::showAdFromRootViewController(
    const std::shared_ptr<platform::ViewController>& rootViewController, bool animated) {
  platform::requireMainThread("OVRewardedVideoAd::showAdFromRootViewController");
  // The checks run in this order: missing root, not loaded, then already shown.
  if (!rootViewController) {
    OVAdUtility::throwExceptionWithName(kOVRewardedVideoAdInvalidArgumentException, kOVRewardedVideoAdNoRootReason);
  }
  if (!isAdValid()) {
    OVAdUtility::throwExceptionWithName(kOVRewardedVideoAdInvalidOperationException, kOVRewardedVideoAdNotLoadedReason);
  }
  // The count is raised before the check. The first call sees 1 and goes on; any later call sees 2
  // or more and throws, and a call that throws here still counts.
  ++showCount_;
  if (showCount_ >= 2) {
    OVAdUtility::throwExceptionWithName(kOVRewardedVideoAdInvalidOperationException, kOVRewardedVideoAdShowOnceReason);
  }
  const bool shown = adController_->startAdFromRootViewController(rootViewController, animated);
  // Only a show the controller accepted enters the showing registry, which keeps the ad alive
  // until it ends.
  if (shown) events_->adShown();
  return shown;
}

// ---- State ----

bool OVRewardedVideoAd::isAdValid() const {
  platform::requireMainThread("OVRewardedVideoAd::isAdValid");
  // Valid means a load was issued and the controller reported success; a load failure clears
  // ready_.
  return initialized_ && ready_;
}

bool OVRewardedVideoAd::isInitialized() const {
  platform::requireMainThread("OVRewardedVideoAd::isInitialized");
  return initialized_;
}

bool OVRewardedVideoAd::isReady() const {
  platform::requireMainThread("OVRewardedVideoAd::isReady");
  return ready_;
}

std::uint64_t OVRewardedVideoAd::showCount() const {
  platform::requireMainThread("OVRewardedVideoAd::showCount");
  return showCount_;
}

const std::string& OVRewardedVideoAd::placementID() const {
  platform::requireMainThread("OVRewardedVideoAd::placementID");
  return placementID_;
}

const std::shared_ptr<OVRewardedVideoRewardData>& OVRewardedVideoAd::rewardData() const {
  platform::requireMainThread("OVRewardedVideoAd::rewardData");
  return rewardData_;
}

std::shared_ptr<OVRewardedVideoAdDelegate> OVRewardedVideoAd::delegate() const {
  platform::requireMainThread("OVRewardedVideoAd::delegate");
  return delegate_.lock();
}

void OVRewardedVideoAd::setDelegate(std::weak_ptr<OVRewardedVideoAdDelegate> delegate) {
  platform::requireMainThread("OVRewardedVideoAd::setDelegate");
  delegate_ = std::move(delegate);
}

const std::shared_ptr<OVDisplayAdController>& OVRewardedVideoAd::adController() const {
  platform::requireMainThread("OVRewardedVideoAd::adController");
  return adController_;
}

// ---- Reports of the controller ----

std::pair<std::shared_ptr<OVRewardedVideoAd>, std::shared_ptr<OVRewardedVideoAdDelegate>>
OVRewardedVideoAdEvents::target() const {
  // An empty pair is returned when the ad is gone or has no delegate, so callers skip the report.
  auto ad = ad_.lock();
  auto delegate = ad ? ad->delegate() : nullptr;
  if (!delegate) return {};
  return {std::move(ad), std::move(delegate)};
}

void OVRewardedVideoAdEvents::adShown() {
  if (const auto ad = ad_.lock()) rewardedVideoAdsShowing().push_back(ad);
}

void OVRewardedVideoAdEvents::adEnded() {
  const auto ad = ad_.lock();
  if (!ad) return;
  auto& showing = rewardedVideoAdsShowing();
  const auto kept = std::find(showing.begin(), showing.end(), ad);
  // An ad that was never shown, or has already ended, is not in the registry, so a second end does
  // nothing.
  if (kept == showing.end()) return;
  // Let go of on the main queue, after the report that ended it: the
  // controller and the ad's internals are still in the middle of it.
  platform::DispatchQueue::main()->async([last = std::move(*kept)]() mutable { last.reset(); });
  // The moved-from slot is removed here; the ad itself is released by the queued block.
  showing.erase(kept);
}

void OVRewardedVideoAdEvents::displayAdControllerLoaded(const std::shared_ptr<OVDisplayAdController>& /*controller*/) {
  // Readiness is set before the delegate hears of the load, so isAdValid is already true inside
  // its callback.
  if (const auto ad = ad_.lock()) ad->ready_ = true;
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdDidLoad(ad);
}

void OVRewardedVideoAdEvents::displayAdController(const std::shared_ptr<OVDisplayAdController>& /*controller*/,
                                                  const platform::Error& error) {
  if (const auto ad = ad_.lock()) ad->ready_ = false;
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAd(ad, error);
}

void OVRewardedVideoAdEvents::displayAdControllerImpression(
    const std::shared_ptr<OVDisplayAdController>& /*controller*/) {
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdWillLogImpression(ad);
}

void OVRewardedVideoAdEvents::displayAdController(const std::shared_ptr<OVDisplayAdController>& /*controller*/,
                                                  const std::optional<platform::URL>& /*clickThruWithURL*/) {
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdDidClick(ad);
}

void OVRewardedVideoAdEvents::displayAdControllerUserClosed(
    const std::shared_ptr<OVDisplayAdController>& /*controller*/) {
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdWillClose(ad);
}

void OVRewardedVideoAdEvents::displayAdControllerStopped(const std::shared_ptr<OVDisplayAdController>& /*controller*/) {
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdDidClose(ad);
  // A watched video of a rewarded user still has its reward's outcome to
  // tell; any other ad ended with its close.
  const auto ad = ad_.lock();
  // A completed video with a user ID waits for the server reward reports, which end it. For
  // example, a video closed before it finished, or one with no user ID, ends here.
  const bool rewardSent = completed_ && ad && ad->rewardData_ && ad->rewardData_->userID();
  if (!rewardSent) adEnded();
}

void OVRewardedVideoAdEvents::displayAdControllerVideoComplete(
    const std::shared_ptr<OVDisplayAdController>& /*controller*/) {
  // This is set before the delegate callback; displayAdControllerStopped reads it to decide
  // whether a reward outcome is still due.
  completed_ = true;
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdComplete(ad);
}

void OVRewardedVideoAdEvents::displayAdControllerServerRewardSuccess(
    const std::shared_ptr<OVDisplayAdController>& /*controller*/) {
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdServerRewardDidSucceed(ad);
  // For a rewarded ad watched to the end, the reward outcome, success or failure, is what ends it.
  adEnded();
}

void OVRewardedVideoAdEvents::displayAdControllerServerRewardFailed(
    const std::shared_ptr<OVDisplayAdController>& /*controller*/) {
  if (const auto [ad, delegate] = target(); delegate) delegate->rewardedVideoAdServerRewardDidFail(ad);
  adEnded();
}

}  // namespace plexora

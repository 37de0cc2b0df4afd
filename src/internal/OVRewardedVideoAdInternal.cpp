/*
 * Coordinates one rewarded ad over a video controller and an optional end-card controller,
 * relaying their reports to a weakly held delegate. The end card is built when the video loads,
 * only if the data model has non-empty markup. After the video completes, the card is shown if the
 * network is reachable and the ad was shown; otherwise the ad closes. A successful start adds the
 * internal to a process-wide list that keeps it alive until the finishing step of close removes
 * it. close runs once after a show: will-close, the dismissal of the video's presenter, then
 * did-close and, for a completed video, the server reward request.
 */
#include "internal/OVRewardedVideoAdInternal.h"

#include <algorithm>
#include <vector>

#include "adapters/OVRewardedVideoAdDataModel.h"
#include "internal/OVRewardedVideoAdServerReward.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/foundation/Exception.h"
#include "server/OVAdConnectionInfo.h"
#include "util/OVAdLogger.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

// A printf-style format; %s takes the exception's reason.
constexpr const char* kNoEndCardMessage = "Rewarded video shows no end card: %s";

// Ads on screen, kept until they close: the host may drop its ad while the
// video plays, and only the ad can take itself off screen. Never destroyed,
// as an ad may still be up when the process exits.
std::vector<std::shared_ptr<OVRewardedVideoAdInternal>>& shownAds() {
  // Allocated on the heap and never deleted, so no static destructor runs at exit.
  static auto* const shown = new std::vector<std::shared_ptr<OVRewardedVideoAdInternal>>();
  return *shown;
}

}  // namespace

std::shared_ptr<OVRewardedVideoAdInternal> OVRewardedVideoAdInternal::initWithPlacementID(
    const std::string& placementID, const std::shared_ptr<OVRewardedVideoAdDataModel>& adData,
    std::int64_t minViewability, const std::shared_ptr<OVAdViewControllerProxy>& rootViewController,
    const std::shared_ptr<OVRewardedVideoRewardData>& rewardData) {
  std::shared_ptr<OVRewardedVideoAdInternal> internal(new OVRewardedVideoAdInternal());
  internal->placementID_ = placementID;
  internal->rewardedVideoDataModel_ = adData;
  internal->minViewabilityPercentage_ = minViewability;
  internal->rewardData_ = rewardData;
  internal->videoController_ = OVRewardedVideoAdVideoInternal::initWithPlacementID(
      placementID, adData, minViewability, rootViewController, rewardData);
  // Held weakly, so the video controller does not keep its owner alive.
  internal->videoController_->setDelegate(std::weak_ptr<OVRewardedVideoAdVideoInternalDelegate>(internal));
  return internal;
}

OVRewardedVideoAdInternal::~OVRewardedVideoAdInternal() {
  if (videoController_) videoController_->setDelegate({});
  if (endCardController_) endCardController_->setDelegate({});
}

void OVRewardedVideoAdInternal::setEventManager(std::shared_ptr<OVAdEventManager> eventManager) {
  // Only the video controller receives the manager; the end card is built without it.
  videoController_->setEventManager(std::move(eventManager));
}

bool OVRewardedVideoAdInternal::isAdValid() const { return videoController_ && videoController_->isAdValid(); }

bool OVRewardedVideoAdInternal::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  return startAdFromRootViewController(rootViewController, true);
}

bool OVRewardedVideoAdInternal::startAdFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController, bool animated) {
  const bool shown = videoController_->showAdFromRootViewController(rootViewController, animated);
  // Once any start succeeds, shown_ stays true; a later failed start does not reset it.
  shown_ = shown_ || shown;
  // Each successful start adds an entry; the removal in close erases every entry for this
  // internal.
  if (shown) shownAds().push_back(shared_from_this());
  return shown;
}

bool OVRewardedVideoAdInternal::hasEndCardMarkup() const {
  const auto markup = rewardedVideoDataModel_ ? rewardedVideoDataModel_->markup() : std::nullopt;
  // A missing model or markup becomes an empty Value, which counts as no markup.
  return !OVAdUtility::isStringEmpty(markup ? platform::Value(*markup) : platform::Value());
}

void OVRewardedVideoAdInternal::makeEndCardController() {
  // The card is built at most once, and only when there is markup.
  if (endCardController_ || !hasEndCardMarkup()) {
    return;
  }
  try {
    // The card uses the proxy's own view controller, not the root passed to the start.
    endCardController_ = OVRewardedVideoAdEndCardInternal::initWithPlacementID(
        placementID_, rewardedVideoDataModel_, minViewabilityPercentage_, OVAdViewControllerProxy::viewController());
  } catch (const platform::Exception& exception) {
    // The video stands on its own: without a card the ad closes after it.
    OV_LOG(kOVAdLogLevelError, kNoEndCardMessage, exception.reason().c_str());
  }
  // After an exception the controller stays null, so completion closes the ad instead of showing a
  // card.
  if (endCardController_) {
    endCardController_->setDelegate(std::weak_ptr<OVRewardedVideoAdEndCardInternalDelegate>(weak_from_this()));
  }
}

// ---- The close and the reward ----

void OVRewardedVideoAdInternal::close() {
  // Nothing to close before the show (a failing candidate is the
  // controller's to handle), and one close per ad.
  if (!shown_ || closing_) {
    return;
  }
  closing_ = true;
  // Keeps the internal alive while the delegate handles will-close.
  const auto self = shared_from_this();
  if (const auto target = delegate()) target->rewardedVideoAdWillClose(self);
  auto finish = [weakSelf = weak_from_this()] {
    const auto internal = weakSelf.lock();
    if (!internal) return;
    // Runs in order: restore the status bar, tell did-close, request the reward for a completed
    // video, and only then drop the list's entry, so the list keeps the ad alive through every
    // step.
    internal->videoController_->restoreStatusBar();
    if (const auto target = internal->delegate()) target->rewardedVideoAdDidClose(internal);
    if (internal->completed_) internal->checkServerSideReward();
    auto& shown = shownAds();
    shown.erase(std::remove(shown.begin(), shown.end(), internal), shown.end());
  };
  const auto presenter = videoController_->presentingViewController();
  // With no presenter, or a dismiss that returns false, finish runs right away instead of as the
  // dismissal's completion.
  if (!presenter || !presenter->dismiss(true, finish)) {
    // Nothing is up to dismiss (or it cannot be dismissed mid-transition):
    // the host still hears that the ad closed.
    finish();
  }
}

void OVRewardedVideoAdInternal::checkServerSideReward() {
  OVRewardedVideoAdServerReward::send(
      rewardData_, placementID_,
      [weakSelf = weak_from_this()](bool succeeded) {
        const auto internal = weakSelf.lock();
        // The outcome is dropped if the internal or its delegate is gone by then.
        const auto target = internal ? internal->delegate() : nullptr;
        if (!target) return;
        if (succeeded) {
          target->rewardedVideoAdServerSuccess(internal);
        } else {
          target->rewardedVideoAdServerFailed(internal);
        }
      },
      urlSession_);
}

// ---- Reports of the video controller ----

void OVRewardedVideoAdInternal::rewardedVideoAdVideoDidLoad(
    const std::shared_ptr<OVRewardedVideoAdVideoInternal>& /*controller*/) {
  // The end card is built before did-load, so it is ready before the host can start the ad.
  makeEndCardController();
  if (const auto target = delegate()) target->rewardedVideoAdDidLoad(shared_from_this());
}

void OVRewardedVideoAdInternal::rewardedVideoAdVideo(const std::shared_ptr<OVRewardedVideoAdVideoInternal>& /*controller*/,
                                                     const platform::Error& didFailWithError) {
  if (const auto target = delegate()) target->rewardedVideoAd(shared_from_this(), didFailWithError);
}

void OVRewardedVideoAdInternal::rewardedVideoAdVideoComplete(
    const std::shared_ptr<OVRewardedVideoAdVideoInternal>& /*controller*/) {
  // Completion counts once, and not after a close began.
  if (completed_ || closing_) {
    return;
  }
  completed_ = true;
  if (const auto target = delegate()) target->rewardedVideoAdComplete(shared_from_this());
  // Only the not-reachable status counts as offline.
  const bool reachable = OVAdConnectionInfo::currentReachabilityStatus() != kOVAdReachabilityNotReachable;
  if (reachable && endCardController_ && shown_) {
    // The card is presented from the video controller, so it appears over the video.
    endCardController_->showAdFromRootViewController(videoController_, true);
    return;
  }
  close();
}

void OVRewardedVideoAdInternal::rewardedVideoAdVideoWillLogImpression(
    const std::shared_ptr<OVRewardedVideoAdVideoInternal>& /*controller*/) {
  if (const auto target = delegate()) target->rewardedVideoAdWillLogImpression(shared_from_this());
}

void OVRewardedVideoAdInternal::rewardedVideoAdVideoWillClose(
    const std::shared_ptr<OVRewardedVideoAdVideoInternal>& /*controller*/) {
  // Every close path goes through close, whose closing_ flag makes repeated requests harmless.
  close();
}

// ---- Reports of the end card ----

void OVRewardedVideoAdInternal::rewardedVideoAdEndCardDidClick(
    const std::shared_ptr<OVRewardedVideoAdEndCardInternal>& /*controller*/) {
  if (const auto target = delegate()) target->rewardedVideoAdDidClick(shared_from_this());
}

void OVRewardedVideoAdInternal::rewardedVideoAdEndCardWillClose(
    const std::shared_ptr<OVRewardedVideoAdEndCardInternal>& /*controller*/) {
  close();
}

}  // namespace plexora

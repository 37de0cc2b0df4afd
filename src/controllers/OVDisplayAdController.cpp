// Set-up, requests, the candidate waterfall with its timeout and retries,
// and the refresh timer.
#include "controllers/OVDisplayAdController.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string>

#include "adapters/OVAdAdapterManager.h"
#include "dto/OVAdBidPayload.h"
#include "dto/OVAdCandidate.h"
#include "dto/OVAdPlacement.h"
#include "dto/OVAdPlacementDefinition.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Exception.h"
#include "server/OVAdEnvironmentData.h"
#include "util/OVAdError.h"
#include "util/OVAdLogger.h"
#include "util/OVAdScreen.h"
#include "util/OVAdTimer.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr const char* kLoadingAdapterMessage = "Loading adapter: %s";
constexpr const char* kAdapterFailedMessage = "Adapter failed with error:%s";
constexpr const char* kDelayKey = "delay";
constexpr const char* kErrorKey = "error";
constexpr const char* kDisplayAdControllerMessageKey = "msg";
// Flexible banners never get narrower than 320 points, even on a narrower screen.
constexpr double kDisplayAdControllerMinimumFlexibleWidth = 320.0;
constexpr double kDisplayAdControllerMillisecondsPerSecond = 1000.0;
// The placement's request timeout is in milliseconds. Integer division truncates it to whole
// seconds, so 2500 becomes 2.
constexpr std::int64_t kDisplayAdControllerWholeSecondMilliseconds = 1000;

std::string displayAdControllerFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats printf-style arguments into a std::string through OVAdFormatV.
std::string displayAdControllerFormatted(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string text = OVAdFormatV(format, arguments);
  va_end(arguments);
  return text;
}

// The error as its full description reads: domain, code, description and
// the detail, which the request trackers carry as "msg".
std::string fullDescription(const platform::Error& error) {
  // The userInfo is written out as JSON, or as "{}" when it cannot be converted.
  const std::string userInfo =
      OVAdUtility::getJSONStringFromObject(platform::Value(error.userInfo())).value_or(std::string("{}"));
  return "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code()) + " \"" +
         error.localizedDescription() + "\" UserInfo=" + userInfo;
}

// Only these two banner heights stretch to the screen's width.
bool displayAdControllerIsFlexibleBannerSize(OVAdSize size) {
  return size == kOVAdSizeHeight50Banner || size == kOVAdSizeHeight90Banner;
}

}  // namespace

std::shared_ptr<OVDisplayAdController> OVDisplayAdController::create() {
  // The constructor is private, so every controller is owned by a shared_ptr, which weak_from_this
  // and shared_from_this need.
  return std::shared_ptr<OVDisplayAdController>(new OVDisplayAdController());
}

// Stops the viewability checks and the background observers, drops the shown ad, then cancels any
// request or adapter still loading.
OVDisplayAdController::~OVDisplayAdController() {
  disableViewabilityValidator();
  stopObservingNotifications();
  invalidateCurrentAd();
  invalidateInProgressAd();
}

// ---- Set-up and requests ----

void OVDisplayAdController::loadAdWithPlacementId(const std::string& placementId, std::int64_t placementType,
                                                  std::int64_t templateID, OVAdSize adSize,
                                                  std::shared_ptr<OVAdProvider> adProvider,
                                                  std::shared_ptr<OVRewardedVideoRewardData> rewardData,
                                                  const std::optional<std::string>& bidPayload) {
  // A second set-up of the same controller throws.
  checkInitialization();
  adSizeType_ = adSize;
  placementID_ = placementId;
  placementType_ = placementType;
  // A disableAutoRefresh made before set-up stands.
  if (refreshInterval_ >= 0) {
    // Banners start with the default refresh interval. Every other type starts at 0, which means
    // no refresh until a placement definition sets an interval.
    refreshInterval_ = placementType == kOVAdPlacementTypeBanner ? kBannerRefreshInterval : 0;
  }
  retryCount_ = 0;
  adProvider_ = std::move(adProvider);
  // A provider supplied by the caller reports to this controller.
  if (adProvider_) {
    adProvider_->setDelegate(weak_from_this());
  }
  rewardData_ = std::move(rewardData);

  std::shared_ptr<const OVAdBidPayload> payload;
  if (bidPayload) {
    std::optional<platform::Error> error;
    payload = OVAdBidPayload::initWithJsonData(*bidPayload, placementId, templateID, &error);
    // On a parse failure the error is kept and reported. environment_ stays null, so every later
    // loadAd reports the same error again.
    if (!payload) {
      bidPayloadError_ = error.value_or(OVAdError::getNSError(kOVAdErrorCodeInternalError));
      notifyAdError(*bidPayloadError_);
      return;
    }
  }
  // Native placements always use kOVAdSizeNative, whatever adSize was passed.
  if (placementType == kOVAdPlacementTypeNative) {
    environment_ = std::make_shared<OVAdEnvironmentData>(placementId, kOVAdPlacementTypeNative, templateID,
                                                         kOVAdSizeNative, 1, payload);
  } else {
    environment_ = std::make_shared<OVAdEnvironmentData>(placementId, placementType, templateID, adSizeType_, payload);
  }
  // Background observation starts only after a set-up that did not fail.
  startObservingNotifications();
  initialLoadAd();
}

void OVDisplayAdController::checkInitialization() {
  if (initialized_) {
    throw platform::Exception(platform::kInternalInconsistencyException, kOVDisplayAdControllerInitializedTwiceReason);
  }
  initialized_ = true;
}

void OVDisplayAdController::initialLoadAd() {
  // A supplied provider is loaded with no environment data. Without one, loadAd builds a new
  // provider.
  if (adProvider_) {
    adProvider_->loadAdWithEnvironmentData(nullptr);
  } else {
    loadAd();
  }
}

void OVDisplayAdController::loadAd() {
  // First cancels any earlier provider, in-flight adapter, timeout and refresh timer, so two loads
  // never run at once.
  invalidateInProgressAd();
  // Nothing to request for before set-up, or after a bid payload that did
  // not parse; the unit's later loads then hear why.
  if (!environment_) {
    if (bidPayloadError_) {
      notifyAdError(*bidPayloadError_);
    }
    return;
  }
  // Every load builds a fresh provider with this controller as its delegate.
  adProvider_ = OVAdProvider::initWithDelegate(weak_from_this());
  // A retry is exempt from load throttling.
  environment_->setRetryForPodPosition(retryCount_ > 0);
  setInitialAdViewSize(adSizeType_);
  // The provider may answer at once; keep it alive through the call.
  const auto provider = adProvider_;
  provider->loadAdWithEnvironmentData(environment_);
}

void OVDisplayAdController::setInitialAdViewSize(OVAdSize adSize) {
  // Example: a 50-high flexible banner becomes 375x50 on a 375-wide screen, and 320x50 on a
  // 300-wide one. Other sizes are kept as given.
  adSizeType_ = adSize;
  actualAdSize_ =
      displayAdControllerIsFlexibleBannerSize(adSize)
          ? platform::Size{std::max(OVAdScreen::sizeInOrientation().width, kDisplayAdControllerMinimumFlexibleWidth),
                           adSize.height}
          : platform::Size{adSize.width, adSize.height};
}

void OVDisplayAdController::onAdRequestSuccess(const std::shared_ptr<OVAdProviderResponseAds>& response) {
  const std::shared_ptr<OVAdPlacement>& placement = response->adPlacement();
  // A placement without a definition gets a default one.
  currentPlacementDefinition_ =
      placement->definition() ? placement->definition() : std::make_shared<OVAdPlacementDefinition>();
  // The server's interval replaces the current one, unless auto-refresh is disabled.
  updateRefreshInterval(currentPlacementDefinition_->refreshInterval());
  // The list's candidates load under this definition; adapterDidLoad makes it current once one of
  // them loads.
  nextPlacementDefinition_ = currentPlacementDefinition_;
  if (placement->adCandidates().empty()) {
    // An empty list counts as no fill. It goes through onAdRequestError, which also schedules a
    // refresh.
    onAdRequestError(OVAdError::getNSError(kOVAdErrorCodeNoFill));
    return;
  }
  nextAdsData_ = placement->adCandidates();
  // Starts at -1 so the first increment lands on index 0.
  nextAdsDataCurrentPos_ = -1;
  tryNextAdFromList();
}

void OVDisplayAdController::onAdRequestError(const platform::Error& error) {
  invalidateInProgressAd();
  scheduleRefresh();
  notifyAdError(error);
}

// ---- The waterfall ----

bool OVDisplayAdController::tryNextAdFromList() {
  // Example: with three candidates, calls one to three try indexes 0, 1 and 2, and the fourth
  // returns false.
  ++nextAdsDataCurrentPos_;
  if (nextAdsDataCurrentPos_ >= static_cast<std::int64_t>(nextAdsData_.size())) {
    return false;
  }
  currentAdCandidate_ = nextAdsData_[static_cast<std::size_t>(nextAdsDataCurrentPos_)];
  // The provider has answered. Dropping it also lets handleCurrentAdFailure see that no request is
  // running.
  adProvider_.reset();

  const std::string& adapterID = currentAdCandidate_->adapterID();
  const auto adapterClass = OVAdAdapterManager::classForId(adapterID, placementType_);
  // An adapter ID with no class, or a class that fails to build an adapter, leaves nextAdapter_
  // null.
  nextAdapter_ = adapterClass ? adapterClass->initWithDelegate(weak_from_this()) : nullptr;
  if (!nextAdapter_) {
    OV_LOG(kOVAdLogLevelError, kOVDisplayAdControllerMissingAdapterFormat, adapterID.c_str());
    const platform::Error error = OVAdError::getNSError(
        kOVAdErrorCodeInternalError,
        displayAdControllerFormatted(kOVDisplayAdControllerMissingAdapterFormat, adapterID.c_str()));
    // Nothing started, so no request tracker fires for this candidate, even
    // when an adapter dropped in flight left its start time behind.
    adapterLoadTime_ = -1.0;
    // The failure moves on by itself, to the next candidate or, after the
    // last one, to the list's end; the caller must not handle that end again.
    adapter(nullptr, error);
    return true;
  }

  // The adapter may report before loadAdData returns; hold it meanwhile.
  const auto adapter = nextAdapter_;
  OV_LOG(kOVAdLogLevelDebug, kLoadingAdapterMessage, adapter->className().c_str());
  adapter->setDelegate(weak_from_this());
  // Arms the timeout before loading, so an adapter that never reports is failed by the timer.
  scheduleTimeout(currentPlacementDefinition_->requestTimeout() / kDisplayAdControllerWholeSecondMilliseconds);
  const OVAdSize placementSize = currentPlacementDefinition_->placementSize();
  // When the placement has no size of its own, the size the host asked for is used.
  const bool placementSizeUnset =
      placementSize == OVAdSize{kOVAdPlacementSizeUnset, kOVAdPlacementSizeUnset};
  // The start time that fireRequestTrackers measures the request's delay from.
  adapterLoadTime_ = platform::Clock::current()->wallTime();
  adapter->loadAdData(currentAdCandidate_->data(), placementSizeUnset ? adSizeType_ : placementSize,
                      environment_->initOrientation(), placementID_, nextPlacementDefinition_, rewardData_);
  return true;
}

void OVDisplayAdController::scheduleTimeout(std::int64_t seconds) {
  // Without an in-flight adapter there is nothing to time out.
  if (!nextAdapter_) {
    return;
  }
  // A new timeout replaces any earlier one, so at most one is armed.
  invalidateTimeoutTimer();
  nextAdapterTimeoutTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(
      static_cast<double>(seconds), false, [weakSelf = weak_from_this()](const std::shared_ptr<OVAdTimer>&) {
        const auto self = weakSelf.lock();
        // A timer that fires after the adapter loaded, failed or was dropped does nothing.
        if (!self || !self->nextAdapter_) {
          return;
        }
        const auto timedOut = self->nextAdapter_;
        const platform::Error error = OVAdError::getNSError(
            kOVAdErrorCodeInternalError,
            displayAdControllerFormatted(kOVDisplayAdControllerTimeoutFormat, timedOut->className().c_str()));
        // The timeout is reported as the adapter's own failure, so the waterfall moves on the same
        // way.
        self->adapter(timedOut, error);
      });
}

void OVDisplayAdController::invalidateTimeoutTimer() {
  if (nextAdapterTimeoutTimer_) {
    nextAdapterTimeoutTimer_->invalidate();
    nextAdapterTimeoutTimer_.reset();
  }
}

void OVDisplayAdController::fireRequestTrackers(const std::optional<platform::Error>& error) {
  // Does nothing without a start time or a candidate. Resetting the start time below makes the
  // trackers fire at most once per adapter load.
  if (adapterLoadTime_ <= 0.0 || !currentAdCandidate_) {
    return;
  }
  // The delay in whole milliseconds, truncated: 1.2345 seconds gives 1234.
  const auto delay = static_cast<long>(std::trunc((platform::Clock::current()->wallTime() - adapterLoadTime_) *
                                                  kDisplayAdControllerMillisecondsPerSecond));
  adapterLoadTime_ = -1.0;
  platform::Dictionary extraData{{kDelayKey, std::to_string(delay)}};
  if (error) {
    extraData.set(kErrorKey, std::to_string(error->code()));
    extraData.set(kDisplayAdControllerMessageKey, fullDescription(*error));
  }
  currentAdCandidate_->fireTrackers(OVAdTrackerType::Request, platform::Value(std::move(extraData)));
}

void OVDisplayAdController::adapterDidLoad(const std::shared_ptr<OVDisplayAdAdapter>& adapter) {
  // Only the in-flight adapter's load counts; a late load from a timed-out or replaced adapter is
  // ignored.
  if (!adapter || adapter != nextAdapter_) {
    return;
  }
  fireRequestTrackers(std::nullopt);
  retryCount_ = 0;
  if (currentAdapter_) {
    // The old adapter stops reporting to this controller before the new one takes its place.
    currentAdapter_->setDelegate({});
  }
  // Both sides of the impression and the failure flag start again for the new ad.
  adapterHadImpression_ = false;
  controllerHadImpression_ = false;
  currentAdapterFailed_ = false;
  currentAdapter_ = adapter;
  currentPlacementDefinition_ = nextPlacementDefinition_;
  ensureViewabilityValidator();
  nextAdapter_.reset();
  invalidateTimeoutTimer();
  nextAdsData_.clear();
  nextAdsDataCurrentPos_ = -1;
  // Once startAd has run, a newly loaded ad (such as a refresh) is reported as presented, not as
  // loaded.
  if (started_) {
    notifyAdViewPresented();
  } else {
    notifyAdLoaded();
  }
}

void OVDisplayAdController::adapter(const std::shared_ptr<OVDisplayAdAdapter>& adapter, const platform::Error& error) {
  OV_LOG(kOVAdLogLevelError, kAdapterFailedMessage, fullDescription(error).c_str());
  // A failure from any adapter other than the in-flight one goes to the current-ad handling if it
  // is the current adapter, and is otherwise ignored.
  if (adapter != nextAdapter_) {
    if (isCurrentAdapter(adapter)) {
      handleCurrentAdFailure(error);
    }
    return;
  }
  fireRequestTrackers(error);
  // Moves to the next candidate, or, when none is left, to the end of the list.
  if (!tryNextAdFromList()) {
    handleExhaustedList(error);
  }
}

void OVDisplayAdController::handleExhaustedList(const platform::Error& lastError) {
  // Example: with clientMaxRetryCount 2, the first two exhausted lists retry and the third reports
  // the error, so the list is tried three times. The count goes up even when the error is
  // reported; a delivered load or a refresh sets it back to 0.
  const std::int64_t retriesSoFar = retryCount_;
  retryCount_ = retriesSoFar + 1;
  // Without a placement definition there are no retries.
  const std::int64_t maximum = currentPlacementDefinition_ ? currentPlacementDefinition_->clientMaxRetryCount() : 0;
  if (retriesSoFar >= maximum) {
    invalidateInProgressAd();
    notifyAdError(lastError);
  } else {
    retry();
  }
}

void OVDisplayAdController::retry() {
  invalidateInProgressAd();
  loadAd();
}

void OVDisplayAdController::refresh() {
  // A refresh starts with a fresh retry count, so every refresh gets the full number of retries.
  retryCount_ = 0;
  retry();
}

void OVDisplayAdController::invalidateInProgressAd() {
  if (adProvider_) {
    // The provider is moved out before cancel, so any call made during the cancel sees no
    // provider.
    const auto provider = std::move(adProvider_);
    provider->cancel();
  }
  invalidateTimeoutTimer();
  nextAdapter_.reset();
  nextAdsData_.clear();
  nextAdsDataCurrentPos_ = -1;
  // The refresh timer is stopped too; the caller schedules a new one where one is needed.
  invalidateRefreshTimer();
}

// Only drops the reference to the shown ad's adapter; its delegate stays set.
void OVDisplayAdController::invalidateCurrentAd() { currentAdapter_.reset(); }

// ---- Refresh ----

void OVDisplayAdController::scheduleRefresh() { scheduleRefreshIn(refreshInterval_); }

void OVDisplayAdController::scheduleRefreshIn(std::int64_t seconds) {
  // Zero, and the -1 set by disableAutoRefresh, never schedule a refresh.
  if (seconds <= 0) {
    return;
  }
  // A new refresh timer replaces any earlier one.
  invalidateRefreshTimer();
  refreshTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(
      static_cast<double>(seconds), false, [weakSelf = weak_from_this()](const std::shared_ptr<OVAdTimer>&) {
        if (const auto self = weakSelf.lock()) {
          self->refresh();
        }
      });
}

void OVDisplayAdController::updateRefreshInterval(std::int64_t seconds) {
  // Once auto-refresh is disabled, no later interval turns it back on.
  if (refreshInterval_ < 0) {
    return;
  }
  refreshInterval_ = seconds;
}

void OVDisplayAdController::invalidateRefreshTimer() {
  if (refreshTimer_) {
    refreshTimer_->invalidate();
    refreshTimer_.reset();
  }
}

void OVDisplayAdController::disableAutoRefresh() {
  // -1 marks auto-refresh as disabled; loadAdWithPlacementId and updateRefreshInterval both keep
  // it.
  refreshInterval_ = -1;
  invalidateRefreshTimer();
}

}  // namespace plexora

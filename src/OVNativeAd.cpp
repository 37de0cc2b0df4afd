// The native ad's creation, load, media and assets. Registration, the
// impression and clicks: OVNativeAdRegistration.cpp; logging data:
// OVNativeAdLogging.cpp.
#include "plexora/OVNativeAd.h"

#include <utility>

#include "OVNativeAdBody.h"
#include "OVNativeAdEvents.h"
#include "adapters/OVNativeAdDataModel.h"
#include "adapters/OVNativeAdMultiProductDataModel.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "plexora/OVAdImage.h"
#include "plexora/OVAdSize.h"
#include "server/OVAdEnvironmentData.h"
#include "tracking/OVAdClientEventManager.h"
#include "util/cache/OVAdCache.h"
#include "util/OVAdConcurrentArray.h"
#include "util/OVAdError.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

// Keys and values of the latency client event that sendLatencyEvent builds; its time is the
// wall-clock seconds from doLoadAd to the arrival of the ad's data.
constexpr const char* kLatencyEventName = "latency";
constexpr const char* kLatencyTypeKey = "latency_type";
constexpr const char* kLatencyTypeLoadingAd = "loading ad";
constexpr const char* kAdTypeKey = "ad_type";
constexpr const char* kAdTypeNative = "native";
constexpr const char* kTimeKey = "time";

// Description of the no-fill error that finishLoad reports when media named by the cache policy is
// not there.
constexpr const char* kMissingMediaDescription = "Native ad media failed to load";

// The impression-miss reason of an ad released without an impression.
constexpr std::int64_t kReleasedMissReason = 1;

// Native ads whose load is outstanding, kept alive until it ends.
OVAdConcurrentArray<std::shared_ptr<OVNativeAd>>& requests() {
  // Allocated once and never deleted here, so it outlives static destruction; each entry is a
  // strong reference that keeps an ad alive between doLoadAd and the finishLoad or failLoad that
  // removes it.
  static auto* outstanding = new OVAdConcurrentArray<std::shared_ptr<OVNativeAd>>();
  return *outstanding;
}

// The policy is a bit set: true when any bit of `bit` is also set in `policy`.
bool nativeAdHasPolicy(OVNativeAdMediaCachePolicy policy, OVNativeAdMediaCachePolicy bit) {
  return (policy & bit) != 0;
}

// Whether the resource cache holds the image now.
bool nativeAdIsImageIn(const std::shared_ptr<OVAdImage>& image) {
  // An image without a URL counts as absent, so an awaited image that has no URL makes finishLoad
  // fail the load.
  return image->url() && OVAdCache::sharedCache()->imageForURL(*image->url()) != nullptr;
}

}  // namespace

// ---- Creation ----

OVNativeAd::OVNativeAd() = default;

// The destructor itself does no retiring; the Retirement deleter runs retire before delete, while
// every member is still intact.
OVNativeAd::~OVNativeAd() = default;

// Every ad is released through retire() while it is still whole, so the
// impression miss it logs on the way reads an intact ad.
struct OVNativeAd::Retirement {
  // Deleter of each shared pointer that make() creates: the impression miss is logged and the view
  // unregistered before the object is destroyed.
  void operator()(OVNativeAd* ad) const {
    ad->retire();
    delete ad;
  }
};

std::shared_ptr<OVNativeAd> OVNativeAd::make() {
  // The Retirement deleter means the last release of this pointer runs retire.
  std::shared_ptr<OVNativeAd> ad(new OVNativeAd(), Retirement());
  // events_ is made only after the shared pointer exists, because it is given the ad; doLoadAd
  // makes it the controller's delegate.
  ad->events_ = std::make_shared<OVNativeAdEvents>(ad);
  return ad;
}

std::shared_ptr<OVNativeAd> OVNativeAd::init() {
  platform::requireMainThread("OVNativeAd::init");
  // A missing placement is passed as an empty string.
  return initWithPlacementID(std::string());
}

std::shared_ptr<OVNativeAd> OVNativeAd::initWithPlacementID(const std::optional<std::string>& placementID) {
  platform::requireMainThread("OVNativeAd::initWithPlacementID");
  // Plexora is initialized before the ad is made.
  OVAdUtility::initializePlexora();
  auto ad = make();
  // A nullopt placement becomes an empty string, so placementID_ holds a string in both cases.
  ad->placementID_ = placementID.value_or(std::string());
  return ad;
}

std::shared_ptr<OVNativeAd> OVNativeAd::initWithPlacementID(const std::optional<std::string>& placementID,
                                                            std::shared_ptr<OVAdProvider> adProvider) {
  // The main-thread check happens inside the one-argument overload.
  auto ad = initWithPlacementID(placementID);
  ad->adProvider_ = std::move(adProvider);
  return ad;
}

std::shared_ptr<OVNativeAd> OVNativeAd::fakeNativeAd() {
  platform::requireMainThread("OVNativeAd::fakeNativeAd");
  // Built on the first call only. The heap-held shared pointer is never freed, so the placeholder
  // is never released and its Retirement never runs; bypassValidation_ makes isAdValid true
  // although it never loaded.
  static const auto* placeholder = [] {
    auto ad = make();
    ad->bypassValidation_ = true;
    return new std::shared_ptr<OVNativeAd>(std::move(ad));
  }();
  return *placeholder;
}

std::shared_ptr<OVNativeAd> OVNativeAd::copy() const {
  // init gives a fresh ad with an empty placement. populateFromDataModel marks it loaded and
  // shares the source's data model and handlers, but the copy has no controller, so getAdNetwork
  // returns nullopt for it.
  auto copied = init();
  copied->populateFromDataModel(dataModel_, placementDefinition_, onImpression_, onImpressionMiss_, onClick_);
  return copied;
}

void OVNativeAd::retire() {
  // Reason 1 marks a release with no impression; the view is unregistered after the miss is
  // logged, so the logging still sees the registered view.
  logImpressionMissWithReason(kReleasedMissReason);
  unregisterViewInternal();
}

// Ads whose load has neither finished nor failed.
std::size_t OVNativeAd::outstandingRequestCount() { return requests().count(); }

// ---- Loading ----

void OVNativeAd::loadAd() {
  platform::requireMainThread("OVNativeAd::loadAd");
  doLoadAd(std::nullopt);
}

void OVNativeAd::doLoadAd(const std::optional<std::string>& bidPayload) {
  platform::requireMainThread("OVNativeAd::doLoadAd");
  // A second load on the same ad throws; so does a load after copy() or populateFromDataModel,
  // which both set the flag.
  if (hasCalledLoadAd_) {
    OVAdUtility::throwExceptionWithName(kOVNativeAdInvalidOperationException, kOVNativeAdLoadOnceReason);
  }
  hasCalledLoadAd_ = true;
  // Keeps the ad alive until finishLoad or failLoad removes it, so a caller may drop its pointer
  // right after loadAd; shared_from_this needs the ad to be owned by a shared pointer, as make
  // arranges.
  requests().addObject(shared_from_this());
  // Start of the interval that sendLatencyEvent reports.
  loadAdStartTime_ = platform::Clock::current()->wallTime();
  adController_ = OVDisplayAdController::create();
  adController_->setDelegate(events_);
  // From loadAd the bid payload is nullopt.
  adController_->loadAdWithPlacementId(placementID_, kOVAdPlacementTypeNative,
                                       OVAdUtility::getTemplateID(kOVAdSizeNative), kOVAdSizeInterstitial,
                                       adProvider_, nullptr, bidPayload);
  // A native ad never refreshes itself.
  adController_->disableAutoRefresh();
}

void OVNativeAd::populateFromDataModel(const std::shared_ptr<OVNativeAdDataModel>& dataModel,
                                       const std::shared_ptr<OVAdPlacementDefinition>& placementDefinition,
                                       ImpressionHandler onImpression, ImpressionHandler onImpressionMiss,
                                       ClickHandler onClick) {
  // Setting this also blocks a later doLoadAd on an ad populated this way.
  hasCalledLoadAd_ = true;
  placementDefinition_ = placementDefinition;
  dataModel_ = dataModel;
  // A null data model clears every ad-choices field and adViewAttributes_.
  adChoicesIcon_ = dataModel ? dataModel->adChoicesIcon() : nullptr;
  adChoicesLinkURL_ = dataModel ? dataModel->adChoicesLinkURL() : std::nullopt;
  adChoicesText_ = dataModel ? std::optional<std::string>(dataModel->adChoicesText()) : std::nullopt;
  adViewAttributes_ = dataModel ? dataModel->adViewAttributes() : nullptr;
  onImpression_ = std::move(onImpression);
  onImpressionMiss_ = std::move(onImpressionMiss);
  onClick_ = std::move(onClick);
}

void OVNativeAd::displayAdControllerLoaded() {
  // The controller answers with the data (displayAdControllerPresentedData).
  adController_->startAdFromRootViewController(viewController_);
}

void OVNativeAd::displayAdControllerPresentedData(const std::shared_ptr<OVNativeAdDataModel>& dataModel,
                                                  ImpressionHandler onImpression, ImpressionHandler onImpressionMiss,
                                                  ClickHandler onClick) {
  // Latency is measured when the data arrives, before loadMedia, so media time is not counted in
  // it.
  sendLatencyEvent();
  // The placement definition is null when the controller is gone.
  populateFromDataModel(dataModel, adController_ ? adController_->placementDefinition() : nullptr,
                        std::move(onImpression), std::move(onImpressionMiss), std::move(onClick));
  // The delegate hears nativeAdDidLoad only later, from finishLoad, after the media pass.
  loadMedia();
}

void OVNativeAd::sendLatencyEvent() const {
  // Example: a start at 100.0 and now 101.25 give 1.25 seconds, sent as the value's text, or "0"
  // when it has none.
  const double seconds = platform::Clock::current()->wallTime() - loadAdStartTime_;
  OVAdClientEventManager::addClientEvent(OVAdClientEventManager::createEventName(
      std::string(kLatencyEventName), platform::Dictionary{{kAdTypeKey, kAdTypeNative},
                                                           {kLatencyTypeKey, kLatencyTypeLoadingAd},
                                                           {kTimeKey, platform::Value(seconds).text().value_or("0")}}));
}

void OVNativeAd::loadMedia() {
  // Only images in awaited gate the load; the rest are preloaded in the background without being
  // waited for.
  std::vector<std::shared_ptr<OVAdImage>> awaited;
  const auto wait = [&awaited](const std::shared_ptr<OVAdImage>& image, bool required) {
    if (!image) return;
    if (required) {
      awaited.push_back(image);
    } else {
      image->preloadImageAsync();
    }
  };
  // The cover image and every card image follow the image bit and the icon follows the icon bit;
  // with the video bit, awaitedVideo takes videoURL, which may itself be nullopt.
  const bool waitForImages = nativeAdHasPolicy(mediaCachePolicy_, kOVNativeAdMediaCachePolicyImage);
  wait(coverImage(), waitForImages);
  for (const auto& card : multiProductAdContent()) wait(card->image(), waitForImages);
  wait(icon(), nativeAdHasPolicy(mediaCachePolicy_, kOVNativeAdMediaCachePolicyIcon));
  std::optional<platform::URL> awaitedVideo;
  if (nativeAdHasPolicy(mediaCachePolicy_, kOVNativeAdMediaCachePolicyVideo)) awaitedVideo = videoURL();

  // Weak so that the callbacks do not extend the ad's life; during the load, requests() holds it.
  const std::weak_ptr<OVNativeAd> weakSelf = shared_from_this();
  // Called even with an empty list; the results passed in are ignored, and finishLoad checks the
  // cache itself.
  OVAdImage::loadImagesAsync(awaited, [weakSelf, awaited, awaitedVideo](const OVAdImage::ImagesByRole&,
                                                                       const OVAdImage::ImagesByURL&) {
    if (!awaitedVideo) {
      // Nothing to fetch: the load ends here rather than on a cache answer
      // that a missing URL would never bring.
      if (const auto self = weakSelf.lock()) self->finishLoad(awaited, std::nullopt, false);
      return;
    }
    // A null asset means the video did not arrive.
    OVAdUtility::loadRemoteVideoWithURL(awaitedVideo, [weakSelf, awaited, awaitedVideo](const auto& asset) {
      if (const auto self = weakSelf.lock()) self->finishLoad(awaited, awaitedVideo, asset != nullptr);
    });
  });
}

void OVNativeAd::finishLoad(const std::vector<std::shared_ptr<OVAdImage>>& awaited,
                            const std::optional<platform::URL>& awaitedVideo, bool videoArrived) {
  // Loaded means the media the policy names are there to be shown.
  bool complete = !awaitedVideo || videoArrived;
  // Each awaited image must be in the resource cache at this moment.
  for (const auto& image : awaited) complete = complete && nativeAdIsImageIn(image);
  if (!complete) {
    failLoad(OVAdError::getNSError(kOVAdErrorCodeNoFill, std::string(kMissingMediaDescription)));
    return;
  }
  // Held so that the ad outlives the delegate call and the removal that follows it.
  const auto self = shared_from_this();
  if (const auto target = delegate()) target->nativeAdDidLoad(self);
  // adController_ is kept on success, so getAdNetwork can still reach the adapter.
  requests().removeObject(self);
}

void OVNativeAd::failLoad(const platform::Error& error) {
  const auto self = shared_from_this();
  if (const auto target = delegate()) target->nativeAd(self, error);
  // Dropping the controller makes getAdNetwork return nullopt from now on.
  adController_.reset();
  requests().removeObject(self);
}

// Controller failures and missing media end on the same path.
void OVNativeAd::displayAdControllerFailed(const platform::Error& error) { failLoad(error); }

void OVNativeAd::displayAdControllerImpression() {
  if (const auto target = delegate()) target->nativeAdWillLogImpression(shared_from_this());
}

void OVNativeAd::displayAdControllerClickThru() {
  if (const auto target = delegate()) target->nativeAdDidClick(shared_from_this());
}

void OVNativeAd::displayAdControllerUserClosed() {
  if (const auto target = delegate()) target->nativeAdDidFinishHandlingClick(shared_from_this());
}

// ---- Assets ----

OVAdStarRating OVNativeAd::starRating() const { return dataModel_ ? dataModel_->starRating() : OVAdStarRating(); }

std::optional<std::string> OVNativeAd::title() const { return dataModel_ ? dataModel_->title() : std::nullopt; }

std::optional<std::string> OVNativeAd::subtitle() const {
  return dataModel_ ? dataModel_->subtitle() : std::nullopt;
}

std::optional<std::string> OVNativeAd::socialContext() const {
  return dataModel_ ? dataModel_->socialContext() : std::nullopt;
}

std::optional<std::string> OVNativeAd::callToAction() const {
  return dataModel_ ? dataModel_->callToAction() : std::nullopt;
}

std::shared_ptr<OVAdImage> OVNativeAd::icon() const { return dataModel_ ? dataModel_->icon() : nullptr; }

std::shared_ptr<OVAdImage> OVNativeAd::coverImage() const { return dataModel_ ? dataModel_->image() : nullptr; }

std::optional<std::string> OVNativeAd::rawBody() const { return dataModel_ ? dataModel_->body() : std::nullopt; }

// The raw body passed through OVNativeAdShortenedBody; nullopt when there is no raw body.
std::optional<std::string> OVNativeAd::body() const {
  const auto raw = rawBody();
  if (!raw) return std::nullopt;
  return OVNativeAdShortenedBody(*raw);
}

std::optional<platform::URL> OVNativeAd::videoURL() const {
  return dataModel_ ? dataModel_->videoURL() : std::nullopt;
}

std::optional<bool> OVNativeAd::autoPlayEnabled() const {
  return dataModel_ ? dataModel_->videoAutoplayEnabled() : std::nullopt;
}

// True whenever the data model has a video URL, whether or not the video was fetched.
bool OVNativeAd::isVideoSupported() const { return videoURL().has_value(); }

OVNativeAd::Cards OVNativeAd::multiProductAdContent() const {
  return dataModel_ ? dataModel_->multiProductAdContent() : Cards();
}

// True only when there is at least one card.
bool OVNativeAd::isMultiProductSupported() const { return !multiProductAdContent().empty(); }

// ---- State ----

bool OVNativeAd::isAdValid() const {
  // Used by the fakeNativeAd placeholder, which is always valid.
  if (bypassValidation_) return true;
  // Needs the load flag, a data model and that model's approval; a copy or a populated ad
  // qualifies without a controller.
  return hasCalledLoadAd_ && dataModel_ && dataModel_->isValid();
}

std::optional<std::string> OVNativeAd::getAdNetwork() const {
  // Needs a valid ad and a live controller with a current adapter.
  if (!isAdValid() || !adController_ || !adController_->currentAdapter()) return std::nullopt;
  return adController_->currentAdapter()->getAdNetwork();
}

}  // namespace plexora

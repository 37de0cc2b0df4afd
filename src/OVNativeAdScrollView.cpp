/*
 * Shows a manager's native ads as a horizontally paging strip. Each ad gets a child view from a
 * provider, either a template view or the caller's own, and that view is placed one page apart
 * from the others inside a paging scroll view, which sits in a touch-passthrough container; the ad
 * is then registered for interaction with the strip's view controller. make checks its inputs,
 * builds that hierarchy and starts loadAds, which fades out the current views and then removes and
 * re-adds the ads. Views are held weakly in nativeAdViews_ and paired with their ads in
 * nativeAdMapping_. The strip sets itself as each ad's delegate and forwards its callbacks, and
 * with persistence on it stores the shown ads in the shared cache under a per-strip identity.
 */
#include "plexora/OVNativeAdScrollView.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adapters/views/nativead/utility/OVAdTouchPassthroughView.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "platform/foundation/Exception.h"
#include "util/cache/OVAdCache.h"
#include "util/OVAdLogger.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr const char* kNativeAdScrollViewClassName = "OVNativeAdScrollView";
constexpr const char* kAddingNativeAdsMessage = "Adding %ld native ads";
constexpr const char* kSkippedNilAdMessage = "%s: no native ad to show at position %lu; skipped.";
constexpr const char* kSkippedInvalidAdMessage = "%s: native ad %s is no longer valid; skipped.";
constexpr const char* kSkippedNoControllerMessage =
    "%s: no view controller to register native ad %s with; skipped. Set the scroll view's view controller.";
constexpr const char* kSkippedNoViewMessage = "%s: the child view provider made no view for native ad %s; skipped.";

// A fixed 512-byte buffer, so longer text is truncated. Both arguments are passed as %s, and a
// pattern with a single %s ignores the second.
std::string format(const char* pattern, const std::string& first, const std::string& second = {}) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, first.c_str(), second.c_str());
  return text;
}

std::string describe(const std::shared_ptr<OVNativeAd>& nativeAd) {
  // An ad is described by its placement ID.
  return nativeAd ? "OVNativeAd(" + nativeAd->placementID() + ")" : "(null)";
}

std::uint64_t nextIdentity() {
  // The atomic counter starts at 1, so each strip in the process gets a distinct, nonzero identity
  // and cacheIdentity is never null.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

}  // namespace

// ---- Making ----

std::shared_ptr<OVNativeAdScrollView> OVNativeAdScrollView::initWithNativeAdsManager(
    const std::shared_ptr<OVNativeAdsManager>& manager, OVNativeAdViewTemplateType type) {
  // Uses the type's default attributes.
  return initWithNativeAdsManager(manager, type, OVNativeAdViewAttributes::defaultAttributesForType(type));
}

std::shared_ptr<OVNativeAdScrollView> OVNativeAdScrollView::initWithNativeAdsManager(
    const std::shared_ptr<OVNativeAdsManager>& manager, OVNativeAdViewTemplateType type,
    const std::shared_ptr<OVNativeAdViewAttributes>& attributes) {
  return initWithNativeAdsManager(manager, type, attributes, kOVNativeAdScrollViewDefaultMaximum);
}

std::shared_ptr<OVNativeAdScrollView> OVNativeAdScrollView::initWithNativeAdsManager(
    const std::shared_ptr<OVNativeAdsManager>& manager, OVNativeAdViewTemplateType type,
    const std::shared_ptr<OVNativeAdViewAttributes>& attributes, std::uint64_t maximum) {
  // Each call makes a fresh template view with the attributes converted by
  // internalAttributesForAttributes; the position is ignored.
  ChildViewProvider templates = [type, attributes](const std::shared_ptr<OVNativeAd>& nativeAd,
                                                   std::uint64_t) -> std::shared_ptr<platform::View> {
    auto view = OVNativeAdView::nativeAdViewWithType(
        type, OVNativeAdViewAttributes::internalAttributesForAttributes(attributes));
    // A null view is returned as it is, and fillWithNativeAd logs it and skips the ad.
    if (view) view->populate(nativeAd);
    return view;
  };
  return make(manager, std::move(templates), maximum);
}

std::shared_ptr<OVNativeAdScrollView> OVNativeAdScrollView::initWithNativeAdsManager(
    const std::shared_ptr<OVNativeAdsManager>& manager, ChildViewProvider childViewProvider) {
  return make(manager, std::move(childViewProvider), kOVNativeAdScrollViewDefaultMaximum);
}

std::shared_ptr<OVNativeAdScrollView> OVNativeAdScrollView::initWithNativeAdsManager(
    const std::shared_ptr<OVNativeAdsManager>& manager, ChildViewProvider childViewProvider, std::uint64_t maximum) {
  return make(manager, std::move(childViewProvider), maximum);
}

std::shared_ptr<OVNativeAdScrollView> OVNativeAdScrollView::make(const std::shared_ptr<OVNativeAdsManager>& manager,
                                                                 ChildViewProvider childViewProvider,
                                                                 std::uint64_t maximum) {
  platform::requireMainThread("OVNativeAdScrollView::initWithNativeAdsManager");
  // A null or invalid manager throws an invalid-argument exception that names the manager by its
  // placement ID.
  if (!manager || !manager->isValid()) {
    const std::string name = manager ? "OVNativeAdsManager(" + manager->placementID() + ")" : "(null)";
    OVAdUtility::throwExceptionWithName(platform::kInvalidArgumentException,
                                        format(kOVNativeAdScrollViewInvalidManagerReason, name, "OVNativeAdsManager"));
  }
  // The ads are filled in from the main loop, where an exception would end
  // the host: a missing provider is the caller's to hear now.
  if (!childViewProvider) {
    OVAdUtility::throwExceptionWithName(kOVNativeAdInvalidOperationException, kOVNativeAdScrollViewNoProviderReason);
  }
  // commonInitialization must run before loadAds, since loadPage puts the pages into scrollView_.
  std::shared_ptr<OVNativeAdScrollView> view(new OVNativeAdScrollView(manager, std::move(childViewProvider)));
  view->commonInitialization();
  // Set before loadAds, whose addAllNativeAds caps the count by it.
  view->maximumNativeAdCount_ = maximum;
  view->loadAds();
  return view;
}

OVNativeAdScrollView::OVNativeAdScrollView(std::shared_ptr<OVNativeAdsManager> manager,
                                           ChildViewProvider childViewProvider)
    : platform::View(platform::Rect::zero()),
      manager_(std::move(manager)),
      childViewProvider_(std::move(childViewProvider)),
      identity_(nextIdentity()) {}

OVNativeAdScrollView::~OVNativeAdScrollView() {
  // The live views are gathered once and used for both the unregistering and the removal.
  const auto views = nativeAdViews();
  unregisterAllNativeAds(views);
  for (const auto& view : views) view->removeFromSuperview();
  // The cached list holds the ads: it goes with the strip.
  if (cached_) OVAdCache::sharedCache()->setNativeAds({}, cacheIdentity(), manager_.get());
}

void OVNativeAdScrollView::commonInitialization() {
  // The touch-passthrough container fills the strip and holds the pager. The pager does not clip,
  // so pages beyond its narrowed frame stay visible; paging stops the scroll on page boundaries.
  setUserInteractionEnabled(true);
  auto container = std::make_shared<OVAdTouchPassthroughView>(bounds());
  addSubview(container);
  hitTestView_ = container;
  auto pager = std::make_shared<platform::ScrollView>();
  pager->setClipsToBounds(false);
  pager->setPagingEnabled(true);
  container->addSubview(pager);
  container->setPassthroughView(pager);
  scrollView_ = pager;
}

// ---- Loading ----

void OVNativeAdScrollView::loadAds() {
  platform::requireMainThread("OVNativeAdScrollView::loadAds");
  // Weak so that a strip released during the fade-out is not filled.
  const std::weak_ptr<OVNativeAdScrollView> weakSelf = std::static_pointer_cast<OVNativeAdScrollView>(sharedView());
  OVAdUtility::animateWithFadeOut(nativeAdViews(), [weakSelf](bool) {
    const auto self = weakSelf.lock();
    if (!self) return;
    // loadingAds_ is true only while the ads are removed and re-added.
    self->loadingAds_ = true;
    self->removeAllNativeAds();
    self->addAllNativeAds();
    self->loadingAds_ = false;
  });
}

void OVNativeAdScrollView::addAllNativeAds() {
  // Example: 8 unique ads and a maximum of 5 give 5.
  const std::uint64_t count = std::min(manager_->uniqueNativeAdCount(), maximumNativeAdCount_);
  OV_LOG(kOVAdLogLevelVerbose, kAddingNativeAdsMessage, static_cast<long>(count));
  const auto cache = OVAdCache::sharedCache();
  if (adPersistenceEnabled_) {
    const OVAdCache::NativeAds cachedAds = cache->nativeAdsForScrollView(cacheIdentity(), manager_.get());
    // The cached list is used only when it is non-empty and its first entry is non-null. Every
    // cached ad is then tried with no cap, and the position advances only on success, so skipped
    // ads leave no gap.
    if (!cachedAds.empty() && cachedAds.front()) {
      std::uint64_t position = 0;
      for (const auto& nativeAd : cachedAds) {
        if (fillWithNativeAd(nativeAd, position)) ++position;
      }
      return;
    }
  }
  // Fresh path: nextNativeAd is called count times and failed ads are not replaced. Passing
  // shown.size() keeps positions contiguous: with a count of 3 and the second ad invalid, two ads
  // show, at positions 0 and 1.
  OVAdCache::NativeAds shown;
  for (std::uint64_t position = 0; position < count; ++position) {
    const auto nativeAd = manager_->nextNativeAd();
    if (fillWithNativeAd(nativeAd, shown.size())) shown.push_back(nativeAd);
  }
  // Only the ads actually shown are stored, replacing this strip's entry; cached_ tells the
  // destructor to clear it.
  if (adPersistenceEnabled_) {
    cache->setNativeAds(std::move(shown), cacheIdentity(), manager_.get());
    cached_ = true;
  }
}

bool OVNativeAdScrollView::fillWithNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd, std::uint64_t position) {
  // Null, invalid and no-view cases are logged and skipped here rather than reaching addNativeAd's
  // throws, so a bad ad does not stop the loop.
  if (!nativeAd) {
    OV_LOG(kOVAdLogLevelWarn, kSkippedNilAdMessage, description().c_str(), static_cast<unsigned long>(position));
    return false;
  }
  if (!nativeAd->isAdValid()) {
    OV_LOG(kOVAdLogLevelWarn, kSkippedInvalidAdMessage, description().c_str(), describe(nativeAd).c_str());
    return false;
  }
  // An ad that is already registered needs no controller, because registerNativeAd returns early
  // for it.
  if (!nativeAd->isRegistered() && !viewController()) {
    OV_LOG(kOVAdLogLevelWarn, kSkippedNoControllerMessage, description().c_str(), describe(nativeAd).c_str());
    return false;
  }
  if (addNativeAd(nativeAd, position) == kOVNativeAdScrollViewNotFound) {
    OV_LOG(kOVAdLogLevelWarn, kSkippedNoViewMessage, description().c_str(), describe(nativeAd).c_str());
    return false;
  }
  // Registration comes after mapNativeAd, because registerNativeAd finds the view through the
  // mapping.
  registerNativeAd(nativeAd);
  return true;
}

std::uint64_t OVNativeAdScrollView::addNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd, std::uint64_t position) {
  // Throws on a null or invalid ad; fillWithNativeAd checks both before calling.
  if (!nativeAd) {
    OVAdUtility::throwExceptionWithName(platform::kInternalInconsistencyException,
                                        format(kOVNativeAdScrollViewNilAdReason, description()));
  }
  if (!nativeAd->isAdValid()) {
    const std::string reason = format(kOVNativeAdScrollViewInvalidAdReason, describe(nativeAd), description());
    OVAdUtility::throwExceptionWithName(platform::kInternalInconsistencyException, reason);
  }
  nativeAd->setIsHScroll(true);
  // The strip replaces the ad's delegate and forwards its callbacks in the delegate section.
  nativeAd->setDelegate(std::static_pointer_cast<OVNativeAdScrollView>(sharedView()));
  const auto view = childViewForNativeAd(nativeAd, position);
  // Returns NotFound before any mapping or list change, so a missing view leaves the strip as it
  // was.
  if (!view) return kOVNativeAdScrollViewNotFound;
  mapNativeAd(nativeAd, view);
  nativeAdViews_.push_back(view);
  // The content size is widened before the new page is laid out.
  setupContentSize();
  const std::uint64_t index = nativeAdCount() - 1;
  loadPage(index);
  // Only OVNativeAdView children are populated; other views stay as the provider returned them.
  populate(nativeAd, index);
  if (animationEnabled_) OVAdUtility::animateWithFadeIn({view}, nullptr);
  return index;
}

std::shared_ptr<platform::View> OVNativeAdScrollView::childViewForNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd,
                                                                           std::uint64_t position) {
  if (!childViewProvider_) {
    OVAdUtility::throwExceptionWithName(kOVNativeAdInvalidOperationException, kOVNativeAdScrollViewNoProviderReason);
  }
  return childViewProvider_(nativeAd, position);
}

void OVNativeAdScrollView::populate(const std::shared_ptr<OVNativeAd>& nativeAd, std::uint64_t index) {
  const auto views = nativeAdViews();
  if (index >= views.size()) return;
  if (const auto adView = std::dynamic_pointer_cast<OVNativeAdView>(views[index])) adView->populate(nativeAd);
}

void OVNativeAdScrollView::registerNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd) {
  // An ad that is already registered keeps its current registration.
  if (!nativeAd || nativeAd->isRegistered()) return;
  const auto view = viewForNativeAd(nativeAd);
  if (!view) return;
  std::vector<std::shared_ptr<platform::View>> clickable;
  // The ad view's own targets come first; if there are none, every interactable target under the
  // view is used, and expired weak targets are dropped.
  if (const auto adView = std::dynamic_pointer_cast<OVNativeAdView>(view)) clickable = adView->allInteractableTargets();
  if (clickable.empty()) {
    for (const auto& target : OVAdUtility::allInteractableTargets(view)) {
      if (auto strong = target.lock()) clickable.push_back(std::move(strong));
    }
  }
  const auto controller = viewController();
  // Throws; for ads that are not registered, fillWithNativeAd's controller check comes first.
  if (!controller) {
    OVAdUtility::throwExceptionWithName(platform::kInternalInconsistencyException,
                                        kOVNativeAdScrollViewNoViewControllerReason);
  }
  nativeAd->registerViewForInteraction(view, controller, clickable);
}

// ---- Geometry ----

void OVNativeAdScrollView::setFrame(platform::Rect frame) {
  platform::View::setFrame(frame);
  // Order matters: the container takes the new bounds, the pager is sized from them, then the
  // content size and page frames are set from the pager.
  if (const auto container = hitTestView_.lock()) container->setFrame(bounds());
  setupScrollViewSize();
  setupContentSize();
  loadPages();
}

void OVNativeAdScrollView::setBounds(platform::Rect bounds) {
  platform::View::setBounds(bounds);
  if (const auto container = hitTestView_.lock()) container->setFrame(this->bounds());
  setupScrollViewSize();
  setupContentSize();
  loadPages();
}

void OVNativeAdScrollView::didMoveToSuperview() {
  platform::View::didMoveToSuperview();
  setupContentSize();
  loadPages();
}

void OVNativeAdScrollView::setupScrollViewSize() {
  const platform::Rect own = bounds();
  if (const auto pager = scrollView()) {
    // Example: bounds of 320×200 at the origin with xInset_ of 10 give a pager at x 20 with a
    // width of 280.
    pager->setFrame({own.origin.x + 2.0 * xInset_, own.origin.y, own.size.width - 4.0 * xInset_, own.size.height});
  }
}

void OVNativeAdScrollView::setupContentSize() {
  if (const auto pager = scrollView()) {
    const platform::Rect frame = pager->frame();
    // The content is one pager width per ad: three ads at 280 give 840.
    pager->setContentSize({static_cast<double>(nativeAdCount()) * frame.size.width, frame.size.height});
  }
}

void OVNativeAdScrollView::loadPages() {
  const std::uint64_t count = nativeAdCount();
  for (std::uint64_t index = 0; index < count; ++index) loadPage(index);
}

void OVNativeAdScrollView::loadPage(std::uint64_t index) {
  const auto views = nativeAdViews();
  const auto pager = scrollView();
  if (index >= views.size() || !pager) return;
  const platform::Size page = pager->bounds().size;
  const auto& view = views[index];
  // Page i sits at i × width + inset/2 with width minus inset. Example: width 280 and inset 10 put
  // page 1 at x 285 with width 270, 5 points in from each side.
  view->setFrame({static_cast<double>(index) * page.width + xInset_ / 2.0, 0.0, page.width - xInset_, page.height});
  view->setContentMode(platform::ContentMode::ScaleAspectFit);
  // Added only when not already under the pager, so repeated layout does not re-add it.
  if (view->superview().get() != pager.get()) pager->addSubview(view);
}

// ---- The ads ----

std::vector<std::shared_ptr<platform::View>> OVNativeAdScrollView::nativeAdViews() const {
  // Prunes expired weak entries as a side effect, even from this const method.
  std::vector<std::shared_ptr<platform::View>> views;
  std::vector<std::weak_ptr<platform::View>> compacted;
  for (const auto& entry : nativeAdViews_) {
    if (auto view = entry.lock()) {
      compacted.push_back(view);
      views.push_back(std::move(view));
    }
  }
  nativeAdViews_ = std::move(compacted);
  return views;
}

std::uint64_t OVNativeAdScrollView::indexForNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd) const {
  const auto views = nativeAdViews();
  for (std::uint64_t index = 0; index < views.size(); ++index) {
    // A linear search that returns the NotFound sentinel when no live view maps to the ad.
    if (nativeAdForView(views[index].get()) == nativeAd) return index;
  }
  return kOVNativeAdScrollViewNotFound;
}

std::shared_ptr<platform::View> OVNativeAdScrollView::viewForNativeAd(
    const std::shared_ptr<OVNativeAd>& nativeAd) const {
  // Returns the first live view mapped to the ad.
  for (const auto& entry : nativeAdMapping_) {
    if (entry.nativeAd != nativeAd) continue;
    if (auto view = entry.view.lock()) return view;
  }
  return nullptr;
}

std::shared_ptr<OVNativeAd> OVNativeAdScrollView::nativeAdForView(const platform::View* view) const {
  for (const auto& entry : nativeAdMapping_) {
    if (const auto mapped = entry.view.lock(); mapped && mapped.get() == view) return entry.nativeAd;
  }
  return nullptr;
}

std::vector<std::shared_ptr<OVNativeAd>> OVNativeAdScrollView::nativeAds() const {
  std::vector<std::shared_ptr<OVNativeAd>> ads;
  for (const auto& view : nativeAdViews()) {
    if (auto nativeAd = nativeAdForView(view.get())) ads.push_back(std::move(nativeAd));
  }
  return ads;
}

void OVNativeAdScrollView::mapNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd,
                                       const std::shared_ptr<platform::View>& view) {
  // Dead mappings are pruned before each addition, which keeps the mapping from growing with
  // released views.
  std::erase_if(nativeAdMapping_, [](const Mapping& entry) { return entry.view.expired(); });
  nativeAdMapping_.push_back({view, nativeAd});
}

void OVNativeAdScrollView::unregisterAllNativeAds() { unregisterAllNativeAds(nativeAdViews()); }

void OVNativeAdScrollView::unregisterAllNativeAds(const std::vector<std::shared_ptr<platform::View>>& views) {
  for (const auto& view : views) {
    const auto nativeAd = nativeAdForView(view.get());
    // An ad the host had registered with a view of its own keeps that
    // registration: only the strip's own are undone.
    if (nativeAd && nativeAd->nativeAdView() == view) nativeAd->unregisterView();
  }
}

void OVNativeAdScrollView::removeAllNativeAds() { removeAllNativeAds(nativeAdViews()); }

void OVNativeAdScrollView::removeAllNativeAds(const std::vector<std::shared_ptr<platform::View>>& views) {
  unregisterAllNativeAds(views);
  for (const auto& view : views) view->removeFromSuperview();
  // Mappings and the view list are cleared only after the views are unregistered and removed from
  // the pager.
  nativeAdMapping_.clear();
  nativeAdViews_.clear();
  setupContentSize();
}

// ---- Delegate ----

void OVNativeAdScrollView::nativeAdDidClick(const std::shared_ptr<OVNativeAd>& nativeAd) {
  if (const auto listener = delegate()) listener->nativeAdDidClick(nativeAd);
}

void OVNativeAdScrollView::nativeAdDidFinishHandlingClick(const std::shared_ptr<OVNativeAd>& nativeAd) {
  if (const auto listener = delegate()) listener->nativeAdDidFinishHandlingClick(nativeAd);
}

void OVNativeAdScrollView::nativeAdWillLogImpression(const std::shared_ptr<OVNativeAd>& nativeAd) {
  if (const auto listener = delegate()) listener->nativeAdWillLogImpression(nativeAd);
}

// ---- Properties ----

std::shared_ptr<platform::ViewController> OVNativeAdScrollView::viewController() const {
  // The proxy wraps the weakly held controller; without one the result is nullptr.
  const auto proxy = OVAdViewControllerProxy::proxyWithViewController(viewController_.lock());
  return proxy ? proxy->currentViewController() : nullptr;
}

std::shared_ptr<platform::View> OVNativeAdScrollView::hitTestView() const { return hitTestView_.lock(); }

const void* OVNativeAdScrollView::cacheIdentity() const {
  // A number that no other strip of this process takes, in the cache's
  // pointer-shaped slot.
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(identity_));
}

std::string OVNativeAdScrollView::description() const {
  // Names the strip by its identity number, as every log message in this file does.
  return std::string(kNativeAdScrollViewClassName) + "(" + std::to_string(identity_) + ")";
}

}  // namespace plexora

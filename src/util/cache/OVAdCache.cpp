/*
 * Keeps ad resources in an in-memory store keyed by string and limited by total cost, alongside a
 * disk cache. create wires a repeating background timer that sweeps entries given an expiration,
 * and a memory-warning observer that empties the store and the platform's pixel and picture pools;
 * both hold the cache only weakly. Entries with an expiration are wrapped in OVAdCachedObject and
 * also recorded weakly in objectsToBeExpired_ under expiryMutex_; objectForKey unwraps them and,
 * by default, hides fetch placeholders. The typed helpers derive keys from URLs, the blurred-
 * prefix or a scroll view and manager pair, and costs from the cost functions.
 */
#include "util/cache/OVAdCache.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/CanvasStore.h"
#include "platform/media/DecompressionSession.h"
#include "platform/media/PictureMemory.h"
#include "platform/ui/Image.h"
#include "platform/ui/PixelBufferPool.h"
#include "util/cache/OVAdCachePlaceholderObject.h"
#include "util/cache/OVAdCachedObject.h"
#include "util/OVAdLogger.h"
#include "util/OVAdNotificationCenter.h"
#include "util/OVAdResourceLoader.h"
#include "util/OVAdTimer.h"
#include "util/qnv/asset/QNVAssetForCache.h"

namespace plexora {

namespace {

constexpr const char* kAdCacheReturningMessage = "Returning cached value %s for key %s";
constexpr const char* kAdCacheSettingMessage = "Setting value %s for key %s of size %lu of cost limit %lu";
constexpr const char* kCheckingExpiryMessage = "Checking if any cached objects have expired...";
constexpr const char* kExpiredMessage = "Object %s expired, removing from cache %s!";
constexpr const char* kMemoryWarningMessage = "Received memory warning, flushing cache...";
constexpr const char* kBlurredImageKeyPrefix = "blurred-";

// Blurred copies get their own key, so a URL's image and its blurred image never replace each
// other.
std::string blurredImageKey(const platform::URL& url) { return kBlurredImageKeyPrefix + url.absoluteString(); }

// Both identities in the key, so that no two pairs share one.
std::string nativeAdsKey(const void* scrollView, const void* manager) {
  // The prefix and two %p pointers fit within 64 bytes; snprintf would truncate rather than
  // overflow.
  char key[64];
  std::snprintf(key, sizeof(key), "native-ads:%p:%p", scrollView, manager);
  return key;
}

}  // namespace

std::shared_ptr<OVAdCache> OVAdCache::sharedCache() {
  // Never torn down: it is used until the process ends.
  static const auto* const cache = new std::shared_ptr<OVAdCache>(create());
  return *cache;
}

std::shared_ptr<OVAdCache> OVAdCache::create(double expirationInterval,
                                             std::shared_ptr<OVAdResourceLoader> resourceLoader,
                                             std::uint64_t diskCacheLimit) {
  if (!resourceLoader) {
    resourceLoader = OVAdResourceLoader::sharedResourceLoader();
  }
  std::shared_ptr<OVAdCache> cache(new OVAdCache(std::move(resourceLoader), diskCacheLimit));
  // start calls weak_from_this and shared_from_this, so it needs the object already owned by a
  // shared_ptr and cannot run in the constructor.
  cache->start(expirationInterval);
  return cache;
}

OVAdCache::OVAdCache(std::shared_ptr<OVAdResourceLoader> resourceLoader, std::uint64_t diskCacheLimit)
    : resourceLoader_(std::move(resourceLoader)), diskCacheLimit_(diskCacheLimit), store_(kTotalCostLimit) {}

void OVAdCache::start(double expirationInterval) {
  std::weak_ptr<OVAdCache> weakSelf = weak_from_this();
  // The timer holds only a weak pointer and keeps no cache alive; once the cache is gone its ticks
  // do nothing, and the destructor invalidates it.
  removalTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(
      expirationInterval, true, platform::DispatchQueue::global(platform::QueuePriority::Background),
      [weakSelf](const std::shared_ptr<OVAdTimer>&) {
        if (const auto self = weakSelf.lock()) {
          self->sweep();
        }
      });
  OVAdNotificationCenter::notificationCenterForObject(shared_from_this())
      ->addNotificationWithName(platform::kApplicationDidReceiveMemoryWarningNotification,
                                [weakSelf](const platform::Notification&) {
                                  if (const auto self = weakSelf.lock()) {
                                    OV_LOG(kOVAdLogLevelDebug, kMemoryWarningMessage);
                                    self->wipeInMemoryCache();
                                    // The freed images' pixels too, and the video frames'.
                                    platform::PixelBufferPool::shared().clear();
                                    platform::CanvasStore::shared().clear();
                                    platform::DecompressionSession::releaseIdlePictures();
                                    platform::PictureMemory::shared().releaseUnusedBlocks();
                                  }
                                });
}

OVAdCache::~OVAdCache() {
  // shared_from_this no longer works in a destructor, so the observers are removed by address.
  OVAdNotificationCenter::removeAllObserversForObject(this);
  if (removalTimer_) {
    removalTimer_->invalidate();
  }
}

std::string OVAdCache::description() const {
  char text[48];
  std::snprintf(text, sizeof(text), "<OVAdCache: %p>", static_cast<const void*>(this));
  return text;
}

OVAdCacheValue OVAdCache::objectForKey(const std::string& key) const { return objectForKey(key, true); }

// An empty key gives an empty value. An entry stored with an expiration comes back as its inner
// object; a placeholder comes back empty unless filterPlaceholder is false, when the caller gets
// the placeholder itself.
OVAdCacheValue OVAdCache::objectForKey(const std::string& key, bool filterPlaceholder) const {
  if (key.empty()) {
    return {};
  }
  OVAdCacheValue value = store_.objectForKey(key);
  if (const auto wrapper = value.as<OVAdCachedObject>()) {
    value = wrapper->object();
  } else if (filterPlaceholder && value.as<OVPlaceholderObject>()) {
    value = {};
  }
  OV_LOG(kOVAdLogLevelVerbose, kAdCacheReturningMessage, value.description().c_str(), key.c_str());
  return value;
}

void OVAdCache::setObject(OVAdCacheValue object, const std::string& key, std::size_t cost) {
  if (key.empty()) {
    return;
  }
  // Setting an empty value removes the key instead of storing nothing.
  if (!object) {
    store_.removeObjectForKey(key);
    return;
  }
  OV_LOG(kOVAdLogLevelVerbose, kAdCacheSettingMessage, object.description().c_str(), key.c_str(),
         static_cast<unsigned long>(cost), static_cast<unsigned long>(store_.totalCostLimit()));
  // cost is weighed against the store's total cost limit, kTotalCostLimit, given to it at
  // construction.
  store_.setObject(std::move(object), key, cost);
}

void OVAdCache::setObjectWithExpiration(OVAdCacheValue object, const std::string& key, double expiration) {
  setObject(std::move(object), key, 0, expiration);
}

void OVAdCache::setObject(OVAdCacheValue object, const std::string& key, std::size_t cost, double expiration) {
  if (key.empty()) {
    return;
  }
  // Even an empty object is wrapped, so unlike the three-argument setObject this stores an entry
  // rather than removing the key.
  auto wrapper = std::make_shared<OVAdCachedObject>(std::move(object), expiration);
  // Storing and recording under expiryMutex_ keeps a sweep from running between the two.
  std::lock_guard lock(expiryMutex_);
  setObject(wrapper, key, cost);
  // The record is weak: an entry evicted or replaced in the store, once released, drops out at the
  // next sweep.
  objectsToBeExpired_[key] = wrapper;
}

void OVAdCache::removeObjectForKeyIfSame(const std::string& key, const OVAdCacheValue& expected) {
  store_.removeObjectForKeyIfSame(key, expected);
}

void OVAdCache::sweep() {
  // Released after the lock: a value's destructor may use the cache.
  std::vector<std::shared_ptr<OVAdCachedObject>> expired;
  std::lock_guard lock(expiryMutex_);
  if (objectsToBeExpired_.empty()) {
    return;
  }
  const double now = platform::Clock::current()->wallTime();
  OV_LOG(kOVAdLogLevelVerbose, kCheckingExpiryMessage);
  for (auto record = objectsToBeExpired_.begin(); record != objectsToBeExpired_.end();) {
    auto wrapper = record->second.lock();
    // An entry stays while its expiration is at or after the wall time, so expiration is an
    // absolute time: with expiration 100, now 100 keeps it and now 100.5 removes it.
    if (wrapper && wrapper->expiration() >= now) {
      ++record;
      continue;
    }
    if (wrapper) {
      OV_LOG(kOVAdLogLevelDebug, kExpiredMessage, wrapper->object().description().c_str(), description().c_str());
      // Only if the same wrapper is still stored: a newer value under that key stays.
      store_.removeObjectForKeyIfSame(record->first, wrapper);
      expired.push_back(std::move(wrapper));
    }
    // Records whose entry is already released are dropped too.
    record = objectsToBeExpired_.erase(record);
  }
}

void OVAdCache::wipeInMemoryCache() { store_.removeAllObjects(); }

void OVAdCache::wipeCache() {
  wipeDiskCache();
  wipeInMemoryCache();
}

// ---- Typed entries ----

std::shared_ptr<platform::Image> OVAdCache::imageForURL(const platform::URL& url) const {
  return objectForKey(url.absoluteString()).as<platform::Image>();
}

void OVAdCache::setImage(std::shared_ptr<platform::Image> image, const platform::URL& url) {
  // Cost is taken before image is moved into setObject.
  const std::size_t cost = costForImage(image.get());
  setObject(std::move(image), url.absoluteString(), cost);
}

void OVAdCache::setAVAsset(std::shared_ptr<QNVAssetForCache> asset, const platform::URL& url) {
  const std::size_t cost = costForAVAsset(asset.get());
  setObject(std::move(asset), url.absoluteString(), cost);
}

std::shared_ptr<platform::Image> OVAdCache::blurredImageForURL(const platform::URL& url) const {
  return objectForKey(blurredImageKey(url)).as<platform::Image>();
}

void OVAdCache::setBlurredImage(std::shared_ptr<platform::Image> image, const platform::URL& url) {
  // A blurred image is costed by its pixel dimensions, a plain one by its size.
  const std::size_t cost = costForCIImage(image.get());
  setObject(std::move(image), blurredImageKey(url), cost);
}

OVAdCache::NativeAds OVAdCache::nativeAdsForScrollView(const void* scrollView, const void* manager) const {
  // A missing entry, or one of another type, gives an empty list.
  const auto nativeAds = objectForKey(nativeAdsKey(scrollView, manager)).as<const NativeAds>();
  return nativeAds ? *nativeAds : NativeAds();
}

void OVAdCache::setNativeAds(NativeAds nativeAds, const void* scrollView, const void* manager) {
  // Cost 0: the list does not weigh against the cost limit.
  setObject(std::make_shared<const NativeAds>(std::move(nativeAds)), nativeAdsKey(scrollView, manager), 0);
}

}  // namespace plexora

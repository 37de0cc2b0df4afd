#include "util/OVAdWebProcessWarmUp.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>

#include "adapters/views/contentcontainer/OVAdContentContainerPageView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/web/WebEngine.h"
#include "util/OVAdLogger.h"

namespace plexora {

namespace {

constexpr const char* kWarmUpFailedFormat = "The web engine could not be started ahead of the first page: %s";

// Pixels of an ad's page; a size that is no size becomes zero, which the
// engine makes a pixel.
std::uint32_t pagePixels(double points) {
  const double pixels = std::round(points * OVAdContentContainerPageView::kAdPixelsPerPoint);
  return pixels > 0 && pixels < UINT32_MAX ? static_cast<std::uint32_t>(pixels) : 0u;
}

}  // namespace

OVAdInstalledFunction<void(std::uint32_t, std::uint32_t)>& OVAdWebProcessWarmer() {
  static OVAdInstalledFunction<void(std::uint32_t, std::uint32_t)> instance;
  static std::once_flag installed;
  std::call_once(installed, [] { instance.install(platform::WebEngine::warmUp); });
  return instance;
}

void OVAdWarmUpWebProcess(platform::Size pageSize) {
  if (!platform::DispatchQueue::isMainThread()) {
    return;
  }
  // Only a head start: an engine that cannot start fails the first page,
  // which tells its delegate, not the making of the ad.
  try {
    OVAdWebProcessWarmer()(pagePixels(pageSize.width), pagePixels(pageSize.height));
  } catch (const std::exception& failure) {
    OV_LOG(kOVAdLogLevelError, kWarmUpFailedFormat, failure.what());
  }
}

}  // namespace plexora

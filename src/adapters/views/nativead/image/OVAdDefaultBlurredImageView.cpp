/*
 * Shows an ad image over a blurred backdrop that fills whatever space the image's aspect ratio
 * leaves in the view. setupViews builds the aspect-fill image view and, once, a renderer whose
 * view sits beneath it. updateNeedsImageBlurring compares the frame and image ratios. updateView
 * then either lets the image fill the bounds, or fits it with infoForRequestedSize and has the
 * renderer draw the blurred image across the whole area. Every geometry and image setter goes
 * through updateView, which acts only when told something changed.
 */
#include "adapters/views/nativead/image/OVAdDefaultBlurredImageView.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "adapters/views/nativead/image/OVAdImageOpenGLRenderer.h"
#include "adapters/views/nativead/image/OVAdImageSoftwareRenderer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "plexora/OVAdSettings.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdDevice.h"
#include "util/OVAdLogger.h"

namespace plexora {
namespace {

constexpr const char* kBlurredImageViewClassName = "OVAdBlurredImageView";
constexpr const char* kUsingOpenGLMessage = "OVAdBlurredImageView using OpenGL renderer...";
constexpr const char* kUsingSoftwareMessage = "OVAdBlurredImageView using software renderer...";
constexpr const char* kNeedsBlurringMessage =
    "<%s: %p> has extra space and will blur its image to fill the space. Frame ratio: %f (%s), Image ratio: %f "
    "(%s).";

// This platform has no Metal device: the choice never falls on Metal.
constexpr bool kMetalDevicePresent = false;

// Ratios closer than this, relative to their sum, count as the same.
constexpr double kAspectRatioTolerance = 0.025;
// Points the image overlaps the backdrop on each side that meets it, so no
// seam shows between them.
constexpr double kBackdropOverlap = 2.0;
constexpr std::int64_t kHardwareRenderingRestrictedDeviceModel = 6;

// Relative test: 1.2 against 1.22 gives 0.02 / 2.42, about 0.008, which is under 0.025, so the two
// match. With a zero side or a subnormal difference the quotient means nothing, so the difference
// is instead held against epsilon times the smallest normal double.
bool nearlyEqual(double a, double b, double epsilon) {
  if (a == b) return true;
  const double difference = std::abs(a - b);
  constexpr double smallestNormal = std::numeric_limits<double>::min();
  if (a != 0 && b != 0 && difference >= smallestNormal) {
    return difference / (std::abs(a) + std::abs(b)) < epsilon;
  }
  return difference < epsilon * smallestNormal;
}

// Only a ratio of two finite positive sides compares.
double aspectRatio(platform::Size size) {
  // A zero height yields infinity or NaN here; both fail the test below and become quiet NaN,
  // which updateNeedsImageBlurring reads as no blur.
  const double ratio = size.width / size.height;
  return std::isfinite(ratio) && ratio > 0 ? ratio : std::numeric_limits<double>::quiet_NaN();
}

std::string sizeString(platform::Size size) {
  char text[64];
  std::snprintf(text, sizeof text, "{%g, %g}", size.width, size.height);
  return text;
}

}  // namespace

// call_once installs the default factory a single time even when several threads ask at once, and
// every caller shares the same Maker.
OVAdBlurredImageView::Maker& OVAdBlurredImageView::maker() {
  static Maker instance;
  static std::once_flag installed;
  std::call_once(installed, [] {
    instance.install([]() -> std::shared_ptr<OVAdBlurredImageView> { return OVAdDefaultBlurredImageView::create(); });
  });
  return instance;
}

std::shared_ptr<OVAdDefaultBlurredImageView> OVAdDefaultBlurredImageView::create() { return create(nullptr, nullptr); }

std::shared_ptr<OVAdDefaultBlurredImageView> OVAdDefaultBlurredImageView::create(
    std::shared_ptr<platform::Image> image, std::shared_ptr<platform::Image> blurredImage) {
  auto view = std::make_shared<OVAdDefaultBlurredImageView>();
  view->setClipsToBounds(true);
  // Set directly rather than through the setters, so no layout and no load report happen before
  // the view is placed.
  view->image_ = std::move(image);
  view->blurredImage_ = std::move(blurredImage);
  return view;
}

bool OVAdDefaultBlurredImageView::isHardwareRenderingRestrictedDevice() {
  return OVAdDevice::deviceModel() == kHardwareRenderingRestrictedDeviceModel;
}

std::shared_ptr<platform::View> OVAdDefaultBlurredImageView::blurredImageView() const {
  return imageRenderer_ ? imageRenderer_->imageView() : nullptr;
}

std::shared_ptr<OVAdImageContext> OVAdDefaultBlurredImageView::ciContext() const {
  return imageRenderer_ ? imageRenderer_->ciContext() : nullptr;
}

// The software renderer is the fallback for every path that does not return a GL renderer.
std::shared_ptr<OVAdImageRenderer> OVAdDefaultBlurredImageView::createImageRenderer() const {
  const auto kind = OVAdChooseImageRenderer(OVAdSettings::mediaViewRenderingMethod(),
                                            OVAdDevice::systemVersionIsGreaterThanOrEqualToiOS9(), kMetalDevicePresent,
                                            OVAdConfigManager::sharedManager()->isMetalImageRendererEnabled());
  switch (kind) {
    case OVAdImageRendererKind::Metal:
      // Never chosen without a Metal device; were it, GL would stand in.
      [[fallthrough]];
    case OVAdImageRendererKind::OpenGL:
      // Without a GL context the backdrop is drawn in software rather than
      // not at all.
      if (auto renderer = OVAdImageOpenGLRenderer::create()) {
        OV_LOG(kOVAdLogLevelPlain, "%s", kUsingOpenGLMessage);
        return renderer;
      }
      break;
    case OVAdImageRendererKind::Software:
      break;
  }
  OV_LOG(kOVAdLogLevelPlain, "%s", kUsingSoftwareMessage);
  return OVAdImageSoftwareRenderer::create();
}

void OVAdDefaultBlurredImageView::setupViews() {
  // Held weakly and kept alive by the subview list; if it is gone, a new one is built and added.
  auto imageView = imageView_.lock();
  if (!imageView) {
    imageView = std::make_shared<platform::ImageView>(image_);
    imageView->setContentMode(platform::ContentMode::ScaleAspectFill);
    addSubview(imageView);
    imageView_ = imageView;
  }
  imageView->setImage(image_);
  updateNeedsImageBlurring();
  if (!imageRenderer_) {
    imageRenderer_ = createImageRenderer();
    // Placed below the image view, so the backdrop shows only where the image does not cover.
    insertSubviewBelow(imageRenderer_->imageView(), imageView);
  }
}

void OVAdDefaultBlurredImageView::updateNeedsImageBlurring() {
  // Example: a 300 by 250 frame (1.2) and a 1200 by 628 image (about 1.911) differ by 0.711 over a
  // sum of 3.111, about 0.23, which is above tolerance, so the view blurs.
  const platform::Size frameSize = frame().size;
  const double frameRatio = aspectRatio(frameSize);
  const double imageRatio = image_ ? aspectRatio(image_->size()) : std::numeric_limits<double>::quiet_NaN();
  if (std::isnan(frameRatio) || std::isnan(imageRatio)) {
    needsImageBlurring_ = false;
    return;
  }
  needsImageBlurring_ = !nearlyEqual(imageRatio, frameRatio, kAspectRatioTolerance);
  if (needsImageBlurring_) {
    OV_LOG(kOVAdLogLevelVerbose, kNeedsBlurringMessage, kBlurredImageViewClassName, static_cast<const void*>(this), frameRatio,
           sizeString(frameSize).c_str(), imageRatio, sizeString(image_->size()).c_str());
  }
}

// Returns empty info when there is no image or the size is unusable. Example: a 1200 by 628 image
// (height over width about 0.5233) in 300 by 250 is floor(157.0) = 157 tall at full width, which
// fits, so the offset is {0, floor(93 / 2) = 46} and the size {300, 157}.
OVAspectRatioInfo OVAdDefaultBlurredImageView::infoForRequestedSize(platform::Size size) const {
  if (!image_) return {};
  const double ratio = image_->size().height / image_->size().width;
  const bool usable = std::isfinite(ratio) && ratio > 0 && std::isfinite(size.width) && std::isfinite(size.height) &&
                      size.width > 0 && size.height > 0;
  if (!usable) return {};
  const double fullWidthHeight = std::floor(size.width * ratio);
  if (fullWidthHeight <= size.height) {
    return {{0, std::floor(std::floor((size.height - fullWidthHeight) / 2))},
            {std::floor(size.width), fullWidthHeight}};
  }
  // Taller than the frame: fitted by the height, centred across, so
  // nothing of it falls outside the view.
  const double fullHeightWidth = std::floor(size.height / ratio);
  // Example: a 600 by 1200 image (ratio 2) in 300 by 250 becomes floor(250 / 2) = 125 wide, at
  // offset x floor(175 / 2) = 87.
  return {{std::floor((size.width - fullHeightWidth) / 2), 0}, {fullHeightWidth, std::floor(size.height)}};
}

void OVAdDefaultBlurredImageView::updateView(bool changed) {
  if (!changed) return;
  setupViews();
  const auto imageView = imageView_.lock();
  const platform::Rect area = bounds();
  if (needsImageBlurring_) {
    const OVAspectRatioInfo info = infoForRequestedSize(area.size);
    // Spanning the width leaves bands above and below, so the overlap stretches the image
    // vertically. In the 300 by 250 example the frame becomes {0, 44, 300, 161}.
    const bool acrossTheWidth = info.imageSize.width >= std::floor(area.width());
    if (acrossTheWidth) {
      imageView->setFrame(platform::Rect(0, info.offset.y - kBackdropOverlap, info.imageSize.width,
                                         info.imageSize.height + 2 * kBackdropOverlap));
    } else {
      imageView->setFrame(platform::Rect(info.offset.x - kBackdropOverlap, 0,
                                         info.imageSize.width + 2 * kBackdropOverlap, info.imageSize.height));
    }
    imageRenderer_->imageView()->setFrame(area);
    // A zero-size area passes nullptr instead of the blurred image.
    imageRenderer_->renderCIImage(area.size == platform::Size{} ? nullptr : blurredImage_);
  } else {
    imageView->setFrame(area);
  }
}

void OVAdDefaultBlurredImageView::setFrame(platform::Rect frame) {
  const platform::Rect previous = this->frame();
  OVAdBlurredImageView::setFrame(frame);
  // An unchanged or empty frame skips the rebuild; layoutSubviews rebuilds regardless.
  updateView(frame != previous && !frame.isEmpty());
}

void OVAdDefaultBlurredImageView::setBounds(platform::Rect bounds) {
  const platform::Rect previous = this->bounds();
  OVAdBlurredImageView::setBounds(bounds);
  updateView(bounds != previous && !bounds.isEmpty());
}

void OVAdDefaultBlurredImageView::layoutSubviews() {
  OVAdBlurredImageView::layoutSubviews();
  updateView(true);
}

void OVAdDefaultBlurredImageView::setImage(std::shared_ptr<platform::Image> image) {
  // Pointer identity decides the change. The load report follows any non-null image, even when the
  // same one is set again.
  const bool changed = image != image_;
  const bool shows = image != nullptr;
  image_ = std::move(image);
  updateView(changed);
  if (shows) reportLoad();
}

void OVAdDefaultBlurredImageView::setBlurredImage(std::shared_ptr<platform::Image> blurredImage) {
  const bool changed = blurredImage != blurredImage_;
  blurredImage_ = std::move(blurredImage);
  updateView(changed);
}

void OVAdDefaultBlurredImageView::reportLoad() {
  // The backdrop usually follows the image in the same turn; the report
  // waits for it, as a display pass would.
  const std::weak_ptr<OVAdDefaultBlurredImageView> weakSelf =
      std::static_pointer_cast<OVAdDefaultBlurredImageView>(sharedView());
  // The block holds only a weak reference. A view freed before the block runs is skipped, and so
  // is one whose image was cleared in the meantime.
  platform::DispatchQueue::main()->async([weakSelf] {
    const auto self = weakSelf.lock();
    if (!self || !self->image()) return;
    if (const auto listener = self->delegate_.lock()) listener->blurredImageViewDidLoad(self);
  });
}

}  // namespace plexora

/*
 * Draws the ad choices badge that sits in a corner of an ad view. With an icon, the badge shows
 * the icon plus a label and can grow sideways by a fixed step to show its text; without one, it
 * shows a fixed "Sponsored" text label. Every factory funnels into `initWithViewController`, which
 * creates the shared instance and its browser delegate and then configures the subviews in
 * `updateViews`. `updateFrameFromSuperview` pins the badge to a corner of its superview, and each
 * real frame change re-lays the subviews and rebuilds the rounded mask. A tap either expands a
 * collapsed badge or opens the link in a browser controller, whose events are passed on to the
 * badge's delegate.
 */
#include "plexora/OVAdChoicesView.h"

#include <cstdio>

#include "adapters/OVNativeAdDataModel.h"
#include "internal/browser/OVAdSafariViewController.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "plexora/OVAdImage.h"
#include "plexora/OVNativeAd.h"
#include "plexora/OVNativeAdViewAttributes.h"
#include "util/OVAdLogger.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

constexpr const char* kAdChoicesViewClassName = "OVAdChoicesView";
constexpr const char* kIconLoadedMessage = "loaded ad choices icon: %ux%u";
constexpr const char* kNoLinkMessage = "AdChoices link url was not set on %s";

constexpr double kAdChoicesViewIconInset = 4.0;
// The width the badge gains when extended and loses when collapsed. It also sets how far the mask
// reaches past the badge.
constexpr double kExtensionStep = 60.0;
constexpr double kIconBadgeSide = 20.0;
constexpr double kTextBadgeWidth = 50.0;
constexpr double kTextBadgeHeight = 15.0;
constexpr double kIconModeFontSize = 10.0;
constexpr double kTextModeFontSize = 8.0;
constexpr double kMaskCornerRadius = 5.0;
constexpr double kLabelFadeDuration = 0.125;
constexpr double kFrameChangeDuration = 0.25;
constexpr double kCollapseDelay = 2.0;

constexpr platform::Color kDefaultBackground = platform::Color::grey(0.0, 0.7);

// Right-hand corners grow to the left; the others grow to the right and
// move their content with them.
bool isRightCorner(platform::RectCorner corner) {
  return corner == platform::kRectCornerTopRight || corner == platform::kRectCornerBottomRight;
}

}  // namespace

// Hands the browser's events on to the badge's delegate.
class OVAdChoicesView::BrowserDelegate final : public OVAdSafariViewControllerDelegate {
 public:
  // Holds the badge weakly, so a browser that is still open does not keep the badge alive.
  explicit BrowserDelegate(std::weak_ptr<OVAdChoicesView> badge) : badge_(std::move(badge)) {}

  void willPresentViewController(const std::shared_ptr<platform::ViewController>& viewController) override {
    forward([&](OVAdChoicesViewDelegate& delegate, const std::shared_ptr<OVAdChoicesView>& badge) {
      delegate.adChoicesViewWillPresentViewController(badge, viewController);
    });
  }
  void viewControllerCompleted(const std::shared_ptr<platform::ViewController>& viewController) override {
    forward([&](OVAdChoicesViewDelegate& delegate, const std::shared_ptr<OVAdChoicesView>& badge) {
      delegate.adChoicesViewViewControllerCompleted(badge, viewController);
    });
  }
  void viewControllerDismissed(const std::shared_ptr<platform::ViewController>& viewController) override {
    forward([&](OVAdChoicesViewDelegate& delegate, const std::shared_ptr<OVAdChoicesView>& badge) {
      delegate.adChoicesViewViewControllerDismissed(badge, viewController);
    });
  }

 private:
  template <typename Call>
  void forward(const Call& call) {
    // If the badge or its delegate is already gone, the browser event is dropped without notice.
    const auto badge = badge_.lock();
    if (!badge) return;
    if (const auto delegate = badge->delegate_.lock()) call(*delegate, badge);
  }

  std::weak_ptr<OVAdChoicesView> badge_;
};

// Requires a `Passkey`, which the factories below supply; the badge starts with a zero frame until
// it is pinned to a corner.
OVAdChoicesView::OVAdChoicesView(Passkey) : platform::View(platform::Rect::zero()) {}

OVAdChoicesView::~OVAdChoicesView() = default;

// Without an ad, the default badge is built from a fake native ad.
std::shared_ptr<OVAdChoicesView> OVAdChoicesView::init() { return initWithNativeAd(OVNativeAd::fakeNativeAd()); }

std::shared_ptr<OVAdChoicesView> OVAdChoicesView::initWithNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd) {
  return initWithNativeAd(nativeAd, true);
}

std::shared_ptr<OVAdChoicesView> OVAdChoicesView::initWithNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd,
                                                                   bool expandable) {
  // A null ad gives null attributes.
  return initWithNativeAd(nativeAd, expandable, nativeAd ? nativeAd->adViewAttributes() : nullptr);
}

namespace {
std::string clientTokenOf(const std::shared_ptr<OVNativeAd>& nativeAd) {
  if (!nativeAd || !nativeAd->dataModel()) return "";
  return nativeAd->dataModel()->inlineClientToken().value_or("");
}
}  // namespace

std::shared_ptr<OVAdChoicesView> OVAdChoicesView::initWithNativeAd(
    const std::shared_ptr<OVNativeAd>& nativeAd, bool expandable,
    const std::shared_ptr<OVNativeAdViewAttributes>& attributes) {
  // With no ad, the badge has no icon, link or text and so falls into text mode.
  if (!nativeAd) return initWithViewController(nullptr, "", nullptr, std::nullopt, std::nullopt, attributes, expandable);
  return initWithViewController(nullptr, clientTokenOf(nativeAd), nativeAd->adChoicesIcon(),
                                nativeAd->adChoicesLinkURL(), nativeAd->adChoicesText(), attributes, expandable);
}

std::shared_ptr<OVAdChoicesView> OVAdChoicesView::initWithViewController(
    const std::shared_ptr<platform::ViewController>& viewController, const std::string& inlineClientToken,
    std::shared_ptr<OVAdImage> adChoicesIcon, std::optional<platform::URL> adChoicesLinkURL,
    std::optional<std::string> adChoicesText, const std::shared_ptr<OVNativeAdViewAttributes>& attributes,
    bool expandable) {
  auto badge = std::make_shared<OVAdChoicesView>(Passkey{});
  // The badge must be a shared pointer before the delegate can hold a weak reference to it, and
  // the delegate must exist before `updateViews` wires up taps.
  badge->browserDelegate_ = std::make_shared<BrowserDelegate>(badge);
  badge->updateViews(OVAdViewControllerProxy::proxyWithViewController(viewController), inlineClientToken,
                     std::move(adChoicesIcon), std::move(adChoicesLinkURL), std::move(adChoicesText), attributes,
                     expandable);
  return badge;
}

std::shared_ptr<OVAdChoicesView> OVAdChoicesView::sharedBadge() {
  return std::static_pointer_cast<OVAdChoicesView>(sharedView());
}

void OVAdChoicesView::updateViews(const std::shared_ptr<OVAdViewControllerProxy>& viewController,
                                  const std::string& token, std::shared_ptr<OVAdImage> icon,
                                  std::optional<platform::URL> link, std::optional<std::string> text,
                                  const std::shared_ptr<OVNativeAdViewAttributes>& attributes, bool expandable) {
  // An expandable badge starts collapsed, at zero extension. A non-expandable one counts as
  // already extended and is permanently widened by the extension amount.
  expandable_ = expandable;
  extended_ = !expandable;
  viewController_ = viewController;
  inlineClientToken_ = token;
  adChoicesIcon_ = std::move(icon);
  adChoicesLinkURL_ = std::move(link);
  adChoicesText_ = std::move(text);
  attributes_ = attributes;

  setBackgroundColor(attributes && attributes->adChoicesBackgroundColor ? *attributes->adChoicesBackgroundColor
                                                                         : kDefaultBackground);
  // The badge is hidden only when the attributes ask for it; otherwise it is shown again, even if
  // it was hidden before.
  setHidden(attributes && attributes->adChoicesIsHidden);

  // Icon mode: any text-mode label is dropped, and the icon view is created once, inset 4 points
  // from the current bounds.
  if (adChoicesIcon_) {
    if (const auto label = label_.lock()) label->removeFromSuperview();
    label_.reset();
    auto iconView = sponsoredImageView_.lock();
    if (!iconView) {
      iconView =
          std::make_shared<platform::ImageView>(bounds().insetBy(kAdChoicesViewIconInset, kAdChoicesViewIconInset));
      addSubview(iconView);
      sponsoredImageView_ = iconView;
    }
    // For a left corner, the badge widens rightward and the icon shifts by the same amount, so the
    // text label sits to the icon's left.
    if (!isRightCorner(corner_)) {
      platform::Rect widened = frame();
      widened.size.width += extensionAmount();
      platform::View::setFrame(widened);
      iconView->setFrame(iconView->frame().offsetBy(extensionAmount(), 0));
    }
    iconView->setContentMode(platform::ContentMode::ScaleAspectFit);
    iconView->setUserInteractionEnabled(true);
    loadIconImage();
    // The label is created after the icon view because `labelFrame` reads the icon's width.
    const auto label = generateLabel();
    addSubview(label);
    label_ = label;
    updateMask();
    extend(!expandable_, false, true);
    // `updateViews` can run again through `setNativeAd`, so the flag keeps taps from being handled
    // more than once.
    if (!tapRecognizerAdded_) {
      tapRecognizerAdded_ = true;
      // The recognizer captures the badge weakly, so attaching it does not keep the badge alive.
      const std::weak_ptr<OVAdChoicesView> weakSelf = sharedBadge();
      addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer&) {
        if (const auto self = weakSelf.lock()) self->sponsoredImageTapped();
      }));
    }
  } else {
    if (const auto iconView = sponsoredImageView_.lock()) iconView->removeFromSuperview();
    sponsoredImageView_.reset();
    auto label = label_.lock();
    if (!label) {
      // Text mode: the "Sponsored" label is created once, fills the bounds, and is never replaced
      // by later calls.
      label = std::make_shared<platform::Label>(bounds());
      label->setText(kOVAdChoicesSponsoredText);
      label->setTextColor(platform::Color::white());
      label->setFont(platform::Font::systemFont(kTextModeFontSize));
      label->setTextAlignment(platform::TextAlignment::Center);
      label->setFrame(bounds());
      addSubview(label);
      label_ = label;
    }
  }
  // Each configuration ends pinned to the top-right corner, whatever corner was set before.
  setCorner(platform::kRectCornerTopRight);
}

void OVAdChoicesView::loadIconImage() {
  if (!adChoicesIcon_) return;
  auto self = sharedBadge();
  // The callback holds the badge strongly until the image arrives. A null image still clears the
  // icon view.
  adChoicesIcon_->loadImageAsyncWithBlock([self](const std::shared_ptr<platform::Image>& image) {
    if (image) OV_LOG(kOVAdLogLevelVerbose, kIconLoadedMessage, image->pixelWidth(), image->pixelHeight());
    if (const auto iconView = self->sponsoredImageView_.lock()) iconView->setImage(image);
  });
}

std::shared_ptr<platform::Label> OVAdChoicesView::generateLabel() const {
  auto label = std::make_shared<platform::Label>(labelFrame());
  label->setFont(platform::Font::systemFont(kIconModeFontSize));
  label->setText(adChoicesText_.value_or(kOVAdChoicesDefaultText));
  const auto attributes = attributes_.lock();
  label->setTextColor(attributes && attributes->adChoicesTitleColor ? *attributes->adChoicesTitleColor
                                                                     : platform::Color::white());
  return label;
}

// Example: with bounds 80 wide and an icon 12 wide, a right corner gives x = 20 and width 60; a
// left corner gives x = 4 and width 80 − 12 − 8 = 60.
platform::Rect OVAdChoicesView::labelFrame() const {
  const platform::Rect area = bounds();
  const auto iconView = sponsoredImageView_.lock();
  const double iconWidth = iconView ? iconView->frame().size.width : 0.0;
  if (isRightCorner(corner_)) {
    const double x = 8 + iconWidth;
    return {x, area.origin.y, area.size.width - x, area.size.height};
  }
  return {4, area.origin.y, area.size.width - iconWidth - 8, area.size.height};
}

// An expandable badge grows only through `extend`, so its base amount is 0. A fixed badge keeps
// the full step built in.
double OVAdChoicesView::extensionAmount() const { return expandable_ ? 0.0 : kExtensionStep; }

// Icon badges come out 80×20 when fixed or 20×20 when expandable. Text badges are 50×15.
double OVAdChoicesView::badgeWidth() const { return adChoicesIcon_ ? extensionAmount() + kIconBadgeSide : kTextBadgeWidth; }

double OVAdChoicesView::badgeHeight() const { return adChoicesIcon_ ? kIconBadgeSide : kTextBadgeHeight; }

// A link alone does not count; the icon must exist too.
bool OVAdChoicesView::isAdChoicesIconAvailable() const { return adChoicesLinkURL_.has_value() && adChoicesIcon_; }

void OVAdChoicesView::updateView(bool changed) {
  if (!changed) return;
  const platform::Rect area = bounds();
  const auto label = label_.lock();
  if (adChoicesIcon_) {
    if (const auto iconView = sponsoredImageView_.lock()) {
      // The icon is a square of the height minus both insets; for example, a 20-point-tall badge
      // gives a 12-point icon.
      const double side = area.size.height - 2 * kAdChoicesViewIconInset;
      const double shift = isRightCorner(corner_) ? 0.0 : extensionAmount();
      iconView->setFrame(
          {area.origin.x + kAdChoicesViewIconInset + shift, area.origin.y + kAdChoicesViewIconInset, side, side});
      bringSubviewToFront(iconView);
    }
    if (label) label->setFrame(labelFrame());
  } else if (label) {
    label->setFrame(area);
  }
}

void OVAdChoicesView::setFrame(platform::Rect frame) {
  // An unchanged or empty frame skips the subview relayout, but the mask is rebuilt regardless.
  const bool changed = frame != this->frame() && !frame.isEmpty();
  platform::View::setFrame(frame);
  updateView(changed);
  updateMask();
}

void OVAdChoicesView::setBounds(platform::Rect bounds) {
  const bool changed = bounds != this->bounds() && !bounds.isEmpty();
  platform::View::setBounds(bounds);
  updateView(changed);
  updateMask();
}

// Rounds only the corner opposite the one the badge is pinned to, which is the corner facing into
// the ad. Any other corner value rounds all corners.
platform::RectCorner OVAdChoicesView::maskCornerForCurrentState() const {
  switch (corner_) {
    case platform::kRectCornerTopLeft: return platform::kRectCornerBottomRight;
    case platform::kRectCornerTopRight: return platform::kRectCornerBottomLeft;
    case platform::kRectCornerBottomLeft: return platform::kRectCornerTopRight;
    case platform::kRectCornerBottomRight: return platform::kRectCornerTopLeft;
    default: return platform::kRectCornerAllCorners;
  }
}

void OVAdChoicesView::updateMask() {
  // The mask reaches a step beyond the side the badge grows toward, so an
  // expansion never uncovers an unmasked edge.
  const double left = isRightCorner(corner_) ? 0.0 : kExtensionStep;
  const double right = isRightCorner(corner_) ? kExtensionStep : 0.0;
  const platform::Rect area = bounds();
  // Example: with 20×20 bounds at a right corner, the mask is (0, 0, 80, 20); at a left corner it
  // is (-60, 0, 140, 20).
  setMask(platform::RoundedCornerMask{
      {area.origin.x - left, area.origin.y, area.size.width + right + 2 * left, area.size.height},
      maskCornerForCurrentState(),
      kMaskCornerRadius});
}

// For left corners, the width is chosen so that the caller's x becomes minus the extension, which
// is 0 for a text badge. For right corners, the badge's right edge meets the superview's right
// edge.
double OVAdChoicesView::relativeWidth(platform::Size size, platform::RectCorner corner) const {
  switch (corner) {
    case platform::kRectCornerTopLeft:
    case platform::kRectCornerBottomLeft:
      return adChoicesIcon_ ? extensionAmount() + size.width : size.width;
    case platform::kRectCornerTopRight:
    case platform::kRectCornerBottomRight:
      return badgeWidth();
    default:
      return 0.0;
  }
}

// Top corners make y equal to 0. Bottom corners place the badge's bottom edge on the superview's
// bottom edge.
double OVAdChoicesView::relativeHeight(platform::Size size, platform::RectCorner corner) const {
  switch (corner) {
    case platform::kRectCornerTopLeft:
    case platform::kRectCornerTopRight:
      return size.height;
    case platform::kRectCornerBottomLeft:
    case platform::kRectCornerBottomRight:
      return badgeHeight();
    default:
      return 0.0;
  }
}

void OVAdChoicesView::updateFrameFromSuperview() { updateFrameFromSuperview(platform::kRectCornerTopRight); }

void OVAdChoicesView::updateFrameFromSuperview(platform::RectCorner corner) {
  // The all-corners value is refused by throwing before any state changes.
  if (corner == platform::kRectCornerAllCorners) {
    char reason[128];
    std::snprintf(reason, sizeof reason, kOVAdChoicesAllCornersReason, kAdChoicesViewClassName);
    OVAdUtility::throwExceptionWithName(platform::kInvalidArgumentException, reason);
  }
  corner_ = corner;
  const auto parent = superview();
  // Without a superview the size is zero, so the frame lands at negative offsets; for example, a
  // 20-wide top-right badge gets x = -20.
  const platform::Size size = parent ? parent->bounds().size : platform::Size{};
  double x = size.width - relativeWidth(size, corner);
  const double y = size.height - relativeHeight(size, corner);
  // A fixed icon badge at a left corner is pinned flush at x = 0, since its built-in extension
  // already widens it rightward.
  if (adChoicesIcon_ && !expandable_ && !isRightCorner(corner)) x = 0.0;
  setFrame({x, y, badgeWidth(), badgeHeight()});
  // Raised above its siblings so that views added later do not cover it.
  if (parent) parent->bringSubviewToFront(sharedBadge());
}

void OVAdChoicesView::setCorner(platform::RectCorner corner) {
  // The change is measured before `corner_` is overwritten. `updateFrameFromSuperview` runs even
  // when the corner is unchanged.
  const bool changed = corner != corner_;
  corner_ = corner;
  updateView(changed);
  updateFrameFromSuperview(corner);
}

void OVAdChoicesView::setViewController(const std::shared_ptr<platform::ViewController>& viewController) {
  viewController_ = OVAdViewControllerProxy::proxyWithViewController(viewController);
}

void OVAdChoicesView::setBackgroundShown(bool shown) {
  backgroundShown_ = shown;
  setBackgroundColor(shown ? kDefaultBackground : platform::Color::clear());
}

void OVAdChoicesView::extend(bool extend, bool animate, bool persistChanges) {
  // Calls made while an animation runs, or that ask for the current state, are ignored. For
  // example, a tap during the 0.25 s resize does nothing.
  if (animating_ || extended_ == extend) return;
  animating_ = true;
  // The old label goes first because its frame fits the old width. A new label is made only after
  // the state is committed.
  if (const auto label = label_.lock()) {
    label_.reset();
    if (animate) {
      OVAdUtility::animateWithFadeOut({label}, kLabelFadeDuration, [label](bool) { label->removeFromSuperview(); });
    } else {
      label->removeFromSuperview();
    }
  }
  auto self = sharedBadge();
  const auto change = [self, extend] {
    const double delta = extend ? kExtensionStep : -kExtensionStep;
    platform::Rect frame = self->frame();
    frame.size.width += delta;
    // Right corners keep the right edge still by moving the origin left. Left corners keep the
    // origin and shift the mask and icon right by the same delta.
    if (isRightCorner(self->corner_)) {
      frame.origin.x -= delta;
    } else {
      if (auto mask = self->mask()) {
        mask->rect.origin.x += delta;
        self->setMask(mask);
      }
      if (const auto iconView = self->sponsoredImageView_.lock()) {
        iconView->setFrame(iconView->frame().offsetBy(delta, 0));
      }
    }
    // Calls the base setter so that the badge's own `setFrame` does not rebuild the mask that was
    // just shifted.
    self->platform::View::setFrame(frame);
  };
  OVAdUtility::animateEnabledWithTransactionBlock(
      animate, [animate, change] { OVAdUtility::animateEnabled(animate, change, kFrameChangeDuration, nullptr); },
      kFrameChangeDuration, [self, extend, animate, persistChanges] {
        // The state is committed only when the animation completes. A collapse stops here, leaving
        // the badge without a label.
        self->extended_ = extend;
        self->animating_ = false;
        if (!self->extended_) return;
        const auto label = self->generateLabel();
        self->addSubview(label);
        self->label_ = label;
        OVAdUtility::animateWithFadeIn({label}, kLabelFadeDuration, nullptr);
        if (persistChanges) return;
        // A temporary expansion collapses after 2 seconds. The captured pointer keeps the badge
        // alive until then.
        platform::DispatchQueue::main()->after(kCollapseDelay, [self, animate] { self->extend(false, animate, false); });
      });
}

void OVAdChoicesView::sponsoredImageTapped() {
  // Without a link, even an icon badge only logs the error.
  if (!adChoicesLinkURL_) {
    OV_LOG(kOVAdLogLevelError, kNoLinkMessage, kAdChoicesViewClassName);
    return;
  }
  if (!adChoicesIcon_) return;
  // The first tap on a collapsed expandable badge only expands it; the browser opens on a tap
  // while it is extended.
  if (expandable_ && !extended_) {
    extend(true, true, false);
    return;
  }
  OVAdSafariViewController::presentSafariViewControllerWithURL(*adChoicesLinkURL_, viewController_,
                                                               inlineClientToken_,
                                                               OVAdSafariViewController::currentTimeMs(),
                                                               browserDelegate_);
}

void OVAdChoicesView::setNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd) {
  const auto previous = nativeAd_.lock();
  if (nativeAd) {
    // Rebinding through an ad always makes the badge expandable and keeps its current view
    // controller.
    updateViews(viewController_, clientTokenOf(nativeAd), nativeAd->adChoicesIcon(), nativeAd->adChoicesLinkURL(),
                nativeAd->adChoicesText(), nativeAd->adViewAttributes(), true);
    // A badge without an icon keeps its "Sponsored" text.
    if (adChoicesIcon_) {
      if (const auto label = label_.lock()) label->setText(adChoicesText_.value_or(kOVAdChoicesDefaultText));
    }
  }
  nativeAd_ = nativeAd;
  // The new ad is compared with the previous one, so a replaced ad triggers a relayout and a null
  // one re-pins the badge.
  updateView(nativeAd != previous);
  updateFrameFromSuperview(corner_);
}

}  // namespace plexora

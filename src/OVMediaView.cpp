/*
 * Shows a native ad's media as exactly one visible content view: a video renderer, a product
 * carousel or a blurred cover image. setNativeAd starts loadNativeAd at once, or after the first
 * frame change that gives non-empty bounds. loadNativeAd bumps loadGeneration_ and calls the
 * loader for chosenContent. Asynchronous completions carry that generation, so results from an
 * earlier ad are dropped. A video failure sets videoFailedToLoad_, which moves the choice to the
 * carousel or the image. OVMediaViewRelay, made once per view, receives the subviews', command
 * processor's and fullscreen controller's callbacks and forwards them to the view it holds weakly.
 */
#include "plexora/OVMediaView.h"

#include <cmath>
#include <string>

#include "OVMediaViewRelay.h"
#include "adapters/OVNativeAdDataModel.h"
#include "adapters/OVNativeAdMultiProductDataModel.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThreadCheck.h"
#include "plexora/OVAdImage.h"
#include "plexora/OVNativeAd.h"
#include "tracking/OVAdEventManager.h"
#include "util/OVAdClickGate.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdLogger.h"
#include "util/OVAdTouchRecordKeys.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

// Sent to the ad in setNativeAd inside its media view configuration, as the view's effective
// autoplay choice.
constexpr const char* kAutoplayEnabledKey = "autoplay_enabled";
// The card index and count go into logging data as decimal strings, for both impressions and
// clicks.
constexpr const char* kCardIndexKey = "cardind";
constexpr const char* kCardCountKey = "cardcnt";
// The value under this key is touchAt's dictionary as a JSON string, or an empty string if
// conversion fails.
constexpr const char* kTouchKey = "touch";
constexpr const char* kVideoFallbackMessage = "Video failed to load or was interrupted, falling back to image.";
// The formats expect unsigned long, so callers cast the 64-bit index.
constexpr const char* kCardImpressionMessage = "Cell at index %lu registered impression.";
constexpr const char* kCardClickMessage = "Cell at index %lu clicked.";
// A card is shown a third wider than its square image, plus its margin.
constexpr double kCardWidthFactor = 4.0 / 3.0;
// Example: a 300 by 200 card image gives (300 * 4/3 + 8) / 200 = 408 / 200 = 2.04 as the
// carousel's aspect ratio.
constexpr double kCardMargin = 8.0;

// loadedTime_ and the click delay use this clock; the delay subtracts the ad's first impression
// time from it.
double mediaViewNow() { return platform::Clock::current()->timeSinceReferenceDate(); }

std::shared_ptr<OVNativeAdMultiProductDataModel> cardAt(const OVNativeAd::Cards& cards, std::uint64_t index) {
  // Any index past the end, including every index into an empty list, yields null, which callers
  // treat as no card.
  return index < cards.size() ? cards[index] : nullptr;
}

// Milliseconds since the first impression, or this when there was none.
constexpr std::int64_t kNoImpressionClickDelay = -1;

// The touch of a card tap: the carousel reports one point, which stands for
// the start, the click and the end of the touch.
platform::Dictionary touchAt(platform::Point position, const platform::Value& clickDelay) {
  // Wall time, not mediaViewNow's clock, so start and end stamps are the same moment.
  const double time = platform::Clock::current()->wallTime();
  return platform::Dictionary{{kOVAdTouchStartTimeKey, time},    {kOVAdTouchEndTimeKey, time},
                              {kOVAdTouchStartXKey, position.x}, {kOVAdTouchStartYKey, position.y},
                              {kOVAdTouchClickXKey, position.x}, {kOVAdTouchClickYKey, position.y},
                              {kOVAdTouchEndXKey, position.x},   {kOVAdTouchEndYKey, position.y},
                              {kOVAdTouchClickDelayTimeKey, clickDelay}};
}

}  // namespace

std::shared_ptr<OVMediaView> OVMediaView::init() {
  platform::requireMainThread("OVMediaView::init");
  // Built as a shared_ptr so weak_from_this works; afterGeometryChange skips its work until the
  // view has an owner.
  return std::shared_ptr<OVMediaView>(new OVMediaView());
}

std::shared_ptr<OVMediaView> OVMediaView::initWithNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd) {
  platform::requireMainThread("OVMediaView::initWithNativeAd");
  auto view = init();
  // Loads now or defers until the frame is non-empty; setupView then makes sure the chosen content
  // view exists even when the load was deferred.
  view->setNativeAd(nativeAd);
  view->setupView();
  return view;
}

// The premature-click check in handleCardClick measures from this construction time.
OVMediaView::OVMediaView() : loadedTime_(mediaViewNow()) { setClipsToBounds(true); }

OVMediaView::~OVMediaView() = default;

std::shared_ptr<OVMediaView> OVMediaView::self() { return std::static_pointer_cast<OVMediaView>(sharedView()); }

std::shared_ptr<OVMediaViewRelay> OVMediaView::relay() {
  // Created on first use and kept, so every subview, the command processor and the fullscreen
  // controller share one relay.
  if (!relay_) relay_ = std::make_shared<OVMediaViewRelay>(std::static_pointer_cast<OVMediaView>(sharedView()));
  return relay_;
}

// ---- Properties ----

bool OVMediaView::isAutoplayEnabled() const {
  if (nativeAd_) {
    // The ad's own autoplay setting, when present, overrides the view's flag.
    if (const auto adChoice = nativeAd_->autoPlayEnabled()) return *adChoice;
  }
  return autoplayEnabled_;
}

float OVMediaView::volume() const {
  const auto renderer = currentVideoRenderer_.lock();
  // Reports 0 when no renderer is attached.
  return renderer ? renderer->volume() : 0.0F;
}

double OVMediaView::aspectRatio() const {
  // A renderer left over after a video fallback is ignored, because chosenContent is then no
  // longer Video.
  if (const auto renderer = currentVideoRenderer_.lock(); renderer && chosenContent() == Content::Video) {
    return renderer->aspectRatio();
  }
  if (multiProductSupported() && multiProductView_.lock()) {
    const auto card = cardAt(nativeAd_->multiProductAdContent(), 0);
    const auto image = card ? card->image() : nullptr;
    // A zero ratio means unknown; applyNaturalHeight turns it into zero height instead of dividing
    // by it.
    if (!image || image->height() <= 0) return 0.0;
    const auto width = static_cast<double>(image->width());
    return (width * kCardWidthFactor + kCardMargin) / static_cast<double>(image->height());
  }
  if (const auto imageView = imageView_.lock()) {
    const auto image = imageView->image();
    if (!image || image->size().height <= 0) return 0.0;
    return image->size().width / image->size().height;
  }
  return 0.0;
}

void OVMediaView::applyNaturalWidth() {
  platform::Rect rect = frame();
  // Example: height 100 with ratio 2.04 gives a width of 204; an unknown ratio gives width 0.
  rect.size.width = std::round(aspectRatio() * rect.size.height);
  setFrame(rect);
}

void OVMediaView::applyNaturalHeight() {
  platform::Rect rect = frame();
  const double ratio = aspectRatio();
  // Example: width 204 with ratio 2.04 gives height 100.
  rect.size.height = ratio > 0 ? std::round(rect.size.width / ratio) : 0.0;
  setFrame(rect);
}

// ---- Geometry ----

void OVMediaView::setFrame(platform::Rect frame) {
  platform::View::setFrame(frame);
  // Every frame or bounds change re-lays out the content and may start a deferred load.
  afterGeometryChange();
}

void OVMediaView::setBounds(platform::Rect bounds) {
  platform::View::setBounds(bounds);
  afterGeometryChange();
}

void OVMediaView::afterGeometryChange() {
  // A frame set before anything owns the view (in a subclass's
  // constructor) waits for the first load.
  if (weak_from_this().expired()) return;
  setupView();
  // A load deferred by setNativeAd runs on the first geometry change that leaves the bounds
  // non-empty.
  if (needsDelayedLoad_ && isValidFrame()) loadNativeAd(nativeAd_);
}

bool OVMediaView::isValidFrame() const { return !bounds().isEmpty(); }

// ---- Content ----

bool OVMediaView::videoSupported() const { return nativeAd_ && nativeAd_->isVideoSupported(); }

bool OVMediaView::multiProductSupported() const { return nativeAd_ && nativeAd_->isMultiProductSupported(); }

OVMediaView::Content OVMediaView::chosenContent() const {
  // Order of preference: video unless it failed, then the carousel, then the image; an ad with
  // video and products whose video failed gets the carousel.
  if (videoSupported() && !videoFailedToLoad_) return Content::Video;
  if (multiProductSupported()) return Content::Carousel;
  return Content::Image;
}

void OVMediaView::setNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd) {
  platform::requireMainThread("OVMediaView::setNativeAd");
  const auto previous = nativeAd_;
  nativeAd_ = nativeAd;
  if (nativeAd) {
    // The ad is configured even when it is the same ad again; only the reload below is skipped.
    nativeAd->setUsedByMediaView(true);
    // isAutoplayEnabled already reads the new ad here, so the ad's own choice is what gets sent.
    nativeAd->setMediaViewConfiguration(platform::Dictionary{{kAutoplayEnabledKey, isAutoplayEnabled()}});
  }
  if (nativeAd == previous) return;
  // A new ad gets its own chance at its video.
  videoFailedToLoad_ = false;
  if (isValidFrame()) {
    loadNativeAd(nativeAd);
  } else {
    // Empty bounds leave nothing to lay out; afterGeometryChange runs the load later.
    needsDelayedLoad_ = true;
  }
}

void OVMediaView::loadNativeAd(const std::shared_ptr<OVNativeAd>& nativeAd) {
  if (const auto imageView = imageView_.lock(); imageView && (imageView->image() || imageView->blurredImage())) {
    // The previous ad's pictures are cleared so they cannot show under the new content.
    imageView->setImage(nullptr);
    imageView->setBlurredImage(nullptr);
  }
  // Callers that pass a different ad directly also give it a fresh chance at its video.
  if (nativeAd != nativeAd_) videoFailedToLoad_ = false;
  nativeAd_ = nativeAd;
  // A renderer set on the view that is not the attached one replaces the attached one before
  // layout.
  if (videoRenderer_ && videoRenderer_ != currentVideoRenderer_.lock()) setupVideoRenderer(videoRenderer_);
  setupView();
  // Raised before the loaders run, so any completion still pending from an earlier load sees a
  // stale generation and does nothing.
  ++loadGeneration_;
  switch (chosenContent()) {
    case Content::Video:
      loadVideo();
      break;
    case Content::Carousel:
      loadMultiProductAd();
      break;
    case Content::Image:
      loadImage();
      break;
  }
  needsDelayedLoad_ = false;
}

void OVMediaView::setupVideoRenderer(const std::shared_ptr<OVMediaViewVideoRenderer>& renderer) {
  // Only one renderer stays in the hierarchy; the old one is removed before the new one is added.
  if (const auto current = currentVideoRenderer_.lock()) current->removeFromSuperview();
  addSubview(renderer);
  currentVideoRenderer_ = renderer;
}

void OVMediaView::setupView() {
  const auto renderer = currentVideoRenderer_.lock();
  auto imageView = imageView_.lock();
  auto carousel = multiProductView_.lock();
  std::shared_ptr<platform::View> shown;
  switch (chosenContent()) {
    case Content::Video: {
      auto videoView = renderer;
      // The default renderer is made only when none is attached; if creation fails, shown stays
      // null and every existing content view is hidden.
      if (!videoView) {
        const auto made = OVMediaViewDefaultVideoRenderer::create();
        if (made) {
          made->setDelegate(relay());
          setupVideoRenderer(made);
        }
        videoView = made;
      }
      shown = videoView;
      break;
    }
    case Content::Carousel:
      if (!carousel) {
        carousel = OVAdMultiProductView::create();
        if (carousel) {
          carousel->setDelegate(relay());
          addSubview(carousel);
          multiProductView_ = carousel;
        }
      }
      shown = carousel;
      break;
    case Content::Image:
      if (!imageView) {
        imageView = OVAdBlurredImageView::create();
        if (imageView) {
          imageView->setDelegate(relay());
          addSubview(imageView);
          imageView_ = imageView;
        }
      }
      shown = imageView;
      break;
  }
  // The renderer is read again because the video branch may have just attached a new one.
  const std::shared_ptr<platform::View> contentViews[] = {currentVideoRenderer_.lock(), carousel, imageView};
  for (const auto& view : contentViews) {
    if (view) view->setHidden(view != shown);
  }
  // The fullscreen controller holds the renderer in its own view while it
  // shows; it is laid out there, not here.
  if (shown && shown->superview().get() == this) {
    shown->setFrame(bounds());
    bringSubviewToFront(shown);
  }
}

void OVMediaView::loadVideo() {
  // Weak captures let the view be released while a video load is still pending.
  const std::weak_ptr<OVMediaView> weakSelf = self();
  auto loaded = [weakSelf] {
    if (const auto view = weakSelf.lock()) view->dispatchViewDidLoad();
  };
  // Runs as the renderer's failure callback, or at once below when there is no URL or no renderer.
  auto failure = [weakSelf] {
    const auto view = weakSelf.lock();
    if (!view) return;
    view->videoFailedToLoad_ = true;
    view->setupView();
    // An ad with products shows its carousel once its video is out.
    if (view->chosenContent() == Content::Carousel) {
      view->loadMultiProductAd();
    } else {
      view->loadImage();
    }
  };
  const auto videoURL = nativeAd_->videoURL();
  const auto renderer = currentVideoRenderer_.lock();
  if (!videoURL || !renderer) {
    failure();
    return;
  }
  const auto& dataModel = nativeAd_->dataModel();
  // An ad without an inline client token passes an empty token.
  const std::string clientToken =
      dataModel && dataModel->inlineClientToken() ? *dataModel->inlineClientToken() : std::string();
  renderer->loadVideoURL(*videoURL, clientToken, isAutoplayEnabled(), std::move(loaded), std::move(failure));
  // Only the default renderer takes a poster, which is the ad's cover image.
  if (const auto defaultRenderer = std::dynamic_pointer_cast<OVMediaViewDefaultVideoRenderer>(renderer)) {
    defaultRenderer->setPosterImage(nativeAd_->coverImage());
  }
}

void OVMediaView::loadImage() {
  if (videoFailedToLoad_) OV_LOG(kOVAdLogLevelVerbose, "%s", kVideoFallbackMessage);
  const auto cover = nativeAd_ ? nativeAd_->coverImage() : nullptr;
  std::vector<std::shared_ptr<OVAdImage>> images;
  if (cover) images.push_back(cover);
  // Blurred results are looked up by the cover's URL string, so the key is taken before the load
  // starts.
  const std::string coverKey = cover && cover->url() ? cover->url()->absoluteString() : std::string();
  const std::weak_ptr<OVMediaView> weakSelf = self();
  // Captured so that a completion arriving after another load has started can tell it is stale.
  const std::uint64_t generation = loadGeneration_;
  OVAdImage::loadImagesAsyncWithBlurredImages(
      images, true,
      [weakSelf, generation, coverKey](const OVAdImage::ImagesByRole& loaded, const OVAdImage::ImagesByURL& blurred) {
        const auto view = weakSelf.lock();
        // A later ad's load owns the view now.
        if (!view || generation != view->loadGeneration_) return;
        if (const auto imageView = view->imageView_.lock()) {
          const auto image = loaded.find(kOVAdImageTypeCover);
          // A result without a cover clears the image rather than leaving an older one.
          imageView->setImage(image == loaded.end() ? nullptr : image->second);
          const auto backdrop = blurred.find(coverKey);
          imageView->setBlurredImage(backdrop == blurred.end() ? nullptr : backdrop->second);
        }
        view->dispatchViewDidLoad();
      });
}

void OVMediaView::loadMultiProductAd() {
  const auto carousel = multiProductView_.lock();
  // Without a carousel view nothing loads, and no load is reported.
  if (!carousel) return;
  const std::weak_ptr<OVMediaView> weakSelf = self();
  carousel->setMultiProductAds(
      nativeAd_->multiProductAdContent(),
      [weakSelf](std::uint64_t index) {
        if (const auto view = weakSelf.lock()) view->logCardImpression(index);
      },
      [weakSelf](std::uint64_t index, platform::Point position, platform::Rect) {
        if (const auto view = weakSelf.lock()) view->handleCardClick(index, position);
      });
}

void OVMediaView::dispatchViewDidLoad() {
  const std::weak_ptr<OVMediaView> weakSelf = self();
  const std::uint64_t generation = loadGeneration_;
  // Reported on a later main-queue turn, so the delegate never runs inside a loader's or subview's
  // callback.
  platform::DispatchQueue::main()->async([weakSelf, generation] {
    const auto view = weakSelf.lock();
    // The load's content view and its completion may both report it.
    if (!view || generation != view->loadGeneration_ || view->reportedLoad_ == generation) return;
    view->reportedLoad_ = generation;
    if (const auto listener = view->delegate()) listener->mediaViewDidLoad(view);
  });
}

// ---- Carousel ----

void OVMediaView::logCardImpression(std::uint64_t index) {
  OV_LOG(kOVAdLogLevelDebug, kCardImpressionMessage, static_cast<unsigned long>(index));
  if (!nativeAd_) return;
  // A copy of the card list, so the index check and the count refer to the same list.
  const OVNativeAd::Cards cards = nativeAd_->multiProductAdContent();
  const auto card = cardAt(cards, index);
  // An event without the card's token could not be told apart from others.
  if (!card || !card->inlineClientToken()) return;
  const platform::Dictionary data = nativeAd_->generateLoggingDataWithExtraData(
      {{kCardIndexKey, std::to_string(index)}, {kCardCountKey, std::to_string(cards.size())}});
  OVAdEventManager::sharedManager()->logImpressionForToken(*card->inlineClientToken(), data);
}

void OVMediaView::setupCommandProcessorIfNeeded() {
  if (commandProcessor_) return;
  commandProcessor_ = OVAdCommandProcessor::create();
  commandProcessor_->setDelegate(relay());
}

// Checks run in a fixed order: premature tap, then logging data, then the impression gate, the tap
// margin, and finally the card's command URL.
void OVMediaView::handleCardClick(std::uint64_t index, platform::Point position) {
  OV_LOG(kOVAdLogLevelDebug, kCardClickMessage, static_cast<unsigned long>(index));
  if (!nativeAd_) return;
  const OVNativeAd::Cards cards = nativeAd_->multiProductAdContent();
  const auto card = cardAt(cards, index);
  // The processor is made even when a later check rejects the click.
  setupCommandProcessorIfNeeded();

  const auto configuration = OVAdConfigManager::sharedManager();
  // A tap this soon after the view appeared was not meant for the ad,
  // however old its impression.
  if (!OVAdClickGate::passesPrematureClickCheck(loadedTime_, *configuration)) return;

  const double firstImpressionTime = nativeAd_->firstImpressionTime();
  platform::Value clickDelay(kNoImpressionClickDelay);
  if (firstImpressionTime != kOVAdNoImpressionTime) {
    // Example: a first impression at 100.0 and now at 102.5 give a 2500 ms delay; with no
    // impression it stays -1.
    clickDelay = platform::Value((mediaViewNow() - firstImpressionTime) * 1000.0);
  }
  const platform::Dictionary data = nativeAd_->generateLoggingDataWithExtraData(
      {{kCardIndexKey, std::to_string(index)},
       {kCardCountKey, std::to_string(cards.size())},
       {kTouchKey, OVAdUtility::getJSONStringFromObject(touchAt(position, clickDelay)).value_or("")}});

  if (!OVAdClickGate::allowsClick(firstImpressionTime, *configuration)) return;
  if (!OVAdClickGate::passesTapMarginCheck(*this, position, *configuration)) return;
  if (!card || !card->commandURL()) return;
  // The click is reported to the ad's delegate only if the ad still exists when the command
  // completes.
  const std::weak_ptr<OVNativeAd> weakAd = nativeAd_;
  commandProcessor_->processCommand(*card->commandURL(), platform::Value(data), card,
                                    [weakAd](OVAdCommand, OVAdAction, const std::shared_ptr<OVAdDataModel>&) {
                                      const auto ad = weakAd.lock();
                                      if (!ad) return;
                                      if (const auto listener = ad->delegate()) listener->nativeAdDidClick(ad);
                                    });
}

// ---- Fullscreen ----

void OVMediaView::openFullscreen(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>& renderer) {
  // An ad without a call to action gives the fullscreen controller an empty label.
  const std::string callToAction = nativeAd_ ? nativeAd_->callToAction().value_or("") : std::string();
  const auto controller = OVAdFullscreenVideoController::initWithVideoRenderer(renderer, callToAction);
  // If no controller can be made, nothing is presented and the delegate is not told.
  if (!controller) return;
  videoFullscreenController_ = controller;
  controller->setDelegate(relay());
  const auto proxy = OVAdViewControllerProxy::proxyWithViewController(OVAdUtility::viewControllerFromView(self()));
  // The delegate hears the fullscreen entry before presentation, even when no presenter is found
  // below.
  if (const auto listener = delegate()) listener->mediaViewWillEnterFullscreen(self());
  if (const auto presenter = proxy ? proxy->currentViewController() : nullptr) presenter->present(controller, true);
  // Playback starts whether or not a presenter was found.
  renderer->playVideo();
}

void OVMediaView::videoControllerWillDismiss() {
  // The renderer keeps playing as it returns from the fullscreen controller to this view.
  if (const auto renderer = currentVideoRenderer_.lock()) renderer->playVideo();
}

void OVMediaView::videoControllerDidDismiss() {
  // Dropping the controller here ends the view's hold on it once dismissal completes.
  videoFullscreenController_.reset();
  if (const auto listener = delegate()) listener->mediaViewDidExitFullscreen(self());
}

void OVMediaView::videoControllerDidTapCallToAction(const std::shared_ptr<platform::Button>& button) {
  // The call-to-action button goes to the ad's tap handling with no touch event attached.
  if (nativeAd_) nativeAd_->handleTap(button, OVNativeAdNoTouchEvent{});
}

// ---- Relay ----

void OVMediaViewRelay::blurredImageViewDidLoad(const std::shared_ptr<OVAdBlurredImageView>&) {
  // Image and carousel loads reach the same deduplicated report as the loaders' own completions.
  if (const auto view = mediaView_.lock()) view->dispatchViewDidLoad();
}

void OVMediaViewRelay::multiProductViewDidLoad(const std::shared_ptr<OVAdMultiProductView>&) {
  if (const auto view = mediaView_.lock()) view->dispatchViewDidLoad();
}

void OVMediaViewRelay::defaultVideoRendererWasTapped(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>& renderer) {
  // A tap on the default renderer opens it fullscreen through the view.
  if (const auto view = mediaView_.lock()) view->openFullscreen(renderer);
}

void OVMediaViewRelay::defaultVideoRenderer(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&, float volume) {
  const auto view = mediaView_.lock();
  // A volume change is forwarded only while both the view and its delegate exist.
  if (const auto listener = view ? view->delegate() : nullptr) listener->mediaView(view, volume);
}

void OVMediaViewRelay::defaultVideoRendererDidPause(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&) {
  const auto view = mediaView_.lock();
  if (const auto listener = view ? view->delegate() : nullptr) listener->mediaViewVideoDidPause(view);
}

void OVMediaViewRelay::defaultVideoRendererDidPlay(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&) {
  const auto view = mediaView_.lock();
  if (const auto listener = view ? view->delegate() : nullptr) listener->mediaViewVideoDidPlay(view);
}

void OVMediaViewRelay::defaultVideoRendererVideoDidComplete(const std::shared_ptr<OVMediaViewDefaultVideoRenderer>&) {
  const auto view = mediaView_.lock();
  if (const auto listener = view ? view->delegate() : nullptr) listener->mediaViewVideoDidComplete(view);
}

void OVMediaViewRelay::videoControllerWillDismiss(const std::shared_ptr<OVAdFullscreenVideoController>&) {
  if (const auto view = mediaView_.lock()) view->videoControllerWillDismiss();
}

void OVMediaViewRelay::videoControllerDidDismiss(const std::shared_ptr<OVAdFullscreenVideoController>&) {
  if (const auto view = mediaView_.lock()) view->videoControllerDidDismiss();
}

void OVMediaViewRelay::videoControllerDidTapCallToAction(const std::shared_ptr<OVAdFullscreenVideoController>&,
                                                         const std::shared_ptr<platform::Button>& button,
                                                         const platform::Event*) {
  if (const auto view = mediaView_.lock()) view->videoControllerDidTapCallToAction(button);
}

std::shared_ptr<OVAdViewControllerProxy> OVMediaViewRelay::viewControllerForPresentingModalView() {
  const auto view = mediaView_.lock();
  // With the view gone, a proxy is still returned, built from an empty view controller.
  return OVAdViewControllerProxy::proxyWithViewController(
      view ? OVAdUtility::viewControllerFromView(view) : std::shared_ptr<platform::ViewController>());
}

}  // namespace plexora

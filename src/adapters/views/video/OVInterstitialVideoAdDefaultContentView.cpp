/*
 * Builds and drives the interstitial's video screen. loadAdFromDataModel reads the ad's settings,
 * starts the video load and fetches the icon and cover images; the delegate hears
 * contentViewDidLoad only after both the images and the video have reported.
 * startFromRootViewController then adds the subviews once, registers app-activity and progress
 * observers, and either plays or shows the paused screen. Frames come from
 * OVInterstitialVideoAdLayout, and the controls (and, unless persistent, the ad details) fade out
 * after a delay and return on a tap. Skip, end, clickthrough and failure go to the delegate;
 * paused_ records only pauses the user asked for.
 */
#include "adapters/views/video/OVInterstitialVideoAdDefaultContentView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "adapters/OVInstreamAdDataModel.h"
#include "adapters/views/nativead/OVGradientView.h"
#include "util/OVAdTimeObserver.h"
#include "adapters/views/video/OVAdVideoPlayPauseButton.h"
#include "adapters/views/video/OVAdVideoProgressBar.h"
#include "adapters/views/video/OVInstreamAdChoicesIcon.h"
#include "adapters/views/video/OVInstreamLearnMoreView.h"
#include "adapters/views/video/OVInterstitialVideoAdCloseButton.h"
#include "adapters/views/video/OVVideoAdLabel.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayerStyle.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "plexora/OVAdErrorDomain.h"
#include "plexora/OVAdImage.h"
#include "server/OVAdConnectionInfo.h"
#include "tracking/OVAdEventManager.h"
#include "tracking/OVAdVideoLoggingEvent.h"
#include "util/OVAdError.h"
#include "util/OVAdScreen.h"
#include "util/OVAdTimer.h"
#include "util/OVAdUtility.h"

namespace plexora {

namespace {

using platform::Color;
using platform::MediaTime;

constexpr Color kDefaultAccentColor{0.31F, 0.51F, 0.97F, 1.0};
constexpr Color kGradientBottomColor = Color::grey(0.067F, 1.0);
constexpr double kInterstitialVideoAdDefaultContentViewTitleFontSize = 18.0;
constexpr int kInterstitialVideoAdDefaultContentViewTitleLines = 2;
constexpr int kSubtitleLines = 3;
constexpr double kCallToActionCornerRadius = 5.0;
constexpr std::int32_t kMillisecondsTimescale = 1000;
// Thirty times a second.
constexpr std::int64_t kInterstitialVideoAdDefaultContentViewProgressIntervalValue = 100;
constexpr std::int32_t kInterstitialVideoAdDefaultContentViewProgressIntervalTimescale = 3000;
// Passed as the width to sizeThatFits, so one line is measured without a wrapping limit.
constexpr double kUnboundedWidth = std::numeric_limits<double>::max();

Color colorOf(const std::optional<OVAdColor>& color, Color fallback) {
  // A colour the model leaves out falls back to the given default.
  return color ? Color{color->red, color->green, color->blue, color->alpha} : fallback;
}

// Builds a clear, fully opaque label capped at `lines` lines that truncates at the tail; the title
// and subtitle both come from here.
std::shared_ptr<OVVideoAdLabel> detailLabel(const std::string& text, int lines) {
  auto label = std::make_shared<OVVideoAdLabel>();
  label->setText(text);
  label->setAlpha(1.0);
  label->setBackgroundColor(Color::clear());
  label->setNumberOfLines(lines);
  label->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
  return label;
}

// The height of one line of the label's text.
double lineHeight(const platform::Label& label) {
  // A probe label with the same font and a single character measures one line, leaving the real
  // label's text and line count untouched.
  platform::Label probe;
  probe.setFont(label.font());
  probe.setText("X");
  probe.setNumberOfLines(1);
  return probe.sizeThatFits({kUnboundedWidth, 0.0}).height;
}

}  // namespace

// The library's own content view unless a test installs another.
OVInterstitialVideoAdContentView::Maker& OVInterstitialVideoAdContentView::maker() {
  static Maker instance;
  static std::once_flag installed;
  // call_once installs the factory exactly once, even under concurrent first calls. Every later
  // call returns the same Maker, so an install made afterwards, such as a test's, is not
  // overwritten.
  std::call_once(installed, [] {
    instance.install([]() -> std::shared_ptr<OVInterstitialVideoAdContentView> {
      return OVInterstitialVideoAdDefaultContentView::create();
    });
  });
  return instance;
}

std::shared_ptr<OVInterstitialVideoAdDefaultContentView> OVInterstitialVideoAdDefaultContentView::create() {
  // Only the black background and the default accent are set here; everything else waits for
  // loadAdFromDataModel.
  auto view = std::make_shared<OVInterstitialVideoAdDefaultContentView>();
  view->setBackgroundColor(Color::black());
  view->accentColor_ = kDefaultAccentColor;
  return view;
}

OVInterstitialVideoAdDefaultContentView::~OVInterstitialVideoAdDefaultContentView() {
  // Stops the hide timer and detaches the progress and app observers.
  if (toggleViewsTimer_) toggleViewsTimer_->invalidate();
  removeAnimationProgressTimingObserver();
  removeObservers();
}

std::shared_ptr<OVInterstitialVideoAdDefaultContentView> OVInterstitialVideoAdDefaultContentView::self() {
  // Works only once the view is held by a shared pointer, as create ensures; otherwise
  // shared_from_this throws.
  return std::static_pointer_cast<OVInterstitialVideoAdDefaultContentView>(shared_from_this());
}

// ---- Loading ----

void OVInterstitialVideoAdDefaultContentView::loadAdFromDataModel(
    const std::shared_ptr<OVInstreamAdDataModel>& dataModel) {
  dataModel_ = dataModel;
  // The model is stored even when null, but a null model loads nothing, and no delegate call
  // follows.
  if (!dataModel) return;
  clientToken_ = dataModel->inlineClientToken().value_or("");
  // Both flags are cleared so that registerLoaded waits for this model's own image and video
  // reports.
  imagesLoaded_ = false;
  videoLoaded_ = false;
  autoplay_ = dataModel->autoplay();
  defaultPersistentAdDetails_ = dataModel->persistentAdDetails();
  accentColor_ = colorOf(dataModel->accentColor(), kDefaultAccentColor);
  defaultBackgroundColor_ = colorOf(dataModel->backgroundColor(), Color::black());
  defaultTextColor_ = colorOf(dataModel->textColor(), Color::white());
  // Call-to-action text is taken only when the model has a call-to-action URL; without one, no
  // button is built.
  if (dataModel->callToActionURL()) callToActionText_ = dataModel->callToActionText();
  if (const auto seconds = dataModel->skippableSeconds()) {
    // Seconds become milliseconds, truncated: 2.5 becomes 2500/1000, and 0.0004 becomes 0.
    skippableTime_ =
        MediaTime::make(static_cast<std::int64_t>(*seconds * kMillisecondsTimescale), kMillisecondsTimescale);
  }

  videoView_ = OVAdVideoView::init();
  // The video view holds this view only weakly, so it does not keep it alive.
  videoView_->setDelegate(std::weak_ptr<OVAdVideoViewDelegate>(self()));
  addTap(videoView_, &OVInterstitialVideoAdDefaultContentView::backgroundTapped);
  auto url = dataModel->videoURL();
  // The HD URL is used only on Wi-Fi; otherwise, or when there is no HD URL, the standard URL is
  // used.
  if (dataModel->videoHDURL() && OVAdConnectionInfo::currentConnectionCategory() == kOVAdConnectionTypeWiFi) {
    url = dataModel->videoHDURL();
  }
  if (url) {
    videoView_->loadVideoURL(*url, clientToken_, autoplay_);
  } else {
    // A model without a video is not valid; nothing would ever load.
    videoView(videoView_, OVAdError::getNSError(kOVAdErrorCodeNetworkError));
    return;
  }

  if (const auto& title = dataModel->title()) {
    titleView_ = detailLabel(*title, kInterstitialVideoAdDefaultContentViewTitleLines);
    titleView_->setFont(platform::Font::boldSystemFont(kInterstitialVideoAdDefaultContentViewTitleFontSize));
  }
  if (const auto& subtitle = dataModel->subtitle()) {
    subtitleView_ = detailLabel(*subtitle, kSubtitleLines);
    subtitleView_->setTextAlignment(platform::TextAlignment::Left);
  }
  // The labels get the model's text colour now; applyLayout may later switch them to white.
  setAdDetailsTextColor(defaultTextColor_);
  gradientView_ = OVGradientView::newWithColors({Color::clear(), kGradientBottomColor});

  std::vector<std::shared_ptr<OVAdImage>> images;
  if (dataModel->icon()) images.push_back(dataModel->icon());
  if (dataModel->image()) images.push_back(dataModel->image());
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  // The image completion and the video load may arrive in either order; whichever reports last
  // triggers contentViewDidLoad through registerLoaded.
  OVAdImage::loadImagesAsync(images, [weakSelf](const OVAdImage::ImagesByRole& loaded, const OVAdImage::ImagesByURL&) {
    const auto view = weakSelf.lock();
    if (!view) return;
    view->imagesLoaded_ = true;
    // A role that is missing or mapped to null leaves that image view unset, and start and layout
    // then treat it as absent.
    if (const auto icon = loaded.find(kOVAdImageTypeIcon); icon != loaded.end() && icon->second) {
      view->iconView_ = std::make_shared<platform::ImageView>(icon->second);
    }
    if (const auto cover = loaded.find(kOVAdImageTypeCover); cover != loaded.end() && cover->second) {
      view->imageView_ = std::make_shared<platform::ImageView>(cover->second);
    }
    view->registerLoaded();
  });
}

void OVInterstitialVideoAdDefaultContentView::registerLoaded() {
  // Called from both the image completion and videoViewDidLoad; only the call that finds both
  // flags set reaches the delegate.
  if (!imagesLoaded_ || !videoLoaded_) return;
  if (const auto target = delegate()) target->contentViewDidLoad(self());
}

// ---- Start ----

void OVInterstitialVideoAdDefaultContentView::startFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  // Runs once per view, and only after loading created a video view; later calls are ignored.
  if (started_ || !videoView_) return;
  started_ = true;
  rootViewController_ = rootViewController;
  // Subviews are added bottom to top, ending with the play/pause and close buttons, so the
  // controls sit above the video, the cover and the gradient.
  addSubview(videoView_);
  if (imageView_) {
    // With autoplay the cover starts hidden; without it, the cover stays over the video until
    // play.
    imageView_->setHidden(autoplay_);
    addSubview(imageView_);
  }
  addSubview(gradientView_);
  addProgressBar();
  addCallToActionView();
  addAdChoicesView();
  if (iconView_ || titleView_ || subtitleView_) {
    adDetailsView_ = std::make_shared<platform::View>();
    // Only the parts that loaded join the details container.
    for (const auto& part : Views{iconView_, subtitleView_, titleView_}) {
      if (part) adDetailsView_->addSubview(part);
    }
    addSubview(adDetailsView_);
  }
  addPlayPauseButton();
  addCloseButton();
  addObservers();
  addAnimationProgressTimingObserver();
  // A tap on the view itself, like a tap on the video, toggles the overlay.
  addTap(self(), &OVInterstitialVideoAdDefaultContentView::backgroundTapped);
  if (autoplay_) {
    videoView_->playVideo();
    // The progress bar shows only once playback starts; resetPlayer hides it on the waiting
    // screen.
    progressBar_->setHidden(false);
  } else {
    resetPlayer();
  }
  setNeedsLayout();
}

// ---- Elements ----

void OVInterstitialVideoAdDefaultContentView::addTap(const std::shared_ptr<platform::View>& view,
                                                     void (OVInterstitialVideoAdDefaultContentView::*tapped)()) {
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  // The recognizer calls the member through a weak pointer, so a subview holding it never keeps
  // this view alive.
  view->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weakSelf, tapped](auto&) {
    if (const auto view = weakSelf.lock()) ((*view).*tapped)();
  }));
}

void OVInterstitialVideoAdDefaultContentView::addProgressBar() {
  progressBar_ = OVAdVideoProgressBar::init();
  // The duration may not be known yet; each progress tick sets it again.
  progressBar_->setDuration(duration());
  progressBar_->setProgressColor(accentColor_);
  progressBar_->setBackgroundColor(Color::black());
  addSubview(progressBar_);
}

void OVInterstitialVideoAdDefaultContentView::addCallToActionView() {
  if (!callToActionText_) return;
  // An earlier button is removed first, so repeated calls leave only one.
  if (callToActionView_) callToActionView_->removeFromSuperview();
  callToActionView_ = OVInstreamLearnMoreView::initWithText(*callToActionText_);
  // The label keeps its default point size but switches to bold.
  callToActionView_->setFont(platform::Font::boldSystemFont(callToActionView_->font().pointSize));
  callToActionView_->setNumberOfLines(1);
  callToActionView_->setLineBreakMode(platform::LineBreakMode::Clipping);
  callToActionView_->setBackgroundColor(accentColor_);
  callToActionView_->setTextColor(Color::white());
  callToActionView_->setCornerRadius(kCallToActionCornerRadius);
  callToActionView_->setClipsToBounds(true);
  callToActionView_->setUserInteractionEnabled(true);
  addTap(callToActionView_, &OVInterstitialVideoAdDefaultContentView::callToActionViewTapped);
  addSubview(callToActionView_);
}

void OVInterstitialVideoAdDefaultContentView::addAdChoicesView() {
  // With no root controller, the AdChoices view gets no presenting controller.
  const auto presenter = rootViewController_ ? rootViewController_->currentViewController() : nullptr;
  adChoicesView_ = OVAdChoicesView::initWithViewController(presenter, clientToken_, OVInstreamAdChoicesIcon::init(),
                                                           platform::URL::parse(kOVInterstitialVideoAdChoicesLink),
                                                           std::nullopt, nullptr, true);
  adChoicesView_->setDelegate(std::weak_ptr<OVAdChoicesViewDelegate>(self()));
  addSubview(adChoicesView_);
  // The top-left corner: the close button holds the top-right one.
  adChoicesView_->updateFrameFromSuperview(platform::kRectCornerTopLeft);
}

void OVInterstitialVideoAdDefaultContentView::addPlayPauseButton() {
  playPauseButton_ = OVAdVideoPlayPauseButton::videoPlayPauseButton();
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  playPauseButton_->addAction(platform::kControlEventTouchUpInside, [weakSelf](platform::Control&, const auto*) {
    if (const auto view = weakSelf.lock()) view->playPauseButtonTapped();
  });
  // The play/pause button starts invisible; resetPlayer shows it, and a tap fades it in.
  playPauseButton_->setAlpha(0.0);
  addSubview(playPauseButton_);
}

void OVInterstitialVideoAdDefaultContentView::addCloseButton() {
  // Only a skippable ad gets a button here; videoViewDidEnd adds one at the end for any ad.
  if (!skippable()) return;
  if (closeButtonView_) closeButtonView_->removeFromSuperview();
  // The button counts up to skippableTime_, the point from which skipping is allowed.
  closeButtonView_ = OVInterstitialVideoAdCloseButton::initWithDuration(skippableTime_);
  closeButtonView_->setProgressColor(accentColor_);
  closeButtonView_->setUserInteractionEnabled(true);
  addTap(closeButtonView_, &OVInterstitialVideoAdDefaultContentView::closeButtonViewTapped);
  addSubview(closeButtonView_);
}

void OVInterstitialVideoAdDefaultContentView::addObservers() {
  // Clearing first keeps a single pair of app observers however often this runs.
  removeObservers();
  auto& center = platform::NotificationCenter::defaultCenter();
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  applicationObservers_.push_back(center.addObserver(platform::kApplicationWillResignActiveNotification, nullptr,
                                                     platform::DispatchQueue::main(),
                                                     [weakSelf](const platform::Notification&) {
                                                       // Paused by the system, not by the user: `paused` stays as it
                                                       // is.
                                                       if (const auto view = weakSelf.lock(); view && view->videoView_)
                                                         view->videoView_->pauseVideo();
                                                     }));
  applicationObservers_.push_back(
      center.addObserver(platform::kApplicationDidBecomeActiveNotification, nullptr, platform::DispatchQueue::main(),
                         [weakSelf](const platform::Notification&) {
                           // On return to the foreground, play resumes only if the user had not
                           // paused.
                           if (const auto view = weakSelf.lock(); view && view->videoView_ && !view->paused_)
                             view->videoView_->playVideo();
                         }));
}

void OVInterstitialVideoAdDefaultContentView::removeObservers() {
  // Each token is removed from the default centre, then the list is emptied.
  for (const auto token : applicationObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  applicationObservers_.clear();
}

void OVInterstitialVideoAdDefaultContentView::addAnimationProgressTimingObserver() {
  removeAnimationProgressTimingObserver();
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  // Each tick updates the close button and the progress bar through handleAnimationProgress.
  progressObserver_ = videoView_->addPeriodicTimeObserverForInterval(
      MediaTime::make(kInterstitialVideoAdDefaultContentViewProgressIntervalValue,
                      kInterstitialVideoAdDefaultContentViewProgressIntervalTimescale),
      platform::DispatchQueue::main(), [weakSelf](const MediaTime&) {
        if (const auto view = weakSelf.lock()) view->handleAnimationProgress();
      });
}

void OVInterstitialVideoAdDefaultContentView::removeAnimationProgressTimingObserver() {
  // The observer can only be removed while the video view exists; the handle is dropped either
  // way.
  if (progressObserver_ && videoView_) videoView_->removeTimeObserver(progressObserver_);
  progressObserver_.reset();
}

void OVInterstitialVideoAdDefaultContentView::handleAnimationProgress() {
  if (!videoView_) return;
  const auto time = videoView_->currentTime();
  if (closeButtonView_) closeButtonView_->setCurrentTime(time);
  if (progressBar_) {
    progressBar_->setDuration(duration());
    progressBar_->setCurrentTime(time);
  }
}

// ---- Values ----

MediaTime OVInterstitialVideoAdDefaultContentView::currentTime() const {
  return videoView_ ? videoView_->currentTime() : MediaTime::zero();
}

MediaTime OVInterstitialVideoAdDefaultContentView::duration() const {
  // Without a video view the duration is indefinite rather than zero.
  return videoView_ ? videoView_->duration() : MediaTime::indefinite();
}

float OVInterstitialVideoAdDefaultContentView::volume() const { return videoView_ ? videoView_->volume() : 1.0F; }

MediaTime OVInterstitialVideoAdDefaultContentView::skipRemainingTime() const {
  if (!skippable()) return MediaTime::invalid();
  const MediaTime left = platform::subtract(skippableTime_, currentTime());
  // Clamped at zero: with a 5 s skip time, 3.5 s played leaves 1.5 s and 6.2 s played leaves zero.
  return left > MediaTime::zero() ? left : MediaTime::zero();
}

double OVInterstitialVideoAdDefaultContentView::videoAspectRatio() const {
  // Without a video view, 0 is passed to the layout's aspect rule.
  return OVInterstitialVideoAdLayout::aspectRatio(videoView_ ? videoView_->aspectRatio() : 0.0);
}

// ---- Playback ----

void OVInterstitialVideoAdDefaultContentView::pause() {
  // Acts only on a playing video: it marks the pause as the user's and tells the delegate.
  if (!videoView_ || !videoView_->isPlaying()) return;
  paused_ = true;
  videoView_->pauseVideo();
  if (const auto target = delegate()) target->contentViewDidPause(self());
}

void OVInterstitialVideoAdDefaultContentView::resume() {
  // Acts only on a video that is not playing; it clears the user's pause and shows the progress
  // bar again.
  if (!videoView_ || videoView_->isPlaying()) return;
  paused_ = false;
  videoView_->playVideo();
  if (progressBar_) progressBar_->setHidden(false);
  if (const auto target = delegate()) target->contentViewDidResume(self());
}

void OVInterstitialVideoAdDefaultContentView::resetPlayer() {
  // Sets up the waiting-for-play screen used before the first play and after the end. The hide
  // timer is cancelled first, and since paused_ blocks the fades, the controls stay on screen.
  cancelAnimateViews();
  showAdDetails();
  showPlayerControls();
  if (imageView_) imageView_->setHidden(false);
  if (progressBar_) progressBar_->setHidden(true);
  if (playPauseButton_) playPauseButton_->setHighlighted(true);
  paused_ = true;
}

void OVInterstitialVideoAdDefaultContentView::cleanLayout() {
  // Pauses, detaches the observers, and removes the overlay and the video view from the hierarchy;
  // the members still hold the views.
  if (videoView_) videoView_->pauseVideo();
  removeAnimationProgressTimingObserver();
  removeObservers();
  for (const auto& view :
       Views{adChoicesView_, callToActionView_, closeButtonView_, titleView_, subtitleView_, videoView_}) {
    if (view) view->removeFromSuperview();
  }
}

// ---- Taps ----

void OVInterstitialVideoAdDefaultContentView::closeButtonViewTapped() {
  // A tap while skip time remains does nothing.
  if (skipRemainingTime() > MediaTime::zero()) return;
  cleanLayout();
  // After the end, the close tap unloads without logging a skip.
  if (videoEnded_) {
    if (const auto target = delegate()) target->contentViewDidUnload(self());
    return;
  }
  const auto event = OVAdVideoLoggingEvent::loggingEventWithAction(OVAdVideoAction::kSkip, videoView_.get(), autoplay_,
                                                                   currentTime().seconds());
  // The skip event is logged only if it produced parameters.
  if (!event.loggingParams().empty()) {
    OVAdEventManager::sharedManager()->logVideoEventForToken(clientToken_, event.loggingParams());
  }
  if (const auto target = delegate()) target->contentViewDidSkip(self());
}

void OVInterstitialVideoAdDefaultContentView::callToActionViewTapped() {
  if (const auto target = delegate()) target->contentViewDidClickthrough(self());
}

void OVInterstitialVideoAdDefaultContentView::playPauseButtonTapped() {
  // paused_, not the player's state, decides whether the tap pauses or plays.
  if (!paused_) {
    pause();
    const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
    // The highlight is set on a later main-queue turn, and only if the view and its button still
    // exist.
    platform::DispatchQueue::main()->async([weakSelf] {
      if (const auto view = weakSelf.lock(); view && view->playPauseButton_)
        view->playPauseButton_->setHighlighted(true);
    });
    // Cancelling the hide timer keeps the controls visible while paused.
    cancelAnimateViews();
    return;
  }
  resume();
  if (imageView_) imageView_->setHidden(true);
  if (playPauseButton_) playPauseButton_->setHighlighted(false);
  // After resuming, the controls (and non-persistent details) fade out after kHideDelay.
  scheduleHideAll();
}

void OVInterstitialVideoAdDefaultContentView::backgroundTapped() { toggleAll(); }

// ---- What the video view reports ----

void OVInterstitialVideoAdDefaultContentView::videoViewDidLoad(const std::shared_ptr<OVAdVideoView>& /*videoView*/) {
  videoLoaded_ = true;
  registerLoaded();
}

void OVInterstitialVideoAdDefaultContentView::videoViewDidEnd(const std::shared_ptr<OVAdVideoView>& /*videoView*/) {
  videoEnded_ = true;
  // A zero skip time makes skipRemainingTime zero, so the close tap is accepted.
  skippableTime_ = MediaTime::zero();
  // Every ad can be closed at its end, also one that could not be skipped.
  if (!closeButtonView_) {
    addCloseButton();
    setNeedsLayout();
  }
  // A zero duration makes the button draw its cross at once.
  closeButtonView_->setDuration(MediaTime::zero());
  resetPlayer();
  if (const auto target = delegate()) target->contentViewDidEnd(self());
}

void OVInterstitialVideoAdDefaultContentView::videoView(const std::shared_ptr<OVAdVideoView>& /*videoView*/,
                                                        const platform::Error& error) {
  // The layout is torn down first. The delegate then gets a network-error code, with the original
  // domain, code and description in the cause dictionary.
  cleanLayout();
  const platform::Dictionary cause{
      {kOVInterstitialVideoAdCauseDomainKey, error.domain()},
      {kOVInterstitialVideoAdCauseCodeKey, platform::Value(error.code())},
      {kOVInterstitialVideoAdCauseDescriptionKey, error.localizedDescription()},
  };
  if (const auto target = delegate()) {
    target->contentView(self(), OVAdError::getNSError(kOVAdErrorCodeNetworkError, std::nullopt, cause));
  }
}

void OVInterstitialVideoAdDefaultContentView::adChoicesViewWillPresentViewController(
    const std::shared_ptr<OVAdChoicesView>& /*view*/, const std::shared_ptr<platform::ViewController>& /*controller*/) {
  // The video pauses under the AdChoices screen without touching paused_, so it resumes on
  // completion unless the user had paused.
  if (videoView_) videoView_->pauseVideo();
}

void OVInterstitialVideoAdDefaultContentView::adChoicesViewViewControllerCompleted(
    const std::shared_ptr<OVAdChoicesView>& /*view*/, const std::shared_ptr<platform::ViewController>& /*controller*/) {
  if (videoView_ && !paused_) videoView_->playVideo();
}

// ---- Layout ----

void OVInterstitialVideoAdDefaultContentView::layoutSubviews() {
  OVInterstitialVideoAdLayoutInput input;
  input.size = bounds().size;
  input.orientation = OVAdScreen::orientation();
  input.aspect = videoAspectRatio();
  input.hasCallToAction = callToActionView_ != nullptr;
  // The call-to-action width is measured without limits, at its natural single-line size.
  if (callToActionView_) input.callToActionFittingWidth = callToActionView_->sizeThatFits({0.0, 0.0}).width;
  // The icon counts only when it sits inside a details container.
  input.hasIcon = iconView_ != nullptr && adDetailsView_ != nullptr;
  if (titleView_) {
    const auto title = titleView_;
    // Title and subtitle are measured through closures, so the layout can try several widths; each
    // closure holds its label by shared pointer.
    input.titleFit = [title](double width) { return title->sizeThatFits({width, 0.0}); };
  }
  if (subtitleView_) {
    const auto subtitle = subtitleView_;
    input.subtitleFit = [subtitle](double width) { return subtitle->sizeThatFits({width, 0.0}); };
    input.subtitleLineHeight = lineHeight(*subtitleView_);
  }
  // An empty or NaN size lays nothing out and schedules no fade.
  if (!(input.size.width > 0.0 && input.size.height > 0.0)) return;
  const auto frames = OVInterstitialVideoAdLayout::layout(input);
  applyLayout(frames);
  showAdDetails();
  // Each layout pass shows the details again and restarts the hide timer. List layouts fade only
  // the controls; other kinds fade every view that is allowed to fade.
  if (frames.isList()) {
    scheduleHideViews(playerControlViews());
  } else {
    scheduleHideAll();
  }
}

void OVInterstitialVideoAdDefaultContentView::applyLayout(const OVInterstitialVideoAdLayoutFrames& frames) {
  // The list kind always keeps the details and uses the model's text and background colours. Other
  // kinds follow the model's persistence setting, with white text on black.
  layoutKind_ = frames.kind;
  if (frames.isList()) {
    adDetailsPersistent_ = true;
    setAdDetailsTextColor(defaultTextColor_);
    setBackgroundColor(defaultBackgroundColor_);
  } else {
    adDetailsPersistent_ = defaultPersistentAdDetails_;
    setAdDetailsTextColor(Color::white());
    setBackgroundColor(Color::black());
  }
  if (videoView_) videoView_->setFrame(frames.video);
  if (imageView_) imageView_->setFrame(frames.video);
  if (playPauseButton_) playPauseButton_->setFrame(frames.playPause);
  if (progressBar_) progressBar_->setFrame(frames.progressBar);
  // An optional frame the layout leaves out keeps that view's previous frame.
  if (callToActionView_ && frames.callToAction) callToActionView_->setFrame(*frames.callToAction);
  if (gradientView_) {
    // The gradient is hidden whenever the layout gives it no frame.
    gradientView_->setHidden(!frames.gradient);
    if (frames.gradient) gradientView_->setFrame(*frames.gradient);
  }
  if (adDetailsView_ && frames.details) adDetailsView_->setFrame(*frames.details);
  if (iconView_ && frames.icon) iconView_->setFrame(*frames.icon);
  if (titleView_ && frames.title) {
    titleView_->setFrame(*frames.title);
    titleView_->setTextAlignment(frames.titleCentered ? platform::TextAlignment::Center
                                                      : platform::TextAlignment::Left);
  }
  if (subtitleView_ && frames.subtitle) {
    subtitleView_->setFrame(*frames.subtitle);
    subtitleView_->setTextAlignment(frames.subtitleCentered ? platform::TextAlignment::Center
                                                            : platform::TextAlignment::Left);
  }
  if (closeButtonView_) closeButtonView_->setFrame(frames.closeButton);
  // AdChoices pins itself again to the top-left corner of the new bounds.
  if (adChoicesView_) adChoicesView_->updateFrameFromSuperview(platform::kRectCornerTopLeft);
}

void OVInterstitialVideoAdDefaultContentView::setAdDetailsTextColor(Color color) {
  if (titleView_) titleView_->setTextColor(color);
  if (subtitleView_) subtitleView_->setTextColor(color);
}

// ---- Fades ----

OVInterstitialVideoAdDefaultContentView::Views OVInterstitialVideoAdDefaultContentView::adDetailViews() const {
  Views views;
  // The gradient fades together with the details.
  if (gradientView_) views.push_back(gradientView_);
  if (adDetailsView_) views.push_back(adDetailsView_);
  return views;
}

OVInterstitialVideoAdDefaultContentView::Views OVInterstitialVideoAdDefaultContentView::playerControlViews() const {
  Views views;
  if (playPauseButton_) views.push_back(playPauseButton_);
  return views;
}

void OVInterstitialVideoAdDefaultContentView::showAdDetails() {
  for (const auto& view : adDetailViews()) view->setAlpha(1.0);
}

void OVInterstitialVideoAdDefaultContentView::showPlayerControls() {
  for (const auto& view : playerControlViews()) view->setAlpha(1.0);
}

void OVInterstitialVideoAdDefaultContentView::scheduleHideAll() {
  Views views = playerControlViews();
  if (!adDetailsPersistent_) {
    const Views details = adDetailViews();
    views.insert(views.end(), details.begin(), details.end());
  }
  scheduleHideViews(views);
}

void OVInterstitialVideoAdDefaultContentView::toggleAll() {
  Views views = playerControlViews();
  if (!adDetailsPersistent_) {
    const Views details = adDetailViews();
    views.insert(views.end(), details.begin(), details.end());
  }
  toggleViews(views);
}

void OVInterstitialVideoAdDefaultContentView::toggleViews(const Views& views) {
  // If any view is not fully opaque, whether hidden or mid-fade, the tap shows all of them; only a
  // fully visible set is hidden.
  const bool anyHidden = std::any_of(views.begin(), views.end(), [](const auto& view) { return view->alpha() < 1.0; });
  if (anyHidden) {
    animateShowViews(views);
  } else {
    animateHideViews(views);
  }
}

void OVInterstitialVideoAdDefaultContentView::animateShowViews(const Views& views) {
  // Refused while a fade runs or while paused, so a tap during a fade or on the paused screen
  // changes nothing.
  if (animating_ || paused_ || views.empty()) return;
  cancelAnimateViews();
  animating_ = true;
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  // Once shown, the views are scheduled to hide again after kHideDelay.
  OVAdUtility::animateWithFadeIn(views, kFadeDuration, [weakSelf, views](bool) {
    const auto view = weakSelf.lock();
    if (!view) return;
    view->animating_ = false;
    view->scheduleHideViews(views);
  });
}

void OVInterstitialVideoAdDefaultContentView::animateHideViews(const Views& views) {
  if (animating_ || paused_ || views.empty()) return;
  cancelAnimateViews();
  animating_ = true;
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  // A hide ends without scheduling anything; the next tap shows the views again.
  OVAdUtility::animateWithFadeOut(views, kFadeDuration, [weakSelf](bool) {
    if (const auto view = weakSelf.lock()) view->animating_ = false;
  });
}

void OVInterstitialVideoAdDefaultContentView::scheduleHideViews(const Views& views) {
  // Only one hide timer exists at a time; scheduling replaces any pending one.
  cancelAnimateViews();
  const std::weak_ptr<OVInterstitialVideoAdDefaultContentView> weakSelf = self();
  toggleViewsTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(kHideDelay, false,
                                                                [weakSelf, views](const std::shared_ptr<OVAdTimer>&) {
                                                                  if (const auto view = weakSelf.lock()) {
                                                                    // The delayed hide still passes the animating and
                                                                    // paused checks, so a video paused in the meantime
                                                                    // keeps its controls.
                                                                    view->animateHideViews(views);
                                                                  }
                                                                });
}

void OVInterstitialVideoAdDefaultContentView::cancelAnimateViews() {
  // The timer is invalidated, then dropped, so the next check finds none pending.
  if (toggleViewsTimer_) toggleViewsTimer_->invalidate();
  toggleViewsTimer_.reset();
}

}  // namespace plexora

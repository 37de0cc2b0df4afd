/*
 * Renders a video ad inside a view on top of the OVMediaViewVideoRenderer base. It adds a play
 * button, a remaining-time label, a scrubber, audio meters and a gradient once a video has loaded,
 * and lays them out scaled by a control size of 1 inline or 2 fullscreen. A 250 ms time observer
 * refreshes the label and scrubber. A blurred poster covers the video when autoplay is off. The
 * base's hooks turn playback events into delegate reports, and the play report waits until a
 * picture has shown. Viewability checks and application notifications pause and resume playback.
 */
#include "adapters/views/nativead/video/OVMediaViewDefaultVideoRenderer.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "adapters/views/nativead/OVGradientView.h"
#include "adapters/views/nativead/image/OVAdBlurredImageView.h"
#include "adapters/views/nativead/video/OVAdVideoPlayerView.h"
#include "adapters/views/nativead/video/OVMediaViewVideoRendererState.h"
#include "adapters/views/video/OVAdVideoPlayButton.h"
#include "adapters/views/video/OVAdVideoPlayerAudioMeters.h"
#include "adapters/views/video/OVAdVideoScrubber.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/SystemPlayer.h"
#include "platform/ui/LayerStyle.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "plexora/OVAdImage.h"
#include "util/OVAdUtility.h"
#include "util/qnv/render/QNVPlayerLayer.h"

namespace plexora {

namespace {

// 250/1000 of a second, so the label and scrubber refresh four times a second while the time
// observer is installed.
const platform::MediaTime kProgressInterval = platform::MediaTime::make(250, 1000);
// Scrubber values are seconds; seeking multiplies them by this and truncates, so a value of
// 12.3456 seeks to 12345/1000 s.
constexpr std::int32_t kSeekTimescale = 1000;
constexpr double kInlineControlSize = 1.0;
// Fullscreen doubles every size and inset that is scaled by the multiplier.
constexpr double kFullscreenControlSize = 2.0;
// 86400 seconds; remainingTimeLabel wraps the remaining time at one day.
constexpr double kSecondsPerDay = 24.0 * 3600.0;

// Frames of the controls at control size 1.
constexpr double kPlayButtonSize = 30.0;
constexpr double kLabelInset = 32.0;
constexpr double kLabelSize = 24.0;
constexpr double kLabelFontSize = 10.0;
constexpr double kMinimumLabelFontSize = 4.0;
constexpr double kLabelFontStep = 0.5;
// Measured against this width, the label reports the text's natural width, uncut by its own
// bounds.
constexpr double kUnboundedLabelWidth = 1.0e6;
constexpr double kScrubberInset = 32.0;
constexpr double kScrubberBottom = 36.0;
constexpr double kScrubberWidthInset = 72.0;
constexpr double kScrubberHeight = 24.0;
// Unlike the meters' bottom offset, this right margin is not scaled by the control size.
constexpr double kMetersRightMargin = 10.0;
constexpr double kMetersBottom = 24.0;

// Runs `work` later on the main queue, and only if the renderer still exists then; holding it
// weakly keeps a queued block from extending its life.
void onMainLater(std::weak_ptr<OVMediaViewDefaultVideoRenderer> renderer,
                 std::function<void(OVMediaViewDefaultVideoRenderer&)> work) {
  platform::DispatchQueue::main()->async([renderer = std::move(renderer), work = std::move(work)] {
    if (const auto alive = renderer.lock()) work(*alive);
  });
}

// The bold font of `size`, made smaller until the text fits the label's
// width, as a label that adjusts its font to fit its width does.
void fitLabelFont(platform::Label& label, double size) {
  const double width = label.bounds().size.width;
  label.setFont(platform::Font::boldSystemFont(size));
  // Stops at the minimum size even if the text still overflows, and does not loop at all while the
  // label has no width. Example: text needing 30 points in a 24-point label steps down from 10 by
  // 0.5 until it fits or reaches 4.
  while (size > kMinimumLabelFontSize && width > 0 &&
         label.sizeThatFits({kUnboundedLabelWidth, label.bounds().size.height}).width > width) {
    size -= kLabelFontStep;
    label.setFont(platform::Font::boldSystemFont(size));
  }
}

// A translucent control is drawn through a picture of its own as large as
// the clip it is drawn in, whatever its size: one laid out to nothing is
// hidden so it costs nothing, and one shown is masked to its own bounds
// (which it draws within) so its picture is no larger than itself.
void hideIfEmpty(platform::View& control) { control.setHidden(control.frame().isEmpty()); }
void maskToBounds(platform::View& control) {
  // The rect starts at the origin because the mask is in the control's own coordinates, not its
  // frame's.
  control.setMask(platform::RoundedCornerMask{platform::Rect({0, 0}, control.bounds().size)});
}

}  // namespace

// Returns the process-wide maker; call_once installs the factory exactly once, even if first calls
// race.
OVMediaViewDefaultVideoRenderer::Maker& OVMediaViewDefaultVideoRenderer::maker() {
  static Maker instance;
  static std::once_flag installed;
  std::call_once(installed, [] {
    instance.install(
        []() -> std::shared_ptr<OVMediaViewDefaultVideoRenderer> {
          return std::make_shared<OVMediaViewDefaultVideoRenderer>();
        });
  });
  return instance;
}

// lifeline_ is a shared pointer to this raw pointer. The notification blocks hold it weakly, so
// they reach the renderer only while it lives, without needing a shared_ptr to the view during
// construction.
OVMediaViewDefaultVideoRenderer::OVMediaViewDefaultVideoRenderer()
    : lifeline_(std::make_shared<OVMediaViewDefaultVideoRenderer*>(this)) {
  setBackgroundColor(platform::Color::black());
  setClipsToBounds(true);
  auto& center = platform::NotificationCenter::defaultCenter();
  const std::weak_ptr<OVMediaViewDefaultVideoRenderer*> lifeline = lifeline_;
  // Both observers are delivered on the main queue; their tokens are kept so the destructor can
  // remove them.
  observers_.push_back(center.addObserver(platform::kApplicationWillResignActiveNotification, nullptr,
                                          platform::DispatchQueue::main(), [lifeline](const platform::Notification&) {
                                            if (const auto renderer = lifeline.lock()) {
                                              (*renderer)->applicationWillResignActive();
                                            }
                                          }));
  observers_.push_back(center.addObserver(platform::kApplicationDidBecomeActiveNotification, nullptr,
                                          platform::DispatchQueue::main(), [lifeline](const platform::Notification&) {
                                            if (const auto renderer = lifeline.lock()) {
                                              (*renderer)->applicationDidBecomeActive();
                                            }
                                          }));
}

OVMediaViewDefaultVideoRenderer::~OVMediaViewDefaultVideoRenderer() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Removing the tokens and stopping the validator keeps either from calling into this view after
  // it is gone.
  for (const auto token : observers_) center.removeObserver(token);
  observers_.clear();
  if (viewabilityValidator_) viewabilityValidator_->stopViewabilityCheck();
}

// Gives callbacks a typed shared handle to this renderer, from which they take weak pointers.
std::shared_ptr<OVMediaViewDefaultVideoRenderer> OVMediaViewDefaultVideoRenderer::self() {
  return std::static_pointer_cast<OVMediaViewDefaultVideoRenderer>(sharedView());
}

// ---- Loading ----

void OVMediaViewDefaultVideoRenderer::loadVideoURL(const platform::URL& videoURL, const std::string& clientToken,
                                                   bool autoplayEnabled, Block loadedBlock, Block failureBlock) {
  // Clears per-load state before the base loads: the old time observer, whether a picture was
  // seen, and any play report still waiting for one.
  removeProgressTimeObserver();
  pictureShown_ = false;
  playReportPending_ = false;
  OVMediaViewVideoRenderer::loadVideoURL(videoURL, clientToken, autoplayEnabled, std::move(loadedBlock),
                                         std::move(failureBlock));
  // Set after the base load, when the renderer state holds this load's video view.
  if (const auto& videoView = rendererState()->videoView) {
    const std::weak_ptr<OVMediaViewDefaultVideoRenderer> weakSelf = self();
    const std::weak_ptr<OVAdVideoPlayerView> weakView = videoView;
    videoView->setPictureObserver([weakSelf, weakView] {
      const auto renderer = weakSelf.lock();
      // A picture of a video view that a later load replaced is not this
      // load's.
      if (renderer && renderer->rendererState()->videoView == weakView.lock()) renderer->videoPictureShown();
    });
  }
  setAutoplayEnabled(autoplayEnabled);
}

void OVMediaViewDefaultVideoRenderer::setAutoplayEnabled(bool autoplayEnabled) {
  // A cover view is made only when autoplay is off; turning autoplay on later does not remove one
  // already made.
  if (!autoplayEnabled) setupCoverImage();
  autoplayEnabled_ = autoplayEnabled;
}

// ---- Controls ----

void OVMediaViewDefaultVideoRenderer::buildLayout() {
  // videoDidLoad calls this on every load; the flag keeps the controls built only once per
  // renderer.
  if (layoutBuilt_) return;
  layoutBuilt_ = true;
  const std::weak_ptr<OVMediaViewDefaultVideoRenderer> weakSelf = self();

  auto button = OVAdVideoPlayButton::videoPlayButton();
  button->addAction(platform::kControlEventTouchUpInside, [weakSelf](platform::Control&, const platform::Event*) {
    if (const auto renderer = weakSelf.lock()) renderer->startStopAction();
  });
  // Highlighted, the button shows the play symbol.
  button->setHighlighted(!autoplayEnabled_);
  button->setAlpha(kControlAlpha);
  addSubview(button);
  playPauseButton_ = button;

  auto label = std::make_shared<platform::Label>();
  label->setBackgroundColor(platform::Color::clear());
  label->setTextColor(platform::Color::white());
  label->setTextAlignment(platform::TextAlignment::Center);
  label->setAlpha(kControlAlpha);
  addSubview(label);
  timeRemainingLabel_ = label;

  auto scrubber = OVAdVideoScrubber::initWithFrame({});
  scrubber->setAlpha(kControlAlpha);
  scrubber->setMinimumValue(0.0F);
  scrubber->setValue(0.0F);
  // Value changes seek while dragging; touch down, and the three ways a touch can end, engage and
  // disengage seeking around the drag.
  scrubber->addAction(platform::kControlEventValueChanged, [weakSelf](platform::Control&, const platform::Event*) {
    if (const auto renderer = weakSelf.lock()) renderer->videoScrubberChanged();
  });
  scrubber->addAction(platform::kControlEventTouchDown, [weakSelf](platform::Control&, const platform::Event*) {
    if (const auto renderer = weakSelf.lock()) renderer->videoScrubberTouchDown();
  });
  scrubber->addAction(platform::kControlEventTouchUpInside | platform::kControlEventTouchUpOutside |
                          platform::kControlEventTouchCancel,
                      [weakSelf](platform::Control&, const platform::Event*) {
                        if (const auto renderer = weakSelf.lock()) renderer->videoScrubberTouchComplete();
                      });
  addSubview(scrubber);
  videoScrubber_ = scrubber;

  auto meters = OVAdVideoPlayerAudioMeters::create();
  meters->setHidesWhenStopped(true);
  addSubview(meters);
  audioMetersView_ = meters;

  const platform::Color shade = platform::Color::grey(0.0, kGradientShadeAlpha);
  // Shaded at both ends and clear in the middle.
  auto gradient = OVGradientView::newWithColors({shade, platform::Color::clear(), platform::Color::clear(), shade});
  addSubview(gradient);
  gradientView_ = gradient;

  addGestureRecognizers();
  // Starting inline sets control size 1, disables the scrubber, enables tapping and mutes the
  // video.
  setInlineMode(true);
}

void OVMediaViewDefaultVideoRenderer::layoutSubviews() {
  // The base lays out first; setupView then places the controls over the result.
  OVMediaViewVideoRenderer::layoutSubviews();
  setupView();
}

void OVMediaViewDefaultVideoRenderer::setupView() {
  const double m = controlSizeMultiplier_;
  const double width = bounds().size.width;
  const double height = bounds().size.height;
  const auto poster = posterImageView_.lock();
  // The poster follows the bounds even before the controls exist.
  if (poster) poster->setFrame(bounds());
  if (!layoutBuilt_) return;
  const auto button = playPauseButton_.lock();
  const auto label = timeRemainingLabel_.lock();
  const auto scrubber = videoScrubber_.lock();
  const auto meters = audioMetersView_.lock();
  const auto gradient = gradientView_.lock();

  if (button) {
    // Bottom-left square, 30 points inline and 60 fullscreen; when the button is disabled its
    // frame is empty and hideIfEmpty hides it.
    button->setFrame(playPauseButtonEnabled_
                         ? platform::Rect(0, height - kPlayButtonSize * m, kPlayButtonSize * m, kPlayButtonSize * m)
                         : platform::Rect());
    hideIfEmpty(*button);
    maskToBounds(*button);
  }
  if (label) {
    // Bottom-right square; in a 320-point-wide inline view it sits at x 288 and is 24 points wide.
    label->setFrame({width - kLabelInset * m, height - kLabelSize * m, kLabelSize * m, kLabelSize * m});
    maskToBounds(*label);
    fitLabelFont(*label, kLabelFontSize * m);
  }
  if (scrubber) {
    // Shown only when enabled, as in fullscreen, and once updateUserInterfaceAt has given it a
    // duration; otherwise it is laid out to nothing and hidden.
    scrubber->setFrame(scrubberEnabled_ && scrubber->playableDuration() > 0
                           ? platform::Rect(kScrubberInset * m, height - kScrubberBottom * m,
                                            width - kScrubberWidthInset * m, kScrubberHeight * m)
                           : platform::Rect());
    hideIfEmpty(*scrubber);
  }
  if (meters) {
    // The meters keep their fitted size; only their position is computed, with the bottom offset
    // scaled.
    meters->sizeToFit();
    const platform::Size size = meters->frame().size;
    meters->setFrame({width - size.width - kMetersRightMargin, height - size.height - kMetersBottom * m, size.width,
                      size.height});
    // The meters animate only while playing inline.
    if (playerIsPlaying_ && inlineMode_) {
      meters->startAnimating();
    } else {
      meters->stopAnimating();
    }
  }
  if (gradient) {
    gradient->setFrame(bounds());
    // Layout only clears the gradient while playing; it does not bring it back on pause, which is
    // left to the fade-in in onVideoStopped.
    if (playerIsPlaying_) gradient->setAlpha(0.0);
  }

  // With autoplay off, a poster that has an image is raised over the video. The controls are then
  // raised in this order, so the button ends on top.
  if (poster && posterImage_ && !autoplayEnabled_) bringSubviewToFront(poster);
  for (const std::shared_ptr<platform::View>& view :
       {std::shared_ptr<platform::View>(gradient), std::shared_ptr<platform::View>(label),
        std::shared_ptr<platform::View>(scrubber), std::shared_ptr<platform::View>(button)}) {
    if (view) bringSubviewToFront(view);
  }
}

void OVMediaViewDefaultVideoRenderer::setInlineMode(bool inlineMode) {
  inlineMode_ = inlineMode;
  setTapEnabled(inlineMode);
  controlSizeMultiplier_ = inlineMode ? kInlineControlSize : kFullscreenControlSize;
  setScrubberEnabled(!inlineMode);
  playPauseButtonEnabled_ = true;
  // Inline mode always mutes; videoDidChangeVolume holds back the first change from the delegate.
  if (inlineMode) setVolume(0.0F);
  setNeedsLayout();
}

void OVMediaViewDefaultVideoRenderer::setTapEnabled(bool tapEnabled) {
  tapEnabled_ = tapEnabled;
  if (tapEnabled) {
    addGestureRecognizers();
  } else {
    removeGestureRecognizers();
  }
}

void OVMediaViewDefaultVideoRenderer::addGestureRecognizers() {
  // At most one tap recognizer is attached at a time.
  if (tapGestureRecognizer_.lock()) return;
  const std::weak_ptr<OVMediaViewDefaultVideoRenderer> weakSelf = self();
  auto recognizer = std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer& tap) {
    // Only a completed tap reaches tap().
    if (tap.state() != platform::GestureRecognizerState::Ended) return;
    if (const auto renderer = weakSelf.lock()) renderer->tap();
  });
  addGestureRecognizer(recognizer);
  tapGestureRecognizer_ = recognizer;
}

void OVMediaViewDefaultVideoRenderer::removeGestureRecognizers() {
  if (const auto recognizer = tapGestureRecognizer_.lock()) removeGestureRecognizer(recognizer);
  tapGestureRecognizer_.reset();
}

void OVMediaViewDefaultVideoRenderer::setScrubberEnabled(bool scrubberEnabled) {
  scrubberEnabled_ = scrubberEnabled;
  setNeedsLayout();
}

void OVMediaViewDefaultVideoRenderer::startStopAction() {
  if (playerIsPlaying_) {
    pauseVideo();
  } else {
    playVideo();
  }
}

void OVMediaViewDefaultVideoRenderer::tap() {
  if (const auto listener = delegate()) listener->defaultVideoRendererWasTapped(self());
}

void OVMediaViewDefaultVideoRenderer::videoScrubberTouchDown() { engageVideoSeek(); }

void OVMediaViewDefaultVideoRenderer::videoScrubberChanged() {
  engageVideoSeek();
  const auto scrubber = videoScrubber_.lock();
  if (!scrubber) return;
  // A value of 7.25 with timescale 1000 becomes 7250/1000.
  seekVideoToTime(platform::MediaTime::make(static_cast<std::int64_t>(scrubber->value() * kSeekTimescale),
                                            kSeekTimescale));
}

void OVMediaViewDefaultVideoRenderer::videoScrubberTouchComplete() { disengageVideoSeek(); }

// ---- Progress and time display ----

void OVMediaViewDefaultVideoRenderer::addProgressTimeObserver() {
  // Removes the earlier observer first so repeated loads do not stack periodic updates.
  removeProgressTimeObserver();
  const std::weak_ptr<OVMediaViewDefaultVideoRenderer> weakSelf = self();
  progressTimeObserver_ = addPeriodicTimeObserverForInterval(
      kProgressInterval, platform::DispatchQueue::main(), [weakSelf](const platform::MediaTime&) {
        if (const auto renderer = weakSelf.lock()) renderer->onVideoProgress();
      });
}

void OVMediaViewDefaultVideoRenderer::removeProgressTimeObserver() {
  if (progressTimeObserver_) removeTimeObserver(progressTimeObserver_);
  progressTimeObserver_.reset();
}

void OVMediaViewDefaultVideoRenderer::onVideoProgress() { updateUserInterface(); }

void OVMediaViewDefaultVideoRenderer::updateUserInterface() { updateUserInterfaceAt(currentTime()); }

void OVMediaViewDefaultVideoRenderer::updateUserInterfaceAt(const platform::MediaTime& time) {
  const platform::MediaTime length = duration();
  // With an indefinite duration nothing is computed and the display stays as it was.
  if (length.isIndefinite()) return;
  const double d = length.seconds();
  // A non-numeric current time counts as the start.
  const double c = time.isNumeric() ? time.seconds() : 0.0;
  // Rounded up: with a duration of 65.0 and a current time of 4.2, 60.8 seconds remain and show as
  // 61, i.e. 1:01.
  const double remaining = std::ceil(d - c);
  if (const auto label = timeRemainingLabel_.lock()) {
    label->setText(remainingTimeLabel(remaining, d));
    fitLabelFont(*label, kLabelFontSize * controlSizeMultiplier_);
  }
  if (const auto scrubber = videoScrubber_.lock()) {
    // The scrubber's range is the whole duration in seconds; the playable duration set here is
    // what lets setupView show it.
    scrubber->setMaximumValue(static_cast<float>(d));
    scrubber->setPlayableDuration(d);
    scrubber->setValue(static_cast<float>(c), true);
  }
}

std::string OVMediaViewDefaultVideoRenderer::remainingTimeLabel(double remainingSeconds, double duration) {
  // A time of day after midnight, as a clock shows it: a day or more starts
  // again from zero. A time that is not a finite number shows as none left.
  const double left = std::isfinite(remainingSeconds) && remainingSeconds > 0.0 ? remainingSeconds : 0.0;
  // Example: 90061 seconds wraps to 3661 and shows as 1:01:01 when the duration is an hour or
  // more.
  const double wrapped = std::fmod(left, kSecondsPerDay);
  const auto total = static_cast<long>(std::floor(wrapped));
  const long hours = total / 3600;
  const long minutes = (total / 60) % 60;
  const long seconds = total % 60;
  char text[32];
  // The format follows the duration, not the time left, so it stays the same through playback. An
  // hour or more gives H:MM:SS, 600 s or more MM:SS, otherwise M:SS; 125 s left of 300 shows 2:05.
  if (duration >= 3600.0) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, seconds);
  } else if (duration >= 600.0) {
    std::snprintf(text, sizeof text, "%02ld:%02ld", minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", minutes, seconds);
  }
  return text;
}

// ---- Cover image ----

void OVMediaViewDefaultVideoRenderer::setupCoverImage() {
  // There is only one cover view per renderer.
  if (posterImageView_.lock()) return;
  auto poster = OVAdBlurredImageView::create();
  poster->setFrame(bounds());
  addSubview(poster);
  posterImageView_ = poster;
}

void OVMediaViewDefaultVideoRenderer::setPosterImage(std::shared_ptr<OVAdImage> posterImage) {
  // A different image clears the old one from the view at once, so the previous poster does not
  // show while the new one loads.
  if (posterImage != posterImage_) {
    if (const auto poster = posterImageView_.lock()) {
      poster->setImage(nullptr);
    }
  }
  posterImage_ = std::move(posterImage);
  updateCoverImage();
}

void OVMediaViewDefaultVideoRenderer::updateCoverImage() {
  enableCoverImageIfNeeded();
  // Blurring a cover is costly; without a poster view (autoplay) nothing
  // would show it.
  if (!posterImage_ || !posterImageView_.lock()) return;
  const std::weak_ptr<OVAdBlurredImageView> weakPoster = posterImageView_;
  const std::weak_ptr<OVMediaViewDefaultVideoRenderer> weakSelf = self();
  // Marks which poster this load was for; the completion compares it with the current poster.
  const std::shared_ptr<OVAdImage> record = posterImage_;
  OVAdImage::loadImagesAsyncWithBlurredImages(
      {posterImage_}, true,
      [weakSelf, weakPoster, record](const OVAdImage::ImagesByRole& images, const OVAdImage::ImagesByURL& blurred) {
        const auto renderer = weakSelf.lock();
        const auto poster = weakPoster.lock();
        // A later poster replaced this one.
        if (!renderer || !poster || renderer->posterImage_ != record) return;
        // The last entry of each map is the one shown.
        if (!images.empty()) poster->setImage(images.rbegin()->second);
        if (!blurred.empty()) poster->setBlurredImage(blurred.rbegin()->second);
      });
}

void OVMediaViewDefaultVideoRenderer::enableCoverImageIfNeeded() {
  const auto poster = posterImageView_.lock();
  // The cover is shown only when there is a view, an image, and no autoplay.
  if (poster && posterImage_ && !autoplayEnabled_) poster->setHidden(false);
}

void OVMediaViewDefaultVideoRenderer::disableCoverImageIfNeeded() {
  const auto poster = posterImageView_.lock();
  // Once playback starts, a cover shown under the same conditions is hidden and moved behind the
  // other subviews.
  if (!poster || !posterImage_ || autoplayEnabled_) return;
  poster->setHidden(true);
  sendSubviewToBack(poster);
}

// ---- Hooks ----

void OVMediaViewDefaultVideoRenderer::videoDidLoad() {
  // Shows the loaded duration, then starts periodic updates. Any earlier validator is stopped
  // before a new one is made, and the controls are built last, only on the first load.
  updateUserInterface();
  videoCurrentlyShownToUser_ = false;
  addProgressTimeObserver();
  if (viewabilityValidator_) viewabilityValidator_->stopViewabilityCheck();
  viewabilityValidator_ = OVAdViewabilityValidator::initWithView(self(), kMinViewabilityPercentage, true);
  if (viewabilityValidator_) {
    viewabilityValidator_->setDelegate(std::weak_ptr<OVAdViewabilityValidatorDelegate>(self()));
    viewabilityValidator_->scheduleViewabilityCheckWithInterval(kViewabilityCheckInterval, 0.0);
  }
  buildLayout();
}

void OVMediaViewDefaultVideoRenderer::videoDidPlay() {
  playerIsPlaying_ = true;
  // The playing flag is set at once, so startStopAction and the viewability checks see it; the
  // changes to the visible controls are queued to the main queue.
  onMainLater(self(), [](OVMediaViewDefaultVideoRenderer& renderer) {
    renderer.disableCoverImageIfNeeded();
    if (const auto button = renderer.playPauseButton()) button->setHighlighted(false);
    renderer.setNeedsLayout();
  });
  if (const auto gradient = gradientView_.lock()) OVAdUtility::animateWithFadeOut({gradient}, nullptr);
  // The play report waits for a shown picture; videoPictureShown or videoDidEnd sends it later.
  if (videoShowedItPlays()) {
    reportPlay();
  } else {
    playReportPending_ = true;
  }
}

bool OVMediaViewDefaultVideoRenderer::videoShowedItPlays() const {
  if (pictureShown_) return true;
  const auto& state = *rendererState();
  const auto item = std::dynamic_pointer_cast<platform::SystemPlayerItem>(state.playerItem);
  // With the system player, an item that is ready to play counts as showing, even before a picture
  // arrives.
  return state.library == OVAdVideoLibrary::kAVPlayer && item &&
         item->status() == platform::SystemPlayerItemStatus::kReadyToPlay;
}

void OVMediaViewDefaultVideoRenderer::videoPictureShown() {
  // The engine's layer announces the clearing of its picture too: only a
  // frame of the video counts.
  const auto& videoView = rendererState()->videoView;
  const auto engineLayer = videoView ? std::dynamic_pointer_cast<QNVPlayerLayer>(videoView->playerLayer()) : nullptr;
  // A layer that is not ready for display is clearing its picture, not showing a frame.
  if (engineLayer && !engineLayer->isReadyForDisplay()) return;
  pictureShown_ = true;
  // exchange reads and clears the pending flag together, so the report goes out once.
  if (std::exchange(playReportPending_, false)) reportPlay();
}

void OVMediaViewDefaultVideoRenderer::reportPlay() {
  if (const auto listener = delegate()) listener->defaultVideoRendererDidPlay(self());
}

void OVMediaViewDefaultVideoRenderer::videoDidPause() {
  onVideoStopped();
  // Nothing played, so nothing paused either.
  if (std::exchange(playReportPending_, false)) return;
  if (const auto listener = delegate()) listener->defaultVideoRendererDidPause(self());
}

void OVMediaViewDefaultVideoRenderer::videoDidEnd() {
  // A video that reached its end played, pictures or not.
  if (std::exchange(playReportPending_, false)) reportPlay();
  // The scrubber is set back to the start before the label is refreshed at time zero.
  if (const auto scrubber = videoScrubber_.lock()) scrubber->setValue(0.0F, false);
  // The video is about to rest at its start: the display shows that, not
  // the end the player still reports until its rewind has run.
  updateUserInterfaceAt(platform::MediaTime::zero());
  onVideoStopped();
  if (const auto listener = delegate()) listener->defaultVideoRendererVideoDidComplete(self());
}

void OVMediaViewDefaultVideoRenderer::videoDidFailWithError(const platform::Error&) {
  // A failure drops any pending play report; no delegate call is made here.
  playerIsPlaying_ = false;
  playReportPending_ = false;
}

void OVMediaViewDefaultVideoRenderer::videoDidChangeVolume() {
  // The first change is the muting of inline mode, not the viewer's.
  if (volumeWasSet_) {
    if (const auto listener = delegate()) listener->defaultVideoRenderer(self(), volume());
  }
  // Set after the check, so only changes after the first are reported.
  volumeWasSet_ = true;
}

void OVMediaViewDefaultVideoRenderer::onVideoStopped() {
  playerIsPlaying_ = false;
  // The button is set to show play and a relayout is queued; the playing flag itself changes at
  // once.
  onMainLater(self(), [](OVMediaViewDefaultVideoRenderer& renderer) {
    if (const auto button = renderer.playPauseButton()) button->setHighlighted(true);
    renderer.setNeedsLayout();
  });
  if (const auto gradient = gradientView_.lock()) OVAdUtility::animateWithFadeIn({gradient}, nullptr);
}

// ---- Viewability and application state ----

bool OVMediaViewDefaultVideoRenderer::viewabilityValidator(const std::shared_ptr<OVAdViewabilityValidator>&,
                                                           OVAdViewabilityStatus status) {
  // When viewable, playback starts once per showing unless the app is suspended; with autoplay off
  // it is still marked as shown. When not viewable, only a playing video is paused and marked
  // unshown, so it can start again when it returns.
  if (status == OVAdViewabilityStatus::Viewable) {
    if (!videoCurrentlyShownToUser_ && !playbackSuspended_) {
      if (autoplayEnabled_) playVideo();
      videoCurrentlyShownToUser_ = true;
    }
  } else if (playerIsPlaying_) {
    pauseVideo();
    videoCurrentlyShownToUser_ = false;
  }
  // Keeps checking for as long as the validator lives.
  return false;
}

void OVMediaViewDefaultVideoRenderer::applicationWillResignActive() {
  // Only a playing video is marked suspended, so becoming active resumes only what this pause
  // stopped.
  if (!playerIsPlaying_) return;
  playbackSuspended_ = true;
  videoCurrentlyShownToUser_ = false;
  pauseVideo();
}

void OVMediaViewDefaultVideoRenderer::applicationDidBecomeActive() {
  // The flag is cleared after resuming, whether or not a resume happened.
  if (playbackSuspended_) playVideo();
  playbackSuspended_ = false;
}

}  // namespace plexora

/*
 * Plays an in-stream video ad and drives its overlay. loadAdFromDataModel must run before
 * startFromRootViewController: it creates the video view and sets the skip time that start uses to
 * attach the video and build the skip button. Progress callbacks from the video view refresh the
 * skip button every tick and the remaining-time label once per whole second. Every callback the
 * view hands out holds it weakly, and paused_ records only the user's pauses, so stops caused by
 * the application or the ad-choices page restart the video afterwards. cleanLayout is the single
 * teardown shared by the end, a skip and a failure.
 */
#include "adapters/views/video/OVDefaultInstreamAdContentView.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "adapters/OVInstreamAdDataModel.h"
#include "adapters/views/video/OVInstreamAdChoicesIcon.h"
#include "adapters/views/video/OVInstreamLearnMoreView.h"
#include "adapters/views/video/OVInstreamSkipButtonView.h"
#include "adapters/views/video/OVVideoAdLabel.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "server/OVAdConnectionInfo.h"
#include "util/OVAdError.h"

namespace plexora {

namespace {

using platform::MediaTime;

// OVAdConnectionInfo's status of a reachable network that is not cellular.
constexpr std::uint64_t kReachableViaWiFi = 1;
constexpr std::int64_t kNetworkErrorCode = 1000;
// The skip time is kept in milliseconds.
constexpr std::int32_t kSkippableTimescale = 1000;
// Far beyond any ad, and still a whole number of milliseconds that fits.
constexpr double kLongestSkippableSeconds = 1e12;
constexpr double kCountdownMargin = 7.5;
constexpr double kCountdownBottomMargin = 5.0;

// For example, 5.5 seconds becomes 5500/1000. A negative value stays negative, so the remaining
// time is zero at once.
MediaTime skippableTimeFromSeconds(double seconds) {
  // A skip time that is not a number lets the ad be skipped at once.
  if (std::isnan(seconds)) seconds = 0.0;
  // The clamp keeps seconds × 1000 at most 1e15, far inside the int64 range, so the cast below
  // cannot overflow.
  seconds = std::clamp(seconds, -kLongestSkippableSeconds, kLongestSkippableSeconds);
  // The cast truncates toward zero, so 5.9996 s becomes 5999 ms.
  return MediaTime::make(static_cast<std::int64_t>(seconds * kSkippableTimescale), kSkippableTimescale);
}

// Whole seconds of `time` rounded up, at least `floor`; a time that is no
// number counts as `floor`.
std::uint64_t ceilingSeconds(const MediaTime& time, std::uint64_t floor) {
  // For example, 4.2 s gives 5, and 0 s with floor 1 gives 1.
  const double seconds = std::ceil(time.seconds());
  // A NaN fails this comparison and yields the floor, as does anything below it.
  if (!(seconds >= static_cast<double>(floor))) return floor;
  // Positive infinity passes the first test, and casting it would be undefined, so it also yields
  // the floor.
  if (!std::isfinite(seconds)) return floor;
  return static_cast<std::uint64_t>(seconds);
}

}  // namespace

// call_once installs the factory exactly once, even if the first calls race, and every later call
// returns the same maker.
OVInstreamAdContentView::Maker& OVInstreamAdContentView::maker() {
  static Maker instance;
  static std::once_flag installed;
  std::call_once(installed, [] {
    instance.install(
        []() -> std::shared_ptr<OVInstreamAdContentView> { return OVDefaultInstreamAdContentView::create(); });
  });
  return instance;
}

std::shared_ptr<OVDefaultInstreamAdContentView> OVDefaultInstreamAdContentView::create() {
  return std::make_shared<OVDefaultInstreamAdContentView>();
}

OVDefaultInstreamAdContentView::OVDefaultInstreamAdContentView() { setBackgroundColor(platform::Color::black()); }

OVDefaultInstreamAdContentView::~OVDefaultInstreamAdContentView() { removeObservers(); }

// static_pointer_cast does no runtime check; it retypes the base's shared handle to this object so
// it can be passed to delegates and captured weakly.
std::shared_ptr<OVDefaultInstreamAdContentView> OVDefaultInstreamAdContentView::sharedSelf() {
  return std::static_pointer_cast<OVDefaultInstreamAdContentView>(sharedContentView());
}

// Without a video view, both times read zero.
MediaTime OVDefaultInstreamAdContentView::currentTime() const {
  return videoView_ ? videoView_->currentTime() : MediaTime::zero();
}

MediaTime OVDefaultInstreamAdContentView::duration() const {
  return videoView_ ? videoView_->duration() : MediaTime::zero();
}

// For example, a 5 s skip time at 3.2 s gives 1.8 s, and at 6 s the −1 s result is raised to zero.
MediaTime OVDefaultInstreamAdContentView::skipRemainingTime() const {
  if (!skippable()) return MediaTime::invalid();
  const MediaTime remaining = platform::subtract(skippableTime_, currentTime());
  return remaining > MediaTime::zero() ? remaining : MediaTime::zero();
}

float OVDefaultInstreamAdContentView::volume() const { return videoView_ ? videoView_->volume() : 1.0F; }

// The floor of 0 lets the count reach 0 exactly when the remaining time does: 1.8 s reads 2, and
// only zero reads 0.
std::uint64_t OVDefaultInstreamAdContentView::skipRemainingSeconds() const {
  return ceilingSeconds(skipRemainingTime(), 0);
}

void OVDefaultInstreamAdContentView::loadAdFromDataModel(const std::shared_ptr<OVInstreamAdDataModel>& dataModel) {
  OVVideoAdContentView::loadAdFromDataModel(dataModel);
  // A null model leaves no video view, so start attaches no video and plays nothing.
  if (!dataModel) return;
  inlineClientToken_ = dataModel->inlineClientToken().value_or("");
  if (dataModel->destinationURL()) destinationAvailable_ = true;
  // Without skippable seconds the skip time keeps its previous value, which starts out invalid,
  // meaning not skippable.
  if (const auto seconds = dataModel->skippableSeconds()) skippableTime_ = skippableTimeFromSeconds(*seconds);

  videoView_ = OVInstreamAdVideoView::init();
  // A fresh video view is made on every load; this view becomes its delegate.
  videoView_->setDelegate(sharedSelf());

  std::optional<platform::URL> url = dataModel->videoURL();
  // The HD URL is used only when it exists and the reachability status is exactly the Wi-Fi value;
  // otherwise the standard URL is used.
  if (dataModel->videoHDURL() && OVAdConnectionInfo::currentReachabilityStatus() == kReachableViaWiFi) {
    url = dataModel->videoHDURL();
  }
  if (!url) {
    // Nothing to play: the ad fails as an unplayable video would, later.
    const std::weak_ptr<OVDefaultInstreamAdContentView> weakSelf = sharedSelf();
    // The weak capture means a view released before the main queue runs the block reports nothing.
    platform::DispatchQueue::main()->async([weakSelf] {
      if (const auto self = weakSelf.lock()) self->failWithNetworkError();
    });
    return;
  }
  videoView_->loadMovieWithURL(*url);
}

void OVDefaultInstreamAdContentView::startFromRootViewController(
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  rootViewController_ = rootViewController;
  // The video is added first so that the widgets added after it sit above it.
  if (videoView_) addSubview(videoView_);
  addSkipButton();
  addCountdownView();
  addLearnMoreView();
  addAdChoicesView();
  addObservers();
  setNeedsLayout();
  if (videoView_) videoView_->start();
}

void OVDefaultInstreamAdContentView::pause() {
  if (!videoView_ || !videoView_->isPlaying()) return;
  // Setting paused_ keeps application reactivation and the ad-choices dismissal from restarting
  // the video.
  paused_ = true;
  videoView_->stop();
  if (const auto delegate = this->delegate()) delegate->contentViewDidPause(sharedSelf());
}

void OVDefaultInstreamAdContentView::resume() {
  if (!videoView_ || videoView_->isPlaying()) return;
  // Clearing paused_ lets the automatic restarts apply again.
  paused_ = false;
  videoView_->start();
  if (const auto delegate = this->delegate()) delegate->contentViewDidResume(sharedSelf());
}

void OVDefaultInstreamAdContentView::layoutSubviews() {
  const platform::Rect area = bounds();
  const double width = area.width();
  const double height = area.height();
  if (learnMoreView_) {
    const platform::Size size = learnMoreView_->frame().size;
    learnMoreView_->setFrame({{width - size.width, 0.0}, size});
  }
  if (skipButtonView_) {
    const platform::Size size = skipButtonView_->frame().size;
    // The button is flush right, with its bottom half its own height above the view's bottom: a
    // 40-point button in a 300-point view gets y = 240.
    skipButtonView_->setFrame({{width - size.width, height - size.height - size.height / 2.0}, size});
  }
  if (countdownView_) {
    const platform::Size size = countdownView_->frame().size;
    // The countdown sits 7.5 points from the left and 5 points above the bottom.
    countdownView_->setFrame({{kCountdownMargin, height - size.height - kCountdownBottomMargin}, size});
  }
  if (videoView_) videoView_->setFrame(area);
  // Only an attached badge is repositioned, against its own corner.
  if (adChoicesView_ && adChoicesView_->superview()) adChoicesView_->updateFrameFromSuperview(adChoicesView_->corner());
}

void OVDefaultInstreamAdContentView::addSkipButton() {
  if (!skippable()) return;
  // Starting again replaces the earlier button instead of stacking a second one.
  if (skipButtonView_) skipButtonView_->removeFromSuperview();
  // The button begins at the rounded-up seconds as they stand at start time; progress ticks update
  // it afterwards.
  skipButtonView_ = OVInstreamSkipButtonView::initWithRemainingSeconds(skipRemainingSeconds());
  const std::weak_ptr<OVDefaultInstreamAdContentView> weakSelf = sharedSelf();
  skipButtonView_->addGestureRecognizer(
      std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer&) {
        if (const auto self = weakSelf.lock()) self->skipButtonViewTapped();
      }));
  addSubview(skipButtonView_);
}

void OVDefaultInstreamAdContentView::addCountdownView() {
  if (countdownView_) countdownView_->removeFromSuperview();
  // The old label is cleared before the enabled check, so a disabled countdown leaves no label
  // behind.
  countdownView_.reset();
  if (!countdownEnabled()) return;
  countdownView_ = std::make_shared<OVVideoAdLabel>();
  countdownView_->setNumberOfLines(1);
  countdownView_->setLineBreakMode(platform::LineBreakMode::Clipping);
  countdownView_->setTextAlignment(platform::TextAlignment::Left);
  countdownView_->setBackgroundColor(platform::Color::clear());
  countdownView_->setTextColor(platform::Color::white());
  updateCountdownText();
  // Fitted once, to the text at the start; a longer later text is clipped.
  const platform::Size size = countdownView_->sizeThatFits({0.0, 0.0});
  // The width gets the 7.5-point margin added on top of the text's fitted width.
  countdownView_->setFrame({0.0, 0.0, size.width + kCountdownMargin, size.height});
  addSubview(countdownView_);
}

void OVDefaultInstreamAdContentView::addLearnMoreView() {
  if (!destinationAvailable_) return;
  if (learnMoreView_) learnMoreView_->removeFromSuperview();
  learnMoreView_ = OVInstreamLearnMoreView::init();
  const std::weak_ptr<OVDefaultInstreamAdContentView> weakSelf = sharedSelf();
  learnMoreView_->addGestureRecognizer(
      std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer&) {
        if (const auto self = weakSelf.lock()) self->learnMoreViewTapped();
      }));
  addSubview(learnMoreView_);
}

void OVDefaultInstreamAdContentView::addAdChoicesView() {
  if (adChoicesView_) adChoicesView_->removeFromSuperview();
  adChoicesIcon_ = OVInstreamAdChoicesIcon::init();
  // Without a root proxy the badge gets no view controller to present from.
  const auto viewController = rootViewController_ ? rootViewController_->currentViewController() : nullptr;
  // The badge is rebuilt on every start, with a new icon, the inline client token and the fixed
  // ad-choices link.
  adChoicesView_ = OVAdChoicesView::initWithViewController(viewController, inlineClientToken_, adChoicesIcon_,
                                                           platform::URL::parse(kOVInstreamAdChoicesLinkURL),
                                                           std::nullopt, nullptr, true);
  adChoicesView_->setDelegate(sharedSelf());
  adChoicesView_->setCorner(platform::kRectCornerTopLeft);
  addSubview(adChoicesView_);
}

void OVDefaultInstreamAdContentView::addObservers() {
  // Removing first means that repeated starts never register the application observers twice.
  removeObservers();
  auto& centre = platform::NotificationCenter::defaultCenter();
  const std::weak_ptr<OVDefaultInstreamAdContentView> weakSelf = sharedSelf();
  // Both observers deliver on the main queue and hold the view weakly.
  applicationObservers_.push_back(centre.addObserver(platform::kApplicationWillResignActiveNotification, nullptr,
                                                     platform::DispatchQueue::main(),
                                                     [weakSelf](const platform::Notification&) {
                                                       if (const auto self = weakSelf.lock())
                                                         self->applicationWillResignActive();
                                                     }));
  applicationObservers_.push_back(centre.addObserver(platform::kApplicationDidBecomeActiveNotification, nullptr,
                                                     platform::DispatchQueue::main(),
                                                     [weakSelf](const platform::Notification&) {
                                                       if (const auto self = weakSelf.lock())
                                                         self->applicationDidBecomeActive();
                                                     }));
}

void OVDefaultInstreamAdContentView::removeObservers() {
  auto& centre = platform::NotificationCenter::defaultCenter();
  // Each stored token is unregistered, and the list is emptied so the destructor and later calls
  // do nothing more.
  for (const auto token : applicationObservers_) centre.removeObserver(token);
  applicationObservers_.clear();
}

void OVDefaultInstreamAdContentView::applicationWillResignActive() {
  // paused_ is left alone here, so this stop is not reported and does not count as a user pause.
  if (videoView_) videoView_->stop();
}

void OVDefaultInstreamAdContentView::applicationDidBecomeActive() {
  // The video restarts on activation only if the user had not paused it.
  if (videoView_ && !paused_) videoView_->start();
}

void OVDefaultInstreamAdContentView::cleanLayout() {
  // Stopping also gives up a stall timeout that would otherwise fail the
  // ad after it is over.
  if (videoView_) videoView_->stop();
  // The countdown label is not removed.
  removeObservers();
  if (adChoicesView_) adChoicesView_->removeFromSuperview();
  if (learnMoreView_) learnMoreView_->removeFromSuperview();
  if (skipButtonView_) skipButtonView_->removeFromSuperview();
  if (videoView_) videoView_->removeFromSuperview();
}

void OVDefaultInstreamAdContentView::skipButtonViewTapped() {
  const MediaTime remaining = skipRemainingTime();
  // An invalid remaining time means the ad is not skippable, and a positive one means it is too
  // early; both make the tap do nothing.
  if (!remaining.isValid() || remaining > MediaTime::zero()) return;
  cleanLayout();
  if (const auto delegate = this->delegate()) delegate->contentViewDidSkip(sharedSelf());
}

void OVDefaultInstreamAdContentView::learnMoreViewTapped() {
  if (const auto delegate = this->delegate()) delegate->contentViewDidClickthrough(sharedSelf());
}

void OVDefaultInstreamAdContentView::updateCountdownText() {
  // Before the first progress tick this shows 0 seconds, the initial value.
  if (countdownView_) countdownView_->setText(formattedCountdownFromRemainingSeconds(lastRemainingTimeSeconds_));
}

void OVDefaultInstreamAdContentView::updateSkipButtonRemainingTime() {
  if (skipButtonView_) skipButtonView_->setRemainingSeconds(skipRemainingSeconds());
}

void OVDefaultInstreamAdContentView::failWithNetworkError(const std::optional<platform::Error>& cause) {
  // The widgets and observers are torn down before the delegate hears of the failure.
  cleanLayout();
  platform::Dictionary detail;
  if (cause) {
    // Without a cause the detail stays empty.
    detail = platform::Dictionary{
        {kOVInstreamAdCauseDomainKey, cause->domain()},
        {kOVInstreamAdCauseCodeKey, platform::Value(cause->code())},
        {kOVInstreamAdCauseDescriptionKey, cause->localizedDescription()},
    };
  }
  if (const auto delegate = this->delegate()) {
    delegate->contentView(sharedSelf(), OVAdError::getNSError(kNetworkErrorCode, std::nullopt, std::move(detail)));
  }
}

void OVDefaultInstreamAdContentView::videoViewDidLoad(const std::shared_ptr<OVInstreamAdVideoView>&) {
  if (const auto delegate = this->delegate()) delegate->contentViewDidLoad(sharedSelf());
}

void OVDefaultInstreamAdContentView::videoViewTapped(const std::shared_ptr<OVInstreamAdVideoView>& videoView) {
  // A tap toggles the video, and each direction reports its pause or resume.
  if (videoView->isPlaying()) {
    pause();
  } else {
    resume();
  }
}

void OVDefaultInstreamAdContentView::videoViewDidProgress(const std::shared_ptr<OVInstreamAdVideoView>& videoView) {
  const auto self = sharedSelf();
  if (const auto delegate = this->delegate()) delegate->contentViewDidProgress(self);
  // The skip button follows its own time, so it turns to "Skip Ad" at the
  // tick the skip time is reached rather than at the video's next second.
  updateSkipButtonRemainingTime();
  const std::uint64_t remaining =
      ceilingSeconds(platform::subtract(videoView->duration(), videoView->currentTime()), 1);
  // The label changes only when the whole-second value changes, not on every tick.
  if (remaining == lastRemainingTimeSeconds_) return;
  lastRemainingTimeSeconds_ = remaining;
  updateCountdownText();
}

void OVDefaultInstreamAdContentView::videoViewDidEnd(const std::shared_ptr<OVInstreamAdVideoView>&) {
  cleanLayout();
  const auto self = sharedSelf();
  if (const auto delegate = this->delegate()) {
    // The delegate always hears the end before the unload.
    delegate->contentViewDidEnd(self);
    delegate->contentViewDidUnload(self);
  }
}

void OVDefaultInstreamAdContentView::videoView(const std::shared_ptr<OVInstreamAdVideoView>&,
                                               const std::optional<platform::Error>& didFailWithError) {
  // Whatever went wrong with the video, the ad reports it as the network's,
  // with what the video said in the detail.
  failWithNetworkError(didFailWithError);
}

void OVDefaultInstreamAdContentView::adChoicesViewWillPresentViewController(
    const std::shared_ptr<OVAdChoicesView>&, const std::shared_ptr<platform::ViewController>&) {
  // The video stops while the ad-choices page is shown, and this stop is not reported as a pause.
  if (videoView_) videoView_->stop();
}

void OVDefaultInstreamAdContentView::adChoicesViewViewControllerDismissed(
    const std::shared_ptr<OVAdChoicesView>&, const std::shared_ptr<platform::ViewController>&) {
  // After the page is dismissed the video plays again unless the user had paused it.
  if (videoView_ && !paused_) videoView_->start();
}

}  // namespace plexora

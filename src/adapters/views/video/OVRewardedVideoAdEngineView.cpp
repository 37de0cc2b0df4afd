/*
 * Builds a full-screen rewarded video ad view: a video surface with optional overlays on top
 * (gradient, details block with icon, title and subtitle, play/pause button, skip ring and
 * progress bar), chosen by config flags and the ad's data model. build() asks the shared cache for
 * the video at once and tells the delegate whether it is cached or failed. playVideo() asks again,
 * loads the asset's keys and makes a player for the video view's library. It then wires
 * notifications, a status watch, a tap gesture and a periodic time observer. Every asynchronous
 * answer holds the view weakly and hops to the main queue. The shared ended_ flag, set by the end,
 * a skip or cleanLayout(), makes all later callbacks return early; cleanLayout() then tears down
 * the observers, the player and the subviews.
 */
#include "adapters/views/video/OVRewardedVideoAdEngineView.h"

#include <algorithm>
#include <mutex>

#include "adapters/OVRewardedVideoAdDataModel.h"
#include "adapters/views/nativead/OVGradientView.h"
#include "adapters/views/nativead/video/OVAdPlayerStatusWatch.h"
#include "adapters/views/nativead/video/OVAdVideoPlayerAccess.h"
#include "adapters/views/nativead/video/OVAdVideoPlayerView.h"
#include "adapters/views/video/OVAdVideoPlayPauseButton.h"
#include "adapters/views/video/OVAdVideoProgressBar.h"
#include "adapters/views/video/OVAdVideoSkipButton.h"
#include "adapters/views/video/OVRewardedVideoAdOverlayFader.h"
#include "adapters/views/video/OVVideoAdLabel.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/SystemPlayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "plexora/OVAdErrorDomain.h"
#include "util/cache/OVAdCache.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdError.h"
#include "util/OVAdLogger.h"
#include "util/OVAdNotificationCenter.h"
#include "util/OVAdScreen.h"
#include "util/OVAdUtility.h"
#include "util/compatibility/OVAdFileVideoAsset.h"
#include "util/qnv/asset/QNVAssetForCache.h"
#include "util/qnv/asset/QNVMediaAsset.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/render/QNVPlayerRenderer.h"

namespace plexora {

namespace {

// Keys loaded on the asset before a player is made; keysLoaded() checks the duration key's status
// when the engine library plays.
constexpr const char* kTracksKey = "tracks";
constexpr const char* kDurationKey = "duration";
constexpr const char* kPlayableKey = "playable";
constexpr const char* kUnsupportedAssetMessage = "Asset is an unsupported type";
constexpr const char* kInvalidResponseMessage = "Asset returning invalid response";
// The failure told when the player has no error of its own to give.
constexpr const char* kPlaybackFailedMessage = "Video playback failed";

constexpr double kEngineViewTitleFontSize = 18.0;
constexpr int kEngineViewTitleLines = 2;
constexpr int kEngineViewSubtitleLines = 3;
// White level of the gradient's lower, fully opaque stop; the upper stop is clear.
constexpr double kGradientBottomWhite = 0.067;

// The accent of the video surfaces.
constexpr platform::Color kProgressColor{0.31, 0.51, 0.97, 1.0};

}  // namespace

// The function-local static and std::call_once install the factory exactly once, even with
// concurrent first callers, so every maker() user afterwards makes engine views.
OVRewardedVideoAdView::Maker& OVRewardedVideoAdView::maker() {
  static Maker instance;
  static std::once_flag installed;
  std::call_once(installed, [] {
    instance.install([](const std::string& placementID, const std::shared_ptr<OVRewardedVideoAdDataModel>& adData,
                        std::int32_t minViewability, const std::shared_ptr<OVAdViewControllerProxy>& rootViewController)
                         -> std::shared_ptr<OVRewardedVideoAdView> {
      return OVRewardedVideoAdEngineView::initWithPlacementID(placementID, adData, minViewability, rootViewController);
    });
  });
  return instance;
}

// ---- Making ----

std::shared_ptr<OVRewardedVideoAdEngineView> OVRewardedVideoAdEngineView::initWithPlacementID(
    const std::string& placementID, const std::shared_ptr<OVRewardedVideoAdDataModel>& adData,
    std::int32_t minViewability, const std::shared_ptr<OVAdViewControllerProxy>& rootViewController) {
  // A missing root view controller is refused by a thrown invalid-argument exception before
  // anything is built.
  if (!rootViewController) {
    OVAdUtility::throwExceptionWithName(platform::kInvalidArgumentException,
                                        kOVRewardedVideoAdRootViewControllerNilReason);
  }
  // A null model is swapped for one built from an empty dictionary, so rewardedVideoDataModel_ is
  // never null; the members dereference it without checking.
  auto view = std::make_shared<OVRewardedVideoAdEngineView>(
      placementID,
      adData ? adData : OVRewardedVideoAdDataModel::initWithMetadata(platform::Value(platform::Dictionary{})),
      minViewability, rootViewController);
  // build() takes weak references through self(), so it runs here after make_shared has handed the
  // view to a shared pointer, not in the constructor.
  view->build();
  return view;
}

// The frame is ignored: the constructor sizes the view to the screen in any case; the placement is
// empty and the minimum viewability is zero.
std::shared_ptr<OVRewardedVideoAdEngineView> OVRewardedVideoAdEngineView::initWithFrame(platform::Rect /*frame*/) {
  return initWithPlacementID("", OVRewardedVideoAdDataModel::initWithMetadata(platform::Value(platform::Dictionary{})),
                             0, OVAdViewControllerProxy::viewController());
}

OVRewardedVideoAdEngineView::OVRewardedVideoAdEngineView(
    const std::string& placementID, std::shared_ptr<OVRewardedVideoAdDataModel> adData, std::int32_t minViewability,
    const std::shared_ptr<OVAdViewControllerProxy>& rootViewController)
    : orientation_(OVAdScreen::orientation()),
      placementID_(placementID),
      rewardedVideoDataModel_(std::move(adData)),
      minViewabilityPercentage_(minViewability),
      rootViewController_(rootViewController),
      adValid_(true),
      fader_(OVRewardedVideoAdOverlayFader::create()) {
  // The base setFrame is called directly so no layout runs before build() has made any subview.
  platform::View::setFrame(OVAdScreen::boundsInOrientation());
}

// Cancels fades, removes the periodic observers, stops the status watch and drops notification
// observers keyed by this address; all of these are also done by cleanLayout(), and each is
// harmless to repeat.
OVRewardedVideoAdEngineView::~OVRewardedVideoAdEngineView() {
  delegate_.reset();
  fader_->cancelAnimateViews();
  removeAllTimingObservers();
  statusWatch_.stop();
  OVAdNotificationCenter::removeAllObserversForObject(this);
}

// The cast holds because the factories in this file only ever make views of this class.
std::shared_ptr<OVRewardedVideoAdEngineView> OVRewardedVideoAdEngineView::self() {
  return std::static_pointer_cast<OVRewardedVideoAdEngineView>(sharedView());
}

// Subviews are added in order video, gradient, details, play/pause, skip ring, progress bar, so
// each later one draws above the earlier ones.
void OVRewardedVideoAdEngineView::build() {
  auto video = OVAdVideoPlayerView::initWithFrame(frame());
  // Aspect-fit scaling applies only when the video view's layer is the engine's layer; the system
  // layer keeps its own setting.
  if (const auto engineLayer = std::dynamic_pointer_cast<QNVPlayerLayer>(video->playerLayer())) {
    engineLayer->setVideoGravity(kQNVVideoGravityResizeAspect);
  }
  // The view's taps are its own: the picture takes none.
  video->setUserInteractionEnabled(false);
  // library_ picks which player kind the later steps make and which cached assets they accept.
  library_ = video->videoLibrary();
  addSubview(video);
  videoView_ = video;

  const auto config = OVAdConfigManager::sharedManager();
  if (config->isRVMetadataEnabled()) {
    // The details view must exist before icon, title and subtitle, since each of them attaches to
    // it.
    addGradientView();
    addAdDetailsView();
    addIconView();
    addTitleView();
    addSubtitleView();
  }
  if (config->isRVPlayPauseButtonEnabled()) addPlayPauseButton();
  // Seconds are scaled and truncated into MediaTime: at a timescale of 10, say, 5.57 s becomes
  // 55/10. skippableTime_ is set before addSkipButton() because that method checks skippable().
  if (const std::optional<double> seconds = rewardedVideoDataModel_->skippableSeconds()) {
    skippableTime_ = platform::MediaTime::make(static_cast<std::int64_t>(*seconds * kSkipTimescale), kSkipTimescale);
    addSkipButton();
  } else {
    skippableTime_ = platform::MediaTime::invalid();
  }
  // The progress bar is added whatever the config says.
  addProgressBar();
  // Starts the cache fetch now so the delegate hears of readiness before play is asked for.
  preload();
}

// False once either this view's own flag or the model says the ad is no longer valid.
bool OVRewardedVideoAdEngineView::isAdValid() const { return adValid_ && rewardedVideoDataModel_->isValid(); }

// ---- Overlay elements ----

void OVRewardedVideoAdEngineView::addAdDetailsView() {
  // Starts transparent; toggleAll() fades it together with the play/pause button and gradient.
  auto details = std::make_shared<platform::View>();
  details->setAlpha(0.0);
  addSubview(details);
  adDetailsView_ = details;
}

// With no icon URL the details block gets no icon, and updateView() reserves no icon space.
void OVRewardedVideoAdEngineView::addIconView() {
  const std::optional<platform::URL> iconURL = rewardedVideoDataModel_->iconURL();
  if (!iconURL) return;
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  // The image may arrive on any thread, so the view change is hopped to the main queue. A view
  // already gone, a null image or a missing details view leaves no icon. The icon is only
  // positioned at the next updateView().
  OVAdUtility::loadRemoteImageWithURL(*iconURL, [weakSelf](const std::shared_ptr<platform::Image>& image) {
    platform::DispatchQueue::main()->async([weakSelf, image] {
      const auto view = weakSelf.lock();
      if (!view || !image) return;
      const auto details = view->adDetailsView_.lock();
      if (!details) return;
      auto icon = std::make_shared<platform::ImageView>(image);
      details->addSubview(icon);
      view->iconView_ = icon;
    });
  });
}

// Black track under the accent-colored progress.
void OVRewardedVideoAdEngineView::addProgressBar() {
  auto bar = OVAdVideoProgressBar::init();
  bar->setProgressColor(kProgressColor);
  bar->setBackgroundColor(platform::Color::black());
  addSubview(bar);
  progressBar_ = bar;
}

// titleText_ keeps the text. If the details view is gone, the label is attached nowhere, and
// titleView_ then expires.
void OVRewardedVideoAdEngineView::addTitleView() {
  const std::optional<std::string> title = rewardedVideoDataModel_->title();
  if (!title) return;
  titleText_ = title;
  auto label = OVVideoAdLabel::initWithText(*title);
  label->setFont(platform::Font::boldSystemFont(kEngineViewTitleFontSize));
  label->setBackgroundColor(platform::Color::clear());
  label->setNumberOfLines(kEngineViewTitleLines);
  label->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
  label->setTextColor(platform::Color::white());
  label->setTextAlignment(platform::TextAlignment::Left);
  if (const auto details = adDetailsView_.lock()) details->addSubview(label);
  titleView_ = label;
}

void OVRewardedVideoAdEngineView::addSubtitleView() {
  const std::optional<std::string> subtitle = rewardedVideoDataModel_->subtitle();
  if (!subtitle) return;
  auto label = OVVideoAdLabel::initWithText(*subtitle);
  label->setBackgroundColor(platform::Color::clear());
  label->setNumberOfLines(kEngineViewSubtitleLines);
  label->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
  label->setTextColor(platform::Color::white());
  label->setTextAlignment(platform::TextAlignment::Left);
  if (const auto details = adDetailsView_.lock()) details->addSubview(label);
  subtitleView_ = label;
}

// Fades from clear to a near-black bottom behind the details text; starts transparent and is faded
// by toggleAll().
void OVRewardedVideoAdEngineView::addGradientView() {
  auto gradient =
      OVGradientView::newWithColors({platform::Color::clear(), platform::Color::grey(kGradientBottomWhite, 1.0)});
  gradient->setAlpha(0.0);
  addSubview(gradient);
  gradientView_ = gradient;
}

// The action holds the view weakly so the button never keeps a finished view alive.
void OVRewardedVideoAdEngineView::addPlayPauseButton() {
  auto button = OVAdVideoPlayPauseButton::videoPlayPauseButton();
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  button->addAction(platform::kControlEventTouchUpInside, [weakSelf](platform::Control&, const platform::Event*) {
    if (const auto view = weakSelf.lock()) view->playPauseButtonTapped();
  });
  button->setAlpha(0.0);
  addSubview(button);
  playPauseButton_ = button;
}

void OVRewardedVideoAdEngineView::addSkipButton() {
  // Returns when skippableTime_ is invalid, so no ring is made for an ad without skip seconds.
  if (!skippable()) return;
  // A missing or empty markup string means no end card follows, so the ring shows a cross instead
  // of the skip icon.
  const bool noEndCard = OVAdUtility::isStringEmpty(
      rewardedVideoDataModel_->markup() ? platform::Value(*rewardedVideoDataModel_->markup()) : platform::Value());
  auto ring = OVAdVideoSkipButton::initWithDuration(
      skippableTime_, noEndCard ? OVAdVideoSkipButton::kIconCross : OVAdVideoSkipButton::kIconSkip);
  ring->setProgressColor(kProgressColor);
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  // Acts only when the tap reaches the Ended state, so one tap fires one skip attempt.
  ring->addGestureRecognizer(
      std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer& tap) {
        if (tap.state() != platform::GestureRecognizerState::Ended) return;
        if (const auto view = weakSelf.lock()) view->skipButtonViewTapped();
      }));
  addSubview(ring);
  skipButtonView_ = ring;
}

// ---- Preload ----

void OVRewardedVideoAdEngineView::preload() {
  // This answer only reports readiness: the asset is not kept, and playVideo() asks the cache
  // again.
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  OVAdCache::sharedCache()->AVAssetForURL(rewardedVideoDataModel_->videoURL(),
                                          [weakSelf](const std::shared_ptr<QNVAssetForCache>& asset) {
                                            // The cache answers at once for a video whose download already
                                            // failed: the report waits for the main queue like any other.
                                            platform::DispatchQueue::main()->async([weakSelf, asset] {
                                              if (const auto view = weakSelf.lock()) view->videoCached(asset);
                                            });
                                          });
}

namespace {

// Whether the cache delivered something to play: an asset, and for a
// downloaded file one that is there and not empty.
bool delivered(const std::shared_ptr<QNVAssetForCache>& asset) {
  // A null asset means the cache has nothing; a non-file asset is taken as it is.
  if (!asset) return false;
  const auto file = std::dynamic_pointer_cast<OVAdFileVideoAsset>(asset);
  // A file asset counts only if it exists and its size is known and above zero; an unknown size
  // fails too.
  if (!file) return true;
  const std::optional<std::uint64_t> size = file->fileSize();
  return file->isFile() && size && *size > 0;
}

}  // namespace

// On failure the delegate gets an invalid-response error and no cached report; this does not set
// ended_.
void OVRewardedVideoAdEngineView::videoCached(const std::shared_ptr<QNVAssetForCache>& asset) {
  // An ad whose video is not at hand must not count as ready to show.
  if (!delivered(asset)) {
    if (const auto target = delegate()) {
      target->rewardedVideoView(self(),
                                OVAdError::getNSError(kOVMediaViewErrorInvalidResponse, OVPlexoraMediaViewErrorDomain,
                                                      std::string(kInvalidResponseMessage), {}));
    }
    return;
  }
  dispatchVideoCached();
}

// Reports to the delegate only if one is still set.
void OVRewardedVideoAdEngineView::dispatchVideoCached() {
  if (const auto target = delegate()) target->rewardedVideoViewCached(self());
}

// ---- Playing ----

void OVRewardedVideoAdEngineView::playVideo() {
  // Only the first call starts playback; a later call does nothing, even if the first attempt
  // failed.
  if (playRequested_) return;
  playRequested_ = true;
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  OVAdCache::sharedCache()->AVAssetForURL(rewardedVideoDataModel_->videoURL(),
                                          [weakSelf](const std::shared_ptr<QNVAssetForCache>& asset) {
                                            platform::DispatchQueue::main()->async([weakSelf, asset] {
                                              if (const auto view = weakSelf.lock()) view->assetArrived(asset);
                                            });
                                          });
}

// Logs and reports the error to the delegate; it does not set ended_ or tear down the layout.
void OVRewardedVideoAdEngineView::fail(std::int64_t code, const char* description) {
  OV_LOG(kOVAdLogLevelError, "%s", description);
  if (const auto target = delegate()) {
    target->rewardedVideoView(self(),
                              OVAdError::getNSError(code, OVPlexoraMediaViewErrorDomain, std::string(description), {}));
  }
}

// Runs on the main queue after the cache answers; a skip or an end that came meanwhile stops it
// here.
void OVRewardedVideoAdEngineView::assetArrived(const std::shared_ptr<QNVAssetForCache>& cached) {
  if (ended_) return;
  if (!delivered(cached)) {
    fail(kOVMediaViewErrorInvalidResponse, kInvalidResponseMessage);
    return;
  }
  std::shared_ptr<platform::PlayerAsset> asset;
  std::optional<platform::URL> url = rewardedVideoDataModel_->videoURL();
  if (const auto file = std::dynamic_pointer_cast<OVAdFileVideoAsset>(cached)) {
    // The cache answers the downloaded file; it is opened here as the
    // chosen player's asset.
    url = file->url();
    // The URL is switched to the downloaded file's own URL, so the player reads the local copy and
    // not the remote address.
    asset = OVAdCreateVideoAsset(library_, *url, true);
  } else {
    // The cache made the asset itself: it serves only when it is of the
    // chosen player's kind.
    asset = std::dynamic_pointer_cast<platform::PlayerAsset>(cached);
    // The asset serves only when its kind matches library_: an engine asset with the system
    // player, or the reverse, is reset and fails as unsupported.
    const bool engineAsset = std::dynamic_pointer_cast<QNVAVAsset>(cached) != nullptr;
    if (engineAsset != (library_ == OVAdVideoLibrary::kQNVPlayer)) asset.reset();
  }
  if (!asset || !url) {
    fail(kOVMediaViewErrorUnsupportedAsset, kUnsupportedAssetMessage);
    return;
  }
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  // The asset completes on a queue of its own; everything after the load
  // touches the views and the delegate, so it runs on the main queue.
  asset->loadValuesAsynchronouslyForKeys({kTracksKey, kDurationKey, kPlayableKey}, [weakSelf, asset, url = *url] {
    platform::DispatchQueue::main()->async([weakSelf, asset, url] {
      if (const auto view = weakSelf.lock()) view->keysLoaded(asset, url);
    });
  });
}

// Runs on the main queue once tracks, duration and playable have loaded; the captured asset stays
// alive until then.
void OVRewardedVideoAdEngineView::keysLoaded(const std::shared_ptr<platform::PlayerAsset>& asset,
                                             const platform::URL& url) {
  if (ended_) return;
  const auto video = videoView_.lock();
  if (!video) return;
  // With the system player no extra check is made here; item or player creation decides.
  if (library_ == OVAdVideoLibrary::kQNVPlayer) {
    // The engine reads the file itself: one it cannot parse fails here
    // rather than as a player that never shows a frame.
    const auto item = std::dynamic_pointer_cast<QNVAssetForPlayer>(asset);
    const auto engineAsset = std::dynamic_pointer_cast<QNVAVAsset>(asset);
    std::optional<platform::Error> loadError;
    if (!item || !engineAsset ||
        engineAsset->statusOfValueForKey(kDurationKey, &loadError) != kQNVKeyValueStatusLoaded || !item->formatDesc()) {
      fail(kOVMediaViewErrorUnsupportedAsset, kUnsupportedAssetMessage);
      return;
    }
  }
  // A null item skips player creation, so both failures end in the same unsupported-asset report.
  const auto item = OVAdCreateVideoPlayerItem(library_, asset, url);
  const auto player = item ? OVAdCreateVideoPlayer(library_, item, video->playerLayer()) : nullptr;
  if (!player) {
    fail(kOVMediaViewErrorUnsupportedAsset, kUnsupportedAssetMessage);
    return;
  }
  // playerItem_ and player_ are stored before setupNotifications() and observePlayerStatus(),
  // which both read them.
  playerItem_ = item;
  player->setMuted(false);
  video->setPlayer(player);
  player_ = player;

  // The duration also goes into rewardedVideoViewEnded() as seconds at the end.
  duration_ = asset->duration();
  if (const auto bar = progressBar_.lock()) bar->setDuration(duration_);
  updateView(true);
  setupNotifications();
  observePlayerStatus();
  // observePlayerStatus() may already have ended the ad and cleaned the layout, so no gesture or
  // observer is added to a finished view.
  if (ended_) return;

  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  // The background tap is only added once a player exists, so taps before playback do not toggle
  // the overlay.
  addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer& tap) {
    if (tap.state() != platform::GestureRecognizerState::Ended) return;
    if (const auto view = weakSelf.lock()) view->backgroundTapped();
  }));

  // Each new picture stamps the time and moves the bar and ring in step with what is on screen.
  video->setPictureObserver([weakSelf] {
    if (const auto view = weakSelf.lock()) view->videoPictureChanged();
  });
  // The delegate's weak reference is copied now, so progress goes to the delegate set at load
  // time. currentTime_ is updated on every report; the bar and ring are moved from here only while
  // pictures have stopped coming.
  addTimingObserver([weakSelf, weakDelegate = delegate_](const platform::MediaTime& time) {
    const auto view = weakSelf.lock();
    if (!view || view->ended_) return;
    view->currentTime_ = time;
    if (!view->picturesComing()) view->showPlaybackPosition();
    if (const auto target = weakDelegate.lock()) target->rewardedVideoViewProgress(view);
  });

  // Load is reported last, after the player, observers and gestures are all in place.
  if (const auto target = delegate()) target->rewardedVideoViewDidLoad(self());
}

// ---- Periodic observers ----

void OVRewardedVideoAdEngineView::addTimingObserver(TimeBlock block) {
  // The interval is one tick of kProgressTimescale: at a timescale of 10 it reports every 0.1 s.
  // Each player kind has its own token API. Each stored remover holds the player weakly, so
  // removing after the player is gone does nothing. A null token, or a player of neither kind,
  // leaves nothing stored.
  if (!block) return;
  const auto player = player_.lock();
  if (!player) return;
  const platform::MediaTime interval = platform::MediaTime::make(1, kProgressTimescale);
  if (const auto engine = std::dynamic_pointer_cast<QNVPlayer>(player)) {
    auto token = engine->addPeriodicTimeObserverForInterval(interval, platform::DispatchQueue::main(),
                                                            [block](platform::MediaTime time) { block(time); });
    if (!token) return;
    timingObservers_.push_back([weakPlayer = std::weak_ptr<QNVPlayer>(engine), token] {
      if (const auto owner = weakPlayer.lock()) owner->removeTimeObserver(token);
    });
  } else if (const auto system = std::dynamic_pointer_cast<platform::SystemPlayer>(player)) {
    auto token = system->addPeriodicTimeObserver(interval, platform::DispatchQueue::main(),
                                                 [block](platform::MediaTime time) { block(time); });
    if (!token) return;
    timingObservers_.push_back([weakPlayer = std::weak_ptr<platform::SystemPlayer>(system), token] {
      if (const auto owner = weakPlayer.lock()) owner->removeTimeObserver(token);
    });
  }
}

// Clearing after running makes a second call, from cleanLayout() and then the destructor, a no-op.
void OVRewardedVideoAdEngineView::removeAllTimingObservers() {
  for (const auto& remove : timingObservers_) remove();
  timingObservers_.clear();
}

// Moves both the progress bar and the skip ring's countdown to currentTime_.
void OVRewardedVideoAdEngineView::showPlaybackPosition() {
  if (const auto bar = progressBar_.lock()) bar->setCurrentTime(currentTime_);
  if (const auto ring = skipButtonView_.lock()) ring->setCurrentTime(currentTime_);
}

// Uses the monotonic clock so a wall-clock change cannot make pictures look stalled or fresh.
void OVRewardedVideoAdEngineView::videoPictureChanged() {
  if (ended_) return;
  lastPictureTime_ = platform::Clock::current()->monotonicTime();
  showPlaybackPosition();
}

// The limit is two progress intervals in seconds: at a timescale of 10, a gap under 0.2 s counts
// as pictures coming.
bool OVRewardedVideoAdEngineView::picturesComing() const {
  // Two progress reports without a picture: the video stopped or its
  // pictures are too far apart to carry the bar.
  return platform::Clock::current()->monotonicTime() - lastPictureTime_ < 2.0 / kProgressTimescale;
}

// ---- Notifications ----

void OVRewardedVideoAdEngineView::setupNotifications() {
  // Removing first keeps a repeated setup from registering each handler twice. Without a player
  // item only the app lifecycle notifications are observed.
  removeAllObservers();
  const auto center = OVAdNotificationCenter::notificationCenterForObject(sharedView());
  const auto item = playerItem_.lock();
  // The players post an item's notifications with the whole object's
  // address.
  const void* sender = item ? dynamic_cast<const void*>(item.get()) : nullptr;
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  if (sender) {
    center->addNotificationWithName(platform::kAVPlayerItemDidPlayToEndTimeNotification, sender,
                                    [weakSelf](const platform::Notification&) {
                                      if (const auto view = weakSelf.lock()) {
                                        view->dispatchVideoEndedWithSuccess(true, std::nullopt);
                                      }
                                    });
    for (const char* failure :
         {platform::kAVPlayerItemFailedToPlayToEndTimeNotification, platform::kAVPlayerItemPlaybackStalledNotification,
          kOVAVPlayerItemNewErrorLogEntryNotification}) {
      // A stall ends the ad too: a rewarded video that stops is not
      // watched.
      center->addNotificationWithName(failure, sender, [weakSelf](const platform::Notification&) {
        if (const auto view = weakSelf.lock()) view->dispatchVideoEndedWithSuccess(false, view->playerError());
      });
    }
  }
  // Lifecycle notifications are observed whether or not an item exists.
  center->addNotificationWithName(platform::kApplicationWillResignActiveNotification,
                                  [weakSelf](const platform::Notification&) {
                                    if (const auto view = weakSelf.lock()) view->applicationWillResignActive();
                                  });
  center->addNotificationWithName(platform::kApplicationDidBecomeActiveNotification,
                                  [weakSelf](const platform::Notification&) {
                                    if (const auto view = weakSelf.lock()) view->applicationDidBecomeActive();
                                  });
}

// Removes everything registered for this view's address, both item and lifecycle observers.
void OVRewardedVideoAdEngineView::removeAllObservers() { OVAdNotificationCenter::removeAllObserversForObject(this); }

// The watch calls endIfPlayerFailed() whenever the player's or item's status changes.
void OVRewardedVideoAdEngineView::observePlayerStatus() {
  const std::weak_ptr<OVRewardedVideoAdEngineView> weakSelf = self();
  statusWatch_.start(player_.lock(), playerItem_.lock(), [weakSelf] {
    if (const auto view = weakSelf.lock()) view->endIfPlayerFailed();
  });
  // A player that failed while it was being wired told no one.
  endIfPlayerFailed();
}

// Ends the ad with the playback error only if it has not ended yet and a player exists whose item
// reports a failure.
void OVRewardedVideoAdEngineView::endIfPlayerFailed() {
  const auto player = player_.lock();
  const auto item = playerItem_.lock();
  if (ended_ || !player || !OVAdVideoItemFailed(player.get(), item.get())) return;
  dispatchVideoEndedWithSuccess(false, OVAdVideoPlaybackError(player.get(), item.get()));
}

// Pause and the delegate report always happen; the paused_ state, highlight and cancelled fade
// follow only when a play/pause button exists.
void OVRewardedVideoAdEngineView::applicationWillResignActive() {
  if (const auto player = player_.lock()) player->pause();
  if (const auto target = delegate()) target->rewardedVideoViewDidPause(self());
  // Without a button paused_ stays false, so background taps still toggle the overlay.
  if (!playPauseButton_.lock()) return;
  paused_ = true;
  highlightPlayPauseButtonLater(true);
  fader_->cancelAnimateViews();
}

// The delegate hears of the context switch in every case; the button state is reset and the
// overlay toggled only when a button exists.
void OVRewardedVideoAdEngineView::applicationDidBecomeActive() {
  if (const auto target = delegate()) target->rewardedVideoViewContextSwitch(self());
  const auto button = playPauseButton_.lock();
  if (!button) return;
  button->setHighlighted(false);
  paused_ = false;
  toggleAll();
}

// The error comes from whichever player kind is live; with no player, or an unknown kind, there is
// none.
std::optional<platform::Error> OVRewardedVideoAdEngineView::playerError() const {
  const auto player = player_.lock();
  if (const auto engine = std::dynamic_pointer_cast<QNVPlayer>(player)) return engine->error();
  if (const auto system = std::dynamic_pointer_cast<platform::SystemPlayer>(player)) return system->error();
  return std::nullopt;
}

// ---- The end ----

void OVRewardedVideoAdEngineView::dispatchVideoEndedWithSuccess(bool success,
                                                                const std::optional<platform::Error>& error) {
  // Several failure reports may be queued for one failure; only the first
  // ends the ad.
  if (ended_) return;
  // Set before any delegate call so a report that arrives while the delegate is running is
  // ignored.
  ended_ = true;
  // Holding a strong reference keeps the view alive through the delegate calls, even if the
  // delegate drops it.
  const auto view = self();
  if (!success) {
    if (const auto target = delegate()) {
      target->rewardedVideoView(
          view, error.value_or(OVAdError::getNSError(kOVMediaViewErrorPlaybackFailed, OVPlexoraMediaViewErrorDomain,
                                                     std::string(kPlaybackFailedMessage), {})));
    }
  }
  // The ended report follows any error report and carries the asset's duration in seconds.
  if (const auto target = delegate()) target->rewardedVideoViewEnded(view, success, duration_.seconds());
  cleanLayout();
}

// Callable on its own, as by a skip; it sets ended_ itself so every pending callback afterwards
// returns.
void OVRewardedVideoAdEngineView::cleanLayout() {
  // Timing observers and the status watch go before the player is paused and dropped, so no
  // progress or status callback sees a half-cleared view.
  ended_ = true;
  removeAllTimingObservers();
  statusWatch_.stop();
  if (const auto player = player_.lock()) player->pause();
  player_.reset();
  const std::vector<std::shared_ptr<platform::View>> gone = {
      playPauseButton_.lock(), iconView_.lock(),    titleView_.lock(),      subtitleView_.lock(),
      gradientView_.lock(),    progressBar_.lock(), skipButtonView_.lock(), videoView_.lock()};
  for (const auto& subview : gone) {
    if (subview) subview->removeFromSuperview();
  }
  videoView_.reset();
  fader_->cancelAnimateViews();
  removeAllObservers();
}

// ---- User actions ----

void OVRewardedVideoAdEngineView::skipButtonViewTapped() {
  // A skip counts only while the ad runs and has skip seconds.
  if (ended_ || !skippable()) return;
  // Any remaining time above zero ignores the tap: with 5 s skippable at 3.2 s played, 1.8 s
  // remain and nothing happens; at 5.1 s the remainder clamps to zero and the skip goes through.
  if (platform::compare(skipRemainingTime(), platform::MediaTime::zero()) >= 1) return;
  ended_ = true;
  if (const auto target = delegate()) target->rewardedVideoViewDidSkip(self());
  cleanLayout();
}

// Remaining time until the skip opens, never below zero.
platform::MediaTime OVRewardedVideoAdEngineView::skipRemainingTime() const {
  // Invalid when the ad has no skip seconds, so callers must check skippable() first.
  if (!skippable()) return platform::MediaTime::invalid();
  return std::max(platform::MediaTime::zero(), platform::subtract(skippableTime_, currentTime_));
}

// Does nothing without a button; each tap flips paused_, the player and the highlight, and tells
// the delegate.
void OVRewardedVideoAdEngineView::playPauseButtonTapped() {
  const auto button = playPauseButton_.lock();
  if (!button) return;
  const auto player = player_.lock();
  if (paused_) {
    paused_ = false;
    if (player) player->play();
    button->setHighlighted(false);
    toggleAll();
    if (const auto target = delegate()) target->rewardedVideoViewDidResume(self());
  } else {
    paused_ = true;
    if (player) player->pause();
    highlightPlayPauseButtonLater(true);
    fader_->cancelAnimateViews();
    if (const auto target = delegate()) target->rewardedVideoViewDidPause(self());
  }
}

// The highlight is set on a later main-queue turn, after the button's own touch handling, and only
// if the button still exists.
void OVRewardedVideoAdEngineView::highlightPlayPauseButtonLater(bool highlighted) {
  platform::DispatchQueue::main()->async([weakButton = playPauseButton_, highlighted] {
    if (const auto button = weakButton.lock()) button->setHighlighted(highlighted);
  });
}

// While paused the overlay stays as it is.
void OVRewardedVideoAdEngineView::backgroundTapped() {
  if (!paused_) toggleAll();
}

// Only the views that still exist are handed to the fader, which toggles them together.
void OVRewardedVideoAdEngineView::toggleAll() {
  OVRewardedVideoAdOverlayFader::Views views;
  if (auto button = playPauseButton_.lock()) views.push_back(std::move(button));
  if (auto details = adDetailsView_.lock()) views.push_back(std::move(details));
  if (auto gradient = gradientView_.lock()) views.push_back(std::move(gradient));
  fader_->toggleViews(views);
}

// True while the fader is running a fade.
bool OVRewardedVideoAdEngineView::isAnimating() const { return fader_->isAnimating(); }

// ---- Layout ----

void OVRewardedVideoAdEngineView::setFrame(platform::Rect frame) {
  // A change is an empty-to-non-empty or different rectangle; updateView() ignores the flag and
  // lays out on every call.
  const bool changed = frame != this->frame() && !frame.isEmpty();
  platform::View::setFrame(frame);
  updateView(changed);
}

void OVRewardedVideoAdEngineView::setBounds(platform::Rect bounds) {
  // Same rule as setFrame for the bounds.
  const bool changed = bounds != this->bounds() && !bounds.isEmpty();
  platform::View::setBounds(bounds);
  updateView(changed);
}

// Every frame is derived from the current bounds, so it is safe to run before playback and again
// after each resize.
void OVRewardedVideoAdEngineView::updateView(bool /*resize*/) {
  const double width = bounds().size.width;
  const double height = bounds().size.height;
  const auto video = videoView_.lock();
  if (video) video->setFrame(bounds());
  if (const auto bar = progressBar_.lock()) {
    // The bar spans the full width along the bottom edge.
    bar->setFrame({0, height - kProgressBarHeight, width, kProgressBarHeight});
    bar->setHidden(false);
  }
  if (const auto button = playPauseButton_.lock()) {
    // Centered in the video view's frame, which is the bounds; without a video view it falls back
    // to a zero size.
    const platform::Size videoSize = video ? video->frame().size : platform::Size{};
    button->setFrame({(videoSize.width - kPlayPauseButtonSize) * 0.5, (videoSize.height - kPlayPauseButtonSize) * 0.5,
                      kPlayPauseButtonSize, kPlayPauseButtonSize});
  }
  // Pinned to the top-right corner.
  if (const auto ring = skipButtonView_.lock())
    ring->setFrame({width - kSkipButtonSize, 0, kSkipButtonSize, kSkipButtonSize});

  const auto icon = iconView_.lock();
  // The icon block's width and height count only when an icon exists; otherwise the text starts at
  // the details view's left edge.
  const double iconWidth = icon ? kIconBlockWidth : 0.0;
  const double iconHeight = icon ? kIconBlockHeight : 0.0;
  const double available = width - 2 * kDetailsMargin;
  // Text width is the lesser of kMaximumTextWidth and what the margins and icon leave.
  const double textWidth = std::min(kMaximumTextWidth, available - iconWidth);
  const auto title = titleView_.lock();
  const auto subtitle = subtitleView_.lock();
  const platform::Size titleSize = title ? title->sizeThatFits({textWidth, 0}) : platform::Size{};
  const platform::Size subtitleSize = subtitle ? subtitle->sizeThatFits({textWidth, 0}) : platform::Size{};
  // The details block is as tall as the title and subtitle together, or the icon block if that is
  // taller.
  const double detailsHeight = std::max(titleSize.height + subtitleSize.height, iconHeight);
  // The block sits one margin above the progress bar.
  if (const auto details = adDetailsView_.lock()) {
    details->setFrame(
        {kDetailsMargin, height - kProgressBarHeight - detailsHeight - kDetailsMargin, available, detailsHeight});
  }
  // The icon is centered vertically in the block.
  if (icon) icon->setFrame({0, (detailsHeight - kIconSize) * 0.5, kIconSize, kIconSize});
  // Title and subtitle are centered as one block: a 60-high block with a 22-high title and an
  // 18-high subtitle gives a margin of 10, so the title sits at y 10 and the subtitle at 60 - 10 -
  // 18 = 32, just under it.
  const double margin = (detailsHeight - titleSize.height - subtitleSize.height) * 0.5;
  if (title) title->setFrame({iconWidth, margin, titleSize.width, titleSize.height});
  if (subtitle) {
    subtitle->setFrame(
        {iconWidth, detailsHeight - margin - subtitleSize.height, subtitleSize.width, subtitleSize.height});
  }
  // The gradient spans the full width from kGradientExtraHeight above the details block down to
  // the bottom edge, behind the bar as well.
  if (const auto gradient = gradientView_.lock()) {
    gradient->setFrame(
        {0, height - (detailsHeight + kGradientExtraHeight), width, detailsHeight + kGradientExtraHeight});
  }
}

}  // namespace plexora

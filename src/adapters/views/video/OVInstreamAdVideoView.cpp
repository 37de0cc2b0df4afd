/*
 * Plays one ad video through a system player and turns the player's events into delegate calls.
 * init creates the view, then adds the tap recognizer and links the layer's picture handler to
 * redraws. loadMovieWithURL builds a fresh player and item and watches the item's keys. start
 * attaches the player to the layer, registers end and stall notifications and a periodic progress
 * observer, then plays. Key changes report load, duration and failure, and a stall that does not
 * recover before the stall timer fires is reported as a failure. Callbacks hold weak pointers, and
 * notification work moves to the main queue.
 */
#include "adapters/views/video/OVInstreamAdVideoView.h"

#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/media/Player.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "util/OVAdLogger.h"
#include "util/OVAdNotificationCenter.h"
#include "util/OVAdTimer.h"

namespace plexora {

namespace {

constexpr const char* kPlaybackStalledMessage = "playbackStalled";
constexpr const char* kDurationSetMessage = "Player item duration set to %f seconds";
constexpr const char* kLikelyToKeepUpMessage = "playbackLikelyToKeepUp occurred";
constexpr const char* kBufferFullMessage = "playbackBufferFull occurred";
constexpr const char* kStatusChangedMessage = "Player status changed to %lu";

// A quarter of a second.
constexpr std::int64_t kProgressIntervalValue = 1000;
constexpr std::int32_t kProgressIntervalTimescale = 4000;

// Runs `work` with the view on a later turn of the main queue, unless the
// view is gone by then.
void onMainQueue(const std::weak_ptr<OVInstreamAdVideoView>& weakView,
                 std::function<void(const std::shared_ptr<OVInstreamAdVideoView>&)> work) {
  platform::DispatchQueue::main()->async([weakView, work = std::move(work)] {
    // The lock happens inside the block, not when the work is queued. A view released in between
    // is therefore skipped rather than kept alive by the queued work.
    if (const auto view = weakView.lock()) work(view);
  });
}

}  // namespace

// The constructor leaves these steps out because both capture a weak pointer to the view, which
// needs the shared pointer created here.
std::shared_ptr<OVInstreamAdVideoView> OVInstreamAdVideoView::init() {
  auto view = std::make_shared<OVInstreamAdVideoView>();
  view->addGestureRecognizers();
  if (view->layer_) {
    // The handler holds only a weak pointer, so the layer never keeps the view alive. Each new
    // picture just marks the view for redraw, and draw fetches the frame.
    view->layer_->setPictureHandler([weakView = std::weak_ptr<OVInstreamAdVideoView>(view)] {
      if (const auto self = weakView.lock()) self->setNeedsDisplay();
    });
  }
  return view;
}

OVInstreamAdVideoView::OVInstreamAdVideoView() : View(platform::Rect()) {
  // Without an installed player kit, layer_ stays null. player then returns null, and setPlayer,
  // layoutSubviews and draw do nothing.
  if (const auto kit = platform::SystemPlayerKit::installed()) layer_ = kit->makePlayerLayer();
}

// Pauses playback first. The progress observer is removed while avPlayer_ is still set, because
// its removal goes through the player. The item observation, the stall timer and this object's
// notification observers follow, so no callback is left aimed at this view.
OVInstreamAdVideoView::~OVInstreamAdVideoView() {
  if (avPlayer_) avPlayer_->pause();
  removeProgressTimeObserver();
  removeAllObservers();
  cancelStallTimer();
  OVAdNotificationCenter::removeAllObserversForObject(this);
}

std::shared_ptr<OVInstreamAdVideoView> OVInstreamAdVideoView::sharedVideoView() {
  // Returns this view as its concrete type, for the callbacks and delegate calls that need a
  // shared pointer to it.
  return std::static_pointer_cast<OVInstreamAdVideoView>(sharedView());
}

std::shared_ptr<platform::SystemPlayer> OVInstreamAdVideoView::player() const {
  // The layer's player is cast to the system player type; a player of any other type reads as
  // null.
  return layer_ ? std::dynamic_pointer_cast<platform::SystemPlayer>(layer_->player()) : nullptr;
}

void OVInstreamAdVideoView::setPlayer(const std::shared_ptr<platform::SystemPlayer>& player) {
  if (!layer_) return;
  layer_->setPlayer(player);
  // The layer is resized each time a player is attached. The picture then fits the current bounds
  // even before the next layoutSubviews.
  layer_->setBounds(bounds());
}

platform::MediaTime OVInstreamAdVideoView::currentTime() const {
  // Before any movie is loaded, the time reads as zero.
  if (!avPlayer_) return platform::MediaTime::zero();
  const platform::MediaTime time = avPlayer_->currentTime();
  // An invalid time is no later than zero either.
  return time > platform::MediaTime::zero() ? time : platform::MediaTime::zero();
}

platform::Size OVInstreamAdVideoView::naturalSize() const {
  const auto item = currentItem();
  const auto asset = item ? std::dynamic_pointer_cast<platform::SystemPlayerAsset>(item->asset()) : nullptr;
  return asset ? asset->naturalSize() : platform::Size{};
}

// Without a player the volume reads as 1.0.
float OVInstreamAdVideoView::volume() const { return avPlayer_ ? avPlayer_->volume() : 1.0F; }

bool OVInstreamAdVideoView::isPlaying() const {
  // A rate above zero is not enough on its own: a player that carries an error counts as not
  // playing.
  return avPlayer_ && avPlayer_->rate() > 0.0F && !avPlayer_->error().has_value();
}

std::shared_ptr<platform::SystemPlayerItem> OVInstreamAdVideoView::currentItem() const {
  return avPlayer_ ? avPlayer_->currentItem() : nullptr;
}

void OVInstreamAdVideoView::loadMovieWithURL(const platform::URL& url) {
  // This must run before avPlayerItem_ is replaced, since the observation is removed from the old
  // item through that weak handle.
  removeAllObservers();
  // What belonged to an earlier player would otherwise keep the new one
  // from getting its own progress reports and stall timeout.
  removeProgressTimeObserver();
  cancelStallTimer();
  // A new movie starts held, and paused_ stays true until start. Until then a stall starts no
  // timeout, and a keep-up report never calls play.
  paused_ = true;
  const auto kit = platform::SystemPlayerKit::installed();
  // Any step may yield null. No kit, no item, or a player without a current item all take the
  // failure path below.
  const auto item = kit ? kit->makePlayerItem(kit->makeURLAsset(url)) : nullptr;
  auto player = item ? std::dynamic_pointer_cast<platform::SystemPlayer>(kit->makePlayer(item)) : nullptr;
  if (!player || !player->currentItem()) {
    avPlayer_.reset();
    avPlayerItem_.reset();
    // The failure, which carries no error, is reported on a later main-queue turn.
    // loadMovieWithURL therefore returns before the delegate hears of it, and a view gone by then
    // reports nothing.
    onMainQueue(sharedVideoView(), [](const auto& view) { view->fail(std::nullopt); });
    return;
  }
  avPlayer_ = std::move(player);
  // avPlayerItem_ holds the item only weakly; removeAllObservers later uses it to detach the key
  // observation.
  avPlayerItem_ = avPlayer_->currentItem();
  addObservers();
}

void OVInstreamAdVideoView::start() {
  // Does nothing until a movie has loaded.
  if (!avPlayer_) return;
  const auto item = currentItem();
  // A video already at or past a positive duration rewinds to zero first, so start also replays.
  // With a zero or unknown duration, no seek is made.
  if (item && item->duration() > platform::MediaTime::zero() && avPlayer_->currentTime() >= item->duration()) {
    avPlayer_->seekToTime(platform::MediaTime::zero());
  }
  // paused_ is cleared first, so from here on a stall starts the stall timer and a recovery
  // resumes playback.
  paused_ = false;
  setPlayer(avPlayer_);
  // Notifications are set again on every start, for the item that is current now.
  // setupNotifications empties the earlier set first, so repeated starts do not stack handlers.
  setupNotifications();
  // This is a no-op while an observer is registered, so repeated starts keep a single one.
  addProgressTimeObserver();
  avPlayer_->play();
}

void OVInstreamAdVideoView::stop() {
  // paused_ is set before the pause so that the stall, keep-up and buffer-full handlers already
  // treat the video as held.
  paused_ = true;
  if (avPlayer_) avPlayer_->pause();
  removeProgressTimeObserver();
  // A stall the user or the application paused through is no failure.
  cancelStallTimer();
}

void OVInstreamAdVideoView::addGestureRecognizers() {
  // tapGestureRecognizer_ is weak; while the recognizer added earlier still exists, a second call
  // adds none.
  if (!tapGestureRecognizer_.expired()) return;
  const std::weak_ptr<OVInstreamAdVideoView> weakSelf = sharedVideoView();
  auto recognizer = std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer&) {
    const auto self = weakSelf.lock();
    if (!self) return;
    // Taps only go to the delegate; with no delegate they are ignored.
    if (const auto delegate = self->delegate()) delegate->videoViewTapped(self);
  });
  addGestureRecognizer(recognizer);
  tapGestureRecognizer_ = recognizer;
}

void OVInstreamAdVideoView::setupNotifications() {
  const auto self = sharedVideoView();
  // Any centre from an earlier call is emptied first, so end and stall are not reported twice or
  // for an item that is no longer current.
  if (const auto earlier = OVAdNotificationCenter::notificationCenterForObject(self, false)) {
    earlier->removeAllObservers();
  }
  const auto item = currentItem();
  // Without a current item nothing is registered, though the old registrations are already gone.
  if (!item) return;
  const auto centre = OVAdNotificationCenter::notificationCenterForObject(self);
  const std::weak_ptr<OVInstreamAdVideoView> weakSelf = self;
  centre->addNotificationWithName(platform::kAVPlayerItemDidPlayToEndTimeNotification, item.get(),
                                  [weakSelf](const platform::Notification&) {
                                    onMainQueue(weakSelf, [](const auto& self) {
                                      // Marking the view paused at the end means a later stall
                                      // notice neither starts a timeout nor, on recovery, plays
                                      // the finished video again.
                                      self->paused_ = true;
                                      if (const auto delegate = self->delegate()) delegate->videoViewDidEnd(self);
                                    });
                                  });
  centre->addNotificationWithName(platform::kAVPlayerItemPlaybackStalledNotification, item.get(),
                                  [weakSelf](const platform::Notification&) {
                                    // Stall handling moves to the main queue, where the stall
                                    // timer's work and the end handling also run.
                                    onMainQueue(weakSelf, [](const auto& self) { self->playbackStalled(); });
                                  });
}

void OVInstreamAdVideoView::addObservers() {
  const auto item = currentItem();
  if (!item) return;
  const std::weak_ptr<OVInstreamAdVideoView> weakSelf = sharedVideoView();
  // Every key change of the item reaches observeValueForKeyPath with the key's name. The token is
  // kept so removeAllObservers can detach it.
  itemObservation_ = item->addObserver([weakSelf](const std::string& key) {
    if (const auto self = weakSelf.lock()) self->observeValueForKeyPath(key);
  });
}

void OVInstreamAdVideoView::addProgressTimeObserver() {
  // At most one progress observer exists, and without a player none is registered.
  if (progressTimeObserver_ || !avPlayer_) return;
  const std::weak_ptr<OVInstreamAdVideoView> weakSelf = sharedVideoView();
  progressTimeObserver_ =
      avPlayer_->addPeriodicTimeObserver(platform::MediaTime::make(kProgressIntervalValue, kProgressIntervalTimescale),
                                         platform::DispatchQueue::main(), [weakSelf](platform::MediaTime) {
                                           const auto self = weakSelf.lock();
                                           if (!self) return;
                                           if (const auto delegate = self->delegate())
                                             delegate->videoViewDidProgress(self);
                                         });
}

void OVInstreamAdVideoView::removeAllObservers() {
  // With no observation there is nothing to undo. If the item is already gone, only the token is
  // dropped.
  if (!itemObservation_) return;
  if (const auto item = avPlayerItem_.lock()) item->removeObserver(*itemObservation_);
  itemObservation_.reset();
}

void OVInstreamAdVideoView::removeProgressTimeObserver() {
  if (!progressTimeObserver_) return;
  // The observer is removed from the current player, so this must run before avPlayer_ changes;
  // loadMovieWithURL keeps that order.
  if (avPlayer_) avPlayer_->removeTimeObserver(progressTimeObserver_);
  progressTimeObserver_.reset();
}

void OVInstreamAdVideoView::cancelStallTimer() {
  if (!stallTimer_) return;
  // invalidate stops the pending firing, and the reset lets startStallTimer schedule a fresh one
  // later.
  stallTimer_->invalidate();
  stallTimer_.reset();
}

void OVInstreamAdVideoView::startStallTimer() {
  // A timer already running is kept, so repeated stall notices during one stall share a single
  // timeout.
  if (stallTimer_) return;
  const std::weak_ptr<OVInstreamAdVideoView> weakSelf = sharedVideoView();
  stallTimer_ = OVAdTimer::scheduledTimerWithTimeInterval(kOVInstreamAdVideoViewStallTimeoutSeconds, false,
                                                          [weakSelf](const std::shared_ptr<OVAdTimer>&) {
                                                            onMainQueue(weakSelf, [](const auto& self) {
                                                              // Spent: a later stall waits out a timeout of its own.
                                                              self->stallTimer_.reset();
                                                              const auto item = self->currentItem();
                                                              // On timeout the failure carries the item's error if
                                                              // it has one, and none otherwise.
                                                              self->fail(item ? item->error() : std::nullopt);
                                                            });
                                                          });
}

void OVInstreamAdVideoView::playbackStalled() {
  // The stall is logged even when the checks below then ignore it.
  OV_LOG(kOVAdLogLevelError, "%s", kPlaybackStalledMessage);
  // A video held stopped is not waiting for data: no timeout may fail it.
  if (paused_) return;
  // The notice comes a turn after the stall: playback that has recovered
  // meanwhile (its recovery was already heard) waits for nothing either.
  const auto item = currentItem();
  if (item && item->isPlaybackLikelyToKeepUp()) return;
  startStallTimer();
}

void OVInstreamAdVideoView::observeValueForKeyPath(const std::string& key) {
  const auto item = currentItem();
  // Reports that come after the player or item is gone are dropped.
  if (!item) return;
  if (key == platform::kSystemPlayerItemDurationKey) {
    const platform::MediaTime duration = item->duration();
    // Only a changed duration is stored and logged, so repeated reports of the same value stay
    // quiet.
    if (duration != duration_) {
      duration_ = duration;
      OV_LOG(kOVAdLogLevelDebug, kDurationSetMessage, duration.seconds());
    }
  } else if (key == platform::kSystemPlayerItemLikelyToKeepUpKey) {
    // Only a change to likely-to-keep-up matters here; a loss of it is ignored.
    if (!item->isPlaybackLikelyToKeepUp()) return;
    OV_LOG(kOVAdLogLevelVerbose, "%s", kLikelyToKeepUpMessage);
    // The first keep-up report after the view is created serves as the load signal. It reports
    // videoViewDidLoad once, then returns without touching the stall timer or calling play, so the
    // video stays held until start.
    if (!loaded_) {
      loaded_ = true;
      if (const auto delegate = this->delegate()) delegate->videoViewDidLoad(sharedVideoView());
      return;
    }
    // Recovered: the timer goes, so the next stall gets a timeout again.
    cancelStallTimer();
    // Play is called only if the view is meant to run; a stop made during the stall leaves it
    // paused.
    if (!paused_) avPlayer_->play();
  } else if (key == platform::kSystemPlayerItemBufferFullKey) {
    if (!item->isPlaybackBufferFull()) return;
    OV_LOG(kOVAdLogLevelVerbose, "%s", kBufferFullMessage);
    // A full buffer acts only while a stall timeout is pending, that is, while the view is waiting
    // out a stall; otherwise it changes nothing.
    if (!stallTimer_) return;
    cancelStallTimer();
    // Only a video that is meant to play resumes: not one the user or the
    // application stopped.
    if (!paused_) avPlayer_->play();
  } else if (key == platform::kSystemPlayerItemStatusKey) {
    const auto status = item->status();
    OV_LOG(kOVAdLogLevelVerbose, kStatusChangedMessage, static_cast<unsigned long>(status));
    // A failed item is reported at once with its error; other statuses are only logged.
    if (status == platform::SystemPlayerItemStatus::kFailed) fail(item->error());
  }
}

void OVInstreamAdVideoView::fail(const std::optional<platform::Error>& error) {
  // Every failure passes through here; without a delegate it is dropped.
  if (const auto delegate = this->delegate()) delegate->videoView(sharedVideoView(), error);
}

void OVInstreamAdVideoView::layoutSubviews() {
  // The layer follows the view's bounds on every layout pass.
  if (layer_) layer_->setBounds(bounds());
}

void OVInstreamAdVideoView::draw(platform::GraphicsContext& context, platform::Rect rect) const {
  // Draws the layer's latest presented picture. With no layer or no picture yet, nothing is drawn
  // and the background shows.
  std::shared_ptr<platform::Image> frame = layer_ ? layer_->presentedImage() : nullptr;
  if (!frame) return;
  // Fit within the bounds, as the system's layer shows a video by default.
  platform::ImageView picture(bounds());
  picture.setContentMode(platform::ContentMode::ScaleAspectFit);
  picture.setImage(std::move(frame));
  // A temporary image view the size of the bounds does the aspect-fit drawing into the given
  // context.
  picture.draw(context, rect);
}

}  // namespace plexora

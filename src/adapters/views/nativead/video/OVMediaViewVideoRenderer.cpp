/*
 * Implements the base media-view video renderer. A shared state object holds the player, item,
 * asset, video view, logger and time-observer records. loadVideoURL tears down the previous player
 * and builds a new video view. It then asks the cache for the asset, and each later step hops to
 * the main queue: assetArrived builds the item, startPlayer makes the player and attaches the
 * observers, and finishLoad runs the loaded block and videoDidLoad. Every asynchronous step
 * carries the load number and drops itself once a newer load has begun. Play, pause, seek, volume,
 * end and failure each update the state, tell the logger and then call the subclass hooks.
 */
#include "plexora/OVMediaViewVideoRenderer.h"

#include <algorithm>
#include <cstdio>

#include "adapters/views/nativead/video/OVAdVideoPlayerAccess.h"
#include "adapters/views/nativead/video/OVMediaViewVideoRendererState.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/SystemPlayerKit.h"
#include "plexora/OVAdErrorDomain.h"
#include "plexora/OVAdSettings.h"
#include "tracking/OVAdVideoLogger.h"
#include "util/cache/OVAdCache.h"
#include "util/OVAdError.h"
#include "util/OVAdLogger.h"
#include "util/OVAdNotificationCenter.h"
#include "util/compatibility/OVAdFileVideoAsset.h"
#include "util/qnv/asset/QNVAssetForCache.h"
#include "util/qnv/asset/QNVMediaAsset.h"
#include "util/qnv/player/QNVPlayer.h"

namespace plexora {

namespace {

// How often the renderer's own reporter gives the logger the position.
const platform::MediaTime kRendererProgressInterval = platform::MediaTime::make(250, 1000);

using WeakRenderer = std::weak_ptr<platform::View>;

// The state of a renderer still alive, else null; the view is kept alive
// through `keep` while the caller works.
OVMediaViewVideoRendererState* stateOf(const WeakRenderer& weak, std::shared_ptr<platform::View>& keep) {
  // The caller's `keep` holds the view alive so the returned state pointer stays valid while it is
  // used; a view that is gone or is not a renderer gives null.
  keep = weak.lock();
  const auto* renderer = dynamic_cast<const OVMediaViewVideoRenderer*>(keep.get());
  return renderer ? renderer->rendererState().get() : nullptr;
}

// The work is always queued, even when the caller is already on the main queue, so it runs after
// the current call returns. It is skipped if the renderer has died meanwhile.
void onMain(WeakRenderer weak, std::function<void(OVMediaViewVideoRendererState&)> work) {
  platform::DispatchQueue::main()->async([weak = std::move(weak), work = std::move(work)] {
    std::shared_ptr<platform::View> keep;
    if (auto* state = stateOf(weak, keep)) work(*state);
  });
}

// snprintf with a null buffer only measures the text. The second call writes into a string of that
// length, and the extra byte is for the terminator, which lands in the string's own trailing null.
// A formatting error gives a negative length and so an empty string.
std::string playbackFailedDescription(const std::optional<platform::Error>& error) {
  if (!error) return kOVMediaViewPlaybackFailedUnknown;
  const std::string reason = error->localizedDescription();
  const auto code = static_cast<long>(error->code());
  const int length = std::snprintf(nullptr, 0, kOVMediaViewPlaybackFailedFormat, code, reason.c_str());
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::snprintf(text.data(), text.size() + 1, kOVMediaViewPlaybackFailedFormat, code, reason.c_str());
  return text;
}

}  // namespace

// ---- Construction and layout ----

OVMediaViewVideoRenderer::OVMediaViewVideoRenderer() : state_(std::make_shared<OVMediaViewVideoRendererState>(*this)) {
  // Sized to the bounds known now; every layout resizes it again.
  state_->videoContainerView = std::make_shared<platform::View>(bounds());
  // The renderer's own touch handling (its subclasses') sees every touch.
  state_->videoContainerView->setUserInteractionEnabled(false);
  // A view must be shared before it takes subviews: the container is added
  // at the first layout or load.
  const std::weak_ptr<OVMediaViewVideoRendererState> weakState = state_;
  // The renderer's own progress reporter is stored as an ordinary record; with no player yet it
  // stays unattached until startPlayer. It holds the state weakly because the state owns the
  // record.
  addPeriodicTimeObserverForInterval(kRendererProgressInterval, platform::DispatchQueue::main(),
                                     [weakState](const platform::MediaTime&) {
                                       if (const auto state = weakState.lock()) state->reportProgress();
                                     });
}

// Item observation ends before teardown so no late notification reaches a dying renderer; each
// record is detached from the player it was registered with.
OVMediaViewVideoRenderer::~OVMediaViewVideoRenderer() {
  OVMediaViewVideoRendererState& state = *state_;
  if (state.player) state.player->pause();
  state.endItemObservation();
  if (state.videoLogger) state.videoLogger->registerStop(currentTime());
  for (const auto& observer : state.timingObservers) state.detach(*observer);
}

void OVMediaViewVideoRenderer::layoutSubviews() {
  platform::View::layoutSubviews();
  const auto& container = state_->videoContainerView;
  // Index 0 keeps the video beneath the subclasses' controls.
  if (!container->superview()) insertSubview(container, 0);
  container->setFrame(platform::Rect({0, 0}, bounds().size));
  if (state_->videoView) state_->videoView->setFrame(platform::Rect({0, 0}, bounds().size));
}

void OVMediaViewVideoRenderer::setFrame(platform::Rect frame) {
  platform::View::setFrame(frame);
  // While the view is not yet shared, layout would insert the container, which needs a shared
  // view, so layout waits for a later call.
  if (weak_from_this().expired()) return;
  layoutSubviews();
}

// ---- Time observers ----

std::shared_ptr<OVAdTimeObserver> OVMediaViewVideoRenderer::addPeriodicTimeObserverForInterval(
    const platform::MediaTime& interval, platform::DispatchQueuePtr queue, TimeBlock block) {
  // When initWithInterval gives null, nothing is kept and null is returned. Kept records outlive
  // players and are attached again after each load.
  auto record = OVAdTimeObserver::initWithInterval(interval, std::move(queue), std::move(block));
  if (!record) return nullptr;
  state_->timingObservers.push_back(record);
  // Attaches now if a player exists; otherwise startPlayer does it.
  state_->attach(*record);
  return record;
}

// An observer this renderer does not hold is ignored.
void OVMediaViewVideoRenderer::removeTimeObserver(const std::shared_ptr<OVAdTimeObserver>& observer) {
  auto& records = state_->timingObservers;
  const auto found = std::find(records.begin(), records.end(), observer);
  if (found == records.end()) return;
  state_->detach(**found);
  records.erase(found);
}

void OVMediaViewVideoRendererState::attach(OVAdTimeObserver& observer) {
  // No player, or already attached: nothing to do, so attaching every record after each load never
  // registers one twice.
  if (!player || observer.downstreamObserver()) return;
  observer.setDownstreamObserver(OVAdVideoAddPeriodicTimeObserver(
      *player, observer.interval(), observer.queue(),
      [block = observer.block()](const platform::MediaTime& time) { block(time); }));
}

void OVMediaViewVideoRendererState::detach(OVAdTimeObserver& observer) {
  // The link is cleared even without a player, so the next attach registers afresh.
  if (player && observer.downstreamObserver()) OVAdVideoRemoveTimeObserver(*player, observer.downstreamObserver());
  observer.setDownstreamObserver(nullptr);
}

// ---- Reads ----

double OVMediaViewVideoRenderer::aspectRatio() const {
  // A zero height, or no item, gives 0; for example 1920×1080 gives about 1.78.
  if (!state_->playerItem) return 0.0;
  const platform::Size size = OVAdVideoNaturalSize(state_->asset.get());
  return size.height > 0 ? size.width / size.height : 0.0;
}

platform::MediaTime OVMediaViewVideoRenderer::currentTime() const {
  const auto& player = state_->player;
  if (!player) return platform::MediaTime::zero();
  const platform::MediaTime now = player->currentTime();
  const platform::MediaTime length = OVAdVideoItemDuration(state_->playerItem.get());
  // Invalid times read as zero. A known length caps the position: a player at 30.2 s on a 30 s
  // item reads 30 s.
  if (!now.isValid() || !length.isValid()) return platform::MediaTime::zero();
  // An item whose length is not known yet does not limit the position.
  if (!length.isNumeric() || !(length > platform::MediaTime::zero())) return now;
  return std::min(now, length);
}

platform::MediaTime OVMediaViewVideoRenderer::duration() const {
  // Stays indefinite until the item reports a positive numeric length.
  if (!state_->playerItem) return platform::MediaTime::indefinite();
  const platform::MediaTime length = OVAdVideoItemDuration(state_->playerItem.get());
  // Zero is what an item answers before it knows.
  if (!length.isNumeric() || !(length > platform::MediaTime::zero())) return platform::MediaTime::indefinite();
  return length;
}

// Reflects the renderer's intent, not the player's rate: true after playVideo even while the item
// is stalled.
bool OVMediaViewVideoRenderer::isPlaying() const { return state_->player && state_->intendsToPlay; }

bool OVMediaViewVideoRendererState::itemFailed() const {
  return OVAdVideoItemFailed(player.get(), playerItem.get());
}

// ---- Playback ----

void OVMediaViewVideoRenderer::playVideo() {
  OVMediaViewVideoRendererState& state = *state_;
  // A second play is ignored, so the hooks and logger hear each play once. isStarted separates the
  // first play, which logs nothing here, from later resumes.
  if (!state.player || state.itemFailed() || state.intendsToPlay) return;
  if (state.isStarted && state.videoLogger) state.videoLogger->registerResume(currentTime());
  state.player->play();
  state.isStarted = true;
  state.intendsToPlay = true;
  // The hook runs after the flags change, so subclasses see isPlaying() true.
  videoDidPlay();
}

void OVMediaViewVideoRenderer::pauseVideo() {
  OVMediaViewVideoRendererState& state = *state_;
  // Ignored unless a play is in effect, mirroring playVideo.
  if (!state.player || state.itemFailed() || !state.intendsToPlay) return;
  state.player->pause();
  state.intendsToPlay = false;
  if (state.videoLogger) state.videoLogger->registerPause(currentTime());
  videoDidPause();
}

float OVMediaViewVideoRenderer::volume() const { return state_->volume; }

void OVMediaViewVideoRenderer::setVolume(float volume) {
  // An unchanged volume returns early without the hook. Before a player exists the value is only
  // stored; startPlayer applies it.
  if (volume == state_->volume) return;
  state_->volume = volume;
  if (state_->player) OVAdVideoSetVolume(*state_->player, volume);
  videoDidChangeVolume();
}

// ---- Seeking ----

void OVMediaViewVideoRenderer::engageVideoSeek() {
  OVMediaViewVideoRendererState& state = *state_;
  // A seek already engaged is not engaged again.
  if (!state.player || state.itemFailed() || state.isSeeking) return;
  state.isSeeking = true;
  // The system's player would play on under the finger; the engine holds
  // its position while seeking.
  if (state.library == OVAdVideoLibrary::kAVPlayer) {
    state.playingBeforeSeeked = state.intendsToPlay;
    if (state.intendsToPlay) {
      state.player->pause();
      state.intendsToPlay = false;
    }
  }
  if (state.videoLogger) state.videoLogger->registerSeekStart(currentTime());
  videoDidEngageSeek();
}

void OVMediaViewVideoRenderer::seekVideoToTime(const platform::MediaTime& time) {
  OVMediaViewVideoRendererState& state = *state_;
  if (!state.player || state.itemFailed() || !state.isSeeking) return;
  // Invalid or indefinite targets are not sought, but videoDidSeek still runs.
  if (time.isValid() && !time.isIndefinite()) state.player->seekToTime(time);
  videoDidSeek();
}

void OVMediaViewVideoRenderer::disengageVideoSeek() {
  OVMediaViewVideoRendererState& state = *state_;
  if (!state.player || state.itemFailed() || !state.isSeeking) return;
  state.isSeeking = false;
  if (state.videoLogger) state.videoLogger->registerSeekEnd(currentTime());
  videoDidDisengageSeek();
  // Only the system player is restarted, and only if it was playing when the seek began; the
  // restart goes straight to the player rather than through playVideo.
  if (state.library == OVAdVideoLibrary::kAVPlayer && state.playingBeforeSeeked && !state.intendsToPlay &&
      state.player) {
    state.player->play();
    state.intendsToPlay = true;
    state.isStarted = true;
  }
}

// ---- Loading ----

void OVMediaViewVideoRenderer::loadVideoURL(const platform::URL& videoURL, const std::string& clientToken,
                                            bool autoplayEnabled, Block loadedBlock, Block failureBlock) {
  OVMediaViewVideoRendererState& state = *state_;
  // Records are detached from the old player before it is released and stay in the list for the
  // new one.
  for (const auto& observer : state.timingObservers) state.detach(*observer);
  // A late report about the previous item must not reach this video.
  state.endItemObservation();
  if (state.player) state.player->pause();
  if (state.videoView) state.videoView->removeFromSuperview();
  state.videoView.reset();
  state.player.reset();
  state.playerItem.reset();
  state.asset.reset();

  // The first layout makes sure the container is in this view before the new video view is added
  // to it.
  layoutSubviews();
  auto videoView = OVAdVideoPlayerView::initWithFrame({});
  state.videoView = videoView;
  state.videoContainerView->addSubview(videoView);
  setNeedsLayout();
  // The second layout sizes the new video view to the bounds.
  layoutSubviews();

  // Per-load flags are reset, so the next playVideo counts as a first play and a new failure can
  // be reported.
  state.isStarted = false;
  state.intendsToPlay = false;
  state.isSeeking = false;
  state.playingBeforeSeeked = false;
  state.lastError.reset();
  state.loadedBlock = std::move(loadedBlock);
  state.failureBlock = std::move(failureBlock);

  const WeakRenderer weak = sharedView();
  // The previous video's logger goes without a stop report: its video was
  // replaced, not watched to a stop.
  state.videoLogger = OVAdVideoLogger::initWithTargetView(
      videoView, clientToken.empty() ? std::nullopt : std::optional<std::string>(clientToken),
      [weak] {
        std::shared_ptr<platform::View> keep;
        const auto* alive = stateOf(weak, keep);
        return alive ? alive->volume : 0.0F;
      },
      autoplayEnabled);

  // The layer was made for one player kind; the player must be of it.
  state.library = videoView->videoLibrary();
  // Each earlier step compares its captured number with this one. If load 3 is pending and a new
  // load makes it 4, load 3's cache answer stops at assetArrived.
  const std::uint64_t load = ++state.load;
  OVAdCache::sharedCache()->AVAssetForURL(videoURL, [weak, load, videoURL](
                                                        const std::shared_ptr<QNVAssetForCache>& asset) {
    // Whatever queue the cache answers on, even at once within this call.
    onMain(weak, [load, videoURL, asset](OVMediaViewVideoRendererState& state) {
      state.assetArrived(load, videoURL, asset);
    });
  });
}

void OVMediaViewVideoRendererState::assetArrived(std::uint64_t forLoad, const platform::URL& url,
                                                 const std::shared_ptr<QNVAssetForCache>& cached) {
  // An answer for an older load is dropped.
  if (forLoad != load) return;
  if (!cached) {
    fail(kOVMediaViewErrorInvalidResponse, kOVMediaViewInvalidResponse);
    return;
  }
  std::shared_ptr<platform::PlayerAsset> playable;
  platform::URL itemURL = url;
  // A downloaded file must exist and be non-empty before it is opened as an asset of this load's
  // player kind.
  if (const auto file = std::dynamic_pointer_cast<OVAdFileVideoAsset>(cached)) {
    // Without an asset factory of its own the cache answers the downloaded
    // file; it is opened here as an asset of this load's player kind.
    if (!file->isFile() || !file->fileSize()) {
      fail(kOVMediaViewErrorInvalidResponse, kOVMediaViewInvalidResponse);
      return;
    }
    itemURL = file->url();
    playable = OVAdCreateVideoAsset(library, itemURL, true);
  } else {
    playable = std::dynamic_pointer_cast<platform::PlayerAsset>(cached);
    // A cached asset is used only if its kind matches the library: an engine asset only with the
    // engine, any other only with the system player; a mismatch is reported as unsupported.
    const bool engineAsset = std::dynamic_pointer_cast<QNVAVAsset>(cached) != nullptr;
    if (engineAsset != (library == OVAdVideoLibrary::kQNVPlayer)) playable.reset();
  }
  if (!playable) {
    fail(kOVMediaViewErrorUnsupportedAsset, kOVMediaViewUnsupportedAsset);
    return;
  }
  asset = playable;
  playerItem = OVAdCreateVideoPlayerItem(library, playable, itemURL);
  if (!playerItem) {
    // No system player on this platform.
    fail(kOVMediaViewErrorUnsupportedAsset, kOVMediaViewUnsupportedAsset);
    return;
  }
  const WeakRenderer weak = owner.sharedView();
  // The duration is loaded before the player is made; the answer hops to the main queue, and
  // startPlayer checks the load again.
  playable->loadValuesAsynchronouslyForKeys({kOVMediaViewVideoDurationKey}, [weak, forLoad] {
    onMain(weak, [forLoad](OVMediaViewVideoRendererState& state) { state.startPlayer(forLoad); });
  });
}

void OVMediaViewVideoRendererState::startPlayer(std::uint64_t forLoad) {
  // Also stops if the item or view was released meanwhile.
  if (forLoad != load || !playerItem || !videoView) return;
  if (library == OVAdVideoLibrary::kQNVPlayer) {
    // The engine reads the file itself: one it cannot parse fails here
    // rather than as a player that never shows a frame.
    const auto* engineItem = dynamic_cast<const QNVAssetForPlayer*>(playerItem.get());
    const auto* engineAsset = dynamic_cast<const QNVAVAsset*>(asset.get());
    std::optional<platform::Error> loadError;
    if (!engineItem || !engineAsset ||
        engineAsset->statusOfValueForKey(kOVMediaViewVideoDurationKey, &loadError) != kQNVKeyValueStatusLoaded ||
        !engineItem->formatDesc()) {
      fail(kOVMediaViewErrorUnsupportedAsset, kOVMediaViewUnsupportedAsset);
      return;
    }
  }
  // The player is bound to the video view's layer, which fixes its kind.
  player = OVAdCreateVideoPlayer(library, playerItem, videoView->playerLayer());
  if (!player) {
    fail(kOVMediaViewErrorUnsupportedAsset, kOVMediaViewUnsupportedAsset);
    return;
  }
  // The player is never muted here; loudness comes from the stored volume, including one set
  // before the load.
  player->setMuted(false);
  OVAdVideoSetVolume(*player, volume);
  videoView->setPlayer(player);
  // Every record is attached, including the progress reporter.
  for (const auto& observer : timingObservers) attach(*observer);
  owner.setNeedsLayout();
  // End and failure are watched before finishLoad runs, so a failure in between is not missed.
  observeItem(forLoad);
  const WeakRenderer weak = owner.sharedView();
  // Queued rather than called, so the loaded block runs outside startPlayer.
  onMain(weak, [forLoad](OVMediaViewVideoRendererState& state) { state.finishLoad(forLoad); });
}

void OVMediaViewVideoRendererState::observeItem(std::uint64_t forLoad) {
  // Drops the previous item's observers before new ones are added.
  endItemObservation();
  const WeakRenderer weak = owner.sharedView();
  notifications = OVAdNotificationCenter::create();
  // The players post an item's notifications with the whole item's address.
  const void* item = dynamic_cast<const void*>(playerItem.get());
  notifications->addNotificationWithName(platform::kAVPlayerItemDidPlayToEndTimeNotification, item,
                                         [weak, forLoad](const platform::Notification&) {
                                           onMain(weak, [forLoad](OVMediaViewVideoRendererState& state) {
                                             state.reachedEnd(forLoad);
                                           });
                                         });
  notifications->addNotificationWithName(platform::kAVPlayerItemFailedToPlayToEndTimeNotification, item,
                                         [weak, forLoad](const platform::Notification&) {
                                           onMain(weak, [forLoad](OVMediaViewVideoRendererState& state) {
                                             state.playbackFailed(forLoad);
                                           });
                                         });
  // Only the system's player plays in the background; its layer lets go of
  // the player meanwhile.
  const auto showPlayer = [weak](bool show) {
    std::shared_ptr<platform::View> keep;
    auto* state = stateOf(weak, keep);
    // Nothing happens unless background playback is allowed and the layer is the system player's.
    if (!state || !OVAdSettings::isBackgroundVideoPlaybackAllowed() || !state->videoView) return;
    if (const auto layer = std::dynamic_pointer_cast<platform::SystemPlayerLayer>(state->videoView->playerLayer())) {
      layer->setPlayer(show ? state->player : nullptr);
    }
  };
  notifications->addNotificationWithName(platform::kApplicationDidEnterBackgroundNotification,
                                         [showPlayer](const platform::Notification&) { showPlayer(false); });
  notifications->addNotificationWithName(platform::kApplicationWillEnterForegroundNotification,
                                         [showPlayer](const platform::Notification&) { showPlayer(true); });

  // A failed status reported by the watch goes to playbackFailed for this load.
  statusWatch.start(player, playerItem, [weak, forLoad] {
    std::shared_ptr<platform::View> keep;
    if (auto* state = stateOf(weak, keep)) state->playbackFailed(forLoad);
  });
}

void OVMediaViewVideoRendererState::endItemObservation() {
  notifications.reset();
  statusWatch.stop();
}

void OVMediaViewVideoRendererState::finishLoad(std::uint64_t forLoad) {
  if (forLoad != load || !player) return;
  // An item can already have failed by now; the failure is reported instead of the load.
  if (itemFailed()) {
    // An item that failed before it was watched told no one.
    playbackFailed(forLoad);
    return;
  }
  if (loadedBlock) loadedBlock();
  owner.videoDidLoad();
}

// ---- End and failure ----

void OVMediaViewVideoRendererState::reachedEnd(std::uint64_t forLoad) {
  // Ends from older loads, or after a failure, are ignored.
  if (forLoad != load || !player || itemFailed()) return;
  if (videoLogger) videoLogger->registerComplete(owner.currentTime());
  owner.videoDidEnd();
  // videoDidEnd may start a new load or drop the player, so both are checked again before
  // rewinding.
  if (forLoad != load || !player) return;
  // The video rests at its start, paused; the next play is a resume.
  player->seekToTime(platform::MediaTime::zero());
  player->pause();
  intendsToPlay = false;
}

void OVMediaViewVideoRendererState::playbackFailed(std::uint64_t forLoad) {
  // lastError is cleared at each load, so only the first failure of a load is reported.
  if (forLoad != load || !player || lastError) return;
  fail(kOVMediaViewErrorPlaybackFailed,
       playbackFailedDescription(OVAdVideoPlaybackError(player.get(), playerItem.get())));
}

void OVMediaViewVideoRendererState::fail(std::int64_t code, const std::string& description) {
  const platform::Error error = OVAdError::getNSError(code, OVPlexoraMediaViewErrorDomain, description, {});
  OV_LOG(kOVAdLogLevelError, "%s", description.c_str());
  lastError = error;
  intendsToPlay = false;
  // Every failure of a load runs its failure block, once: the media view
  // falls back to its cover image whatever went wrong.
  const OVMediaViewVideoRenderer::Block failure = std::move(failureBlock);
  failureBlock = nullptr;
  if (failure) failure();
  // The subclass hook runs after the failure block.
  owner.videoDidFailWithError(error);
}

void OVMediaViewVideoRendererState::reportProgress() {
  // No progress is logged while seeking, after a failure, or without a player or logger.
  if (!videoLogger || !player || isSeeking || itemFailed()) return;
  videoLogger->registerProgress(owner.currentTime());
}

}  // namespace plexora

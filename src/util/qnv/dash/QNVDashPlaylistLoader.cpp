/*
 * Fetches and refreshes a DASH manifest for one asset and decides when refreshing stops. A fetch
 * pairs a data request, whose chunks are appended on the loader's queue to a shared buffer, with a
 * loading request whose completion hands that buffer and any error to
 * playlistLoadingRequestCallback, which either parses it through handleMpdData or counts a failed
 * refresh. A one-second timer calls updatePlaylist; updatePlaylistTimerForPlaylistWasDynamic arms
 * it while updates are expected and cancels it on playback failure, on reaching the prefetch
 * target, or once a dynamic presentation expects no more updates. Pause and resume move
 * indexToForceFetchTo and shouldUpdateContinuously in the shared playlist data, which that timer
 * logic reads. At most one manifest request is outstanding, held in
 * currentResourceLoaderRequestForPlaylist_.
 */
#include "util/qnv/dash/QNVDashPlaylistLoader.h"

#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/OVAdUtility.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/core/QNVRealTimer.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {
namespace {

constexpr const char* kPlaylistLoaderClassName = "QNVDashPlaylistLoader";
constexpr const char* kLiveDescriptionFormat = "<%s %p vid:%s failCt:%d>";
constexpr const char* kPlaylistLoaderDescriptionFormat = "<%s %p vid:%s>";
constexpr const char* kPlaylistLoaderNil = "(null)";
constexpr const char* kMpdExtension = "mpd";
constexpr const char* kNotMpdFormat = "MPD url does not end in .mpd: %s";
constexpr const char* kNeitherMessage = "Expected one of mpdUrl,mpdData but got neither";
constexpr const char* kCapOrderMessage = "Expected the cap number to not be lower than number after capping.";
constexpr const char* kSecondDelegateMessage = "DASH DataLoader setDelegate called with non-nil delegate";
constexpr const char* kOutstandingFormat = "%s Not updating playlist due to outstanding request";
constexpr const char* kUpdatingFormat = "%s Updating playlist";
constexpr const char* kFetchFailedFormat = "%s Playlist fetch failed with error:%s. waiting for next refresh";
constexpr const char* kUpdatedFormat = "%s Playlist updated";
constexpr const char* kManifestFormat = "%s %s, mpd: %s";
constexpr const char* kNoRefreshOnErrorFormat = "%s NOT scheduling refresh of playlist due to playback error";
constexpr const char* kTargetReachedFormat =
    "%s updated playlist to target index, not refreshing playlist until resumed";
constexpr const char* kSchedulingFormat = "%s scheduling refresh of playlist";
constexpr const char* kLiveEndedFormat = "%s live video has ended, not refreshing playlist again";
constexpr const char* kTimelineOutOfAlignmentMessage = "Timeline entries out of alignment for A/V";
constexpr const char* kResumedFormat = "%s Live playback resumed. segmentsRemoved:%d v:%d/%lu a:%d/%lu";
// Push parameters appended to the manifest URL: _nc_p_n carries a push count, _nc_p_o the
// segmentsFromEndToStartUpdate offset, _nc_p_ts the start of the last held video segment, and
// _nc_p_rid and _nc_p_arid the video and audio representation ids.
constexpr const char* kPushCountKey = "_nc_p_n=";
constexpr const char* kPushOffsetKey = "&_nc_p_o=";
constexpr const char* kPushTimeKey = "&_nc_p_ts=";
constexpr const char* kPushRepresentationKey = "&_nc_p_rid=";
constexpr const char* kPushAudioRepresentationKey = "&_nc_p_arid=";
// Representation ids are added only when the finished URL text contains this marker anywhere, the
// manifest URL itself included.
constexpr const char* kAbrMarker = "dash-abr";
// One second, the refresh timer's interval.
constexpr uint64_t kRefreshIntervalNanoseconds = 1000000000;
// Failed refreshes in a row after which the manifest counts as gone: as
// many as make a run of stale manifests noteworthy without a threshold.
constexpr int32_t kFailedRefreshesForGood = 3;

// Ends the URL text ready for one more parameter: "a.mpd?x=1" becomes "a.mpd?x=1&", while "a.mpd"
// or an empty query becomes "a.mpd?".
std::string baseMutableStringForPushParams(const platform::URL& url) {
  const bool hasQuery = url.query() && !url.query()->empty();
  return url.absoluteString() + (hasQuery ? "&" : "?");
}

}  // namespace

// The constructor is private so that every loader lives in a shared_ptr, which the weak_from_this
// calls in updatePlaylist and the timer setup need.
std::shared_ptr<QNVDashPlaylistLoader> QNVDashPlaylistLoader::initWithMpdUrl(
    std::optional<platform::URL> mpdUrl, std::string mpdData, std::shared_ptr<QNVDashPlaylistData> playlistData,
    std::shared_ptr<QNVAssetResourceLoader> resourceLoader, std::shared_ptr<QNVAdaptiveBitrateSelector> abrSelector,
    const QNVDashPlaylistLoaderSettings& settings) {
  return std::shared_ptr<QNVDashPlaylistLoader>(
      new QNVDashPlaylistLoader(std::move(mpdUrl), std::move(mpdData), std::move(playlistData),
                                std::move(resourceLoader), std::move(abrSelector), settings));
}

QNVDashPlaylistLoader::QNVDashPlaylistLoader(std::optional<platform::URL> mpdUrl, std::string mpdData,
                                             std::shared_ptr<QNVDashPlaylistData> playlistData,
                                             std::shared_ptr<QNVAssetResourceLoader> resourceLoader,
                                             std::shared_ptr<QNVAdaptiveBitrateSelector> abrSelector,
                                             const QNVDashPlaylistLoaderSettings& settings)
    : resourceLoader_(std::move(resourceLoader)),
      timerManager_(std::make_shared<QNVRealTimerManager>()),
      dispatchQueue_(QNVMediaStateQueue()),
      mpdURL_(std::move(mpdUrl)),
      initialMpdData_(std::move(mpdData)),
      playlistData_(std::move(playlistData)),
      abrSelector_(std::move(abrSelector)),
      settings_(settings) {
  // A prefix test, so "mpd" and "mpd2" both pass; a failing URL only logs a warning and is still
  // used.
  if (mpdURL_ && !mpdURL_->pathExtension().starts_with(kMpdExtension)) {
    OV_LOG(kOVAdLogLevelWarn, kNotMpdFormat, mpdURL_->absoluteString().c_str());
  }
  if (!mpdURL_ && initialMpdData_.empty()) OV_LOG(kOVAdLogLevelWarn, "%s", kNeitherMessage);
  // Both settings are used as given even when out of order.
  if (settings_.unfetchedSegmentCap < settings_.unfetchedSegmentsAfterCap) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kCapOrderMessage);
  }
  // A URL starts the playlist data in prefetch mode: no continuous refresh, and the target is the
  // last of the first segmentsFromEndToStartPrefetch segments, e.g. 3 gives index 2.
  if (mpdURL_) {
    playlistData_->shouldUpdateContinuously = false;
    playlistData_->indexToForceFetchTo = settings_.segmentsFromEndToStartPrefetch - 1;
  }
}

QNVDashPlaylistLoader::~QNVDashPlaylistLoader() { cancelPlaylistTimer(); }

std::string QNVDashPlaylistLoader::description() const {
  const std::optional<std::string> videoID = resourceLoader_ ? resourceLoader_->videoID() : std::nullopt;
  const char* shownID = videoID ? videoID->c_str() : kPlaylistLoaderNil;
  // snprintf truncates a longer description to fit the 256 bytes. The live form adds the
  // stale-update count, under the label failCt.
  char text[256];
  if (playlistData_->isLive()) {
    std::snprintf(text, sizeof text, kLiveDescriptionFormat, kPlaylistLoaderClassName, static_cast<const void*>(this), shownID,
                  consecutiveStaleUpdates_);
  } else {
    std::snprintf(text, sizeof text, kPlaylistLoaderDescriptionFormat, kPlaylistLoaderClassName, static_cast<const void*>(this), shownID);
  }
  return text;
}

// A null delegate leaves hasDelegate_ false, so a later non-null one is still taken; once one is
// set, each further call is refused. The delegate is held weakly.
void QNVDashPlaylistLoader::setDelegate(const std::shared_ptr<QNVPlaylistLoaderDelegate>& delegate) {
  if (hasDelegate_) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kSecondDelegateMessage);
    return;
  }
  delegate_ = delegate;
  hasDelegate_ = delegate != nullptr;
}

void QNVDashPlaylistLoader::handleInlinedManifest() {
  if (initialMpdData_.empty()) return;
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // Moved out and cleared first, since a moved-from string is unspecified; a repeat call then
  // stops at the empty check. The parse result is dropped, so the delegate is not told.
  const std::string bytes = std::move(initialMpdData_);
  initialMpdData_.clear();
  handleMpdData(bytes);
}

void QNVDashPlaylistLoader::forcePlaylistUpdate() { updatePlaylist(); }

int32_t QNVDashPlaylistLoader::furthestFetchIndex() const {
  return std::max(playlistData_->audioFetchIndex, playlistData_->videoFetchIndex);
}

// Nothing changes for a parsed on-demand presentation. Each segment is taken as 1000 ms: the
// shortfall below (prefetch−1) seconds of unplayed data is rounded up to segments and counted on
// from the furthest fetch index. Example: prefetch 3, 500 ms unplayed, furthest 4: missing 1500,
// segments 2, last 5 ≥ 3, so the target is 5. With 2500 ms unplayed, missing is −500 and the
// target stays 2.
void QNVDashPlaylistLoader::pauseWithUnplayedData(uint32_t unplayedMilliseconds) {
  if (!playlistData_->isLive() && playlistData_->isParsed) return;
  const int32_t prefetch = settings_.segmentsFromEndToStartPrefetch;
  int32_t target = prefetch - 1;
  playlistData_->shouldUpdateContinuously = false;
  const int64_t furthest = furthestFetchIndex();
  // 64-bit: a large unplayed amount must not wrap into a positive span.
  const int64_t missing = (static_cast<int64_t>(prefetch) - 1) * 1000 - static_cast<int64_t>(unplayedMilliseconds);
  if (missing > 0) {
    const int64_t segments = (missing + 999) / 1000;
    const int64_t last = segments + furthest - 1;
    if (last >= prefetch) target = static_cast<int32_t>(std::min<int64_t>(last, INT32_MAX));
  }
  playlistData_->indexToForceFetchTo = target;
}

void QNVDashPlaylistLoader::resume() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // Entries past the fetch point are dropped only where a refresh brings
  // them back: a static presentation's timeline is all there is.
  if (playlistData_->isLive() && playlistData_->expectsFutureUpdates) {
    QNVDashTimeline& video = playlistData_->timelineEntries(kQNVVideoTrack);
    QNVDashTimeline& audio = playlistData_->timelineEntries(kQNVAudioTrack);
    // Example: 10 entries, furthest fetch 6, prefetch 3 gives kept 6, so 4 entries are popped from
    // the back of each track.
    const size_t kept =
        static_cast<size_t>(std::max({furthestFetchIndex(), settings_.segmentsFromEndToStartPrefetch, 0}));
    int removed = 0;
    while (video.size() > kept && !video.empty()) {
      video.pop_back();
      // Audio is popped alongside video so that segment indices stay paired; an audio timeline
      // that runs out early stops shrinking and is reported as a mismatch below.
      if (!audio.empty()) audio.pop_back();
      ++removed;
    }
    if (playlistData_->containsAudioTrack && video.size() != audio.size()) {
      OV_LOG(kOVAdLogLevelWarn, "%s", kTimelineOutOfAlignmentMessage);
    }
    OV_LOG(kOVAdLogLevelDebug, kResumedFormat, description().c_str(), removed, playlistData_->videoFetchIndex,
           static_cast<unsigned long>(video.size()), playlistData_->audioFetchIndex,
           static_cast<unsigned long>(audio.size()));
  }
  // Only a switch from paused to continuous fetches at once; a resume while already continuous
  // leaves the next fetch to the timer. A target of −1 means no target.
  const bool wasContinuous = playlistData_->shouldUpdateContinuously;
  playlistData_->shouldUpdateContinuously = true;
  playlistData_->indexToForceFetchTo = -1;
  if (!wasContinuous && playlistData_->expectsFutureUpdates) updatePlaylist();
}

bool QNVDashPlaylistLoader::isStreamDry() const {
  // A threshold of 0 or less never reports dry.
  return settings_.staleMpdUpdatesThreshold > 0 && consecutiveStaleUpdates_ >= settings_.staleMpdUpdatesThreshold;
}

void QNVDashPlaylistLoader::cancelPlaylistTimer() {
  if (!playlistRefreshTimer_) return;
  // Paused before it is released, so no tick follows the cancel.
  playlistRefreshTimer_->pause();
  playlistRefreshTimer_.reset();
}

// Carries only the count and offset. A URL that fails to parse comes back empty, and
// updatePlaylist then falls back to the plain manifest URL.
std::optional<platform::URL> QNVDashPlaylistLoader::addPushParamsForFirstRequest(const platform::URL& url) const {
  std::string text = baseMutableStringForPushParams(url);
  text += kPushCountKey + std::to_string(settings_.pushInitialSegmentCount);
  text += kPushOffsetKey + std::to_string(settings_.segmentsFromEndToStartUpdate);
  return platform::URL::parse(text);
}

std::optional<platform::URL> QNVDashPlaylistLoader::addPushParamsForContinuousRequests(const platform::URL& url) const {
  const QNVDashTimeline& video = playlistData_->timelineEntries(kQNVVideoTrack);
  // With no video entries there is no time to send, so the URL is returned unchanged.
  if (video.empty()) return url;
  std::string text = baseMutableStringForPushParams(url);
  text += kPushCountKey + std::to_string(settings_.pushContinuousSegmentCount);
  // The start value of the newest video entry, or 0 when that entry is null.
  const int64_t lastStart = video.back() ? video.back()->range().start.value : 0;
  text += kPushTimeKey + std::to_string(lastStart);
  text += kPushOffsetKey + std::to_string(settings_.segmentsFromEndToStartUpdate);
  if (text.find(kAbrMarker) != std::string::npos) {
    // Ids come from the manifest: encoded so they cannot add parameters.
    if (!playlistData_->representationId.empty()) {
      text += kPushRepresentationKey + ov_URLEncodedString(playlistData_->representationId);
    }
    if (!playlistData_->audioRepresentationId.empty()) {
      text += kPushAudioRepresentationKey + ov_URLEncodedString(playlistData_->audioRepresentationId);
    }
  }
  return platform::URL::parse(text);
}

// Returns without fetching when playback has failed (also stopping the timer), while a request is
// outstanding, or when there is no manifest URL. Push parameters for a first load go in only
// before the first successful parse and with a positive initial count; otherwise the continuous
// form applies when its count is at least 1.
void QNVDashPlaylistLoader::updatePlaylist() {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  const auto delegate = delegate_.lock();
  if (delegate && delegate->hasPlaybackFailed()) {
    cancelPlaylistTimer();
    return;
  }
  if (currentResourceLoaderRequestForPlaylist_) {
    OV_LOG(kOVAdLogLevelVerbose, kOutstandingFormat, description().c_str());
    return;
  }
  if (!mpdURL_) {
    QNV_SOFT_ASSERT(false, "Cannot update playlist for nil URL");
    return;
  }
  OV_LOG(kOVAdLogLevelVerbose, kUpdatingFormat, description().c_str());

  const bool async = async_;
  const platform::DispatchQueuePtr queue = dispatchQueue_;
  const std::weak_ptr<QNVDashPlaylistLoader> weakSelf = weak_from_this();
  auto buffer = std::make_shared<std::string>();
  auto dataRequest = std::make_shared<QNVDataRequest>(
      0, 0, [async, queue, buffer](platform::ByteView data, uint64_t, QNVDataRequest&) {
        // Each chunk is copied before the hop, since the byte view is only borrowed for this call.
        std::string chunk(data.begin(), data.end());
        QNVDispatchAsyncIfNeeded(async, queue, [buffer, chunk = std::move(chunk)] { buffer->append(chunk); });
      });
  // Only the first fetch of this loader is flagged, whatever its outcome.
  if (firstPlaylistFetch_) {
    dataRequest->firstRequest = true;
    firstPlaylistFetch_ = false;
  }

  std::optional<platform::URL> url = mpdURL_;
  if (settings_.pushInitialSegmentCount > 0 && !playlistData_->isParsed) {
    url = addPushParamsForFirstRequest(*mpdURL_);
  } else if (settings_.pushContinuousSegmentCount >= 1) {
    url = addPushParamsForContinuousRequests(*mpdURL_);
  }
  if (!url) url = mpdURL_;

  auto request = std::make_shared<QNVLoadingRequest>(
      nullptr, dataRequest, platform::URLRequest(url->absoluteString()),
      [async, queue, weakSelf, buffer](const std::optional<platform::Error>& error, QNVLoadingRequest&) {
        QNVDispatchAsyncIfNeeded(async, queue, [weakSelf, buffer, error] {
          // The callback runs only while the loader still exists; the buffer is shared with the
          // data callback above.
          if (const auto self = weakSelf.lock()) self->playlistLoadingRequestCallback(*buffer, error);
        });
      });
  // Stored before the fetcher is called, so a tick arriving meanwhile sees the request as
  // outstanding.
  currentResourceLoaderRequestForPlaylist_ = request;
  const std::shared_ptr<QNVAssetResourceLoader> resourceLoader = resourceLoader_;
  QNVRunOnDelegateQueue(*resourceLoader_, async, [resourceLoader, request] {
    if (const auto fetcher = resourceLoader->delegate()) fetcher->resourceLoaderLoadRequest(resourceLoader, request);
  });
}

void QNVDashPlaylistLoader::playlistLoadingRequestCallback(const std::string& bytes,
                                                           const std::optional<platform::Error>& error) {
  QNV_ASSERT_MEDIA_STATE_QUEUE();
  // Cleared first, so that any later fetch may start.
  currentResourceLoaderRequestForPlaylist_.reset();
  const auto delegate = delegate_.lock();
  if (error) {
    OV_LOG(kOVAdLogLevelDebug, kFetchFailedFormat, description().c_str(), error->localizedDescription().c_str());
    // Before the first successful parse, a failure ends loading through the delegate; afterwards
    // it counts as a failed refresh.
    if (!playlistData_->isParsed) {
      if (delegate) delegate->loadingDidFailWithError(*error);
      return;
    }
    refreshDidFail(*error);
    return;
  }
  // Any manifest that arrives resets the run of failures, whether or not it then parses.
  consecutiveFailedRefreshes_ = 0;
  lastRefreshError_.reset();
  if (handleMpdData(bytes)) {
    OV_LOG(kOVAdLogLevelVerbose, kUpdatedFormat, description().c_str());
    if (const auto current = delegate_.lock()) current->playlistUpdated();
  }
}

void QNVDashPlaylistLoader::refreshDidFail(const platform::Error& error) {
  // Ignored once no updates are expected. Passing true re-arms the timer, and the cancel branch
  // for ended streams cannot fire here because of this check.
  if (!playlistData_->expectsFutureUpdates) return;
  // A refresh that failed brought no segment either, so it counts toward a
  // dry stream.
  ++consecutiveStaleUpdates_;
  ++consecutiveFailedRefreshes_;
  lastRefreshError_ = error;
  // Only a manifest that arrived arms the timer: without this, a fetch that
  // failed right after a resume would be the last one ever made.
  updatePlaylistTimerForPlaylistWasDynamic(true);
  if (const auto delegate = delegate_.lock()) delegate->playlistRefreshFailed();
}

std::optional<platform::Error> QNVDashPlaylistLoader::refreshFailureForGood() const {
  // Example: after the first and second failures it returns none; the third returns the last
  // error, until a fetch succeeds.
  if (consecutiveFailedRefreshes_ < kFailedRefreshesForGood) return std::nullopt;
  return lastRefreshError_;
}

void QNVDashPlaylistLoader::logManifestWithMessage(const char* message, const std::string& bytes) {
  // Logs at most once for the loader's whole life.
  if (loggedManifest_) return;
  // The document whole, to show what was refused, but escaped: a line break
  // or invalid UTF-8 in it would otherwise write lines of its own.
  const std::string document = QNVDashEscapedManifestText(bytes);
  OV_LOG(kOVAdLogLevelDebug, kManifestFormat, description().c_str(), message, document.c_str());
  loggedManifest_ = true;
}

void QNVDashPlaylistLoader::updatePlaylistTimerForPlaylistWasDynamic(bool wasDynamic) {
  const auto delegate = delegate_.lock();
  if (delegate && delegate->hasPlaybackFailed()) {
    OV_LOG(kOVAdLogLevelVerbose, kNoRefreshOnErrorFormat, description().c_str());
    cancelPlaylistTimer();
  } else if (playlistData_->expectsFutureUpdates) {
    const int64_t held = static_cast<int64_t>(playlistData_->timelineEntries(kQNVVideoTrack).size());
    // Widened so that a target of INT32_MAX plus 1 cannot overflow. Example: paused with target 2
    // and 3 video entries held: 3 ≥ 3, so refreshing stops until resume.
    if (!playlistData_->shouldUpdateContinuously && held >= int64_t{playlistData_->indexToForceFetchTo} + 1) {
      OV_LOG(kOVAdLogLevelVerbose, kTargetReachedFormat, description().c_str());
      cancelPlaylistTimer();
    } else if (!playlistRefreshTimer_) {
      OV_LOG(kOVAdLogLevelVerbose, kSchedulingFormat, description().c_str());
      const std::weak_ptr<QNVDashPlaylistLoader> weakSelf = weak_from_this();
      // A timer is created only when none is held, so repeated calls keep a single timer. Each
      // tick holds the loader weakly and goes through updatePlaylist's own checks.
      playlistRefreshTimer_ =
          timerManager_->createTimerWithInterval(kRefreshIntervalNanoseconds, false, QNVMediaStateQueue(), [weakSelf] {
            if (const auto self = weakSelf.lock()) self->updatePlaylist();
          });
      playlistRefreshTimer_->resume();
    }
  }
  // A dynamic manifest followed by one that expects no updates means the live stream has ended, so
  // refreshing stops for good.
  if (wasDynamic && !playlistData_->expectsFutureUpdates) {
    OV_LOG(kOVAdLogLevelVerbose, kLiveEndedFormat, description().c_str());
    cancelPlaylistTimer();
  }
}

void QNVDashPlaylistLoader::forTestingOverrideTimerManager(std::shared_ptr<QNVTimerManager> timerManager) {
  // The soft assert flags any call outside tests, but the manager is still replaced.
  QNV_SOFT_ASSERT(false, "Test method called outside of testing");
  timerManager_ = std::move(timerManager);
}

void QNVDashPlaylistLoader::forTestingEnableLiveMidstreamSwitch() { liveMidstreamSwitchEnabled_ = true; }

void QNVDashPlaylistLoader::forTestingEnableVodMidstreamSwitch() { vodMidstreamSwitchEnabled_ = true; }

}  // namespace plexora

/*
 * Runs the progressive MP4 asset by wiring a data loader, an atom manager and a buffer size
 * decider, each of which calls back into the asset as its delegate. Loader callbacks arrive in
 * dataWasReceivedForTrack, which has the atom manager parse. It serves the load handler once
 * headers are parsed, refreshes the decider's loaded time, and has potentiallyStartRequestForTrack
 * choose the next byte range. Until the header parses, requests go through requestHeaderForTrack,
 * which may jump ahead to a header placed further on; resumeAfterHeaderJump later brings the
 * download back. hasFailed_ is shared by every path: once set, no fetch is started. A factory must
 * construct the asset and then call adopt, because adopt needs shared_from_this.
 */
#include "util/qnv/asset/QNVMp4Asset.h"

#include <algorithm>
#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/asset/QNVAssetRefusals.h"
#include "util/qnv/asset/QNVMp4AtomManager.h"
#include "util/qnv/asset/QNVMp4DataLoader.h"

namespace plexora {

namespace {

constexpr const char* kAssetDescription = "<QNVMp4Asset %p %s>";
constexpr const char* kNilQueue = "Nil dispatchQueue causes crashes";
constexpr const char* kCreated = "%s created new asset with atomsize:%llu bitrate:%llu url:%s";
constexpr const char* kNoResourceLoader = "MP4 resource loader nil";
constexpr const char* kAssetDealloc = "%s deallocing QNVAsset";
constexpr const char* kWithoutHeader = "%s download completed without header parsed - may go to infinite spinner";
constexpr const char* kMp4AssetNotAfterFailure = "%s not attempting to download if failed too many times";
constexpr const char* kMp4AssetPlaybackTime = "%s setting playback time to: %f";
constexpr const char* kMp4AssetUnstalled = "%s unstalled: enough data loaded or or fullyDownloaded:%d";
constexpr const char* kAlreadyLoaded = "%s seek to time already loaded so not fetching more data";
constexpr const char* kLoadOffsets = "%s load offset:%llu - %llu";
constexpr const char* kSeekBack = "%s unstalled: seek back";
constexpr const char* kAssetDownloadFailed = "%s download failed with error: %s";
constexpr const char* kWarning = "%s adding warning: %s";
constexpr const char* kHeaderJump = "%s header lies past offset %llu: fetching from %llu";
constexpr const char* kHeaderResume = "%s header parsed: download goes on from %llu";
constexpr const char* kAssetDebugDetails = "progressive";
constexpr const char* kAssetRangeStartKey = "start";
constexpr const char* kAssetRangeDurationKey = "duration";
constexpr const char* kCauseCodeKey = "code";
constexpr const char* kCauseDomainKey = "domain";
constexpr const char* kNotOnQueue = "%s must be called on the asset's queue";
constexpr const char* kLoadedTimeRangesNotThreadSafe = "loadedTimeRanges isn't thread safe";

// The first request asks for this many bytes while the header's size is
// unknown.
constexpr uint64_t kFirstRequestLength = 40;
// Asked for where the parser waits for a header beyond the first requests:
// enough for the header of a short clip in one go.
constexpr uint64_t kHeaderProbeLength = 64 * 1024;
// Warnings posted; later ones are only logged.
constexpr int32_t kPostedWarnings = 9;

using ull = unsigned long long;

// Copies the caller's sizes into the decider's config; the first-unstall size is fixed here and is
// not taken from the sizes.
QNVBufferSizeDeciderConfig deciderConfig(const QNVMp4AssetBufferSizes& sizes) {
  QNVBufferSizeDeciderConfig config;
  config.firstFetchSizeInSeconds = sizes.firstFetchSizeInSeconds;
  config.fetchBufferSizeInSeconds = sizes.fetchBufferSizeInSeconds;
  config.fetchMultiplier = sizes.fetchBufferMultiplier;
  config.unstallBufferSizeInSeconds = sizes.unstallBufferSizeInSeconds;
  config.stallBufferSizeInSeconds = sizes.stallBufferSizeInSeconds;
  config.firstUnstallBufferSizeInSeconds = 0.9;
  config.unstallMultiplier = sizes.unstallBufferMultiplier;
  return config;
}

}  // namespace

// The loader feeds the atom manager's video-track block distributor and runs its callbacks on the
// asset's queue, so parsing happens where the asset runs.
std::shared_ptr<QNVMp4Asset> QNVMp4Asset::initWithURL(const platform::URL& url, uint64_t moovAtomSize, uint64_t bitrate,
                                                      QNVMp4AssetBufferSizes sizes, bool async) {
  auto atomManager = std::make_shared<QNVMp4AtomManager>(moovAtomSize);
  // The constructor is private, so std::make_shared cannot reach it; the asset must be owned by a
  // shared_ptr before adopt uses shared_from_this.
  auto asset = std::shared_ptr<QNVMp4Asset>(new QNVMp4Asset(atomManager, sizes, async));
  OV_LOG(kOVAdLogLevelDebug, kCreated, asset->description().c_str(), static_cast<ull>(moovAtomSize),
         static_cast<ull>(bitrate), url.absoluteString().c_str());
  asset->adopt(QNVMp4DataLoader::initWithUrl(url, bitrate, atomManager->dataBlockDistributorForTrack(kQNVVideoTrack),
                                             asset->dispatchQueue_, async));
  return asset;
}

std::shared_ptr<QNVMp4Asset> QNVMp4Asset::initWithAtomManager(std::shared_ptr<QNVAtomManager> atomManager,
                                                              std::shared_ptr<QNVDataLoader> dataLoader,
                                                              QNVMp4AssetBufferSizes sizes) {
  auto asset = std::shared_ptr<QNVMp4Asset>(new QNVMp4Asset(std::move(atomManager), sizes, true));
  // Only this factory makes the asset the decider's real-time info provider.
  asset->bufferSizeDecider_.setRealtimeInfoProvider(asset);
  asset->adopt(std::move(dataLoader));
  return asset;
}

QNVMp4Asset::QNVMp4Asset(std::shared_ptr<QNVAtomManager> atomManager, QNVMp4AssetBufferSizes sizes, bool async)
    : atomManager_(std::move(atomManager)),
      bufferSizeDecider_(deciderConfig(sizes)),
      async_(async),
      dispatchQueue_(async ? QNVMediaStateQueue() : platform::DispatchQueue::main()) {
  if (!dispatchQueue_) OV_LOG(kOVAdLogLevelWarn, "%s", kNilQueue);
}

// Must run after a shared_ptr owns the asset: shared_from_this has no owner before that. Each
// component gets the asset as its delegate.
void QNVMp4Asset::adopt(std::shared_ptr<QNVDataLoader> dataLoader) {
  dataLoader_ = std::move(dataLoader);
  const auto self = shared_from_this();
  atomManager_->setDelegate(self);
  dataLoader_->setDelegate(self);
  bufferSizeDecider_.setDelegate(self);
  if (!dataLoader_->resourceLoader()) OV_LOG(kOVAdLogLevelWarn, "%s", kNoResourceLoader);
}

QNVMp4Asset::~QNVMp4Asset() { OV_LOG(kOVAdLogLevelVerbose, kAssetDealloc, description().c_str()); }

// A 96-byte buffer holds the pointer and the loader state; snprintf truncates anything longer.
std::string QNVMp4Asset::description() const {
  char text[96];
  std::snprintf(text, sizeof text, kAssetDescription, static_cast<const void*>(this),
                dataLoader_ ? "loader" : "no loader");
  return text;
}

void QNVMp4Asset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& /*keys*/,
                                                  std::function<void()> completionHandler) {
  auto self = shared_from_this();
  // A loaded asset runs the handler at once. Otherwise the handler replaces any stored one, and
  // the asset keeps itself alive until serveLoadHandler releases it. Only the first waiting call
  // clears hasFailed_ and starts the header request.
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self, handler = std::move(completionHandler)]() mutable {
    if (self->assetLoaded_) {
      if (handler) handler();
      return;
    }
    self->assetLoadedHandler_ = std::move(handler);
    self->loadKeepAlive_ = self;
    if (self->waitingOnLoad_) return;
    self->waitingOnLoad_ = true;
    self->hasFailed_ = false;
    self->requestHeaderForTrack(kQNVVideoTrack);
  });
}

QNVKeyValueStatus QNVMp4Asset::statusOfValueForKey(const std::string& /*key*/,
                                                   std::optional<platform::Error>* outError) const {
  return QNVKeyStatusForLoadingError(loadingError_, atomManager_->parsedHeaders(), outError);
}

platform::MediaTime QNVMp4Asset::duration() const { return atomManager_->duration(); }

std::shared_ptr<QNVAssetResourceLoader> QNVMp4Asset::resourceLoader() { return dataLoader_->resourceLoader(); }

void QNVMp4Asset::requestTimeLoadedUpdate() {
  auto self = shared_from_this();
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self] { self->bufferSizeDecider_.requestTimeLoadedUpdate(); });
}

void QNVMp4Asset::requestErrorNotificationIfNeeded() {
  auto self = shared_from_this();
  QNVDispatchAsyncIfNeeded(async_, dispatchQueue_, [self] {
    // Reposts the stored error, with stop, only when the asset has failed and kept an error.
    if (self->hasFailed_ && self->error_) self->addErrorToLog(*self->error_, true);
  });
}

std::vector<platform::MediaTimeRange> QNVMp4Asset::loadedTimeRanges() const {
  QNV_SOFT_ASSERT(dispatchQueue_->isCurrent(), "%s", kLoadedTimeRangesNotThreadSafe);
  return bufferSizeDecider_.loadedTimeRanges();
}

platform::Value QNVMp4Asset::valueForKey(const std::string& key) const {
  // Only the loaded-time-ranges key has a value; any other key gives an empty value.
  if (key != kQNVLoadedTimeRangesKey) return {};
  platform::Array ranges;
  for (const auto& range : bufferSizeDecider_.loadedTimeRanges()) {
    ranges.push_back(
        platform::Dictionary{{kAssetRangeStartKey, range.start.seconds()}, {kAssetRangeDurationKey, range.duration.seconds()}});
  }
  return ranges;
}

std::shared_ptr<const platform::VideoFormatDescription> QNVMp4Asset::formatDesc() const {
  return atomManager_->formatDesc();
}

platform::AudioStreamBasicDescription QNVMp4Asset::asbd() const { return atomManager_->asbd(); }

platform::Dictionary QNVMp4Asset::audioStreamExtraParameters() const {
  return atomManager_->audioStreamExtraParameters();
}

platform::MediaTime QNVMp4Asset::videoTrackDuration() const { return atomManager_->videoTrackDuration(); }

bool QNVMp4Asset::containsTrack(QNVTrackIndex track) const {
  // The video track always counts as present; audio counts only when the atom manager found it.
  if (track == kQNVVideoTrack) return true;
  return track == kQNVAudioTrack && atomManager_->containsAudio();
}

void QNVMp4Asset::addErrorToLog(const platform::Error& error, bool shouldStopPlayback) {
  QNVPostAssetError(this, error, shouldStopPlayback);
}

bool QNVMp4Asset::isFullyDownloaded() const {
  // The loader reached the file's end.
  if (dataLoader_->isFullyDownloaded(kQNVVideoTrack)) return true;
  if (!atomManager_->parsedHeaders()) return false;
  // A header at the end of the file lies past the last frame: the frames
  // are all at hand before the loader reaches the end.
  const uint64_t received = dataLoader_->currentReceiveOffsetForTrack(kQNVVideoTrack);
  // Both tracks must be covered; a file without audio relies on the atom manager's answer for the
  // audio track.
  return atomManager_->offsetIsAtLeastLargestOffset(received, kQNVVideoTrack) &&
         atomManager_->offsetIsAtLeastLargestOffset(received, kQNVAudioTrack);
}

bool QNVMp4Asset::trackHasMoreFrames(QNVTrackIndex track) {
  return atomManager_->trackHasMoreFrames(track, isFullyDownloaded());
}

QNVFrameMetadata QNVMp4Asset::currentFrameMetadataForTrack(QNVTrackIndex track) {
  return atomManager_->currentFrameMetadataForTrack(track);
}

const uint8_t* QNVMp4Asset::currentFrameDataForTrack(QNVTrackIndex track) {
  return atomManager_->currentFrameDataForTrack(track);
}

void QNVMp4Asset::advanceFrameForTrack(QNVTrackIndex track) { atomManager_->advanceFrameForTrack(track); }

std::string QNVMp4Asset::debugDetails() const { return kAssetDebugDetails; }

// Every playback time update may start the next fetch, since the decider's fetch window moves with
// playback.
void QNVMp4Asset::updatePlaybackTime(const platform::MediaTime& time) {
  QNV_SOFT_ASSERT(dispatchQueue_->isCurrent(), kNotOnQueue, "updatePlaybackTime");
  bufferSizeDecider_.setPlaybackTime(time);
  OV_LOG(kOVAdLogLevelVerbose, kMp4AssetPlaybackTime, description().c_str(), time.seconds());
  potentiallyStartRequestForTrack(kQNVVideoTrack);
}

bool QNVMp4Asset::shouldPauseForStallingWithNextCheckCallback(StallCheckCallback callback, int32_t stallReason) {
  // A fully downloaded file never stalls. Otherwise the callback and reason are kept so
  // updateLoadedTime can wake the player.
  if (isFullyDownloaded() || !bufferSizeDecider_.shouldStall()) return false;
  playerCheckForStallCallback_ = std::move(callback);
  isStalled_ = true;
  pauseReason_ = stallReason;
  return true;
}

bool QNVMp4Asset::shouldRestartAfterStalling() {
  const bool fullyDownloaded = isFullyDownloaded();
  // While still short of data, the player stays stalled and another fetch is tried.
  if (!fullyDownloaded && !bufferSizeDecider_.shouldUnstall()) {
    potentiallyStartRequestForTrack(kQNVVideoTrack);
    return false;
  }
  playerCheckForStallCallback_ = nullptr;
  isStalled_ = false;
  pauseReason_ = 0;
  OV_LOG(kOVAdLogLevelDebug, kMp4AssetUnstalled, description().c_str(), fullyDownloaded ? 1 : 0);
  return true;
}

bool QNVMp4Asset::seekToPosition(const platform::MediaTime& time) {
  QNV_SOFT_ASSERT(dispatchQueue_->isCurrent(), kNotOnQueue, "seekToPosition");
  // The atom manager moves its frame cursors and says which tracks' loaders must move, and to
  // which byte offsets.
  const QNVSeekStatus status = atomManager_->seekToPosition(time);
  if (!status.seekSucceeded) return false;
  if (status.seekVideo) seekDataLoaderToTime(status.seekTime, status.videoOffset, kQNVVideoTrack);
  if (status.seekAudio) seekDataLoaderToTime(status.seekTime, status.audioOffset, kQNVAudioTrack);
  return true;
}

void QNVMp4Asset::seekDataLoaderToTime(const platform::MediaTime& time, uint64_t offset, QNVTrackIndex track) {
  // The target is the seek time plus the fetch buffer. If the decider already holds it, nothing is
  // fetched; a failed asset fetches nothing either. Whatever the branch, the decider's time after
  // seek is set from the atom manager's video timestamp.
  const platform::MediaTime target = bufferSizeDecider_.addFetchBufferToTime(time);
  if (bufferSizeDecider_.hasLoadedTime(target)) {
    OV_LOG(kOVAdLogLevelDebug, kAlreadyLoaded, description().c_str());
  } else if (hasFailed_) {
    OV_LOG(kOVAdLogLevelDebug, kMp4AssetNotAfterFailure, description().c_str());
  } else {
    dataLoader_->cancelRequests();
    // The fetch end is computed on, and fetched for, the video track even when an audio seek moved
    // the loader.
    const uint64_t end = atomManager_->offsetForTimeInSeconds(static_cast<float>(target.seconds()), kQNVVideoTrack);
    OV_LOG(kOVAdLogLevelDebug, kLoadOffsets, description().c_str(), static_cast<ull>(offset), static_cast<ull>(end));
    dataLoader_->seekForwardToOffset(offset, track);
    dataLoader_->fetchToOffset(end, kQNVVideoTrack);
  }
  bufferSizeDecider_.setTimeAfterSeek(atomManager_->currentVideoPts());
}

bool QNVMp4Asset::resetAssetToBeginningIfNeeded() {
  // Seeks to zero when the atom manager asks, yet always returns false.
  if (atomManager_->shouldResetAssetToBeginning()) seekToPosition(platform::MediaTime::zero());
  return false;
}

// Pending requests are cancelled before the distributors are replaced, so no old bytes reach the
// new ones. The decider's playback and loaded times restart, and any stall flag is cleared.
void QNVMp4Asset::resetDataForSeekBack() {
  dataLoader_->cancelRequests();
  atomManager_->createNewDataBlockDistributors();
  dataLoader_->resetWithNewVideoDataBlockDistributor(atomManager_->dataBlockDistributorForTrack(kQNVVideoTrack),
                                                     atomManager_->dataBlockDistributorForTrack(kQNVAudioTrack));
  bufferSizeDecider_.resetPlaybackTimeAndTimeLoaded();
  isStalled_ = false;
  OV_LOG(kOVAdLogLevelDebug, kSeekBack, description().c_str());
}

// parsedHeaders is read before and after parsing to catch the first moment the header becomes
// parsed.
void QNVMp4Asset::dataWasReceivedForTrack(QNVTrackIndex track, bool isComplete) {
  const bool wasParsed = atomManager_->parsedHeaders();
  atomManager_->parseAtomForTrack(track);
  if (hasFailed_) return;
  const bool parsed = atomManager_->parsedHeaders();
  // The jump back is set up before the handler runs, so the media download is already under way
  // when the loader of this asset hears it is loaded.
  if (parsed && !wasParsed) {
    resumeAfterHeaderJump();
    serveLoadHandler();
  }
  // A complete response past the first request's 40 bytes without a header is only logged;
  // requests keep coming through potentiallyStartRequestForTrack.
  if (isComplete && !parsed && dataLoader_->currentReceiveOffsetForTrack(track) > kFirstRequestLength) {
    OV_LOG(kOVAdLogLevelWarn, kWithoutHeader, description().c_str());
  }
  bool updated = false;
  // Until something is loaded, or while stalled, loaded time is refreshed on every chunk, so a
  // stalled player can be woken as soon as possible.
  if (parsed && (bufferSizeDecider_.timeLoaded() == platform::MediaTime::zero() || isStalled_)) {
    updateLoadedTime();
    updated = true;
  }
  if (!isComplete) return;
  // A completed request refreshes loaded time once, unless that already happened above, and then
  // starts the next request.
  if (!updated) updateLoadedTime();
  potentiallyStartRequestForTrack(track);
}

// The handler is moved out before it runs, so a handler that loads again stores a new one rather
// than losing it.
void QNVMp4Asset::serveLoadHandler() {
  assetLoaded_ = true;
  auto handler = std::move(assetLoadedHandler_);
  assetLoadedHandler_ = nullptr;
  // Released last: the asset may go with it.
  auto keepAlive = std::move(loadKeepAlive_);
  if (handler) handler();
}

// One receive offset is used for both tracks, since both read the same byte stream; a change in
// loaded time runs the stall check callback.
void QNVMp4Asset::updateLoadedTime() {
  const uint64_t received = dataLoader_->currentReceiveOffsetForTrack(kQNVVideoTrack);
  const platform::MediaTime video = atomManager_->timeLoadedForOffset(received, kQNVVideoTrack);
  const bool videoFully = atomManager_->offsetIsAtLeastLargestOffset(received, kQNVVideoTrack);
  bool changed = false;
  // An audio track the engine does not play (not AAC) has no frames and no
  // loaded time: it must not hold the video's back.
  if (atomManager_->containsAudio() && atomManager_->asbd().formatID != 0) {
    changed = bufferSizeDecider_.updateTimeLoadedWithLoadedVideoTime(
        video, videoFully, atomManager_->timeLoadedForOffset(received, kQNVAudioTrack),
        atomManager_->offsetIsAtLeastLargestOffset(received, kQNVAudioTrack));
  } else {
    changed = bufferSizeDecider_.updateTimeLoadedWithLoadedVideoTime(video, videoFully);
  }
  if (changed && playerCheckForStallCallback_) playerCheckForStallCallback_();
}

// The order matters: a failed asset fetches nothing, an unparsed header is fetched first, and
// media is fetched only when the decider asks and no request for the track is in flight.
void QNVMp4Asset::potentiallyStartRequestForTrack(QNVTrackIndex track) {
  if (hasFailed_) {
    OV_LOG(kOVAdLogLevelDebug, kMp4AssetNotAfterFailure, description().c_str());
    return;
  }
  if (!atomManager_->parsedHeaders()) {
    requestHeaderForTrack(track);
    return;
  }
  if (!isFullyDownloaded() && bufferSizeDecider_.shouldFetch() && !dataLoader_->fetchInProgressForTrack(track)) {
    const uint64_t end =
        atomManager_->offsetForTimeInSeconds(bufferSizeDecider_.timeToLoadInSeconds(), track);
    dataLoader_->fetchToOffset(end, track);
  }
}

// A file size of 0 is treated as unknown, which skips the bounds check and the cap below.
void QNVMp4Asset::requestHeaderForTrack(QNVTrackIndex track) {
  if (dataLoader_->fetchInProgressForTrack(track)) return;
  const uint64_t search = atomManager_->headerSearchOffset();
  const uint64_t needed = atomManager_->headerBytesNeededEnd();
  const uint64_t fileSize = dataLoader_->fileSize();
  if (fileSize > 0 && (search >= fileSize || needed > fileSize)) {
    // Past the file's last box, or a header cut off by its end: asked for,
    // the bytes past the end would only bring the server's refusal.
    failWithError(QNVUnreadableMovieError());
    return;
  }
  dataLoader_->fetchFirstRequestForSeconds(static_cast<uint32_t>(bufferSizeDecider_.firstFetchSizeInSeconds()),
                                           atomManager_->moovAtomSize(), track);
  // While the first request is in flight, nothing more is asked for; the jump is judged once its
  // bytes have arrived.
  if (dataLoader_->fetchInProgressForTrack(track)) return;

  // The first request does not reach the box the parser waits at.
  const uint64_t received = dataLoader_->currentReceiveOffsetForTrack(track);
  // For example, with 40 bytes received and the parser waiting at 5,000,000, the loader skips to
  // 5,000,000.
  if (search > received) {
    // Only the first jump records where the media data was left, so repeated jumps still return to
    // the earliest gap.
    if (!headerJumpFrom_) headerJumpFrom_ = received;
    headerJumpTo_ = search;
    OV_LOG(kOVAdLogLevelDebug, kHeaderJump, description().c_str(), static_cast<ull>(received),
           static_cast<ull>(search));
    dataLoader_->seekForwardToOffset(search, track);
  }
  // For example, with a search offset of 5,000,000 and a small needed end, the request runs to
  // 5,065,536, capped at the file size when it is known.
  uint64_t end = std::max(needed, search + kHeaderProbeLength);
  if (fileSize > 0) end = std::min(end, fileSize);
  dataLoader_->fetchToOffset(end, track);
}

// Resumes at the later of the jump's start and the first frame. For example, a jump from 40 with
// the first frame at 48 resumes at 48.
void QNVMp4Asset::resumeAfterHeaderJump() {
  if (!headerJumpFrom_) return;
  const uint64_t firstFrame = atomManager_->firstFrameOffset();
  const uint64_t from = std::max(*headerJumpFrom_, firstFrame);
  headerJumpFrom_.reset();
  // The media data lies after the header: what was fetched with it goes on.
  if (firstFrame >= headerJumpTo_) return;
  OV_LOG(kOVAdLogLevelDebug, kHeaderResume, description().c_str(), static_cast<ull>(from));
  // Requests are cancelled and the loader gets the atom manager's distributors again before
  // seeking back, so bytes fetched past the header are not mixed with the resumed media.
  dataLoader_->cancelRequests();
  dataLoader_->resetWithNewVideoDataBlockDistributor(atomManager_->dataBlockDistributorForTrack(kQNVVideoTrack),
                                                     atomManager_->dataBlockDistributorForTrack(kQNVAudioTrack));
  dataLoader_->seekForwardToOffset(from, kQNVVideoTrack);
  potentiallyStartRequestForTrack(kQNVVideoTrack);
}

void QNVMp4Asset::loadingDidFailWithError(const platform::Error& error) { failWithError(error); }

void QNVMp4Asset::parsingDidFailWithError(const platform::Error& error) { failWithError(error); }

// Every failure is logged and posted with stop, and hasFailed_ blocks further fetching. After the
// header has parsed, nothing more is done.
void QNVMp4Asset::failWithError(const platform::Error& error) {
  OV_LOG(kOVAdLogLevelError, kAssetDownloadFailed, description().c_str(), error.localizedDescription().c_str());
  addErrorToLog(error, true);
  error_ = error;
  hasFailed_ = true;
  if (atomManager_->parsedHeaders()) return;
  // Before the header parses, the cause's details, code and domain become the loading error that
  // statusOfValueForKey hands out. The pending load handler then runs, so the load ends in failure
  // rather than waiting.
  platform::Dictionary details = error.userInfo();
  details.set(kCauseCodeKey, error.code());
  details.set(kCauseDomainKey, error.domain());
  loadingError_ = platform::Error(kQNVAssetLoadingError, kQNVAssetLoadingErrorDownloadFailed, std::move(details));
  serveLoadHandler();
}

// Every warning is counted, but only the first kPostedWarnings are posted, and those without stop.
void QNVMp4Asset::reportWarning(const platform::Error& error) {
  OV_LOG(kOVAdLogLevelWarn, kWarning, description().c_str(), error.localizedDescription().c_str());
  ++warningCount_;
  if (warningCount_ <= kPostedWarnings) addErrorToLog(error, false);
}

}  // namespace plexora

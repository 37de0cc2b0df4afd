// Creation, description, the progress figures and cancellation. Fetching
// is in QNVDashDataLoaderFetching.cpp, the fetcher's answers in
// QNVDashDataLoaderAnswers.cpp.
#include "util/qnv/dash/QNVDashDataLoader.h"

#include <algorithm>
#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {

namespace {

constexpr const char* kDashDataLoaderClassName = "QNVDashDataLoader";
constexpr const char* kUnparsedDescription = "<DataLoader for unparsed playlist>";
constexpr const char* kSegmentedDescription = "<%s %p vid:%s tr:%d rec:%llu urlIdx:%d urlCt:%lu>";
constexpr const char* kFragmentedDescription = "<%s %p vid:%s tr:%d rep:%s tracker:%s>";
constexpr const char* kDashDataLoaderNil = "(null)";
constexpr const char* kNilTracker = "nil DownloadTracker provided";
constexpr const char* kLoaderNilVideoRepresentation = "nil video representationId provided";
constexpr const char* kDashDataLoaderSecondDelegate = "DASH DataLoader setDelegate called with non-nil delegate";
constexpr const char* kCanceling = "%s canceling request for track:%d";
constexpr const char* kNotFragmentedFullyDownloaded = "fragmentedIsFullyDownloaded called for non-fragmented video";
constexpr const char* kFileSizeNotFragmented = "fileSize called for non-fragmented";

// Bytes per bit: a bit rate times this is bytes per second.
constexpr double kLoaderBytesPerBit = 0.125;

using ull = unsigned long long;

// Measures the formatted length with a first snprintf into no buffer, then formats into a string
// of exactly that many characters. The size passed is one more so snprintf's terminator lands in
// the slot std::string keeps after its characters and no character is cut. For example, "<%d>"
// with 7 measures 3 and yields "<7>".
template <typename... Args>
std::string loaderDescription(const char* format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it and the factory uses new
// directly. A shared_ptr owner is needed because the class derives from enable_shared_from_this.
// The checks run before construction: a tracker must be given, and only audio may lack a
// representation id.
std::shared_ptr<QNVDashDataLoader> QNVDashDataLoader::initWithPlaylistData(
    std::shared_ptr<QNVDashPlaylistData> playlistData, std::shared_ptr<QNVDashDownloadTracker> downloadTracker,
    std::shared_ptr<QNVAssetResourceLoader> resourceLoader,
    std::shared_ptr<QNVDataBlockDistributor> dataBlockDistributor, bool enablePrefetchLookupWhenBypassCache,
    QNVTrackIndex track, std::optional<std::string> representationId) {
  QNV_SOFT_ASSERT(downloadTracker != nullptr, "%s", kNilTracker);
  QNV_SOFT_ASSERT(track == kQNVAudioTrack || representationId.has_value(), "%s", kLoaderNilVideoRepresentation);
  return std::shared_ptr<QNVDashDataLoader>(new QNVDashDataLoader(
      std::move(playlistData), std::move(downloadTracker), std::move(resourceLoader), std::move(dataBlockDistributor),
      enablePrefetchLookupWhenBypassCache, track, std::move(representationId)));
}

QNVDashDataLoader::QNVDashDataLoader(std::shared_ptr<QNVDashPlaylistData> playlistData,
                                     std::shared_ptr<QNVDashDownloadTracker> downloadTracker,
                                     std::shared_ptr<QNVAssetResourceLoader> resourceLoader,
                                     std::shared_ptr<QNVDataBlockDistributor> dataBlockDistributor,
                                     bool enablePrefetchLookupWhenBypassCache, QNVTrackIndex track,
                                     std::optional<std::string> representationId)
    : resourceLoader_(std::move(resourceLoader)),
      dataBlockDistributor_(std::move(dataBlockDistributor)),
      dispatchQueue_(QNVMediaStateQueue()),
      track_(track),
      representationId_(std::move(representationId)),
      downloadTracker_(std::move(downloadTracker)),
      playlistData_(std::move(playlistData)),
      enablePrefetchLookupWhenBypassCache_(enablePrefetchLookupWhenBypassCache) {}

// Returns before touching the resource loader or the tracker while the playlist is unparsed. A
// segmented stream shows bytes received, the track's fetch index and its timeline length; any
// other parsed stream is treated as fragmented and shows the quoted representation id and the
// tracker's own description.
std::string QNVDashDataLoader::description() const {
  if (!playlistData_->isParsed) return kUnparsedDescription;
  const auto& videoID = resourceLoader_->videoID();
  // A missing video ID prints as "(null)" rather than passing a null pointer to %s.
  const char* vid = videoID ? videoID->c_str() : kDashDataLoaderNil;
  if (playlistData_->isSegmented()) {
    return loaderDescription(kSegmentedDescription, kDashDataLoaderClassName, static_cast<const void*>(this), vid,
                             static_cast<int>(track_), static_cast<ull>(downloadTracker_->bytesReceived),
                             playlistData_->fetchIndexForTrack(track_),
                             static_cast<unsigned long>(playlistData_->timelineEntries(track_).size()));
  }
  return loaderDescription(
      kFragmentedDescription, kDashDataLoaderClassName, static_cast<const void*>(this), vid, static_cast<int>(track_),
      QNVDashQuotedManifestText(representationId_, kDashDataLoaderNil).c_str(), downloadTracker_->description().c_str());
}

// Only a live delegate blocks replacement: once the first delegate has been released, lock() fails
// and a new one is accepted.
void QNVDashDataLoader::setDelegate(std::weak_ptr<QNVDashDataLoaderDelegate> delegate) {
  if (delegate_.lock()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kDashDataLoaderSecondDelegate);
    return;
  }
  delegate_ = std::move(delegate);
}

// Playback and disk-cache requests advance through the same file, so the further of the two is how
// far it has been fetched. For example, 4000 playback bytes and 10000 disk-cache bytes give 10000.
uint64_t QNVDashDataLoader::fetchedOffset() const {
  return std::max(downloadTracker_->bytesReceived, diskCacheBytesReceived_);
}

void QNVDashDataLoader::resetWithDataBlockDistributor(std::shared_ptr<QNVDataBlockDistributor> distributor) {
  dataBlockDistributor_ = std::move(distributor);
}

// The resource loader is copied into the block so it stays alive until the delegate queue runs it.
// The fetcher is looked up only when the block runs, so nothing is cancelled if none is installed
// by then. async_ decides whether the hop is queued or direct.
void QNVDashDataLoader::cancelRequest(const std::shared_ptr<QNVAssetResourceLoadingRequest>& request) {
  if (!request) return;
  auto resourceLoader = resourceLoader_;
  QNVRunOnDelegateQueue(*resourceLoader, async_, [resourceLoader, request] {
    if (auto fetcher = resourceLoader->delegate()) fetcher->resourceLoaderCancelLoadingRequest(resourceLoader, request);
  });
}

// The tracker's disk-cache request is cleared after asking the fetcher to cancel it. A late
// completion of that request then no longer matches in diskCacheFinished and is dropped as stale.
void QNVDashDataLoader::cancelDiskCache() {
  QNV_SOFT_ASSERT(isOnDispatchQueue(), "%s", "");
  if (!downloadTracker_->diskCacheResourceLoaderRequest) return;
  cancelRequest(downloadTracker_->diskCacheResourceLoaderRequest);
  downloadTracker_->diskCacheResourceLoaderRequest.reset();
}

// The playback request is cancelled and marked only while one is in flight. The disk-cache request
// is cancelled either way.
void QNVDashDataLoader::cancelRequests() {
  QNV_SOFT_ASSERT(isOnDispatchQueue(), "%s", "");
  if (downloadTracker_->fetchInProgress()) {
    OV_LOG(kOVAdLogLevelDebug, kCanceling, description().c_str(), static_cast<int>(track_));
    cancelRequest(downloadTracker_->resourceLoaderRequest());
    downloadTracker_->markRequestAsCanceled();
  }
  cancelDiskCache();
}

// A loader without a representation looks up its bit rate under the empty string.
uint32_t QNVDashDataLoader::bitrate() const {
  return playlistData_->bitrateForRepresentation(representationText(), track_);
}

// Bytes per second is bits per second times 0.125, computed in double. For example, 1,000,000 bps
// gives 125,000 bytes per second, so 500,000 bytes are 4 seconds. A zero rate returns 0 instead of
// dividing by zero.
float QNVDashDataLoader::approxInMemoryFetchedSecondsBasedOnBitrate() const {
  const uint32_t rate = bitrate();
  if (rate == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(downloadTracker_->bytesReceived) / (rate * kLoaderBytesPerBit));
}

float QNVDashDataLoader::approxDiskCachedSecondsBasedOnBitrate() const {
  const uint32_t rate = bitrate();
  if (rate == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(diskCacheBytesReceived_) / (rate * kLoaderBytesPerBit));
}

bool QNVDashDataLoader::diskCacheFetchInProgress() const {
  return downloadTracker_->diskCacheResourceLoaderRequest != nullptr;
}

// Returns a fraction, not a percentage: 250 of 1000 bytes gives 0.25.
float QNVDashDataLoader::inMemoryFetchPercentage() const {
  if (fileSize_ == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(inMemoryCacheBytesReceived_) / static_cast<double>(fileSize_));
}

float QNVDashDataLoader::diskCachePercentage() const {
  if (fileSize_ == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(diskCacheBytesReceived_) / static_cast<double>(fileSize_));
}

// An unknown size (0) never counts as fully downloaded. The last request must belong to this
// representation and must have received up to the file's size, because the tracker is shared with
// the track's other loaders.
bool QNVDashDataLoader::fragmentedIsFullyDownloaded() const {
  QNV_SOFT_ASSERT(playlistData_->isFragmented(), "%s", kNotFragmentedFullyDownloaded);
  if (fileSize_ == 0) return false;
  return downloadTracker_->lastRequestRepresentationId() == representationId_ &&
         downloadTracker_->lastRequestReceiveOffset() == fileSize_;
}

uint64_t QNVDashDataLoader::fileSize() const {
  if (!playlistData_->isFragmented()) OV_LOG(kOVAdLogLevelWarn, "%s", kFileSizeNotFragmented);
  return fileSize_;
}

uint32_t QNVDashDataLoader::unfetchedSegmentCount() const {
  // The count is widened to int64 so subtracting the int32 fetch index does not wrap in unsigned
  // arithmetic. For example, 10 entries with fetch index 7 leaves 3.
  const auto count = static_cast<int64_t>(playlistData_->timelineEntries(track_).size());
  return static_cast<uint32_t>(count - playlistData_->fetchIndexForTrack(track_));
}

std::optional<platform::URL> QNVDashDataLoader::segmentedInitUrl() const {
  return playlistData_->segmentedInitUrlForRepresentation(representationText(), track_);
}

std::optional<platform::URL> QNVDashDataLoader::segmentedUrl() const {
  const auto& timeline = playlistData_->timelineEntries(track_);
  const int32_t index = playlistData_->fetchIndexForTrack(track_);
  // An index outside the timeline, including one at its end, yields no URL.
  if (!timeline.holds(index)) return std::nullopt;
  return timeline[static_cast<size_t>(index)]->url();
}

// The fetch index names the next segment to fetch, so the one last requested is one less; this is
// -1 while the index is 0.
int32_t QNVDashDataLoader::segmentedCurrentRequestOffset() const { return playlistData_->fetchIndexForTrack(track_) - 1; }

// The force-fetch index is stored on the shared playlist data, so every loader of that playlist
// reports the same value.
int32_t QNVDashDataLoader::indexToFetchTo() const { return playlistData_->indexToForceFetchTo; }

// With async_ false, isOnDispatchQueue always holds and cancelRequest calls the fetcher directly;
// the main queue replaces the media-state queue.
void QNVDashDataLoader::_forTestingMakeSynchronous() {
  async_ = false;
  dispatchQueue_ = platform::DispatchQueue::main();
}

void QNVDashDataLoader::_forTestingBypassPrefetch() {
  prefetchFirstDataSegment_ = false;
}

bool QNVDashDataLoader::isOnDispatchQueue() const { return !async_ || dispatchQueue_->isCurrent(); }

// A missing representation id becomes the empty string, both for bit-rate lookups and in delegate
// notifications.
std::string QNVDashDataLoader::representationText() const { return representationId_.value_or(std::string()); }

// The delegate is held weakly; once it is released, notifications are dropped without any report.
void QNVDashDataLoader::notifyData(bool isComplete, bool allRequestedBytesReceived, bool forDiskCache) {
  if (auto delegate = delegate_.lock()) {
    delegate->dataWasReceivedForTrack(track_, representationText(), isComplete, allRequestedBytesReceived,
                                      forDiskCache);
  }
}

void QNVDashDataLoader::notifyFailure(const platform::Error& error) {
  if (auto delegate = delegate_.lock()) delegate->loadingDidFailWithError(error);
}

}  // namespace plexora

// Deciding what to fetch and starting the requests: segments in timeline
// order for segmented streams, byte ranges for fragmented ones, and the
// disk-cache ranges.
#include <string_view>

#include "platform/foundation/Base64.h"
#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashDataLoader.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"

namespace plexora {

namespace {

// Log formats for the fetch paths. Each placeholder matches the casts at its call site: %llu takes
// the ull casts and %ld the long cast of the track.
constexpr const char* kFragmentedNoOp = "%s not requesting more data since newoffset(%llu) <= current offset(%llu)";
constexpr const char* kSegmentedNoOp = "%s not requesting more data since target segment(%d) <= requested segment(%d)";
constexpr const char* kLiveNoOp = "%s not requesting more data since this track(%ld) index(%d) > other track index(%d)";
constexpr const char* kSegmentForFragmented = "fetch segment called for fragmented video";
constexpr const char* kTimelinesOutOfAlignment = "Timeline entries out of alignment for A/V";
constexpr const char* kAllSegmentsRequested = "%s ignoring request for track:%d: requested all segments";
constexpr const char* kPreviousNotReceived = "%s ignoring request: data has not been received for the previous request";
constexpr const char* kNilSegmentUrl = "%s segmented url is nil. track:%d index:%d";
constexpr const char* kNilInitUrl = "%s segmented init url is nil. track:%d";
constexpr const char* kInitAgain = "%s init segment request did not complete, requesting it again. track:%d";
constexpr const char* kNilFragmentedUrl = "%s fragmented url is nil. track:%d";
constexpr const char* kUsingInlineInit = "%s using init data from manifest";
constexpr const char* kInvalidInlineInit = "init segment must be valid";
constexpr const char* kFragmentedForSegmented = "fetch fragmented called for segmented video";
constexpr const char* kWholeFileFetch =
    "fetching 0 bytes for fragmented will fetch the whole file -- this is probably not correct";
constexpr const char* kFewerRequested = "Fewer bytes requested than received: %s";
constexpr const char* kUnexpectedRequestOffset = "Unexptected offset:%llu bytesRequested:%llu";
constexpr const char* kDiskCacheOnlyVod = "we only support disk cache for vod";
constexpr const char* kSeekingForward = "%s seeking forward to offset:%llu track:%ld";
constexpr const char* kSeekPastEnd = "segmented seekForwardToOffset tried to exceed index bound %llu/%lu";
constexpr const char* kSegmentedSeekBack = "%s segmented seekForwardToOffset used to seek back from %d to %llu for track:%d";
constexpr const char* kFragmentedSeekBack = "fragmented seekForwardToOffset used to seek back: %llu > %llu, track:%d";
constexpr const char* kStarting = "%s starting download with track:%d urlIndex:%d offset:%llu length:%llu req:%p url:%s";
constexpr const char* kPrefetching = "%s prefetching segment";

// Domain and code of the failure handleInlineInitSegment reports when the manifest's init text
// yields no bytes.
constexpr const char* kAssetLoadingErrorDomain = "QNVAssetLoadingError";
constexpr int64_t kEmptyInlineInitCode = 560;

// A live track fetches freely until it holds this many segments; after
// that it stays at most one segment ahead of the other track.
constexpr int32_t kLiveSegmentsBeforeAlignment = 5;

// Only these characters survive decodeInlineBase64. '=' is not among them, so any padding in the
// text is dropped and rebuilt afterwards.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBase64GroupLength = 4;

using ull = unsigned long long;

// The manifest's text may be wrapped or carry stray characters: only the
// alphabet counts, and the padding is made up again. Empty when the text
// holds no whole byte.
platform::Bytes decodeInlineBase64(const std::string& text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (kBase64Alphabet.find(c) != std::string_view::npos) clean.push_back(c);
  }
  // A lone leftover character carries six bits, less than a byte, so it is dropped. For example, 9
  // kept characters become 8, while 6 are padded with two '=' to reach 8.
  if (clean.size() % kBase64GroupLength == 1) clean.pop_back();
  while (clean.size() % kBase64GroupLength != 0) clean.push_back('=');
  // A failed decode gives empty bytes, which handleInlineInitSegment treats as invalid init data.
  return platform::base64Decode(clean).value_or(platform::Bytes());
}

}  // namespace

// Starts from the running total already requested, so only the gap up to target is asked for.
void QNVDashDataLoader::fetchToOffset(uint64_t target) { fetchFromOffset(downloadTracker_->bytesRequested, target); }

// target is a byte offset for a fragmented stream and a segment index for a segmented one.
void QNVDashDataLoader::fetchFromOffset(uint64_t start, uint64_t target) {
  QNV_SOFT_ASSERT(isOnDispatchQueue(), "%s", "");
  if (!playlistData_->isSegmented()) {
    if (target > start) {
      ++fragmentedFetchCount_;
      // Asks for [start, target). For example, start 1000 and target 5000 request 4000 bytes at
      // offset 1000.
      fetchNextFragmentedRangeAtOffset(start, target - start, false);
    } else {
      // Calls that ask for nothing are counted apart from real fetches.
      ++fragmentedNoOpFetchCount_;
      OV_LOG(kOVAdLogLevelVerbose, kFragmentedNoOp, description().c_str(), static_cast<ull>(target),
             static_cast<ull>(start));
    }
    return;
  }
  // The next segment index this track would fetch, compared against target as a segment number.
  const int32_t index = playlistData_->fetchIndexForTrack(track_);
  if (!playlistData_->isLive()) {
    // VOD fetches while the next index is at or below target. For example, with index 3, a target
    // of 3 fetches and a target of 2 does not. The log shows index - 1 as the last segment
    // requested.
    if (index <= static_cast<int32_t>(target)) {
      fetchNextSegment();
    } else {
      OV_LOG(kOVAdLogLevelVerbose, kSegmentedNoOp, description().c_str(), static_cast<int32_t>(target), index - 1);
    }
    return;
  }
  // Live streams also pace each track against the other track's next index.
  const QNVTrackIndex other = track_ == kQNVVideoTrack ? kQNVAudioTrack : kQNVVideoTrack;
  const int32_t otherIndex = playlistData_->fetchIndexForTrack(other);
  // Audio the asset cannot play is never fetched: video waiting for it
  // would stop after its first segments.
  const auto delegate = delegate_.lock();
  const bool videoWithoutAudio =
      track_ == kQNVVideoTrack && (!playlistData_->containsAudioTrack || (delegate && !delegate->containsAudio()));
  // Once the presentation has ended, a track whose segments are cut on
  // another grid may have more of them than the other: waiting for the
  // other to catch up would leave its last ones unfetched for good.
  const bool otherFetchedAll = !playlistData_->expectsFutureUpdates &&
                               otherIndex >= static_cast<int32_t>(playlistData_->timelineEntries(other).size());
  // For example, with video at index 7, audio at 6, audio playable and the playlist still
  // updating, 7 is at least 5 and above 6, so video waits. At index 6 it would fetch, so it stays
  // at most one ahead.
  if (index < kLiveSegmentsBeforeAlignment || index <= otherIndex || videoWithoutAudio || otherFetchedAll) {
    fetchNextSegment();
  } else {
    OV_LOG(kOVAdLogLevelVerbose, kLiveNoOp, description().c_str(), static_cast<long>(track_), index, otherIndex);
  }
}

// Any track other than audio writes the video field.
void QNVDashDataLoader::setUrlIndex(int32_t index) {
  if (track_ == kQNVAudioTrack) {
    playlistData_->audioFetchIndex = index;
  } else {
    playlistData_->videoFetchIndex = index;
  }
}

// The init segment comes first, either inline or by URL; data segments follow. The index advances
// only when a data segment is actually requested. Each early return leaves the index as it was.
void QNVDashDataLoader::fetchNextSegment() {
  QNV_SOFT_ASSERT(playlistData_->isSegmented(), "%s", kSegmentForFragmented);
  // A loader for audio on an asset without audio does nothing.
  if (track_ == kQNVAudioTrack && !playlistData_->containsAudioTrack) return;
  const auto& timeline = playlistData_->timelineEntries(track_);
  // A length mismatch between the two timelines is only logged; fetching goes on.
  if (playlistData_->containsAudioTrack &&
      playlistData_->timelineEntries(kQNVVideoTrack).size() != playlistData_->timelineEntries(kQNVAudioTrack).size()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kTimelinesOutOfAlignment);
  }
  const int32_t index = playlistData_->fetchIndexForTrack(track_);
  // An index past the timeline's end means every segment has already been requested.
  if (!timeline.holds(index)) {
    OV_LOG(kOVAdLogLevelVerbose, kAllSegmentsRequested, description().c_str(), static_cast<int>(track_));
    return;
  }
  // Each tracker holds one request at a time, so a new one waits until the previous one finishes.
  if (downloadTracker_->fetchInProgress()) {
    OV_LOG(kOVAdLogLevelVerbose, kPreviousNotReceived, description().c_str());
    return;
  }
  // The URL is read before the init branch so the first data segment can be prefetched beside the
  // init segment.
  const std::optional<platform::URL> segmentUrl = timeline[static_cast<size_t>(index)]->url();

  // If the flag is still set at this call, the earlier init request was never marked done.
  // Clearing fetchedInitURL_ makes the block below send it again.
  if (initRequestUnfinished_) {
    OV_LOG(kOVAdLogLevelDebug, kInitAgain, description().c_str(), static_cast<int>(track_));
    initRequestUnfinished_ = false;
    fetchedInitURL_ = false;
  }
  if (!fetchedInitURL_) {
    // Init data embedded in the manifest takes priority over an init URL.
    if (playlistData_->encodedDataInitForRepresentation(representationText(), track_)) {
      handleInlineInitSegment();
      return;
    }
    const std::optional<platform::URL> initUrl = segmentedInitUrl();
    // A request without a URL can only fail, and would be asked for again
    // on every attempt.
    if (!initUrl) {
      OV_LOG(kOVAdLogLevelDebug, kNilInitUrl, description().c_str(), static_cast<int>(track_));
      return;
    }
    // Both flags are set before the request starts, so the next call sees the init as sent but not
    // yet finished.
    fetchedInitURL_ = true;
    initRequestUnfinished_ = true;
    // Offset 0 with length 0 asks for the whole resource. It is not a first data segment and not
    // for the disk cache.
    fetchUrlRequest(platform::URLRequest(initUrl->absoluteString()), 0, 0, false, false);
    // The prefetched URL is remembered so that, on a live stream, fetchUrlRequest lets its later
    // real request use the fetcher's cache. The index is not advanced, so the next call requests
    // this segment normally.
    if (segmentUrl && prefetchFirstDataSegment_) {
      cachedSegmentURL_ = segmentUrl;
      prefetchSegmentedUrlRequest(platform::URLRequest(segmentUrl->absoluteString()));
    }
    return;
  }

  if (!segmentUrl) {
    // Left for a later playlist update to fill in; requesting it without a
    // URL would only fail, again and again.
    OV_LOG(kOVAdLogLevelDebug, kNilSegmentUrl, description().c_str(), static_cast<int>(track_), index);
    return;
  }
  // Only index 0 is flagged as the first segment. The index is advanced before the request starts.
  const bool firstSegment = index == 0;
  setUrlIndex(index + 1);
  fetchUrlRequest(platform::URLRequest(segmentUrl->absoluteString()), 0, 0, firstSegment, false);
}

// Delivers manifest-embedded init bytes through the same bookkeeping as a finished network
// request.
void QNVDashDataLoader::handleInlineInitSegment() {
  if (downloadTracker_->fetchInProgress()) return;
  OV_LOG(kOVAdLogLevelVerbose, kUsingInlineInit, description().c_str());
  const auto text = playlistData_->encodedDataInitForRepresentation(representationText(), track_);
  platform::Bytes data = decodeInlineBase64(text.value_or(std::string()));
  // On failure fetchedInitURL_ stays false.
  if (data.empty()) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kInvalidInlineInit);
    notifyFailure(platform::Error(kAssetLoadingErrorDomain, kEmptyInlineInitCode));
    return;
  }
  const uint64_t length = data.size();
  // This request has no URL and no callbacks. It exists so the tracker has a request in flight
  // while markRequestAsFinishedWithRequestLength, which expects one, runs.
  auto synthetic = std::make_shared<QNVLoadingRequest>(nullptr, nullptr, platform::URLRequest(), nullptr);
  downloadTracker_->setRequest(synthetic, 0, length, representationText());
  downloadTracker_->bytesRequested += length;
  // The data is placed at bytesReceived before markBytesReceived raises it. For example, with 0
  // received and 600 bytes, the data lands at 0, the total becomes 600, and the finish records 600
  // as where the request stopped.
  dataBlockDistributor_->deliverData(std::make_shared<const platform::Bytes>(std::move(data)),
                                     downloadTracker_->bytesReceived);
  downloadTracker_->markBytesReceived(length);
  inMemoryCacheBytesReceived_ += length;
  downloadTracker_->markRequestAsFinishedWithRequestLength(length);
  // The init is marked done only after delivery, so an empty decode leaves it unfetched.
  fetchedInitURL_ = true;
  notifyData(true, true, false);
}

// Requests length bytes at offset of the file. A disk-cache range keeps its own end, and any other
// range moves the tracker's requested total.
void QNVDashDataLoader::fetchNextFragmentedRangeAtOffset(uint64_t offset, uint64_t length, bool forDiskCache) {
  QNV_SOFT_ASSERT(!playlistData_->isSegmented(), "%s", kFragmentedForSegmented);
  if (track_ == kQNVAudioTrack && !playlistData_->containsAudioTrack) return;
  const std::optional<platform::URL> url = playlistData_->fragmentedUrlForRepresentation(representationText(), track_);
  if (!url) {
    OV_LOG(kOVAdLogLevelDebug, kNilFragmentedUrl, description().c_str(), static_cast<int>(track_));
    return;
  }
  // Length 0 is an open-ended request; this is only logged.
  if (length == 0) OV_LOG(kOVAdLogLevelWarn, "%s", kWholeFileFetch);
  if (forDiskCache) {
    // Only the end offset of the disk-cache range is kept; the tracker's totals are not touched.
    diskCacheBytesRequested_ = offset + length;
  } else {
    auto& tracker = *downloadTracker_;
    // Requested bytes that have not arrived are forgotten, so the new range follows the received
    // data. For example, 8000 requested and 6000 received resets the requested total to 6000.
    if (tracker.bytesRequested != tracker.bytesReceived) {
      if (tracker.bytesRequested < tracker.bytesReceived) {
        OV_LOG(kOVAdLogLevelWarn, kFewerRequested, tracker.description().c_str());
      }
      tracker.bytesRequested = tracker.bytesReceived;
    }
    // Unless vodMidstreamSwitchEnabled_ is set, an offset other than the requested total is
    // logged. The request proceeds either way.
    if (!vodMidstreamSwitchEnabled_ && tracker.bytesRequested != offset) {
      OV_LOG(kOVAdLogLevelWarn, kUnexpectedRequestOffset, static_cast<ull>(offset),
             static_cast<ull>(tracker.bytesRequested));
    }
    // The requested total grows by length wherever the range starts.
    tracker.bytesRequested += length;
  }
  fetchUrlRequest(platform::URLRequest(url->absoluteString()), offset, length, false, forDiskCache);
}

// An end of 0 means the end of the file. For example, fetchedOffset 2000, end 0 and fileSize_
// 10000 request 8000 bytes at 2000.
void QNVDashDataLoader::diskCacheToOffset(uint64_t end) {
  QNV_SOFT_ASSERT(isOnDispatchQueue(), "%s", "");
  QNV_SOFT_ASSERT(playlistData_->isFragmented(), "%s", kDiskCacheOnlyVod);
  const uint64_t from = fetchedOffset();
  const uint64_t to = end == 0 ? fileSize_ : end;
  // Nothing is requested when the fetched data already reaches the end.
  if (to <= from) return;
  // If the range call returns early (no URL, or no audio for an audio loader), the value stays at
  // from; otherwise it becomes to.
  diskCacheBytesRequested_ = from;
  fetchNextFragmentedRangeAtOffset(from, to - from, true);
}

// offset is a segment index for a segmented stream and a byte offset for a fragmented one.
void QNVDashDataLoader::seekForwardToOffset(uint64_t offset) {
  QNV_SOFT_ASSERT(isOnDispatchQueue(), "%s", "");
  OV_LOG(kOVAdLogLevelVerbose, kSeekingForward, description().c_str(), static_cast<ull>(offset),
         static_cast<long>(track_));
  if (playlistData_->isSegmented()) {
    const size_t count = playlistData_->timelineEntries(track_).size();
    // Only VOD is bounded by the current timeline count; a live index is not checked.
    if (!playlistData_->isLive() && offset >= count) {
      OV_LOG(kOVAdLogLevelWarn, kSeekPastEnd, static_cast<ull>(offset), static_cast<unsigned long>(count));
      return;
    }
    const int32_t index = playlistData_->fetchIndexForTrack(track_);
    // Moving backwards is allowed but logged. A negative index skips the check.
    if (index >= 0 && static_cast<uint64_t>(index) > offset) {
      OV_LOG(kOVAdLogLevelDebug, kSegmentedSeekBack, description().c_str(), index, static_cast<ull>(offset),
             static_cast<int>(track_));
    }
    setUrlIndex(static_cast<int32_t>(offset));
    return;
  }
  auto& tracker = *downloadTracker_;
  if (tracker.bytesRequested > offset) {
    OV_LOG(kOVAdLogLevelWarn, kFragmentedSeekBack, static_cast<ull>(tracker.bytesRequested),
           static_cast<ull>(offset), static_cast<int>(track_));
  }
  // Both totals move to offset, so the next fetchToOffset starts there. Any request in flight is
  // left as it is.
  tracker.bytesRequested = offset;
  tracker.bytesReceived = offset;
}

// Builds a data request and a loading request whose callbacks hop to the loader's queue, records
// the loading request with the tracker, then starts it on the fetcher.
void QNVDashDataLoader::fetchUrlRequest(const platform::URLRequest& request, uint64_t offset, uint64_t length,
                                        bool firstSegment, bool forDiskCache) {
  QNV_SOFT_ASSERT(isOnDispatchQueue(), "%s", "");
  // Callbacks hold the loader weakly, so a loader destroyed mid-request gets no calls.
  const std::weak_ptr<QNVDashDataLoader> weakSelf = weak_from_this();
  const bool async = async_;
  const platform::DispatchQueuePtr queue = dispatchQueue_;

  // The callbacks get the requests by reference; these let them hand the
  // very objects on, so an answer is matched by identity even after the
  // request was dropped and another took its address.
  auto dataRequestHolder = std::make_shared<std::weak_ptr<QNVDataRequest>>();
  auto loadingRequestHolder = std::make_shared<std::weak_ptr<QNVLoadingRequest>>();

  auto information = std::make_shared<QNVContentInformationRequest>();
  auto dataRequest = std::make_shared<QNVDataRequest>(
      static_cast<int64_t>(offset), static_cast<int64_t>(length),
      [weakSelf, async, queue, dataRequestHolder, forDiskCache](platform::ByteView data, uint64_t at, QNVDataRequest&) {
        // The fetcher's buffer is only lent for the call.
        QNVDispatchAsyncIfNeeded(async, queue,
                                 [weakSelf, bytes = platform::Bytes(data.begin(), data.end()), at,
                                  dataRequest = dataRequestHolder->lock(), forDiskCache]() mutable {
                                   // Data is ignored if the loader is gone or the request had no
                                   // strong owner when the data arrived.
                                   auto self = weakSelf.lock();
                                   if (self && dataRequest) {
                                     self->dataCallbackHelper(std::move(bytes), at, dataRequest, forDiskCache);
                                   }
                                 });
      });
  dataRequest->isAudio = track_ == kQNVAudioTrack;
  // VOD leaves bypassCache at the request's default.
  if (playlistData_->isLive()) {
    // Only the first segment, prefetched beside the initialization segment,
    // may come from the fetcher's cache.
    dataRequest->bypassCache = !cachedSegmentURL_ || cachedSegmentURL_->absoluteString() != request.url;
  }
  dataRequest->isForDiskCache = forDiskCache;
  dataRequest->loggedUrl = QNVDashQuotedManifestText(request.url);
  dataRequest->enablePrefetchLookupWhenBypassCache = enablePrefetchLookupWhenBypassCache_;
  dataRequest->firstRequest = firstSegment;
  *dataRequestHolder = dataRequest;

  auto loadingRequest = std::make_shared<QNVLoadingRequest>(
      information, dataRequest, request,
      [weakSelf, async, queue, loadingRequestHolder, forDiskCache](const std::optional<platform::Error>& error,
                                                                    QNVLoadingRequest&) {
        QNVDispatchAsyncIfNeeded(async, queue, [weakSelf, error, request = loadingRequestHolder->lock(), forDiskCache] {
          auto self = weakSelf.lock();
          if (self && request) self->requestFinishCallbackHelper(Completion{error, request}, forDiskCache);
        });
      });
  *loadingRequestHolder = loadingRequest;

  OV_LOG(kOVAdLogLevelVerbose, kStarting, description().c_str(), static_cast<int>(track_),
         playlistData_->fetchIndexForTrack(track_), static_cast<ull>(offset), static_cast<ull>(length),
         static_cast<const void*>(loadingRequest.get()), QNVDashQuotedManifestText(request.url).c_str());
  // The disk-cache request is kept apart from the one in flight, so it neither counts for
  // fetchInProgress nor trips setRequest's check.
  if (forDiskCache) {
    downloadTracker_->diskCacheResourceLoaderRequest = loadingRequest;
  } else {
    downloadTracker_->setRequest(loadingRequest, offset, length, representationText());
  }
  // Started last, so any callback finds the tracker already holding this request.
  startOnFetcher(std::move(loadingRequest));
}

// A prefetch has no callbacks and is not recorded with the tracker, so it never blocks
// fetchNextSegment; it may use the cache.
void QNVDashDataLoader::prefetchSegmentedUrlRequest(const platform::URLRequest& request) {
  auto dataRequest = std::make_shared<QNVDataRequest>(0, 0, nullptr);
  dataRequest->bypassCache = false;
  dataRequest->enablePrefetchLookupWhenBypassCache = false;
  dataRequest->loggedUrl = QNVDashQuotedManifestText(request.url);
  auto loadingRequest = std::make_shared<QNVLoadingRequest>(std::make_shared<QNVContentInformationRequest>(),
                                                            std::move(dataRequest), request, nullptr);
  OV_LOG(kOVAdLogLevelVerbose, kPrefetching, description().c_str());
  startOnFetcher(std::move(loadingRequest));
}

void QNVDashDataLoader::startOnFetcher(std::shared_ptr<QNVAssetResourceLoadingRequest> request) {
  // The copied pointer keeps the resource loader alive until the queued work runs. If there is no
  // delegate, the request is never started.
  auto resourceLoader = resourceLoader_;
  QNVRunOnDelegateQueue(*resourceLoader, async_, [resourceLoader, request = std::move(request)] {
    if (auto fetcher = resourceLoader->delegate()) fetcher->resourceLoaderLoadRequest(resourceLoader, request);
  });
}

}  // namespace plexora

// Request scheduling of a DASH asset: whether a track needs data and which
// byte range (fragmented) or segment range (segmented) of its fetching
// representation the next request covers.
#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVSoftAssertion.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"
#include "util/qnv/mp4/QNVMp4SegmentIndex.h"

namespace plexora {

namespace {

constexpr const char* kNotAfterFailure = "%s not attempting to download due to failure";
constexpr const char* kSegmentStart = "%s Using start offset for segment index:%d, tr:%d";
constexpr const char* kCbrPriorOffset = "%s Using start offset for cbr prior receive offset:%llu, tr:%d";
constexpr const char* kPriorOffset = "%s Using start offset for prior receive offset:%llu, tr:%d";
constexpr const char* kVodFetch = "%s Fragmented vod fetch for quality:%s for index:%u-%u, range:%llu-%llu";
constexpr const char* kVodInitialFetch = "%s Fragmented vod fetch for quality:%s - initial fetch range:%llu-%llu";
constexpr const char* kSpinnerDetail =
    "%s potential infinite spinner, offsets:%llu>=%llu, lastFrame.offset+size:%llu, tracker:%s, shouldStall=%d";
constexpr const char* kSpinner = "potential infinite spinner where start offset is equal to end";
// Bits to bytes.
constexpr double kDashAssetSchedulingBytesPerBit = 0.125;

using ull = unsigned long long;

}  // namespace

// Video is scheduled before audio on every pass, and each track decides on its own whether a
// request starts.
void QNVDashAsset::potentiallyStartRequest() {
  potentiallyStartRequestForTrack(kQNVVideoTrack);
  potentiallyStartRequestForTrack(kQNVAudioTrack);
}

// The checks run in this order: stop after a failure, then make sure the playlist is parsed, then
// run the disk cache, and only then decide on a network fetch.
void QNVDashAsset::potentiallyStartRequestForTrack(QNVTrackIndex track) {
  if (hasFailed_) {
    OV_LOG(kOVAdLogLevelDebug, kNotAfterFailure, description().c_str());
    return;
  }
  // An unparsed playlist gets one try from the inlined manifest, and the result is stored again
  // with setDashPlaylistData.
  if (!playlistData_->isParsed) {
    playlistLoader_->handleInlinedManifest();
    setDashPlaylistData(playlistData_);
    if (!playlistData_->isParsed) {
      // Only the video call forces a playlist update, so a pass over both tracks asks for one
      // update, not two.
      if (track == kQNVVideoTrack) playlistLoader_->forcePlaylistUpdate();
      return;
    }
  }
  // The disk cache runs before the fetch decision, so it keeps going even when no network request
  // is due.
  if (shouldStartDiskCache(track)) {
    if (const auto loader = dataLoaderForTrack(track)) loader->diskCacheToOffset(nextDiskCacheOffset(track));
  }
  if (!shouldFetchDataForTrack(track)) return;
  // The representation is chosen before the dispatch, because both fetch paths read
  // fetchingRepIds_ for this track.
  selectRepresentationForTrack(track);
  if (playlistData_->isFragmented()) {
    fragmentedFetchForTrack(track);
  } else if (playlistData_->isSegmented()) {
    segmentedFetchForTrack(track);
  } else {
    QNV_SOFT_ASSERT(false, "%s", "Playlist is not fragmented or segmented");
  }
}

// The answer is true only when no fetch is in flight and the track is not fully downloaded. The
// buffer decider must want data, or a segmented playlist must be forced up to indexToForceFetchTo
// inclusive. For example, with forceTo 3, fetch index 3 is forced and 4 is not, and a negative
// forceTo forces nothing.
bool QNVDashAsset::shouldFetchDataForTrack(QNVTrackIndex track) {
  if (hasFailed_) {
    OV_LOG(kOVAdLogLevelDebug, kNotAfterFailure, description().c_str());
    return false;
  }
  const size_t slot = trackSlot(track);
  if (downloadTrackers_[slot]->fetchInProgress() || isFullyDownloadedForTrack(track)) return false;
  const int32_t fetchIndex = playlistData_->fetchIndexForTrack(track);
  if (!bufferSizeDecider_.shouldFetchForTrack(track)) {
    const int32_t forceTo = playlistData_->indexToForceFetchTo;
    const bool forced = playlistData_->isSegmented() && forceTo >= 0 && fetchIndex <= forceTo;
    if (!forced) return false;
  }
  if (!playlistData_->isSegmented()) return true;
  // A fetch index equal to the timeline size means every segment has been requested.
  return fetchIndex < static_cast<int32_t>(playlistData_->timelineEntries(track).size());
}

// Three cases set the byte range. If this representation's headers are parsed, the request goes on
// with media. If another representation's headers are parsed, this one's headers are fetched.
// Otherwise it is the first request, which covers the headers plus the first seconds of media.
void QNVDashAsset::fragmentedFetchForTrack(QNVTrackIndex track) {
  const size_t slot = trackSlot(track);
  const auto& tracker = *downloadTrackers_[slot];
  const std::optional<std::string>& fetchingId = fetchingRepIds_[slot];
  const auto rep = dataForRep(fetchingId, track);
  const std::string& repId = rep->representationId;
  const auto& segments = rep->atomProvider()->sidxAtom.segments;
  uint64_t start = 0;
  uint64_t end = 0;

  if (rep->parsedHeaders) {
    // On a segment boundary, video with midstream switching starts at the segment-index offset of
    // vodSegmentIndex_, which is the new representation's own byte position. Every other case,
    // including an index out of range, continues from bytesReceived.
    if (previousFragmentedRequestFinishedAtBoundaryForTrack(track)) {
      const int32_t index = vodSegmentIndex_[slot];
      const bool inBounds = index >= 0 && static_cast<size_t>(index) < segments.size();
      QNV_SOFT_ASSERT(inBounds, "%s", "Attempting to access sidx index out of bounds");
      if (!inBounds) {
        start = tracker.bytesReceived;
      } else if (slot == 0 && enableVodMidstreamSwitch_) {
        start = segments[static_cast<size_t>(index)].offset;
        OV_LOG(kOVAdLogLevelVerbose, kSegmentStart, description().c_str(), index, static_cast<int>(track));
      } else {
        start = tracker.bytesReceived;
        OV_LOG(kOVAdLogLevelVerbose, kCbrPriorOffset, description().c_str(), static_cast<ull>(start),
               static_cast<int>(track));
        QNV_SOFT_ASSERT(enableVodMidstreamSwitch_ || fetchingId != tracker.lastRequestRepresentationId() ||
                            index < 1 ||
                            segments[static_cast<size_t>(index)].offset == tracker.lastRequestReceiveOffset(),
                        "%s", "Expected CBR offset to match segment boundary");
      }
    } else {
      start = tracker.bytesReceived;
      OV_LOG(kOVAdLogLevelVerbose, kPriorOffset, description().c_str(), static_cast<ull>(start),
             static_cast<int>(track));
    }
    // The end is the end offset of the segment-index entry holding the decider's time to load, so
    // the request stops on a segment boundary.
    end = offsetForTimeInSeconds(bufferSizeDecider_.timeToLoadInSeconds(), track);
  } else if (parsedHeadersForAnyRepresentation_[slot]) {
    // A switch to a representation not fetched before: its headers first.
    QNV_SOFT_ASSERT(enableVodMidstreamSwitch_, "%s", "Re-fetching headers for non-ABR");
    // A header fetch resumes where the last one stopped only if that request was for this same
    // representation; otherwise it starts at zero.
    start = fetchingId == tracker.lastRequestRepresentationId() ? tracker.lastRequestReceiveOffset() : 0;
    end = playlistData_->fragmentedInitializationLengthForRepresentation(repId, track);
    QNV_SOFT_ASSERT(start != end, "%s", "previous header fetch did not finish after midstream switch but received enough data");
  } else {
    // The first request: the headers and the first seconds of media at the
    // representation's bit rate. The end is an offset, not a length.
    start = tracker.bytesReceived;
    const double bitrate = playlistData_->bitrateForRepresentation(repId, track);
    const auto firstFetchSeconds = static_cast<double>(static_cast<float>(bufferSizeDecider_.firstFetchSizeInSeconds()));
    const double initLength =
        static_cast<double>(playlistData_->fragmentedInitializationLengthForRepresentation(repId, track));
    // For example, 800000 bits per second times 0.125 is 100000 bytes per second. With a 2 second
    // first fetch and a 1500 byte initialization length, end is 201500.
    end = static_cast<uint64_t>(bitrate * kDashAssetSchedulingBytesPerBit * firstFetchSeconds + initLength);
  }

  if (enableVodMidstreamSwitch_ && playlistData_->isFragmented()) {
    if (rep->parsedHeaders) {
      const QNVMP4SidxAtom& sidx = rep->atomProvider()->sidxAtom;
      OV_LOG(kOVAdLogLevelVerbose, kVodFetch, description().c_str(), QNVDashQuotedManifestText(repId).c_str(),
             static_cast<unsigned>(sidxSegmentIndexForOffset(start, sidx)),
             static_cast<unsigned>(sidxSegmentIndexForOffset(end, sidx)), static_cast<ull>(start), static_cast<ull>(end));
    } else {
      OV_LOG(kOVAdLogLevelVerbose, kVodInitialFetch, description().c_str(), QNVDashQuotedManifestText(repId).c_str(),
             static_cast<ull>(start), static_cast<ull>(end));
    }
  }
  // When end is not past start, the state is only logged, and the fetch below is still issued with
  // that range.
  if (end <= start) {
    QNVMp4FrameMetadataCompressor& store = *frames_[slot];
    // With no stored frames the last frame end is reported as 0, because lastFrame is read only
    // when frames exist.
    const uint64_t lastEnd = store.frameCount() > 0 ? store.lastFrame().offset + store.lastFrame().size : 0;
    OV_LOG(kOVAdLogLevelDebug, kSpinnerDetail, description().c_str(), static_cast<ull>(start), static_cast<ull>(end),
           static_cast<ull>(lastEnd), tracker.description().c_str(), bufferSizeDecider_.shouldStall() ? 1 : 0);
    OV_LOG(kOVAdLogLevelWarn, "%s", kSpinner);
  }
  // Without a loader nothing is fetched, and nothing here retries.
  if (rep->dataLoader) rep->dataLoader->fetchFromOffset(start, end);
}

// For segmented playlists the offsets are timeline segment indexes, not bytes, because
// offsetForTimeInSeconds returns an index when the playlist is not fragmented. The end stays 0
// until some representation's headers are parsed.
void QNVDashAsset::segmentedFetchForTrack(QNVTrackIndex track) {
  const size_t slot = trackSlot(track);
  const uint64_t end = parsedHeadersForAnyRepresentation_[slot]
                           ? offsetForTimeInSeconds(bufferSizeDecider_.timeToLoadInSeconds(), track)
                           : 0;
  if (const auto loader = dataForRep(fetchingRepIds_[slot], track)->dataLoader) loader->fetchFromOffset(0, end);
}

// The decider's time is reset first, whether or not a loader exists.
void QNVDashAsset::seekDataLoaderToTime(const platform::MediaTime& time, uint64_t offset, bool shouldUpdateOffset,
                                        QNVTrackIndex track) {
  bufferSizeDecider_.setTimeAfterSeek(time);
  const size_t slot = trackSlot(track);
  auto loader = dataForRep(fetchingRepIds_[slot], track)->dataLoader;
  if (!loader) return;
  if (shouldUpdateOffset) {
    // The forward seek goes to the loader that was fetching before the representation is chosen
    // again.
    loader->seekForwardToOffset(offset);
    // A segment fetched before is fetched again from its recorded URL, that
    // of the representation chosen for it then, which need not be the one
    // fetching now: its loader fetches it, so that its bytes are parsed and
    // decoded with that representation's initialization data.
    if (playlistData_->isSegmented()) {
      // Once a new representation is chosen, the fetch continues on its loader, and the call stops
      // if that representation has none.
      selectRepresentationForTrack(track);
      loader = dataForRep(fetchingRepIds_[slot], track)->dataLoader;
      if (!loader) return;
    }
  }
  // For fragmented playlists, the target passed in is replaced by the end byte offset of the
  // segment-index entry holding the seek time. For segmented playlists, the given offset, a
  // segment index, is used as it is.
  if (playlistData_->isFragmented()) offset = offsetForTimeInSeconds(static_cast<float>(time.seconds()), track);
  loader->fetchToOffset(offset);
}

}  // namespace plexora

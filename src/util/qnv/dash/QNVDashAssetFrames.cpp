// Frame delivery of a DASH asset: the playlist model applied, the current
// frame of each track with its bytes and its times on the stream's time
// base, the formats, the loaded time at an offset, and the inspection
// accessors.
#include <memory>

#include "util/OVAdLogger.h"
#include "util/qnv/core/QNVFrameFlags.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"
#include "util/qnv/mp4/QNVLiveMp4FrameMetadataCompressor.h"

namespace plexora {

namespace {

// Wide enough for a decode time times a timescale.
__extension__ typedef unsigned __int128 DashAssetFramesWideUnsigned;

constexpr const char* kFramesPlaylistNotSet = "Playlist data accessed before being set";
constexpr const char* kSwitchingToLive = "%s Switching to QNVLiveMp4FrameMetadataCompressor";
constexpr const char* kBeforeInitialTime = "PTS/DTS always expected to exceed initialTime. Track:%d";
constexpr const char* kNoKeyframeRepresentation = "No representation for given keyframe";
constexpr const char* kSwitchingPlayback = "%s Switching playback quality from %s to %s";
constexpr const char* kVideoBeforeInitialTime = "video.DTS < initialTime";
constexpr const char* kFormatNotReady = "%s formatDesc accessed before ready";
constexpr const char* kTestMethod = "Test method called outside of testing";

// Turns a count of ticks into a media time on the given timescale. Both values are cast to signed
// types.
platform::MediaTime dashAssetFramesTrackTime(uint64_t value, uint32_t timescale) {
  return platform::MediaTime::make(static_cast<int64_t>(value), static_cast<int32_t>(timescale));
}

}  // namespace

void QNVDashAsset::setDashPlaylistData(const std::shared_ptr<QNVDashPlaylistData>& playlistData) {
  // first is true only on the call that brings the first parsed playlist, because
  // playlistWasParsed_ is set just after.
  const bool first = !playlistWasParsed_ && playlistData->isParsed;
  if (playlistData->isParsed) playlistWasParsed_ = true;
  playlistData_ = playlistData;
  // The duration is set once, while it is still zero, and only for a parsed playlist that is not
  // live. It runs from the first video entry's start to the last entry's end: for example, entries
  // from 0–4 s through 116–120 s give 120 s. If the timeline is empty or an end entry is null,
  // playlistDuration is used instead.
  if (duration_.value == 0 && playlistData_->isParsed && !playlistData_->isLive()) {
    const auto& video = playlistData_->timelineEntries(kQNVVideoTrack);
    if (!video.empty() && video.front() && video.back()) {
      duration_ = platform::subtract(video.back()->range().end(), video.front()->range().start);
    } else {
      duration_ = playlistData_->playlistDuration;
    }
  }
  // Only on the first parse of a live playlist is each frame store replaced by a live compressor,
  // dropping the records it held. Later live updates keep their stores.
  if (first && playlistData_->isLive()) {
    OV_LOG(kOVAdLogLevelVerbose, kSwitchingToLive, description().c_str());
    for (auto& store : frames_) store = std::make_unique<QNVLiveMp4FrameMetadataCompressor>();
  }
}

bool QNVDashAsset::containsAudio() const {
  // An unparsed playlist is only logged; its flags are read all the same.
  if (!playlistData_->isParsed) OV_LOG(kOVAdLogLevelWarn, "%s", kFramesPlaylistNotSet);
  return playlistData_->containsAudioTrack && !audioIsUndecodable_;
}

uint64_t QNVDashAsset::initialTimeForTrack(QNVTrackIndex track) const {
  // initialTime_ is on slot 0's timescale. The audio slot gets it rescaled: 90000 at 90000 becomes
  // 48000 at 48000. The 128-bit product keeps initialTime_ times the timescale from overflowing.
  // Zero or equal timescales return the value unchanged, which also avoids dividing by zero.
  if (trackSlot(track) == 0 || timescale_[0] == 0 || timescale_[1] == 0 || timescale_[0] == timescale_[1]) {
    return initialTime_;
  }
  return static_cast<uint64_t>(static_cast<DashAssetFramesWideUnsigned>(initialTime_) * timescale_[1] / timescale_[0]);
}

uint64_t QNVDashAsset::initialTimePtsForTrack(QNVTrackIndex track) const {
  if (trackSlot(track) == 0 || timescale_[0] == 0 || timescale_[1] == 0 || timescale_[0] == timescale_[1]) {
    return initialTimePts_;
  }
  return static_cast<uint64_t>(static_cast<DashAssetFramesWideUnsigned>(initialTimePts_) * timescale_[1] /
                               timescale_[0]);
}

QNVFrameMetadata QNVDashAsset::currentFrameMetadataForTrack(QNVTrackIndex track) {
  const size_t slot = trackSlot(track);
  QNVMp4FrameMetadataCompressor& store = *frames_[slot];
  // Returns empty metadata until the initial time is set, and also once the store has run out of
  // frames.
  if (!initialTimeSet_) return {};
  const uint64_t dtsBase = initialTimeForTrack(track);
  // Audio is shown on its decode timeline; video on its presentation one.
  const uint64_t ptsBase = slot == 0 ? initialTimePtsForTrack(track) : dtsBase;
  // A frame from before the stream's start is never shown: it is passed
  // over, or the track would wait on it for good.
  while (!store.isAtEnd()) {
    const QNVMp4FrameRecord frame = store.currentFrame();
    if (frame.pts >= ptsBase && frame.dts >= dtsBase) break;
    OV_LOG(kOVAdLogLevelWarn, kBeforeInitialTime, static_cast<int>(track));
    store.Next();
  }
  if (store.isAtEnd()) return {};
  const QNVMp4FrameRecord frame = store.currentFrame();

  // On a video keyframe, the front GOP keyframe entry names the representation now playing. Its ID
  // is stored even when empty, but a switch is logged only for a non-empty ID that differs from
  // the previous one.
  if (slot == 0 && isCurrentFrameAKeyframe() && !gopKeyframeMetadata_.empty()) {
    const QNVDashKeyframeMetadata& keyframe = gopKeyframeMetadata_.front();
    if (keyframe.representationId.empty()) OV_LOG(kOVAdLogLevelWarn, "%s", kNoKeyframeRepresentation);
    const std::optional<std::string> old = playbackRepIds_[0];
    playbackRepIds_[0] = keyframe.representationId;
    if (!keyframe.representationId.empty() && old != keyframe.representationId) {
      OV_LOG(kOVAdLogLevelDebug, kSwitchingPlayback, description().c_str(),
             QNVDashQuotedManifestText(qualityLabelForRepresentation(old), "").c_str(),
             QNVDashQuotedManifestText(qualityLabelForRepresentation(keyframe.representationId), "").c_str());
    }
  }

  QNVFrameMetadata metadata;
  // Flag 1 marks a video keyframe, and only when embedFrameInfo_ is set.
  metadata.flags = slot == 0 && embedFrameInfo_ && isCurrentFrameAKeyframe() ? 1 : 0;
  metadata.size = frame.size;
  const uint32_t timescale = timescale_[slot];
  // Times are relative to the track's base. For example, dts 93000 with base 90000 at timescale
  // 90000 gives 1/30 s.
  metadata.decodeTime = dashAssetFramesTrackTime(frame.dts - dtsBase, timescale);
  if (slot == 0) {
    metadata.presentationTime = dashAssetFramesTrackTime(frame.pts - ptsBase, timescale);
  } else {
    // The priming before the first edit plays just before the start.
    metadata.presentationTime = platform::MediaTime::make(
        audioEdits_.present(frame.pts) - static_cast<int64_t>(ptsBase), static_cast<int32_t>(timescale));
  }
  metadata.duration = dashAssetFramesTrackTime(frame.duration, timescale);
  // A video frame that both starts before videoShownFrom_ and ends by it is decoded but flagged
  // not to be displayed. With videoShownFrom_ at 10 s, a frame at 9.90–9.95 s is hidden, while one
  // at 9.98–10.02 s is shown. The stream's last frame is exempt and is always shown.
  if (slot == 0 && videoShownFrom_ && metadata.presentationTime < *videoShownFrom_ &&
      platform::add(metadata.presentationTime, metadata.duration) <= *videoShownFrom_ &&
      !endsVideoStream(frame)) {
    metadata.flags |= kQNVFrameFlagDoNotDisplay;
  }
  return metadata;
}

// A seek that lands at or past the end of the last frame has no frame of
// its own: the last one is due there. The frames that end by a landing come
// from the first segments fetched for it, whose records are stored whole as
// each fragment header is parsed; once the last segment's is, the frame
// that no frame stored after it follows on screen is the stream's last.
// The last segment being asked for is not enough: the frames before it are
// handed out while it is still on its way.
bool QNVDashAsset::endsVideoStream(const QNVMp4FrameRecord& frame) {
  // Only a segmented playlist that expects no updates qualifies, and only once the last timeline
  // entry's headers have been parsed: lastParsedSegment_[0] + 1 must reach the entry count. Then
  // no stored record after the current one may have a later pts.
  const auto& entries = playlistData_->timelineEntries(kQNVVideoTrack);
  if (!playlistData_->isSegmented() || playlistData_->expectsFutureUpdates ||
      lastParsedSegment_[0] + 1 < static_cast<int32_t>(entries.size())) {
    return false;
  }
  QNVMp4FrameMetadataCompressor& store = *frames_[0];
  for (uint32_t index = store.currentFrameIndex() + 1; index < store.frameCount(); ++index) {
    if (store.frameAtIndex(index).pts > frame.pts) return false;
  }
  return true;
}

// Moves the video or audio head of the track's distributor to the frame's offset, then returns the
// frame's bytes there. Returns null at the end of the store or for a zero-size frame.
const uint8_t* QNVDashAsset::currentFrameDataForTrack(QNVTrackIndex track) {
  const size_t slot = trackSlot(track);
  QNVMp4FrameMetadataCompressor& store = *frames_[slot];
  if (store.isAtEnd()) return nullptr;
  const QNVMp4FrameRecord frame = store.currentFrame();
  if (frame.size == 0) return nullptr;
  const size_t head = slot == 0 ? kQNVDataBlockHeadVideo : kQNVDataBlockHeadAudio;
  dataBlockDistributors_[slot]->moveHeadTo(frame.offset, head);
  return dataBlockDistributors_[slot]->bytesAtHead(frame.size, head);
}

void QNVDashAsset::advanceFrameForTrack(QNVTrackIndex track) { frames_[trackSlot(track)]->Next(); }

// Only offsets at or past the first stored frame are looked up. The frame found there gives its
// dts relative to the base. A frame before the base gives an invalid time, and only for video is
// that logged.
platform::MediaTime QNVDashAsset::timeLoadedForOffset(uint64_t offset, QNVTrackIndex track) {
  const size_t slot = trackSlot(track);
  QNVMp4FrameMetadataCompressor& store = *frames_[slot];
  if (store.frameCount() > 0 && store.firstFrame().offset <= offset) {
    const QNVMp4FrameRecord frame = store.frameForOffset(offset);
    if (frame.size != 0) {
      const uint64_t base = initialTimeForTrack(track);
      if (frame.dts >= base) return dashAssetFramesTrackTime(frame.dts - base, timescale_[slot]);
      if (slot == 0) OV_LOG(kOVAdLogLevelWarn, "%s", kVideoBeforeInitialTime);
    }
  }
  return platform::MediaTime::invalid();
}

// The later of two ends. The video end is its largest pts plus its latest non-zero duration,
// relative to the pts base. The audio end is its last frame's end after the edits, relative to the
// audio base.
platform::MediaTime QNVDashAsset::endOfStoredFrames() const {
  if (!initialTimeSet_) return platform::MediaTime::invalid();
  platform::MediaTime end = platform::MediaTime::invalid();
  const QNVMp4FrameMetadataCompressor& video = *frames_[0];
  const uint64_t videoBase = initialTimePtsForTrack(kQNVVideoTrack);
  if (video.frameCount() > 0 && video.largestPts() >= videoBase) {
    end = dashAssetFramesTrackTime(video.largestPts() - videoBase + video.latestNonZeroDuration(), timescale_[0]);
  }
  const QNVMp4FrameMetadataCompressor& audio = *frames_[1];
  if (containsAudio() && audio.frameCount() > 0) {
    // On the audio's presentation timeline, as its frames are handed out.
    const QNVMp4FrameRecord last = audio.lastFrame();
    const int64_t start = audioEdits_.present(last.pts) - static_cast<int64_t>(initialTimeForTrack(kQNVAudioTrack));
    const platform::MediaTime audioEnd =
        platform::MediaTime::make(start + last.duration, static_cast<int32_t>(timescale_[1]));
    if (!end.isValid() || audioEnd > end) end = audioEnd;
  }
  return end;
}

// Unlike the frame metadata, this pts is absolute, not relative to the initial time. The last
// frame stands in once the store is at its end, and an empty store gives zero.
platform::MediaTime QNVDashAsset::currentVideoPts() {
  QNVMp4FrameMetadataCompressor& store = *frames_[0];
  if (store.frameCount() == 0) return dashAssetFramesTrackTime(0, timescale_[0]);
  const QNVMp4FrameRecord frame = store.isAtEnd() ? store.lastFrame() : store.currentFrame();
  return dashAssetFramesTrackTime(frame.pts, timescale_[0]);
}

platform::MediaTime QNVDashAsset::nextAbsoluteAudioTime() {
  QNVMp4FrameMetadataCompressor& store = *frames_[1];
  if (!containsAudio() || store.frameCount() == 0) return platform::MediaTime::invalid();
  const QNVMp4FrameRecord frame = store.isAtEnd() ? store.lastFrame() : store.currentFrame();
  return dashAssetFramesTrackTime(frame.dts, timescale_[1]);
}

std::shared_ptr<const platform::VideoFormatDescription> QNVDashAsset::formatDesc() const {
  // The representation playing now is preferred; before any is playing, the one being fetched is
  // used.
  const std::optional<std::string>& id = playbackRepIds_[0] ? playbackRepIds_[0] : fetchingRepIds_[0];
  if (!id) {
    OV_LOG(kOVAdLogLevelDebug, kFormatNotReady, description().c_str());
    return nullptr;
  }
  const auto data = existingDataForRep(id, kQNVVideoTrack);
  return data ? data->formatDesc : nullptr;
}

platform::AudioStreamBasicDescription QNVDashAsset::asbd() const { return asbd_.value_or(platform::AudioStreamBasicDescription{}); }

std::vector<platform::MediaTimeRange> QNVDashAsset::loadedTimeRanges() const {
  return bufferSizeDecider_.loadedTimeRanges();
}

double QNVDashAsset::assetCurrentBitRate() const {
  const std::optional<std::string> id = representationId();
  return id ? static_cast<double>(playlistData_->bitrateForRepresentation(*id, kQNVVideoTrack)) : 0.0;
}

uint64_t QNVDashAsset::currentOffsetForTrack(QNVTrackIndex track) {
  // Tracks past audio get offset 0, as does a store that has run out of frames.
  if (track > kQNVAudioTrack) return 0;
  QNVMp4FrameMetadataCompressor& store = *frames_[trackSlot(track)];
  return store.isAtEnd() ? 0 : store.currentFrame().offset;
}

void QNVDashAsset::forTestingMakeSynchronous() {
  async_ = false;
  dispatchQueue_ = platform::DispatchQueue::main();
}

// Returns null while the track has no representation being fetched.
std::shared_ptr<QNVDashDataLoader> QNVDashAsset::dataLoaderForTrack(QNVTrackIndex track) {
  const auto& id = fetchingRepIds_[trackSlot(track)];
  if (!id) return nullptr;
  return dataForRep(id, track)->dataLoader;
}

std::shared_ptr<QNVDashDataLoader> QNVDashAsset::dataLoaderForTrack(QNVTrackIndex track,
                                                                     const std::string& representationId) {
  return dataForRep(representationId, track)->dataLoader;
}

bool QNVDashAsset::parsedHeadersForTrack(QNVTrackIndex track, const std::string& representationId) {
  return dataForRep(representationId, track)->parsedHeaders;
}

uint64_t QNVDashAsset::sidxOffsetForSegmentIndex(size_t index, QNVTrackIndex track,
                                                 const std::string& representationId) {
  // An index past the sidx segment list gives offset 0.
  const auto& segments = dataForRep(representationId, track)->atomProvider()->sidxAtom.segments;
  return index < segments.size() ? segments[index].offset : 0;
}

uint64_t QNVDashAsset::sidxEndOffsetForTrack(QNVTrackIndex track, const std::string& representationId) {
  const auto& segments = dataForRep(representationId, track)->atomProvider()->sidxAtom.segments;
  // The end is the last segment's offset plus its size, for example 1000 + 500 = 1500. An empty
  // list gives 0.
  return segments.empty() ? 0 : segments.back().offset + segments.back().size;
}

const std::shared_ptr<QNVDataBlockDistributor>& QNVDashAsset::dataBlockDistributorForTrack(QNVTrackIndex track) const {
  // Logs a warning on every call, because it is meant only for tests.
  OV_LOG(kOVAdLogLevelWarn, "%s", kTestMethod);
  return dataBlockDistributors_[trackSlot(track)];
}

}  // namespace plexora

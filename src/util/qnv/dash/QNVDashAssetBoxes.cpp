// Box parsing of a DASH asset: the initialization boxes of each
// representation, then its fragment headers as their bytes arrive, with the
// stream's initial time and the audio trimmed to start with the video.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#include "util/OVAdLogger.h"
#include "util/qnv/asset/QNVAssetRefusals.h"
#include "util/qnv/core/QNVSoftAssertion.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/dash/QNVDashEditedFrameStore.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"
#include "util/qnv/mp4/QNVMp4CodecConfiguration.h"
#include "util/qnv/mp4/QNVMp4FragmentDecoder.h"
#include "util/qnv/mp4/QNVMp4Parser.h"

namespace plexora {

namespace {

constexpr const char* kPlaylistNotSet = "Playlist data accessed before being set";
constexpr const char* kMoovNeedsData =
    "%s Not enough data to finish moov parse for track:%d, representationId:%s, expectedInitSize:%llu, tracker:%s";
constexpr const char* kMoovFailed = "%s Moov atom parsing failed -- giving up";
constexpr const char* kMoovParsed = "%s Atom parsing succeeded";
constexpr const char* kSidxNeedsData =
    "%s Not enough data to finish sidx parse for track:%d, representationId:%s, expectedInitSize:%llu, tracker:%s";
constexpr const char* kSidxFailed = "%s Sidx atom parsing failed -- giving up";
constexpr const char* kDashAssetBoxesNoVideoTrack = "%s No video track -- giving up";
constexpr const char* kBadFormat = "%s CMFormatDescription was bad. err:%d -- giving up";
constexpr const char* kNoAudioTrack = "%s Video has no audio track";
constexpr const char* kAudioNotAac = "%s audio track is not AAC. ignoring";
constexpr const char* kMetadataLoaded = "%s Metadata loaded for track: %d";
constexpr const char* kNotifyLoaded = "%s going to notify delegate that asset is loaded";
constexpr const char* kInitialFrames = "%s Initial frames extracted for track:%d";
constexpr const char* kPtsDtsDelta = "delta between pts(%llu) and dts(%llu) > 250";
constexpr const char* kInitialTimeSet =
    "%s Initial time set from video frames initialTime:%llu initialTimePts:%llu, track:%d";
constexpr const char* kLongLiveSegmentDetail =
    "%s Long live segment received for track:%d, expectedDuration:%lld actualDuration:%lld";
constexpr const char* kLongLiveSegment = "Long live segment received";
constexpr const char* kMoofsParsed = "%s Finished parsing result for track:%d after moofsParsed:%d";
constexpr const char* kMoofFailedDetail = "%s Moof parsing failed for track:%d";
constexpr const char* kMoofFailed = "Moof parsing failed";
constexpr const char* kTrackLabel = "track:%d";
constexpr const char* kAudioPtsDts = "pts and dts are supposed to be identical for audio samples";
constexpr const char* kAudioAdvanced = "%s To match video, advanced audio by frameCount:%d";
constexpr const char* kAudioExhausted = "Advanced audio as far as possible but still doesn't match with video";
constexpr const char* kMisalignment = "A/V timeline misalignment for non-QD: %s";
constexpr const char* kLive = "live";
constexpr const char* kVod = "vod";
constexpr std::string_view kVideoHandler = "vide";
constexpr std::string_view kAudioHandler = "soun";

// Fragments parsed in one call at most; the rest wait for the next delivery.
constexpr int32_t kMaxMoofsPerCall = 49999;
// A presentation time this far past the decode time at the start is logged.
constexpr uint64_t kPtsDtsDeltaLimit = 251;
// A live segment longer than this, in track units, is logged.
constexpr int64_t kLongLiveSegmentUnits = 2001;

using ull = unsigned long long;

// The track fragment of a movie fragment that carries the track box at
// `trakIndex`: matched by the track id its movie-extends entry names, else
// the fragment at the same position (a file whose movie header has no
// extends entry for it).
std::optional<size_t> trafIndexForTrak(const QNVMP4MoovAtomProvider& provider, const QNVMP4MoofAtom& moof,
                                       size_t trakIndex) {
  // When a movie-extends entry exists at trakIndex, its track id decides. A fragment with no
  // matching track fragment gives nullopt, with no positional fallback.
  const auto& trexAtoms = provider.moovAtom.mvexAtom.trexAtoms;
  if (trakIndex < trexAtoms.size()) {
    for (size_t index = 0; index < moof.trafAtoms.size(); ++index) {
      if (moof.trafAtoms[index].trackId == trexAtoms[trakIndex].trackId) return index;
    }
    return std::nullopt;
  }
  // Positional fallback: trakIndex 1 gives 1 with two track fragments and nullopt with only one.
  if (trakIndex < moof.trafAtoms.size()) return trakIndex;
  return std::nullopt;
}

// Wraps a code in the asset-loading error domain.
platform::Error loadingError(int64_t code) { return platform::Error(kQNVAssetLoadingError, code); }

constexpr const char* kInitializationSegmentFormat = "the initialization segment of video representation \"%s\"";

// Quoted ids too long for 256 bytes are cut short by snprintf, which still terminates the text.
std::string initializationSegmentText(const std::string& representationId) {
  char text[256];
  std::snprintf(text, sizeof text, kInitializationSegmentFormat, QNVDashQuotedManifestText(representationId).c_str());
  return text;
}

}  // namespace

// Replaces both tracks' distributors and readers with fresh ones.
void QNVDashAsset::createNewDataBlockDistributors() {
  createNewDataBlockDistributorForTrack(kQNVVideoTrack);
  createNewDataBlockDistributorForTrack(kQNVAudioTrack);
}

// The reader reads from the distributor in the same slot. Both heads start at 0: the box-parser
// head is dropped once initialization boxes parse, and the audio head is dropped when audio is
// absent or undecodable.
void QNVDashAsset::createNewDataBlockDistributorForTrack(QNVTrackIndex track) {
  const size_t slot = trackSlot(track);
  dataBlockDistributors_[slot] = std::make_shared<QNVDataBlockDistributor>();
  readers_[slot] = std::make_shared<OVAssetLinearReader>(dataBlockDistributors_[slot]);
  dataBlockDistributors_[slot]->addHeadType(kQNVDataBlockHeadBoxParser, 0);
  dataBlockDistributors_[slot]->addHeadType(slot == 0 ? kQNVDataBlockHeadVideo : kQNVDataBlockHeadAudio, 0);
}

// The second check reads parsedHeaders again, so a call that completes the initialization boxes
// goes on to parse fragments in that same call.
void QNVDashAsset::parseAtomForTrack(QNVTrackIndex track, const std::string& representationId) {
  const auto data = dataForRep(representationId, track);
  if (!data->parsedHeaders) attemptToParseInitializationAtomsForTrack(track, representationId);
  if (data->parsedHeaders) attemptToParseMoofAtomsForTrack(track, representationId);
}

// Resumable across calls: each early return leaves the reader and flags as they are, so the next
// delivery retries from the same point. parsedMoovAtom keeps a finished movie box from being
// parsed again while the segment index still waits for bytes.
void QNVDashAsset::attemptToParseInitializationAtomsForTrack(QNVTrackIndex track,
                                                             const std::string& representationId) {
  // Only a warning; parsing carries on.
  if (!playlistData_->isParsed) OV_LOG(kOVAdLogLevelWarn, "%s", kPlaylistNotSet);
  const auto data = dataForRep(representationId, track);
  if (data->parsedHeaders) return;
  const size_t slot = trackSlot(track);
  OVAssetLinearReader& reader = *readers_[slot];
  const bool fragmented = playlistData_->isFragmented();
  if (fragmented && !data->hasReaderOffsetBeenSet) {
    data->readerOffsetBeforeFirstParseAttempt = reader.offset();
    data->hasReaderOffsetBeenSet = true;
  }
  QNVMP4MoovAtomProvider& provider = *data->atomProvider();
  // Logs what is still awaited: the expected initialization length from the playlist and the
  // track's download tracker.
  const auto logNeedsData = [&](const char* format) {
    const uint64_t expected = playlistData_->fragmentedInitializationLengthForRepresentation(representationId, track);
    OV_LOG(kOVAdLogLevelDebug, format, description().c_str(), static_cast<int>(track),
           QNVDashQuotedManifestText(representationId).c_str(), static_cast<ull>(expected),
           downloadTrackers_[slot]->description().c_str());
  };

  // On need-more-data the reader has not moved. Only fragmented streams log it.
  if (!data->parsedMoovAtom) {
    const QNVMp4ParseResult result = parseMoovAtom(provider, reader);
    if (result == kQNVMp4ParseNeedMoreData) {
      if (fragmented) logNeedsData(kMoovNeedsData);
      return;
    }
    // Any result other than done or need-more-data is fatal for the asset; parsedMoovAtom stays
    // false.
    if (result != kQNVMp4ParseDone) {
      OV_LOG(kOVAdLogLevelDebug, kMoovFailed, description().c_str());
      parsingDidFailWithError(loadingError(kQNVAssetLoadingErrorParseFailed));
      return;
    }
    // The parser leaves its head at the start of the movie box.
    reader.moveHead(provider.moovAtomSize);
    // Only the video slot sets durations. The movie timescale is clamped to fit int32_t, so
    // 4294967295 becomes 2147483647. duration_ is replaced only while its value is still zero.
    if (slot == 0) {
      const auto timescale = static_cast<int32_t>(std::min<uint32_t>(provider.moovAtom.mvhdAtom.timescale, INT32_MAX));
      videoTrackDuration_ = platform::MediaTime::make(provider.moovAtom.mvexAtom.mehdAtom.duration, timescale);
      if (duration_.value == 0) duration_ = videoTrackDuration_;
    }
    data->parsedMoovAtom = true;
    OV_LOG(kOVAdLogLevelVerbose, kMoovParsed, description().c_str());
  }

  // Example: if the reader stood at 1000 before the first attempt and at 1800 after the movie box,
  // the index is parsed as if at file offset 800.
  if (fragmented) {
    // Segment offsets count from the start of the representation's file,
    // wherever its bytes sit in the track's stream.
    const QNVMp4ParseResult result =
        parseSidxAtom(provider, reader, reader.offset() - data->readerOffsetBeforeFirstParseAttempt);
    // parsedMoovAtom is already true here, so the next call goes straight back to the segment
    // index.
    if (result == kQNVMp4ParseNeedMoreData) {
      logNeedsData(kSidxNeedsData);
      return;
    }
    if (result != kQNVMp4ParseDone) {
      OV_LOG(kOVAdLogLevelDebug, kSidxFailed, description().c_str());
      parsingDidFailWithError(loadingError(kQNVAssetLoadingErrorParseFailed));
      return;
    }
    verifySidxParsingAgainstFileLengthForRepresentationData(*data);
  }

  // Reached only after every initialization box parsed; each failure or wait above returns first
  // and leaves the box-parser head in place.
  dataBlockDistributors_[slot]->removeHeadType(kQNVDataBlockHeadBoxParser);

  // The representation's track is the first video or sound track box; its
  // index in the movie header is what the fragments are matched against.
  const auto& trakAtoms = provider.moovAtom.trakAtoms;
  // The loop condition stops at the first track box whose handler is video or sound, whichever
  // slot is parsing. trackId must be negative on entry or no search happens.
  for (size_t index = 0; index < trakAtoms.size() && data->trackId < 0; ++index) {
    const std::string_view handler = trakAtoms[index].handler();
    if (handler == kVideoHandler || handler == kAudioHandler) data->trackId = static_cast<int32_t>(index);
  }

  // Video has two hard requirements, a track and a usable H.264 description; either missing fails
  // the whole asset.
  if (slot == 0) {
    if (data->trackId < 0) {
      OV_LOG(kOVAdLogLevelDebug, kDashAssetBoxesNoVideoTrack, description().c_str());
      parsingDidFailWithError(QNVNoVideoTrackError(initializationSegmentText(representationId)));
      return;
    }
    const QNVMP4TrakAtom& trak = trakAtoms[static_cast<size_t>(data->trackId)];
    std::optional<platform::VideoFormatDescription> format;
    const int32_t status = createH264FormatDescription(trak.sampleDescription, format);
    data->formatDesc = format ? std::make_shared<const platform::VideoFormatDescription>(std::move(*format)) : nullptr;
    // Both a nonzero status and a missing description count as failure; the representation is then
    // left with a null formatDesc.
    if (status != 0 || !data->formatDesc) {
      OV_LOG(kOVAdLogLevelDebug, kBadFormat, description().c_str(), status);
      parsingDidFailWithError(
          QNVUndecodableVideoError(trak.sampleDescription.firstEntryType, initializationSegmentText(representationId)));
      return;
    }
    timescale_[0] = trak.mediaTimescale;
  } else if (data->trackId < 0) {
    OV_LOG(kOVAdLogLevelDebug, kNoAudioTrack, description().c_str());
    dataBlockDistributors_[slot]->removeHeadType(kQNVDataBlockHeadAudio);
  } else {
    const QNVMP4TrakAtom& trak = trakAtoms[static_cast<size_t>(data->trackId)];
    const QNVMP4SampleDescription& entry = trak.sampleDescription;
    // Only AAC and Opus entries are marked decodable by the parser; an AAC
    // entry whose rate or object type cannot be described is no better.
    const auto audioDescription = entry.isMpeg4Audio != 0 ? audioStreamDescription(entry) : std::nullopt;
    if (audioDescription) {
      asbd_ = *audioDescription;
      // The Opus header dictionary is built from the same entry; per the comment above, Opus
      // entries are also flagged decodable.
      audioStreamExtraParameters_ = opusHeaderDictionary(entry);
    } else {
      // Handing the player an empty description would have it set up an
      // audio output that cannot play; the stream goes on as video only.
      OV_LOG(kOVAdLogLevelDebug, kAudioNotAac, description().c_str());
      audioIsUndecodable_ = true;
      dataBlockDistributors_[slot]->removeHeadType(kQNVDataBlockHeadAudio);
    }
    // Timescale and edits are kept even when the audio cannot be decoded. Edits are expressed
    // against the movie timescale.
    timescale_[1] = trak.mediaTimescale;
    audioEdits_ = QNVDashTrackEdits(trak, provider.moovAtom.mvhdAtom.timescale);
  }

  OV_LOG(kOVAdLogLevelDebug, kMetadataLoaded, description().c_str(), static_cast<int>(track));
  // The fences order the header fields written above before the flags that another thread may
  // check.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  data->parsedHeaders = true;
  parsedHeadersForAnyRepresentation_[slot] = true;
  // The asset counts as loaded once video headers exist and audio headers exist too, or the asset
  // has no audio.
  if (parsedHeadersForAnyRepresentation_[0] && (parsedHeadersForAnyRepresentation_[1] || !containsAudio())) {
    parsedHeadersForEachTrack_ = true;
    OV_LOG(kOVAdLogLevelDebug, kNotifyLoaded, description().c_str());
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Parses as many fragment headers as the reader holds and adds their frames to the slot's frame
// store. Video frames get their initial time set along the way, and audio frames are trimmed to
// start with the video.
void QNVDashAsset::attemptToParseMoofAtomsForTrack(QNVTrackIndex track, const std::string& representationId) {
  const auto data = dataForRep(representationId, track);
  const size_t slot = trackSlot(track);
  OVAssetLinearReader& reader = *readers_[slot];
  QNVMP4MoovAtomProvider& provider = *data->atomProvider();
  QNVMp4FrameMetadataCompressor& store = *frames_[slot];
  char label[32];
  std::snprintf(label, sizeof label, kTrackLabel, static_cast<int>(track));
  const std::string tag = label;
  // A weak reference keeps the warning callback from holding the asset alive.
  std::weak_ptr<QNVDashAsset> weakSelf = weak_from_this();
  const QNVMp4FragmentErrorHandler onWarning = [weakSelf](const platform::Error& warning) {
    if (auto self = weakSelf.lock()) self->handleWarning(warning);
  };

  int32_t parsed = 0;
  QNVMp4ParseResult result = kQNVMp4ParseDone;
  while (true) {
    // Each pass parses the fragment at the reader's current offset; the loop ends at the first
    // result that is not done.
    result = parseNextMoofAtom(provider, reader, reader.offset());
    if (result != kQNVMp4ParseDone) break;
    segmentsParsedCount_[slot] += 1;
    // Segments are fetched one at a time and parsed as their bytes come: a
    // fragment header parsed now is the one of the segment last asked for.
    if (playlistData_->isSegmented()) lastParsedSegment_[slot] = playlistData_->fetchIndexForTrack(track) - 1;
    // With no track found for this representation, the call returns after counting the first
    // fragment.
    if (data->trackId == -1) return;
    const uint32_t countBefore = store.frameCount();
    if (slot == 0) {
      // Records where this fragment's frames begin. For example, 120 frames already stored gives
      // the entry {120, representationId}.
      gopKeyframeMetadata_.push_back({static_cast<int32_t>(countBefore), representationId});
      // The representation that supplies the first video frames becomes the playback
      // representation.
      if (countBefore == 0) playbackRepIds_[0] = representationId;
    }
    // Snapshot taken so the growth of the largest presentation time can measure this segment
    // below.
    const uint64_t largestPtsBefore = store.largestPts();

    const auto trakIndex = static_cast<size_t>(data->trackId);
    const QNVMP4MoofAtom& moof = provider.moofAtoms.back();
    // A fragment with no track fragment for this track adds no frames.
    if (const auto traf = trafIndexForTrak(provider, moof, trakIndex)) {
      // Audio keeps its media times: its edits are applied on delivery,
      // where a time before the presentation's start can be given.
      if (slot == 0) {
        // Video goes through the edited store, which applies the track's edits using the movie
        // timescale.
        QNVDashEditedFrameStore edited(store, provider.moovAtom.trakAtoms[trakIndex],
                                       provider.moovAtom.mvhdAtom.timescale);
        decodeMoofAtom(edited, provider, moof, *traf, tag, onWarning);
      } else {
        decodeMoofAtom(store, provider, moof, *traf, tag, onWarning);
      }
    }
    // Only the fragment's own frames matter from here on; its header's
    // records would otherwise grow with every fragment of a long stream.
    provider.resetMoofAtoms();

    // True only for the fragment that yields the slot's first frames.
    if (countBefore == 0 && store.frameCount() > 0) {
      OV_LOG(kOVAdLogLevelDebug, kInitialFrames, description().c_str(), static_cast<int>(track));
      if (slot == 0 && !initialTimeSet_) {
        // The initial time is the first frame's decode time.
        initialTime_ = store.firstFrame().dts;
        const auto smallestPts = static_cast<int64_t>(store.smallestPts());
        // Presentation time is used only when the flag is set, the stream is live and the smallest
        // time is positive as int64_t; otherwise both times are equal.
        if (shouldUsePtsForInitialTime_ && playlistData_->isLive() && smallestPts > 0) {
          initialTimePts_ = static_cast<uint64_t>(smallestPts);
          // The first test avoids unsigned wraparound. With dts 1000, pts 1251 gives delta 251 and
          // is logged; pts 1250 is not.
          if (initialTimePts_ >= initialTime_ && initialTimePts_ - initialTime_ >= kPtsDtsDeltaLimit) {
            OV_LOG(kOVAdLogLevelWarn, kPtsDtsDelta, static_cast<ull>(initialTimePts_), static_cast<ull>(initialTime_));
          }
        } else {
          initialTimePts_ = initialTime_;
        }
        initialTimeSet_ = true;
        OV_LOG(kOVAdLogLevelDebug, kInitialTimeSet, description().c_str(), static_cast<ull>(initialTime_),
               static_cast<ull>(initialTimePts_), static_cast<int>(track));
        if (frames_[1]->frameCount() > 0) advanceAudioToMatchVideo();
      }
    }
    // initialTime_ of zero is read as unset, so no trimming happens until video has set it.
    if (slot == 1 && initialTime_ != 0) advanceAudioToMatchVideo();
    if (slot == 1) advanceAudioToSeekLanding();
    if (parsed >= kMaxMoofsPerCall) return;

    // Skipped when the previous largest time does not fit in int64_t.
    if (playlistData_->isLive() && static_cast<int64_t>(largestPtsBefore) >= 0) {
      // Example: largest time growing from 90000 to 92002 gives 2002, at or above 2001, so it is
      // logged.
      const auto actual = static_cast<int64_t>(store.largestPts() - largestPtsBefore);
      if (actual >= kLongLiveSegmentUnits) {
        const int32_t fetchIndex = playlistData_->fetchIndexForTrack(track);
        const auto& entries = playlistData_->timelineEntries(track);
        int64_t expected = -1;
        // The expected duration comes from the entry of the segment last fetched. It is -1 when
        // the fetch index is below 2 or the entry is not held, and 0 when the entry is empty.
        if (fetchIndex >= 2 && entries.holds(fetchIndex - 1)) {
          const auto& entry = entries[static_cast<size_t>(fetchIndex - 1)];
          expected = entry ? entry->range().duration.value : 0;
        }
        OV_LOG(kOVAdLogLevelDebug, kLongLiveSegmentDetail, description().c_str(), static_cast<int>(track),
               static_cast<long long>(expected), static_cast<long long>(actual));
        OV_LOG(kOVAdLogLevelWarn, "%s", kLongLiveSegment);
      }
    }
    parsed += 1;
  }

  // Running out of bytes is the normal end; the count is logged only if a fragment was parsed.
  if (result == kQNVMp4ParseNeedMoreData) {
    if (parsed >= 1) {
      OV_LOG(kOVAdLogLevelVerbose, kMoofsParsed, description().c_str(), static_cast<int>(track), parsed);
    }
    return;
  }
  // A parse error fails the asset only when shouldFailOnFailedMoofParse_ is set; otherwise it is
  // just logged.
  if (result == kQNVMp4ParseError) {
    OV_LOG(kOVAdLogLevelDebug, kMoofFailedDetail, description().c_str(), static_cast<int>(track));
    OV_LOG(kOVAdLogLevelWarn, "%s", kMoofFailed);
    if (shouldFailOnFailedMoofParse_) parsingDidFailWithError(loadingError(kQNVAssetLoadingErrorUnparsedMoofs));
  }
}

// Skips audio frames until one has both decode and presentation time at or after the audio track's
// initial times.
void QNVDashAsset::advanceAudioToMatchVideo() {
  QNVMp4FrameMetadataCompressor& audio = *frames_[1];
  // Only the current frame is checked for differing times.
  if (!audio.isAtEnd()) {
    const QNVMp4FrameRecord current = audio.currentFrame();
    if (current.dts != current.pts) OV_LOG(kOVAdLogLevelWarn, "%s", kAudioPtsDts);
  }
  const uint64_t startDts = initialTimeForTrack(kQNVAudioTrack);
  const uint64_t startPts = initialTimePtsForTrack(kQNVAudioTrack);
  int32_t advanced = 0;
  while (!audio.isAtEnd()) {
    const QNVMp4FrameRecord current = audio.currentFrame();
    // Example: with start 1000 and frames at 976 and 1000, one frame is skipped.
    if (current.dts >= startDts && current.pts >= startPts) break;
    audio.Next();
    advanced += 1;
  }
  if (advanced == 0) return;
  OV_LOG(kOVAdLogLevelDebug, kAudioAdvanced, description().c_str(), advanced);
  // Every stored audio frame was earlier than the video start. The misalignment warning is skipped
  // for segment-list streams.
  if (!audio.isAtEnd()) return;
  OV_LOG(kOVAdLogLevelDebug, "%s", kAudioExhausted);
  if (playlistData_->videoType != kQNVDashVideoTypeSegmentList) {
    OV_LOG(kOVAdLogLevelWarn, kMisalignment, playlistData_->isLive() ? kLive : kVod);
  }
}

}  // namespace plexora

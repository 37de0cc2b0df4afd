#include "util/qnv/asset/QNVMp4AtomManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/OVAdLogger.h"
#include "util/qnv/asset/OVAssetLinearReader.h"
#include "util/qnv/asset/QNVAssetRefusals.h"
#include "util/qnv/asset/QNVMovieDuration.h"
#include "util/qnv/core/QNVFrameFlags.h"
#include "util/qnv/mp4/QNVMp4CodecConfiguration.h"
#include "util/qnv/mp4/QNVMp4Parser.h"

namespace plexora {

namespace {

constexpr const char* kMp4AtomManagerDescription = "<QNVMp4AtomManager %p>";
constexpr const char* kMp4AtomManagerSecondDelegate = "%s setDelegate called with non-nil delegate";
constexpr const char* kParseFailed = "%s Atom parsing failed -- giving up";
constexpr const char* kCompactionFailed = "%s Atom compression failed -- giving up. TrakAtoms expected:%lu found%lu";
constexpr const char* kParseSucceeded = "%s Atom parsing succeeded";
constexpr const char* kMp4AtomManagerBadFormat = "%s CMFormatDescription was bad. err:%d -- giving up";
constexpr const char* kMp4AtomManagerAudioNotAac = "%s audio track is not AAC. ignoring";
constexpr const char* kNoAudio = "%s Video has no audio track";
constexpr const char* kFragmentedMovie = "%s movie fragments are not played from a download -- giving up";
constexpr const char* kNoVideoSamples = "%s video track holds no samples -- giving up";
constexpr const char* kVideoSamplePastEnd = "%s a video sample lies past the end of the file -- giving up";
constexpr const char* kAudioSamplePastEnd = "%s an audio sample lies past the end of the file. ignoring the audio";
constexpr const char* kEditsTooLong = "%s edit lists show the samples too often -- giving up";
constexpr const char* kFramesExtracted = "%s Frames extracted. Notifying callback that asset is loaded";
constexpr const char* kMp4AtomManagerNonNumericSeek =
    "Attempting to seek MP4 to non-numeric time:%f, invalid:%d, indefinite:%d";
constexpr const char* kMp4AtomManagerSeekUnloaded = "%s seek is not supported if the asset is unloaded";
constexpr const char* kMp4AtomManagerSeekPastEnd = "%s seek to %f refused: the movie ends at %f";
constexpr const char* kSeekRequested = "%s seek to req time:%f";
constexpr const char* kSeekActual = "%s seek to actual time:%f";
constexpr const char* kMovieHeaderText = "the file's movie header";
constexpr std::string_view kMp4AtomManagerVideoHandler = "vide";
constexpr std::string_view kMp4AtomManagerAudioHandler = "soun";

// Once the header is parsed, the parser's head keeps the bytes that a later
// run of either track reads again (edits that show the same media twice):
// the distributor drops only what every head has passed, and the download
// does not go back for them. The audio's bytes lie among the video's, so
// the video's runs alone would let go of the audio of a later showing.
constexpr size_t kHeldBytesHead = kQNVDataBlockHeadBoxParser;

// A box header with a 64-bit size.
constexpr uint64_t kLargeBoxHeaderSize = 16;

// Media time of `seconds` in a timescale, in double precision; never below 0.
uint64_t mediaTimeAt(double seconds, uint32_t timescale) {
  const double value = seconds * timescale;
  if (!(value > 0.0)) return 0;
  if (value >= 1.8e19) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

}  // namespace

QNVMp4AtomManager::QNVMp4AtomManager(uint64_t moovAtomSize) : moovAtomSize_(moovAtomSize) {
  createNewDataBlockDistributors();
}

std::string QNVMp4AtomManager::description() const {
  char text[64];
  std::snprintf(text, sizeof text, kMp4AtomManagerDescription, static_cast<const void*>(this));
  return text;
}

void QNVMp4AtomManager::setDelegate(std::weak_ptr<QNVAtomManagerDelegate> delegate) {
  if (delegate_.lock()) {
    OV_LOG(kOVAdLogLevelWarn, kMp4AtomManagerSecondDelegate, description().c_str());
    return;
  }
  delegate_ = std::move(delegate);
}

void QNVMp4AtomManager::createNewDataBlockDistributors() {
  dataBlockDistributor_ = std::make_shared<QNVDataBlockDistributor>();
  dataBlockDistributor_->addHeadType(kQNVDataBlockHeadVideo, 0);
  if (frames_[kQNVAudioTrack].frameCount() > 0) dataBlockDistributor_->addHeadType(kQNVDataBlockHeadAudio, 0);
  if (holdsBytes()) dataBlockDistributor_->addHeadType(kHeldBytesHead, 0);
}

void QNVMp4AtomManager::fail(int64_t code) { failWith(platform::Error(kQNVAssetLoadingError, code)); }

void QNVMp4AtomManager::failWith(const platform::Error& error) {
  failed_ = true;
  if (auto delegate = delegate_.lock()) delegate->parsingDidFailWithError(error);
}

void QNVMp4AtomManager::parseAtomForTrack(QNVTrackIndex /*track*/) {
  if (parsedHeader_.load(std::memory_order_seq_cst) || failed_) return;
  QNVMP4MoovAtom moov;
  // The header's duration stands only once the frames are known to play: a
  // file refused on the way never reports it.
  platform::MediaTime headerDuration = platform::MediaTime::zero();
  if (!moovAtomParsed_) {
    // Every attempt reads from byte 0: the head may stand anywhere after
    // the last attempt, which stopped where the bytes ran out.
    dataBlockDistributor_->addHeadType(kQNVDataBlockHeadBoxParser, 0);
    OVAssetLinearReader reader(dataBlockDistributor_);
    QNVMP4MoovAtomProvider provider;
    const QNVMp4ParseResult result = parseMoovAtom(provider, reader);
    headerSearchOffset_ = reader.offset();
    if (result == kQNVMp4ParseNeedMoreData) {
      if (provider.moovAtomSize > 0 && moovAtomSize_ == 0) moovAtomSize_ = provider.moovAtomSize;
      return;
    }
    if (result != kQNVMp4ParseDone) {
      OV_LOG(kOVAdLogLevelError, kParseFailed, description().c_str());
      failWith(QNVUnreadableMovieError());
      return;
    }
    if (moovAtomSize_ == 0) moovAtomSize_ = provider.moovAtomSize;
    if (!compressMoovAtom(provider.moovAtom, moovAtom_) ||
        moovAtom_.trakAtoms.size() != provider.moovAtom.trakAtoms.size()) {
      OV_LOG(kOVAdLogLevelError, kCompactionFailed, description().c_str(),
             static_cast<unsigned long>(provider.moovAtom.trakAtoms.size()),
             static_cast<unsigned long>(moovAtom_.trakAtoms.size()));
      fail(kQNVAssetLoadingErrorCompactionFailed);
      return;
    }
    const QNVMP4MvhdAtom& mvhd = provider.moovAtom.mvhdAtom;
    headerDuration = platform::MediaTime::make(static_cast<int64_t>(std::min<uint64_t>(mvhd.duration, INT64_MAX)),
                                               static_cast<int32_t>(std::min<uint32_t>(mvhd.timescale, INT32_MAX)));
    moovAtomParsed_ = true;
    OV_LOG(kOVAdLogLevelDebug, kParseSucceeded, description().c_str());
    moov = std::move(provider.moovAtom);
  }
  if (!extractFrames(moov)) return;
  holdBytesOfLaterRuns();
  // Where the shown frames end, or the header's duration where that is
  // shorter, whatever the edits run to: as the local asset takes it.
  duration_ = QNVMovieDuration(headerDuration, moovAtom_.mvhdAtom.timescale, shownEndOfFrames(), false);
  videoEnd_ = videoEndWithin();
  OV_LOG(kOVAdLogLevelDebug, kFramesExtracted, description().c_str());
  parsedHeader_.store(true, std::memory_order_seq_cst);
}

bool QNVMp4AtomManager::extractFrames(QNVMP4MoovAtom& moov) {
  dataBlockDistributor_->addHeadType(kQNVDataBlockHeadVideo, 0);
  dataBlockDistributor_->addHeadType(kQNVDataBlockHeadAudio, 0);
  dataBlockDistributor_->removeHeadType(kQNVDataBlockHeadBoxParser);

  for (size_t index = 0; index < moov.trakAtoms.size(); ++index) {
    const std::string_view handler = moov.trakAtoms[index].handler();
    if (handler == kMp4AtomManagerVideoHandler && trackId_[kQNVVideoTrack] < 0)
      trackId_[kQNVVideoTrack] = static_cast<int32_t>(index);
    if (handler == kMp4AtomManagerAudioHandler && trackId_[kQNVAudioTrack] < 0)
      trackId_[kQNVAudioTrack] = static_cast<int32_t>(index);
  }
  if (trackId_[kQNVVideoTrack] < 0) {
    failWith(QNVNoVideoTrackError(kMovieHeaderText));
    return false;
  }
  if (!moov.mvexAtom.trexAtoms.empty()) {
    OV_LOG(kOVAdLogLevelError, kFragmentedMovie, description().c_str());
    failWith(QNVFragmentedMovieError());
    return false;
  }

  const QNVMP4TrakAtom& video = moov.trakAtoms[static_cast<size_t>(trackId_[kQNVVideoTrack])];
  std::optional<platform::VideoFormatDescription> format;
  const int32_t status = createH264FormatDescription(video.sampleDescription, format);
  if (status != 0 || !format) {
    OV_LOG(kOVAdLogLevelError, kMp4AtomManagerBadFormat, description().c_str(), status);
    failWith(QNVUndecodableVideoError(video.sampleDescription.firstEntryType, kMovieHeaderText));
    return false;
  }
  formatDesc_ = std::make_shared<const platform::VideoFormatDescription>(std::move(*format));
  timescale_[kQNVVideoTrack] = video.mediaTimescale;
  if (!addFramesOfTrack(moov, kQNVVideoTrack)) return false;
  if (frames_[kQNVVideoTrack].frameCount() == 0) {
    OV_LOG(kOVAdLogLevelError, kNoVideoSamples, description().c_str());
    failWith(QNVNoVideoSamplesError());
    return false;
  }
  if (!samplesLieInFile(kQNVVideoTrack)) {
    OV_LOG(kOVAdLogLevelError, kVideoSamplePastEnd, description().c_str());
    failWith(QNVSampleOutsideFileError());
    return false;
  }

  if (trackId_[kQNVAudioTrack] < 0) {
    OV_LOG(kOVAdLogLevelDebug, kNoAudio, description().c_str());
    dataBlockDistributor_->removeHeadType(kQNVDataBlockHeadAudio);
    return true;
  }
  const QNVMP4TrakAtom& audio = moov.trakAtoms[static_cast<size_t>(trackId_[kQNVAudioTrack])];
  const QNVMP4SampleDescription& entry = audio.sampleDescription;
  const auto description = entry.codingName == platform::fourCharCode("mp4a") && entry.isMpeg4Audio != 0
                               ? audioStreamDescription(entry)
                               : std::nullopt;
  if (!description) {
    OV_LOG(kOVAdLogLevelDebug, kMp4AtomManagerAudioNotAac, this->description().c_str());
    dataBlockDistributor_->removeHeadType(kQNVDataBlockHeadAudio);
    return true;
  }
  asbd_ = *description;
  audioStreamExtraParameters_ = opusHeaderDictionary(entry);
  timescale_[kQNVAudioTrack] = audio.mediaTimescale;
  if (!addFramesOfTrack(moov, kQNVAudioTrack)) return false;
  if (!samplesLieInFile(kQNVAudioTrack)) {
    // As an audio track the engine cannot play: the video plays alone.
    OV_LOG(kOVAdLogLevelWarn, kAudioSamplePastEnd, this->description().c_str());
    frames_[kQNVAudioTrack].reset();
    asbd_ = {};
    audioStreamExtraParameters_ = {};
    dataBlockDistributor_->removeHeadType(kQNVDataBlockHeadAudio);
    return true;
  }
  auto& store = frames_[kQNVAudioTrack];
  audioMediaTimes_.clear();
  audioDurations_.clear();
  audioBytesNeededFrom_.clear();
  audioMediaTimes_.reserve(store.frameCount());
  audioDurations_.reserve(store.frameCount());
  audioBytesNeededFrom_.reserve(store.frameCount());
  for (bool more = store.frameCount() > 0; more; more = store.Next()) {
    const QNVMp4FrameRecord record = store.currentFrame();
    audioMediaTimes_.push_back(static_cast<int64_t>(std::min<uint64_t>(record.pts, INT64_MAX)));
    audioDurations_.push_back(record.duration);
    audioBytesNeededFrom_.push_back(record.offset);
  }
  for (size_t frame = audioBytesNeededFrom_.size(); frame-- > 1;) {
    audioBytesNeededFrom_[frame - 1] = std::min(audioBytesNeededFrom_[frame - 1], audioBytesNeededFrom_[frame]);
  }
  audioRuns_ = editedAudioRuns(audioMediaTimes_, edits_[kQNVAudioTrack].list, edits_[kQNVAudioTrack].durations);
  moveAudioTo(audioRuns_.empty() ? std::nullopt
                                 : std::optional(QNVAudioRunPosition{0, audioRuns_.front().first}));
  return true;
}

bool QNVMp4AtomManager::addFramesOfTrack(QNVMP4MoovAtom& moov, QNVTrackIndex track) {
  QNVMP4TrakAtom& trak = moov.trakAtoms[static_cast<size_t>(trackId_[track])];
  TrackEdits& edits = edits_[track];
  edits.durations = editDurationsInMediaTime(trak.editList, trak.mediaTimescale, moov.mvhdAtom.timescale);
  edits.end = editsEndOnTimeline(edits.durations);
  // Walked through its edits, a frame before the first would take the time
  // of one inside them: the edits are applied on the way out, where such a
  // frame can be kept from the screen.
  edits.list = std::move(trak.editList);
  trak.editList.clear();
  auto& store = frames_[track];
  addSamplesOfTrack(store, moov, static_cast<size_t>(trackId_[track]));

  std::vector<int64_t> mediaTimes;
  std::vector<uint32_t> durations;
  mediaTimes.reserve(store.frameCount());
  durations.reserve(store.frameCount());
  std::vector<uint64_t> decodeTimes;
  decodeTimes.reserve(store.frameCount());
  std::vector<uint64_t> offsets;
  offsets.reserve(store.frameCount());
  std::vector<uint32_t> sizes;
  sizes.reserve(store.frameCount());
  for (bool more = store.frameCount() > 0; more; more = store.Next()) {
    const QNVMp4FrameRecord record = store.currentFrame();
    mediaTimes.push_back(static_cast<int64_t>(std::min<uint64_t>(record.pts, INT64_MAX)));
    durations.push_back(record.duration);
    decodeTimes.push_back(record.dts);
    offsets.push_back(record.offset);
    sizes.push_back(record.size);
  }
  store.seekToFrameIndex(0);
  std::vector<bool> sync = syncSampleFlags(trak, mediaTimes.size());
  std::optional<std::vector<QNVEditedFrame>> order = editedDecodeOrder(mediaTimes, sync, edits.list, edits.durations);
  if (!order) {
    OV_LOG(kOVAdLogLevelError, kEditsTooLong, description().c_str());
    failWith(QNVEditsTooLongError());
    return false;
  }
  if (track != kQNVVideoTrack) return true;
  videoSync_ = std::move(sync);
  videoOrder_ = std::move(*order);
  videoShownEnd_ = 0;
  for (const QNVEditedFrame& edited : videoOrder_) {
    if (!edited.shown) continue;
    int64_t end = edited.time > INT64_MAX - int64_t{durations[edited.frame]} ? INT64_MAX
                                                                              : edited.time + durations[edited.frame];
    if (edits.end) end = std::min(end, *edits.end);
    videoShownEnd_ = std::max(videoShownEnd_, end);
  }
  videoSingleRun_ = true;
  for (size_t position = 1; position < videoOrder_.size(); ++position) {
    if (videoOrder_[position].frame != videoOrder_[position - 1].frame + 1) videoSingleRun_ = false;
  }
  videoDecodeTimes_.clear();
  if (!videoSingleRun_) videoDecodeTimes_ = std::move(decodeTimes);
  // From the last position back: the first byte any frame from there on
  // reads, which a run that shows earlier media again reads once more.
  // Dropped once the audio is known not to need it either.
  videoBytesNeededFrom_.resize(videoOrder_.size());
  uint64_t first = UINT64_MAX;
  for (size_t position = videoOrder_.size(); position-- > 0;) {
    first = std::min(first, offsets[videoOrder_[position].frame]);
    videoBytesNeededFrom_[position] = first;
  }
  videoBytesNeededThrough_.clear();
  videoEarliestTimeFrom_.clear();
  if (!videoSingleRun_) {
    videoEarliestTimeFrom_.resize(videoOrder_.size());
    int64_t earliest = INT64_MAX;
    for (size_t position = videoOrder_.size(); position-- > 0;) {
      earliest = std::min(earliest, videoOrder_[position].time);
      videoEarliestTimeFrom_[position] = earliest;
    }
    videoBytesNeededThrough_.resize(videoOrder_.size());
    uint64_t end = 0;
    for (size_t position = 0; position < videoOrder_.size(); ++position) {
      const uint32_t frame = videoOrder_[position].frame;
      end = std::max(end, offsets[frame] > UINT64_MAX - sizes[frame] ? UINT64_MAX : offsets[frame] + sizes[frame]);
      videoBytesNeededThrough_[position] = end;
    }
  }
  moveVideoTo(0);
  return true;
}

void QNVMp4AtomManager::holdBytesOfLaterRuns() {
  if (videoSingleRun_ && !audioRunsGoBackInTheMedia()) {
    videoBytesNeededFrom_ = {};
    audioBytesNeededFrom_ = {};
    audioBytesNeededAfterRun_ = {};
    return;
  }
  // Per run, the first byte the runs after it read: a packet's own entry
  // covers every packet after it in the file, its run's and beyond.
  audioBytesNeededAfterRun_.assign(audioRuns_.size(), UINT64_MAX);
  for (size_t run = audioRuns_.size(); run-- > 1;) {
    const uint32_t first = audioRuns_[run].first;
    const uint64_t runStart = first < audioBytesNeededFrom_.size() ? audioBytesNeededFrom_[first] : UINT64_MAX;
    audioBytesNeededAfterRun_[run - 1] = std::min(runStart, audioBytesNeededAfterRun_[run]);
  }
  dataBlockDistributor_->addHeadType(kHeldBytesHead, 0);
  holdBytesStillNeeded();
}

uint64_t QNVMp4AtomManager::firstByteStillNeeded() const {
  uint64_t first = UINT64_MAX;
  if (videoPosition_ < videoBytesNeededFrom_.size()) first = videoBytesNeededFrom_[videoPosition_];
  if (audioPosition_ && audioPosition_->frame < audioBytesNeededFrom_.size() &&
      audioPosition_->run < audioBytesNeededAfterRun_.size()) {
    first = std::min({first, audioBytesNeededFrom_[audioPosition_->frame],
                      audioBytesNeededAfterRun_[audioPosition_->run]});
  }
  return first;
}

void QNVMp4AtomManager::holdBytesStillNeeded() {
  if (!holdsBytes()) return;
  const uint64_t first = firstByteStillNeeded();
  if (first != UINT64_MAX && first > dataBlockDistributor_->offsetForHeadType(kHeldBytesHead)) {
    dataBlockDistributor_->moveHeadTo(first, kHeldBytesHead);
  }
}

bool QNVMp4AtomManager::samplesLieInFile(QNVTrackIndex track) {
  const std::optional<uint64_t> fileSize = dataBlockDistributor_->contentLength();
  auto& store = frames_[track];
  if (!fileSize || store.frameCount() == 0) return true;
  const uint32_t at = store.currentFrameIndex();
  store.seekToFrameIndex(0);
  bool inFile = true;
  do {
    const QNVMp4FrameRecord record = store.currentFrame();
    inFile = record.offset <= *fileSize && record.size <= *fileSize - record.offset;
  } while (inFile && store.Next());
  store.seekToFrameIndex(at);
  return inFile;
}

void QNVMp4AtomManager::moveAudioTo(std::optional<QNVAudioRunPosition> position) {
  audioPosition_ = position;
  if (!position) return;
  auto& store = frames_[kQNVAudioTrack];
  if (store.currentFrameIndex() + 1 == position->frame && !store.isAtEnd()) {
    store.Next();
  } else if (store.currentFrameIndex() != position->frame) {
    store.seekToFrameIndex(position->frame);
  }
}

bool QNVMp4AtomManager::audioLeftItsStart() const {
  if (audioRuns_.empty()) return false;
  return !audioPosition_ || audioPosition_->run > 0 || audioPosition_->frame != audioRuns_.front().first;
}

void QNVMp4AtomManager::moveVideoTo(size_t position) {
  videoPosition_ = position;
  if (position >= videoOrder_.size()) return;
  auto& store = frames_[kQNVVideoTrack];
  const uint32_t frame = videoOrder_[position].frame;
  if (store.currentFrameIndex() + 1 == frame && !store.isAtEnd()) {
    store.Next();
  } else if (store.currentFrameIndex() != frame) {
    store.seekToFrameIndex(frame);
  }
}

platform::MediaTime QNVMp4AtomManager::shownEndOfFrames() {
  // The video's end was found along its order through the edits, whose
  // head this scan must not move.
  platform::MediaTime end = timescale_[kQNVVideoTrack] == 0 ? platform::MediaTime::zero()
                                                            : trackTime(videoShownEnd_, kQNVVideoTrack);
  auto& store = frames_[kQNVAudioTrack];
  if (store.frameCount() == 0 || timescale_[kQNVAudioTrack] == 0) return end;
  const std::optional<int64_t> editsEnd = edits_[kQNVAudioTrack].end;
  std::optional<int64_t> audioEnd;
  store.seekToFrameIndex(0);
  do {
    const QNVMp4FrameRecord record = store.currentFrame();
    const QNVPresentedTime presentation = presented(kQNVAudioTrack, record.pts);
    if (!presentation.shown) continue;
    int64_t frameEnd = presentation.time > INT64_MAX - int64_t{record.duration} ? INT64_MAX
                                                                                 : presentation.time + record.duration;
    if (editsEnd) frameEnd = std::min(frameEnd, *editsEnd);
    if (!audioEnd || frameEnd > *audioEnd) audioEnd = frameEnd;
  } while (store.Next());
  moveAudioTo(audioPosition_);
  if (audioEnd && trackTime(*audioEnd, kQNVAudioTrack) > end) end = trackTime(*audioEnd, kQNVAudioTrack);
  return end;
}

QNVPresentedTime QNVMp4AtomManager::presented(QNVTrackIndex track, uint64_t mediaTime) const {
  const TrackEdits& edits = edits_[track];
  return presentMediaTime(static_cast<int64_t>(std::min<uint64_t>(mediaTime, INT64_MAX)), edits.list,
                          edits.durations);
}

int64_t QNVMp4AtomManager::audioPacketDuration(const QNVMp4FrameRecord& record) const {
  const double rate = asbd_.sampleRate;
  if (!(rate > 0) || asbd_.framesPerPacket == 0) return record.duration;
  const double coded = static_cast<double>(asbd_.framesPerPacket) * timescale_[kQNVAudioTrack] / rate;
  return std::max<int64_t>(record.duration, std::llround(coded));
}

platform::MediaTime QNVMp4AtomManager::trackTime(int64_t value, QNVTrackIndex track) const {
  return platform::MediaTime::make(value, static_cast<int32_t>(timescale_[track]));
}

uint64_t QNVMp4AtomManager::headerBytesNeededEnd() const {
  return headerSearchOffset_ + (moovAtomSize_ > 0 ? moovAtomSize_ : kLargeBoxHeaderSize);
}

uint64_t QNVMp4AtomManager::firstFrameOffset() {
  uint64_t offset = frames_[kQNVVideoTrack].frameCount() > 0 ? frames_[kQNVVideoTrack].firstFrame().offset : 0;
  if (frames_[kQNVAudioTrack].frameCount() > 0) offset = std::min(offset, frames_[kQNVAudioTrack].firstFrame().offset);
  return offset;
}

platform::MediaTime QNVMp4AtomManager::currentVideoPts() {
  if (videoOrder_.empty()) return platform::MediaTime::zero();
  const QNVEditedFrame& edited =
      videoPosition_ < videoOrder_.size() ? videoOrder_[videoPosition_] : videoOrder_.back();
  const platform::MediaTime pts = trackTime(edited.time, kQNVVideoTrack);
  return seekLanding_ && pts < *seekLanding_ ? *seekLanding_ : pts;
}

platform::MediaTime QNVMp4AtomManager::videoTrackDuration() const {
  if (timescale_[kQNVVideoTrack] == 0) return platform::MediaTime::zero();
  // A header that ends the movie earlier ends its video there too.
  const platform::MediaTime shownEnd = trackTime(videoShownEnd_, kQNVVideoTrack);
  return shownEnd < duration_ ? shownEnd : duration_;
}

platform::MediaTime QNVMp4AtomManager::timeLoadedForOffset(uint64_t offset, QNVTrackIndex track) {
  if (!isTrack(track)) return platform::MediaTime::invalid();
  auto& store = frames_[track];
  if (store.frameCount() == 0 || store.firstFrame().offset > offset) return platform::MediaTime::invalid();
  // On the timeline the frames go out on, which the playback time and the
  // seeks count on: a file cut at its head holds media from before its
  // edits start. Before them, nothing on the timeline is loaded yet.
  const uint64_t decodeTime = store.frameForOffset(offset).dts;
  const bool severalRuns = track == kQNVVideoTrack && !videoSingleRun_;
  // Every frame held: the runs that show held media again are loaded too.
  if (severalRuns && offsetIsAtLeastLargestOffset(offset, track)) return trackTime(videoShownEnd_, track);
  const int64_t loaded = severalRuns ? videoLoadedThrough(decodeTime) : presented(track, decodeTime).time;
  return trackTime(std::max<int64_t>(loaded, 0), track);
}

int64_t QNVMp4AtomManager::videoLoadedThrough(uint64_t decodeTime) const {
  // The runs go out one after another: what is loaded ends where the first
  // frame not held yet (the one decoded at `decodeTime` or later) would be
  // shown; the media between two runs is never shown and counts for
  // nothing. A frame shown before it lies in its group of pictures.
  size_t position = 0;
  while (position < videoOrder_.size() && videoDecodeTimes_[videoOrder_[position].frame] < decodeTime) ++position;
  std::optional<int64_t> loaded;
  const auto isSync = [this](uint32_t frame) { return frame < videoSync_.size() && videoSync_[frame]; };
  for (size_t next = position; next < videoOrder_.size(); ++next) {
    if (loaded && next > position && isSync(videoOrder_[next].frame)) break;
    if (videoOrder_[next].shown && (!loaded || videoOrder_[next].time < *loaded)) loaded = videoOrder_[next].time;
  }
  return loaded.value_or(videoShownEnd_);
}

bool QNVMp4AtomManager::offsetIsAtLeastLargestOffset(uint64_t offset, QNVTrackIndex track) const {
  return isTrack(track) && frames_[track].largestOffset() <= offset;
}

uint64_t QNVMp4AtomManager::endOfSampleAt(double seconds, QNVTrackIndex track) {
  const uint32_t index = sampleIndexForTime(moovAtom_, mediaTimeAt(seconds, timescale_[track]),
                                            static_cast<size_t>(trackId_[track]), false);
  const QNVMp4FrameRecord frame = frames_[track].frameAtIndex(index);
  return frame.offset + frame.size;
}

uint64_t QNVMp4AtomManager::endOfVideoBytesThrough(double seconds) const {
  const auto target =
      static_cast<int64_t>(std::min<uint64_t>(mediaTimeAt(seconds, timescale_[kQNVVideoTrack]), INT64_MAX));
  // Past the edits' end the track is played out: all of its bytes, so that
  // what is loaded reaches the end even where media no edit shows lies
  // after the last byte the edits read.
  if (target >= videoShownEnd_) return frames_[kQNVVideoTrack].largestOffset();
  const auto after = std::partition_point(videoEarliestTimeFrom_.begin(), videoEarliestTimeFrom_.end(),
                                          [target](int64_t earliest) { return earliest <= target; });
  // Before the first frame's time, that frame's bytes.
  const size_t through = after == videoEarliestTimeFrom_.begin()
                             ? 0
                             : static_cast<size_t>(after - videoEarliestTimeFrom_.begin()) - 1;
  return through < videoBytesNeededThrough_.size() ? videoBytesNeededThrough_[through] : 0;
}

bool QNVMp4AtomManager::audioRunsGoBackInTheMedia() const {
  for (size_t run = 1; run < audioRuns_.size(); ++run) {
    if (audioRuns_[run].first <= audioRuns_[run - 1].last) return true;
  }
  return false;
}

uint64_t QNVMp4AtomManager::audioBytesThrough(double seconds) {
  auto& store = frames_[kQNVAudioTrack];
  const auto target = static_cast<int64_t>(std::min<uint64_t>(mediaTimeAt(seconds, timescale_[kQNVAudioTrack]),
                                                              INT64_MAX));
  const std::optional<int64_t> editsEnd = edits_[kQNVAudioTrack].end;
  if (editsEnd && target >= *editsEnd) return store.largestOffset();
  uint64_t end = 0;
  for (const QNVEditedAudioRun& run : audioRuns_) {
    if (run.start > target) break;
    uint32_t last = run.last;
    if (!run.end || target < *run.end) {
      // The packet playing at the target is the last this run reads by
      // then.
      const auto first = audioMediaTimes_.begin() + run.first;
      const auto after = std::upper_bound(first, audioMediaTimes_.begin() + run.last + 1, target - run.offset);
      last = after == first ? run.first : static_cast<uint32_t>(after - audioMediaTimes_.begin() - 1);
    }
    const QNVMp4FrameRecord record = store.frameAtIndex(last);
    end = std::max(end, record.offset + record.size);
  }
  return end;
}

uint64_t QNVMp4AtomManager::offsetForTimeInSeconds(float seconds, QNVTrackIndex /*track*/) {
  if (!moovAtomParsed_ || trackId_[kQNVVideoTrack] < 0) return 0;
  uint64_t end = endOfSampleAt(seconds, kQNVVideoTrack);
  // A time the edits show earlier media at again maps through them to
  // bytes that were fetched long before: the download would stop short of
  // the media between, which the runs before it read first.
  if (!videoSingleRun_) end = std::max(end, endOfVideoBytesThrough(seconds));
  if (frames_[kQNVAudioTrack].frameCount() > 0) {
    end = std::max(end, audioRunsGoBackInTheMedia() ? audioBytesThrough(seconds)
                                                    : endOfSampleAt(seconds, kQNVAudioTrack));
  }
  return end;
}

bool QNVMp4AtomManager::shouldResetAssetToBeginning() const {
  return videoPosition_ > 0 || audioLeftItsStart();
}

uint64_t QNVMp4AtomManager::currentOrLargestOffset(QNVVodMp4FrameMetadataCompressor& store) {
  return store.isAtEnd() ? store.largestOffset() : store.currentFrame().offset;
}

QNVSeekStatus QNVMp4AtomManager::seekToPosition(const platform::MediaTime& time) {
  // There is no frame at a time that is no number: the seek is refused.
  if (!time.isNumeric()) {
    OV_LOG(kOVAdLogLevelWarn, kMp4AtomManagerNonNumericSeek, time.seconds(), time.isValid() ? 0 : 1,
           time.isIndefinite() ? 1 : 0);
    return {};
  }
  if (!parsedHeaders()) {
    OV_LOG(kOVAdLogLevelWarn, kMp4AtomManagerSeekUnloaded, description().c_str());
    return {};
  }
  // Past the movie's end (a header that states less than the edits run to
  // ends it early) nothing is shown: the seek is refused, as on the local
  // asset, rather than run the clock on to an end told where nothing played.
  if (QNVSeekIsPastMovieEnd(time, duration_)) {
    OV_LOG(kOVAdLogLevelDebug, kMp4AtomManagerSeekPastEnd, description().c_str(), time.seconds(),
           duration_.seconds());
    return {};
  }
  const double seconds = time.seconds();
  OV_LOG(kOVAdLogLevelDebug, kSeekRequested, description().c_str(), seconds);
  auto& video = frames_[kQNVVideoTrack];
  auto& audio = frames_[kQNVAudioTrack];
  const VideoSeekPoint point = videoSeekPointFor(seconds);
  // A target inside an empty edit lands there, not on the key frame of the
  // edit before it, which would play that edit again.
  const auto target =
      static_cast<int64_t>(std::min<uint64_t>(mediaTimeAt(seconds, timescale_[kQNVVideoTrack]), INT64_MAX));
  // A target at the movie's end lands there too, on the last frame before
  // it, not on the key frame before that, which would play the end again.
  const bool syncShown = point.position < videoOrder_.size() && videoOrder_[point.position].shown &&
                         !(point.dueTime && videoEditStartsAfter(*point.dueTime, target)) &&
                         !endsMovie(target, kQNVVideoTrack);
  const uint32_t videoIndex = point.position < videoOrder_.size() ? videoOrder_[point.position].frame : 0;
  double actualSeconds = seconds;
  seekLanding_.reset();
  videoShownFrom_.reset();
  if (syncShown) {
    actualSeconds = static_cast<double>(videoOrder_[point.position].time) / timescale_[kQNVVideoTrack];
  } else {
    // A sync sample outside the edits has no place on the timeline: the
    // seek lands on its target, the frames before the one due there only
    // feed the decoder.
    seekLanding_ = time;
    videoShownFrom_ = point.dueTime;
  }
  // The audio follows its own edits: from the packet still heard then.
  const std::optional<QNVAudioRunPosition> audioTarget =
      audio.frameCount() > 0
          ? firstAudioPacketHeardAt(
                audioRuns_,
                [this](uint32_t frame) { return std::pair{audioMediaTimes_[frame], audioDurations_[frame]}; },
                static_cast<int64_t>(std::min<uint64_t>(mediaTimeAt(actualSeconds, timescale_[kQNVAudioTrack]),
                                                        INT64_MAX)))
          : std::nullopt;
  const uint32_t audioIndex = audioTarget ? audioTarget->frame : static_cast<uint32_t>(audio.frameCount());
  OV_LOG(kOVAdLogLevelDebug, kSeekActual, description().c_str(), actualSeconds);

  const bool seekBack = videoPosition_ > point.position || video.currentFrameIndex() > videoIndex ||
                        audio.currentFrameIndex() > audioIndex;
  if (seekBack) {
    video.seekToFrameIndex(0);
    if (audio.frameCount() > 0) audio.seekToFrameIndex(0);
    if (auto delegate = delegate_.lock()) delegate->resetDataForSeekBack();
  }
  moveVideoTo(point.position);
  uint64_t offset = currentOrLargestOffset(video);
  // Runs that go back in the media read bytes before the frame landed on:
  // the download starts where the first of them lies.
  if (point.position < videoBytesNeededFrom_.size()) offset = std::min(offset, videoBytesNeededFrom_[point.position]);
  if (audio.frameCount() > 0) {
    moveAudioTo(audioTarget);
    offset = std::min(offset, currentOrLargestOffset(audio));
    if (audioTarget && audioRunsGoBackInTheMedia()) {
      for (size_t run = audioTarget->run + 1; run < audioRuns_.size(); ++run) {
        offset = std::min(offset, audio.frameAtIndex(audioRuns_[run].first).offset);
      }
    }
  }
  holdBytesStillNeeded();
  // The store starts afresh and the download goes only forward: it starts
  // where the later runs' bytes do, which may lie before the frames due now
  // (a seek into the first showing of media shown again).
  if (seekBack && holdsBytes()) offset = std::min(offset, firstByteStillNeeded());
  QNVSeekStatus status;
  status.seekSucceeded = true;
  status.seekTime = time;
  status.seekVideo = true;
  status.videoOffset = offset;
  return status;
}

QNVMp4AtomManager::VideoSeekPoint QNVMp4AtomManager::videoSeekPointFor(double seconds) const {
  const uint64_t target = mediaTimeAt(seconds, timescale_[kQNVVideoTrack]);
  // One run of frames in file order (no edits, or one): the seek lands on
  // the sync sample the time-to-sample lookup finds, as it always has.
  if (videoSingleRun_) {
    const uint32_t videoIndex =
        sampleIndexForTime(moovAtom_, target, static_cast<size_t>(trackId_[kQNVVideoTrack]), true);
    const uint32_t first = videoOrder_.empty() ? 0 : videoOrder_.front().frame;
    const auto targetTime = static_cast<int64_t>(std::min<uint64_t>(target, INT64_MAX));
    if (videoIndex >= first && videoIndex - first < videoOrder_.size() && videoOrder_[videoIndex - first].shown &&
        !endsMovie(videoOrder_[videoIndex - first].time, kQNVVideoTrack) &&
        !videoEditStartsAfter(videoOrder_[videoIndex - first].time, targetTime)) {
      return {videoIndex - first, std::nullopt};
    }
  }
  return videoSeekPoint(static_cast<int64_t>(std::min<uint64_t>(target, INT64_MAX)));
}

bool QNVMp4AtomManager::videoEditStartsAfter(int64_t time, int64_t through) const {
  int64_t start = 0;
  for (const uint64_t duration : edits_[kQNVVideoTrack].durations) {
    start = duration > static_cast<uint64_t>(INT64_MAX - start) ? INT64_MAX : start + static_cast<int64_t>(duration);
    if (start > through) return false;
    if (start > time) return true;
  }
  return false;
}

QNVMp4AtomManager::VideoSeekPoint QNVMp4AtomManager::videoSeekPoint(int64_t target) const {
  // The frame due is the latest shown at or before the target; of frames
  // shown at the same time, the first decoded. A seek before the first
  // frame shown reads from the start. A frame at or past the movie's end is
  // never shown, so never due: at a target on the end (a seek to the
  // movie's end) the last frame before it is.
  VideoSeekPoint point;
  std::optional<size_t> due;
  for (size_t position = 0; position < videoOrder_.size(); ++position) {
    const QNVEditedFrame& edited = videoOrder_[position];
    if (!edited.shown || edited.time > target || endsMovie(edited.time, kQNVVideoTrack) ||
        (point.dueTime && edited.time <= *point.dueTime)) {
      continue;
    }
    due = position;
    point.dueTime = edited.time;
  }
  if (!due) return point;
  point.position = *due;
  const auto isSync = [this](uint32_t frame) { return frame < videoSync_.size() && videoSync_[frame]; };
  // Not a sync sample presented after the frame due (a leading frame of an
  // open group of pictures): its references come before that one.
  while (point.position > 0 && (!isSync(videoOrder_[point.position].frame) ||
                                videoOrder_[point.position].time > *point.dueTime)) {
    --point.position;
  }
  return point;
}

size_t QNVMp4AtomManager::videoEndWithin() const {
  size_t end = videoOrder_.size();
  while (end > 0 && (!videoOrder_[end - 1].shown || endsMovie(videoOrder_[end - 1].time, kQNVVideoTrack))) --end;
  return end;
}

bool QNVMp4AtomManager::trackHasMoreFrames(QNVTrackIndex track, bool /*isFullyDownloaded*/) const {
  // As the local movie reader ends its time range: after the last video
  // frame shown before the duration (a frame shown later may come before
  // it, a reference of the last ones, and goes out hidden), and at the
  // first audio packet presented at the duration or later.
  if (track == kQNVVideoTrack) return videoPosition_ < videoEnd_;
  return track == kQNVAudioTrack && frames_[track].frameCount() > 0 && audioPosition_.has_value() &&
         audioPosition_->run < audioRuns_.size() && audioPosition_->frame < audioMediaTimes_.size() &&
         !endsMovie(editedAudioPacket(audioRuns_, audioPosition_->run, audioPosition_->frame,
                                      audioMediaTimes_[audioPosition_->frame], 0)
                        .time,
                    track);
}

bool QNVMp4AtomManager::endsMovie(int64_t time, QNVTrackIndex track) const {
  const std::optional<int64_t> end = QNVMovieEndInTrackUnits(duration_, timescale_[track]);
  return end && time >= *end;
}

QNVFrameMetadata QNVMp4AtomManager::currentFrameMetadataForTrack(QNVTrackIndex track) {
  if (!trackHasMoreFrames(track, false)) return {};
  const QNVMp4FrameRecord record = frames_[track].currentFrame();
  const auto timescale = static_cast<int32_t>(timescale_[track]);
  QNVFrameMetadata metadata;
  metadata.size = record.size;
  metadata.decodeTime = platform::MediaTime::make(static_cast<int64_t>(record.dts), timescale);
  metadata.duration = platform::MediaTime::make(record.duration, timescale);
  if (track == kQNVVideoTrack) {
    const QNVEditedFrame& edited = videoOrder_[videoPosition_];
    metadata.presentationTime = trackTime(edited.time, track);
    if (!edited.shown || (videoShownFrom_ && edited.time < *videoShownFrom_) || endsMovie(edited.time, track)) {
      metadata.flags |= kQNVFrameFlagDoNotDisplay;
    }
    return metadata;
  }
  // Each edit's run after the one before. At the edges of its edit a packet
  // is heard only in part: its head before the edit's start, its tail past
  // the edit's end (the encoder's padding at the last). The packet decodes
  // to a whole packet's samples even where the muxer shortened its
  // duration to the edit's end.
  const QNVEditedAudioPacket packet =
      editedAudioPacket(audioRuns_, audioPosition_->run, audioPosition_->frame,
                        static_cast<int64_t>(std::min<uint64_t>(record.pts, INT64_MAX)), audioPacketDuration(record));
  metadata.presentationTime = trackTime(packet.time, track);
  metadata.flags |= packet.flags;
  if (packet.heardFrom) metadata.heardFrom = trackTime(*packet.heardFrom, track);
  if (packet.heardTo) metadata.duration = trackTime(*packet.heardTo - packet.time, track);
  return metadata;
}

const uint8_t* QNVMp4AtomManager::currentFrameDataForTrack(QNVTrackIndex track) {
  if (!trackHasMoreFrames(track, false)) return nullptr;
  const QNVMp4FrameRecord record = frames_[track].currentFrame();
  if (record.size == 0) return nullptr;
  const size_t head = static_cast<size_t>(track) + 1;
  dataBlockDistributor_->moveHeadTo(record.offset, head);
  return dataBlockDistributor_->bytesAtHead(record.size, head);
}

void QNVMp4AtomManager::advanceFrameForTrack(QNVTrackIndex track) {
  if (track == kQNVVideoTrack) {
    if (videoPosition_ < videoOrder_.size()) moveVideoTo(videoPosition_ + 1);
  } else if (track == kQNVAudioTrack && audioPosition_) {
    moveAudioTo(nextAudioRunPosition(audioRuns_, *audioPosition_));
  }
  holdBytesStillNeeded();
}

uint64_t QNVMp4AtomManager::currentOffsetForTrack(QNVTrackIndex track) {
  return isTrack(track) ? frames_[track].currentFrame().offset : 0;
}

}  // namespace plexora

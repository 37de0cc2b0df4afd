#include "util/qnv/asset/QNVLocalMp4Reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/media/FourCharCode.h"
#include "util/qnv/mp4/QNVByteReader.h"
#include "util/qnv/asset/QNVAssetRefusals.h"
#include "util/qnv/asset/QNVLocalMp4TrackFrames.h"
#include "util/qnv/asset/QNVMovieDuration.h"
#include "util/qnv/mp4/QNVMp4CodecConfiguration.h"
#include "util/qnv/mp4/QNVMp4FileBasedReader.h"
#include "util/qnv/mp4/QNVMp4Parser.h"
#include "util/qnv/mp4/QNVMp4SampleTables.h"

namespace plexora {

namespace {

__extension__ typedef __int128 LocalMp4ReaderWide;

constexpr uint32_t boxType(const char (&name)[5]) {
  return (uint32_t{static_cast<uint8_t>(name[0])} << 24) | (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
         (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}

platform::Error readerError(int64_t code, const std::string& description) {
  return platform::Error(kQNVLocalMp4ReaderErrorDomain, code,
                         platform::Dictionary{{platform::kLocalizedDescriptionKey, description}});
}

// Calls `visit(type, box)` for each child box of `parent` (the children only,
// without the parent's header); stops at the first malformed size.
template <typename Visit>
void forEachChildBox(QNVByteReader parent, Visit visit) {
  while (parent.bytesLeft() >= 8) {
    uint32_t size32 = 0;
    uint32_t type = 0;
    if (!parent.readU32(0, size32) || !parent.readU32(4, type)) return;
    uint64_t size = size32;
    uint64_t header = 8;
    if (size32 == 1) {
      if (!parent.readU64(8, size)) return;
      header = 16;
    }
    if (size < header || size > parent.bytesLeft()) return;
    QNVByteReader box = parent.window(size);
    box.advance(header);
    visit(type, box);
    parent.advance(size);
  }
}

double fixed16(uint32_t value) { return static_cast<int32_t>(value) / 65536.0; }

struct TrackHeader {
  uint32_t trackId = 0;
  platform::Size size;
  QNVAffineTransform transform;
};

// The size and matrix of a track header box (payload without its header).
std::optional<TrackHeader> readTrackHeader(const QNVByteReader& tkhd) {
  uint8_t version = 0;
  if (!tkhd.readU8(0, version)) return std::nullopt;
  // Version, flags, the times, track id and duration, then 8 reserved
  // bytes, layer, group, volume and 2 reserved bytes before the matrix.
  const uint64_t matrix = version == 1 ? 4 + 8 + 8 + 4 + 4 + 8 + 16 : 4 + 4 + 4 + 4 + 4 + 4 + 16;
  uint32_t field[11] = {};
  for (uint64_t index = 0; index < 11; ++index) {
    if (!tkhd.readU32(matrix + 4 * index, field[index])) return std::nullopt;
  }
  // Matrix order in the file: a, b, u, c, d, v, x, y, w; then width, height.
  TrackHeader header;
  // After version, flags and the two times.
  if (!tkhd.readU32(version == 1 ? 4 + 8 + 8 : 4 + 4 + 4, header.trackId)) return std::nullopt;
  header.transform = {fixed16(field[0]), fixed16(field[1]), fixed16(field[3]),
                      fixed16(field[4]), fixed16(field[6]), fixed16(field[7])};
  header.size = {field[9] / 65536.0, field[10] / 65536.0};
  return header;
}

// The track headers of the movie box, in track order.
std::vector<std::optional<TrackHeader>> readTrackHeaders(const uint8_t* moov, uint64_t size) {
  std::vector<std::optional<TrackHeader>> headers;
  QNVByteReader whole(moov, moov + size);
  forEachChildBox(whole, [&](uint32_t type, const QNVByteReader& movie) {
    if (type != boxType("moov")) return;
    forEachChildBox(movie, [&](uint32_t trakType, const QNVByteReader& trak) {
      if (trakType != boxType("trak")) return;
      std::optional<TrackHeader> header;
      forEachChildBox(trak, [&](uint32_t childType, const QNVByteReader& child) {
        if (childType == boxType("tkhd") && !header) header = readTrackHeader(child);
      });
      headers.push_back(header);
    });
  });
  return headers;
}

// The id fragments name the track by: the track header's, else the track
// extends box's of the same place (the order a muxer writes both in).
uint32_t trackIdOf(const QNVMP4MoovAtom& moov, size_t index, const std::optional<TrackHeader>& header) {
  if (header && header->trackId != 0) return header->trackId;
  const auto& trex = moov.mvexAtom.trexAtoms;
  return index < trex.size() ? trex[index].trackId : static_cast<uint32_t>(index + 1);
}

// None when the track's edits would have its samples decoded too often.
std::optional<QNVLocalMp4Track> makeTrack(const QNVMP4MoovAtomProvider& provider, size_t index,
                                          const std::optional<TrackHeader>& header) {
  const QNVMP4MoovAtom& moov = provider.moovAtom;
  const QNVMP4TrakAtom& trak = moov.trakAtoms[index];
  QNVLocalMp4Track track;
  track.mediaType = trak.handler() == "soun" ? QNVMediaType::Audio : QNVMediaType::Video;
  track.timescale = trak.mediaTimescale;
  QNVLocalMp4TrackFrames frames = localMp4TrackFrames(provider, index, trackIdOf(moov, index, header));
  if (frames.editsTooLong) return std::nullopt;
  track.frames = std::move(frames.frames);
  track.sync = std::move(frames.sync);
  track.presentationTimes = std::move(frames.presentationTimes);
  track.shown = std::move(frames.shown);
  track.editsEnd = frames.editsEnd;
  if (track.mediaType == QNVMediaType::Video) {
    track.decodeOrder = std::move(frames.decodeOrder);
  } else {
    std::vector<int64_t> mediaTimes;
    mediaTimes.reserve(track.frames.size());
    for (const auto& frame : track.frames) {
      mediaTimes.push_back(static_cast<int64_t>(std::min<uint64_t>(frame.pts, std::numeric_limits<int64_t>::max())));
    }
    const auto editDurations = editDurationsInMediaTime(trak.editList, trak.mediaTimescale, moov.mvhdAtom.timescale);
    track.audioRuns = editedAudioRuns(mediaTimes, trak.editList, editDurations);
  }
  track.sampleEntryType = trak.sampleDescription.firstEntryType;
  if (track.mediaType == QNVMediaType::Video) {
    std::optional<platform::VideoFormatDescription> format;
    if (createH264FormatDescription(trak.sampleDescription, format) == 0 && format) {
      track.videoFormat = std::make_shared<const platform::VideoFormatDescription>(std::move(*format));
    }
  } else if (trak.sampleDescription.codingName == platform::fourCharCode("mp4a") &&
             trak.sampleDescription.isMpeg4Audio != 0) {
    // Only AAC is described: its packets all hold the same number of frames,
    // which the asset's packet times rely on.
    track.audioFormat = audioStreamDescription(trak.sampleDescription);
  }
  if (header) {
    track.naturalSize = header->size;
    // A matrix that flattens the picture (a blank track header's zeros) is
    // no transform anyone meant: the picture is shown as it is, as other
    // players do.
    const QNVAffineTransform& transform = header->transform;
    if (transform.a * transform.d - transform.b * transform.c != 0) track.preferredTransform = transform;
  }
  if (track.videoFormat && !(track.naturalSize.width > 0 && track.naturalSize.height > 0)) {
    // Without a size in the track header, the picture's own.
    const auto dimensions = track.videoFormat->dimensions();
    track.naturalSize = {static_cast<double>(dimensions.width), static_cast<double>(dimensions.height)};
  }
  uint64_t mediaDuration = 0;
  for (const auto& frame : track.frames) mediaDuration += frame.duration;
  if (mediaDuration > 0 && track.timescale > 0) {
    track.nominalFrameRate = static_cast<float>(static_cast<double>(track.frames.size()) * track.timescale /
                                                static_cast<double>(mediaDuration));
  }
  return track;
}

platform::MediaTime localMp4ReaderTrackTime(uint64_t value, uint32_t timescale) {
  if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
      timescale > static_cast<uint32_t>(platform::MediaTime::kMaxTimescale)) {
    return platform::MediaTime::invalid();
  }
  return platform::MediaTime::make(static_cast<int64_t>(value), static_cast<int32_t>(timescale));
}

platform::MediaTime signedTrackTime(int64_t value, uint32_t timescale) {
  if (timescale > static_cast<uint32_t>(platform::MediaTime::kMaxTimescale)) return platform::MediaTime::invalid();
  return platform::MediaTime::make(value, static_cast<int32_t>(timescale));
}

// A time in a track's timescale, rounded down; saturated past its range.
int64_t ticksAtOrBefore(const platform::MediaTime& time, uint32_t timescale) {
  if (time.isNegativeInfinity()) return std::numeric_limits<int64_t>::min();
  if (!time.isNumeric() || time.timescale <= 0) return std::numeric_limits<int64_t>::max();
  const LocalMp4ReaderWide scaled = LocalMp4ReaderWide{time.value} * timescale;
  LocalMp4ReaderWide ticks = scaled / time.timescale;
  if (scaled % time.timescale != 0 && scaled < 0) --ticks;
  if (ticks > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (ticks < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ticks);
}

platform::SampleTimingInfo timingOf(const QNVLocalMp4Track& track, size_t index) {
  const QNVMp4FrameRecord& frame = track.frames[index];
  return {localMp4ReaderTrackTime(frame.duration, track.timescale),
          signedTrackTime(track.presentationTimes[index], track.timescale),
          localMp4ReaderTrackTime(frame.dts, track.timescale)};
}

platform::SampleTimingInfo editedTimingOf(const QNVLocalMp4Track& track, size_t position) {
  const QNVEditedFrame& edited = track.decodeOrder[position];
  const QNVMp4FrameRecord& frame = track.frames[edited.frame];
  return {localMp4ReaderTrackTime(frame.duration, track.timescale), signedTrackTime(edited.time, track.timescale),
          localMp4ReaderTrackTime(frame.dts, track.timescale)};
}

// Where the last shown frame of any track ends, no later than the track's
// edits (a frame that straddles their end is cut there): the duration of a
// movie whose header gives none.
platform::MediaTime shownEnd(const std::vector<QNVLocalMp4Track>& tracks) {
  platform::MediaTime end = platform::MediaTime::zero();
  for (const auto& track : tracks) {
    const std::optional<platform::MediaTime> editsEnd =
        track.editsEnd ? std::optional(signedTrackTime(*track.editsEnd, track.timescale)) : std::nullopt;
    const auto extend = [&](const platform::SampleTimingInfo& timing) {
      platform::MediaTime frameEnd = platform::add(timing.presentationTimeStamp, timing.duration);
      if (editsEnd && editsEnd->isNumeric() && frameEnd > *editsEnd) frameEnd = *editsEnd;
      if (frameEnd.isNumeric() && frameEnd > end) end = frameEnd;
    };
    if (track.mediaType == QNVMediaType::Video) {
      for (size_t position = 0; position < track.decodeOrder.size(); ++position) {
        if (track.decodeOrder[position].shown) extend(editedTimingOf(track, position));
      }
      continue;
    }
    for (size_t index = 0; index < track.frames.size(); ++index) {
      if (track.shown[index]) extend(timingOf(track, index));
    }
  }
  return end;
}

// Without an edit list media time is presentation time, and a file cut out
// of a longer stream may hold media from well after 0 only (its first
// fragment's decode time): playback starts at the first sample instead of
// showing nothing until then. Every track moves by the same time, rounded
// down in its own timescale, so the tracks stay in step and no first
// sample moves before 0.
void startAtFirstSample(std::vector<QNVLocalMp4Track>& tracks) {
  std::optional<platform::MediaTime> start;
  for (const auto& track : tracks) {
    for (int64_t time : track.presentationTimes) {
      const platform::MediaTime presented = signedTrackTime(time, track.timescale);
      if (presented.isNumeric() && (!start || presented < *start)) start = presented;
    }
  }
  if (!start || *start <= platform::MediaTime::zero()) return;
  for (auto& track : tracks) {
    const auto ticks = static_cast<int64_t>(LocalMp4ReaderWide{start->value} * track.timescale / start->timescale);
    for (int64_t& time : track.presentationTimes) time -= ticks;
    for (QNVEditedFrame& edited : track.decodeOrder) edited.time -= ticks;
    for (QNVEditedAudioRun& run : track.audioRuns) {
      run.offset -= ticks;
      run.start -= ticks;
    }
  }
}

// Every movie fragment after the movie box, into the provider; a damaged
// one ends the list (the fragments before it still play).
void parseFragments(QNVMP4MoovAtomProvider& provider, QNVMp4FileBasedReader& reader) {
  if (provider.moovAtom.mvexAtom.trexAtoms.empty()) return;
  reader.moveHead(provider.moovAtomSize);
  while (parseNextMoofAtom(provider, reader, reader.head()) == kQNVMp4ParseDone) {
  }
}

// nal_ref_idc of the first slice of an H.264 sample in length-prefixed form;
// none when the sample holds no slice.
std::optional<uint8_t> firstSliceReferenceIndicator(const std::vector<uint8_t>& sample, uint32_t lengthSize) {
  if (lengthSize < 1 || lengthSize > 4) return std::nullopt;
  uint64_t offset = 0;
  while (offset + lengthSize < sample.size()) {
    uint64_t length = 0;
    for (uint32_t byte = 0; byte < lengthSize; ++byte) length = (length << 8) | sample[offset + byte];
    offset += lengthSize;
    if (length == 0 || length > sample.size() - offset) return std::nullopt;
    const uint8_t header = sample[offset];
    const uint8_t type = header & 0x1F;
    if (type == 1 || type == 5) return static_cast<uint8_t>((header >> 5) & 0x3);
    offset += length;
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const QNVLocalMp4Movie> QNVLocalMp4Movie::open(const std::string& path) {
  std::shared_ptr<QNVLocalMp4Movie> movie(new QNVLocalMp4Movie());
  movie->path_ = path;
  auto reader = QNVMp4FileBasedReader::initWithFilePath(path);
  if (!reader) {
    movie->error_ = readerError(kQNVLocalMp4ReaderErrorUnreadableFile, "The file cannot be opened.");
    return movie;
  }
  movie->fileLength_ = reader->totalLength();
  QNVMP4MoovAtomProvider provider;
  if (parseMoovAtom(provider, *reader) != kQNVMp4ParseDone) {
    movie->error_ = readerError(kQNVLocalMp4ReaderErrorUnreadableFile, kQNVUnreadableMovieDescription);
    return movie;
  }
  const QNVMP4MoovAtom& moov = provider.moovAtom;
  const uint8_t* moovBytes = reader->bytesAtHead(static_cast<int64_t>(provider.moovAtomSize));
  const auto headers = moovBytes != nullptr ? readTrackHeaders(moovBytes, provider.moovAtomSize)
                                            : std::vector<std::optional<TrackHeader>>{};
  parseFragments(provider, *reader);
  bool edited = false;
  for (size_t index = 0; index < moov.trakAtoms.size(); ++index) {
    const std::string_view handler = moov.trakAtoms[index].handler();
    if (handler != "vide" && handler != "soun") continue;
    std::optional<QNVLocalMp4Track> track =
        makeTrack(provider, index, index < headers.size() ? headers[index] : std::nullopt);
    if (!track) {
      movie->tracks_.clear();
      movie->error_ = QNVEditsTooLongError();
      return movie;
    }
    movie->tracks_.push_back(std::move(*track));
    edited = edited || !moov.trakAtoms[index].editList.empty();
  }
  if (!edited) startAtFirstSample(movie->tracks_);
  movie->duration_ = QNVMovieDuration(localMp4ReaderTrackTime(moov.mvhdAtom.duration, moov.mvhdAtom.timescale),
                                      moov.mvhdAtom.timescale, shownEnd(movie->tracks_), !provider.moofAtoms.empty());
  return movie;
}

std::vector<const QNVLocalMp4Track*> QNVLocalMp4Movie::tracksWithMediaType(QNVMediaType mediaType) const {
  std::vector<const QNVLocalMp4Track*> tracks;
  for (const auto& track : tracks_) {
    if (track.mediaType == mediaType) tracks.push_back(&track);
  }
  return tracks;
}

QNVLocalMp4TrackReader::QNVLocalMp4TrackReader(std::shared_ptr<const QNVLocalMp4Movie> movie,
                                               const QNVLocalMp4Track& track, QNVLocalMp4OutputSettings settings)
    : movie_(std::move(movie)), track_(track) {
  if (settings.decoded) {
    fail(kQNVLocalMp4ReaderErrorDecodedOutputUnavailable, "Decoded images are not available from this reader.");
    return;
  }
  for (const auto& frame : track_.frames) {
    if (frame.offset > movie_->fileLength() || frame.size > movie_->fileLength() - frame.offset) {
      fail(kQNVLocalMp4ReaderErrorSampleOutsideFile, kQNVSampleOutsideFileDescription);
      return;
    }
  }
}

QNVLocalMp4TrackReader::~QNVLocalMp4TrackReader() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void QNVLocalMp4TrackReader::fail(int64_t code, const std::string& description) {
  status_ = QNVLocalMp4ReaderStatus::Failed;
  error_ = readerError(code, description);
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

void QNVLocalMp4TrackReader::setTimeRange(const platform::MediaTimeRange& range) {
  if (status_ == QNVLocalMp4ReaderStatus::Unknown) range_ = range;
}

bool QNVLocalMp4TrackReader::startReading() {
  if (status_ != QNVLocalMp4ReaderStatus::Unknown) return false;
  descriptor_ = ::open(movie_->path().c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) {
    fail(kQNVLocalMp4ReaderErrorReadFailed, "The file cannot be opened.");
    return false;
  }
  if (track_.mediaType == QNVMediaType::Video) {
    nextFrame_ = firstVideoFrame();
    videoEnd_ = videoRangeEnd();
    shownFrom_ = dueFrameTime();
  } else {
    nextAudio_ = firstAudioPacketHeardAt(
        track_.audioRuns,
        [this](uint32_t frame) {
          const QNVMp4FrameRecord& record = track_.frames[frame];
          return std::pair{static_cast<int64_t>(std::min<uint64_t>(record.pts, std::numeric_limits<int64_t>::max())),
                           static_cast<int64_t>(record.duration)};
        },
        ticksAtOrBefore(range_.start, track_.timescale));
  }
  status_ = QNVLocalMp4ReaderStatus::Reading;
  return true;
}

platform::SampleTimingInfo QNVLocalMp4TrackReader::videoTiming(size_t position) const {
  return editedTimingOf(track_, position);
}

size_t QNVLocalMp4TrackReader::firstVideoFrame() const {
  // The sync sample its run decodes the frame due at the start from; of
  // samples presented at the same time, the first decoded is due. A frame
  // at or past the range's end is never shown, so never due: at a start on
  // the end (a seek to the movie's end) the last frame before it is.
  std::optional<size_t> due;
  platform::MediaTime dueTime;
  for (size_t position = 0; position < track_.decodeOrder.size(); ++position) {
    if (!track_.decodeOrder[position].shown || videoPastRange(position)) continue;
    const platform::MediaTime time = videoTiming(position).presentationTimeStamp;
    if (time.isNumeric() && time <= range_.start && (!due || time > dueTime)) {
      due = position;
      dueTime = time;
    }
  }
  if (!due) return 0;
  // A sync sample presented after the frame due (a leading frame of an
  // open group of pictures) cannot stand for its references: from the one
  // presented at or before it.
  size_t position = *due;
  while (position > 0 && (!track_.sync[track_.decodeOrder[position].frame] ||
                          videoTiming(position).presentationTimeStamp > dueTime)) {
    --position;
  }
  return position;
}

// The frames from the sync sample up to the start are there for the
// decoder: shown, they would flash past, the pictures of times before the
// start, ahead of the one due there.
std::optional<platform::MediaTime> QNVLocalMp4TrackReader::dueFrameTime() const {
  std::optional<platform::MediaTime> due;
  for (size_t position = 0; position < track_.decodeOrder.size(); ++position) {
    if (!track_.decodeOrder[position].shown || videoPastRange(position)) continue;
    const platform::MediaTime time = videoTiming(position).presentationTimeStamp;
    if (time.isNumeric() && time <= range_.start && (!due || time > *due)) due = time;
  }
  return due;
}

void QNVLocalMp4TrackReader::cancelReading() {
  if (status_ == QNVLocalMp4ReaderStatus::Failed) return;
  status_ = QNVLocalMp4ReaderStatus::Cancelled;
  error_ = readerError(kQNVLocalMp4ReaderErrorCancelled, "Reading was cancelled.");
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool QNVLocalMp4TrackReader::videoPastRange(size_t position) const {
  const QNVEditedFrame& edited = track_.decodeOrder[position];
  const std::optional<int64_t> end = QNVMovieEndInTrackUnits(range_.end(), track_.timescale);
  return end && edited.shown && edited.time >= *end;
}

// A frame shown past the range's end may come before the last frames shown
// in it: a reference decoded ahead of the B-frames shown before it, or one
// that the next edit shows, decoded in the run before. It still goes out,
// for them; reading ends after the last.
size_t QNVLocalMp4TrackReader::videoRangeEnd() const {
  size_t end = track_.decodeOrder.size();
  while (end > nextFrame_ && (!track_.decodeOrder[end - 1].shown || videoPastRange(end - 1))) --end;
  return end;
}

QNVEditedAudioPacket QNVLocalMp4TrackReader::audioPacket(QNVAudioRunPosition position) const {
  const QNVMp4FrameRecord& frame = track_.frames[position.frame];
  // A packet decodes to its whole length even where the muxer shortened
  // its duration to the edit's end.
  int64_t decoded = frame.duration;
  if (track_.audioFormat && track_.audioFormat->sampleRate > 0) {
    decoded = std::max<int64_t>(decoded, std::llround(static_cast<double>(track_.audioFormat->framesPerPacket) *
                                                      track_.timescale / track_.audioFormat->sampleRate));
  }
  return editedAudioPacket(track_.audioRuns, position.run, position.frame,
                           static_cast<int64_t>(std::min<uint64_t>(frame.pts, std::numeric_limits<int64_t>::max())),
                           decoded);
}

bool QNVLocalMp4TrackReader::audioEndsRange(QNVAudioRunPosition position) const {
  const std::optional<int64_t> end = QNVMovieEndInTrackUnits(range_.end(), track_.timescale);
  return end && audioPacket(position).time >= *end;
}

bool QNVLocalMp4TrackReader::readBytes(uint64_t offset, size_t size, std::vector<uint8_t>& out) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(descriptor_, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      fail(kQNVLocalMp4ReaderErrorReadFailed, "A sample cannot be read from the file.");
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

std::optional<platform::SampleBuffer> QNVLocalMp4TrackReader::copyNextSampleBuffer() {
  if (status_ != QNVLocalMp4ReaderStatus::Reading) return std::nullopt;
  const bool video = track_.mediaType == QNVMediaType::Video;
  const bool ended = video ? nextFrame_ >= videoEnd_ : !nextAudio_ || audioEndsRange(*nextAudio_);
  if (ended) {
    status_ = QNVLocalMp4ReaderStatus::Completed;
    return std::nullopt;
  }
  return video ? nextVideoSample() : nextAudioSamples();
}

std::optional<platform::SampleBuffer> QNVLocalMp4TrackReader::nextVideoSample() {
  const size_t position = nextFrame_++;
  const QNVEditedFrame& edited = track_.decodeOrder[position];
  const size_t index = edited.frame;
  const platform::SampleTimingInfo timing = videoTiming(position);
  const QNVMp4FrameRecord& frame = track_.frames[index];
  std::vector<uint8_t> bytes;
  if (!readBytes(frame.offset, frame.size, bytes)) return std::nullopt;
  const auto reference =
      track_.videoFormat
          ? firstSliceReferenceIndicator(bytes, static_cast<uint32_t>(track_.videoFormat->nalUnitHeaderLength()))
          : std::nullopt;
  platform::SampleFormat format{track_.videoFormat, std::nullopt};
  auto sample = platform::SampleBuffer::create(platform::BlockBuffer::withBytes(std::move(bytes)), format, 1,
                                               {timing}, {frame.size});
  if (!sample) {
    fail(kQNVLocalMp4ReaderErrorReadFailed, "A sample cannot be described.");
    return std::nullopt;
  }
  platform::Dictionary& attachments = sample->sampleAttachmentsArray(true)->front();
  if (!track_.sync[index]) attachments.set(kQNVSampleAttachmentNotSync, true);
  if (reference.value_or(1) != 0) attachments.set(kQNVSampleAttachmentIsDependedOnByOthers, true);
  if (!edited.shown || (shownFrom_ && timing.presentationTimeStamp < *shownFrom_) || videoPastRange(position)) {
    attachments.set(kQNVSampleAttachmentNotShown, true);
  }
  return sample;
}

std::optional<platform::SampleBuffer> QNVLocalMp4TrackReader::nextAudioSamples() {
  // One edit's packets that lie next to each other in the file.
  std::vector<QNVAudioRunPosition> positions{*nextAudio_};
  nextAudio_ = nextAudioRunPosition(track_.audioRuns, positions.back());
  while (nextAudio_ && nextAudio_->run == positions.back().run && positions.size() < kQNVLocalMp4MaxPacketsPerBuffer &&
         track_.frames[nextAudio_->frame].offset ==
             track_.frames[positions.back().frame].offset + track_.frames[positions.back().frame].size &&
         !audioEndsRange(*nextAudio_)) {
    positions.push_back(*nextAudio_);
    nextAudio_ = nextAudioRunPosition(track_.audioRuns, positions.back());
  }
  const uint64_t start = track_.frames[positions.front().frame].offset;
  const QNVMp4FrameRecord& lastFrame = track_.frames[positions.back().frame];
  const uint64_t length = lastFrame.offset + lastFrame.size - start;
  std::vector<uint8_t> bytes;
  if (!readBytes(start, static_cast<size_t>(length), bytes)) return std::nullopt;
  std::vector<platform::SampleTimingInfo> timing;
  std::vector<size_t> sizes;
  std::vector<QNVEditedAudioPacket> packets;
  for (const QNVAudioRunPosition& position : positions) {
    const QNVMp4FrameRecord& frame = track_.frames[position.frame];
    packets.push_back(audioPacket(position));
    timing.push_back({localMp4ReaderTrackTime(frame.duration, track_.timescale),
                      signedTrackTime(packets.back().time, track_.timescale),
                      localMp4ReaderTrackTime(frame.dts, track_.timescale)});
    sizes.push_back(frame.size);
  }
  platform::SampleFormat format{nullptr, track_.audioFormat};
  auto sample = platform::SampleBuffer::create(platform::BlockBuffer::withBytes(std::move(bytes)), format,
                                               positions.size(), std::move(timing), std::move(sizes));
  if (!sample) {
    fail(kQNVLocalMp4ReaderErrorReadFailed, "A sample cannot be described.");
    return sample;
  }
  for (size_t index = 0; index < packets.size(); ++index) {
    const QNVEditedAudioPacket& packet = packets[index];
    if (packet.flags == 0 && !packet.heardFrom && !packet.heardTo) continue;
    platform::Dictionary& attachments = (*sample->sampleAttachmentsArray(true))[index];
    if (packet.flags != 0) attachments.set(kQNVSampleAttachmentAudioFrameFlags, packet.flags);
    if (packet.heardFrom) attachments.set(kQNVSampleAttachmentHeardFrom, *packet.heardFrom);
    if (packet.heardTo) attachments.set(kQNVSampleAttachmentHeardTo, *packet.heardTo);
  }
  return sample;
}

}  // namespace plexora

// The atom manager of a progressive MP4 file: it parses the movie header
// with the MP4 parser as soon as enough of it has arrived (from byte 0 on
// every attempt), builds the video format description and the AAC stream
// description, fills one frame store per track with every frame of the file,
// and serves frames from the data block distributor, moving one head per
// track. The stores keep media times; the frames go out on the timeline of
// the tracks' edit lists: the video edit by edit, each from the sync sample
// before its first frame (the frames before that one decoded and never
// shown), the media between two edits and past the last never handed out;
// the audio edit by edit as well (QNVEditedAudioRuns.h), its priming
// before the first edit going out before 0, and it ends where its edits
// do. A movie lasts until its shown frames end, or the movie header's
// duration where it states less, edits or none (QNVMovieDuration.h, as the
// local asset takes it): no frame presented from there on is shown, and
// the video ends after the last frame shown before it (a reference shown
// later but decoded ahead of it goes out hidden).
// Failures reach the delegate
// once, as errors of the domain "QNVAssetLoadingError": 555 (the header
// cannot be compacted or the video format is refused), 556 (the header
// cannot be parsed, or it announces movie fragments, which are not read),
// 558 (no video track); a video track without samples, or with a sample
// past the end of the file once its size is known, and edit lists that show
// the samples far too often, as the local movie reader's errors
// (QNVAssetRefusals.h). An audio track with a sample past the end is left
// out, as one that is not AAC. The duration stays 0 until the frames are
// extracted, and is never a time that is no number.
//
// Thread safety: every call on the asset's queue; parsedHeaders may be read
// from any thread.
// Ownership: held by the asset through std::shared_ptr; owns its frame
// stores and its distributor, holds the delegate weakly.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/qnv/asset/QNVAtomManager.h"
#include "util/qnv/asset/QNVEditedAudioRuns.h"
#include "util/qnv/asset/QNVLocalMp4TrackFrames.h"
#include "util/qnv/mp4/QNVMp4SampleTables.h"
#include "util/qnv/mp4/QNVVodMp4FrameMetadataCompressor.h"

namespace plexora {

inline constexpr const char* kQNVAssetLoadingError = "QNVAssetLoadingError";
enum : int64_t {
  kQNVAssetLoadingErrorCompactionFailed = 555,
  kQNVAssetLoadingErrorParseFailed = 556,
  kQNVAssetLoadingErrorDownloadFailed = 557,
  kQNVAssetLoadingErrorNoVideoTrack = 558,
};

class QNVMp4AtomManager final : public QNVAtomManager {
 public:
  // `moovAtomSize` 0 when the caller does not know the header's size.
  explicit QNVMp4AtomManager(uint64_t moovAtomSize);

  std::string description() const;

  void setDelegate(std::weak_ptr<QNVAtomManagerDelegate> delegate) override;
  void parseAtomForTrack(QNVTrackIndex track) override;
  uint64_t moovAtomSize() const override { return moovAtomSize_; }
  platform::MediaTime currentVideoPts() override;
  platform::MediaTime videoTrackDuration() const override;
  bool parsedHeaders() const override { return parsedHeader_.load(std::memory_order_seq_cst); }
  platform::MediaTime timeLoadedForOffset(uint64_t offset, QNVTrackIndex track) override;
  bool offsetIsAtLeastLargestOffset(uint64_t offset, QNVTrackIndex track) const override;
  std::shared_ptr<QNVDataBlockDistributor> dataBlockDistributorForTrack(QNVTrackIndex) const override {
    return dataBlockDistributor_;
  }
  void createNewDataBlockDistributors() override;
  uint64_t offsetForTimeInSeconds(float seconds, QNVTrackIndex track) override;
  bool shouldResetAssetToBeginning() const override;
  QNVSeekStatus seekToPosition(const platform::MediaTime& time) override;
  bool trackHasMoreFrames(QNVTrackIndex track, bool isFullyDownloaded) const override;
  bool containsAudio() const override { return trackId_[kQNVAudioTrack] >= 0; }
  std::shared_ptr<const platform::VideoFormatDescription> formatDesc() const override { return formatDesc_; }
  platform::AudioStreamBasicDescription asbd() const override { return asbd_; }
  platform::Dictionary audioStreamExtraParameters() const override { return audioStreamExtraParameters_; }
  platform::MediaTime duration() const override { return duration_; }
  QNVFrameMetadata currentFrameMetadataForTrack(QNVTrackIndex track) override;
  const uint8_t* currentFrameDataForTrack(QNVTrackIndex track) override;
  void advanceFrameForTrack(QNVTrackIndex track) override;
  platform::MediaTime nextAbsoluteAudioTime() const override { return platform::MediaTime::invalid(); }
  uint32_t timescale() const override { return timescale_[kQNVVideoTrack]; }
  uint64_t currentOffsetForTrack(QNVTrackIndex track) override;
  uint64_t headerSearchOffset() const override { return headerSearchOffset_; }
  uint64_t headerBytesNeededEnd() const override;
  uint64_t firstFrameOffset() override;

  // The frame store of a track (0 or 1).
  QNVVodMp4FrameMetadataCompressor& framesForTrack(QNVTrackIndex track) { return frames_[track == 1 ? 1 : 0]; }

 private:
  void fail(int64_t code);
  void failWith(const platform::Error& error);
  // Steps after the header is parsed: tracks, formats and frames. False on
  // failure, already reported.
  bool extractFrames(QNVMP4MoovAtom& moov);
  // Whether every sample of the track lies within the file, as far as its
  // size is known yet (the distributor's content length); keeps the store's
  // read position.
  bool samplesLieInFile(QNVTrackIndex track);
  // Fills the track's store with media times and keeps its edits for the
  // way out; takes the track's edit list out of `moov`. False, reported,
  // when the edits show the samples too often.
  bool addFramesOfTrack(QNVMP4MoovAtom& moov, QNVTrackIndex track);
  // Where the last shown frame of either track ends on the timeline: what
  // the file holds to play, whatever its header states; zero when no frame
  // is shown. The video's comes from its order through the edits; walks the
  // audio store and leaves it where it stood.
  platform::MediaTime shownEndOfFrames();
  QNVPresentedTime presented(QNVTrackIndex track, uint64_t mediaTime) const;
  platform::MediaTime trackTime(int64_t value, QNVTrackIndex track) const;
  // How long an audio packet sounds once decoded, in the audio timescale.
  int64_t audioPacketDuration(const QNVMp4FrameRecord& record) const;
  // Where a seek to `target` (video timescale) reads the video from: the
  // position in the decode order of the sync sample before the frame due
  // then, and the time of that frame (none when no frame is shown by then).
  struct VideoSeekPoint {
    size_t position = 0;
    std::optional<int64_t> dueTime;
  };
  // The sync sample a seek to `seconds` decodes from, and the time of the
  // frame due there when that sync sample is not shown.
  VideoSeekPoint videoSeekPointFor(double seconds) const;
  // From the frame due at `target` (video timescale) on the timeline.
  VideoSeekPoint videoSeekPoint(int64_t target) const;
  // Whether an edit of the video (one that shows media or an empty one)
  // starts on the timeline after `time` and at or before `through`.
  bool videoEditStartsAfter(int64_t time, int64_t through) const;
  // For several runs: where on the timeline the video loaded ends when the
  // frames decoded before `decodeTime` are held (video timescale).
  int64_t videoLoadedThrough(uint64_t decodeTime) const;
  // Makes `position` of the video's decode order current, the store's read
  // position with it.
  void moveVideoTo(size_t position);
  // Once both tracks' orders are known: keeps the byte arrays below only
  // where a later run of either track reads bytes an earlier one passed,
  // and then sets the held head on the first of them.
  void holdBytesOfLaterRuns();
  bool holdsBytes() const { return !videoBytesNeededFrom_.empty() || !audioBytesNeededFrom_.empty(); }
  // The first file offset that the frames from the current ones on read,
  // of either track; UINT64_MAX when none is left.
  uint64_t firstByteStillNeeded() const;
  // Moves the held head forward to that offset.
  void holdBytesStillNeeded();
  // Makes `position` of the audio's runs current (none: past the last), the
  // store's read position with it.
  void moveAudioTo(std::optional<QNVAudioRunPosition> position);
  // Whether the audio has moved on from the first packet of its runs.
  bool audioLeftItsStart() const;
  // Whether `time` on the timeline (the track's timescale) lies at the
  // movie's duration or later, where no frame is shown: the duration taken
  // in the track's units as the edits' boundaries are.
  bool endsMovie(int64_t time, QNVTrackIndex track) const;
  // Once the duration is known: the video frames' end, videoEnd_.
  size_t videoEndWithin() const;
  static bool isTrack(QNVTrackIndex track) { return track == kQNVVideoTrack || track == kQNVAudioTrack; }
  // The end (offset + size) of the sample due at `seconds` in one track.
  uint64_t endOfSampleAt(double seconds, QNVTrackIndex track);
  // For several runs: the end of the bytes the video reads until the frame
  // due at `seconds` on the timeline is out.
  uint64_t endOfVideoBytesThrough(double seconds) const;
  // For audio runs that go back in the media (edits showing audio again or
  // out of media order), the end of the bytes the packets going out up to
  // `seconds` read, all of the track's past its edits' end.
  uint64_t audioBytesThrough(double seconds);
  bool audioRunsGoBackInTheMedia() const;
  static uint64_t currentOrLargestOffset(QNVVodMp4FrameMetadataCompressor& store);

  std::weak_ptr<QNVAtomManagerDelegate> delegate_;
  std::shared_ptr<QNVDataBlockDistributor> dataBlockDistributor_;
  QNVMP4MoovAtomCompressed moovAtom_;
  std::array<QNVVodMp4FrameMetadataCompressor, 2> frames_;
  uint64_t moovAtomSize_;
  bool moovAtomParsed_ = false;
  bool failed_ = false;
  std::atomic<bool> parsedHeader_{false};
  platform::MediaTime duration_ = platform::MediaTime::zero();
  std::shared_ptr<const platform::VideoFormatDescription> formatDesc_;
  platform::AudioStreamBasicDescription asbd_;
  platform::Dictionary audioStreamExtraParameters_;
  std::array<int32_t, 2> trackId_{-1, -1};
  std::array<uint32_t, 2> timescale_{};
  uint64_t headerSearchOffset_ = 0;

  // A track's edits, as the frames' presentation uses them.
  struct TrackEdits {
    std::vector<QNVMP4EditListEntry> list;
    std::vector<uint64_t> durations;
    // Where they end on the timeline; none without edits or when the last
    // runs to the end of the media.
    std::optional<int64_t> end;
  };
  std::array<TrackEdits, 2> edits_;
  // The audio's runs of packets through its edits, per packet in decode
  // order its media time and duration, and the packet handed out next
  // (none past the last).
  std::vector<QNVEditedAudioRun> audioRuns_;
  std::vector<int64_t> audioMediaTimes_;
  std::vector<int64_t> audioDurations_;
  std::optional<QNVAudioRunPosition> audioPosition_;
  // The video frames in the order they go out through the edits, the
  // position of the current one, and where the latest shown ends (video
  // timescale); per frame in decode order, whether it is a sync sample.
  std::vector<QNVEditedFrame> videoOrder_;
  std::vector<bool> videoSync_;
  // The order is the file's frames, one after another, from its first.
  bool videoSingleRun_ = true;
  // Per frame, its decode time; kept only for several runs.
  std::vector<uint64_t> videoDecodeTimes_;
  // Per position of the order, the first file offset the frames from it on
  // read; per audio packet in decode order, the first offset it and the
  // packets after it in the file read; per audio run, the first offset the
  // runs after it read. Kept only while a held head keeps bytes for a
  // later run.
  std::vector<uint64_t> videoBytesNeededFrom_;
  std::vector<uint64_t> audioBytesNeededFrom_;
  std::vector<uint64_t> audioBytesNeededAfterRun_;
  // Per position of the order, kept only for several runs: the end of the
  // bytes the frames up to it read, and the earliest time on the timeline
  // of the frames from it on. What playback through a time needs is what
  // the positions before the first whose frames all go out after it read:
  // a later run that shows earlier media needs what the runs before it
  // read.
  std::vector<uint64_t> videoBytesNeededThrough_;
  std::vector<int64_t> videoEarliestTimeFrom_;
  size_t videoPosition_ = 0;
  int64_t videoShownEnd_ = 0;
  // The position past the last frame shown before the movie's duration:
  // the frames from there on never go out.
  size_t videoEnd_ = 0;
  // After a seek whose sync sample lies outside the edits: the time it
  // landed on, and the presentation time of the video frame due there
  // (video timescale), before which the frames are decoded and not shown.
  std::optional<platform::MediaTime> seekLanding_;
  std::optional<int64_t> videoShownFrom_;
};

}  // namespace plexora

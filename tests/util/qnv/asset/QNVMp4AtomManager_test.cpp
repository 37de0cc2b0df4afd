// The MP4 atom manager fed a generated file's bytes through its
// distributor: the header parsed from byte 0 whenever more has arrived, the
// tracks and stores it builds, and the seeks it computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "util/qnv/asset/QNVLocalMp4Reader.h"
#include "util/qnv/asset/QNVMp4AtomManager.h"
#include "util/qnv/core/QNVFrameFlags.h"
#include "util/qnv/asset/RemoteMp4Fixture.h"

namespace plexora {
namespace {

using platform::MediaTime;

struct Failures final : QNVAtomManagerDelegate {
  void parsingDidFailWithError(const platform::Error& error) override {
    codes.push_back(error.code());
    descriptions.push_back(error.localizedDescription());
  }
  void resetDataForSeekBack() override { ++seekBacks; }
  void reportWarning(const platform::Error&) override {}
  std::vector<int64_t> codes;
  std::vector<std::string> descriptions;
  int seekBacks = 0;
};

void deliver(QNVAtomManager& manager, const std::string& file, size_t from, size_t to) {
  manager.dataBlockDistributorForTrack(kQNVVideoTrack)
      ->deliverData(std::make_shared<const std::vector<uint8_t>>(file.begin() + static_cast<ptrdiff_t>(from),
                                                                 file.begin() + static_cast<ptrdiff_t>(to)),
                    from);
  manager.parseAtomForTrack(kQNVVideoTrack);
}

class QNVMp4AtomManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();
};

TEST_F(QNVMp4AtomManagerTest, TheHeaderIsParsedFromTheStartOnceItIsWhole) {
  const auto file = testing::fileBytes(testing::testMediaPath("remote_moov_first.mp4"));
  QNVMp4AtomManager manager(0);
  manager.setDelegate(failures_);
  deliver(manager, *file, 0, 40);
  EXPECT_FALSE(manager.parsedHeaders());
  EXPECT_EQ(manager.moovAtomSize(), 4756U) << "learned from the header's box";
  EXPECT_EQ(manager.headerSearchOffset(), 32U);
  EXPECT_EQ(manager.headerBytesNeededEnd(), 32U + 4756U);
  deliver(manager, *file, 40, 3000);
  EXPECT_FALSE(manager.parsedHeaders());
  deliver(manager, *file, 3000, 6000);
  ASSERT_TRUE(manager.parsedHeaders());
  EXPECT_TRUE(failures_->codes.empty());
  EXPECT_NE(manager.formatDesc(), nullptr);
  EXPECT_NEAR(manager.duration().seconds(), 4.0, 0.1);
  EXPECT_NEAR(manager.videoTrackDuration().seconds(), 4.0, 0.1);
  EXPECT_EQ(manager.firstFrameOffset(), 4796U + 8U) << "the media data's first byte";
  EXPECT_FALSE(manager.offsetIsAtLeastLargestOffset(6000, kQNVAudioTrack));
  EXPECT_TRUE(manager.offsetIsAtLeastLargestOffset(file->size(), kQNVAudioTrack));
  EXPECT_FALSE(manager.timeLoadedForOffset(100, kQNVVideoTrack).isValid()) << "before the first frame";

  QNVMp4AtomManager known(5000);
  deliver(known, *file, 0, 40);
  EXPECT_EQ(known.moovAtomSize(), 5000U) << "a size given at creation stays";
}

TEST_F(QNVMp4AtomManagerTest, AudioThatIsNotAacIsLeftOut) {
  const auto file = testing::fileBytes(testing::testMediaPath("mp3.mp4"));
  QNVMp4AtomManager manager(0);
  manager.setDelegate(failures_);
  deliver(manager, *file, 0, file->size());
  ASSERT_TRUE(manager.parsedHeaders());
  EXPECT_TRUE(manager.containsAudio());
  EXPECT_EQ(manager.asbd().formatID, 0U);
  EXPECT_FALSE(manager.trackHasMoreFrames(kQNVAudioTrack, true));
  EXPECT_TRUE(manager.trackHasMoreFrames(kQNVVideoTrack, true));
}

TEST_F(QNVMp4AtomManagerTest, FilesWithoutAPlayableVideoTrackFail) {
  const auto audioOnly = testing::fileBytes(testing::testMediaPath("audio_only.mp4"));
  ASSERT_FALSE(audioOnly->empty());
  QNVMp4AtomManager manager(0);
  manager.setDelegate(failures_);
  deliver(manager, *audioOnly, 0, audioOnly->size());
  EXPECT_FALSE(manager.parsedHeaders());
  EXPECT_EQ(failures_->codes, (std::vector<int64_t>{558}));
  EXPECT_EQ(failures_->descriptions, (std::vector<std::string>{"No video track in the file's movie header."}));

  std::string garbage = testing::fileBytes(testing::testMediaPath("remote_moov_first.mp4"))->substr(0, 6000);
  garbage.replace(40, 8, std::string(8, '\xff'));
  QNVMp4AtomManager broken(0);
  auto brokenFailures = std::make_shared<Failures>();
  broken.setDelegate(brokenFailures);
  deliver(broken, garbage, 0, garbage.size());
  deliver(broken, garbage, 0, garbage.size());
  EXPECT_EQ(brokenFailures->codes, (std::vector<int64_t>{556})) << "reported once";
}

TEST_F(QNVMp4AtomManagerTest, SeeksLandOnSyncSamplesAndGoBackThroughAReset) {
  const auto file = testing::fileBytes(testing::testMediaPath("remote_moov_first.mp4"));
  QNVMp4AtomManager manager(0);
  manager.setDelegate(failures_);
  EXPECT_FALSE(manager.seekToPosition(MediaTime::make(1, 1)).seekSucceeded) << "not before the header";
  deliver(manager, *file, 0, file->size());
  ASSERT_TRUE(manager.parsedHeaders());
  for (const MediaTime& time : {MediaTime::indefinite(), MediaTime::invalid(), MediaTime::positiveInfinity()}) {
    EXPECT_FALSE(manager.seekToPosition(time).seekSucceeded);
  }

  const QNVSeekStatus forward = manager.seekToPosition(MediaTime::make(1300, 1000));
  ASSERT_TRUE(forward.seekSucceeded);
  EXPECT_TRUE(forward.seekVideo);
  EXPECT_FALSE(forward.seekAudio);
  EXPECT_NEAR(manager.currentVideoPts().seconds(), 1.0, 1e-3) << "the sync sample before";
  EXPECT_EQ(manager.framesForTrack(kQNVVideoTrack).currentFrameIndex(), 30U);
  EXPECT_LE(forward.videoOffset, manager.currentOffsetForTrack(kQNVVideoTrack));
  EXPECT_EQ(forward.videoOffset,
            std::min(manager.currentOffsetForTrack(kQNVVideoTrack), manager.currentOffsetForTrack(kQNVAudioTrack)));
  EXPECT_EQ(failures_->seekBacks, 0);
  EXPECT_TRUE(manager.shouldResetAssetToBeginning());

  const QNVSeekStatus back = manager.seekToPosition(MediaTime::make(500, 1000));
  ASSERT_TRUE(back.seekSucceeded);
  EXPECT_EQ(failures_->seekBacks, 1);
  EXPECT_EQ(manager.framesForTrack(kQNVVideoTrack).currentFrameIndex(), 15U);

  // The end of the frames due by a time covers both tracks.
  const uint64_t end = manager.offsetForTimeInSeconds(2.0F, kQNVVideoTrack);
  EXPECT_GT(end, forward.videoOffset);
  EXPECT_LE(end, file->size());
  EXPECT_EQ(manager.offsetForTimeInSeconds(100.0F, kQNVVideoTrack),
            std::max(manager.framesForTrack(kQNVVideoTrack).largestOffset(),
                     manager.framesForTrack(kQNVAudioTrack).largestOffset()));
}

// Cut by `ffmpeg -ss 1.0 -c copy` inside its only group of pictures: the
// video's edit starts a second into the media, the audio's too, and the
// audio's ends inside its last packet.
constexpr const char* kEditCut = "copy_cut_1s.mp4";

// The local movie's reading of a track, which the atom manager's timeline
// is to match.
const QNVLocalMp4Track& localTrack(const QNVLocalMp4Movie& movie, QNVMediaType type) {
  return *movie.tracksWithMediaType(type).front();
}

class QNVMp4AtomManagerEditsTest : public QNVMp4AtomManagerTest {
 protected:
  void SetUp() override {
    const auto file = testing::fileBytes(testing::testMediaPath(kEditCut));
    manager_.setDelegate(failures_);
    deliver(manager_, *file, 0, file->size());
    ASSERT_TRUE(manager_.parsedHeaders());
    ASSERT_TRUE(movie_->error() == std::nullopt);
    ASSERT_EQ(localTrack(*movie_, QNVMediaType::Video).frames.size(), 240U);
  }

  // The frames the manager hands out from its read position on, at most
  // `count`.
  std::vector<QNVFrameMetadata> drain(QNVTrackIndex track, size_t count = SIZE_MAX) {
    std::vector<QNVFrameMetadata> frames;
    while (frames.size() < count && manager_.trackHasMoreFrames(track, true)) {
      frames.push_back(manager_.currentFrameMetadataForTrack(track));
      manager_.advanceFrameForTrack(track);
    }
    return frames;
  }

  QNVMp4AtomManager manager_{0};
  std::shared_ptr<const QNVLocalMp4Movie> movie_ = QNVLocalMp4Movie::open(testing::testMediaPath(kEditCut));
};

// The frames whose time (in the track's timescale) or whose being shown
// differs from the local movie's, by index; the first is the track's frame
// `first`.
struct TimelineMismatches {
  std::vector<size_t> times;
  std::vector<size_t> shown;
};

TimelineMismatches mismatches(const std::vector<QNVFrameMetadata>& frames, const QNVLocalMp4Track& track,
                              size_t first = 0) {
  TimelineMismatches found;
  for (size_t index = 0; index < frames.size() && first + index < track.frames.size(); ++index) {
    const MediaTime& time = frames[index].presentationTime;
    if (time.timescale != static_cast<int32_t>(track.timescale) ||
        time.value != track.presentationTimes[first + index]) {
      found.times.push_back(index);
    }
    const bool shown = (frames[index].flags & kQNVFrameFlagDoNotDisplay) == 0;
    if (shown != track.shown[first + index]) found.shown.push_back(index);
  }
  return found;
}

// Every video frame goes out, the ones before the edit to be decoded and
// not shown; the audio runs from the packet before the one playing at 0
// (which primes the decoder; the media before it is never heard) to the
// edit's end, the padding of its last packet cut off and the packets past
// it left out: all at the local movie's times.
TEST_F(QNVMp4AtomManagerEditsTest, FramesGoOutOnTheLocalMoviesTimeline) {
  const QNVLocalMp4Track& video = localTrack(*movie_, QNVMediaType::Video);
  EXPECT_EQ(std::count(video.shown.begin(), video.shown.end(), false), 30) << "the frames of the cut's first second";
  const std::vector<QNVFrameMetadata> frames = drain(kQNVVideoTrack);
  ASSERT_EQ(frames.size(), video.frames.size());
  const TimelineMismatches videoMismatches = mismatches(frames, video);
  EXPECT_EQ(videoMismatches.times, std::vector<size_t>{}) << "video frames at other times than the local movie's";
  EXPECT_EQ(videoMismatches.shown, std::vector<size_t>{}) << "video frames shown where the local movie's are not";

  const QNVLocalMp4Track& audio = localTrack(*movie_, QNVMediaType::Audio);
  ASSERT_TRUE(audio.editsEnd.has_value());
  const int64_t end = *audio.editsEnd;
  size_t playingAtZero = 0;
  while (playingAtZero + 1 < audio.frames.size() && audio.presentationTimes[playingAtZero + 1] <= 0) ++playingAtZero;
  const size_t first = playingAtZero > 0 ? playingAtZero - 1 : 0;
  size_t heard = 0;
  while (heard < audio.frames.size() && audio.presentationTimes[heard] < end) ++heard;
  const std::vector<QNVFrameMetadata> packets = drain(kQNVAudioTrack);
  EXPECT_EQ(packets.size(), heard - first) << "no packet past the edit's end";
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(mismatches(packets, audio, first).times, std::vector<size_t>{}) << "audio packets at other times";
  EXPECT_LT(packets.front().presentationTime.value, 0) << "the priming, before 0";
  const QNVFrameMetadata& last = packets.back();
  EXPECT_EQ(last.presentationTime.value + last.duration.value, end) << "the last packet heard up to the edit's end";
  EXPECT_EQ(last.flags, kQNVFrameFlagAudioEndsWithinPacket) << "and not past it";
}

// Every seek reads from the clip's one sync sample, before the edit: it
// lands on its target, the frames before the one due there go to the
// decoder only, and the audio resumes with the packet playing there.
TEST_F(QNVMp4AtomManagerEditsTest, SeeksLandOnTheirTargetAndShowNothingBeforeIt) {
  const QNVLocalMp4Track& video = localTrack(*movie_, QNVMediaType::Video);
  const QNVLocalMp4Track& audio = localTrack(*movie_, QNVMediaType::Audio);
  for (const double target : {0.0, 2.0, 2.6, 0.5, 0.0, 3.0}) {
    SCOPED_TRACE(target);
    const MediaTime time = MediaTime::make(static_cast<int64_t>(std::llround(target * 600)), 600);
    ASSERT_TRUE(manager_.seekToPosition(time).seekSucceeded);
    EXPECT_DOUBLE_EQ(manager_.currentVideoPts().seconds(), target) << "lands on the target";

    const auto targetIn = [&](const QNVLocalMp4Track& track) { return std::llround(target * track.timescale); };
    std::optional<int64_t> due;
    for (size_t index = 0; index < video.frames.size(); ++index) {
      const int64_t presented = video.presentationTimes[index];
      if (video.shown[index] && presented <= targetIn(video) && (!due || presented > *due)) due = presented;
    }
    ASSERT_TRUE(due.has_value());
    std::optional<int64_t> firstShown;
    for (const QNVFrameMetadata& frame : drain(kQNVVideoTrack)) {
      if ((frame.flags & kQNVFrameFlagDoNotDisplay) != 0) continue;
      if (!firstShown || frame.presentationTime.value < *firstShown) firstShown = frame.presentationTime.value;
    }
    EXPECT_EQ(firstShown, due) << "the earliest frame shown is the one due at the target";

    size_t playing = 0;
    while (audio.presentationTimes[playing] + audio.frames[playing].duration <= targetIn(audio)) ++playing;
    const std::vector<QNVFrameMetadata> packets = drain(kQNVAudioTrack, 1);
    ASSERT_EQ(packets.size(), 1U);
    EXPECT_EQ(packets.front().presentationTime.value, audio.presentationTimes[playing])
        << "the packet playing at the target";
  }
}

// A manager fed the whole of the file at `path`.
std::unique_ptr<QNVMp4AtomManager> wholeFileManager(const std::string& path,
                                                    const std::shared_ptr<Failures>& failures) {
  const auto file = testing::fileBytes(path);
  auto manager = std::make_unique<QNVMp4AtomManager>(0);
  manager->setDelegate(failures);
  deliver(*manager, *file, 0, file->size());
  return manager;
}

// Files whose video plays as one run of frames in file order: no edit list
// (B-frames, key frames each second, decoded a frame before they are
// presented), and one edit. A seek lands on the sync sample the
// time-to-sample lookup finds by decode time, as the asset always did: the
// one decoded latest at or before the target, so a target between a key
// frame's decode and presentation times lands on that key frame.
struct SingleRunSeek {
  const char* clip;
  double target;
  double landing;
};

TEST_F(QNVMp4AtomManagerTest, SeeksInOneRunOfFramesLandOnTheSyncSampleDecodedLatestByTheTarget) {
  // Key frames (ffprobe): closed groups at decode 0, 1, 2, 3 and
  // presentation 0.0667, 1.0667, 2.0667, 3.0667; open groups at decode 0,
  // 0.9333, 1.9333, 2.9333, the same presentation times.
  const SingleRunSeek seeks[] = {
      {"closed_gop_no_edits.mp4", 1.0333, 1.0667}, {"closed_gop_no_edits.mp4", 1.5, 1.0667},
      {"closed_gop_no_edits.mp4", 2.0333, 2.0667}, {"closed_gop_no_edits.mp4", 0.5, 0.0667},
      {"open_gop_no_edits.mp4", 1.0, 1.0667},      {"open_gop_no_edits.mp4", 2.0333, 2.0667},
      {"open_gop_no_edits.mp4", 3.5, 3.0667},
  };
  for (const SingleRunSeek& seek : seeks) {
    SCOPED_TRACE(::testing::Message() << seek.clip << " seek to " << seek.target);
    const auto manager = wholeFileManager(testing::testMediaPath(seek.clip), failures_);
    ASSERT_TRUE(manager->parsedHeaders());
    ASSERT_TRUE(manager->seekToPosition(MediaTime::make(std::llround(seek.target * 90000), 90000)).seekSucceeded);
    EXPECT_NEAR(manager->currentVideoPts().seconds(), seek.landing, 0.001);
    EXPECT_TRUE(manager->currentFrameMetadataForTrack(kQNVVideoTrack).presentationTime.isNumeric());
  }
  EXPECT_TRUE(failures_->codes.empty());
}

// Where each asset's item ends: the edits' end where every track's edits
// end, else the shown frames' (a track without an edit list plays its
// media to the end, whatever the other track's edit).
struct DurationCase {
  const char* clip;
  double seconds;
};

TEST_F(QNVMp4AtomManagerTest, TheDurationIsTheLocalMoviesWhereverTheEditsEnd) {
  const DurationCase cases[] = {
      {"audio_edit_video_unedited.mp4", 8.024}, {"audio_edit_6s_of_8s.mp4", 8.0}, {"edits_end_6s_of_8s.mp4", 6.0},
      {"cut_tail_6s.mp4", 6.0},                 {"two_edits_gap.mp4", 4.0},       {"remote_no_edits.mp4", 4.0},
  };
  for (const DurationCase& row : cases) {
    SCOPED_TRACE(row.clip);
    const std::string path = testing::testMediaPath(row.clip);
    const auto manager = wholeFileManager(path, failures_);
    ASSERT_TRUE(manager->parsedHeaders());
    const auto movie = QNVLocalMp4Movie::open(path);
    ASSERT_TRUE(movie->error() == std::nullopt);
    EXPECT_NEAR(manager->duration().seconds(), row.seconds, 0.03);
    EXPECT_NEAR(manager->duration().seconds(), movie->duration().seconds(), 0.002) << "the local movie's";
  }
  EXPECT_TRUE(failures_->codes.empty());
}

// Two edits with a gap between them: the loaded time, as the bytes come
// in file order, is where the first frame not yet held would be shown, so
// it never counts the gap's media as time on the timeline, never runs past
// what is held and never goes back.
TEST_F(QNVMp4AtomManagerTest, TheVideoLoadedOfSeveralEditsEndsAtTheFirstFrameNotHeld) {
  for (const char* clip : {"two_edits_gap.mp4", "two_edits_short.mp4"}) {
    SCOPED_TRACE(clip);
    const std::string path = testing::testMediaPath(clip);
    const auto manager = wholeFileManager(path, failures_);
    ASSERT_TRUE(manager->parsedHeaders());
    const auto movie = QNVLocalMp4Movie::open(path);
    const QNVLocalMp4Track& video = localTrack(*movie, QNVMediaType::Video);
    double previous = 0;
    for (uint32_t frame = 0; frame < video.frames.size(); ++frame) {
      // Where the first frame shown from this one on (in the order the
      // edits hand them out) is shown; the item's end past the last.
      double firstNotHeld = movie->duration().seconds();
      for (const QNVEditedFrame& edited : video.decodeOrder) {
        if (edited.shown && edited.frame >= frame) {
          firstNotHeld = std::min(firstNotHeld, static_cast<double>(edited.time) / video.timescale);
        }
      }
      const double loaded = manager->timeLoadedForOffset(video.frames[frame].offset, kQNVVideoTrack).seconds();
      EXPECT_LE(loaded, firstNotHeld + 0.001) << "held up to frame " << frame;
      EXPECT_GE(loaded, firstNotHeld - 0.001) << "held up to frame " << frame;
      EXPECT_GE(loaded, previous) << "went back at frame " << frame;
      previous = loaded;
    }
  }
}

// The same 2 s of media shown twice, its audio interleaved with the video
// packet by packet, fed in blocks of 16 kB as a download comes. One track
// reads its first showing, the other both of its showings (a player whose
// video, or audio, runs ahead), then the first its second showing: the
// bytes of every frame and packet are still held when it comes to them.
constexpr const char* kSameMediaTwiceAudio = "same_media_twice_audio.mp4";

struct ReadAhead {
  const char* name;
  QNVTrackIndex behind;
  QNVTrackIndex ahead;
};

// Reads `track` on until `stop` holds for its current frame or it has no
// more; answers how many frames there were and how many of them had bytes
// that are not the file's.
template <typename Stop>
std::pair<size_t, size_t> readOn(QNVMp4AtomManager& manager, const std::string& file, QNVTrackIndex track,
                                 Stop stop) {
  size_t read = 0;
  size_t wrong = 0;
  while (manager.trackHasMoreFrames(track, true)) {
    const QNVFrameMetadata metadata = manager.currentFrameMetadataForTrack(track);
    if (stop(metadata)) break;
    const uint64_t offset = manager.currentOffsetForTrack(track);
    const uint8_t* data = manager.currentFrameDataForTrack(track);
    if (data == nullptr || offset + metadata.size > file.size() ||
        std::memcmp(data, file.data() + offset, metadata.size) != 0) {
      ++wrong;
    }
    ++read;
    manager.advanceFrameForTrack(track);
  }
  return {read, wrong};
}

TEST_F(QNVMp4AtomManagerTest, MediaShownTwiceKeepsTheBytesOfBothTracksWhicheverReadsAhead) {
  constexpr size_t kBlock = 16 * 1024;
  const auto file = testing::fileBytes(testing::testMediaPath(kSameMediaTwiceAudio));
  for (const ReadAhead& order : {ReadAhead{"video ahead", kQNVAudioTrack, kQNVVideoTrack},
                                 ReadAhead{"audio ahead", kQNVVideoTrack, kQNVAudioTrack}}) {
    SCOPED_TRACE(order.name);
    QNVMp4AtomManager manager(0);
    manager.setDelegate(failures_);
    for (size_t from = 0; from < file->size(); from += kBlock) {
      deliver(manager, *file, from, std::min(from + kBlock, file->size()));
    }
    ASSERT_TRUE(manager.parsedHeaders());
    // The second showing starts at 2 s: its video with the key frame shown
    // there, its audio with a run of its own.
    const auto secondShowing = [track = order.behind](const QNVFrameMetadata& metadata) {
      return track == kQNVAudioTrack ? (metadata.flags & kQNVFrameFlagFirstAudioPacketOfRun) != 0
                                     : metadata.presentationTime.seconds() > 2.0 - 1e-3;
    };
    const auto toTheEnd = [](const QNVFrameMetadata&) { return false; };
    const auto first = readOn(manager, *file, order.behind, secondShowing);
    const auto ahead = readOn(manager, *file, order.ahead, toTheEnd);
    const auto second = readOn(manager, *file, order.behind, toTheEnd);
    EXPECT_EQ(first.second + ahead.second, 0U) << "frames read before the track behind goes back";
    EXPECT_GT(second.first, first.first / 2) << "the second showing is read";
    EXPECT_EQ(second.second, 0U) << "of " << second.first << " frames of the second showing";
  }
  EXPECT_TRUE(failures_->codes.empty());
}

// A seek back into the first showing makes the store afresh; the download,
// which only goes forward, starts where the second showing's bytes do.
TEST_F(QNVMp4AtomManagerTest, ASeekBackIntoMediaShownAgainDownloadsFromItsFirstByte) {
  const auto manager = wholeFileManager(testing::testMediaPath(kSameMediaTwiceAudio), failures_);
  ASSERT_TRUE(manager->parsedHeaders());
  const uint64_t firstByte = std::min(manager->framesForTrack(kQNVVideoTrack).firstFrame().offset,
                                      manager->framesForTrack(kQNVAudioTrack).firstFrame().offset);
  ASSERT_TRUE(manager->seekToPosition(MediaTime::make(3, 1)).seekSucceeded);
  const QNVSeekStatus back = manager->seekToPosition(MediaTime::make(1, 1));
  ASSERT_TRUE(back.seekSucceeded);
  EXPECT_EQ(failures_->seekBacks, 1);
  EXPECT_GT(manager->currentOffsetForTrack(kQNVVideoTrack), firstByte) << "the key frame at 1 s";
  EXPECT_EQ(back.videoOffset, firstByte);
}

}  // namespace
}  // namespace plexora

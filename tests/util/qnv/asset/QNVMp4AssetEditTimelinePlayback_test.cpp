// Movies whose edit lists are not one cut at the head: two edits with a gap
// between them in the media (the second starting inside a group of
// pictures, or short and decoded from a key frame between the edits), a
// tail cut off by edits that end before the media does, an edit starting
// on a leading picture of an open group of pictures, one running past the
// media, empty edits, thousands of short edits, and edits that follow on
// over B-frames or go back through them. Each is played from its file through the local MP4 asset
// and over the loopback server through the remote one, by the engine's
// player, layer and audio queue on the manual clock: both present what the
// edit lists present, ffmpeg's frames at ffprobe's times, last as long as
// the edits, end once where they end, and land a seek on the time of the
// first frame they show after it. Where the edits were rewritten by hand,
// the movie headers still state the whole 8 s of media.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/URL.h"
#include "support/MediaOracle.h"
#include "support/PostedCount.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/asset/RemoteMp4Fixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora {
namespace {

using testing::DecodedVideo;
using testing::SteppedDashPlayback;

// A seek while playing; the remote asset lands on the key frame it decodes
// from where that frame is shown (before the time asked for, in the same
// edit), the local one on the time asked for.
struct EditSeek {
  double target = 0;
  double remoteLanding = 0;
};

struct EditedClip {
  const char* name = "";
  const char* file = "";
  size_t frames = 0;
  double duration = 0;
  std::vector<EditSeek> seeks;
  // Where ffmpeg misreads the edits (an empty edit between two, thousands
  // of edits): a file whose frames and times are what they show.
  const char* shownFile = nullptr;
  // ffprobe's duration of the video stream where it is not `duration`: it
  // counts media that edits show twice once, and an edit that runs past the
  // media at its whole length.
  std::optional<double> ffprobeStreamDuration = std::nullopt;
  // How far ahead of playback the remote asset fetches.
  double remoteFetchBufferSeconds = QNVMp4AssetBufferSizes{}.fetchBufferSizeInSeconds;
  // The video has B-frames: frames decoded before the ones shown before
  // them.
  bool bFrames = false;
};

void PrintTo(const EditedClip& clip, std::ostream* out) { *out << clip.file; }

// Clock time checked after each landing, and played up to the end.
constexpr double kEditCheckedSpan = 0.4;
constexpr double kTimeTolerance = 2e-3;
// Every clip runs at 30 frames a second.
constexpr double kClipFrameDuration = 1.0 / 30;

double ffprobeVideoDuration(const std::string& path) {
  const std::vector<uint8_t> output = testing::commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + path + "'");
  return std::stod(std::string(output.begin(), output.end()));
}

// ffprobe's count of frames its decoder holds back to put them in order:
// none without B-frames.
int ffprobeReorderDepth(const std::string& path) {
  const std::vector<uint8_t> output = testing::commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=has_b_frames -of csv=p=0 '" + path + "'");
  return std::stoi(std::string(output.begin(), output.end()));
}

// The player posts an item's notifications for the whole object, not the
// interface it plays it through.
const void* sender(const std::shared_ptr<QNVAssetForPlayer>& item) { return dynamic_cast<const void*>(item.get()); }

class QNVMp4AssetEditTimelinePlaybackTest : public testing::RemoteMp4Fixture,
                                            public ::testing::WithParamInterface<EditedClip> {
 protected:
  static std::string path() { return testing::testMediaPath(GetParam().file); }
  static std::string shownPath() {
    return GetParam().shownFile != nullptr ? testing::testMediaPath(GetParam().shownFile) : path();
  }

  static std::shared_ptr<QNVLocalMp4Asset> localAsset() {
    auto asset = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(path()), false, false, {});
    asset->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    return asset;
  }

  std::shared_ptr<QNVMp4Asset> loadedRemoteAsset() {
    QNVMp4AssetBufferSizes sizes;
    sizes.fetchBufferSizeInSeconds = GetParam().remoteFetchBufferSeconds;
    auto asset = remoteAsset(GetParam().file, {}, sizes);
    EXPECT_EQ(load(asset), 1);
    return asset;
  }

  // Plays the item from its start to past its end: every frame ffmpeg shows
  // compared at its time, and the duration and ends told.
  void expectPlaysTheEdits(const std::shared_ptr<QNVAssetForPlayer>& item, std::chrono::milliseconds realTimeLimit) {
    const EditedClip& clip = GetParam();
    platform::MediaTime duration;
    QNVMediaStateQueue()->sync([&] { duration = item->duration(); });
    EXPECT_NEAR(duration.seconds(), clip.duration, kTimeTolerance) << "the duration is where the edits end";

    const testing::QNVPlayedClip played =
        testing::playItem({item, sender(item), clock_.get(), realTimeLimit}, shownPath(), testing::kWidth,
                          testing::kHeight);
    ASSERT_EQ(played.framePsnr.size(), clip.frames);
    std::ostringstream wrong;
    size_t wrongFrames = 0;
    for (size_t frame = 0; frame < clip.frames; ++frame) {
      if (played.framePsnr[frame] >= testing::kMinimumPsnr) continue;
      if (wrongFrames++ < 8) wrong << " " << frame;
    }
    EXPECT_EQ(wrongFrames, 0U) << "frames not shown at their time, the first:" << wrong.str();
    EXPECT_EQ(played.failures, 0);
    EXPECT_EQ(played.ends, 1) << "one end, within a second past the last frame";
  }

  // The frame the layer shows with the clock standing still: after a seek
  // the decoder has the frames from the key frame on to decode, and on a
  // loaded machine it may pause long enough to look idle before it gets to
  // the one due. A wrong frame stays wrong however long the wait.
  static std::optional<size_t> frameShownOnceDecoded(SteppedDashPlayback& playback, size_t due) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    std::optional<size_t> shown = playback.shownFrame(editedVideo_);
    while (!showsPictureOf(shown, due) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shown = playback.shownFrame(editedVideo_);
    }
    return shown;
  }

  // Media that edits show twice gives two frames one picture: the layer's
  // picture is matched to one of them.
  static bool showsPictureOf(std::optional<size_t> shown, size_t due) {
    return shown == due || (shown && editedVideo_.frames[*shown] == editedVideo_.frames[due]);
  }

  // Seeks the playing item to each target in turn; after each, the landing
  // and, for a span of clock time, each display tick's frame against
  // ffmpeg's. Then plays on from shortly before the end to the end.
  void expectSeeksLand(const std::shared_ptr<QNVAssetForPlayer>& item, bool remote) {
    const EditedClip& clip = GetParam();
    testing::Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, sender(item));
    testing::Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, sender(item));
    SteppedDashPlayback playback(item, *clock_);
    // Playing before the first seek: a player seeked before its first tick
    // has not started pumping, and decodes nothing until the clock moves.
    ASSERT_TRUE(playback.advanceTo(kEditCheckedSpan / 2));
    for (const EditSeek& seek : clip.seeks) {
      SCOPED_TRACE((remote ? "remote, seek to " : "local, seek to ") + std::to_string(seek.target));
      const uint64_t decoded = playback.framesDecoded();
      ASSERT_TRUE(playback.seek(seek.target));
      const double landing = playback.now();
      // The first tick after the landing draws what is decoded by then: the
      // frames from the key frame on (over loopback, once they have come)
      // are decoded first.
      EXPECT_TRUE(playback.waitForFramesDecodedPast(decoded));
      EXPECT_NEAR(landing, remote ? seek.remoteLanding : seek.target, kTimeTolerance);
      size_t ticks = 0;
      std::ostringstream wrong;
      size_t wrongTicks = 0;
      const double checkedEnd = std::min(landing + kEditCheckedSpan, clip.duration - testing::kDisplayTick);
      for (double tick = landing + testing::kPastTheTick; tick < checkedEnd; tick += testing::kDisplayTick) {
        playback.waitForDecoderIdle();
        if (!playback.advanceTo(tick)) break;
        const std::optional<size_t> due = testing::frameDueAt(editedVideo_, playback.now());
        if (!due) continue;
        ++ticks;
        const std::optional<size_t> shown = frameShownOnceDecoded(playback, *due);
        if (showsPictureOf(shown, *due)) continue;
        if (wrongTicks++ < 4) {
          wrong << " at " << playback.now() << " frame " << *due << " due, "
                << (shown ? "frame " + std::to_string(*shown) : std::string("none")) << " shown;";
        }
      }
      EXPECT_GE(ticks, 5U) << "the ticks after the landing are checked";
      EXPECT_EQ(wrongTicks, 0U) << wrong.str();
    }
    EXPECT_EQ(ends.count.load(), 0);
    ASSERT_TRUE(playback.seek(clip.duration - kEditCheckedSpan));
    const double toTheEnd = clip.duration - playback.now();
    EXPECT_TRUE(testing::stepUntil(playback, toTheEnd + kEditCheckedSpan, [&] { return ends.count.load() > 0; }))
        << "the end is told; the player stands at " << playback.now();
    EXPECT_NEAR(playback.now(), clip.duration, 2 * testing::kDisplayTick) << "at the edits' end";
    testing::stepUntil(playback, 1.0, [] { return false; });
    EXPECT_EQ(ends.count.load(), 1);
    EXPECT_EQ(failures.count.load(), 0);
  }

  void SetUp() override {
    RemoteMp4Fixture::SetUp();
    const EditedClip& clip = GetParam();
    if (editedFile_ != clip.file) {
      editedVideo_ = testing::decodedVideoOfFile(shownPath());
      editedFile_ = clip.file;
    }
    // The file's shape as ffprobe presents it.
    ASSERT_EQ(editedVideo_.times.size(), clip.frames);
    ASSERT_EQ(editedVideo_.frames.size(), clip.frames);
    ASSERT_NEAR(ffprobeVideoDuration(shownPath()), clip.ffprobeStreamDuration.value_or(clip.duration), 1e-6);
    ASSERT_NEAR(editedVideo_.times.back() + kClipFrameDuration, clip.duration, 1e-3) << "the last frame's end";
    if (clip.bFrames) ASSERT_GT(ffprobeReorderDepth(path()), 0) << "B-frames";
  }
  static void TearDownTestSuite() {
    editedVideo_ = {};
    editedFile_.clear();
  }

  static DecodedVideo editedVideo_;
  static std::string editedFile_;
};

DecodedVideo QNVMp4AssetEditTimelinePlaybackTest::editedVideo_;
std::string QNVMp4AssetEditTimelinePlaybackTest::editedFile_;

// A row that differs only in how far ahead the remote asset fetches has
// nothing new for the local one.
bool fetchesDifferently(const EditedClip& clip) {
  return clip.remoteFetchBufferSeconds != QNVMp4AssetBufferSizes{}.fetchBufferSizeInSeconds;
}

TEST_P(QNVMp4AssetEditTimelinePlaybackTest, LocalPlaysEveryFrameAndEndsOnceWhereTheEditsEnd) {
  if (fetchesDifferently(GetParam())) GTEST_SKIP() << "the local asset fetches nothing";
  // Everything is at hand: one step of the clock per frame.
  expectPlaysTheEdits(localAsset(), std::chrono::milliseconds(0));
}

TEST_P(QNVMp4AssetEditTimelinePlaybackTest, RemotePlaysEveryFrameAndEndsOnceWhereTheEditsEnd) {
  expectPlaysTheEdits(loadedRemoteAsset(), std::chrono::milliseconds(30'000));
}

TEST_P(QNVMp4AssetEditTimelinePlaybackTest, LocalSeeksLandOnTheFirstTimeShown) {
  if (fetchesDifferently(GetParam())) GTEST_SKIP() << "the local asset fetches nothing";
  expectSeeksLand(localAsset(), false);
}

TEST_P(QNVMp4AssetEditTimelinePlaybackTest, RemoteSeeksLandOnTheFirstTimeShown) {
  expectSeeksLand(loadedRemoteAsset(), true);
}

// Key frames lie a second apart in the media. Two edits with a gap: media
// 0 to 2 s at 0, media 5.3 to 7.3 s at 2 s (its key frames at 2.7 and
// 3.7 s on the timeline, the one before its start hidden). A short second
// edit: media 2.5 to 3.0 s at 1 s, decoded from the key frame at media
// 2.0 s. A cut tail: 8 s of media, edits of 6 s. The same 2 s of media
// (B-frames on) shown twice, its key frames at 0, 1, 2 and 3 s on the
// timeline: seeks into the second showing, back to the first and back
// within the second. An edit on the leading B-frames of an open group of
// pictures, whose key frame is shown at 0.067 s and refers to nothing
// before, while they do. An edit of 1 s from media 3.5 s of 4 s, which
// shows 0.5 s. An empty edit first, and one
// between two edits, inside which a seek shows the last frame before it.
// Four thousand edits of 2 ms, each a fraction of a media unit long, that
// show the media in turn, one frame every sixteen edits or so; sixteen
// thousand of 1 ms that show it twice over, seeks across the join at 8 s,
// into the second showing and back to the first: the remote asset lands on
// the key frame before a target that is a frame's own time, and on the
// target where an edit starts between the frame due and it (8.25). The remote asset fetching
// only 1.5 s ahead, where that reaches into the second showing of the same
// media.
// Edits out of media order around an empty one: media 2 to 3 s at 0,
// nothing for 1 s, media 0 to 1 s at 2 s.
// An empty edit of 33 ms in a 1000-unit movie over media whose unit is a
// frame: the edit after it starts on the unit nearest, 31/30 s, not a
// frame early.
// Edits that follow on in the media and on the timeline over libx264's
// B-frames, a key frame every 4 s: 10 of 0.8 s and 400 of 20 ms over the
// first 8 s of 10 s of media show them as one edit does, each frame once at
// its time; the remote asset lands on the key frame before a target. Edits
// in reverse media order over the same B-frames: 20 of 0.2 s from the end
// of the media back to its start, none showing a key frame, and 4 of 1 s
// over its first 4 s, the last showing the first key frame at 3 s.
const std::vector<EditSeek> kSameMediaTwiceSeeks = {{1.5, 1.0}, {2.5, 2.0}, {3.2, 3.0},
                                                    {0.5, 0.0}, {3.5, 3.0}, {2.2, 2.0}};
INSTANTIATE_TEST_SUITE_P(
    Clips, QNVMp4AssetEditTimelinePlaybackTest,
    ::testing::Values(EditedClip{"two_edits_gap",
                                 "two_edits_gap.mp4",
                                 120,
                                 4.0,
                                 {{2.5, 2.5}, {3.2, 2.7}, {0.5, 0.0}, {1.9, 1.0}, {2.0, 2.0}, {3.75, 3.7}}},
                      EditedClip{"two_edits_short",
                                 "two_edits_short.mp4",
                                 45,
                                 1.5,
                                 {{1.2, 1.2}, {0.3, 0.0}, {1.0, 1.0}}},
                      EditedClip{"cut_tail", "cut_tail_6s.mp4", 180, 6.0, {{5.5, 5.0}, {1.4, 1.0}, {5.2, 5.0}}},
                      EditedClip{"same_media_twice",
                                 "same_media_twice.mp4",
                                 120,
                                 4.0,
                                 kSameMediaTwiceSeeks,
                                 nullptr,
                                 2.0},
                      EditedClip{"same_media_twice_fetching_1_5s_ahead",
                                 "same_media_twice.mp4",
                                 120,
                                 4.0,
                                 kSameMediaTwiceSeeks,
                                 nullptr,
                                 2.0,
                                 1.5},
                      EditedClip{"open_gop_edit_on_leading_frame",
                                 "open_gop_edit_on_leading_frame.mp4",
                                 60,
                                 2.0,
                                 {{0.5, 1.0 / 15}, {0.0, 1.0 / 15}, {1.5, 1.0 + 1.0 / 15}}},
                      EditedClip{"edit_past_media", "edit_past_media.mp4", 15, 0.5, {{0.2, 0.2}}, nullptr, 1.0},
                      EditedClip{"empty_edit_first", "empty_edit_first.mp4", 60, 3.0, {{0.8, 1.0}, {2.2, 2.0}}},
                      EditedClip{"empty_edit_between",
                                 "empty_edit_between.mp4",
                                 60,
                                 3.0,
                                 {{1.2, 1.2}, {2.5, 2.0}, {0.5, 0.0}, {1.6, 1.6}},
                                 "empty_edit_between_shown.mp4"},
                      EditedClip{"edits_4000_of_2ms",
                                 "edits_4000_of_2ms.mp4",
                                 240,
                                 8.0,
                                 {{5.0, 5.0}, {4.2, 4.0}, {1.5, 1.0}},
                                 "edit_media_8s.mp4"},
                      EditedClip{"edits_16000_of_1ms",
                                 "edits_16000_of_1ms.mp4",
                                 480,
                                 16.0,
                                 {{7.8, 7.0}, {12.5, 12.0}, {3.3, 3.0}, {8.25, 8.25}, {15.1, 15.0}},
                                 "edit_media_8s_twice.mp4"},
                      EditedClip{"edits_out_of_media_order",
                                 "edits_out_of_media_order.mp4",
                                 60,
                                 3.0,
                                 {{2.5, 2.0}, {0.5, 0.0}, {1.5, 1.5}, {2.2, 2.0}},
                                 "edits_out_of_media_order_shown.mp4"},
                      EditedClip{"empty_edit_33ms_timescale_30",
                                 "empty_edit_33ms_timescale_30.mp4",
                                 60,
                                 61.0 / 30,
                                 {{1.01, 1.01}, {1.5, 31.0 / 30}},
                                 "empty_edit_33ms_timescale_30_shown.mp4"},
                      EditedClip{.name = "bframes_edits_10_of_800ms",
                                 .file = "bframes_edits_10_of_800ms.mp4",
                                 .frames = 240,
                                 .duration = 8.0,
                                 .seeks = {{5.0, 4.0}, {2.5, 0.0}, {7.5, 4.0}, {0.9, 0.0}, {4.0, 4.0}},
                                 .shownFile = "bframes_media_8s.mp4",
                                 .bFrames = true},
                      EditedClip{.name = "bframes_edits_400_of_20ms",
                                 .file = "bframes_edits_400_of_20ms.mp4",
                                 .frames = 240,
                                 .duration = 8.0,
                                 .seeks = {{5.0, 4.0}, {2.5, 0.0}, {7.5, 4.0}, {0.9, 0.0}, {4.0, 4.0}},
                                 .shownFile = "bframes_media_8s.mp4",
                                 .bFrames = true},
                      EditedClip{.name = "bframes_edits_reversed_20_of_200ms",
                                 .file = "bframes_edits_reversed_20_of_200ms.mp4",
                                 .frames = 120,
                                 .duration = 4.0,
                                 .seeks = {{1.05, 1.05}, {3.1, 3.1}, {0.3, 0.3}, {2.5, 2.5}},
                                 .shownFile = "bframes_edits_reversed_20_of_200ms_shown.mp4",
                                 .bFrames = true},
                      EditedClip{.name = "bframes_edits_reversed_4_of_1000ms",
                                 .file = "bframes_edits_reversed_4_of_1000ms.mp4",
                                 .frames = 120,
                                 .duration = 4.0,
                                 .seeks = {{0.5, 0.5}, {2.2, 2.2}, {3.5, 3.0}, {1.5, 1.5}},
                                 .shownFile = "bframes_edits_reversed_4_of_1000ms_shown.mp4",
                                 .bFrames = true}),
    [](const auto& info) { return std::string(info.param.name); });

// Thousands of edits, each a fraction of a media unit long (2 and 1 ms in
// a 1000-unit movie over 15360-unit media): both assets last as long as the
// edits add up to, 8 s over the media once and 16 s over it twice, not the
// sum of their lengths each cut to whole media units.
class QNVMp4AssetManyEditsTest : public testing::RemoteMp4Fixture {};

TEST_F(QNVMp4AssetManyEditsTest, ThousandsOfShortEditsLastAsLongAsTheyAddUpTo) {
  struct ManyEdits {
    const char* file;
    double duration;
  };
  for (const ManyEdits& row : {ManyEdits{"edits_4000_of_2ms.mp4", 8.0}, ManyEdits{"edits_16000_of_1ms.mp4", 16.0}}) {
    SCOPED_TRACE(row.file);
    auto local = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(testing::testMediaPath(row.file)),
                                                    false, false, {});
    local->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    EXPECT_NEAR(local->duration().seconds(), row.duration, kTimeTolerance) << "local";
    auto remote = remoteAsset(row.file);
    ASSERT_EQ(load(remote), 1);
    double duration = 0;
    testing::onQueue([&] { duration = remote->duration().seconds(); });
    EXPECT_NEAR(duration, row.duration, kTimeTolerance) << "remote";
  }
}

}  // namespace
}  // namespace plexora

// Movies whose header is not the whole story, played by the engine's player
// through the remote MP4 asset over the loopback server and from their file
// through the local one, on the manual clock: a movie plays every frame it
// holds and ends once, its duration taken from its frames, or the item fails
// with a notice that names why; an end is never told for what was not
// played. The remote asset reads a progressive download, and a fragmented
// file's samples lie in fragments it does not read: where the local asset
// plays such a file, the remote one fails it. A header that states less
// than the edits run to ends the movie on both assets alike, and a seek to
// exactly that end shows the last frame due before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "support/MediaOracle.h"
#include "support/NumberedClips.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/asset/RemoteMp4Fixture.h"
#include "util/qnv/core/QNVFrameFlags.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora {
namespace {

using testing::kDisplayTick;
using testing::SteppedDashPlayback;

// The refusals' words, as the owner reads them.
constexpr const char* kFragmented =
    "The file is fragmented: its samples lie in movie fragments, which are not played from a download.";
constexpr const char* kNoSamples = "The file's video track holds no samples.";
constexpr const char* kUnreadable = "The file holds no readable movie.";
constexpr const char* kSamplePastEnd = "A sample lies past the end of the file.";
constexpr const char* kEditsTooLong = "The file's edit lists show its samples far more often than the file holds them.";
// How long a refused item is played: a clock that ran on would reach an
// end told at a duration of 0 or of the frames' first second.
constexpr double kRefusedPlaySeconds = 1.5;

// What one asset does with a clip: plays it (every frame ffmpeg shows, one
// end, no failure, this duration), or fails it saying `refusal`.
struct AssetOutcome {
  std::optional<double> duration;
  const char* refusal = nullptr;
};

AssetOutcome plays(double duration) { return {duration, nullptr}; }
AssetOutcome refuses(const char* refusal) { return {std::nullopt, refusal}; }

// The failure notices posted for an item, with their errors' descriptions,
// and its end notices, from construction on.
class OwnerNotices {
 public:
  explicit OwnerNotices(const void* item) {
    auto& centre = platform::NotificationCenter::defaultCenter();
    tokens_ = {centre.addObserver(kAVPlayerItemFailedToPlayToEndTimeNotification, item, nullptr,
                                  [this](const platform::Notification& notice) {
                                    const platform::Value* value =
                                        notice.userInfo.find(kAVPlayerItemFailedToPlayToEndTimeErrorKey);
                                    const auto error = value != nullptr ? QNVErrorFromValue(*value) : std::nullopt;
                                    std::lock_guard<std::mutex> lock(mutex_);
                                    failures_.push_back(error ? error->localizedDescription() : "");
                                  }),
               centre.addObserver(kAVPlayerItemDidPlayToEndTimeNotification, item, nullptr,
                                  [this](const platform::Notification&) { ends_.fetch_add(1); })};
  }
  ~OwnerNotices() {
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  }
  OwnerNotices(const OwnerNotices&) = delete;
  OwnerNotices& operator=(const OwnerNotices&) = delete;

  std::vector<std::string> failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }
  int ends() const { return ends_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> failures_;
  std::atomic<int> ends_{0};
  std::vector<platform::NotificationCenter::ObserverToken> tokens_;
};

// ffprobe's reading of the file: its format duration, none where it gives
// none.
std::optional<double> ffprobeFormatDuration(const std::string& path) {
  const std::vector<uint8_t> output = testing::commandOutput(
      "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  std::istringstream text(std::string(output.begin(), output.end()));
  double seconds = 0;
  if (text >> seconds) return seconds;
  return std::nullopt;
}

// ffprobe's duration of each stream, in order.
std::vector<double> ffprobeStreamDurations(const std::string& path) {
  const std::vector<uint8_t> output =
      testing::commandOutput("ffprobe -v error -show_entries stream=duration -of csv=p=0 '" + path + "'");
  std::istringstream text(std::string(output.begin(), output.end()));
  std::vector<double> durations;
  for (double seconds = 0; text >> seconds;) durations.push_back(seconds);
  return durations;
}

// What an asset hands the engine from its start, read through it as the
// player reads it: the video frames it shows and the last one's time, the
// audio packets and where the last ends.
struct HandedOut {
  size_t shownFrames = 0;
  double lastShownFrame = -1;
  size_t audioPackets = 0;
  double audioEnd = 0;
};

HandedOut handedOutBy(QNVAssetForPlayer& asset) {
  HandedOut out;
  testing::onQueue([&] {
    while (asset.trackHasMoreFrames(kQNVVideoTrack)) {
      const QNVFrameMetadata frame = asset.currentFrameMetadataForTrack(kQNVVideoTrack);
      if (frame.isEmpty()) break;
      if ((frame.flags & kQNVFrameFlagDoNotDisplay) == 0) {
        ++out.shownFrames;
        out.lastShownFrame = std::max(out.lastShownFrame, frame.presentationTime.seconds());
      }
      asset.advanceFrameForTrack(kQNVVideoTrack);
    }
    while (asset.trackHasMoreFrames(kQNVAudioTrack)) {
      const QNVFrameMetadata packet = asset.currentFrameMetadataForTrack(kQNVAudioTrack);
      if (packet.isEmpty()) break;
      ++out.audioPackets;
      out.audioEnd = std::max(out.audioEnd, platform::add(packet.presentationTime, packet.duration).seconds());
      asset.advanceFrameForTrack(kQNVAudioTrack);
    }
  });
  return out;
}

uint64_t audioFramesPlayed(const testing::QNVPlayedClip& played) {
  uint64_t frames = 0;
  for (const auto& buffer : played.audio) frames += buffer.frames;
  return frames;
}

class QNVMp4AssetEndsOnlyWhatItPlaysTest : public testing::RemoteMp4Fixture {
 protected:
  // Plays a loaded item that fails for a while of the clock: one failure
  // notice with `refusal`, no end, the player failed. A refused item never
  // reports a duration, neither its header's nor a time that is no number.
  void expectRefused(const std::shared_ptr<QNVAssetForPlayer>& item, const OwnerNotices& notices,
                     const char* refusal) {
    double loadedDuration = -1;
    testing::onQueue([&] { loadedDuration = item->duration().seconds(); });
    EXPECT_EQ(loadedDuration, 0.0) << "the duration once loaded";
    SteppedDashPlayback playback(item, *clock_);
    for (double played = 0; played < kRefusedPlaySeconds; played += kDisplayTick) playback.step(kDisplayTick);
    EXPECT_EQ(notices.failures(), std::vector<std::string>{refusal}) << "one failure notice naming the cause";
    EXPECT_EQ(notices.ends(), 0) << "no end for what was never played";
    EXPECT_EQ(playback.player().status(), kQNVPlayerStatusFailed);
    double duration = -1;
    testing::onQueue([&] { duration = item->duration().seconds(); });
    EXPECT_EQ(duration, 0.0) << "the duration once failed";
  }

  // The clip's asset, loaded: the downloaded one from the loopback server,
  // or the local one from its file. Null where it did not load.
  std::shared_ptr<QNVAssetForPlayer> loadedAsset(const char* clip, bool remote) {
    if (remote) {
      auto asset = remoteAsset(clip);
      return load(asset) == 1 ? asset : nullptr;
    }
    const auto url = platform::URL::fromFilePath(testing::testMediaPath(clip));
    auto asset = QNVLocalMp4Asset::initWithLocalURL(*url, false, false, {});
    asset->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    return asset;
  }

  // Every frame ffmpeg shows drawn at its time, one end once the frames
  // ran out, no failure.
  static void expectPlayedThrough(const testing::QNVPlayedClip& played, size_t frames) {
    ASSERT_EQ(played.framePsnr.size(), frames);
    size_t wrongFrames = 0;
    for (double psnr : played.framePsnr) {
      if (psnr < testing::kMinimumPsnr) ++wrongFrames;
    }
    EXPECT_EQ(wrongFrames, 0U) << "frames not shown at their time";
    EXPECT_EQ(played.ends, 1);
    EXPECT_EQ(played.failures, 0);
  }
};

TEST_F(QNVMp4AssetEndsOnlyWhatItPlaysTest, EachAssetPlaysTheFramesOrFailsTheItem) {
  struct Row {
    const char* clip;
    // ffprobe's reading of the file: the frames ffmpeg shows, and the
    // format's duration (none where it gives none).
    size_t ffprobeFrames;
    std::optional<double> ffprobeDuration;
    AssetOutcome local;
    AssetOutcome remote;
  };
  const Row rows[] = {
      // Fragmented: an empty movie box and fragments, with several track
      // runs in a fragment, with a segment index, and with the first
      // fragment's samples in the movie box.
      {"fragmented.mp4", 30, 1.023242, plays(1.023242), refuses(kFragmented)},
      {"fragmented_interleaved.mp4", 30, 1.023242, plays(1.023242), refuses(kFragmented)},
      {"fragmented_sidx.mp4", 30, 1.023242, plays(1.023242), refuses(kFragmented)},
      {"fragmented_moov_samples.mp4", 30, 1.023242, plays(1.023242), refuses(kFragmented)},
      // An initialization segment alone whose movie header states 888 s;
      // the same movie box announcing no fragments.
      {"init_segment_888s.mp4", 0, std::nullopt, refuses(kNoSamples), refuses(kFragmented)},
      {"no_samples_888s.mp4", 0, 888.0, refuses(kNoSamples), refuses(kNoSamples)},
      // Three seconds under a movie header stating 888 s.
      {"header_888s.mp4", 30, 888.0, plays(3.0), plays(3.0)},
      // A user-data box running past the end of the movie box.
      {"malformed_udta.mp4", 30, 3.0, refuses(kUnreadable), refuses(kUnreadable)},
      // Samples past the end of the file: the video's last chunk moved
      // there; the same under a video timescale of 0; a user-data box of 8
      // bytes in a file cut short. A movie box running past the end.
      {"sample_past_end.mp4", 29, 3.0, refuses(kSamplePastEnd), refuses(kSamplePastEnd)},
      {"sample_past_end_no_timescale.mp4", 1, 3.0, refuses(kSamplePastEnd), refuses(kSamplePastEnd)},
      {"udta_cut_short.mp4", 28, 3.0, refuses(kSamplePastEnd), refuses(kSamplePastEnd)},
      {"moov_past_end.mp4", 30, 3.0, refuses(kUnreadable), refuses(kUnreadable)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clip);
    const std::string path = testing::testMediaPath(row.clip);
    ASSERT_EQ(testing::ffprobeVideoFrameTimes(path).size(), row.ffprobeFrames) << "ffmpeg's frames";
    const std::optional<double> probed = ffprobeFormatDuration(path);
    ASSERT_EQ(probed.has_value(), row.ffprobeDuration.has_value()) << "ffprobe's duration";
    if (probed) ASSERT_NEAR(*probed, *row.ffprobeDuration, 1e-5);

    {
      SCOPED_TRACE("local asset");
      auto asset = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(path), false, false, {});
      OwnerNotices notices(asset.get());
      asset->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
      if (row.local.duration) {
        EXPECT_NEAR(asset->duration().seconds(), *row.local.duration, 1e-5) << "the frames' duration";
        expectPlayedThrough(testing::playClip(path, testing::kWidth, testing::kHeight), row.ffprobeFrames);
      } else {
        expectRefused(asset, notices, row.local.refusal);
      }
    }

    SCOPED_TRACE("remote asset");
    auto asset = remoteAsset(row.clip);
    OwnerNotices notices(asset.get());
    ASSERT_EQ(load(asset), 1);
    if (row.remote.duration) {
      double duration = 0;
      testing::onQueue([&] { duration = asset->duration().seconds(); });
      EXPECT_NEAR(duration, *row.remote.duration, 1e-5) << "the frames' duration";
      expectPlayedThrough(
          testing::playItem({asset, asset.get(), clock_.get()}, path, testing::kWidth, testing::kHeight),
          row.ffprobeFrames);
      EXPECT_TRUE(notices.failures().empty());
    } else {
      expectRefused(asset, notices, row.remote.refusal);
    }
  }
}

// 5,000 edits that each show the whole 8 s of a 240-frame track again:
// 40,000 s of timeline and 1.2 million frames to decode from a file of a
// few hundred kilobytes. Both assets refuse it at load, saying why, rather
// than build an entry per frame decoded.
TEST_F(QNVMp4AssetEndsOnlyWhatItPlaysTest, EditsShowingTheSamplesFarTooOftenAreRefused) {
  constexpr const char* kClip = "edits_showing_the_media_5000_times.mp4";
  const std::string path = testing::testMediaPath(kClip);
  const std::optional<double> probed = ffprobeFormatDuration(path);
  ASSERT_TRUE(probed.has_value());
  ASSERT_NEAR(*probed, 40000.0, 1e-3) << "the edits' length";
  {
    SCOPED_TRACE("local asset");
    auto asset = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(path), false, false, {});
    OwnerNotices notices(asset.get());
    asset->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    expectRefused(asset, notices, kEditsTooLong);
  }
  SCOPED_TRACE("remote asset");
  auto asset = remoteAsset(kClip);
  OwnerNotices notices(asset.get());
  ASSERT_EQ(load(asset), 1);
  expectRefused(asset, notices, kEditsTooLong);
}

// A movie header that states less than the edits run to ends the movie:
// both assets last as long as it states, hand out no frame presented from
// there on, show the same last frame, give the same audio, and end once;
// so too from a seek a second before that end. Video and audio to 1.001
// and 1.068 s under a header of 1.024 s; 16,000 edits of 1 ms over the
// media twice (16 s) under one of 8 s; libx264's B-frames under headers
// that end among frames decoded out of their order, and where an edit
// ends and the next, apart from it in the media, starts.
TEST_F(QNVMp4AssetEndsOnlyWhatItPlaysTest, AHeaderStatingLessThanTheEditsEndsBothAssetsThere) {
  struct Row {
    const char* clip;
    // The frames ffmpeg shows of the movie up to the header's end, where
    // it misreads the clip's own edits (thousands of them).
    const char* shownFile;
    // ffprobe's reading: the format's duration (the header's), the
    // streams' durations through the edits.
    double header;
    std::vector<double> streams;
    size_t frames;
  };
  const Row rows[] = {
      {"header_1024ms_edits_1068ms.mp4", "header_1024ms_edits_1068ms.mp4", 1.024, {1.001, 1.067982}, 30},
      {"edits_16000_of_1ms_header_8s.mp4", "edit_media_8s.mp4", 8.0, {8.0}, 240},
      // Headers that end inside a group of B-frames, a reference shown past
      // the end decoded before the last frames shown: over one edit of the
      // media, and where one edit ends and the next, going on from it,
      // shows that reference.
      {"bframes_media_10s_header_3500ms.mp4", "bframes_media_3500ms.mp4", 3.5, {10.0}, 105},
      {"bframes_edits_10_of_800ms_header_2400ms.mp4", "bframes_media_2400ms.mp4", 2.4, {8.0}, 72},
      // Headers that end where the next edit, apart in the media, starts:
      // its boundary a fraction of a media unit before the header's end.
      {"bframes_edits_apart_header_1990ms.mp4", "bframes_media_1990ms.mp4", 1.99, {3.989974}, 60},
      {"bframes_edits_apart_header_3990ms.mp4", "bframes_media_3990ms.mp4", 3.99, {5.989974}, 120},
  };
  // How far before the header's end a seek is sent.
  constexpr double kSeekBeforeTheEnd = 1.0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clip);
    const std::string path = testing::testMediaPath(row.clip);
    const std::optional<double> probed = ffprobeFormatDuration(path);
    ASSERT_TRUE(probed.has_value());
    ASSERT_NEAR(*probed, row.header, 1e-6) << "the header's duration";
    const std::vector<double> streams = ffprobeStreamDurations(path);
    ASSERT_EQ(streams.size(), row.streams.size());
    for (size_t stream = 0; stream < streams.size(); ++stream) ASSERT_NEAR(streams[stream], row.streams[stream], 1e-6);
    const std::string shownPath = testing::testMediaPath(row.shownFile);
    const std::vector<double> shownTimes = testing::ffprobeVideoFrameTimes(shownPath);
    ASSERT_EQ(shownTimes.size(), row.frames) << "ffmpeg's frames";

    struct Played {
      double duration = 0;
      HandedOut handed;
      uint64_t audioFrames = 0;
    };
    const auto localAsset = [&] {
      auto asset = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(path), false, false, {});
      asset->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
      return std::shared_ptr<QNVAssetForPlayer>(asset);
    };
    const auto remoteLoaded = [&] {
      auto asset = remoteAsset(row.clip);
      EXPECT_EQ(load(asset), 1);
      return std::shared_ptr<QNVAssetForPlayer>(asset);
    };
    std::vector<Played> played;
    for (const bool remote : {false, true}) {
      SCOPED_TRACE(remote ? "remote asset" : "local asset");
      const auto make = [&] { return remote ? remoteLoaded() : localAsset(); };
      Played outcome;
      const auto walked = make();
      testing::onQueue([&] { outcome.duration = walked->duration().seconds(); });
      EXPECT_NEAR(outcome.duration, row.header, 1e-5) << "the header's duration";
      outcome.handed = handedOutBy(*walked);
      EXPECT_EQ(outcome.handed.shownFrames, row.frames) << "video frames shown";
      EXPECT_NEAR(outcome.handed.lastShownFrame, shownTimes.back(), 1e-3) << "the last frame shown";

      // From a seek a second before the end, the same last frame.
      const double landing = row.header - kSeekBeforeTheEnd;
      const auto sought = make();
      bool landed = false;
      testing::onQueue([&] {
        landed = sought->seekToPosition(platform::MediaTime::make(std::llround(landing * 1000), 1000));
      });
      ASSERT_TRUE(landed) << "a seek to " << landing;
      EXPECT_NEAR(handedOutBy(*sought).lastShownFrame, shownTimes.back(), 1e-3)
          << "the last frame shown after a seek to " << landing;
      if (outcome.handed.audioPackets > 0) {
        const double packetSeconds = static_cast<double>(walked->asbd().framesPerPacket) / walked->asbd().sampleRate;
        EXPECT_GE(outcome.handed.audioEnd, row.header) << "the audio runs to the end";
        EXPECT_LT(outcome.handed.audioEnd - packetSeconds, row.header) << "no audio packet starts at the end or later";
      }

      const auto item = make();
      const testing::QNVPlayedClip clip = testing::playItem(
          {item, dynamic_cast<const void*>(item.get()), clock_.get(),
           std::chrono::milliseconds(remote ? 30'000 : 0)},
          shownPath, testing::kWidth, testing::kHeight);
      expectPlayedThrough(clip, row.frames);
      outcome.audioFrames = audioFramesPlayed(clip);
      played.push_back(outcome);
    }
    ASSERT_EQ(played.size(), 2U);
    const Played& local = played[0];
    const Played& remote = played[1];
    EXPECT_EQ(remote.handed.shownFrames, local.handed.shownFrames) << "the same video frames";
    EXPECT_EQ(remote.handed.lastShownFrame, local.handed.lastShownFrame) << "the same last frame";
    EXPECT_EQ(remote.handed.audioPackets, local.handed.audioPackets) << "the same audio packets";
    EXPECT_NEAR(remote.handed.audioEnd, local.handed.audioEnd, 1e-6) << "the audio ends alike";
    EXPECT_EQ(remote.audioFrames, local.audioFrames) << "the same audio samples played";
  }
}

// A seek to exactly the end of a movie whose header states less than its
// media runs to (2 s): under three edits of 2.3 s, and over a single run of
// 4 s of media, where a key frame stands at the end. Played half a second
// first, so that a picture left from before the seek tells. On each asset
// the seek lands, the last frame due before the end is drawn, the item
// ends once, and the clock stands at the end while the player is stepped on.
TEST_F(QNVMp4AssetEndsOnlyWhatItPlaysTest, ASeekToTheHeadersEndShowsTheLastFrameDueThere) {
  constexpr double kHeader = 2.0;
  constexpr double kPlayedBeforeSeeking = 0.5;
  constexpr double kPlayedAfterTheSeek = 0.5;
  constexpr double kFrameSeconds = 1.0 / testing::kNumberedClipFramesPerSecond;
  // The clock is set in whole units of 600 a second at most.
  constexpr double kStandingTolerance = 1e-3;
  struct Row {
    const char* clip;
    bool remote;
  };
  const Row rows[] = {
      {"numbered_header_short.mp4", false},
      {"numbered_header_short.mp4", true},
      {"numbered_one_run_header_2s.mp4", false},
      {"numbered_one_run_header_2s.mp4", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.clip) + (row.remote ? ", remote asset" : ", local asset"));
    const std::string path = testing::testMediaPath(row.clip);
    const std::optional<double> header = ffprobeFormatDuration(path);
    ASSERT_TRUE(header.has_value());
    ASSERT_NEAR(*header, kHeader, 1e-6) << "the header's duration";
    const testing::NumberedClip clip = testing::numberedClip(path);
    ASSERT_GT(testing::numberedClipDuration(clip), kHeader + kFrameSeconds) << "media running past the header";
    const std::optional<int> lastDue = testing::numberedClipFrameAt(clip, kHeader - kFrameSeconds);
    ASSERT_TRUE(lastDue.has_value());

    const std::shared_ptr<QNVAssetForPlayer> item = loadedAsset(row.clip, row.remote);
    ASSERT_NE(item, nullptr);
    OwnerNotices notices(dynamic_cast<const void*>(item.get()));
    SteppedDashPlayback playback(item, *clock_);
    ASSERT_TRUE(playback.advanceTo(kPlayedBeforeSeeking));

    EXPECT_TRUE(playback.seek(kHeader)) << "a seek to the movie's end";
    EXPECT_NEAR(playback.now(), kHeader, kStandingTolerance) << "where the seek landed";
    for (double played = 0; played < kPlayedAfterTheSeek; played += kDisplayTick) playback.step(kDisplayTick);
    const auto image = playback.shownImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(testing::numberedClipFrameNumber(*image), *lastDue) << "the frame shown after the seek";
    EXPECT_NEAR(playback.now(), kHeader, kStandingTolerance) << "the clock after the seek";
    EXPECT_EQ(notices.ends(), 1) << "one end, at the header's";
    EXPECT_TRUE(notices.failures().empty());
  }
}

// A seek past the end of a movie whose header states less than its edits
// run to: 16,000 edits of 1 ms (16 s) and 1,000 edits of a frame (33 s)
// under a header of 8 s. Both assets refuse it alike, the player staying
// where it was; a seek before the end lands, and the movie plays on to the
// header's end, told once, the clock never past it.
TEST_F(QNVMp4AssetEndsOnlyWhatItPlaysTest, ASeekPastAHeaderShorterThanTheEditsIsRefusedByBothAssets) {
  struct Row {
    const char* clip;
    // The same edits under the header a muxer writes for them.
    const char* editsClip;
    // ffprobe's reading of each: the format's duration.
    double header;
    double edits;
    double pastTheEnd;
  };
  const Row rows[] = {
      {"edits_16000_of_1ms_header_8s.mp4", "edits_16000_of_1ms.mp4", 8.0, 16.0, 12.0},
      {"edits_1000_of_one_frame_header_8s.mp4", "edits_1000_of_one_frame.mp4", 8.0, 33.0, 20.0},
  };
  // Where the player stands when asked to seek past the end, and where it
  // is then sent, a second before the end.
  constexpr double kPlayedBeforeSeeking = 1.0;
  constexpr double kBeforeTheEnd = 1.0;
  // Played after the refused seek, and past the end: a clock that ran on
  // would show it.
  constexpr double kPlayedPastTheEnd = 0.5;
  // A frame's time and the display tick the player stands on round apart.
  constexpr double kStandingTolerance = 0.05;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clip);
    const std::string path = testing::testMediaPath(row.clip);
    const std::optional<double> probed = ffprobeFormatDuration(path);
    ASSERT_TRUE(probed.has_value());
    ASSERT_NEAR(*probed, row.header, 1e-6) << "the header's duration";
    const std::optional<double> edits = ffprobeFormatDuration(testing::testMediaPath(row.editsClip));
    ASSERT_TRUE(edits.has_value());
    ASSERT_NEAR(*edits, row.edits, 1e-6) << "the edits' length";

    for (const bool remote : {false, true}) {
      SCOPED_TRACE(remote ? "remote asset" : "local asset");
      const std::shared_ptr<QNVAssetForPlayer> item = loadedAsset(row.clip, remote);
      ASSERT_NE(item, nullptr);
      OwnerNotices notices(dynamic_cast<const void*>(item.get()));
      SteppedDashPlayback playback(item, *clock_);
      ASSERT_TRUE(playback.advanceTo(kPlayedBeforeSeeking));

      EXPECT_FALSE(playback.seek(row.pastTheEnd)) << "a seek past the movie's end";
      EXPECT_NEAR(playback.now(), kPlayedBeforeSeeking, kStandingTolerance) << "the player stays where it was";
      for (double played = 0; played < kPlayedPastTheEnd; played += kDisplayTick) playback.step(kDisplayTick);
      EXPECT_LT(playback.now(), row.header) << "played on from past the movie's end";
      EXPECT_EQ(notices.ends(), 0) << "an end told for the refused seek";

      EXPECT_TRUE(playback.seek(row.header - kBeforeTheEnd)) << "a seek before the movie's end";
      EXPECT_LT(playback.now(), row.header) << "landed before the end";
      ASSERT_TRUE(playback.advanceTo(row.header));
      for (double played = 0; played < kPlayedPastTheEnd; played += kDisplayTick) playback.step(kDisplayTick);
      EXPECT_LE(playback.now(), row.header + kStandingTolerance) << "the clock past the movie's end";
      EXPECT_EQ(notices.ends(), 1) << "one end, at the header's";
      EXPECT_TRUE(notices.failures().empty());
    }
  }
}

}  // namespace
}  // namespace plexora

// A movie cut by `ffmpeg -ss 1.0 -c copy`, played over the loopback server
// through the remote MP4 asset and from its file through the local one, by
// the engine's player, layer and audio queue on the manual clock. The cut
// keeps the whole first group of pictures (the clip's only one) and starts
// its edits a second in: both assets present the same timeline, the frames
// before the video's edit decoded and never shown, a seek landing on its
// target and showing the frame due, the audio heard from its edit's start
// to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/URL.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/asset/RemoteMp4Fixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora {
namespace {

using testing::DecodedVideo;
using testing::SteppedDashPlayback;

constexpr const char* kCutClip = "copy_cut_1s.mp4";
// Frames ffmpeg shows of the cut: seven seconds at 30 a second.
constexpr size_t kShownFrames = 210;
// Clock time checked after each landing: twelve frames.
constexpr double kCheckedSpan = 0.4;
// How far the sink's runs may stray from each other: the player places
// buffers by the clock's time, the sink counts whole samples.
constexpr double kSampleSlack = 2.0;

// A run of audio the sink played without a hole, in its sample time.
struct HeardRun {
  double start = 0;
  double end = 0;
};

void PrintTo(const HeardRun& run, std::ostream* out) { *out << "[" << run.start << ", " << run.end << ")"; }

std::vector<HeardRun> heardRuns(const std::vector<platform::AudioOutputQueue::PlayedBuffer>& buffers) {
  std::vector<HeardRun> runs;
  for (const auto& buffer : buffers) {
    if (buffer.frames == 0) continue;
    runs.push_back({buffer.startSampleTime, buffer.startSampleTime + static_cast<double>(buffer.frames)});
  }
  std::sort(runs.begin(), runs.end(), [](const HeardRun& a, const HeardRun& b) { return a.start < b.start; });
  std::vector<HeardRun> merged;
  for (const HeardRun& run : runs) {
    if (!merged.empty() && run.start <= merged.back().end + kSampleSlack) {
      merged.back().end = std::max(merged.back().end, run.end);
    } else {
      merged.push_back(run);
    }
  }
  return merged;
}

struct SeekOutcome {
  double landing = 0;
  // Per display tick checked: the frame due and the frame shown.
  std::vector<std::pair<size_t, std::optional<size_t>>> ticks;
  uint64_t lateFrames = 0;
};

class QNVMp4AssetEditListPlaybackTest : public testing::RemoteMp4Fixture {
 protected:
  static void SetUpTestSuite() {
    cutVideo_ = testing::decodedVideoOfFile(testing::testMediaPath(kCutClip));
  }
  static void TearDownTestSuite() { cutVideo_ = {}; }

  static std::shared_ptr<QNVLocalMp4Asset> localAsset() {
    auto asset = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(testing::testMediaPath(kCutClip)),
                                                    false, false, {});
    asset->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    return asset;
  }

  // The frame the layer shows with the clock standing still: a seek that
  // reads from the clip's first frame has a hundred frames or more to
  // decode before the one due, and on a loaded machine the decoder may
  // pause long enough to look idle before it gets there. A wrong frame
  // stays wrong however long the wait.
  static std::optional<size_t> frameShownOnceDecoded(SteppedDashPlayback& playback, size_t due) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    std::optional<size_t> shown = playback.shownFrame(cutVideo_);
    while (shown != due && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shown = playback.shownFrame(cutVideo_);
    }
    return shown;
  }

  // Seeks the playing item to each target in turn, the first right after
  // it starts, and reads what the layer shows for `checkedSpan` of clock
  // time after each landing.
  std::vector<SeekOutcome> seekThrough(const std::shared_ptr<QNVAssetForPlayer>& item,
                                       const std::vector<double>& targets, double checkedSpan) {
    SteppedDashPlayback playback(item, *clock_);
    std::vector<SeekOutcome> outcomes;
    for (const double target : targets) {
      SeekOutcome outcome;
      EXPECT_TRUE(playback.seek(target)) << "seek to " << target;
      outcome.landing = playback.now();
      for (double tick = outcome.landing + testing::kPastTheTick; tick < outcome.landing + checkedSpan;
           tick += testing::kDisplayTick) {
        playback.waitForDecoderIdle();
        if (!playback.advanceTo(tick)) break;
        const std::optional<size_t> due = testing::frameDueAt(cutVideo_, playback.now());
        if (due) outcome.ticks.emplace_back(*due, frameShownOnceDecoded(playback, *due));
      }
      outcome.lateFrames = playback.lateFrames();
      outcomes.push_back(std::move(outcome));
    }
    return outcomes;
  }

  static DecodedVideo cutVideo_;
};

DecodedVideo QNVMp4AssetEditListPlaybackTest::cutVideo_;

// Played from its start to its end: every frame ffmpeg shows, at its time,
// and the audio over the same samples as the local asset's.
TEST_F(QNVMp4AssetEditListPlaybackTest, PlaysTheLocalAssetsTimelineToTheEnd) {
  const std::string path = testing::testMediaPath(kCutClip);
  const testing::QNVPlayedClip local = testing::playClip(path, testing::kWidth, testing::kHeight);
  auto asset = remoteAsset(kCutClip);
  ASSERT_EQ(load(asset), 1);
  const testing::QNVPlayedClip remote =
      testing::playItem({asset, asset.get(), clock_.get()}, path, testing::kWidth, testing::kHeight);

  ASSERT_EQ(local.framePsnr.size(), kShownFrames);
  ASSERT_EQ(remote.framePsnr.size(), kShownFrames);
  size_t wrongFrames = 0;
  for (size_t frame = 0; frame < kShownFrames; ++frame) {
    EXPECT_GE(local.framePsnr[frame], testing::kMinimumPsnr) << "local, frame " << frame;
    if (remote.framePsnr[frame] < testing::kMinimumPsnr) ++wrongFrames;
  }
  EXPECT_EQ(wrongFrames, 0U) << "frames the remote asset did not show at their time";
  EXPECT_EQ(remote.ends, 1);
  EXPECT_EQ(remote.failures, 0);

  const std::vector<HeardRun> localRuns = heardRuns(local.audio);
  const std::vector<HeardRun> remoteRuns = heardRuns(remote.audio);
  ASSERT_EQ(localRuns.size(), 1U) << ::testing::PrintToString(localRuns);
  EXPECT_LE(localRuns.front().start, 0.0) << "heard from the edit's start";
  EXPECT_NEAR(localRuns.front().end, 7.0 * local.sampleRate, kSampleSlack) << "up to the edit's end";
  ASSERT_EQ(remoteRuns.size(), 1U) << ::testing::PrintToString(remoteRuns);
  EXPECT_NEAR(remoteRuns.front().start, localRuns.front().start, kSampleSlack) << "no priming heard at 0";
  EXPECT_NEAR(remoteRuns.front().end, localRuns.front().end, kSampleSlack) << "no padding past the edit's end";
}

// Seeks while playing, the first right after the start: each lands where
// the local asset's does, on its target, and every tick after it shows the
// frame ffmpeg shows then.
TEST_F(QNVMp4AssetEditListPlaybackTest, SeeksLandAndShowAsTheLocalAssetsDo) {
  ASSERT_EQ(cutVideo_.times.size(), kShownFrames);
  const std::vector<double> targets = {0.0, 2.0, 2.6, 0.5, 0.0, 3.0};
  const std::vector<SeekOutcome> local = seekThrough(localAsset(), targets, 0);
  auto asset = remoteAsset(kCutClip);
  ASSERT_EQ(load(asset), 1);
  const std::vector<SeekOutcome> remote = seekThrough(asset, targets, kCheckedSpan);
  ASSERT_EQ(local.size(), targets.size());
  ASSERT_EQ(remote.size(), targets.size());

  for (size_t seek = 0; seek < targets.size(); ++seek) {
    SCOPED_TRACE("seek " + std::to_string(seek) + " to " + std::to_string(targets[seek]));
    EXPECT_NEAR(local[seek].landing, targets[seek], 2e-3);
    EXPECT_NEAR(remote[seek].landing, local[seek].landing, 2e-3) << "lands where the local asset does";
    EXPECT_GE(remote[seek].ticks.size(), 12U);
    size_t wrong = 0;
    for (const auto& [due, shown] : remote[seek].ticks) {
      if (shown != due) ++wrong;
    }
    EXPECT_EQ(wrong, 0U) << "ticks of " << remote[seek].ticks.size() << " not showing the frame due";
    EXPECT_EQ(remote[seek].lateFrames, 0U) << "no frame from before the landing drawn";
  }
}

}  // namespace
}  // namespace plexora

// A host may return from main at any moment: right after an edited video
// started (GStreamer's threads and the pipeline's own, which seeks from edit
// to edit, all running) or right after a source failed. Each child process
// made here does so with its pipeline still alive, and must exit 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/media/GStreamerPlayer.h"
#include "platform/media/GStreamerPlayerAsset.h"
#include "platform/media/GStreamerPlayerItem.h"
#include "support/ForkedChild.h"

namespace plexora::platform {
namespace {

using namespace std::chrono_literals;

constexpr int kPipelineExitRounds = 5;
// Only reached when the pipeline misbehaves; the child then exits 3.
constexpr auto kPipelineExitChildWait = 30s;
constexpr int kPipelineExitChildTimedOut = 3;

// Plays `clip` until `frames` frames came, or until it fails, then leaves
// the process with the pipeline running, as a host returning from main.
[[noreturn]] void exitWhilePipelinePlays(const std::string& clip, int frames) {
  plexora::testing::disableLeakCheckInForkedChild();
  std::mutex mutex;
  std::condition_variable changed;
  int framesSeen = 0;
  bool failed = false;
  auto pipeline = GStreamerPipeline::create(
      URL::fromFilePath(std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + clip)->absoluteString(),
      [&](const GStreamerPipelineEvent& event) {
        std::lock_guard lock(mutex);
        failed = failed || event.kind == GStreamerPipelineEvent::Kind::kError;
        changed.notify_all();
      },
      [&](std::shared_ptr<Image>, MediaTime) {
        std::lock_guard lock(mutex);
        ++framesSeen;
        changed.notify_all();
      });
  if (!pipeline) std::exit(2);
  pipeline->startEdits(1.0);
  pipeline->setPlaying(true);
  std::unique_lock lock(mutex);
  const bool reached = changed.wait_for(lock, kPipelineExitChildWait, [&] { return failed || framesSeen >= frames; });
  (void)pipeline.release();  // never destroyed: the process ends under it
  std::exit(reached ? 0 : kPipelineExitChildTimedOut);
}

struct PipelineExitCase {
  const char* name;
  const char* clip;
  int frames;
};

class GStreamerPipelineExitTest : public ::testing::TestWithParam<PipelineExitCase> {};

TEST_P(GStreamerPipelineExitTest, AHostReturningFromMainExitsCleanly) {
  // The child starts afresh (not a fork of a process with GStreamer's
  // threads), as a host's process does.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < kPipelineExitRounds; ++round) {
    EXPECT_EXIT(exitWhilePipelinePlays(GetParam().clip, GetParam().frames), ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
  GTEST_FLAG_SET(death_test_style, style);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, GStreamerPipelineExitTest,
    ::testing::Values(
        // Its edits played by the pipeline's own thread.
        PipelineExitCase{"edited_video_at_its_first_frame", "numbered_two_edits_gap.mp4", 1},
        PipelineExitCase{"edited_video_playing", "numbered_two_edits_gap.mp4", 4},
        PipelineExitCase{"plain_video_playing", "baseline_aac_moov_first.mp4", 4},
        PipelineExitCase{"right_after_the_source_failed", "no_such_clip.mp4", 1}),
    [](const ::testing::TestParamInfo<PipelineExitCase>& info) { return std::string(info.param.name); });

// The same through a system-player asset and the item that adopts its
// pipeline: the asset's learning on the global queue, the item's handlers
// on the main queue; or with the asset loaded and its pipeline untaken.
enum class AssetExitMoment { kWithTheAssetLoaded, kWhilePlaying, kRightAfterTheItemFailed };

struct AssetExitCase {
  const char* name;
  const char* clip;
  AssetExitMoment moment;
};

[[noreturn]] void exitWithAnAssetsItem(const AssetExitCase& exitCase) {
  plexora::testing::disableLeakCheckInForkedChild();
  auto asset = GStreamerPlayerAsset::create(*URL::fromFilePath(std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + exitCase.clip));
  auto loaded = std::make_shared<std::atomic<bool>>(false);
  asset->loadValuesAsynchronouslyForKeys({}, [loaded] { *loaded = true; });
  // Never destroyed: the process ends under them.
  (void)new std::shared_ptr<GStreamerPlayerAsset>(asset);
  const double wait = std::chrono::duration<double>(kPipelineExitChildWait).count();
  if (!MainLoop::instance().runUntil([&] { return loaded->load(); }, wait)) std::exit(kPipelineExitChildTimedOut);
  // Its pipeline paused, taken by no item yet.
  if (exitCase.moment == AssetExitMoment::kWithTheAssetLoaded) std::exit(0);
  auto item = GStreamerPlayerItem::create(asset);
  auto player = GStreamerPlayer::create(item);
  (void)new std::shared_ptr<GStreamerPlayer>(player);
  player->play();
  const bool reached = MainLoop::instance().runUntil(
      [&] {
        if (exitCase.moment == AssetExitMoment::kRightAfterTheItemFailed) {
          return item->status() == SystemPlayerItemStatus::kFailed;
        }
        return item->currentTime().seconds() > 0.1;
      },
      wait);
  std::exit(reached ? 0 : kPipelineExitChildTimedOut);
}

class GStreamerAssetExitTest : public ::testing::TestWithParam<AssetExitCase> {};

TEST_P(GStreamerAssetExitTest, AHostReturningFromMainExitsCleanly) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < kPipelineExitRounds; ++round) {
    EXPECT_EXIT(exitWithAnAssetsItem(GetParam()), ::testing::ExitedWithCode(0), "") << "round " << round;
  }
  GTEST_FLAG_SET(death_test_style, style);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, GStreamerAssetExitTest,
    ::testing::Values(AssetExitCase{"with_the_asset_loaded", "numbered_two_edits_gap.mp4",
                                    AssetExitMoment::kWithTheAssetLoaded},
                      AssetExitCase{"edited_video_playing", "numbered_two_edits_gap.mp4", AssetExitMoment::kWhilePlaying},
                      AssetExitCase{"right_after_the_item_failed", "no_such_clip.mp4",
                                    AssetExitMoment::kRightAfterTheItemFailed}),
    [](const ::testing::TestParamInfo<AssetExitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora::platform

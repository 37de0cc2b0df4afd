// A host may return from main at any moment: right after an edited video
// started (GStreamer's threads and the pipeline's own, which seeks from edit
// to edit, all running) or right after a source failed. Each child process
// made here does so with its pipeline still alive, and must exit 0.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/media/GStreamerPipeline.h"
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

}  // namespace
}  // namespace plexora::platform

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

constexpr int kExitRounds = 5;
// Only reached when the pipeline misbehaves; the child then exits 3.
constexpr auto kExitChildWait = 30s;
constexpr int kExitChildTimedOut = 3;

// Plays `clip` until `frames` frames came, or until it fails, then leaves
// the process with the pipeline running, as a host returning from main.
[[noreturn]] void exitWhilePlaying(const std::string& clip, int frames) {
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
  const bool reached = changed.wait_for(lock, kExitChildWait, [&] { return failed || framesSeen >= frames; });
  (void)pipeline.release();  // never destroyed: the process ends under it
  std::exit(reached ? 0 : kExitChildTimedOut);
}

TEST(GStreamerPipelineExitTest, AHostReturningWhileAVideoPlaysOrRightAfterItFailedExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    const char* clip;
    int frames;
  } cases[] = {
      // Its edits played by the pipeline's own thread.
      {"an edited video at its first frame", "numbered_two_edits_gap.mp4", 1},
      {"an edited video playing", "numbered_two_edits_gap.mp4", 4},
      {"a plain video playing", "baseline_aac_moov_first.mp4", 4},
      {"a source that fails", "no_such_clip.mp4", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kExitRounds; ++round) {
      EXPECT_EXIT(exitWhilePlaying(c.clip, c.frames), ::testing::ExitedWithCode(0), "") << "round " << round;
    }
  }
}

}  // namespace
}  // namespace plexora::platform

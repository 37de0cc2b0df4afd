// The GStreamer pipeline's running time across a pause asked for while the
// pipeline is on its way back to playing: GStreamer's threads are held at
// the two points that make the order certain (the preroll after a seek, and
// the moment its end is announced, when the way on to playing is set up but
// not yet taken).
#include "platform/media/GStreamerPipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerPipelineReports.h"

namespace plexora::platform {
namespace {

using namespace std::chrono_literals;

const std::string kPipelineTestClip = "baseline_aac_moov_first.mp4";
// Long enough for GStreamer's threads on a loaded machine; only reached when
// the pipeline misbehaves.
constexpr auto kPipelineGenerousWait = 30s;
// What the sinks may hold once prerolled, and more.
constexpr double kPipelinePrerolledDataSeconds = 0.5;
// The clip (1 s) and a little more, in steps the sinks can follow.
constexpr double kPipelineStepSeconds = 0.05;
constexpr int kPipelineClipSteps = 30;

// A point on a GStreamer thread that, once armed, holds the next thread to
// pass until the test lets it go.
class PipelineGate {
 public:
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
    holding_ = false;
    released_ = false;
  }
  // On GStreamer's thread.
  void pass() {
    std::unique_lock lock(mutex_);
    if (!armed_) return;
    armed_ = false;
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kPipelineGenerousWait, [this] { return released_; });
  }
  bool waitUntilHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPipelineGenerousWait, [this] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool holding_ = false;
  bool released_ = false;
};

TEST(GStreamerPipelineTest, APauseOvertakingTheWayBackToPlayingKeepsTheRunningTimeOfTheSeek) {
  const auto clock = std::make_shared<ManualClock>();
  ScopedClock scopedClock(clock);
  plexora::testing::GStreamerPipelineReports reports;
  PipelineGate prerollFrame;
  PipelineGate prerollAnnounced;
  const auto url = URL::fromFilePath(std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + kPipelineTestClip);
  ASSERT_TRUE(url);
  auto pipeline = GStreamerPipeline::create(
      url->absoluteString(),
      [&](const GStreamerPipelineEvent& event) {
        if (event.kind == GStreamerPipelineEvent::Kind::kPrerolled) prerollAnnounced.pass();
        reports.add(event.kind);
      },
      [&](std::shared_ptr<Image>, MediaTime) { prerollFrame.pass(); });
  ASSERT_NE(pipeline, nullptr);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, 1));

  // Played a little, then back to the start while playing: GStreamer goes
  // on to playing by itself once it has prerolled there. The preroll is
  // held while the clock moves on (the base time of the playback before now
  // lies far behind it); the pause comes in just after the preroll was
  // announced, before GStreamer goes on.
  pipeline->setPlaying(true);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPlaying, 1));
  clock->advance(0.1);
  prerollFrame.arm();
  const int prerolls = reports.count(GStreamerPipelineEvent::Kind::kPrerolled);
  ASSERT_TRUE(pipeline->seek(MediaTime::zero(), 1.0));
  ASSERT_TRUE(prerollFrame.waitUntilHolding());
  clock->advance(5.0);
  prerollAnnounced.arm();
  prerollFrame.release();
  ASSERT_TRUE(prerollAnnounced.waitUntilHolding());
  pipeline->setPlaying(false);
  prerollAnnounced.release();
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, prerolls + 1));

  // Playing from the seek: nothing plays ahead of the clock, which stands.
  const int playing = reports.count(GStreamerPipelineEvent::Kind::kPlaying);
  pipeline->setPlaying(true);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPlaying, playing + 1));
  std::this_thread::sleep_for(500ms);
  const auto reached = pipeline->dataEnd();
  ASSERT_TRUE(reached.has_value());
  EXPECT_LT(reached->seconds(), kPipelinePrerolledDataSeconds) << "the sinks ran ahead of the clock";
  EXPECT_EQ(reports.count(GStreamerPipelineEvent::Kind::kEndOfStream), 0);

  // And on to its end as the clock moves.
  for (int step = 0; step < kPipelineClipSteps && reports.count(GStreamerPipelineEvent::Kind::kEndOfStream) == 0;
       ++step) {
    clock->advance(kPipelineStepSeconds);
  }
  EXPECT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kEndOfStream, 1));
  pipeline->stop();
}

}  // namespace
}  // namespace plexora::platform

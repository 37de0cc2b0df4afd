// The sound of an edited clip through the GStreamer pipeline: it follows
// the video's edits to the presentation's end, not only through the first
// edit (where GStreamer's demuxer, left to itself, ends it), and keeps up
// with the clock on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/media/GStreamerPipelineReports.h"
#include "support/NumberedClips.h"

namespace plexora::platform {
namespace {

using namespace std::chrono_literals;

constexpr double kSoundStepSeconds = 0.05;
// An AAC frame at 44.1 kHz, and a little more: the last one the sink gets
// may end short of the presentation's end by less than that.
constexpr double kSoundFrameTolerance = 0.03;
// The sink holds this much ahead of the clock at most, and sound plays no
// later than this behind it.
constexpr double kSoundClockTolerance = 0.5;

class GStreamerPipelineSoundTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GStreamerPipelineSoundTest, FollowsTheEditsToThePresentationsEnd) {
  const auto clock = std::make_shared<ManualClock>();
  ScopedClock scopedClock(clock);
  const std::string path = std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + GetParam();
  const double duration = plexora::testing::numberedClipDuration(plexora::testing::numberedClip(path));
  ASSERT_GT(duration, 0);
  plexora::testing::GStreamerPipelineReports reports;
  const auto url = URL::fromFilePath(path);
  ASSERT_TRUE(url);
  auto pipeline = GStreamerPipeline::create(
      url->absoluteString(), [&](const GStreamerPipelineEvent& event) { reports.add(event.kind); }, nullptr);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, 1));
  if (pipeline->startEdits(1.0)) ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, 2));
  pipeline->setPlaying(true);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPlaying, 1));

  // Halfway, the sound stands about where the clock does.
  double played = 0;
  for (; played < duration / 2; played += kSoundStepSeconds) clock->advance(kSoundStepSeconds);
  const auto deadline = std::chrono::steady_clock::now() + plexora::testing::GStreamerPipelineReports::kGenerousWait;
  while (std::chrono::steady_clock::now() < deadline &&
         (!pipeline->soundDataEnd() || pipeline->soundDataEnd()->seconds() < played - kSoundClockTolerance)) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(pipeline->soundDataEnd().has_value());
  EXPECT_NEAR(pipeline->soundDataEnd()->seconds(), played, kSoundClockTolerance);

  for (; played < duration + 1 && reports.count(GStreamerPipelineEvent::Kind::kEndOfStream) == 0;
       played += kSoundStepSeconds) {
    clock->advance(kSoundStepSeconds);
  }
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kEndOfStream, 1));
  EXPECT_NEAR(pipeline->soundDataEnd()->seconds(), duration, kSoundFrameTolerance);
  EXPECT_EQ(reports.count(GStreamerPipelineEvent::Kind::kError), 0);
  pipeline->stop();
}

INSTANTIATE_TEST_SUITE_P(NumberedClips, GStreamerPipelineSoundTest,
                         ::testing::Values("numbered_source.mp4", "numbered_head_trimmed.mp4",
                                           "numbered_one_edit_inside.mp4", "numbered_two_edits_gap.mp4",
                                           "numbered_three_edits.mp4", "numbered_empty_first.mp4",
                                           "numbered_empty_between.mp4", "numbered_media_twice.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '_');
                           return name;
                         });

}  // namespace
}  // namespace plexora::platform

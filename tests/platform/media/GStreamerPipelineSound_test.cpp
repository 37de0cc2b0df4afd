// The sound of an edited clip through the GStreamer pipeline: it follows
// its own track's edits to the presentation's end, not only through the
// first edit (where GStreamer's demuxer, left to itself, ends it), and
// keeps up with the clock on the way; each sink's segments put its own
// track's media where that track's edits do.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/media/GStreamerPipelineReports.h"
#include "support/NumberedClips.h"
#include "testserver/RangeFile.h"
#include "testserver/TestServer.h"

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

// Where an edit puts its track's media: from `media` seconds of the media
// at `presentation` seconds of the presentation.
struct SoundPlacedEdit {
  double media;
  double presentation;
};

struct SoundPlacedClip {
  const char* name;
  std::vector<SoundPlacedEdit> pictures;
  std::vector<SoundPlacedEdit> sound;
};

void PrintTo(const SoundPlacedClip& clip, std::ostream* out) { *out << clip.name; }

// Where the muxer started each track of the numbered clips: after two
// B-frames at 30 frames a second, after one AAC frame of priming at 44.1 kHz.
constexpr double kSoundPictureDelay = 2.0 / 30;
constexpr double kSoundPriming = 1024.0 / 44100;
// A segment starts a microsecond into its edit; the edits' times are
// rounded to their timescales.
constexpr double kSoundPlacedTolerance = 1e-3;

const SoundPlacedClip kSoundPlacedClips[] = {
    {"numbered_source.mp4", {{kSoundPictureDelay, 0}}, {{kSoundPriming, 0}}},
    {"numbered_three_edits.mp4",
     {{kSoundPictureDelay + 0.2, 0}, {kSoundPictureDelay + 1.5, 0.8}, {kSoundPictureDelay + 2.7, 1.5}},
     {{kSoundPriming + 0.2, 0}, {kSoundPriming + 1.5, 0.8}, {kSoundPriming + 2.7, 1.5}}},
    // Edits on the sound alone: 6 s from media 1.0 s beside pictures with
    // none, which run on to their end.
    {"audio_edit_video_unedited.mp4", {{0, 0}}, {{1.0, 0}}},
    // Tracks out of the order of their IDs: the edited sound (ID 2) after
    // an unedited one (ID 3); a picture track without samples (ID 2) before
    // the edited pictures (ID 1).
    {"numbered_sound_tracks_out_of_order.mp4",
     {{kSoundPictureDelay, 0}, {kSoundPictureDelay + 2.0, 1.0}},
     {{kSoundPriming, 0}, {kSoundPriming + 2.0, 1.0}}},
    {"numbered_empty_picture_track_first.mp4",
     {{kSoundPictureDelay, 0}, {kSoundPictureDelay + 2.0, 1.0}},
     {{kSoundPriming, 0}, {kSoundPriming + 2.0, 1.0}}},
};

// The segments, in order, hold one that puts each edit's media where it
// stands in the presentation.
void expectSoundPlaced(const std::vector<GStreamerSinkSegment>& segments, const std::vector<SoundPlacedEdit>& edits) {
  auto from = segments.begin();
  for (const SoundPlacedEdit& edit : edits) {
    SCOPED_TRACE("the edit of media " + std::to_string(edit.media) + " s at " + std::to_string(edit.presentation) + " s");
    const auto placed = std::find_if(from, segments.end(), [&](const GStreamerSinkSegment& segment) {
      return std::abs(static_cast<double>(segment.start) / 1e9 - edit.media) < kSoundPlacedTolerance &&
             std::abs(static_cast<double>(segment.time) / 1e9 - edit.presentation) < kSoundPlacedTolerance;
    });
    if (placed == segments.end()) {
      std::string seen;
      for (const GStreamerSinkSegment& segment : segments) {
        seen += " [" + std::to_string(static_cast<double>(segment.start) / 1e9) + " at " +
                std::to_string(static_cast<double>(segment.time) / 1e9) + "]";
      }
      ADD_FAILURE() << "no segment places it; the sink's:" << seen;
      return;
    }
    from = placed + 1;
  }
}

class GStreamerPipelineSoundPlacementTest : public ::testing::TestWithParam<std::tuple<SoundPlacedClip, bool>> {};

TEST_P(GStreamerPipelineSoundPlacementTest, EachSinkIsPlacedByItsOwnTracksEdits) {
  const auto clock = std::make_shared<ManualClock>();
  ScopedClock scopedClock(clock);
  const SoundPlacedClip& clip = std::get<0>(GetParam());
  const std::string path = std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + clip.name;
  testserver::TestServer server;
  std::string uri = URL::fromFilePath(path)->absoluteString();
  if (std::get<1>(GetParam())) {
    std::ifstream file(path, std::ios::binary);
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(file),
                                                     std::istreambuf_iterator<char>());
    server.on("/clip.mp4", testserver::serveRangeFile(bytes));
    server.start();
    uri = server.url("clip.mp4");
  }
  plexora::testing::GStreamerPipelineReports reports;
  auto pipeline = GStreamerPipeline::create(
      uri, [&](const GStreamerPipelineEvent& event) { reports.add(event.kind); }, nullptr);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, 1));
  if (pipeline->startEdits(1.0)) ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, 2));
  pipeline->setPlaying(true);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPlaying, 1));
  const double duration = pipeline->duration()->seconds();
  for (double played = 0; played < duration + 1 && reports.count(GStreamerPipelineEvent::Kind::kEndOfStream) == 0;
       played += kSoundStepSeconds) {
    clock->advance(kSoundStepSeconds);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kEndOfStream, 1));
  EXPECT_EQ(reports.count(GStreamerPipelineEvent::Kind::kError), 0);
  {
    SCOPED_TRACE("pictures");
    expectSoundPlaced(pipeline->sinkSegments(false), clip.pictures);
  }
  {
    SCOPED_TRACE("sound");
    expectSoundPlaced(pipeline->sinkSegments(true), clip.sound);
  }
  pipeline->stop();
}

INSTANTIATE_TEST_SUITE_P(EditedClips, GStreamerPipelineSoundPlacementTest,
                         ::testing::Combine(::testing::ValuesIn(kSoundPlacedClips), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SoundPlacedClip, bool>>& info) {
                           std::string name = std::get<0>(info.param).name;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '_');
                           return name + (std::get<1>(info.param) ? "Server" : "File");
                         });

}  // namespace
}  // namespace plexora::platform

// The first picture of an edited clip through the GStreamer pipeline: one
// picture, the frame the edits put at the presentation's start, at 0 and
// nothing from before it. Where the demuxer's own start plays the clip's
// one edit (it runs to the media's end) the first preroll already shows it
// and no seek to the edits' start follows, which would cost a flush and a
// second preroll before the first picture; elsewhere that seek's preroll
// shows it.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/media/GStreamerPipelineReports.h"
#include "support/NumberedClips.h"

namespace plexora::platform {
namespace {

// A frame's time is its edit's start to within this (an edit's first frame
// stands a microsecond into it).
constexpr double kFirstPictureTimeTolerance = 1e-3;

struct FirstPictureCase {
  const char* clip;
  bool seeksToTheEdits;
};

struct ShownPicture {
  int number = -1;
  double seconds = -1;
};

class GStreamerPipelineFirstPictureTest : public ::testing::TestWithParam<FirstPictureCase> {};

TEST_P(GStreamerPipelineFirstPictureTest, IsTheFrameTheEditsPutAtTheStart) {
  const auto clock = std::make_shared<ManualClock>();
  ScopedClock scopedClock(clock);
  const std::string path = std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + GetParam().clip;
  const plexora::testing::NumberedClip media = plexora::testing::numberedClip(path);
  const auto expected = plexora::testing::numberedClipFrameAt(media, 0);
  ASSERT_TRUE(expected.has_value());
  plexora::testing::GStreamerPipelineReports reports;
  std::mutex shownMutex;
  std::vector<ShownPicture> shown;
  const auto url = URL::fromFilePath(path);
  ASSERT_TRUE(url);
  auto pipeline = GStreamerPipeline::create(
      url->absoluteString(), [&](const GStreamerPipelineEvent& event) { reports.add(event.kind); },
      [&](std::shared_ptr<Image> frame, MediaTime time) {
        const int number = plexora::testing::numberedClipFrameNumber(*frame);
        std::lock_guard lock(shownMutex);
        shown.push_back({number, time.seconds()});
      });
  ASSERT_NE(pipeline, nullptr);
  ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, 1));
  EXPECT_EQ(pipeline->startEdits(1.0), GetParam().seeksToTheEdits);
  if (GetParam().seeksToTheEdits) ASSERT_TRUE(reports.waitFor(GStreamerPipelineEvent::Kind::kPrerolled, 2));

  {
    std::lock_guard lock(shownMutex);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().number, *expected);
    EXPECT_NEAR(shown.front().seconds, 0, kFirstPictureTimeTolerance);
  }
  EXPECT_EQ(reports.count(GStreamerPipelineEvent::Kind::kError), 0);
  pipeline->stop();
}

INSTANTIATE_TEST_SUITE_P(NumberedClips, GStreamerPipelineFirstPictureTest,
                         ::testing::Values(FirstPictureCase{"numbered_source.mp4", false},
                                           FirstPictureCase{"numbered_head_trimmed.mp4", false},
                                           FirstPictureCase{"numbered_one_edit_inside.mp4", true},
                                           FirstPictureCase{"numbered_two_edits_gap.mp4", true},
                                           FirstPictureCase{"numbered_three_edits.mp4", true}),
                         [](const ::testing::TestParamInfo<FirstPictureCase>& info) {
                           std::string name = info.param.clip;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '_');
                           return name;
                         });

}  // namespace
}  // namespace plexora::platform

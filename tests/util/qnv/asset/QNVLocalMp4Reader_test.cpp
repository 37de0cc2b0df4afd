// The local movie's video reader started at a time: it reads from the sync
// sample that the frame due there is decoded from, so that the first frame
// shown has its references, also where leading frames of an open group of
// pictures refer to the group before their key frame.
#include "util/qnv/asset/QNVLocalMp4Reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "util/qnv/asset/RemoteMp4Fixture.h"

namespace plexora {
namespace {

using platform::MediaTime;

struct ReaderStart {
  const char* clip;
  double start;
  // The presentation time of the sync sample read first.
  double firstSyncSample;
};

TEST(QNVLocalMp4ReaderTest, VideoIsReadFromTheSyncSamplePresentedLatestByTheFrameDue) {
  // The movie starts at its first frame: key frames at 0, 1, 2 and 3 (at
  // 0.0667 and a second apart in the file, ffprobe). In the open groups the
  // frames at 0.9333 and 0.9667 (and a second later) are decoded after the
  // key frame at 1 but refer to the group before it.
  const ReaderStart starts[] = {
      {"open_gop_no_edits.mp4", 0.9333, 0.0},   {"open_gop_no_edits.mp4", 0.9667, 0.0},
      {"open_gop_no_edits.mp4", 1.9667, 1.0},   {"open_gop_no_edits.mp4", 2.5, 2.0},
      {"closed_gop_no_edits.mp4", 0.9667, 0.0}, {"closed_gop_no_edits.mp4", 1.5, 1.0},
      // An edit from media 1.0 s, the first leading frame of the second
      // group: its key frame (media 1.0667 s) is shown after it, so the run
      // reads from the first group's, presented before the edit.
      {"open_gop_edit_on_leading_frame.mp4", 0.0, -0.9333},
  };
  for (const ReaderStart& row : starts) {
    SCOPED_TRACE(::testing::Message() << row.clip << " from " << row.start);
    const auto movie = QNVLocalMp4Movie::open(testing::testMediaPath(row.clip));
    ASSERT_TRUE(movie->error() == std::nullopt);
    const QNVLocalMp4Track& video = *movie->tracksWithMediaType(QNVMediaType::Video).front();
    QNVLocalMp4TrackReader reader(movie, video);
    reader.setTimeRange(
        platform::MediaTimeRange::make(MediaTime::make(std::llround(row.start * 90000), 90000), movie->duration()));
    ASSERT_TRUE(reader.startReading());
    const std::optional<platform::SampleBuffer> first = reader.copyNextSampleBuffer();
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(first->presentationTimeStamp().seconds(), row.firstSyncSample, 0.001);
  }
}

}  // namespace
}  // namespace plexora

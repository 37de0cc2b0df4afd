#include "platform/media/Mp4EditList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "platform/media/Mp4MovieBoxCollector.h"

namespace plexora::platform {
namespace {

constexpr double kNanoseconds = 1e9;

std::vector<std::uint8_t> editListTestFile(const std::string& name) {
  std::ifstream file(std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The file's movie box as the collector gathers it from reads of `piece`
// bytes each, from the start of the file on.
std::vector<std::uint8_t> movieBoxOf(const std::vector<std::uint8_t>& file, std::size_t piece) {
  Mp4MovieBoxCollector collector;
  for (std::size_t at = 0; at < file.size(); at += piece) {
    const std::size_t count = std::min(piece, file.size() - at);
    if (collector.take(at, std::span<const std::uint8_t>(file).subspan(at, count))) break;
  }
  const auto box = collector.movieBox();
  return {box.begin(), box.end()};
}

const Mp4TrackEdits* videoEdits(const Mp4MovieEdits& movie) {
  const auto video = std::find_if(movie.tracks.begin(), movie.tracks.end(),
                                  [](const Mp4TrackEdits& track) { return track.handler == kMp4VideoHandler; });
  return video == movie.tracks.end() ? nullptr : &*video;
}

// The video's last edit, the movie's duration and the video media's as the
// files were made: a cut made by ffmpeg's copy from 1.0 s, and two edits of
// 3 s, the second from media 5 s, both over 8 s of media.
TEST(Mp4EditListTest, ReadsEachTracksEditsFromTheMovieBoxGatheredInAnyPieces) {
  const struct {
    const char* file;
    std::size_t edits;
    double lastDuration;
    double lastMediaTime;
    double movieDuration;
    double mediaDuration;
  } cases[] = {
      {"copy_cut_1s.mp4", 1, 7.0, 1.0, 7.0, 8.0},
      {"audio_two_edits_gap.mp4", 2, 3.0, 5.0, 6.0, 8.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> file = editListTestFile(c.file);
    ASSERT_FALSE(file.empty());
    const std::vector<std::uint8_t> movieBox = movieBoxOf(file, file.size());
    ASSERT_FALSE(movieBox.empty());
    for (const std::size_t piece : {std::size_t{7}, std::size_t{1000}}) {
      EXPECT_EQ(movieBoxOf(file, piece), movieBox) << "pieces of " << piece;
    }
    const auto movie = readMp4MovieEdits(movieBox);
    ASSERT_TRUE(movie.has_value());
    const Mp4TrackEdits* video = videoEdits(*movie);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->edits.size(), c.edits);
    EXPECT_NEAR(video->edits.back().durationNanoseconds / kNanoseconds, c.lastDuration, 0.02);
    EXPECT_NEAR(video->edits.back().mediaTimeNanoseconds / kNanoseconds, c.lastMediaTime, 0.1);
    EXPECT_NEAR(movie->durationNanoseconds / kNanoseconds, c.movieDuration, 0.02);
    EXPECT_NEAR(video->mediaDurationNanoseconds / kNanoseconds, c.mediaDuration, 0.02);
  }
}

// The media ends where its last sample does: the pictures two frames of
// B-frame delay past the media header's duration, the sound (no
// composition offsets) at it.
TEST(Mp4EditListTest, EachTracksMediaEndsWhereItsLastSampleDoes) {
  const auto movie = readMp4MovieEdits(movieBoxOf(editListTestFile("numbered_source.mp4"), 4096));
  ASSERT_TRUE(movie.has_value());
  ASSERT_EQ(movie->tracks.size(), 2u);
  const Mp4TrackEdits* video = videoEdits(*movie);
  ASSERT_NE(video, nullptr);
  EXPECT_NEAR(video->mediaDurationNanoseconds / kNanoseconds, 4.0, 1e-6);
  EXPECT_NEAR(video->mediaEndNanoseconds / kNanoseconds, 4.0 + 2.0 / 30, 1e-6);
  const Mp4TrackEdits& sound = movie->tracks[video == &movie->tracks[0] ? 1 : 0];
  EXPECT_EQ(sound.handler, kMp4SoundHandler);
  EXPECT_EQ(sound.mediaEndNanoseconds, sound.mediaDurationNanoseconds);
  EXPECT_NEAR(sound.mediaEndNanoseconds / kNanoseconds, 177424.0 / 44100, 1e-6);
}

// A movie header whose duration is all ones states none.
TEST(Mp4EditListTest, ADurationOfAllOnesIsNone) {
  std::vector<std::uint8_t> movieBox = movieBoxOf(editListTestFile("audio_two_edits_gap.mp4"), 4096);
  const char kMovieHeader[] = {'m', 'v', 'h', 'd'};
  const auto header = std::search(movieBox.begin(), movieBox.end(), std::begin(kMovieHeader), std::end(kMovieHeader));
  ASSERT_NE(header, movieBox.end());
  const auto type = static_cast<std::size_t>(header - movieBox.begin());
  ASSERT_EQ(movieBox[type + 4], 0) << "a version 0 header: times of 4 bytes";
  // After the type: version and flags, two times, the timescale.
  std::memset(movieBox.data() + type + 4 + 4 + 8 + 4, 0xff, 4);
  const auto movie = readMp4MovieEdits(movieBox);
  ASSERT_TRUE(movie.has_value());
  EXPECT_EQ(movie->durationNanoseconds, 0);
  ASSERT_NE(videoEdits(*movie), nullptr);
  EXPECT_EQ(videoEdits(*movie)->edits.size(), 2u);
}

// A movie box cut anywhere, or whose edit list counts more entries than it
// holds, is no movie box to read edits from.
TEST(Mp4EditListTest, LengthsAndCountsPastTheBytesAreRefused) {
  const std::vector<std::uint8_t> movieBox = movieBoxOf(editListTestFile("audio_two_edits_gap.mp4"), 4096);
  ASSERT_TRUE(readMp4MovieEdits(movieBox).has_value());
  for (std::size_t size = 0; size < movieBox.size(); ++size) {
    EXPECT_FALSE(readMp4MovieEdits(std::span(movieBox).first(size)).has_value()) << "cut to " << size;
  }
  const char kEditList[] = {'e', 'l', 's', 't'};
  const auto list = std::search(movieBox.begin(), movieBox.end(), std::begin(kEditList), std::end(kEditList));
  ASSERT_NE(list, movieBox.end());
  std::vector<std::uint8_t> counted = movieBox;
  // After the type come the version and flags, then the entry count.
  const auto count = static_cast<std::size_t>(list - movieBox.begin()) + 8;
  std::memset(counted.data() + count, 0xff, 4);
  EXPECT_FALSE(readMp4MovieEdits(counted).has_value());
}

}  // namespace
}  // namespace plexora::platform

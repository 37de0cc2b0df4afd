#include "platform/media/Mp4EditHiding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/Mp4EditList.h"
#include "platform/media/Mp4MovieBoxCollector.h"

namespace plexora::platform {
namespace {

std::vector<std::uint8_t> editHidingMovieBox(const std::string& name) {
  std::ifstream file(std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + name, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  Mp4MovieBoxCollector collector;
  collector.take(0, bytes);
  const auto box = collector.movieBox();
  return {box.begin(), box.end()};
}

// A box of `type` around `payload`.
std::vector<std::uint8_t> editHidingBox(const char (&type)[5], const std::vector<std::uint8_t>& payload) {
  const auto size = static_cast<std::uint32_t>(8 + payload.size());
  std::vector<std::uint8_t> box = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                   static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), payload.begin(), payload.end());
  return box;
}

void editHidingPut(std::vector<std::uint8_t>& bytes, std::uint64_t value, int byteCount) {
  for (int byte = byteCount - 1; byte >= 0; --byte) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
}

// A movie or media header's payload: version, flags, two times, the
// timescale and the duration; a movie header's 80 bytes of rate, volume,
// matrix and next track follow as zeros.
std::vector<std::uint8_t> editHidingHeader(bool wide, std::uint32_t timescale, std::uint64_t duration,
                                           std::size_t trailing) {
  std::vector<std::uint8_t> payload = {static_cast<std::uint8_t>(wide ? 1 : 0), 0, 0, 0};
  payload.resize(payload.size() + (wide ? 16 : 8));
  editHidingPut(payload, timescale, 4);
  editHidingPut(payload, duration, wide ? 8 : 4);
  payload.resize(payload.size() + trailing);
  return payload;
}

constexpr std::uint32_t kEditHidingMovieTimescale = 1000;
constexpr std::uint32_t kEditHidingMediaTimescale = 15360;

// A movie box whose tracks each hold an edit list and a media of the given
// duration in media units, or no media header where none is given.
std::vector<std::uint8_t> editHidingMovie(bool wide, std::uint64_t movieDuration,
                                          const std::vector<std::optional<std::uint64_t>>& media) {
  std::vector<std::uint8_t> children = editHidingBox("mvhd", editHidingHeader(wide, kEditHidingMovieTimescale,
                                                                              movieDuration, 80));
  for (const auto& duration : media) {
    std::vector<std::uint8_t> edit = {0, 0, 0, 0, 0, 0, 0, 1};
    editHidingPut(edit, movieDuration, 4);
    editHidingPut(edit, 0, 4);
    editHidingPut(edit, 0x00010000, 4);
    std::vector<std::uint8_t> track = editHidingBox("edts", editHidingBox("elst", edit));
    const auto mediaBox =
        editHidingBox("mdia", duration ? editHidingBox("mdhd", editHidingHeader(wide, kEditHidingMediaTimescale,
                                                                                *duration, 4))
                                       : editHidingBox("hdlr", std::vector<std::uint8_t>(24)));
    track.insert(track.end(), mediaBox.begin(), mediaBox.end());
    const auto trackBox = editHidingBox("trak", track);
    children.insert(children.end(), trackBox.begin(), trackBox.end());
  }
  return editHidingBox("moov", children);
}

// The movie header's duration: the movie box's first child.
std::uint64_t editHidingMovieDuration(std::span<const std::uint8_t> movie, bool wide) {
  const std::size_t at = 8 + 8 + 4 + (wide ? 16 : 8) + 4;
  std::uint64_t duration = 0;
  for (std::size_t byte = 0; byte < (wide ? 8u : 4u); ++byte) duration = duration << 8 | movie[at + byte];
  return duration;
}

// The movie lasts a unit past its longest media whatever its header
// stated: a clip looped by its edits states many times its media, and a
// demuxer that sees a movie so much longer than a track drops the track.
TEST(Mp4EditHidingTest, TheMovieLastsAUnitPastItsLongestMedia) {
  constexpr std::uint64_t kTwoSeconds = 2 * kEditHidingMediaTimescale;
  constexpr std::uint64_t kTwoAndAHalfSeconds = kTwoSeconds + kEditHidingMediaTimescale / 2;
  const struct {
    const char* name;
    bool wide;
    std::uint64_t stated;
    std::vector<std::optional<std::uint64_t>> media;
    std::uint64_t expected;
  } cases[] = {
      {"looped six times over", false, 12000, {kTwoSeconds}, 2001},
      {"looped six times over, 64-bit headers", true, 12000, {kTwoSeconds}, 2001},
      {"shorter than its media", false, 1500, {kTwoSeconds}, 2001},
      {"as long as its media", false, 2000, {kTwoSeconds}, 2001},
      {"the longer of two tracks", false, 12000, {kTwoSeconds, kTwoAndAHalfSeconds}, 2501},
      {"a part of a unit rounds up", false, 12000, {kTwoSeconds + 1}, 2002},
      {"a track without a media header counts for nothing", false, 12000, {std::nullopt, kTwoSeconds}, 2001},
      {"no media header at all keeps the stated", false, 12000, {std::nullopt}, 12000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto movie = editHidingMovie(c.wide, c.stated, c.media);
    const auto hidden = hideMp4EditLists(movie);
    ASSERT_TRUE(hidden.has_value());
    ASSERT_EQ(hidden->size(), movie.size());
    EXPECT_EQ(editHidingMovieDuration(*hidden, c.wide), c.expected);
  }
}

// Every track's edits are gone and nothing else moved: the box keeps its
// size, and only the edit boxes' types and the movie's duration differ.
TEST(Mp4EditHidingTest, EditListsBecomeFreeBoxesAndTheMovieOutlastsItsMedia) {
  for (const char* clip : {"numbered_three_edits.mp4", "numbered_empty_first.mp4", "numbered_head_trimmed.mp4"}) {
    SCOPED_TRACE(clip);
    const auto box = editHidingMovieBox(clip);
    ASSERT_FALSE(box.empty());
    const auto before = readMp4MovieEdits(box);
    ASSERT_TRUE(before.has_value());
    const auto hidden = hideMp4EditLists(box);
    ASSERT_TRUE(hidden.has_value());
    ASSERT_EQ(hidden->size(), box.size());
    const auto after = readMp4MovieEdits(*hidden);
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->tracks.size(), before->tracks.size());
    for (const auto& track : after->tracks) EXPECT_TRUE(track.edits.empty());
    size_t changed = 0;
    for (size_t at = 0; at < box.size(); ++at) changed += box[at] != (*hidden)[at] ? 1 : 0;
    // 'edts' to 'free' differs in 4 bytes per track, the duration in 4 at most.
    EXPECT_LE(changed, 4 * before->tracks.size() + 4);
    EXPECT_GE(changed, 3 * before->tracks.size());
  }
}

TEST(Mp4EditHidingTest, WhatIsNoMovieBoxIsRefused) {
  const auto box = editHidingMovieBox("numbered_three_edits.mp4");
  ASSERT_GT(box.size(), 16u);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"cut short", std::vector<std::uint8_t>(box.begin(), box.end() - 1)},
      {"a free box", [&] {
         auto bytes = box;
         bytes[4] = 'f', bytes[5] = 'r', bytes[6] = 'e', bytes[7] = 'e';
         return bytes;
       }()},
      {"a movie box with no header", {0, 0, 0, 8, 'm', 'o', 'o', 'v'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(hideMp4EditLists(c.bytes).has_value());
  }
}

}  // namespace
}  // namespace plexora::platform

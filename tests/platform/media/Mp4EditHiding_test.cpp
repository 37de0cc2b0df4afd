#include "platform/media/Mp4EditHiding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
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

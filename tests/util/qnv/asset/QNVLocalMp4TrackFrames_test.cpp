// The mapping of a track's media times onto the timeline through its edit
// list, which the local and the remote MP4 assets both present frames by:
// a time outside every edit keeps its distance from the first edit and is
// not shown.
#include "util/qnv/asset/QNVLocalMp4TrackFrames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "util/qnv/mp4/QNVMp4SampleTables.h"

namespace plexora {
namespace {

struct PresentedCase {
  const char* shape;
  std::vector<QNVMP4EditListEntry> edits;
  int64_t mediaTime;
  int64_t time;
  bool shown;
};

TEST(QNVLocalMp4TrackFramesTest, MediaTimesMapOntoTheTimelineThroughTheEdits) {
  // A cut one second into 15360-unit video (plus two frames of B-frame
  // delay), seven seconds long in a 1000-unit movie; a one-second empty
  // edit before the media; an edit running to the end of the media.
  const std::vector<QNVMP4EditListEntry> cut = {{7000, 16384, 0x10000}};
  const std::vector<QNVMP4EditListEntry> delayed = {{1000, -1, 0x10000}, {7000, 1024, 0x10000}};
  const std::vector<QNVMP4EditListEntry> open = {{0, 1024, 0x10000}};
  const PresentedCase cases[] = {
      {"no edits", {}, 5000, 5000, true},
      {"cut: the key frame before the edit", cut, 1024, -15360, false},
      {"cut: the last frame before the edit", cut, 15872, -512, false},
      {"cut: the edit's start", cut, 16384, 0, true},
      {"cut: inside", cut, 47104, 30720, true},
      {"cut: the edit's last unit", cut, 16384 + 107519, 107519, true},
      {"cut: past the edit's end", cut, 16384 + 107520, 107520, false},
      {"delayed: the priming", delayed, 0, 15360 - 1024, false},
      {"delayed: the edit's start", delayed, 1024, 15360, true},
      {"open: far into the media", open, 1'000'000, 1'000'000 - 1024, true},
  };
  for (const PresentedCase& c : cases) {
    const auto durations = editDurationsInMediaTime(c.edits, 15360, 1000);
    const QNVPresentedTime presented = presentMediaTime(c.mediaTime, c.edits, durations);
    EXPECT_EQ(presented.time, c.time) << c.shape;
    EXPECT_EQ(presented.shown, c.shown) << c.shape;
  }

  EXPECT_EQ(editsEndOnTimeline(editDurationsInMediaTime(cut, 15360, 1000)), std::optional<int64_t>(107520));
  EXPECT_EQ(editsEndOnTimeline(editDurationsInMediaTime(delayed, 15360, 1000)), std::optional<int64_t>(15360 + 107520));
  EXPECT_EQ(editsEndOnTimeline(editDurationsInMediaTime(open, 15360, 1000)), std::nullopt) << "runs to the end";
  EXPECT_EQ(editsEndOnTimeline({}), std::nullopt) << "no edits";
}

}  // namespace
}  // namespace plexora

// The mapping of a track's media times onto the timeline through its edit
// list, which the local and the remote MP4 assets both present frames by:
// a time outside every edit keeps its distance from the first edit and is
// not shown. And the order both hand video frames to the decoder in: edit
// by edit, each from the sync sample before its first frame.
#include "util/qnv/asset/QNVLocalMp4TrackFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <tuple>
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
    const std::vector<QNVPresentedTime> all = presentMediaTimes({c.mediaTime, c.mediaTime}, c.edits, durations);
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[1].time, c.time) << c.shape << ", all at once";
    EXPECT_EQ(all[1].shown, c.shown) << c.shape << ", all at once";
  }

  EXPECT_EQ(editsEndOnTimeline(editDurationsInMediaTime(cut, 15360, 1000)), std::optional<int64_t>(107520));
  EXPECT_EQ(editsEndOnTimeline(editDurationsInMediaTime(delayed, 15360, 1000)), std::optional<int64_t>(15360 + 107520));
  EXPECT_EQ(editsEndOnTimeline(editDurationsInMediaTime(open, 15360, 1000)), std::nullopt) << "runs to the end";
  EXPECT_EQ(editsEndOnTimeline({}), std::nullopt) << "no edits";
}

struct DecodeOrderCase {
  const char* shape;
  std::vector<int64_t> mediaTimes;
  std::vector<bool> sync;
  // Segment durations and media times in one unit a frame, the movie's
  // timescale the media's.
  std::vector<QNVMP4EditListEntry> edits;
  std::vector<QNVEditedFrame> order;
};

// (frame, time, shown), which GoogleTest compares and prints.
std::vector<std::tuple<uint32_t, int64_t, bool>> asTuples(const std::vector<QNVEditedFrame>& order) {
  std::vector<std::tuple<uint32_t, int64_t, bool>> tuples;
  for (const QNVEditedFrame& edited : order) tuples.emplace_back(edited.frame, edited.time, edited.shown);
  return tuples;
}

TEST(QNVLocalMp4TrackFramesTest, VideoIsDecodedEditByEditFromTheSyncSampleBeforeEach) {
  // Twelve frames, one unit each, decode order presentation order, sync
  // samples every four.
  const std::vector<int64_t> twelve = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::vector<bool> everyFour = {true, false, false, false, true,  false,
                                       false, false, true, false, false, false};
  // B-frames: a reference decoded before the frames it is shown after.
  const std::vector<int64_t> reordered = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8};
  const std::vector<bool> firstOnly = {true, false, false, false, false, false, false, false, false, false};
  const DecodeOrderCase cases[] = {
      {"no edits", {0, 1, 2}, {true, false, false}, {}, {{0, 0, true}, {1, 1, true}, {2, 2, true}}},
      {"two edits with a gap, the second inside a group of pictures",
       twelve,
       everyFour,
       {{3, 0, 0x10000}, {2, 6, 0x10000}},
       {{0, 0, true}, {1, 1, true}, {2, 2, true}, {4, 1, false}, {5, 2, false}, {6, 3, true}, {7, 4, true}}},
      {"a cut tail", twelve, everyFour, {{5, 0, 0x10000}}, {{0, 0, true}, {1, 1, true}, {2, 2, true}, {3, 3, true},
                                                            {4, 4, true}}},
      {"an empty edit, then one to the end of the media",
       twelve,
       everyFour,
       {{2, -1, 0x10000}, {0, 9, 0x10000}},
       {{8, 1, false}, {9, 2, true}, {10, 3, true}, {11, 4, true}}},
      {"edits that show the media in turn are decoded on, not each from its sync sample",
       twelve,
       everyFour,
       {{2, 0, 0x10000}, {1, 2, 0x10000}, {2, 3, 0x10000}, {2, 6, 0x10000}},
       {{0, 0, true}, {1, 1, true}, {2, 2, true}, {3, 3, true}, {4, 4, true}, {5, 4, false}, {6, 5, true},
        {7, 6, true}}},
      {"the same media twice",
       twelve,
       everyFour,
       {{2, 4, 0x10000}, {2, 4, 0x10000}},
       {{4, 0, true}, {5, 1, true}, {4, 2, true}, {5, 3, true}}},
      {"an edit past the media shows nothing", twelve, everyFour, {{2, 0, 0x10000}, {2, 20, 0x10000}},
       {{0, 0, true}, {1, 1, true}}},
      {"an edit on a leading frame of an open group of pictures starts at the key frame presented before it",
       {0, 3, 1, 2, 6, 4, 5, 9, 7, 8},
       {true, false, false, false, true, false, false, false, false, false},
       {{3, 4, 0x10000}},
       {{0, -4, false}, {1, -1, false}, {2, -3, false}, {3, -2, false}, {4, 2, true}, {5, 0, true}, {6, 1, true}}},
      {"an edit behind sync samples presented after it starts at the last decoded before it and presented by it",
       {0, 1, 2, 9, 10, 5, 6},
       {true, false, true, true, true, false, false},
       {{2, 5, 0x10000}},
       {{2, -3, false}, {3, 4, false}, {4, 5, false}, {5, 0, true}, {6, 1, true}}},
      {"an edit that goes on from the frame the edit before shows last shows it on from there",
       twelve,
       everyFour,
       {{2, 0, 0x10000}, {2, 1, 0x10000}},
       {{0, 0, true}, {1, 1, true}, {2, 3, true}}},
      {"a cut tail keeps the reference its last frames need",
       reordered,
       firstOnly,
       {{6, 0, 0x10000}},
       {{0, 0, true}, {1, 3, true}, {2, 1, true}, {3, 2, true}, {4, 6, false}, {5, 4, true}, {6, 5, true}}},
      {"edits that follow on over B-frames go out as one edit does, each reference shown in the edit after it is "
       "decoded",
       reordered,
       firstOnly,
       {{3, 0, 0x10000}, {3, 3, 0x10000}, {3, 6, 0x10000}},
       {{0, 0, true}, {1, 3, true}, {2, 1, true}, {3, 2, true}, {4, 6, true}, {5, 4, true}, {6, 5, true},
        {7, 9, false}, {8, 7, true}, {9, 8, true}}},
      {"an edit that goes on from the frame the edit before shows last, over B-frames",
       reordered,
       firstOnly,
       {{3, 0, 0x10000}, {3, 2, 0x10000}},
       {{0, 0, true}, {1, 4, true}, {2, 1, true}, {3, 2, true}, {4, 7, false}, {5, 5, true}}},
  };
  for (const DecodeOrderCase& c : cases) {
    const auto durations = editDurationsInMediaTime(c.edits, 30, 30);
    const auto order = editedDecodeOrder(c.mediaTimes, c.sync, c.edits, durations);
    ASSERT_TRUE(order.has_value()) << c.shape;
    EXPECT_EQ(asTuples(*order), asTuples(c.order)) << c.shape;
  }
}

// Edits a fraction of a media unit long: 2 ms and 1 ms in a 1000-unit
// movie over 15360-unit media (30.72 and 15.36 units). Each edit's length
// on its own loses the fraction; their sum, and where each starts, do not.
TEST(QNVLocalMp4TrackFramesTest, ManyShortEditsAddUpToTheirWholeLength) {
  struct ShortEdits {
    size_t count;
    uint64_t milliseconds;
    int64_t end;
  };
  for (const ShortEdits& row : {ShortEdits{4000, 2, 8 * 15360}, ShortEdits{16000, 1, 16 * 15360},
                                ShortEdits{1000, 8, 8 * 15360}}) {
    SCOPED_TRACE(::testing::Message() << row.count << " edits of " << row.milliseconds << " ms");
    std::vector<QNVMP4EditListEntry> edits;
    for (size_t i = 0; i < row.count; ++i) {
      // Each media time rounded to the nearest unit, as the test media's
      // script writes it.
      edits.push_back({row.milliseconds, static_cast<int64_t>((i * row.milliseconds * 15360 + 500) / 1000), 0x10000});
    }
    const auto durations = editDurationsInMediaTime(edits, 15360, 1000);
    EXPECT_EQ(editsEndOnTimeline(durations), std::optional<int64_t>(row.end));
    // The frame at media 5 s (76800) is shown where it lies in the media, to
    // within the unit that the media times' rounding and the timeline's
    // truncation may set apart.
    EXPECT_NEAR(presentMediaTime(76800, edits, durations).time, 76800, 1);
  }
}

// 8 s at 30 frames a second in a 15360-unit media: 240 frames at 512
// units, a sync sample every 30.
struct EightSecondsOfFrames {
  EightSecondsOfFrames() {
    for (int64_t frame = 0; frame < 240; ++frame) {
      mediaTimes.push_back(frame * 512);
      sync.push_back(frame % 30 == 0);
    }
  }
  std::vector<int64_t> mediaTimes;
  std::vector<bool> sync;
};

// Sixteen thousand edits of 1 ms over 8 s of media twice: each edit's
// media start is rounded to a whole unit, its length is the exact running
// sum's, so about every thirtieth edit starts a unit before the one before
// ends, on the frame that one shows last. The frames go out once through
// each showing, in order, each shown at its time in it.
TEST(QNVLocalMp4TrackFramesTest, EditsThatOverlapByAUnitShowEachFrameOnceInOneRun) {
  const EightSecondsOfFrames track;
  const std::vector<int64_t>& mediaTimes = track.mediaTimes;
  const std::vector<bool>& sync = track.sync;
  std::vector<QNVMP4EditListEntry> edits;
  for (int64_t i = 0; i < 16000; ++i) edits.push_back({1, ((i % 8000) * 15360 + 500) / 1000, 0x10000});
  const std::vector<QNVEditedFrame> order =
      editedDecodeOrder(mediaTimes, sync, edits, editDurationsInMediaTime(edits, 15360, 1000)).value_or(
          std::vector<QNVEditedFrame>{});
  ASSERT_EQ(order.size(), 480U) << "each frame decoded once a showing";
  size_t wrong = 0;
  for (size_t position = 0; position < order.size(); ++position) {
    const auto frame = static_cast<uint32_t>(position % 240);
    const int64_t time = static_cast<int64_t>(position / 240) * 8 * 15360 + mediaTimes[frame];
    const QNVEditedFrame& edited = order[position];
    if (edited.frame == frame && edited.shown && std::abs(edited.time - time) <= 1) continue;
    if (wrong++ < 4) {
      ADD_FAILURE() << "position " << position << ": frame " << edited.frame << " at " << edited.time
                    << (edited.shown ? " shown" : " hidden") << ", frame " << frame << " due at " << time;
    }
  }
  EXPECT_EQ(wrong, 0U);
}

// One-frame edits, each from where the one before ends, over a track whose
// only sync sample is its first frame: each goes on from the run before,
// found without walking back to that sync sample, which made laying them
// out grow with the square of their count.
TEST(QNVLocalMp4TrackFramesTest, OneFrameEditsOverOneSyncSampleLayOutInTimeLinearInTheirCount) {
  constexpr int64_t kFrames = 30'000;
  constexpr int64_t kFrameUnits = 512;
  // Forty times what the sanitized build takes on a busy machine, room for
  // ThreadSanitizer on two shared cores; going back to the sync sample per
  // edit takes almost a minute there.
  constexpr auto kBound = std::chrono::seconds(15);
  std::vector<int64_t> mediaTimes;
  std::vector<bool> sync;
  std::vector<QNVMP4EditListEntry> edits;
  for (int64_t frame = 0; frame < kFrames; ++frame) {
    mediaTimes.push_back(frame * kFrameUnits);
    sync.push_back(frame == 0);
    edits.push_back({kFrameUnits, frame * kFrameUnits, 0x10000});
  }
  const auto durations = editDurationsInMediaTime(edits, 15360, 15360);
  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::vector<QNVEditedFrame>> order = editedDecodeOrder(mediaTimes, sync, edits, durations);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(order.has_value());
  ASSERT_EQ(order->size(), static_cast<size_t>(kFrames)) << "each frame decoded once";
  for (int64_t position = 0; position < kFrames; ++position) {
    const QNVEditedFrame& edited = (*order)[static_cast<size_t>(position)];
    ASSERT_TRUE(edited.frame == position && edited.time == position * kFrameUnits && edited.shown)
        << "position " << position << ": frame " << edited.frame << " at " << edited.time;
  }
  EXPECT_LT(took, kBound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// One-frame edits over frames decoded after many sync samples that are all
// presented later than them: each edit's sync sample is the first frame,
// before all of those, and each run after the first goes on from the one
// before. Finding it must not pass each of those sync samples again per
// edit, which made laying the edits out cost their count times the sync
// samples'.
TEST(QNVLocalMp4TrackFramesTest, OneFrameEditsBehindManyLaterSyncSamplesLayOutInTimeLinearInTheirCount) {
  constexpr int64_t kLaterSyncSamples = 50'000;
  constexpr int64_t kShownFrames = 50'000;
  constexpr int64_t kFrameUnits = 512;
  // Passing the sync samples per edit took a minute and a half in the
  // sanitized build on a busy machine, laying the edits out with the search
  // about a second there.
  constexpr auto kBound = std::chrono::seconds(15);
  // Decode order: the first sync sample at 0, the later ones presented
  // after every frame shown, then the frames shown at 1 to kShownFrames.
  std::vector<int64_t> mediaTimes = {0};
  std::vector<bool> sync = {true};
  for (int64_t later = 0; later < kLaterSyncSamples; ++later) {
    mediaTimes.push_back((kShownFrames + 1 + later) * kFrameUnits);
    sync.push_back(true);
  }
  std::vector<QNVMP4EditListEntry> edits;
  for (int64_t shown = 1; shown <= kShownFrames; ++shown) {
    mediaTimes.push_back(shown * kFrameUnits);
    sync.push_back(false);
    edits.push_back({kFrameUnits, shown * kFrameUnits, 0x10000});
  }
  const auto durations = editDurationsInMediaTime(edits, 15360, 15360);
  const auto started = std::chrono::steady_clock::now();
  const std::optional<std::vector<QNVEditedFrame>> order = editedDecodeOrder(mediaTimes, sync, edits, durations);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(order.has_value());
  ASSERT_EQ(order->size(), mediaTimes.size()) << "each frame decoded once";
  for (size_t position = 0; position < order->size(); ++position) {
    const QNVEditedFrame& edited = (*order)[position];
    const bool shown = position > static_cast<size_t>(kLaterSyncSamples);
    const int64_t time = mediaTimes[position] - kFrameUnits;
    ASSERT_TRUE(edited.frame == position && edited.time == time && edited.shown == shown)
        << "position " << position << ": frame " << edited.frame << " at " << edited.time
        << (edited.shown ? " shown" : " hidden");
  }
  EXPECT_LT(took, kBound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// Edits that show the whole track again and again would have it decoded
// far more often than the file holds it: refused past a bound, while
// thousands of short edits over the media twice stay well within it.
TEST(QNVLocalMp4TrackFramesTest, DecodeOrdersFarLongerThanTheTrackDoNotFit) {
  const EightSecondsOfFrames track;
  const std::vector<int64_t>& mediaTimes = track.mediaTimes;
  const std::vector<bool>& sync = track.sync;
  const auto fits = [&](const std::vector<QNVMP4EditListEntry>& edits) {
    return editedDecodeOrder(mediaTimes, sync, edits, editDurationsInMediaTime(edits, 15360, 1000)).has_value();
  };
  const std::vector<QNVMP4EditListEntry> whole(5000, {8000, 0, 0x10000});
  EXPECT_FALSE(fits(whole)) << "1.2 million frames of 240";
  EXPECT_TRUE(fits(std::vector<QNVMP4EditListEntry>(4000, {8000, 0, 0x10000}))) << "under the ceiling";
  std::vector<QNVMP4EditListEntry> twice;
  for (int64_t i = 0; i < 16000; ++i) twice.push_back({1, ((i % 8000) * 15360 + 500) / 1000, 0x10000});
  EXPECT_TRUE(fits(twice));
  EXPECT_EQ(maxEditedDecodeOrderLength(240), size_t{1} << 20);
  EXPECT_EQ(maxEditedDecodeOrderLength(size_t{1} << 20), size_t{16} << 20);
}

}  // namespace
}  // namespace plexora

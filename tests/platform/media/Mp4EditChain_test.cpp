/*
 * Checks how Mp4EditChain turns each track's MP4 edit list into a timeline of steps. Each step
 * holds one span per track: where that track's media starts and stops, and where that media begins
 * on the presentation clock. `of` builds the chain or returns none, `stepFrom` maps a presentation
 * time to the step that covers it, and `next` walks on until the step marked last. The helpers
 * build movies from millisecond figures and compare spans in nanoseconds, the unit of every time
 * in the chain. The cases cover empty edits, repeated and joined media, per-track edits, cuts at
 * the media's or header's end, unplayable lists and values near the largest int64.
 */
#include "platform/media/Mp4EditChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plexora::platform {
namespace {

// Nanoseconds in a millisecond. Every Mp4Edit, media and span time here is in nanoseconds, so 2000
// * kMs is two seconds.
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kToTheEnd = Mp4TrackSpan::kToTheEnd;

// A track's part of a step in milliseconds; a stop of kToTheEnd stays so.
struct EditChainPart {
  // Each field is multiplied by kMs before it is compared with Mp4TrackSpan's mediaStart,
  // mediaStop and presentationStart.
  std::int64_t mediaStartMs;
  std::int64_t mediaStopMs;
  std::int64_t presentationStartMs;
};

// The media duration defaults to 8000 ms. Any further Mp4TrackEdits field is value-initialized by
// this brace list, so cases that need one spell the whole track out.
Mp4TrackEdits editChainVideo(std::vector<Mp4Edit> edits, std::int64_t mediaMs = 8000) {
  return {kMp4VideoHandler, std::move(edits), mediaMs * kMs};
}

Mp4TrackEdits editChainSound(std::vector<Mp4Edit> edits, std::int64_t mediaMs = 8000) {
  return {kMp4SoundHandler, std::move(edits), mediaMs * kMs};
}

// The header duration defaults to 0. The chains built with that default last exactly as long as
// their edits, so 0 bounds nothing.
Mp4MovieEdits editChainMovie(std::vector<Mp4TrackEdits> tracks, std::int64_t headerMs = 0) {
  return {headerMs * kMs, std::move(tracks)};
}

// An absent part means the track shows nothing in this step. The size is asserted first so that
// the indexing below stays in range.
void expectEditChainParts(const Mp4EditStep& step, const std::vector<std::optional<EditChainPart>>& parts) {
  ASSERT_EQ(step.tracks.size(), parts.size());
  for (std::size_t track = 0; track < parts.size(); ++track) {
    SCOPED_TRACE("track " + std::to_string(track));
    const Mp4TrackSpan& span = step.tracks[track];
    ASSERT_EQ(span.shows, parts[track].has_value());
    if (!parts[track]) continue;
    EXPECT_EQ(span.mediaStart, parts[track]->mediaStartMs * kMs);
    // kToTheEnd is compared as it is rather than scaled, because it is a marker and not a count of
    // milliseconds.
    EXPECT_EQ(span.mediaStop,
              parts[track]->mediaStopMs == kToTheEnd ? kToTheEnd : parts[track]->mediaStopMs * kMs);
    EXPECT_EQ(span.presentationStart, parts[track]->presentationStartMs * kMs);
  }
}

// Each case is one where `of` gives no chain at all. They are: no edits, a single edit from media
// time 0, only empty edits, an INT64_MAX duration with a further edit, a handler that is neither
// video nor sound, media times all past the 8000 ms media, and media that would begin only after
// the 3000 ms header ends.
TEST(Mp4EditChainTest, EditsTheDemuxerReadsRightNeedNoChain) {
  const struct {
    const char* name;
    Mp4MovieEdits movie;
  } cases[] = {
      {"no edits", editChainMovie({editChainVideo({}), editChainSound({})})},
      {"one edit from the start", editChainMovie({editChainVideo({{2000 * kMs, 0}}), editChainSound({})})},
      {"only an empty edit", editChainMovie({editChainVideo({{2000 * kMs, Mp4Edit::kEmpty}})})},
      {"a duration past what nanoseconds hold", editChainMovie({editChainVideo({{INT64_MAX, 5 * kMs}, {1, 0}})})},
      {"edits on a track neither pictures nor sound", editChainMovie({{0x74657874, {{1000 * kMs, 500 * kMs}}, 0}})},
      {"every edit past the media", editChainMovie({editChainVideo({{1000 * kMs, 9000 * kMs}, {1, 8500 * kMs}})})},
      {"every edit that shows media past the movie header's end",
       editChainMovie({editChainVideo({{5000 * kMs, Mp4Edit::kEmpty}, {1000 * kMs, 0}})}, 3000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Mp4EditChain::of(c.movie).has_value());
  }
}

TEST(Mp4EditChainTest, EachTimePlaysFromItsEditAndEmptyEditsWaitForTheNext) {
  // Empty 500 ms, media 1000-2000 at 500, empty 250 ms, media 0-300 at
  // 1750, then a trailing empty edit that shows nothing and is no part of
  // the presentation's length.
  const auto chain = Mp4EditChain::of(editChainMovie({editChainVideo({{500 * kMs, Mp4Edit::kEmpty},
                                                                      {1000 * kMs, 1000 * kMs},
                                                                      {250 * kMs, Mp4Edit::kEmpty},
                                                                      {300 * kMs, 0},
                                                                      {100 * kMs, Mp4Edit::kEmpty}})}));
  ASSERT_TRUE(chain.has_value());
  // 500 + 1000 + 250 + 300 = 2050 ms. The trailing 100 ms empty edit adds nothing, because no
  // media follows it.
  EXPECT_EQ(chain->duration(), 2050 * kMs);
  const struct {
    std::int64_t timeMs;
    std::size_t index;
    EditChainPart part;
  } cases[] = {
      {-10, 0, {1000, 2000, 500}}, {0, 0, {1000, 2000, 500}},  {499, 0, {1000, 2000, 500}},
      {500, 0, {1000, 2000, 500}}, {900, 0, {1400, 2000, 900}}, {1500, 1, {0, 300, 1750}},
      {1800, 1, {50, 300, 1800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeMs) + " ms");
    // Times before the first media (-10, 0 and 499 ms) land at the start of step 0 at 500 ms. 900
    // ms is 400 ms into that step, so its media is 1000 + 400 = 1400. 1500 ms falls in the gap and
    // jumps to step 1 at 1750. 1800 ms is 50 ms into media 0-300.
    const Mp4EditStep step = chain->stepFrom(c.timeMs * kMs);
    EXPECT_EQ(step.index, c.index);
    EXPECT_EQ(step.last, c.index == 1);
    expectEditChainParts(step, {c.part});
  }
  // At exactly the duration, the last step's media start is moved up to its stop, which leaves an
  // empty span.
  const Mp4EditStep end = chain->stepFrom(2050 * kMs);
  EXPECT_TRUE(end.last);
  expectEditChainParts(end, {EditChainPart{300, 300, 2050}});
  EXPECT_EQ(end.mediaStart(), end.mediaStop()) << "nothing is left at the end";
  // next gives the following step from its own start, whatever time the step before it was taken
  // from, so this one begins at media 0 at 1750 ms.
  const auto next = chain->next(chain->stepFrom(900 * kMs));
  ASSERT_TRUE(next.has_value());
  expectEditChainParts(*next, {EditChainPart{0, 300, 1750}});
  EXPECT_FALSE(chain->next(*next).has_value());
}

TEST(Mp4EditChainTest, MediaShownTwiceIsTwoSteps) {
  // These two identical edits are not joined, because the second's media jumps back to 67 ms
  // instead of following on from 1067. Their presentation starts are 0 and 1000 ms.
  const auto chain = Mp4EditChain::of(editChainMovie({editChainVideo({{1000 * kMs, 67 * kMs}, {1000 * kMs, 67 * kMs}})}));
  ASSERT_TRUE(chain.has_value());
  const Mp4EditStep first = chain->stepFrom(0);
  expectEditChainParts(first, {EditChainPart{67, 1067, 0}});
  EXPECT_FALSE(first.last);
  const auto second = chain->next(first);
  ASSERT_TRUE(second.has_value());
  expectEditChainParts(*second, {EditChainPart{67, 1067, 1000}});
  EXPECT_TRUE(second->last);
  // 1250 ms is 250 ms into the second step, so its media starts at 67 + 250 = 317 ms.
  expectEditChainParts(chain->stepFrom(1250 * kMs), {EditChainPart{317, 1067, 1250}});
}

TEST(Mp4EditChainTest, EditsThatFollowOnInMediaAndPresentationAreOneStep) {
  // 4,000 edits of 2 ms from 67 ms on, each media time rounded to a unit
  // of a 15,360 Hz timescale as a muxer writes it; then a jump back.
  std::vector<Mp4Edit> edits;
  for (int edit = 0; edit < 4000; ++edit) {
    // Odd edits are pushed one timescale unit late. For edit 1, 69 ms is 1059.84 units, truncated
    // to 1059, plus 1 gives 1060, which converts back to 69,010,416 ns. Edit 0 lands at 66,992,187
    // ns.
    const std::int64_t units = (67 * kMs + edit * 2 * kMs) * 15360 / 1000000000 + (edit % 2);
    edits.push_back({2 * kMs, units * 1000000000 / 15360});
  }
  edits.push_back({500 * kMs, 0});
  // The media lasts 8100 ms, so the joined span's end near 8067 ms stays inside it.
  const auto chain = Mp4EditChain::of(editChainMovie({editChainVideo(edits, 8100)}));
  ASSERT_TRUE(chain.has_value());
  const Mp4EditStep first = chain->stepFrom(0);
  ASSERT_EQ(first.tracks.size(), 1u);
  // The 4000 edits form one span whose ends carry rounding, hence the 0.1 ms tolerance instead of
  // exact values.
  EXPECT_NEAR(static_cast<double>(first.tracks[0].mediaStart), 67.0 * kMs, 0.1 * kMs);
  EXPECT_NEAR(static_cast<double>(first.tracks[0].mediaStop), 8067.0 * kMs, 0.1 * kMs);
  const auto second = chain->next(first);
  ASSERT_TRUE(second.has_value());
  // The final edit jumps back to media 0, so it becomes a second step at presentation 4000 * 2 =
  // 8000 ms.
  expectEditChainParts(*second, {EditChainPart{0, 500, 8000}});
  // Any time inside the joined edits maps to step 0.
  EXPECT_EQ(chain->stepFrom(5000 * kMs).index, 0u);
}

TEST(Mp4EditChainTest, EachTrackKeepsItsOwnEdits) {
  const struct {
    const char* name;
    Mp4MovieEdits movie;
    std::int64_t durationMs;
    // The expected parts for stepFrom(0) and for each next after it.
    std::vector<std::vector<std::optional<EditChainPart>>> steps;  // from 0, then each next
  } cases[] = {
      {"the encoder's priming: one step, each track from its own start",
       editChainMovie({editChainVideo({{4000 * kMs, 67 * kMs}}, 4000), editChainSound({{4000 * kMs, 21 * kMs}}, 4044)}),
       4000,
       {{EditChainPart{67, 4067, 0}, EditChainPart{21, 4021, 0}}}},
      {"two edits with a gap, the sound's a priming later",
       editChainMovie({editChainVideo({{3000 * kMs, 67 * kMs}, {3000 * kMs, 5067 * kMs}}),
                       editChainSound({{3000 * kMs, 21 * kMs}, {3000 * kMs, 5021 * kMs}})}),
       6000,
       {{EditChainPart{67, 3067, 0}, EditChainPart{21, 3021, 0}},
        {EditChainPart{5067, 8067, 3000}, EditChainPart{5021, 8021, 3000}}}},
      {"edits on the sound alone", editChainMovie({editChainVideo({}), editChainSound({{6000 * kMs, 1000 * kMs}})}, 8000),
       8000,
       {{EditChainPart{0, kToTheEnd, 0}, EditChainPart{1000, 7000, 0}}}},
      {"the sound cut where the pictures go on",
       editChainMovie({editChainVideo({{4000 * kMs, 0}, {2000 * kMs, 5000 * kMs}}),
                       editChainSound({{1000 * kMs, 0}, {5000 * kMs, 2000 * kMs}})}),
       6000,
       {{EditChainPart{0, 1000, 0}, EditChainPart{0, 1000, 0}},
        {EditChainPart{1000, 4000, 1000}, EditChainPart{2000, 5000, 1000}},
        {EditChainPart{5000, 7000, 4000}, EditChainPart{5000, 7000, 4000}}}},
      {"a movie header shorter than the edits ends the presentation",
       editChainMovie({editChainVideo({{4000 * kMs, 67 * kMs}, {2000 * kMs, 0}})}, 3990),
       3990,
       {{EditChainPart{67, 4057, 0}}}},
      {"an edit past the media's end shows nothing, and ends the presentation before it",
       editChainMovie({editChainVideo({{3000 * kMs, 0}, {1000 * kMs, 5000 * kMs}}, 4000)}),
       3000,
       {{EditChainPart{0, 3000, 0}}}},
      {"an edit that runs past the media's end is cut where its last sample ends, and the presentation with it",
       editChainMovie({{kMp4VideoHandler, {{3000 * kMs, 67 * kMs}, {3000 * kMs, 8067 * kMs}}, 10000 * kMs, 10067 * kMs},
                       {kMp4SoundHandler, {{3000 * kMs, 21 * kMs}, {3000 * kMs, 8021 * kMs}}, 10040 * kMs, 10040 * kMs}}),
       5019,
       {{EditChainPart{67, 3067, 0}, EditChainPart{21, 3021, 0}},
        {EditChainPart{8067, 10067, 3000}, EditChainPart{8021, 10040, 3000}}}},
      {"without a sample table the media header's duration, short of the last frame by a B-frame delay, cuts nothing",
       editChainMovie({editChainVideo({{3000 * kMs, 0}, {3000 * kMs, 8500 * kMs}}, 10070)}),
       6000,
       {{EditChainPart{0, 3000, 0}}, {EditChainPart{8500, 11500, 3000}}}},
      {"after an edit cut at the media's end the rest of it passes as an empty edit",
       editChainMovie(
           {{kMp4VideoHandler, {{1000 * kMs, 0}, {1000 * kMs, 3500 * kMs}, {1000 * kMs, 1000 * kMs}}, 4000 * kMs, 4000 * kMs}}),
       3000,
       {{EditChainPart{0, 1000, 0}}, {EditChainPart{3500, 4000, 1000}}, {EditChainPart{1000, 2000, 2000}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chain = Mp4EditChain::of(c.movie);
    ASSERT_TRUE(chain.has_value());
    // "The sound cut" case splits steps at 1000 and 4000 ms, wherever either track's edit ends. In
    // the sample-end case, video from 8067 stops at 10067 (2000 ms) and sound from 8021 at 10040
    // (2019 ms), so the duration is 3000 + 2019 = 5019. In the last case the 1000 ms middle edit
    // is cut to 500 ms, yet the next step still starts at 2000.
    EXPECT_EQ(chain->duration(), c.durationMs * kMs);
    std::optional<Mp4EditStep> step = chain->stepFrom(0);
    for (std::size_t index = 0; index < c.steps.size(); ++index) {
      SCOPED_TRACE("step " + std::to_string(index));
      ASSERT_TRUE(step.has_value());
      expectEditChainParts(*step, c.steps[index]);
      // Only the final expected step may be marked last.
      EXPECT_EQ(step->last, index + 1 == c.steps.size());
      step = chain->next(*step);
    }
    // next after the last step returns none, so the chain holds exactly the listed steps.
    EXPECT_FALSE(step.has_value());
  }
}

// `count` edits of `durationMs` each, the media of each `jumpMs` past the
// end of the one before.
std::vector<Mp4Edit> editChainEvery(int count, std::int64_t durationMs, std::int64_t jumpMs) {
  std::vector<Mp4Edit> edits;
  // Edit i's media starts at i * (durationMs + jumpMs). With count 3 and durationMs 1, jumpMs 0
  // gives 0, 1 and 2 ms, and jumpMs 10 gives 0, 11 and 22.
  for (int edit = 0; edit < count; ++edit) edits.push_back({durationMs * kMs, edit * (durationMs + jumpMs) * kMs});
  return edits;
}

TEST(Mp4EditChainTest, EditsTooManyOrMostlyFarShorterThanAFrameAreUnplayable) {
  std::vector<Mp4Edit> slivers;
  // Each pair is a one-second edit followed by a 1 ms edit 50 ms past its end, so half the edits
  // are tiny but almost all of the time is in long ones.
  for (int edit = 0; edit < 100; ++edit) {
    slivers.push_back({1000 * kMs, edit * 1100 * kMs});
    slivers.push_back({1 * kMs, edit * 1100 * kMs + 1050 * kMs});
  }
  const struct {
    const char* name;
    std::vector<Mp4Edit> edits;
    bool unplayable;
  } cases[] = {
      {"100,000 edits of 1 ms, each elsewhere in the media", editChainEvery(100000, 1, 10), true},
      {"64 edits of 4 ms, each elsewhere", editChainEvery(64, 4, 10), true},
      {"10,001 edits of 20 ms, each elsewhere", editChainEvery(10001, 20, 10), true},
      {"63 edits of 1 ms, each elsewhere", editChainEvery(63, 1, 10), false},
      {"100,000 edits of 1 ms that follow on in the media", editChainEvery(100000, 1, 0), false},
      {"200 edits of 40 ms, each elsewhere", editChainEvery(200, 40, 40), false},
      {"100 edits of a second, each followed by a sliver of 1 ms", slivers, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 2,000,000 ms media holds every edit's media; the farthest, 99,999 * 11 ms, is about
    // 1,100,000 ms.
    const Mp4MovieEdits movie = editChainMovie({editChainVideo(c.edits, 2000000)});
    // The cases bracket the limits. 64 edits of 4 ms fail where 63 of 1 ms pass, and 10,001 of 20
    // ms fail where 200 of 40 ms pass. 100,000 edits of 1 ms pass when their media follows on.
    EXPECT_EQ(Mp4EditChain::unplayable(movie), c.unplayable);
    EXPECT_EQ(Mp4EditChain::of(movie).has_value(), !c.unplayable);
  }
  // No edits gives no chain from `of`, yet unplayable reports false, so unplayable tells the two
  // reasons for a missing chain apart.
  EXPECT_FALSE(Mp4EditChain::unplayable(editChainMovie({editChainVideo({}), editChainSound({})})))
      << "edits the demuxer reads itself";
}

// Each span's media ends within what nanoseconds hold, joined or not: two
// edits near the largest whose media follows on to within the join's
// tolerance, but whose join would end past it, stay two steps.
TEST(Mp4EditChainTest, MediaTimesNearTheLargestNanosecondsAreNeverSummedPastThem) {
  constexpr std::int64_t kMost = INT64_MAX;
  // The first edit's media runs from kMost - 10 ms to exactly kMost. The second starts 1 ms before
  // that stop, and a joined span would stop at kMost - 10 ms + 11 ms, which is past INT64_MAX.
  const auto chain = Mp4EditChain::of(
      editChainMovie({{kMp4VideoHandler, {{10 * kMs, kMost - 10 * kMs}, {1 * kMs, kMost - 1 * kMs}}, 0, 0}}));
  ASSERT_TRUE(chain.has_value());
  // The length sums the edit durations, 10 + 1 ms, which stay small even though the media times do
  // not.
  EXPECT_EQ(chain->duration(), 11 * kMs);
  const Mp4EditStep first = chain->stepFrom(5 * kMs);
  ASSERT_EQ(first.tracks.size(), 1u);
  EXPECT_EQ(first.tracks[0].mediaStart, kMost - 5 * kMs);
  // 5 ms into the first edit gives media kMost - 5 ms, and its stop stays at kMost.
  EXPECT_EQ(first.mediaStop(), kMost);
  const auto second = chain->next(first);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->tracks[0].mediaStart, kMost - 1 * kMs);
  EXPECT_EQ(second->mediaStop(), kMost);
  EXPECT_EQ(second->tracks[0].presentationStart, 10 * kMs);
  // A time INT64_MAX past the 11 ms duration still lands on the last step.
  EXPECT_TRUE(chain->stepFrom(kMost).last);
}

TEST(Mp4EditChainTest, TheSeekOfAStepCoversEachTracksMedia) {
  const auto chain = Mp4EditChain::of(
      editChainMovie({editChainVideo({{4000 * kMs, 67 * kMs}}, 4000), editChainSound({{4000 * kMs, 21 * kMs}}, 4044)}));
  ASSERT_TRUE(chain.has_value());
  const Mp4EditStep step = chain->stepFrom(1000 * kMs);
  // At 1000 ms the video is at 67 + 1000 and the sound at 21 + 1000. mediaStart is the earlier of
  // these, 1021 ms, and mediaStop is the later end, 4067 ms, so one seek covers both tracks.
  EXPECT_EQ(step.mediaStart(), 1021 * kMs);
  EXPECT_EQ(step.mediaStop(), 4067 * kMs);
  const auto sound = Mp4EditChain::of(editChainMovie({editChainVideo({}), editChainSound({{6000 * kMs, 1000 * kMs}})}));
  ASSERT_TRUE(sound.has_value());
  // The video has no edits, so it runs to kToTheEnd, and that marker becomes the step's stop.
  EXPECT_EQ(sound->stepFrom(0).mediaStop(), kToTheEnd) << "the pictures play on to their end";
  // The first sound track is entry 1 of the tracks, after the video, and a second sound track
  // gives none.
  EXPECT_EQ(*chain->track(kMp4SoundHandler, 0), 1u);
  EXPECT_FALSE(chain->track(kMp4SoundHandler, 1).has_value());
}

TEST(Mp4EditChainTest, TheDemuxersOwnStartServesOneStepNearTheWholeMedia) {
  const struct {
    const char* name;
    Mp4MovieEdits movie;
    bool serves;
  } cases[] = {
      {"B-frames and priming",
       editChainMovie({editChainVideo({{4000 * kMs, 67 * kMs}}, 4000), editChainSound({{4000 * kMs, 21 * kMs}}, 4044)}),
       true},
      {"a head cut into the media", editChainMovie({editChainVideo({{2500 * kMs, 1000 * kMs}}, 4000)}), false},
      {"a tail cut", editChainMovie({editChainVideo({{2000 * kMs, 67 * kMs}}, 4000)}), false},
      {"an empty edit first", editChainMovie({editChainVideo({{500 * kMs, Mp4Edit::kEmpty}, {4000 * kMs, 67 * kMs}})}),
       false},
      {"two edits", editChainMovie({editChainVideo({{1000 * kMs, 67 * kMs}, {1000 * kMs, 67 * kMs}})}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chain = Mp4EditChain::of(c.movie);
    ASSERT_TRUE(chain.has_value());
    // Only the single edit covering nearly all of each track's media, offset by 67 and 21 ms, is
    // served. A head cut, a tail cut, a leading empty edit or a second edit each need the chain.
    EXPECT_EQ(chain->playsFromTheDemuxersStart(), c.serves);
  }
}

}  // namespace
}  // namespace plexora::platform

#include "platform/media/Mp4EditChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plexora::platform {
namespace {

constexpr std::int64_t kMs = 1000000;

struct EditChainStep {
  std::size_t edit;
  std::int64_t mediaStartMs;
  std::int64_t mediaStopMs;
  std::int64_t presentationStartMs;
  bool last;
};

void expectEditChainStep(const std::optional<Mp4EditStep>& step, const EditChainStep& expected) {
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->edit, expected.edit);
  EXPECT_EQ(step->mediaStart, expected.mediaStartMs * kMs);
  EXPECT_EQ(step->mediaStop, expected.mediaStopMs * kMs);
  EXPECT_EQ(step->presentationStart, expected.presentationStartMs * kMs);
  EXPECT_EQ(step->last, expected.last);
}

TEST(Mp4EditChainTest, EditsTheDemuxerReadsRightNeedNoChain) {
  const struct {
    const char* name;
    std::vector<Mp4Edit> edits;
  } cases[] = {
      {"no edits", {}},
      {"one edit from the start", {{2000 * kMs, 0}}},
      {"only an empty edit", {{2000 * kMs, Mp4Edit::kEmpty}}},
      {"a duration past what nanoseconds hold", {{INT64_MAX, 5 * kMs}, {1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Mp4EditChain::of(c.edits).has_value());
  }
}

TEST(Mp4EditChainTest, EachTimePlaysFromItsEditAndEmptyEditsWaitForTheNext) {
  // Empty 500 ms, media 1000-2000 at 500, empty 250 ms, media 0-300 at
  // 1750, then a trailing empty edit that shows nothing and is no part of
  // the presentation's length.
  const auto chain = Mp4EditChain::of({{500 * kMs, Mp4Edit::kEmpty},
                                       {1000 * kMs, 1000 * kMs},
                                       {250 * kMs, Mp4Edit::kEmpty},
                                       {300 * kMs, 0},
                                       {100 * kMs, Mp4Edit::kEmpty}});
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(chain->duration(), 2050 * kMs);
  const struct {
    std::int64_t timeMs;
    EditChainStep step;
  } cases[] = {
      {-10, {1, 1000, 2000, 500, false}}, {0, {1, 1000, 2000, 500, false}},  {499, {1, 1000, 2000, 500, false}},
      {500, {1, 1000, 2000, 500, false}}, {900, {1, 1400, 2000, 900, false}}, {1500, {3, 0, 300, 1750, true}},
      {1800, {3, 50, 300, 1800, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeMs) + " ms");
    expectEditChainStep(chain->stepFrom(c.timeMs * kMs), c.step);
  }
  EXPECT_FALSE(chain->stepFrom(2050 * kMs).has_value()) << "nothing is left at the end";
  const auto first = chain->stepFrom(900 * kMs);
  expectEditChainStep(chain->next(*first), {3, 0, 300, 1750, true});
  EXPECT_FALSE(chain->next(*chain->next(*first)).has_value());
}

TEST(Mp4EditChainTest, MediaShownTwiceIsTwoSteps) {
  const auto chain = Mp4EditChain::of({{1000 * kMs, 67 * kMs}, {1000 * kMs, 67 * kMs}});
  ASSERT_TRUE(chain.has_value());
  const auto first = chain->stepFrom(0);
  expectEditChainStep(first, {0, 67, 1067, 0, false});
  expectEditChainStep(chain->next(*first), {1, 67, 1067, 1000, true});
  expectEditChainStep(chain->stepFrom(1250 * kMs), {1, 317, 1067, 1250, true});
}

}  // namespace
}  // namespace plexora::platform

// The runs both MP4 assets hand audio out in through its edits: each edit's
// packets from the one before the packet playing at its start, the packets
// at its edges heard only in part, and where a landing picks them up.
#include "util/qnv/asset/QNVEditedAudioRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "util/qnv/core/QNVFrameFlags.h"

namespace plexora {

// Found by the printer of the runs through the type's namespace.
void PrintTo(const QNVEditedAudioRun& run, std::ostream* out) {
  *out << "{" << run.first << "-" << run.last << " +" << run.offset << " from " << run.start << " to ";
  if (run.end) {
    *out << *run.end << "}";
  } else {
    *out << "the end}";
  }
}

namespace {

// Twenty AAC packets of 1024 units; the muxer's first edit starts after the
// priming packet, at 1024.
constexpr uint32_t kRunsPacketCount = 20;
constexpr int64_t kRunsPacketLength = 1024;

std::vector<int64_t> packetTimes() {
  std::vector<int64_t> times;
  for (uint32_t index = 0; index < kRunsPacketCount; ++index) times.push_back(index * kRunsPacketLength);
  return times;
}

// Edits in the media timescale: media time and duration.
struct RunsEdit {
  int64_t mediaTime;
  uint64_t duration;
};

struct RunsCase {
  const char* shape;
  std::vector<RunsEdit> edits;
  std::vector<QNVEditedAudioRun> runs;
};

std::vector<QNVEditedAudioRun> runsOf(const std::vector<RunsEdit>& edits) {
  std::vector<QNVMP4EditListEntry> list;
  std::vector<uint64_t> durations;
  for (const RunsEdit& edit : edits) {
    list.push_back({edit.duration, edit.mediaTime, 0x10000});
    durations.push_back(edit.duration);
  }
  return editedAudioRuns(packetTimes(), list, durations);
}

TEST(QNVEditedAudioRunsTest, EachEditHasItsRunFromThePacketBeforeTheOnePlayingAtItsStart) {
  const std::vector<RunsEdit> gap = {{1024, 5000}, {12000, 5000}};
  const RunsCase cases[] = {
      {"no edits", {}, {{0, 19, 0, 0, std::nullopt}}},
      {"one edit after the priming", {{1024, 10000}}, {{0, 10, -1024, 0, 10000}}},
      // The second edit starts inside packet 11: the run starts at 10.
      {"two edits with a gap", gap, {{0, 5, -1024, 0, 5000}, {10, 16, -7000, 5000, 10000}}},
      {"an empty edit between two",
       {{1024, 5000}, {-1, 2000}, {12000, 5000}},
       {{0, 5, -1024, 0, 5000}, {10, 16, -5000, 7000, 12000}}},
      {"an edit that follows on from the one before", {{1024, 5000}, {6024, 3000}}, {{0, 8, -1024, 0, 8000}}},
      {"a last edit to the end of the media",
       {{1024, 5000}, {12000, 0}},
       {{0, 5, -1024, 0, 5000}, {10, 19, -7000, 5000, std::nullopt}}},
  };
  for (const RunsCase& row : cases) {
    EXPECT_EQ(runsOf(row.edits), row.runs) << row.shape;
  }
}

TEST(QNVEditedAudioRunsTest, PacketsAtAnEditsEdgesAreHeardInPart) {
  const std::vector<QNVEditedAudioRun> runs = runsOf({{1024, 5000}, {12000, 5000}});
  struct PacketCase {
    const char* shape;
    size_t run;
    uint32_t frame;
    int64_t time;
    std::optional<int64_t> heardFrom;
    std::optional<int64_t> heardTo;
    uint32_t flags;
  };
  const PacketCase cases[] = {
      {"the encoder's priming, before 0", 0, 0, -1024, std::nullopt, std::nullopt, 0},
      {"inside the first edit", 0, 3, 2048, std::nullopt, std::nullopt, 0},
      {"the first edit ends inside it", 0, 5, 4096, std::nullopt, 5000,
       kQNVFrameFlagAudioEndsWithinPacket | kQNVFrameFlagLastAudioPacketOfRun},
      {"the second run's priming", 1, 10, 3240, 5000, std::nullopt, kQNVFrameFlagFirstAudioPacketOfRun},
      {"the second edit starts inside it", 1, 11, 4264, 5000, std::nullopt, 0},
      {"the last edit ends inside it", 1, 16, 9384, std::nullopt, 10000, kQNVFrameFlagAudioEndsWithinPacket},
  };
  for (const PacketCase& row : cases) {
    const QNVEditedAudioPacket packet =
        editedAudioPacket(runs, row.run, row.frame, row.frame * kRunsPacketLength, kRunsPacketLength);
    EXPECT_EQ(packet.time, row.time) << row.shape;
    EXPECT_EQ(packet.heardFrom, row.heardFrom) << row.shape;
    EXPECT_EQ(packet.heardTo, row.heardTo) << row.shape;
    EXPECT_EQ(packet.flags, row.flags) << row.shape;
  }
}

TEST(QNVEditedAudioRunsTest, ALandingPicksUpThePacketStillHeardThen) {
  const std::vector<QNVEditedAudioRun> runs = runsOf({{1024, 5000}, {-1, 2000}, {12000, 5000}});
  const auto times = [](uint32_t frame) { return std::pair{int64_t{frame} * kRunsPacketLength, kRunsPacketLength}; };
  struct LandingCase {
    const char* shape;
    int64_t start;
    std::optional<std::pair<size_t, uint32_t>> packet;
  };
  const LandingCase cases[] = {
      {"at 0, the priming that ends there", 0, std::pair{size_t{0}, 0U}},
      {"inside the first edit", 2100, std::pair{size_t{0}, 3U}},
      // Cut at the edit's end, the packet that straddles it is over.
      {"the first edit's end", 5000, std::pair{size_t{1}, 10U}},
      {"inside the empty edit", 6000, std::pair{size_t{1}, 10U}},
      {"the second edit's start", 7000, std::pair{size_t{1}, 11U}},
      {"past the edits", 12000, std::nullopt},
  };
  for (const LandingCase& row : cases) {
    const std::optional<QNVAudioRunPosition> position = firstAudioPacketHeardAt(runs, times, row.start);
    ASSERT_EQ(position.has_value(), row.packet.has_value()) << row.shape;
    if (!position) continue;
    EXPECT_EQ(position->run, row.packet->first) << row.shape;
    EXPECT_EQ(position->frame, row.packet->second) << row.shape;
  }
}

}  // namespace
}  // namespace plexora

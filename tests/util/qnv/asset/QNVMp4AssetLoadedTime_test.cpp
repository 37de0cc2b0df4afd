// The remote MP4 asset's loaded time while the engine's player plays it over
// the loopback server and the server holds the download partway: once the
// frames held have run out and playback stalls, the loaded time is where
// they end on the timeline the frames are presented on, as ffprobe presents
// it, for a file cut at its head (whose edits start a second into its
// media) as for one without edit lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MediaOracle.h"
#include "util/qnv/asset/RemoteMp4Fixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"

namespace plexora {
namespace {

using testing::kDisplayTick;
using testing::onQueue;
using testing::SteppedDashPlayback;

struct HeldClipPacket {
  double decodeTime = 0;
  size_t position = 0;
};

// ffprobe's packets of one stream ("v:0", "a:0"), in file order, their
// decode times on the timeline ffprobe presents.
std::vector<HeldClipPacket> ffprobePackets(const std::string& path, const std::string& stream) {
  const std::vector<uint8_t> output = testing::commandOutput("ffprobe -v error -select_streams " + stream +
                                                             " -show_entries packet=dts_time,pos -of csv=p=0 '" +
                                                             path + "'");
  std::istringstream lines(std::string(output.begin(), output.end()));
  std::vector<HeldClipPacket> packets;
  for (std::string line; std::getline(lines, line);) {
    HeldClipPacket packet;
    if (std::sscanf(line.c_str(), "%lf,%zu", &packet.decodeTime, &packet.position) == 2) packets.push_back(packet);
  }
  std::sort(packets.begin(), packets.end(),
            [](const HeldClipPacket& a, const HeldClipPacket& b) { return a.position < b.position; });
  return packets;
}

// The decode time of the stream's last packet that starts at or before the
// offset: the one the bytes reach into, or else the last they hold.
double decodeTimeAtOffset(const std::vector<HeldClipPacket>& packets, size_t offset) {
  double time = 0;
  for (const HeldClipPacket& packet : packets) {
    if (packet.position > offset) break;
    time = packet.decodeTime;
  }
  return time;
}

// The asset's loaded time on its queue, where it is kept.
double loadedSeconds(const std::shared_ptr<QNVMp4Asset>& asset) {
  double seconds = 0;
  onQueue([&] {
    const auto ranges = asset->loadedTimeRanges();
    if (!ranges.empty()) seconds = ranges.back().end().seconds();
  });
  return seconds;
}

bool stalled(const std::shared_ptr<QNVMp4Asset>& asset) {
  bool answer = false;
  onQueue([&] { answer = asset->pauseReason() != 0; });
  return answer;
}

using QNVMp4AssetLoadedTimeTest = testing::RemoteMp4Fixture;

TEST_F(QNVMp4AssetLoadedTimeTest, IsWhereTheFramesHeldEndOnTheTimeline) {
  struct Row {
    const char* clip;
    // ffprobe's frames, and its first video decode time: the cut's frames
    // before its edit are presented a second and two frames before 0.
    size_t ffprobeFrames;
    double firstVideoDecodeTime;
    // Where the server holds the download, as a share of the file: past the
    // first request (the header and the bytes after it), short of the end.
    double heldShare;
  };
  const Row rows[] = {
      {"copy_cut_1s_moov_first.mp4", 210, -1.066667, 0.85},
      {"remote_no_edits.mp4", 120, 0.0, 2.0 / 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clip);
    const std::string path = testing::testMediaPath(row.clip);
    ASSERT_EQ(testing::ffprobeVideoFrameTimes(path).size(), row.ffprobeFrames) << "ffmpeg's frames";
    const std::vector<HeldClipPacket> video = ffprobePackets(path, "v:0");
    const std::vector<HeldClipPacket> audio = ffprobePackets(path, "a:0");
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    const double firstDecodeTime =
        std::min_element(video.begin(), video.end(), [](const HeldClipPacket& a, const HeldClipPacket& b) {
          return a.decodeTime < b.decodeTime;
        })->decodeTime;
    ASSERT_NEAR(firstDecodeTime, row.firstVideoDecodeTime, 1e-6) << "the edit list as ffprobe presents it";

    const auto bytes = testing::fileBytes(path);
    const auto heldAt = static_cast<size_t>(static_cast<double>(bytes->size()) * row.heldShare);
    auto released = std::make_shared<std::atomic<size_t>>(heldAt);
    auto asset = remoteAssetOf(bytes, row.clip, {.releasedUpTo = released});
    ASSERT_EQ(load(asset), 1);
    {
      SteppedDashPlayback playback(asset, *clock_);
      // Played until the frames held run out and playback stalls; a clock
      // that runs on past them is no stall.
      const double heldSeconds = decodeTimeAtOffset(video, heldAt);
      const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
      while (!stalled(asset) && playback.now() < heldSeconds + 1.0 && std::chrono::steady_clock::now() < deadline) {
        const double before = playback.now();
        playback.step(kDisplayTick);
        if (playback.now() <= before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_TRUE(stalled(asset)) << "stalled where the frames held end; the player at " << playback.now();

      // The asset holds the bytes before its last request, which the
      // server holds. Neither track is whole: the earlier of the two ends.
      const std::string lastRange = ranges().back();
      size_t received = 0;
      ASSERT_EQ(std::sscanf(lastRange.c_str(), "bytes=%zu-", &received), 1) << lastRange;
      ASSERT_LT(received, heldAt);
      const double expected =
          std::max(0.0, std::min(decodeTimeAtOffset(video, received), decodeTimeAtOffset(audio, received)));
      EXPECT_NEAR(loadedSeconds(asset), expected, 1e-5) << "where the frames held end on the timeline";
      released->store(bytes->size());
    }
  }
}

}  // namespace
}  // namespace plexora

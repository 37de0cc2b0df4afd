// Quality switches of a DASH stream played through the engine's player on
// the manual clock: the loopback server slows down and speeds up again
// while the stream plays, and the asset's bitrate selector, told of the
// link's speed, steps down a representation and back up. Every frame is
// compared with ffmpeg's decode of both representations (two encodes of one
// noisy picture, far apart in bit rate, key frames aligned every second).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testserver/RangeFile.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/dash/QNVDashAssetTestAccess.h"

namespace plexora {
namespace {

using testing::dashDir;
using testing::fileText;
using testing::kHeight;
using testing::kMinimumPsnr;
using testing::kWidth;
using testing::onQueue;
using testing::representationFile;
using testing::waitUntil;

// Bytes per second of the link: fast enough for the high representation
// many times over, and slow enough that only the low one fits.
constexpr size_t kFastLink = 2'000'000;
constexpr size_t kSlowLink = 20'000;
constexpr double kFramesPerSecond = 30;
constexpr double kSegmentSeconds = 1;
constexpr const char* kHighId = "0";
constexpr const char* kLowId = "1";
constexpr const char* kAudioId = "2";
// A frame drawn from one representation is this much nearer (in dB) to its
// decode than to the other's.
constexpr double kSourceMargin = 6.0;

// Estimates the link as the server throttles it: the bit rate the server
// sends at.
class LinkBandwidthProvider final : public QNVBandwidthProvider {
 public:
  explicit LinkBandwidthProvider(std::shared_ptr<const std::atomic<size_t>> bytesPerSecond)
      : bytesPerSecond_(std::move(bytesPerSecond)) {}
  int64_t downloadBandwidthQuality() const override { return 3; }
  double downloadBandwidthEstimateBitsPerSecond() const override { return 8.0 * static_cast<double>(bytesPerSecond_->load()); }
  double downloadLatencyInSecond() const override { return 0.0; }
  int64_t currentReachabilityState() const override { return kQNVReachabilityWiFi; }

 private:
  std::shared_ptr<const std::atomic<size_t>> bytesPerSecond_;
};

// The video frames the asset stored for the player, gathered while it
// plays: a live store lets go of each frame once it has handed it over.
struct HandedFrames {
  void sample(QNVDashAsset& asset) {
    QNVMp4FrameMetadataCompressor& store = QNVDashAssetTestAccess(asset).frames(kQNVVideoTrack);
    frameCount = store.frameCount();
    const uint32_t unseen = frames.empty() ? 0 : frames.rbegin()->first + 1;
    for (uint32_t index = unseen; index < frameCount; ++index) {
      const QNVMp4FrameRecord frame = store.frameAtIndex(index);
      if (frame.size != 0) frames[index] = frame;
    }
  }

  std::map<uint32_t, QNVMp4FrameRecord> frames;
  size_t frameCount = 0;
};

struct SwitchCase {
  const char* shape;
  // An on-demand file's store keeps every frame; a segment timeline's is a
  // live store.
  bool storeKeepsFrames;
};

// The presentation served over a link whose speed the test sets, and the
// asset choosing each segment's representation by the link's speed.
class DashOverALinkFixture : public testing::DashPlayerFixture {
 protected:
  explicit DashOverALinkFixture(const char* name) : DashPlayerFixture(name) {}

  // Every file of the shape at the link's current speed.
  void serveOverLink(const std::string& shape) {
    for (const auto& entry : std::filesystem::directory_iterator(dashDir() + "/" + shape)) {
      auto bytes = std::make_shared<const std::string>(fileText(entry.path().string()));
      testserver::RangeFileOptions options;
      options.sharedBytesPerSecond = link_;
      server_.on("/dash/" + shape + "/" + entry.path().filename().string(),
                 testserver::serveRangeFile(bytes, options));
    }
  }

  void loadSwitchingAsset(const std::string& path) {
    QNVDashAssetConfig config = testing::playbackConfig();
    // A short buffer: each segment is chosen about when it is needed, at
    // the link's speed of that moment.
    config.fetchBufferSizeInSeconds = 0.5;
    config.abrSelectorType = kQNVAbrSelectorTypeBandwidth;
    config.abrSelectorBandwidthFraction = 0.5;
    config.enableVodMidstreamSwitch = true;
    config.enableLiveMidstreamSwitch = true;
    config.ignorePrefetchQualitySelection = true;
    asset_ = QNVDashAsset::initWithConfig(config, "", platform::URL::parse(server_.url(path)),
                                          std::make_shared<LinkBandwidthProvider>(estimate_));
    asset_->resourceLoader()->setDelegate(fetcher_, platform::DispatchQueue::global(), std::string("dash-video"),
                                          std::nullopt, std::nullopt);
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    asset_->loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { loaded->store(true); });
    ASSERT_TRUE(waitUntil([&] { return loaded->load(); }));
  }

  std::shared_ptr<std::atomic<size_t>> link_ = std::make_shared<std::atomic<size_t>>(kFastLink);
  // What the asset is told of the link: the link itself unless a test
  // tells it otherwise.
  std::shared_ptr<std::atomic<size_t>> estimate_ = link_;
};

class QNVDashPlayerSwitchingTest : public DashOverALinkFixture, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  QNVDashPlayerSwitchingTest() : DashOverALinkFixture("dash-switching-test") {}
};

// Fast for the first second, slow for the next, fast again: the segment
// chosen in the slow second comes in the low representation, those before
// and after in the high one. Each frame, at its time, is ffmpeg's frame of
// that index of one representation and far from the other's, one
// representation through a whole segment (a switch lands on a segment
// boundary), and the frames stored for the player run on in time across
// the switches.
TEST_P(QNVDashPlayerSwitchingTest, StepsDownOnASlowLinkAndBackUpOnAFastOne) {
  const SwitchCase& c = GetParam();
  serveOverLink(c.shape);
  loadSwitchingAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  const std::vector<std::string> oracles = {representationFile(c.shape, kHighId, dir_.path()),
                                            representationFile(c.shape, kLowId, dir_.path())};
  testing::QNVItemPlayback playback = this->playback();
  HandedFrames handed;
  playback.beforeFrame = [&](double seconds) {
    link_->store(seconds >= 1.0 && seconds < 2.0 ? kSlowLink : kFastLink);
    onQueue([&] { handed.sample(*asset_); });
  };
  const testing::QNVPlayedClip played = testing::playItemAgainst(playback, oracles, kWidth, kHeight);
  ASSERT_FALSE(played.framePsnrPerOracle.empty()) << "ffmpeg shows no frame";

  // Per segment, the representation its frames came from (-1: mixed).
  std::vector<int> segmentSources;
  const auto framesPerSegment = static_cast<size_t>(kFramesPerSecond * kSegmentSeconds);
  for (size_t frame = 0; frame < played.framePsnrPerOracle.size(); ++frame) {
    const std::vector<double>& psnr = played.framePsnrPerOracle[frame];
    const int source = psnr[0] >= psnr[1] ? 0 : 1;
    EXPECT_GE(psnr[static_cast<size_t>(source)], kMinimumPsnr) << "frame " << frame;
    EXPECT_GE(psnr[static_cast<size_t>(source)] - psnr[static_cast<size_t>(1 - source)], kSourceMargin)
        << "frame " << frame << " is as near one representation as the other";
    const size_t segment = frame / framesPerSegment;
    if (segment == segmentSources.size()) {
      segmentSources.push_back(source);
    } else if (segmentSources[segment] != source) {
      ADD_FAILURE() << "frame " << frame << " switched inside segment " << segment;
      segmentSources[segment] = -1;
    }
  }
  EXPECT_EQ(segmentSources, (std::vector<int>{0, 0, 1, 0})) << "high, high, low (slow link), high";

  // What the asset stored for the player: each segment once, the
  // presentation times running on from frame to frame across the switches,
  // without a gap or a repeat.
  EXPECT_EQ(handed.frameCount, played.framePsnrPerOracle.size()) << "every frame added once";
  if (c.storeKeepsFrames) EXPECT_EQ(handed.frames.size(), handed.frameCount) << "every frame seen";
  ASSERT_FALSE(handed.frames.empty());
  size_t pairs = 0;
  for (auto frame = std::next(handed.frames.begin()); frame != handed.frames.end(); ++frame) {
    const auto previous = std::prev(frame);
    if (previous->first + 1 != frame->first) continue;
    ++pairs;
    EXPECT_EQ(frame->second.pts, previous->second.pts + previous->second.duration) << "frame " << frame->first;
  }
  EXPECT_GT(pairs, framesPerSegment) << "continuity seen over more than a segment";
  EXPECT_EQ(played.failures, 0);
  EXPECT_EQ(played.ends, 1);
  testing::expectAudioLikeFfprobe(representationFile(c.shape, kAudioId, dir_.path()), played);
}

// Three picture sizes of one stream in 2-second segments (as a ladder of
// 1080, 720 and 360 lines). The asset, told of a fast link while it fetches
// the first two segments and of a middling one after, steps down a size
// at 4 s. The switch replaces the decoder while the frames before it may
// still be decoding: every frame of the segment before the switch is
// drawn, each at its time. The layer draws at the largest size so that
// every representation is compared unshrunk.
class QNVDashPlayerLadderTest : public DashOverALinkFixture {
 protected:
  QNVDashPlayerLadderTest() : DashOverALinkFixture("dash-ladder-test") {}
};

TEST_F(QNVDashPlayerLadderTest, EveryFrameIsDrawnAcrossSwitchesOfPictureSize) {
  constexpr const char* kShape = "ladder_base";
  constexpr int kLadderWidth = 320;
  constexpr int kLadderHeight = 180;
  constexpr size_t kFramesPerLadderSegment = 60;
  // Half of it is 320 kbit/s: enough for the middle rung (200 kbit/s), not
  // the largest (400 kbit/s).
  constexpr size_t kMiddlingLink = 80'000;
  estimate_ = std::make_shared<std::atomic<size_t>>(kFastLink);
  serveOverLink(kShape);
  loadSwitchingAsset(std::string("/dash/") + kShape + "/manifest.mpd");
  std::vector<std::string> oracles;
  for (const char* id : {"0", "1", "2"}) oracles.push_back(representationFile(kShape, id, dir_.path()));
  testing::QNVItemPlayback playback = this->playback();
  playback.beforeFrame = [&](double seconds) {
    estimate_->store(seconds >= 0.5 ? kMiddlingLink : kFastLink);
  };
  const testing::QNVPlayedClip played = testing::playItemAgainst(playback, oracles, kLadderWidth, kLadderHeight);
  ASSERT_EQ(played.framePsnrPerOracle.size(), 3 * kFramesPerLadderSegment) << "ffmpeg's frames of six seconds";

  std::vector<std::string> segmentSources;
  for (size_t frame = 0; frame < played.framePsnrPerOracle.size(); ++frame) {
    const std::vector<double>& psnr = played.framePsnrPerOracle[frame];
    EXPECT_GE(*std::max_element(psnr.begin(), psnr.end()), kMinimumPsnr)
        << "frame " << frame << " (frame " << frame % kFramesPerLadderSegment << " of its segment)";
    if (frame % kFramesPerLadderSegment == kFramesPerLadderSegment / 2) {
      segmentSources.push_back(played.frameRepresentations[frame]);
    }
  }
  EXPECT_EQ(segmentSources, (std::vector<std::string>{"0", "0", "1"})) << "largest twice, then the middle rung";
  EXPECT_EQ(played.failures, 0);
  EXPECT_EQ(played.ends, 1);
}

const auto kShapeName = [](const auto& info) { return std::string(info.param.shape); };

INSTANTIATE_TEST_SUITE_P(OnDemand, QNVDashPlayerSwitchingTest,
                         ::testing::Values(SwitchCase{"switch_template", false}, SwitchCase{"switch_base", true},
                                           SwitchCase{"switch_list", false}, SwitchCase{"switch_list_timeline", false}),
                         kShapeName);

}  // namespace
}  // namespace plexora

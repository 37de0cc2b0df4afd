// Seeks into a DASH presentation whose segments were fetched in different
// rungs of a ladder of picture sizes, through the engine's player and layer
// on the manual clock: the server tells the asset's bitrate selector a link
// speed per segment, so each segment comes in the rung the test chose, and a
// seek lands in a segment of another rung than the one playing. Each frame
// shown from the landing on is compared with ffmpeg's decode of the rung its
// segment came in (the rungs' pictures are told apart at a glance). The
// server may hold a rung's initialization segment until the first seek, so
// that the seek cancels it while the switch to that rung waits for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/MediaOracle.h"
#include "support/PostedCount.h"
#include "testserver/RangeFile.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/dash/QNVDashAsset.h"

namespace plexora {
namespace {

using testing::DecodedVideo;
using testing::kMinimumPsnr;
using testing::kPastTheTick;
using testing::Posted;
using testing::SteppedDashPlayback;

constexpr const char* kLadderShape = "ladder_template";
constexpr double kLadderSegmentSeconds = 2.0;
// The rung each of the four segments is fetched in: the smallest, the
// largest, the smallest, the middle one.
const std::vector<std::string> kRungPerSegment = {"2", "0", "2", "1"};
// Link speeds (bit/s) at which a selector using half of the speed takes
// each rung (400, 200 and 80 kbit/s) and none above it.
const std::map<std::string, double> kLinkForRung = {{"0", 1'000'000}, {"1", 500'000}, {"2", 200'000}};
constexpr double kUsedShareOfLink = 0.5;
// Media a short buffer holds: a seek back refetches a segment or two, not
// the whole presentation.
constexpr double kSwitchedSeekBufferSeconds = 3.0;
// Clock time past the end allowed for the end to come.
constexpr double kSwitchedSeekEndAllowance = 1.0;

// The link as the server reports it. A segment's rung is chosen once, just
// before it is first requested and after every segment before it was, so
// the number of segments the server has been asked for names the segment
// being chosen for. Called on the server's threads and the media-state
// queue.
class SegmentScriptedLink final : public QNVBandwidthProvider {
 public:
  void segmentRequested(const std::string& segmentTime) {
    std::lock_guard lock(mutex_);
    segmentTimes_.insert(segmentTime);
  }
  int64_t downloadBandwidthQuality() const override { return 3; }
  double downloadBandwidthEstimateBitsPerSecond() const override {
    std::lock_guard lock(mutex_);
    const size_t segment = std::min(segmentTimes_.size(), kRungPerSegment.size() - 1);
    return kLinkForRung.at(kRungPerSegment[segment]);
  }
  double downloadLatencyInSecond() const override { return 0.0; }
  int64_t currentReachabilityState() const override { return kQNVReachabilityWiFi; }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> segmentTimes_;
};

enum class BeforeSeek { kPlaying, kPaused, kEnded };

struct SwitchedSeekHop {
  double seekTo;
  // The start of the segment holding the time.
  double landsAt;
};

struct SwitchedSeekCase {
  const char* name;
  // Ignored when the item has played to its end first.
  double playTo;
  BeforeSeek before;
  // One seek after another, each checked where it lands.
  std::vector<SwitchedSeekHop> seeks;
  // The rung whose initialization segment the server holds until the first
  // seek; none when it holds nothing. Its switch comes before playTo.
  const char* heldInit = nullptr;
};

class QNVDashPlayerSwitchedSeekTest : public testing::DashPlayerFixture,
                                      public ::testing::WithParamInterface<SwitchedSeekCase> {
 protected:
  QNVDashPlayerSwitchedSeekTest() : DashPlayerFixture("dash-switched-seek-test") {}
  // Nothing may stay held once the test is over.
  ~QNVDashPlayerSwitchedSeekTest() override { releaseInit(); }

  // Every file of the ladder, the video segments reported to the link, the
  // initialization segment of rung `heldInit` (when given) held until
  // releaseInit().
  void serveLadder(const char* heldInit) {
    for (const auto& entry : std::filesystem::directory_iterator(testing::dashDir() + "/" + kLadderShape)) {
      const std::string name = entry.path().filename().string();
      testserver::RangeFileOptions options;
      if (heldInit && name == initName(heldInit)) options.releasedUpTo = initReleasedUpTo_;
      auto answer = testserver::serveRangeFile(
          std::make_shared<const std::string>(testing::fileText(entry.path().string())), options);
      for (const auto& [rung, unused] : kLinkForRung) {
        const std::string prefix = "seg-" + rung + "-";
        if (!name.starts_with(prefix)) continue;
        answer = [link = link_, time = name.substr(prefix.size()),
                  inner = std::move(answer)](const testserver::RecordedRequest& request) {
          link->segmentRequested(time);
          return inner(request);
        };
        break;
      }
      server_.on(std::string("/dash/") + kLadderShape + "/" + name, std::move(answer));
    }
  }

  void releaseInit() { initReleasedUpTo_->store(std::numeric_limits<size_t>::max()); }

  static std::string initName(const std::string& rung) { return "init-" + rung + ".m4s"; }

  // Requests the server has seen for the rung's initialization segment.
  size_t initRequests(const std::string& rung) const {
    const std::string path = std::string("/dash/") + kLadderShape + "/" + initName(rung);
    const auto requests = server_.requests();
    return static_cast<size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& request) { return request.path == path; }));
  }

  void loadSwitchingLadder() {
    QNVDashAssetConfig config = testing::playbackConfig();
    config.fetchBufferSizeInSeconds = kSwitchedSeekBufferSeconds;
    config.abrSelectorType = kQNVAbrSelectorTypeBandwidth;
    config.abrSelectorBandwidthFraction = kUsedShareOfLink;
    config.enableVodMidstreamSwitch = true;
    config.enableLiveMidstreamSwitch = true;
    config.ignorePrefetchQualitySelection = true;
    asset_ = QNVDashAsset::initWithConfig(
        config, "", platform::URL::parse(server_.url(std::string("/dash/") + kLadderShape + "/manifest.mpd")), link_);
    asset_->resourceLoader()->setDelegate(fetcher_, platform::DispatchQueue::global(), std::string("dash-video"),
                                          std::nullopt, std::nullopt);
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    asset_->loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { loaded->store(true); });
    ASSERT_TRUE(testing::waitUntil([&] { return loaded->load(); }));
  }

  // ffmpeg's decode of each rung at the layer's size, by rung id.
  std::map<std::string, DecodedVideo> decodeRungs() {
    std::map<std::string, DecodedVideo> rungs;
    for (const auto& [rung, unused] : kLinkForRung) {
      rungs[rung] = testing::decodedVideo(kLadderShape, dir_.path(), rung);
    }
    return rungs;
  }

  std::shared_ptr<SegmentScriptedLink> link_ = std::make_shared<SegmentScriptedLink>();
  std::shared_ptr<std::atomic<size_t>> initReleasedUpTo_ = std::make_shared<std::atomic<size_t>>(0);
};

// The rung the frame at `seconds` was fetched in.
const std::string& rungAt(double seconds) {
  const auto segment = static_cast<size_t>(seconds / kLadderSegmentSeconds + 1e-6);
  return kRungPerSegment[std::min(segment, kRungPerSegment.size() - 1)];
}

// The index of the frame ffmpeg shows at `seconds` (within a millisecond
// of it).
size_t frameAt(const DecodedVideo& video, double seconds) {
  return static_cast<size_t>(
      std::distance(video.times.begin(), std::lower_bound(video.times.begin(), video.times.end(), seconds - 1e-3)));
}

// Shows the frame at `seconds` (a tick past it, the decoder idle before and
// after) and answers the PSNR of the picture against that frame of the rung
// its segment came in; 0 when the player's time stood still.
double shownInItsRung(SteppedDashPlayback& playback, const std::map<std::string, DecodedVideo>& rungs, double seconds) {
  const DecodedVideo& rung = rungs.at(rungAt(seconds));
  playback.waitForDecoderIdle();
  if (!playback.advanceTo(seconds + kPastTheTick)) return 0;
  return playback.shownNow(rung.frames[frameAt(rung, seconds)]);
}

// The player lands on the start of the segment holding the time, shows
// there the key frame of the rung that segment was fetched in, plays every
// frame after it in its own segment's rung (switching where it switched
// before the seek), and ends once, with no failure. A rung whose
// initialization segment the seek cancelled has it fetched again.
TEST_P(QNVDashPlayerSwitchedSeekTest, EachSegmentPlaysInTheRungItWasFetchedIn) {
  const SwitchedSeekCase& c = GetParam();
  serveLadder(c.heldInit);
  loadSwitchingLadder();
  const std::map<std::string, DecodedVideo> rungs = decodeRungs();
  for (const auto& [rung, video] : rungs) {
    ASSERT_FALSE(video.times.empty()) << "rung " << rung;
    ASSERT_EQ(video.times.size(), video.frames.size()) << "rung " << rung;
  }
  const std::vector<double>& times = rungs.at("0").times;
  double duration = 0;
  testing::onQueue([&] { duration = asset_->duration().seconds(); });

  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  SteppedDashPlayback playback(asset_, *clock_);
  if (c.before == BeforeSeek::kEnded) {
    ASSERT_TRUE(
        testing::stepUntil(playback, duration + kSwitchedSeekEndAllowance, [&] { return ends.count.load() > 0; }))
        << "no end before the seek, at " << playback.now();
  } else {
    // The switches the test asked for happened: the segment playing is in
    // its rung.
    ASSERT_GE(shownInItsRung(playback, rungs, c.playTo), kMinimumPsnr)
        << "not rung " << rungAt(c.playTo) << " at " << c.playTo << " before the seek";
    if (c.before == BeforeSeek::kPaused) playback.pause();
  }
  // The switch to the held rung waits for its initialization segment.
  if (c.heldInit) ASSERT_EQ(initRequests(c.heldInit), 1U) << "rung " << c.heldInit << " before the seek";
  const int endsBeforeSeek = ends.count.load();
  const std::vector<uint8_t> beforeSeek = playback.shownPicture();

  double landing = 0;
  uint64_t decodedBeforeSeek = 0;
  for (size_t hop = 0; hop < c.seeks.size(); ++hop) {
    decodedBeforeSeek = playback.framesDecoded();
    ASSERT_TRUE(playback.seek(c.seeks[hop].seekTo)) << "seek " << hop;
    landing = c.seeks[hop].landsAt;
    EXPECT_NEAR(playback.now(), landing, 2e-3) << "seek " << hop << " to " << c.seeks[hop].seekTo;
    // The seek has cancelled the held request; the host answers from now on.
    releaseInit();
    if (hop + 1 < c.seeks.size()) {
      if (c.before != BeforeSeek::kPlaying) continue;
      ASSERT_TRUE(playback.waitForFramesDecodedPast(decodedBeforeSeek)) << "no frame decoded after seek " << hop;
      EXPECT_GE(shownInItsRung(playback, rungs, landing), kMinimumPsnr)
          << "seek " << hop << ": not the key frame at " << landing << " in rung " << rungAt(landing);
    }
  }
  if (c.before != BeforeSeek::kPlaying) playback.play();
  EXPECT_TRUE(playback.waitForFramesDecodedPast(decodedBeforeSeek)) << "no frame decoded after the seek";

  for (size_t frame = frameAt(rungs.at("0"), landing); frame < times.size(); ++frame) {
    const double quality = shownInItsRung(playback, rungs, times[frame]);
    if (quality >= kMinimumPsnr) continue;
    ADD_FAILURE() << "not the frame at " << times[frame] << " in rung " << rungAt(times[frame]) << " (PSNR " << quality
                  << ", player at " << playback.now() << ")"
                  << (playback.shownNow(beforeSeek) >= kMinimumPsnr ? ": the picture from before the seek" : "");
    break;
  }
  testing::stepUntil(playback, duration + kSwitchedSeekEndAllowance - playback.now(),
            [&] { return ends.count.load() > endsBeforeSeek; });
  // Time for a second end, were one to come.
  playback.step(kSwitchedSeekEndAllowance);
  EXPECT_EQ(ends.count.load() - endsBeforeSeek, 1) << "one end after the seek";
  EXPECT_EQ(failures.count.load(), 0);
  int64_t status = kQNVAssetStatusUnknown;
  testing::onQueue([&] { status = asset_->status(); });
  EXPECT_EQ(status, kQNVAssetStatusReadyToPlay);
  if (c.heldInit) EXPECT_EQ(initRequests(c.heldInit), 2U) << "rung " << c.heldInit << ": requested again after the seek";
}

INSTANTIATE_TEST_SUITE_P(
    Seeks, QNVDashPlayerSwitchedSeekTest,
    ::testing::Values(
        // From the middle rung's last segment into the smallest's first, and
        // into the largest's second, within it and on its first boundary.
        SwitchedSeekCase{"back_while_playing", 7.0, BeforeSeek::kPlaying, {{1.5, 0.0}}},
        SwitchedSeekCase{"back_to_another_rung_while_playing", 7.0, BeforeSeek::kPlaying, {{3.0, 2.0}}},
        SwitchedSeekCase{"back_to_a_boundary_while_playing", 7.0, BeforeSeek::kPlaying, {{2.0, 2.0}}},
        SwitchedSeekCase{"back_while_paused", 7.0, BeforeSeek::kPaused, {{4.5, 4.0}}},
        SwitchedSeekCase{"back_after_the_end", 0, BeforeSeek::kEnded, {{2.5, 2.0}}},
        // Back to the first segment, then, before the short buffer reaches
        // it again, forward into the last.
        SwitchedSeekCase{"back_then_forward", 7.0, BeforeSeek::kPlaying, {{0.5, 0.0}, {6.5, 6.0}}},
        // The second segment's rung (the largest) switched to, its
        // initialization segment held: back into the first segment, forward
        // into the second, back while paused; and back while the last
        // segment's rung (the middle one) waits for its own.
        SwitchedSeekCase{"back_while_the_switch_init_is_held", 1.0, BeforeSeek::kPlaying, {{0.5, 0.0}}, "0"},
        SwitchedSeekCase{"into_the_switch_while_its_init_is_held", 1.0, BeforeSeek::kPlaying, {{2.5, 2.0}}, "0"},
        SwitchedSeekCase{"back_while_paused_and_the_switch_init_is_held", 1.0, BeforeSeek::kPaused, {{0.2, 0.0}}, "0"},
        SwitchedSeekCase{"back_over_a_later_switch_while_its_init_is_held", 5.0, BeforeSeek::kPlaying, {{2.5, 2.0}},
                         "1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

// The buffering policy: its stall, unstall and fetch thresholds with the
// remote MP4 asset's sizes, the growth of the sizes after stalls, and how
// the loaded time follows the two tracks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "util/qnv/asset/QNVBufferSizeDecider.h"

namespace plexora {
namespace {

using platform::MediaTime;

// Seconds become a millisecond time, for example 10.25 as 10250/1000; the added 0.5 rounds to the
// nearest millisecond instead of truncating a product that falls just below it.
MediaTime roundedSeconds(double value) { return MediaTime::make(static_cast<int64_t>(value * 1000.0 + 0.5), 1000); }

// The remote MP4 asset's sizes.
QNVBufferSizeDeciderConfig mp4Config() {
  QNVBufferSizeDeciderConfig config;
  config.firstFetchSizeInSeconds = 1.0;
  config.fetchBufferSizeInSeconds = 6.0;
  config.fetchMultiplier = 1.0;
  config.unstallBufferSizeInSeconds = 1.0;
  config.stallBufferSizeInSeconds = 0.25;
  config.firstUnstallBufferSizeInSeconds = 0.9;
  config.unstallMultiplier = 1.0;
  return config;
}

// Counts the decider's will-change and did-change notices on the loaded time.
struct Notices final : QNVTimeLoadedDelegate {
  void willChangeValue() override { ++will; }
  void didChangeValue() override { ++did; }
  int will = 0;
  int did = 0;
};

// The test sets the pause reason; the bit rate is always 0.
struct RealTime final : QNVBufferDeciderRealTimeInfo {
  int32_t pauseReason() const override { return reason; }
  double assetCurrentBitRate() const override { return 0.0; }
  int32_t reason = 0;
};

// The test sets the quality; the bandwidth and latency are fixed.
struct Bandwidth final : QNVBandwidthProvider {
  int64_t downloadBandwidthQuality() const override { return quality; }
  double downloadBandwidthEstimateBitsPerSecond() const override { return 1e6; }
  double downloadLatencyInSecond() const override { return 0.05; }
  int64_t quality = 0;
};

// A decider with nothing loaded and nothing played wants to fetch and holds no time, not even
// zero.
TEST(QNVBufferSizeDeciderTest, ANewDeciderHasNothingLoadedAndFetches) {
  QNVBufferSizeDecider decider(mp4Config());
  EXPECT_EQ(decider.timeLoaded(), MediaTime::zero());
  EXPECT_EQ(decider.timeLoadedInSeconds(), 0.0F);
  EXPECT_TRUE(decider.loadedTimeRanges().empty());
  EXPECT_TRUE(decider.shouldFetch());
  EXPECT_FALSE(decider.hasLoadedTime(MediaTime::zero()));
}

// The thresholds with the MP4 sizes, loaded time against playback time.
TEST(QNVBufferSizeDeciderTest, StallUnstallAndFetchThresholds) {
  struct Case {
    double loaded;
    double playback;
    bool stall;
    bool unstall;
    bool fetch;
  };
  // With these sizes, buffered means loaded minus playback. A stall comes at 0.25 or less, a stall
  // ends only above 1.0, and fetching goes on up to 3.0, half of 6.
  const Case cases[] = {
      // Buffered 0.25 stalls, 0.3 does not.
      {10.25, 10.0, true, false, true},
      {10.3, 10.0, false, false, true},
      // Buffered exactly 1.0 does not end a stall, 1.05 does.
      {11.0, 10.0, false, false, true},
      {11.05, 10.0, false, true, true},
      // Fetching stops above half the fetch buffer.
      {13.0, 10.0, false, true, true},
      {13.1, 10.0, false, true, false},
      // Before playback has moved, only up to the first fetch size.
      {0.5, 0.0, false, false, true},
      {1.0, 0.0, false, false, false},
      // Playback past what is loaded.
      {5.0, 6.0, true, false, true},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(::testing::Message() << "loaded " << entry.loaded << " playback " << entry.playback);
    QNVBufferSizeDecider decider(mp4Config());
    // A fresh decider per case, so neither earlier stalls nor earlier loads carry over.
    ASSERT_TRUE(decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(entry.loaded), false));
    decider.setPlaybackTime(roundedSeconds(entry.playback));
    EXPECT_EQ(decider.shouldUnstall(), entry.unstall);
    EXPECT_EQ(decider.shouldFetch(), entry.fetch);
    EXPECT_EQ(decider.shouldStall(), entry.stall);
    // shouldStall ran just before, but with both multipliers at 1.0 a stall leaves the sizes as
    // configured.
    EXPECT_EQ(decider.currentUnstallBuffer(), 1.0) << "the MP4 sizes never change";
    EXPECT_EQ(decider.currentFetchBuffer(), 6.0);
  }
}

TEST(QNVBufferSizeDeciderTest, AStallBeforeTheFirstStartEndsAtTheFirstUnstallSize) {
  QNVBufferSizeDecider decider(mp4Config());
  auto info = std::make_shared<RealTime>();
  decider.setRealtimeInfoProvider(info);
  // 0.95 seconds are buffered, above the first unstall size of 0.9 but not above the ordinary 1.0.
  // The pause reason alone then decides the answer: 4 gives true, 3 gives false.
  decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(10.95), false);
  decider.setPlaybackTime(roundedSeconds(10.0));
  info->reason = 4;
  EXPECT_TRUE(decider.shouldUnstall());
  info->reason = 3;
  EXPECT_FALSE(decider.shouldUnstall());
}

TEST(QNVBufferSizeDeciderTest, StallsGrowTheSizesByTheirMultipliersBelowSixtySeconds) {
  QNVBufferSizeDeciderConfig config = mp4Config();
  config.fetchMultiplier = 2.0;
  QNVBufferSizeDecider decider(config);
  // Nothing is loaded and playback is at 1.0, so every shouldStall answers true and counts as a
  // new stall.
  decider.setPlaybackTime(roundedSeconds(1.0));
  std::vector<double> fetchSizes;
  for (int stall = 0; stall < 4; ++stall) {
    ASSERT_TRUE(decider.shouldStall());
    fetchSizes.push_back(decider.currentFetchBuffer());
  }
  // The fetch buffer doubles on each stall, 6 to 12, 24 and 48. The next doubling to 96 is
  // refused.
  EXPECT_EQ(fetchSizes, (std::vector<double>{12.0, 24.0, 48.0, 48.0})) << "96 is not taken";

  // Playback at 1.0 is not after the seek time 5.0, so this stall grows nothing.
  decider.setTimeAfterSeek(roundedSeconds(5.0));
  ASSERT_TRUE(decider.shouldStall());
  EXPECT_EQ(decider.currentFetchBuffer(), 48.0) << "no growth at a time not after the seek's";

  config = mp4Config();
  config.unstallMultiplier = 2.0;
  config.unstallBufferSizeInSeconds = 4.0;
  QNVBufferSizeDecider unstallGrows(config);
  unstallGrows.setPlaybackTime(roundedSeconds(1.0));
  ASSERT_TRUE(unstallGrows.shouldStall());
  // Unstall 4 doubles to 8, and the fetch buffer grows to 16, twice the new unstall size, instead
  // of staying at 6.
  EXPECT_EQ(unstallGrows.currentUnstallBuffer(), 8.0);
  EXPECT_EQ(unstallGrows.currentFetchBuffer(), 16.0) << "room to fetch beyond the unstall buffer";
}

// Sizes whose halved fetch buffer does not reach past what a stall needs
// to end: a stall right at that amount still fetches, and far enough to end
// it.
TEST(QNVBufferSizeDeciderTest, AStallAlwaysFetchesEnoughToEnd) {
  // In every case half the fetch buffer is at most the unstall threshold in use: 0.25 against 0.5,
  // 0.5 against 0.8, and 3 against the first unstall size of 4.
  const struct {
    const char* name;
    double fetch;
    double unstall;
    double firstUnstall;
    int32_t pauseReason;
  } cases[] = {
      {"fetch and unstall equal", 0.5, 0.5, 0.5, 3},
      {"half the fetch just below the unstall", 1.0, 0.8, 0.5, 3},
      {"before the first start", 6.0, 1.0, 4.0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QNVBufferSizeDeciderConfig config = mp4Config();
    config.fetchBufferSizeInSeconds = c.fetch;
    config.unstallBufferSizeInSeconds = c.unstall;
    config.firstUnstallBufferSizeInSeconds = c.firstUnstall;
    QNVBufferSizeDecider decider(config);
    auto info = std::make_shared<RealTime>();
    info->reason = c.pauseReason;
    decider.setRealtimeInfoProvider(info);
    // Reason 4 takes the first unstall size, as in the earlier test; any other reason takes the
    // ordinary one.
    const double threshold = c.pauseReason == 4 ? c.firstUnstall : c.unstall;
    decider.setPlaybackTime(roundedSeconds(1.0));
    // Both tracks are loaded to exactly the threshold, which does not end a stall because ending
    // needs more than the threshold.
    decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(1.0 + threshold), false, roundedSeconds(1.0 + threshold),
                                                false);
    ASSERT_FALSE(decider.shouldUnstall());
    EXPECT_TRUE(decider.shouldFetch());
    EXPECT_TRUE(decider.shouldFetchForTrack(kQNVVideoTrack));
    EXPECT_TRUE(decider.shouldFetchForTrack(kQNVAudioTrack));
    // The target lies past the threshold, so loading both tracks to it ends the stall.
    const double target = decider.timeToLoadInSeconds();
    EXPECT_GT(target, 1.0 + threshold);
    decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(target), false, roundedSeconds(target), false);
    EXPECT_TRUE(decider.shouldUnstall()) << "what was fetched ends the stall";
    EXPECT_EQ(decider.currentFetchBuffer(), c.fetch) << "the configured size stays";
  }
}

TEST(QNVBufferSizeDeciderTest, TheDynamicModeFollowsTheConnectionQuality) {
  QNVBufferSizeDeciderConfig config = mp4Config();
  config.dynamicUnstallBufferEnabled = true;
  config.unstallBufferSizeForPoorNetwork = 5.0;
  config.unstallBufferSizeForModerateNetwork = 3.0;
  config.unstallBufferSizeForGoodNetwork = 2.0;
  config.unstallBufferSizeForExcellentNetwork = 0.5;
  config.unstallBufferSizeForUnknownNetwork = 4.0;
  QNVBufferSizeDecider decider(config);
  // No bandwidth provider has been set, so the unknown size 4.0 is used.
  EXPECT_EQ(decider.calUnstallBufferBasedOnConnection(), 4.0) << "no provider: unclassified";
  auto bandwidth = std::make_shared<Bandwidth>();
  decider.setBandwidthProvider(bandwidth);
  const struct {
    int64_t quality;
    double unstall;
    double fetch;
  } cases[] = {{1, 5.0, 10.0}, {2, 3.0, 6.0}, {3, 2.0, 6.0}, {4, 0.5, 6.0}, {0, 4.0, 8.0}, {7, 4.0, 8.0}, {-1, 4.0, 8.0}};
  for (const auto& entry : cases) {
    bandwidth->quality = entry.quality;
    // Nothing is loaded at playback 0, so each call stalls and recomputes both sizes from the
    // current quality.
    ASSERT_TRUE(decider.shouldStall());
    EXPECT_EQ(decider.currentUnstallBuffer(), entry.unstall) << "quality " << entry.quality;
    EXPECT_EQ(decider.currentFetchBuffer(), entry.fetch) << "never below the configured fetch buffer";
  }
}

TEST(QNVBufferSizeDeciderTest, TheLoadedTimeFollowsBothTracks) {
  const struct {
    bool videoFully;
    bool audioFully;
    double loaded;
  } cases[] = {{true, true, 10.0}, {true, false, 8.0}, {false, true, 10.0}, {false, false, 8.0}};
  for (const auto& entry : cases) {
    QNVBufferSizeDecider decider(mp4Config());
    ASSERT_TRUE(decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(10.0), entry.videoFully, roundedSeconds(8.0),
                                                            entry.audioFully));
    EXPECT_DOUBLE_EQ(decider.timeLoaded().seconds(), entry.loaded)
        << "video fully " << entry.videoFully << ", audio fully " << entry.audioFully;
  }

  QNVBufferSizeDecider decider(mp4Config());
  // The call returns false and adds no range, yet the audio's 3.0 is kept. That passes the first
  // fetch size of 1.0, so audio stops fetching while video still fetches.
  EXPECT_FALSE(decider.updateTimeLoadedWithLoadedVideoTime(MediaTime::invalid(), false, roundedSeconds(3.0), false));
  EXPECT_TRUE(decider.loadedTimeRanges().empty()) << "an invalid video time changes nothing";
  EXPECT_TRUE(decider.shouldFetchForTrack(kQNVVideoTrack));
  EXPECT_FALSE(decider.shouldFetchForTrack(kQNVAudioTrack)) << "the audio's own furthest second counts";

  ASSERT_TRUE(decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(10.0), false));
  ASSERT_TRUE(decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(8.0), false));
  // The second update replaces the first, so one range from 0 lasting 8 seconds remains.
  ASSERT_EQ(decider.loadedTimeRanges().size(), 1U) << "a loaded time that goes back is taken";
  EXPECT_DOUBLE_EQ(decider.loadedTimeRanges()[0].duration.seconds(), 8.0);
  EXPECT_TRUE(decider.hasLoadedTime(roundedSeconds(7.9)));
  EXPECT_FALSE(decider.hasLoadedTime(roundedSeconds(8.0))) << "a range holds its start, not its end";
}

TEST(QNVBufferSizeDeciderTest, NoticesResetAndTheFetchTarget) {
  QNVBufferSizeDecider decider(mp4Config());
  auto notices = std::make_shared<Notices>();
  decider.setDelegate(notices);
  auto other = std::make_shared<Notices>();
  decider.setDelegate(other);

  // Playback at 2.0 with 2.5 loaded buffers 0.5, not above the unstall buffer of 1.0; at 3.5 it
  // buffers 1.5.
  decider.setPlaybackTime(roundedSeconds(2.0));
  decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(2.5), false);
  EXPECT_EQ(notices->did, 0) << "no notice while not beyond the unstall buffer";
  decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(3.5), false);
  EXPECT_EQ(notices->did, 1);
  decider.updateTimeLoadedWithLoadedVideoTime(roundedSeconds(3.6), true);
  EXPECT_EQ(notices->did, 2) << "fully loaded always tells";
  EXPECT_EQ(other->did, 0) << "the second delegate is refused";
  // Playback 2.0 plus the fetch buffer of 6.0 gives 8.0.
  EXPECT_FLOAT_EQ(decider.timeToLoadInSeconds(), 8.0F);

  decider.resetPlaybackTimeAndTimeLoaded();
  // Each update that notified sent a will and a did, two of each, and the reset adds one more
  // pair.
  EXPECT_EQ(notices->will, 3);
  EXPECT_EQ(notices->did, 3);
  EXPECT_TRUE(decider.loadedTimeRanges().empty());
  EXPECT_EQ(decider.playbackTime(), MediaTime::zero());

  // Only whole seconds of the fetch buffer are added: 6 gives 7.5, 0.5 adds nothing, and 2.7 adds
  // 2, giving 3.5.
  EXPECT_EQ(decider.addFetchBufferToTime(roundedSeconds(1.5)), roundedSeconds(7.5));
  QNVBufferSizeDeciderConfig small = mp4Config();
  small.fetchBufferSizeInSeconds = 0.5;
  EXPECT_EQ(QNVBufferSizeDecider(small).addFetchBufferToTime(roundedSeconds(1.5)), roundedSeconds(1.5));
  small.fetchBufferSizeInSeconds = 2.7;
  EXPECT_EQ(QNVBufferSizeDecider(small).addFetchBufferToTime(roundedSeconds(1.5)), roundedSeconds(3.5));
}

}  // namespace
}  // namespace plexora

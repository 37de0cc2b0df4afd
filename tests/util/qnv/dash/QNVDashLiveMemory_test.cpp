// A long live playback holds a bounded timeline: segments that both tracks
// have fetched long ago are forgotten while the absolute segment indices
// that the fetch positions and the asset use keep naming the same segments.
// The timeline's own index arithmetic, the playlist loader refreshing from
// the loopback live route as fetching moves on, and the player at the live
// edge for a minute on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/PostedCount.h"
#include "testserver/DashLiveManifest.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/DashLoaderFixture.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/dash/QNVDashTimeline.h"
#include "util/qnv/player/QNVPlayer.h"

namespace plexora {
namespace {

using testing::onQueue;
using testing::Posted;

// Segment `index` starts at `index` seconds, so an entry names its index.
QNVDashTimeline timelineOfSeconds(int count) {
  QNVDashTimeline timeline;
  for (int i = 0; i < count; ++i) {
    timeline.push_back(std::make_shared<QNVDashTimelineEntry>(
        platform::MediaTimeRange::make(platform::MediaTime::make(i, 1), platform::MediaTime::make(1, 1))));
  }
  return timeline;
}

std::vector<int64_t> heldStarts(const QNVDashTimeline& timeline) {
  std::vector<int64_t> starts;
  for (const auto& entry : timeline) starts.push_back(entry->range().start.value);
  return starts;
}

TEST(QNVDashTimelineTest, IndicesStayAbsoluteAcrossDropsAndErasures) {
  QNVDashTimeline timeline = timelineOfSeconds(10);
  timeline.dropBefore(4);
  EXPECT_EQ(timeline.firstIndex(), 4U);
  EXPECT_EQ(timeline.size(), 10U);
  EXPECT_EQ(timeline.heldCount(), 6U);
  EXPECT_EQ(timeline[4]->range().start.value, 4);
  EXPECT_EQ(timeline[9]->range().start.value, 9);
  EXPECT_FALSE(timeline.holds(3));
  EXPECT_TRUE(timeline.holds(4));
  EXPECT_FALSE(timeline.holds(10));

  // An older drop point changes nothing; appending goes on at the end.
  timeline.dropBefore(2);
  EXPECT_EQ(timeline.firstIndex(), 4U);
  timeline.push_back(std::make_shared<QNVDashTimelineEntry>(
      platform::MediaTimeRange::make(platform::MediaTime::make(10, 1), platform::MediaTime::make(1, 1))));
  EXPECT_EQ(timeline[10]->range().start.value, 10);

  // Erasing by absolute index: later segments move down to the gap.
  timeline.erase(6, 9);
  EXPECT_EQ(heldStarts(timeline), (std::vector<int64_t>{4, 5, 9, 10}));
  EXPECT_EQ(timeline[6]->range().start.value, 9);
  EXPECT_EQ(timeline.size(), 8U);

  // Past the end: everything held goes, the count of indices stays.
  timeline.dropBefore(100);
  EXPECT_TRUE(timeline.empty());
  EXPECT_EQ(timeline.firstIndex(), 8U);
  EXPECT_EQ(timeline.size(), 8U);
}

class QNVDashLiveMemoryLoaderTest : public testing::DashLoaderFixture {
 protected:
  // A loader on a live route with one-second segments and a sixty-second
  // window, its first manifest read and fetched once, refreshing as it
  // does while the asset plays.
  void startPlayingLiveLoader() {
    testserver::DashLiveManifestOptions options;
    options.availabilityStartTime = clock_->wallTime() - 20;
    options.segmentSeconds = 1;
    options.timeShiftBufferSeconds = 60;
    auto clock = clock_;
    server_.on("/live.mpd", testserver::serveDashLiveManifest(options, [clock] { return clock->wallTime(); }));
    QNVDashPlaylistLoaderSettings settings;
    settings.segmentsFromEndToStartPrefetch = 3;
    settings.segmentsFromEndToStartUpdate = 3;
    makeLoader("/live.mpd", settings);
    forceUpdate();
    // Playing: refreshed on every tick, as the asset asks once it plays.
    fetchOnce([this] { loader_->resume(); });
  }
};

// The loader refreshes once a second from the live route while fetching
// follows the edge, video ahead of audio. A time-shift window much longer
// than what is kept makes every manifest list segments already forgotten:
// they must not come back.
TEST_F(QNVDashLiveMemoryLoaderTest, RefreshesKeepABoundedTimelineWithStableIndices) {
  startPlayingLiveLoader();
  ASSERT_TRUE(delegate_->failures().empty()) << failureText();

  double firstStart = 0;
  onQueue([&] { firstStart = data_->timelineEntries(kQNVVideoTrack)[0]->range().start.seconds(); });
  constexpr int kAudioLag = 15;
  for (int refresh = 0; refresh < 150; ++refresh) {
    onQueue([this] {
      const auto end = static_cast<int32_t>(data_->timelineEntries(kQNVVideoTrack).size());
      data_->videoFetchIndex = end - 1;
      data_->audioFetchIndex = std::max(0, end - 1 - kAudioLag);
    });
    tick();
  }
  EXPECT_TRUE(delegate_->failures().empty()) << failureText();
  EXPECT_EQ(loader_->consecutiveStaleUpdates(), 0);

  onQueue([&] {
    for (const QNVTrackIndex track : {kQNVVideoTrack, kQNVAudioTrack}) {
      const QNVDashTimeline& timeline = data_->timelineEntries(track);
      SCOPED_TRACE(track);
      // A segment a second: all 150 refreshes' segments were counted.
      EXPECT_GE(timeline.size(), 150U);
      // The window (60) would be held if nothing were forgotten; the slower
      // track's lag, what is kept behind it and the refresh step bound it.
      EXPECT_LE(timeline.heldCount(), size_t{kAudioLag} + 10 + 2);
      // Each held index still names its own segment, in order, no repeats.
      for (size_t index = timeline.firstIndex(); index < timeline.size(); ++index) {
        EXPECT_DOUBLE_EQ(timeline[index]->range().start.seconds(), firstStart + static_cast<double>(index));
      }
      EXPECT_TRUE(timeline.holds(data_->fetchIndexForTrack(track)));
      EXPECT_TRUE(timeline.holds(data_->fetchIndexForTrack(track) - 1));
    }
    EXPECT_EQ(data_->timelineEntries(kQNVVideoTrack).firstIndex(), data_->timelineEntries(kQNVAudioTrack).firstIndex());
  });
}

// Until a track has fetched, nothing is forgotten: its start is still to
// come.
TEST_F(QNVDashLiveMemoryLoaderTest, NothingIsForgottenBeforeEveryTrackFetches) {
  startPlayingLiveLoader();
  onQueue([this] { data_->videoFetchIndex = 18; });  // audio still at 0
  for (int refresh = 0; refresh < 30; ++refresh) tick();
  onQueue([this] {
    EXPECT_EQ(data_->timelineEntries(kQNVVideoTrack).firstIndex(), 0U);
    EXPECT_EQ(data_->timelineEntries(kQNVAudioTrack).firstIndex(), 0U);
  });
}

class QNVDashLiveMemoryPlaybackTest : public testing::DashPlayerFixture {
 protected:
  QNVDashLiveMemoryPlaybackTest() : DashPlayerFixture("dash-live-memory-test") {}
};

// A minute of a live stream with one-second segments through the player:
// it plays on at the edge, and the timeline it holds stays a few dozen
// segments while the indices count past sixty.
TEST_F(QNVDashLiveMemoryPlaybackTest, AMinuteAtTheLiveEdgeHoldsABoundedTimeline) {
  testserver::DashLiveManifestOptions options;
  options.availabilityStartTime = clock_->wallTime() - 20;
  options.segmentSeconds = 1;
  options.timeShiftBufferSeconds = 30;
  options.videoRepresentations = {{"v1", 400'000}};
  options.withAudio = false;
  serveLiveStream(options);

  QNVDashAssetConfig config = testing::playbackConfig();
  config.segmentsFromEndToStartPrefetch = 3;
  config.segmentsFromEndToStartUpdate = 3;
  loadAsset("/live/manifest.mpd", config);
  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  testing::PlayingDashPlayer playing(asset_);
  const auto& player = playing.player();

  runWithDownloads(2);
  const double start = player->currentTime().seconds();
  runWithDownloads(60);
  EXPECT_NEAR(player->currentTime().seconds() - start, 60.0, 2.0) << "played on at the edge";
  EXPECT_EQ(failures.count.load(), 0);

  onQueue([this] {
    const auto& data = asset_->playlistData();
    const QNVDashTimeline& video = data->timelineEntries(kQNVVideoTrack);
    EXPECT_GE(video.size(), 60U);
    EXPECT_GT(video.firstIndex(), 30U) << "segments played a minute ago are forgotten";
    // The window, the live edge's prefetch and the segments kept behind.
    EXPECT_LE(video.heldCount(), 25U);
    EXPECT_TRUE(video.holds(data->videoFetchIndex - 1));
    // The edge is still where the manifest says: the newest segment is at
    // most a couple of seconds old.
    EXPECT_NEAR(video.back()->range().end().seconds(), clock_->wallTime(), 2.0);
  });
}

}  // namespace
}  // namespace plexora

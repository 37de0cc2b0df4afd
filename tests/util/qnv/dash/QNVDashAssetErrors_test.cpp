// How the asset turns errors into a failed state, a loading error and stop
// notices, how it limits warnings, and its read-outs of the stream.
#include <gtest/gtest.h>

#include <string>

#include "util/qnv/dash/DashAssetUnitFixture.h"

namespace plexora {
namespace {

using testing::DashAssetUnitFixture;
using testing::NotificationRecorder;

constexpr const char* kCauseDomain = "NSURLErrorDomain";
constexpr int64_t kCauseCode = -1004;

class QNVDashAssetErrorsTest : public DashAssetUnitFixture {
 protected:
  // A parsed static playlist with nothing to fetch: a load starts no
  // download, and only the errors given here reach the asset.
  void SetUp() override {
    onQueue([this] {
      makeAsset();
      parsePlaylist(kQNVDashVideoTypeSegmentList);
    });
  }

  platform::Error cause() const {
    return platform::Error(kCauseDomain, kCauseCode, platform::Dictionary{{"detail", std::string("refused")}});
  }
};

// Twelve warnings with codes 0 to 11 are reported. Only nine notices are posted, but the count and
// the log still see all twelve. Warnings never post a stop notice or move the asset out of
// ready-to-play.
TEST_F(QNVDashAssetErrorsTest, OnlyTheFirstNineWarningsArePosted) {
  onQueue([&] {
    NotificationRecorder warnings(kQNVAssetWarning, asset_.get());
    NotificationRecorder stops(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    for (int index = 0; index < 12; ++index) asset_->reportWarning(platform::Error("QNVMp4Parser", index));
    ASSERT_EQ(warnings.received.size(), 9U);
    // The ninth notice carries code 8, so the notices kept are the first nine warnings, not the
    // last nine.
    EXPECT_EQ(QNVErrorFromValue(*warnings.received[8].userInfo.find(kQNVAssetWarningErrorKey))->code(), 8);
    EXPECT_EQ(asset_->warningCount(), 12);
    EXPECT_EQ(log_.count("adding warning"), 12U);
    EXPECT_TRUE(stops.received.empty());
    EXPECT_EQ(asset_->status(), kQNVAssetStatusReadyToPlay);
  });
}

// The load stays pending after its request because SetUp's playlist has nothing to fetch; only the
// errors sent in the next block can end it.
TEST_F(QNVDashAssetErrorsTest, AnErrorWhileLoadingFailsTheLoadOnceWithTheCause) {
  NotificationRecorder stops(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  int calls = 0;
  onQueue([&] { asset_->loadValuesAsynchronouslyForKeys({"duration"}, [&] { ++calls; }); });
  onQueue([&] {
    asset_->loadingDidFailWithError(cause());
    // The parse failure comes after the item has already failed. It is logged but posts no second
    // stop and does not replace the stored cause.
    asset_->parsingDidFailWithError(platform::Error(kQNVAssetLoadingError, kQNVAssetLoadingErrorParseFailed));
  });
  // Read once the queued block has run, so by then the handler has been called exactly once for
  // both errors.
  EXPECT_EQ(calls, 1);
  // The item fails once: the second error is only logged.
  EXPECT_EQ(stops.received.size(), 1U);
  // Both errors write the same log line, so it is counted twice although only one stop was posted.
  EXPECT_EQ(log_.count("download failed with error"), 2U);
  onQueue([&] {
    EXPECT_EQ(asset_->status(), kQNVAssetStatusFailed);
    EXPECT_EQ(asset_->error(), cause());
    std::optional<platform::Error> error;
    // The failed key reports a download-failed loading error, not the parse-failed code of the
    // second error: the first error decides.
    ASSERT_EQ(asset_->statusOfValueForKey("duration", &error), kQNVKeyValueStatusFailed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kQNVAssetLoadingError);
    EXPECT_EQ(error->code(), kQNVAssetLoadingErrorDownloadFailed);
    // The loading error is the first cause's.
    EXPECT_EQ(error->userInfo().find("code")->asInteger(), kCauseCode);
    EXPECT_EQ(error->userInfo().find("domain")->asString(), kCauseDomain);
  });

  // A load asked for afterwards answers at once.
  onQueue([&] { asset_->loadValuesAsynchronouslyForKeys({}, [&] { ++calls; }); });
  onQueue([] {});
  EXPECT_EQ(calls, 2);
}

TEST_F(QNVDashAssetErrorsTest, LoadingErrorCarriesTheCauseCodeDomainAndDetails) {
  onQueue([&] { asset_->loadValuesAsynchronouslyForKeys({}, [] {}); });
  onQueue([&] {
    asset_->loadingDidFailWithError(cause());
    std::optional<platform::Error> error;
    // No keys were asked for, yet the empty key still reads failed once the load has failed.
    ASSERT_EQ(asset_->statusOfValueForKey("", &error), kQNVKeyValueStatusFailed);
    EXPECT_EQ(error->code(), 557);
    EXPECT_EQ(error->userInfo().find("code")->asInteger(), kCauseCode);
    EXPECT_EQ(error->userInfo().find("domain")->asString(), kCauseDomain);
    // The cause's own user-info entry is copied in next to its code and domain.
    EXPECT_EQ(error->userInfo().find("detail")->asString(), "refused");
    EXPECT_EQ(asset_->error(), cause());
  });
}

// Both requests are made in one block before any error. Ending the load calls only the later
// handler; the earlier one is dropped without a call.
TEST_F(QNVDashAssetErrorsTest, ASecondLoadRequestReplacesTheFirstHandler) {
  int first = 0;
  int second = 0;
  onQueue([&] {
    asset_->loadValuesAsynchronouslyForKeys({}, [&] { ++first; });
    asset_->loadValuesAsynchronouslyForKeys({}, [&] { ++second; });
  });
  onQueue([&] { asset_->loadingDidFailWithError(cause()); });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(QNVDashAssetErrorsTest, AnErrorAfterTheLoadFailsPlaybackButNotTheLoad) {
  NotificationRecorder stops(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  int calls = 0;
  onQueue([&] { asset_->loadValuesAsynchronouslyForKeys({}, [&] { ++calls; }); });
  onQueue([&] {
    // With headers parsed for every track, completeLoad finishes the load and its handler runs, so
    // the error that follows cannot fail the load.
    access_->setParsedHeadersForEachTrack(true);
    access_->completeLoad();
    asset_->loadingDidFailWithError(cause());
    EXPECT_EQ(asset_->status(), kQNVAssetStatusFailed);
    // The asset and playback fail, but the key keeps its loaded status and gives no error.
    EXPECT_TRUE(asset_->hasPlaybackFailed());
    std::optional<platform::Error> error;
    EXPECT_EQ(asset_->statusOfValueForKey("", &error), kQNVKeyValueStatusLoaded);
    EXPECT_FALSE(error);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stops.received.size(), 1U);

  // The player asks again later: the stored error is posted once more.
  onQueue([&] { asset_->requestErrorNotificationIfNeeded(); });
  onQueue([] {});
  ASSERT_EQ(stops.received.size(), 2U);
  const platform::Value* posted = stops.received[1].userInfo.find(kAVPlayerItemFailedToPlayToEndTimeErrorKey);
  ASSERT_NE(posted, nullptr);
  // The repeated notice carries the cause itself, not the loading error built from it.
  EXPECT_EQ(QNVErrorFromValue(*posted), cause());
}

// Across the table, an inline manifest gives i where a remote one gives r, and a prefetched
// quality gives p where others give a. Only the playing cases add the playing quality, the
// selector and the available list. Before any playlist is parsed, the result is "unknown".
TEST_F(QNVDashAssetErrorsTest, DebugDetailsNameTheKindOriginAndQuality) {
  onQueue([&] {
    struct Case {
      const char* name;
      int64_t videoType;
      bool expectsFutureUpdates;
      bool inlineManifest;
      bool prefetchQuality;
      uint32_t selectorType;
      bool playing;
      const char* expected;
    };
    const Case cases[] = {
        {"static segmented, inline, selector 3", kQNVDashVideoTypeSegmentList, false, true, false, 3, true,
         "qd_i_a_360p_3:360p,720p"},
        {"dynamic live, remote", kQNVDashVideoTypeLive, true, false, false, 0, false, "live_d_r_a"},
        {"static live, prefetched quality", kQNVDashVideoTypeLive, false, true, true, 2, true,
         "live_s_i_p_360p_2:360p,720p"},
        {"fragmented", kQNVDashVideoTypeFragmented, false, true, false, 0, false, "vod_a"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      QNVDashAssetConfig config;
      config.abrSelectorType = c.selectorType;
      // An empty manifest text gives the remote case; "<MPD/>" gives the inline case.
      makeAsset(config, c.inlineManifest ? "<MPD/>" : "");
      EXPECT_EQ(asset_->debugDetails(), "unknown");
      // Each case makes a new asset and parses its own one-representation playlist, so no field
      // set by an earlier case carries over.
      parsePlaylist(c.videoType, {testing::representation("v1", "360p", 500'000)}, "v1");
      playlist().expectsFutureUpdates = c.expectsFutureUpdates;
      playlist().usedPrefetchQuality = c.prefetchQuality;
      playlist().availableQualities = "360p,720p";
      if (c.playing) access_->setPlaybackRepresentation("v1");
      EXPECT_EQ(asset_->debugDetails(), c.expected);
    }
  });
}

TEST_F(QNVDashAssetErrorsTest, ReadOutsFollowThePlaylistAndTrackers) {
  onQueue([&] {
    parsePlaylist(kQNVDashVideoTypeFragmented,
                  {testing::representation("v1", "360p", 500'000), testing::representation("v2", "720p", 900'000)},
                  "v1");
    // Before any playback representation is set, the read-outs follow the playlist's initial "v1".
    EXPECT_EQ(asset_->representationId(), "v1");
    EXPECT_EQ(asset_->qualityLabel(), "360p");
    // Once playback moves to "v2", both the id and the quality label follow it.
    access_->setPlaybackRepresentation("v2");
    EXPECT_EQ(asset_->representationId(), "v2");
    EXPECT_EQ(asset_->qualityLabel(), "720p");

    asset_->downloadTrackerForTrack(kQNVVideoTrack)->bytesReceived = 300;
    asset_->downloadTrackerForTrack(kQNVAudioTrack)->bytesReceived = 20;
    asset_->downloadTrackerForTrack(kQNVVideoTrack)->bytesRequested = 1000;
    asset_->downloadTrackerForTrack(kQNVAudioTrack)->bytesRequested = 100;
    // Totals add video and audio: 300 + 20 = 320 received, 1000 + 100 = 1100 requested.
    EXPECT_EQ(asset_->receivedBytesCount(), 320U);
    EXPECT_EQ(asset_->requestedBytesCount(), 1100U);

    addTimeline(kQNVVideoTrack, 5, 2);
    playlist().videoFetchIndex = 2;
    // Five timeline segments with the fetch index at 2 leave 5 − 2 = 3 unfetched.
    EXPECT_EQ(asset_->unfetchedSegmentCountForTrack(kQNVVideoTrack), 3);
  });
}

TEST_F(QNVDashAssetErrorsTest, PrefetchReadOutCountsBytesFromThePrefetchCache) {
  onQueue([&] {
    // With no bytes from the prefetch cache yet, the asset reports nothing prefetched.
    EXPECT_FALSE(asset_->getUpdatedPrefetchMetadataIfPossible().isPrefetched);

    asset_->downloadTrackerForTrack(kQNVVideoTrack)->bytesFromPrefetchCache = 4000;
    asset_->downloadTrackerForTrack(kQNVAudioTrack)->bytesFromPrefetchCache = 500;
    const QNVDashAssetPrefetchMetadata prefetched = asset_->getUpdatedPrefetchMetadataIfPossible();
    EXPECT_TRUE(prefetched.isPrefetched);
    EXPECT_TRUE(prefetched.isPreviouslyKnownURL);
    // 4000 video bytes plus 500 audio bytes from the prefetch cache give 4500.
    EXPECT_EQ(prefetched.prefetchBytesReceived, 4500U);

    // An in-memory hit is reported as such and no longer recounted.
    QNVDashAssetPrefetchMetadata inMemory;
    inMemory.isInMemoryCached = true;
    asset_->setPrefetchMetadata(inMemory);
    // The trackers still hold 4500 bytes from the prefetch cache, but once the metadata marks an
    // in-memory hit, they are reported as 0.
    EXPECT_EQ(asset_->getUpdatedPrefetchMetadataIfPossible().prefetchBytesReceived, 0U);
  });
}

}  // namespace
}  // namespace plexora

// Which representation the next fetch of a track downloads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/qnv/QNVExpectedSoftAssertions.h"
#include "util/qnv/dash/DashAssetUnitFixture.h"

namespace plexora {
namespace {

using testing::DashAssetUnitFixture;
using testing::representation;

// Byte length of each of the three segments the boundary tests declare. With kFirstSegmentOffset
// below, segments start at 1000, 6000 and 11000 and the last one ends at 16000.
constexpr uint32_t kSegmentSize = 5000;
constexpr uint64_t kFirstSegmentOffset = 1000;

// A fetcher that only answers which URLs it holds already.
class DashAssetQualityPrefetchedUrls final : public QNVAssetResourceLoaderDelegate {
 public:
  // Load requests are ignored, so no media ever arrives. These tests only exercise representation
  // selection.
  void resourceLoaderLoadRequest(const std::shared_ptr<QNVAssetResourceLoader>&,
                                 const std::shared_ptr<QNVAssetResourceLoadingRequest>&) override {}
  void resourceLoaderCancelLoadingRequest(const std::shared_ptr<QNVAssetResourceLoader>&,
                                          const std::shared_ptr<QNVAssetResourceLoadingRequest>&) override {}
  // Exact match on the absolute URL string. Selection asks this to learn whether a quality is
  // already held, and prefers that quality.
  bool resourceLoaderHasPrefetchedDataForUrl(const std::shared_ptr<QNVAssetResourceLoader>&,
                                             const platform::URL& url) override {
    return urls.count(url.absoluteString()) != 0;
  }
  // URLs the test marks as prefetched, filled per case before chooseVideo runs.
  std::set<std::string> urls;
};

class QNVDashAssetQualityTest : public DashAssetUnitFixture {
 protected:
  // The default selector type is the one under which the free choices in these tests come out as
  // "high". A switch therefore shows up as "high", and keeping the earlier choice shows up as
  // "low".
  void makeAssetWith(bool vodSwitch, bool liveSwitch, uint32_t selectorType = kQNVAbrSelectorTypeHighest,
                     uint32_t segmentsFromEndToStartPrefetch = 0) {
    QNVDashAssetConfig config;
    config.enableVodMidstreamSwitch = vodSwitch;
    config.enableLiveMidstreamSwitch = liveSwitch;
    config.abrSelectorType = selectorType;
    // Only the live tests pass 2 here. With it, a prefetched quality wins at fetch index 1 but not
    // at index 2.
    config.segmentsFromEndToStartPrefetch = segmentsFromEndToStartPrefetch;
    makeAsset(config);
    // The delegate is set after makeAsset so that the asset's prefetch queries reach fetcher_.
    asset_->resourceLoader()->setDelegate(fetcher_, platform::DispatchQueue::main(), std::nullopt, std::nullopt,
                                          std::nullopt);
  }

  // Two qualities of one fragmented file each; "low" chosen at parse.
  void fragmentedTwoQualities() {
    parsePlaylist(kQNVDashVideoTypeFragmented,
                  {representation("low", "180p", 200'000), representation("high", "720p", 900'000)}, "low");
    for (const char* id : {"low", "high"}) {
      // Each quality gets its own file URL, so fetcher_ can mark exactly one of them as
      // prefetched.
      playlist().addFragmentedUrl(platform::URL::parse(fileUrl(id)), id, kQNVVideoTrack);
    }
  }
  static std::string fileUrl(const std::string& id) { return "http://127.0.0.1/vod/" + id + ".mp4"; }

  // The last request of the video track ended `received` bytes after the
  // first segment's start.
  void finishVideoRequest(const std::string& id, uint64_t received) {
    // Records a request at kFirstSegmentOffset whose length is `received`, then marks it received
    // and finished. The asset thereby sees a completed previous request ending at 1000 + received.
    // For example, received 10000 ends at 11000.
    auto& tracker = *asset_->downloadTrackerForTrack(kQNVVideoTrack);
    tracker.setRequest(std::make_shared<QNVLoadingRequest>(nullptr, nullptr, platform::URLRequest(fileUrl(id)),
                                                           nullptr),
                       kFirstSegmentOffset, received, id);
    tracker.markBytesReceived(received);
    tracker.markRequestAsFinishedWithRequestLength(received);
  }

  // Runs selection, then reads back which representation the next video fetch will use.
  std::optional<std::string> chooseVideo() {
    access_->selectRepresentationForTrack(kQNVVideoTrack);
    return asset_->fetchingRepresentationIdForTrack(kQNVVideoTrack);
  }

  // The delegate installed by makeAssetWith. It is shared so tests can edit its URL set after the
  // asset holds it.
  std::shared_ptr<DashAssetQualityPrefetchedUrls> fetcher_ = std::make_shared<DashAssetQualityPrefetchedUrls>();
};

// With both midstream switches off, the first call picks the parse choice without the "same
// quality" log. Only the repeat call logs it, with the quality's label.
TEST_F(QNVDashAssetQualityTest, WithoutMidstreamSwitchTheParseChoiceStays) {
  onQueue([&] {
    makeAssetWith(false, false);
    fragmentedTwoQualities();
    EXPECT_EQ(chooseVideo(), "low");
    EXPECT_EQ(log_.count("using same fetch quality"), 0U);
    EXPECT_EQ(chooseVideo(), "low");
    EXPECT_EQ(log_.count("using same fetch quality: 180p"), 1U);
  });
}

// No parse choice is passed, yet the single representation is still selected.
TEST_F(QNVDashAssetQualityTest, TheOnlyRepresentationIsTaken) {
  onQueue([&] {
    makeAssetWith(false, false);
    parsePlaylist(kQNVDashVideoTypeSegmentList, {representation("only", "360p", 500'000)});
    EXPECT_EQ(chooseVideo(), "only");
  });
}

// Audio takes the playlist's audioRepresentationId, and selecting audio leaves the video track
// with no fetching representation.
TEST_F(QNVDashAssetQualityTest, AudioFetchesThePlaylistsAudioRepresentation) {
  onQueue([&] {
    makeAssetWith(true, true);
    fragmentedTwoQualities();
    playlist().audioRepresentationId = "audio-1";
    access_->selectRepresentationForTrack(kQNVAudioTrack);
    EXPECT_EQ(asset_->fetchingRepresentationIdForTrack(kQNVAudioTrack), "audio-1");
    EXPECT_FALSE(asset_->fetchingRepresentationIdForTrack(kQNVVideoTrack));
  });
}

// The selector alone would pick "high". Because "low" is prefetched, the first choice takes it and
// sets usedPrefetchQuality.
TEST_F(QNVDashAssetQualityTest, FragmentedFirstChoicePrefersAPrefetchedQuality) {
  onQueue([&] {
    makeAssetWith(true, false);
    fragmentedTwoQualities();
    fetcher_->urls.insert(fileUrl("low"));
    EXPECT_EQ(chooseVideo(), "low");
    EXPECT_TRUE(playlist().usedPrefetchQuality);
    EXPECT_EQ(log_.count("Selecting DASH VoD quality we've already prefetched, rep_id:low"), 1U);
  });
}

TEST_F(QNVDashAssetQualityTest, FragmentedSwitchesOnlyAtSegmentBoundaries) {
  onQueue([&] {
    struct Case {
      const char* name;
      uint64_t received;
      const char* expected;
    };
    const Case cases[] = {
        // Ended inside segment 1: a switch would splice two encodings.
        {"inside a segment", kSegmentSize + 10, "low"},
        {"at the start of segment 2", 2 * kSegmentSize, "high"},
        // The end of the last segment is no segment start.
        {"at the end of the file", 3 * kSegmentSize, "low"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      makeAssetWith(true, false);
      fragmentedTwoQualities();
      // Three segments of kSegmentSize bytes starting at kFirstSegmentOffset. This makes the
      // headers of "low" count as parsed, which a boundary check needs.
      access_->addParsedRepresentation(kQNVVideoTrack, "low", 3, kSegmentSize, 1000, kFirstSegmentOffset);
      access_->setFetchingRepresentation(kQNVVideoTrack, "low");
      finishVideoRequest("low", c.received);
      EXPECT_EQ(chooseVideo(), c.expected);
      // The prefetch preference is for the first choice only.
      EXPECT_FALSE(playlist().usedPrefetchQuality);
    }
    // Counted over all three cases: only the boundary case switches, so the message appears once.
    EXPECT_EQ(log_.count("Switching fetch quality from 180p to 720p"), 1U);
  });
}

// A boundary needs both things: a finished previous request and the parsed segment layout of its
// representation. The checks run before either, with only the request, and then with both.
TEST_F(QNVDashAssetQualityTest, BoundaryNeedsAParsedPreviousRequest) {
  onQueue([&] {
    makeAssetWith(true, false);
    fragmentedTwoQualities();
    access_->setFetchingRepresentation(kQNVVideoTrack, "low");
    EXPECT_FALSE(access_->previousRequestFinishedAtBoundary(kQNVVideoTrack));
    finishVideoRequest("low", kSegmentSize);
    // Headers of "low" not parsed yet.
    EXPECT_FALSE(access_->previousRequestFinishedAtBoundary(kQNVVideoTrack));
    access_->addParsedRepresentation(kQNVVideoTrack, "low", 3, kSegmentSize, 1000, kFirstSegmentOffset);
    EXPECT_TRUE(access_->previousRequestFinishedAtBoundary(kQNVVideoTrack));
  });
}

// Each case builds a fresh asset with a four-entry timeline. The choice is made for the entry at
// videoFetchIndex.
TEST_F(QNVDashAssetQualityTest, LiveChoicesPerTimelineEntry) {
  onQueue([&] {
    struct Case {
      const char* name;
      int32_t fetchIndex;
      std::optional<std::string> alreadySelected;
      bool lowPrefetched;
      const char* expected;
    };
    const Case cases[] = {
        {"selector decides", 1, std::nullopt, false, "high"},
        {"entry keeps its earlier choice", 1, std::string("low"), false, "low"},
        // Within the first two entries a prefetched quality wins.
        {"prefetched near the start", 1, std::nullopt, true, "low"},
        {"prefetched past the prefetch window", 2, std::nullopt, true, "high"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      makeAssetWith(false, true, kQNVAbrSelectorTypeHighest, 2);
      parsePlaylist(kQNVDashVideoTypeLive,
                    {representation("low", "180p", 200'000), representation("high", "720p", 900'000)});
      addTimeline(kQNVVideoTrack, 4, 2, 0, {"low", "high"});
      playlist().videoFetchIndex = c.fetchIndex;
      // The entry is taken before selecting, so the test can check what selection stored in it.
      auto& entry = *playlist().timelineEntries(kQNVVideoTrack)[static_cast<size_t>(c.fetchIndex)];
      if (c.alreadySelected) entry.selectRepresentation(*c.alreadySelected);
      // Marks only this entry's "low" URL as prefetched. The other entries are unaffected.
      if (c.lowPrefetched) fetcher_->urls.insert(entry.getUrlForRepresentation("low")->absoluteString());
      EXPECT_EQ(chooseVideo(), c.expected);
      // The choice is recorded in the entry, so a refetch keeps it.
      EXPECT_EQ(entry.selectedRepresentationId(), c.expected);
    }
  });
}

// Fetch index 5 lies beyond the timeline entries built here. Selection finds no entry, raises a
// soft assertion, and keeps the current "low".
TEST_F(QNVDashAssetQualityTest, LiveWithoutMetadataForTheFetchIndexKeepsTheQuality) {
  onQueue([&] {
    makeAssetWith(false, true);
    parsePlaylist(kQNVDashVideoTypeLive, {representation("low", "180p", 200'000), representation("high", "720p", 900'000)});
    addTimeline(kQNVVideoTrack, 2, 2, 0, {"low", "high"});
    access_->setFetchingRepresentation(kQNVVideoTrack, "low");
    playlist().videoFetchIndex = 5;
    // Captures soft assertions raised during chooseVideo, so their reasons can be checked instead
    // of failing the test.
    testing::QNVExpectedSoftAssertions assertions;
    EXPECT_EQ(chooseVideo(), "low");
    EXPECT_TRUE(assertions.sawReason("Trying to select a representation for a segment we have no metadata about"));
  });
}

}  // namespace
}  // namespace plexora

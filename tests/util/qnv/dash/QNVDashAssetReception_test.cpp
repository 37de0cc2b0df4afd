// Data reception of the DASH asset: how reports of arrived bytes move the
// buffer size decider's loaded time, and which reports parse nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/qnv/dash/DashAssetUnitFixture.h"
#include "util/qnv/dash/DashMediaBytes.h"
#include "util/qnv/dash/QNVDashAssetDataPathTestAccess.h"

namespace plexora::testing {
namespace {

// Id of the only video representation, which is also the parse choice.
constexpr const char* kDashAssetReceptionVideoRep = "0";
// Frames of 1/30 s.
constexpr double kFrameSeconds = 1.0 / 30.0;

// data_ is built from *asset_. TearDown drops it on the asset's queue, ahead of the fixture's own
// teardown.
class QNVDashAssetReceptionTest : public DashAssetUnitFixture {
 protected:
  void TearDown() override {
    onQueue([this] { data_.reset(); });
  }
  // Video only, on demand, single file.
  void makeVideoAsset(bool updateLoadedTimeEarlier) {
    QNVDashAssetConfig config;
    config.shouldUpdateLoadedTimeEarlier = updateLoadedTimeEarlier;
    config.fetchBufferSizeInSeconds = 10.0;
    makeAsset(config);
    parsePlaylist(kQNVDashVideoTypeFragmented, {representation(kDashAssetReceptionVideoRep, "180p", 300000)},
                  kDashAssetReceptionVideoRep);
    // The first 897 bytes of rep-0.mp4 hold its headers and index, so frames start after them.
    playlist().addFragmentedInitializationLength(897, kDashAssetReceptionVideoRep, kQNVVideoTrack);
    data_ = std::make_unique<QNVDashAssetDataPathTestAccess>(*asset_);
  }
  // Says the video bytes up to frame `index` have arrived.
  void videoReceivedUpToFrame(uint32_t index) {
    // Sets the tracker's received count to the byte offset of frame `index`, then reports. The
    // loaded time can then reach frame `index`'s start; for example, 15 gives 15/30 = 0.5 s.
    asset_->downloadTrackerForTrack(kQNVVideoTrack)->bytesReceived = data_->frames(kQNVVideoTrack).frameAtIndex(index).offset;
    data_->report(kQNVVideoTrack, kDashAssetReceptionVideoRep);
  }
  double loadedSeconds() const { return asset_->bufferSizeDecider().timeLoadedInSeconds(); }

  std::unique_ptr<QNVDashAssetDataPathTestAccess> data_;
  // Bytes of the base presentation's video file, read for each test.
  const std::vector<uint8_t> video_ = readDashMedia("base/rep-0.mp4");
};

// framesAhead is the second report's lead over frame 15, and `moves` says whether the loaded time
// should follow it.
struct LeadCase {
  const char* name;
  bool updateEarlier;
  uint32_t framesAhead;
  bool moves;
};

class QNVDashAssetLoadedTimeTest : public QNVDashAssetReceptionTest, public ::testing::WithParamInterface<LeadCase> {};

TEST_P(QNVDashAssetLoadedTimeTest, PartialDataMovesTheLoadedTimeOnlyWhenFarEnoughAhead) {
  const LeadCase& c = GetParam();
  onQueue([&] {
    makeVideoAsset(c.updateEarlier);
    // Every frame record is known; the tracker says how far the bytes are.
    data_->receive(kQNVVideoTrack, kDashAssetReceptionVideoRep, video_, 0);
    // Nothing loaded yet: the first report sets the loaded time.
    videoReceivedUpToFrame(15);
    EXPECT_NEAR(loadedSeconds(), 15 * kFrameSeconds, 1e-4);

    videoReceivedUpToFrame(15 + c.framesAhead);
    const double expected = (c.moves ? 15 + c.framesAhead : 15) * kFrameSeconds;
    EXPECT_NEAR(loadedSeconds(), expected, 1e-4);
  });
}

// Each case's name becomes its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Leads, QNVDashAssetLoadedTimeTest,
    ::testing::Values(LeadCase{"NinetyHundredthsAhead", true, 27, true},
                      LeadCase{"JustShortOfNinetyHundredths", true, 26, false},
                      LeadCase{"FarAheadButNotEarly", false, 40, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A report flagged with true after a full delivery parses no headers and leaves the loaded time at
// 0. After a load failure, a normal report parses no headers and records no frames.
TEST_F(QNVDashAssetReceptionTest, DiskCacheReportsAndReportsAfterAFailureParseNothing) {
  onQueue([&] {
    makeVideoAsset(false);
    asset_->dataBlockDistributorForTrack(kQNVVideoTrack)
        ->deliverData(std::make_shared<const std::vector<uint8_t>>(video_), 0);
    data_->report(kQNVVideoTrack, kDashAssetReceptionVideoRep, true);
    EXPECT_FALSE(asset_->parsedHeadersForTrack(kQNVVideoTrack, kDashAssetReceptionVideoRep));
    EXPECT_EQ(loadedSeconds(), 0.0);

    asset_->loadingDidFailWithError(platform::Error("test", 1));
    data_->report(kQNVVideoTrack, kDashAssetReceptionVideoRep);
    EXPECT_FALSE(asset_->parsedHeadersForTrack(kQNVVideoTrack, kDashAssetReceptionVideoRep));
    EXPECT_EQ(data_->frames(kQNVVideoTrack).frameCount(), 0U);
  });
}

// One byte before the first frame there is no loaded time. At its offset, the loaded time is 0 in
// the track's 15360 timescale.
TEST_F(QNVDashAssetReceptionTest, LoadedTimeIsInvalidBeforeTheFirstFrame) {
  onQueue([&] {
    makeVideoAsset(false);
    data_->receive(kQNVVideoTrack, kDashAssetReceptionVideoRep, video_, 0);
    const uint64_t firstOffset = data_->frames(kQNVVideoTrack).firstFrame().offset;
    EXPECT_FALSE(asset_->timeLoadedForOffset(firstOffset - 1, kQNVVideoTrack).isValid());
    EXPECT_EQ(asset_->timeLoadedForOffset(firstOffset, kQNVVideoTrack), platform::MediaTime::make(0, 15360));
  });
}

}  // namespace
}  // namespace plexora::testing

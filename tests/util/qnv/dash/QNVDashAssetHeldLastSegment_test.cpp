// The video frames a DASH asset hands out after a seek into estimated
// segment starts while the stream's last segment is still on its way: the
// asset over loopback, the server holding that segment back until the test
// lets it go. A frame that ends by the landing is decoded but never shown,
// however little is left to fetch; the stream's last frame is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testserver/RangeFile.h"
#include "util/qnv/core/QNVFrameFlags.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/QNVDashAssetDataPathTestAccess.h"

namespace plexora {
namespace {

using testing::onQueue;
using testing::waitUntil;

constexpr int32_t kMilliseconds = 1000;

struct HeldLastSegmentCase {
  const char* name;
  const char* shape;
  int64_t seekToMs;
  // Where the frames of the segments fetched before the last end; zero
  // when the seek fetches the last alone.
  int64_t earlierSegmentsEndMs;
};

class QNVDashAssetHeldLastSegmentTest : public testing::DashPlayerFixture,
                                        public ::testing::WithParamInterface<HeldLastSegmentCase> {
 protected:
  QNVDashAssetHeldLastSegmentTest() : DashPlayerFixture("dash-held-last-segment-test") {}
  // Nothing may stay held once the test is over.
  ~QNVDashAssetHeldLastSegmentTest() override { release(); }

  // Serves the shape with its last video segment held back until
  // release().
  void serveHoldingLastSegment(const std::string& shape) {
    serve(shape);
    const std::filesystem::path last = testing::templateSegments(shape, "0").back();
    lastPath_ = "/dash/" + shape + "/" + last.filename().string();
    testserver::RangeFileOptions options;
    options.releasedUpTo = released_;
    server_.on(lastPath_, testserver::serveRangeFile(
                              std::make_shared<const std::string>(testing::fileText(last.string())), options));
  }

  void release() { released_->store(std::numeric_limits<size_t>::max()); }

  size_t lastSegmentRequests() const {
    const auto requests = server_.requests();
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                             [&](const auto& request) { return request.path == lastPath_; }));
  }

  uint32_t storedVideoFrames() {
    uint32_t count = 0;
    onQueue([&] { count = QNVDashAssetDataPathTestAccess(*asset_).frames(kQNVVideoTrack).frameCount(); });
    return count;
  }

  // Takes every stored video frame the player could take now, as it does.
  std::vector<QNVFrameMetadata> takeStoredVideoFrames() {
    std::vector<QNVFrameMetadata> taken;
    onQueue([&] {
      for (QNVFrameMetadata frame = asset_->currentFrameMetadataForTrack(kQNVVideoTrack); frame.size != 0;
           frame = asset_->currentFrameMetadataForTrack(kQNVVideoTrack)) {
        taken.push_back(frame);
        asset_->advanceFrameForTrack(kQNVVideoTrack);
      }
    });
    return taken;
  }

  std::shared_ptr<std::atomic<size_t>> released_ = std::make_shared<std::atomic<size_t>>(0);
  std::string lastPath_;
};

void expectHiddenIfEndingBy(const std::vector<QNVFrameMetadata>& frames, const platform::MediaTime& landing,
                            const platform::MediaTime& streamLastFrame) {
  for (const QNVFrameMetadata& frame : frames) {
    if (frame.presentationTime == streamLastFrame) continue;
    if (platform::add(frame.presentationTime, frame.duration) > landing) continue;
    EXPECT_NE(frame.flags & kQNVFrameFlagDoNotDisplay, 0U)
        << "the frame at " << frame.presentationTime.seconds() << " s, before the landing at " << landing.seconds()
        << " s, is shown";
  }
}

TEST_P(QNVDashAssetHeldLastSegmentTest, FramesEndingByTheLandingAreNeverShownAndTheLastFrameIs) {
  const HeldLastSegmentCase& c = GetParam();
  serveHoldingLastSegment(c.shape);
  loadAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  // The stream's start is known from its first frames, as when a player
  // seeks.
  ASSERT_TRUE(waitUntil([&] { return storedVideoFrames() > 0; }));
  const size_t requestedBeforeSeek = lastSegmentRequests();
  const platform::MediaTime landing = platform::MediaTime::make(c.seekToMs, kMilliseconds);
  platform::MediaTime duration;
  onQueue([&] {
    ASSERT_TRUE(asset_->seekToPosition(landing));
    // As the player does: the stream is fetched ahead of the landing.
    asset_->updatePlaybackTime(landing);
    duration = asset_->duration();
  });

  // Every segment before the last is stored once the last is asked for:
  // each is asked for after the one before is parsed.
  ASSERT_TRUE(waitUntil([&] { return lastSegmentRequests() > requestedBeforeSeek; }));
  const std::vector<QNVFrameMetadata> beforeLast = takeStoredVideoFrames();
  platform::MediaTime earlierEnd = platform::MediaTime::zero();
  for (const QNVFrameMetadata& frame : beforeLast) {
    earlierEnd = std::max(earlierEnd, platform::add(frame.presentationTime, frame.duration));
  }
  EXPECT_EQ(earlierEnd, platform::MediaTime::make(c.earlierSegmentsEndMs, kMilliseconds));
  expectHiddenIfEndingBy(beforeLast, landing, platform::MediaTime::invalid());

  const uint32_t storedBeforeLast = storedVideoFrames();
  release();
  ASSERT_TRUE(waitUntil([&] { return storedVideoFrames() > storedBeforeLast; }));
  const std::vector<QNVFrameMetadata> ofLast = takeStoredVideoFrames();
  ASSERT_FALSE(ofLast.empty());
  const QNVFrameMetadata streamLast = *std::max_element(
      ofLast.begin(), ofLast.end(), [](const auto& a, const auto& b) { return a.presentationTime < b.presentationTime; });
  EXPECT_EQ(platform::add(streamLast.presentationTime, streamLast.duration), duration) << "the stream's last frame";
  EXPECT_EQ(streamLast.flags & kQNVFrameFlagDoNotDisplay, 0U) << "the stream's last frame is shown";
  expectHiddenIfEndingBy(ofLast, landing, streamLast.presentationTime);
}

// Eight segments of 0.5 s then one of 4 s, listed at 0.4 s and spread
// evenly over the presentation: seeks into the last segment land in it
// after the three before it, whose frames all end by the landing, and a
// seek to the end fetches it alone. Plain video, and B-frames (where the
// last frame shown is not the last decoded).
constexpr const char* kHeldLongLast = "long_last_segment_list";
constexpr const char* kHeldLongLastBFrames = "long_last_segment_bframes_list";

INSTANTIATE_TEST_SUITE_P(Seeks, QNVDashAssetHeldLastSegmentTest,
                         ::testing::Values(HeldLastSegmentCase{"plain_4_5", kHeldLongLast, 4500, 4000},
                                           HeldLastSegmentCase{"plain_5_0", kHeldLongLast, 5000, 4000},
                                           HeldLastSegmentCase{"plain_to_end", kHeldLongLast, 8000, 0},
                                           HeldLastSegmentCase{"bframes_4_5", kHeldLongLastBFrames, 4500, 4000},
                                           HeldLastSegmentCase{"bframes_5_0", kHeldLongLastBFrames, 5000, 4000},
                                           HeldLastSegmentCase{"bframes_to_end", kHeldLongLastBFrames, 8000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

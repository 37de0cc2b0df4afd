// Seeks to segment boundaries of an on-demand DASH presentation whose video
// comes in 1-second segments and its audio in 2-second ones, through the
// engine's player, layer and audio queue on the manual clock: where the
// player lands, that the layer shows ffmpeg's decode of each frame from the
// landing on (never the picture from before the seek standing still while
// the clock runs), that the audio heard after the seek is the audio from
// the landing on, and that playback goes on to one end with no failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/MediaOracle.h"
#include "support/PostedCount.h"
#include "support/TempDir.h"
#include "util/qnv/audio/QNVAudioQueue.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"

namespace plexora {
namespace {

using testing::DecodedVideo;
using testing::kMinimumPsnr;
using testing::kPastTheTick;
using testing::Posted;
using testing::SteppedDashPlayback;

constexpr const char* kApartShape = "video_1s_audio_2s_template";
constexpr const char* kApartAudioId = "2";
// An AAC packet at 44.1 kHz.
constexpr double kAudioPacketSeconds = 1024.0 / 44100;
// The audio queue's buffers are filled from the packet the landing falls in
// or the one after it.
constexpr size_t kAudioPacketsSlack = 1;

struct BoundarySeekCase {
  const char* name;
  double playTo;
  double seekTo;
  // Where the player lands: the start of the video segment holding the time.
  double landsAt;
  // Media the asset fetches ahead of the play position.
  double fetchBufferSeconds;
};

class QNVDashPlayerBoundarySeekTest : public testing::DashPlayerFixture,
                                      public ::testing::WithParamInterface<BoundarySeekCase> {
 protected:
  QNVDashPlayerBoundarySeekTest() : DashPlayerFixture("dash-boundary-seek-test") {}

  // The audio packets the queue has begun to play, from buffer `from` on.
  size_t audioPacketsPlayed(const std::shared_ptr<QNVAudioQueue>& audio, size_t from) {
    size_t packets = 0;
    testing::onQueue([&] {
      const auto output = audio->outputQueue();
      if (!output) return;
      const auto buffers = output->playedBuffers();
      for (size_t buffer = from; buffer < buffers.size(); ++buffer) packets += buffers[buffer].packetCount;
    });
    return packets;
  }

  size_t audioBuffersPlayed(const std::shared_ptr<QNVAudioQueue>& audio) {
    size_t buffers = 0;
    testing::onQueue([&] {
      if (const auto output = audio->outputQueue()) buffers = output->playedBuffers().size();
    });
    return buffers;
  }
};

// The presentation is what the cases take it for: four seconds of video in
// four segments, 30 frames each, beside four seconds of audio in two.
TEST(QNVDashPlayerBoundarySeekMedia, VideoSegmentsOfOneSecondBesideAudioSegmentsOfTwo) {
  testing::TempDir dir;
  EXPECT_EQ(testing::templateSegments(kApartShape, "0").size(), 4U);
  EXPECT_EQ(testing::templateSegments(kApartShape, kApartAudioId).size(), 2U);
  const std::vector<double> frames =
      testing::ffprobeVideoFrameTimes(testing::representationFile(kApartShape, "0", dir.path()));
  EXPECT_EQ(frames.size(), 120U);
  const std::vector<testing::QNVProbedPacket> packets =
      testing::ffprobeAudioPackets(testing::representationFile(kApartShape, kApartAudioId, dir.path()));
  ASSERT_FALSE(packets.empty());
  EXPECT_NEAR(packets.back().seconds + kAudioPacketSeconds, 4.0, 2 * kAudioPacketSeconds);
}

TEST_P(QNVDashPlayerBoundarySeekTest, LandsOnTheSegmentStartingThereAndPlaysOnFromIt) {
  const BoundarySeekCase& c = GetParam();
  serve(kApartShape);
  QNVDashAssetConfig config = testing::playbackConfig();
  config.fetchBufferSizeInSeconds = c.fetchBufferSeconds;
  loadAsset(std::string("/dash/") + kApartShape + "/manifest.mpd", config);
  const DecodedVideo oracle = testing::decodedVideo(kApartShape, dir_.path());
  ASSERT_FALSE(oracle.times.empty());
  ASSERT_EQ(oracle.times.size(), oracle.frames.size());
  const std::vector<testing::QNVProbedPacket> packets =
      testing::ffprobeAudioPackets(testing::representationFile(kApartShape, kApartAudioId, dir_.path()));
  const auto packetsFromLanding =
      static_cast<size_t>(std::count_if(packets.begin(), packets.end(), [&](const auto& packet) {
        return packet.seconds > c.landsAt - kAudioPacketSeconds;
      }));

  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  auto audio = QNVAudioQueue::create();
  SteppedDashPlayback playback(asset_, *clock_, audio);
  ASSERT_TRUE(playback.advanceTo(c.playTo));
  double loaded = 0;
  testing::onQueue([&] {
    const auto ranges = asset_->loadedTimeRanges();
    if (!ranges.empty()) loaded = ranges.back().duration.seconds();
  });
  const std::vector<uint8_t> beforeSeek = playback.shownPicture();
  ASSERT_FALSE(beforeSeek.empty());
  const uint64_t decodedBeforeSeek = playback.framesDecoded();
  const size_t audioBuffersBeforeSeek = audioBuffersPlayed(audio);

  ASSERT_TRUE(playback.seek(c.seekTo));
  EXPECT_NEAR(playback.now(), c.landsAt, 2e-3) << "seek to " << c.seekTo << " with " << loaded << " s loaded";
  ASSERT_TRUE(playback.waitForFramesDecodedPast(decodedBeforeSeek)) << "no frame decoded after the seek";

  // From where the player stands, each frame at its time: the picture moves
  // with the clock, and is never the one from before the seek.
  const auto first = static_cast<size_t>(std::distance(
      oracle.times.begin(), std::lower_bound(oracle.times.begin(), oracle.times.end(), playback.now() - 1e-3)));
  ASSERT_LT(first, oracle.times.size());
  for (size_t frame = first; frame < oracle.times.size(); ++frame) {
    playback.waitForDecoderIdle();
    ASSERT_TRUE(playback.advanceTo(oracle.times[frame] + kPastTheTick))
        << "the player's time stood still before " << oracle.times[frame];
    if (playback.shownNow(oracle.frames[frame]) >= kMinimumPsnr) continue;
    ADD_FAILURE() << "not the frame at " << oracle.times[frame] << " at " << playback.now()
                  << (playback.shownNow(beforeSeek) >= kMinimumPsnr ? ": the picture from before the seek" : "");
    break;
  }
  playback.step(1.0);
  EXPECT_EQ(ends.count.load(), 1);
  EXPECT_EQ(failures.count.load(), 0);
  // The audio from the landing to the end, none of it from before.
  EXPECT_NEAR(static_cast<double>(audioPacketsPlayed(audio, audioBuffersBeforeSeek)),
              static_cast<double>(packetsFromLanding), static_cast<double>(kAudioPacketsSlack))
      << "audio packets heard after the seek, of " << packets.size();
}

INSTANTIATE_TEST_SUITE_P(Seeks, QNVDashPlayerBoundarySeekTest,
                         ::testing::Values(
                             // The video loaded to its second segment's last frame (1.967 s), the
                             // seek to the start of the third.
                             BoundarySeekCase{"just_past_the_loaded_video", 0.2, 2.0, 2.0, 10.0},
                             // Only the first segment loaded.
                             BoundarySeekCase{"past_the_first_fetch", 0.2, 2.0, 2.0, 1.0},
                             // The boundary the video has been read up to: its frames from there
                             // on are in memory.
                             BoundarySeekCase{"where_the_video_has_read_to", 0.2, 1.0, 1.0, 10.0},
                             // A boundary behind what the video has read.
                             BoundarySeekCase{"behind_what_the_video_has_read", 0.5, 1.0, 1.0, 10.0},
                             // A boundary inside the second audio segment.
                             BoundarySeekCase{"inside_an_audio_segment", 0.2, 3.0, 3.0, 10.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

// Box parsing of the DASH asset over ffmpeg's single-file representations
// (ftyp, moov, sidx, then moof/mdat pairs), delivered into the track byte
// stores as a data loader would, whole, split or damaged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "util/qnv/dash/DashAssetUnitFixture.h"
#include "util/qnv/dash/DashMediaBytes.h"
#include "util/qnv/dash/QNVDashAssetDataPathTestAccess.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora::testing {
namespace {

constexpr const char* kVideoRep = "0";
constexpr const char* kAudioRep = "2";
// Video times are in ticks of 1/15360 s; audio times are in samples at 44100 a second.
constexpr uint32_t kVideoTimescale = 15360;
constexpr uint32_t kAudioTimescale = 44100;
// 2 s at 30 frames a second, in two 1-second fragments.
constexpr uint32_t kVideoFrames = 60;
// 15360 / 30 = 512 ticks a frame, so the 60 frames span 30720 ticks, which is 2 s.
constexpr int64_t kVideoFrameTicks = 512;

// Each test builds a fragmented asset on the queue and hands it the files' bytes through data_,
// then checks on the queue what the parser made of them.
class QNVDashAssetBoxesTest : public DashAssetUnitFixture {
 protected:
  void SetUp() override { makeFragmentedAsset({}); }

  // All on the queue, in this order: the asset, its fragmented video playlist with audio added,
  // the init lengths, then data_, which wraps *asset_ and so needs it made first.
  void makeFragmentedAsset(const QNVDashAssetConfig& config) {
    onQueue([&] {
      makeAsset(config);
      parsePlaylist(kQNVDashVideoTypeFragmented, {representation(kVideoRep, "180p", 300000)}, kVideoRep);
      playlist().audioRepresentationId = kAudioRep;
      playlist().containsAudioTrack = true;
      // The manifests' initialization ranges: headers and segment index.
      playlist().addFragmentedInitializationLength(897, kVideoRep, kQNVVideoTrack);
      playlist().addFragmentedInitializationLength(833, kAudioRep, kQNVAudioTrack);
      data_ = std::make_unique<QNVDashAssetDataPathTestAccess>(*asset_);
    });
  }
  // data_ was made on the queue beside the asset, so it is released there too.
  void TearDown() override {
    onQueue([this] { data_.reset(); });
  }

  // `from` is where the slice starts within the whole file, e.g. 500 for a slice cut at byte 500,
  // so split deliveries line up; the track picks the representation id.
  void receive(QNVTrackIndex track, const std::vector<uint8_t>& bytes, size_t from = 0) {
    onQueue([&] { data_->receive(track, track == kQNVAudioTrack ? kAudioRep : kVideoRep, bytes, from); });
  }
  // Runs `work` on the queue and copies its answer out; Result must be default-constructible.
  template <typename Result>
  Result read(const std::function<Result()>& work) {
    Result result{};
    onQueue([&] { result = work(); });
    return result;
  }
  bool videoHeadersParsed() { return read<bool>([this] { return asset_->parsedHeadersForTrack(kQNVVideoTrack, kVideoRep); }); }

  // Set only between SetUp and TearDown.
  std::unique_ptr<QNVDashAssetDataPathTestAccess> data_;
  // Whole files read once; tests that damage bytes work on a copy.
  const std::vector<uint8_t> video_ = readDashMedia("base/rep-0.mp4");
  const std::vector<uint8_t> audio_ = readDashMedia("base/rep-2.mp4");
};

// findBox("moof") is where the first fragment starts, which in this layout is just past the sidx.
// The three deliveries stop in the moov, then 10 bytes short of the sidx's end, then run to the
// file's end.
TEST_F(QNVDashAssetBoxesTest, HeadersSplitOverDeliveriesParseOnceWholeThenFragmentsFollow) {
  const size_t sidxEnd = findBox(video_, "moof");
  receive(kQNVVideoTrack, slice(video_, 0, 500));
  EXPECT_FALSE(videoHeadersParsed());
  EXPECT_TRUE(log_.contains("Not enough data to finish moov parse for track:0"));

  // The movie box is whole, the segment index not yet.
  receive(kQNVVideoTrack, slice(video_, 500, sidxEnd - 10), 500);
  EXPECT_FALSE(videoHeadersParsed());
  EXPECT_TRUE(log_.contains("Not enough data to finish sidx parse for track:0"));

  receive(kQNVVideoTrack, slice(video_, sidxEnd - 10, video_.size()), sidxEnd - 10);
  EXPECT_TRUE(videoHeadersParsed());
  onQueue([&] {
    EXPECT_EQ(asset_->timescale(), kVideoTimescale);
    EXPECT_NE(asset_->formatDesc(), nullptr) << "the playback representation's format";
    EXPECT_EQ(asset_->segmentsParsedCountForTrack(kQNVVideoTrack), 2);
    EXPECT_EQ(data_->frames(kQNVVideoTrack).frameCount(), kVideoFrames);
    // The parser's sidx end offset is expected to match the file's size.
    EXPECT_EQ(asset_->sidxEndOffsetForTrack(kQNVVideoTrack, kVideoRep), video_.size());
    const QNVFrameMetadata first = asset_->currentFrameMetadataForTrack(kQNVVideoTrack);
    EXPECT_EQ(first.presentationTime, platform::MediaTime::make(0, kVideoTimescale));
    EXPECT_EQ(first.duration, platform::MediaTime::make(kVideoFrameTicks, kVideoTimescale));
    // Video alone is not yet the whole stream: audio is in the playlist.
    EXPECT_FALSE(data_->parsedHeadersForEachTrack());
  });
}

// The edit starts the presentation one AAC frame into the media. Each
// packet is delivered, in order, at the time ffprobe gives it: the encoder's
// priming one frame before 0, the first packet heard at 0, the last one
// too, as the progressive file plays them.
TEST_F(QNVDashAssetBoxesTest, AudioFragmentsFollowTheInitSegmentsEditList) {
  // Whole files, so every header and fragment of both tracks is in before any check.
  receive(kQNVVideoTrack, video_);
  receive(kQNVAudioTrack, audio_);
  const std::vector<QNVProbedPacket> probed =
      ffprobeAudioPackets(std::string(PLEXORA_TEST_MEDIA_DIR) + "/dash/base/rep-2.mp4");
  // There must be at least the priming packet and two packets after it.
  ASSERT_GT(probed.size(), 2U);
  ASSERT_LT(probed.front().seconds, 0.0) << "the file's priming, before its edit";
  onQueue([&] {
    EXPECT_TRUE(data_->parsedHeadersForEachTrack());
    EXPECT_TRUE(asset_->containsTrack(kQNVAudioTrack));
    EXPECT_EQ(asset_->asbd().formatID, platform::fourCharCode("aac "));
    size_t delivered = 0;
    for (const QNVProbedPacket& packet : probed) {
      SCOPED_TRACE(delivered);
      const QNVFrameMetadata metadata = asset_->currentFrameMetadataForTrack(kQNVAudioTrack);
      ASSERT_EQ(metadata.size, packet.size);
      // Half a tick at 44100: the times must agree to the sample.
      EXPECT_NEAR(metadata.presentationTime.seconds(), packet.seconds, 0.5 / kAudioTimescale);
      asset_->advanceFrameForTrack(kQNVAudioTrack);
      ++delivered;
    }
    EXPECT_EQ(asset_->currentFrameMetadataForTrack(kQNVAudioTrack).size, 0U) << "no packet beyond ffprobe's";
    EXPECT_FALSE(log_.contains("pts and dts are supposed to be identical for audio samples"));
  });
}

TEST_F(QNVDashAssetBoxesTest, AudioOtherThanAacLeavesTheStreamVideoOnly) {
  // findBox answers a box's start, its size field; +4 is the four-byte type, rewritten in a copy.
  std::vector<uint8_t> audio = audio_;
  const size_t entry = findBox(audio, "mp4a");
  ASSERT_LT(entry, audio.size());
  // An AC-3 sample entry: nothing the engine decodes.
  const std::string ac3 = "ac-3";
  std::copy(ac3.begin(), ac3.end(), audio.begin() + static_cast<std::ptrdiff_t>(entry + 4));

  receive(kQNVVideoTrack, video_);
  receive(kQNVAudioTrack, audio);
  onQueue([&] {
    EXPECT_TRUE(log_.contains("audio track is not AAC. ignoring"));
    EXPECT_FALSE(asset_->containsTrack(kQNVAudioTrack)) << "no audio output for a format it cannot play";
    EXPECT_EQ(asset_->asbd().formatID, 0U);
    EXPECT_TRUE(data_->parsedHeadersForEachTrack()) << "the video alone completes the load";
    EXPECT_FALSE(data_->hasFailed());
    EXPECT_FALSE(data_->shouldFetchDataForTrack(kQNVAudioTrack)) << "audio that is not played is not fetched";
  });
}

// One kind of damage to the video file and the outcome it must give.
struct DamageCase {
  const char* name;
  // Rewrites the video file.
  std::function<void(std::vector<uint8_t>&)> damage;
  bool failOnFailedMoofParse;
  int64_t expectedError;  // 0: playback goes on
  // Also gives the frames expected: 30 for each fragment parsed.
  int32_t fragmentsParsed;
};

// Each case's SetUp rebuilds the asset with shouldFailOnFailedMoofParse taken from the case, in
// place of the default config.
class QNVDashAssetDamagedBoxesTest : public QNVDashAssetBoxesTest, public ::testing::WithParamInterface<DamageCase> {
 protected:
  void SetUp() override {
    QNVDashAssetConfig config;
    config.shouldFailOnFailedMoofParse = GetParam().failOnFailedMoofParse;
    makeFragmentedAsset(config);
  }
};

TEST_P(QNVDashAssetDamagedBoxesTest, FailsOrSkipsWithoutReadingOutOfBounds) {
  std::vector<uint8_t> video = video_;
  GetParam().damage(video);
  receive(kQNVVideoTrack, video);
  onQueue([&] {
    const std::optional<platform::Error> error = asset_->error();
    // With no error expected, playback must carry on; otherwise the loading error's domain and
    // code must match.
    if (GetParam().expectedError == 0) {
      EXPECT_FALSE(error.has_value());
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->domain(), kQNVAssetLoadingError);
      EXPECT_EQ(error->code(), GetParam().expectedError);
    }
    EXPECT_EQ(asset_->segmentsParsedCountForTrack(kQNVVideoTrack), GetParam().fragmentsParsed);
    // What was parsed before the damage stays playable.
    EXPECT_EQ(data_->frames(kQNVVideoTrack).frameCount(), static_cast<uint32_t>(GetParam().fragmentsParsed) * 30U);
  });
}

// Sets the size of the occurrence-th `child` box (0 is the first) to 0xFFFFFF00, far past its
// parent and the file, so the parser must notice rather than read beyond the bytes.
void breakChildOf(std::vector<uint8_t>& bytes, const char* child, int occurrence) {
  writeU32(bytes, findBox(bytes, child, occurrence), 0xFFFFFF00);
}

// The same mfhd damage appears twice: skipped, the fragments before it still count, and with
// failOnFailedMoofParse set it becomes kQNVAssetLoadingErrorUnparsedMoofs. Each case's name is its
// test name.
INSTANTIATE_TEST_SUITE_P(
    Boxes, QNVDashAssetDamagedBoxesTest,
    ::testing::Values(
        DamageCase{"MovieHeaderChildTooLong", [](auto& b) { breakChildOf(b, "mvhd", 0); }, false,
                   kQNVAssetLoadingErrorParseFailed, 0},
        DamageCase{"SegmentIndexTooShort", [](auto& b) { writeU32(b, findBox(b, "sidx"), 12); }, false,
                   kQNVAssetLoadingErrorParseFailed, 0},
        DamageCase{"NoVideoTrackBox",
                   [](auto& b) {
                     // In an hdlr box, the 8-byte header, 4 bytes of version and flags and 4
                     // pre_defined bytes come before the handler type, so +16 overwrites it,
                     // leaving the file with no video handler.
                     const std::string text = "text";
                     std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(findBox(b, "hdlr") + 16));
                   },
                   false, kQNVAssetLoadingErrorNoVideoTrack, 0},
        DamageCase{"SecondFragmentHeaderBrokenSkipped", [](auto& b) { breakChildOf(b, "mfhd", 1); }, false, 0, 1},
        DamageCase{"SecondFragmentHeaderBrokenFails", [](auto& b) { breakChildOf(b, "mfhd", 1); }, true,
                   kQNVAssetLoadingErrorUnparsedMoofs, 1},
        DamageCase{"ZeroSizedBoxAfterFirstFragment", [](auto& b) { writeU32(b, findBox(b, "moof", 1), 0); }, false, 0,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora::testing

// Opus audio in DASH presentations that ffmpeg made, one per channel
// mapping family and one whose audio has no edit list, played through the
// engine's player beside their video: every packet at its time, and as much
// audio heard, in as many channels, as ffmpeg decodes of the representation
// (the encoder's pre-skip left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "support/MediaOracle.h"
#include "util/qnv/asset/QNVMediaAsset.h"
#include "util/qnv/audio/QNVAudioQueue.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora {
namespace {

using testing::kHeight;
using testing::kMinimumPsnr;
using testing::kWidth;
using testing::onQueue;
using testing::representationFile;

// The warnings an asset posts while it lives (the player reports its audio
// engine's failures as warnings).
class DashOpusPostedWarnings {
 public:
  explicit DashOpusPostedWarnings(const void* asset) {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        kQNVAssetWarning, asset, nullptr, [this](const platform::Notification& notification) {
          const platform::Value* error = notification.userInfo.find(kQNVAssetWarningErrorKey);
          if (error == nullptr) return;
          if (auto decoded = QNVErrorFromValue(*error)) {
            std::lock_guard lock(mutex_);
            errors_.push_back(*decoded);
          }
        });
  }
  ~DashOpusPostedWarnings() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
  DashOpusPostedWarnings(const DashOpusPostedWarnings&) = delete;
  DashOpusPostedWarnings& operator=(const DashOpusPostedWarnings&) = delete;

  std::vector<platform::Error> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  platform::NotificationCenter::ObserverToken token_ = 0;
  mutable std::mutex mutex_;
  std::vector<platform::Error> errors_;
};

// The samples per channel ffmpeg decodes of the file's audio.
uint64_t dashOpusFfmpegDecodedFrames(const std::string& path, uint32_t channels) {
  const std::vector<uint8_t> samples =
      testing::commandOutput("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f f32le -");
  return samples.size() / (sizeof(float) * channels);
}

class QNVDashPlayerOpusTest : public testing::DashPlayerFixture {
 protected:
  QNVDashPlayerOpusTest() : DashPlayerFixture("dash-opus-test") {}

  // Plays the shape's presentation to its end and checks its pictures, that
  // the audio engine never failed, and that the audio heard (from 0 on, in
  // `channels` channels) is what ffmpeg decodes of the audio representation.
  void expectPlaysAsFfmpegDecodesIt(const std::string& shape, uint32_t channels) {
    serve(shape);
    loadAsset("/dash/" + shape + "/manifest.mpd");
    DashOpusPostedWarnings warnings(asset_.get());
    const std::string audio = representationFile(shape, "1", dir_.path());
    const testing::QNVPlayedClip played =
        testing::playItem(playback(), representationFile(shape, "0", dir_.path()), kWidth, kHeight);

    ASSERT_FALSE(played.framePsnr.empty());
    for (size_t frame = 0; frame < played.framePsnr.size(); ++frame) {
      EXPECT_GE(played.framePsnr[frame], kMinimumPsnr) << "frame " << frame;
    }
    EXPECT_EQ(played.failures, 0);
    for (const platform::Error& error : warnings.errors()) {
      EXPECT_NE(error.domain(), kQNVAudioQueueErrorDomain) << error.localizedDescription();
    }
    testing::expectAudioLikeFfprobe(audio, played);
    // The pre-skip is placed before 0, where nothing is heard.
    uint64_t heard = 0;
    for (const auto& buffer : played.audio) {
      const double early = std::clamp(-buffer.startSampleTime, 0.0, static_cast<double>(buffer.frames));
      heard += buffer.frames - static_cast<uint64_t>(early);
      EXPECT_EQ(buffer.channels, channels);
    }
    EXPECT_EQ(heard, dashOpusFfmpegDecodedFrames(audio, channels));
    onQueue([this] { asset_.reset(); });
  }
};

TEST_F(QNVDashPlayerOpusTest, EachMappingFamilyPlaysAsFfmpegDecodesIt) {
  struct Case {
    const char* shape;
    uint32_t channels;
  };
  const Case cases[] = {
      {"opus_mono", 1},
      {"opus_stereo", 2},
      {"opus_surround", 6},  // family 1
      {"opus_discrete", 4},  // family 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    expectPlaysAsFfmpegDecodesIt(c.shape, c.channels);
  }
}

// A packager may leave the pre-skip to the decoder and write no edit list:
// the pre-skip is then left out as the edit list would leave it out, and
// never twice when there is one.
TEST_F(QNVDashPlayerOpusTest, PreSkipIsLeftOutOnceWithOrWithoutAnEditList) {
  for (const char* shape : {"opus_stereo", "opus_stereo_unedited"}) {
    SCOPED_TRACE(shape);
    expectPlaysAsFfmpegDecodesIt(shape, 2);
  }
}

}  // namespace
}  // namespace plexora

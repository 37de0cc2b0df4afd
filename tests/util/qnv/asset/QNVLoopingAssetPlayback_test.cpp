// The looping asset played by the engine's player, layer and audio queue on
// the manual clock, over local clips with AAC: each play of the loop sounds
// as one play of the clip alone, from the priming packet its edit list puts
// before the play's start to the end of its edit, with no hole after a
// restart, no tail cut before the video's end, no padding past the edit's
// end and no play later than its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "support/PostedCount.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/asset/QNVLoopingAsset.h"
#include "util/qnv/audio/QNVAudioQueue.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/player/QNVSynchronousPlayer.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/support/QNVClipPlayback.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora {
namespace {

constexpr double kFrameSeconds = 1.0 / 30.0;
// How far a buffer's start may stray from where the one before it ends: the
// player places buffers by the clock's time, the sink counts whole samples.
constexpr double kSampleTolerance = 2.0;

// A run of audio the sink played without a hole, in its sample time.
struct Span {
  double start = 0;
  double end = 0;
};

void PrintTo(const Span& span, std::ostream* out) { *out << "[" << span.start << ", " << span.end << ")"; }

// Merges runs that touch or overlap, in order of their starts.
std::vector<Span> merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> runs;
  for (const Span& span : spans) {
    if (!runs.empty() && span.start <= runs.back().end + kSampleTolerance) {
      runs.back().end = std::max(runs.back().end, span.end);
    } else {
      runs.push_back(span);
    }
  }
  return runs;
}

class QNVLoopingAssetPlaybackTest : public ::testing::Test {
 protected:
  static std::shared_ptr<QNVLocalMp4Asset> clip(const std::string& name) {
    return QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(testing::testMediaPath(name)), false,
                                              false, {});
  }

  // Plays `item` to its end, a video frame's time at a step, each step's
  // frames decoded before the clock moves on, and answers the buffers of
  // audio the sink played, each where it sounded, in its sample time.
  std::vector<Span> playToEnd(const std::shared_ptr<QNVAssetForPlayer>& item, const void* sender) {
    testing::Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, sender);
    QNVPlayerLayerConfigs configs;
    configs.offMainThreadRendering = true;
    configs.allowPlayWhenInactive = true;
    auto layer = QNVPlayerLayer::initWithConfigs(configs);
    layer->setBounds(platform::Rect({0, 0}, {160, 90}));
    auto player = QNVPlayer::initWithDisplayEngine(layer);
    auto audio = QNVAudioQueue::create();
    player->setAudioEngine(audio);
    player->replaceCurrentItemWithPlayerItem(item);
    player->setMuted(false);
    player->play();
    settle();
    const double seconds = item->duration().seconds() + 0.5;
    for (double elapsed = 0; elapsed < seconds; elapsed += kFrameSeconds) {
      testing::waitForDecoderIdle(*layer, testing::kDecoderQuietWhileFetching);
      clock_->advance(kFrameSeconds);
      settle();
      layer->dispatchSyncOnRenderingThread([] {});
    }
    EXPECT_EQ(ends.count.load(), 1) << "played to its end";

    std::vector<platform::AudioOutputQueue::PlayedBuffer> played;
    QNVMediaStateQueue()->sync([&] {
      if (auto output = audio->outputQueue()) played = output->playedBuffers();
    });
    testing::takeDown(player, layer);

    std::vector<Span> spans;
    for (const auto& buffer : played) {
      if (buffer.frames == 0) continue;
      spans.push_back({buffer.startSampleTime, buffer.startSampleTime + static_cast<double>(buffer.frames)});
    }
    return spans;
  }

  static void settle() {
    QNVMediaStateQueue()->sync([] {});
    platform::DispatchQueue::settle();
  }

  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scopedClock_{clock_};
};

TEST_F(QNVLoopingAssetPlaybackTest, EveryPlayOfTheLoopSoundsAsTheClipAlone) {
  struct Case {
    const char* clip;
    const char* shape;
    // Where the audio's edit ends.
    double audioSeconds;
  };
  const Case cases[] = {
      // Each play's audio stops a little before its video and is quiet
      // until the restart.
      {"loop_aac_48k.mp4", "audio ending before the video", 2.0},
      // Audio and video end together, the last packet's padding past both:
      // the plays' audio joins into one run at each restart.
      {"baseline_aac_moov_first.mp4", "audio ending with the video", 1.0},
      // The audio outlasts the video by a third of a second and the movie
      // lasts as long as the audio, so each play restarts at its audio's
      // edit end, where the last packet's padding would sound on.
      {"loop_aac_past_video.mp4", "audio running past the video", 2.5},
  };
  constexpr int kPlays = 4;
  constexpr double kPrimingFrames = 1024.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + ", " + c.shape);
    auto alone = clip(c.clip);
    alone->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    const double rate = alone->asbd().sampleRate;
    const std::vector<Span> once = merged(playToEnd(alone, alone.get()));
    ASSERT_EQ(once.size(), 1U) << "the clip alone plays without a hole";
    EXPECT_NEAR(once[0].start, -kPrimingFrames, kSampleTolerance) << "its priming packet, before 0 by its edit list";
    EXPECT_NEAR(once[0].end, c.audioSeconds * rate, kSampleTolerance) << "no padding past its edit's end";

    auto looping = QNVLoopingAsset::initWithAssetBlock([name = c.clip] { return clip(name); }, kPlays - 1);
    looping->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    const double loopSamples = looping->videoRealDuration().seconds() * rate;
    std::vector<Span> expected;
    for (int play = 0; play < kPlays; ++play) {
      expected.push_back({once[0].start + play * loopSamples, once[0].end + play * loopSamples});
    }
    expected = merged(expected);
    const std::vector<Span> buffers = playToEnd(looping, looping.get());
    const std::vector<Span> loops = merged(buffers);
    ASSERT_EQ(loops.size(), expected.size()) << ::testing::PrintToString(loops);
    for (size_t run = 0; run < loops.size(); ++run) {
      EXPECT_NEAR(loops[run].start, expected[run].start, kSampleTolerance) << "run " << run;
      EXPECT_NEAR(loops[run].end, expected[run].end, kSampleTolerance) << "run " << run;
    }
    // A restart's audio is heard from where the play before it falls
    // silent, or from its own priming where that comes first: what the
    // play before sounds there would replace the new play's first samples.
    for (int play = 1; play < kPlays; ++play) {
      const double heardFrom =
          std::max(play * loopSamples - kPrimingFrames, (play - 1) * loopSamples + c.audioSeconds * rate);
      const bool begins = std::any_of(buffers.begin(), buffers.end(), [&](const Span& buffer) {
        return std::abs(buffer.start - heardFrom) <= kSampleTolerance;
      });
      EXPECT_TRUE(begins) << "play " << play << " heard from " << heardFrom << " in "
                          << ::testing::PrintToString(buffers);
    }
  }
}

}  // namespace
}  // namespace plexora

// Two seeks of an on-demand DASH presentation issued one right after the
// other through the player facade, as a host's scrubber dragged and let go
// issues them: the second decides where playback goes on, whatever the
// first left in memory or still had to fetch. Checked on the manual clock
// against ffmpeg's decode of the same representation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/MediaOracle.h"
#include "support/RgbPixels.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora {
namespace {

using platform::MediaTime;
using testing::kHeight;
using testing::kMinimumPsnr;
using testing::kWidth;

constexpr double kDisplayStep = 1.0 / 60;
// ffprobe rounds its times to the microsecond: a little past the tick after
// a frame's time is surely past it.
constexpr double kPastTheDisplayStep = kDisplayStep + 1e-4;
// A tick this close to a frame's time may show either frame.
constexpr double kEitherFrameMargin = 1e-3;
// How long after the landing each tick's picture is checked.
constexpr double kCheckedPlaySeconds = 0.6;
// How long a paused player plays on after its frame seek before its picture
// is checked.
constexpr double kFrameSeekPlaySeconds = 0.3;

// A seek's completion handler has not answered yet.
constexpr int kUnanswered = 0;
constexpr int kFinished = 1;
constexpr int kNotFinished = -1;

// ffmpeg's decode of a shape's video representation: each frame's time and
// picture at the layer's size.
struct DecodedVideo {
  std::vector<double> times;
  std::vector<std::vector<uint8_t>> frames;
};

DecodedVideo decodedVideo(const std::string& shape, const std::string& dir) {
  const std::string file = testing::representationFile(shape, "0", dir);
  return {testing::ffprobeVideoFrameTimes(file),
          testing::ffmpegFrames(file, "rgb24", static_cast<size_t>(kWidth * kHeight * 3),
                                std::to_string(kWidth) + ":" + std::to_string(kHeight))};
}

// The index of the frame ffmpeg shows at `seconds`; none when the time is
// within the margin of a frame change.
std::optional<size_t> frameShownAt(const DecodedVideo& oracle, double seconds) {
  const auto next = std::upper_bound(oracle.times.begin(), oracle.times.end(), seconds);
  if (next == oracle.times.begin()) return std::nullopt;
  if (*std::prev(next) > seconds - kEitherFrameMargin) return std::nullopt;
  if (next != oracle.times.end() && *next < seconds + kEitherFrameMargin) return std::nullopt;
  return static_cast<size_t>(std::distance(oracle.times.begin(), next)) - 1;
}

// The player and layer over the fixture's asset, playing, stepped on the
// manual clock; downloads run in real time, so a step that leaves the
// player's time where it was waits a little before the next.
class SteppedPlayback {
 public:
  SteppedPlayback(std::shared_ptr<QNVDashAsset> asset, platform::ManualClock& clock)
      : clock_(clock), playing_(std::move(asset)), layer_(playing_.layer()), player_(playing_.player()) {
    settle();
  }
  ~SteppedPlayback() {
    player_->pause();
    settle();
    playing_.stop();
    platform::DispatchQueue::settle();
    layer_->dispatchSyncOnRenderingThread([] {});
  }
  SteppedPlayback(const SteppedPlayback&) = delete;
  SteppedPlayback& operator=(const SteppedPlayback&) = delete;

  double now() const { return player_->currentTime().seconds(); }

  // Steps the clock until the player's time reaches `target`; false when it
  // stood still for the whole real-time allowance.
  bool advanceTo(double target) {
    constexpr double kSmallestStep = 1e-6;
    const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
    for (double time = now(); time < target - kSmallestStep;) {
      clock_.advance(std::min(kDisplayStep, target - time));
      settle();
      layer_->dispatchSyncOnRenderingThread([] {});
      const double moved = now();
      if (moved <= time) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      time = moved;
    }
    return true;
  }

  void pause() {
    player_->pause();
    settle();
  }
  void play() {
    player_->play();
    settle();
  }

  // Issues both seeks before the player has run either, and answers each
  // one's completion.
  std::pair<int, int> seekTwice(double first, double second) {
    auto firstAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
    auto secondAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
    onQueueHeld([&] {
      player_->seekToTime(mediaTime(first), answerInto(firstAnswer));
      player_->seekToTime(mediaTime(second), answerInto(secondAnswer));
    });
    settle();
    return {firstAnswer->load(), secondAnswer->load()};
  }

  // The same with frame-accurate seeks of a paused player, each answered
  // once the layer has its frames: the clock runs on, the player's time
  // standing still, until the second has answered or the real-time
  // allowance is spent.
  std::pair<int, int> frameSeekTwice(double first, double second) {
    auto firstAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
    auto secondAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
    onQueueHeld([&] {
      player_->seekToTime(mediaTime(first), MediaTime::zero(), MediaTime::zero(), answerInto(firstAnswer));
      player_->seekToTime(mediaTime(second), MediaTime::zero(), MediaTime::zero(), answerInto(secondAnswer));
    });
    const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
    while (secondAnswer->load() == kUnanswered && std::chrono::steady_clock::now() < deadline) {
      clock_.advance(kDisplayStep);
      settle();
      layer_->dispatchSyncOnRenderingThread([] {});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {firstAnswer->load(), secondAnswer->load()};
  }

  // The PSNR of what the layer shows, once the decoder is idle, against
  // `expected`; 0 when it shows nothing at the layer's size.
  double shownNow(const std::vector<uint8_t>& expected) {
    const std::vector<uint8_t> drawn = shownPicture();
    if (drawn.empty() || drawn.size() != expected.size()) return 0;
    return testing::psnr(drawn.data(), expected.data(), drawn.size());
  }

  std::vector<uint8_t> shownPicture() {
    waitForDecoderIdle();
    const auto image = layer_->presentedImage();
    if (image == nullptr || image->pixelWidth() != static_cast<size_t>(kWidth) ||
        image->pixelHeight() != static_cast<size_t>(kHeight)) {
      return {};
    }
    return testing::rgbOf(*image);
  }

  // The frame of `oracle` the layer shows, once the decoder is idle: the
  // closest to the picture of those close enough; none when it shows none
  // of them. Neighbouring frames of slow motion pass the threshold too, so
  // the first that does may be one a frame or two away.
  std::optional<size_t> shownFrame(const DecodedVideo& oracle) {
    const std::vector<uint8_t> drawn = shownPicture();
    if (drawn.empty()) return std::nullopt;
    std::optional<size_t> closest;
    double closestPsnr = kMinimumPsnr;
    for (size_t frame = 0; frame < oracle.frames.size(); ++frame) {
      if (drawn.size() != oracle.frames[frame].size()) continue;
      const double psnr = testing::psnr(drawn.data(), oracle.frames[frame].data(), drawn.size());
      if (psnr >= closestPsnr) {
        closest = frame;
        closestPsnr = psnr;
      }
    }
    return closest;
  }

  // Waits until the decoder has had nothing to decode for a while.
  void waitForDecoderIdle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint64_t decoded = layer_->framesDecompressed();
    for (int idle = 0; idle < 8 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      settle();
      layer_->dispatchSyncOnRenderingThread([] {});
      const uint64_t decodedNow = layer_->framesDecompressed();
      idle = decodedNow == decoded ? idle + 1 : 0;
      decoded = decodedNow;
    }
  }

 private:
  static MediaTime mediaTime(double seconds) {
    return MediaTime::make(static_cast<int64_t>(std::llround(seconds * 600)), 600);
  }
  static QNVPlayer::CompletionHandler answerInto(std::shared_ptr<std::atomic<int>> answer) {
    return [answer = std::move(answer)](bool finished) { answer->store(finished ? kFinished : kNotFinished); };
  }
  // Runs `work` while the media-state queue is held, so what it hands the
  // queue runs back to back, with no download's answer between.
  template <typename Work>
  static void onQueueHeld(Work work) {
    QNVMediaStateQueue()->sync([&] { work(); });
  }
  static void settle() {
    QNVMediaStateQueue()->sync([] {});
    platform::DispatchQueue::settle();
  }

  platform::ManualClock& clock_;
  testing::PlayingDashPlayer playing_;
  // Held by playing_; the player is null once it stops.
  const std::shared_ptr<QNVPlayerLayer>& layer_;
  const std::shared_ptr<QNVPlayer>& player_;
};

// A 4 s first segment then eight of 0.5 s: listed with their own times
// (the segment holding a time starts with a key frame, where a seek lands),
// or as a list whose @duration spreads them evenly (its starts estimated, a
// seek lands on the time asked for).
constexpr const char* kTimelineList = "long_first_segment_list_timeline";
constexpr const char* kTimelineTemplate = "long_first_segment_template";
constexpr const char* kEstimatedList = "long_first_segment_list";

struct SupersedeCase {
  const char* name;
  const char* shape;
  double playTo;
  double firstSeek;
  double secondSeek;
  // Where the second seek lands.
  double landing;
};

class QNVDashPlayerSeekSupersedeTest : public testing::DashPlayerFixture,
                                       public ::testing::WithParamInterface<SupersedeCase> {
 protected:
  QNVDashPlayerSeekSupersedeTest() : DashPlayerFixture("dash-seek-supersede-test") {}
};

// Each ordinary seek finishes in turn; playback goes on from the second's
// landing, and each picture drawn from there is ffmpeg's at its tick (where
// frames before the landing are decoded unseen, the one from before the
// seeks may stay a few ticks first).
TEST_P(QNVDashPlayerSeekSupersedeTest, TheLastSeekDecidesWherePlaybackGoesOn) {
  const SupersedeCase& c = GetParam();
  serve(c.shape);
  loadAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  const DecodedVideo oracle = decodedVideo(c.shape, dir_.path());
  ASSERT_FALSE(oracle.times.empty());
  ASSERT_EQ(oracle.times.size(), oracle.frames.size());

  SteppedPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));
  const std::vector<uint8_t> beforeSeek = playback.shownPicture();
  ASSERT_FALSE(beforeSeek.empty());

  const auto [firstAnswer, secondAnswer] = playback.seekTwice(c.firstSeek, c.secondSeek);
  EXPECT_EQ(firstAnswer, kFinished);
  EXPECT_EQ(secondAnswer, kFinished);
  EXPECT_NEAR(playback.now(), c.landing, 2e-3) << "where " << c.secondSeek << " alone lands";

  // Frames between a key frame and a landing past it are decoded unseen:
  // from the landing on, each tick shows the frame due, never the picture
  // from before the seeks.
  bool drewThePictureDue = false;
  const double landedAt = playback.now();
  for (double tick = landedAt + kPastTheDisplayStep; tick < landedAt + kCheckedPlaySeconds; tick += kDisplayStep) {
    playback.waitForDecoderIdle();
    ASSERT_TRUE(playback.advanceTo(tick)) << "the player's time stood still before " << tick;
    const std::optional<size_t> due = frameShownAt(oracle, playback.now());
    if (!due) continue;
    if (playback.shownNow(oracle.frames[*due]) >= kMinimumPsnr) {
      drewThePictureDue = true;
      continue;
    }
    ADD_FAILURE() << "not the frame at " << oracle.times[*due] << " at " << playback.now()
                  << (playback.shownNow(beforeSeek) >= kMinimumPsnr ? ", the picture from before the seeks" : "");
  }
  EXPECT_TRUE(drewThePictureDue);
}

INSTANTIATE_TEST_SUITE_P(
    SeekPairs, QNVDashPlayerSeekSupersedeTest,
    ::testing::Values(
        // Back into the 4 s segment while the refetch for the first is
        // still under way, nothing of it in memory yet.
        SupersedeCase{"timeline_back_then_further_back", kTimelineList, 7.0, 6.3, 3.6, 0.0},
        SupersedeCase{"template_back_then_further_back", kTimelineTemplate, 7.0, 6.3, 3.6, 0.0},
        SupersedeCase{"timeline_forward_then_back", kTimelineList, 1.0, 6.3, 3.6, 0.0},
        SupersedeCase{"timeline_back_then_forward", kTimelineList, 7.0, 3.6, 6.3, 6.0},
        SupersedeCase{"timeline_forward_then_further", kTimelineList, 1.0, 3.6, 6.3, 6.0},
        SupersedeCase{"estimated_back_then_further_back", kEstimatedList, 7.0, 6.3, 3.6, 3.6},
        SupersedeCase{"estimated_forward_then_further", kEstimatedList, 1.0, 3.6, 6.3, 6.3}),
    [](const auto& info) { return std::string(info.param.name); });

class QNVDashPlayerFrameSeekSupersedeTest : public testing::DashPlayerFixture {
 protected:
  QNVDashPlayerFrameSeekSupersedeTest() : DashPlayerFixture("dash-frame-seek-supersede-test") {}
};

// A paused player's frame-accurate seek still waiting for its frames when
// the next is issued answers not finished; the next lands on its own time,
// finishes, and playback goes on from there.
TEST_F(QNVDashPlayerFrameSeekSupersedeTest, APendingFrameSeekIsAnsweredNotFinishedAndPlaybackGoesOnFromTheNext) {
  serve(kTimelineList);
  loadAsset(std::string("/dash/") + kTimelineList + "/manifest.mpd");
  const DecodedVideo oracle = decodedVideo(kTimelineList, dir_.path());
  ASSERT_FALSE(oracle.times.empty());
  ASSERT_EQ(oracle.times.size(), oracle.frames.size());
  constexpr double kFirst = 6.3;
  constexpr double kSecond = 3.61;

  SteppedPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(7.0));
  playback.pause();

  const auto [firstAnswer, secondAnswer] = playback.frameSeekTwice(kFirst, kSecond);
  EXPECT_EQ(firstAnswer, kNotFinished);
  EXPECT_EQ(secondAnswer, kFinished);
  EXPECT_NEAR(playback.now(), kSecond, 2e-3);

  // A paused layer passes the frames up to the target without drawing:
  // once playing, each tick shows the frame due, never one from where the
  // first seek went or from before the seeks.
  playback.play();
  bool drewThePictureDue = false;
  for (double tick = kSecond + kPastTheDisplayStep; tick < kSecond + kFrameSeekPlaySeconds; tick += kDisplayStep) {
    playback.waitForDecoderIdle();
    ASSERT_TRUE(playback.advanceTo(tick)) << "the player's time stood still before " << tick;
    const std::optional<size_t> due = frameShownAt(oracle, playback.now());
    if (!due) continue;
    const std::optional<size_t> shown = playback.shownFrame(oracle);
    EXPECT_EQ(shown, due) << "at " << playback.now();
    drewThePictureDue = drewThePictureDue || shown == due;
  }
  EXPECT_TRUE(drewThePictureDue);
}

}  // namespace
}  // namespace plexora

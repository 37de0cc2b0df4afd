// Two seeks of an on-demand DASH presentation issued one right after the
// other through the player facade, as a host's scrubber dragged and let go
// issues them: the second decides where playback goes on, whatever the
// first left in memory or still had to fetch. Checked on the manual clock
// against ffmpeg's decode of the same representation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/player/QNVPlayer.h"

namespace plexora {
namespace {

using platform::MediaTime;
using testing::DecodedVideo;
using testing::kMinimumPsnr;
using testing::SteppedDashPlayback;

// ffprobe rounds its times to the microsecond: a little past the tick after
// a frame's time is surely past it.
constexpr double kPastTheDisplayStep = testing::kDisplayTick + 1e-4;
// How long after the landing each tick's picture is checked.
constexpr double kCheckedPlaySeconds = 0.6;
// How long a paused player plays on after its frame seek before its picture
// is checked.
constexpr double kFrameSeekPlaySeconds = 0.3;

// A seek's completion handler has not answered yet.
constexpr int kUnanswered = 0;
constexpr int kFinished = 1;
constexpr int kNotFinished = -1;

// Runs `work` while the media-state queue is held, so what it hands the
// queue runs back to back, with no download's answer between.
template <typename Work>
void onQueueHeld(Work work) {
  QNVMediaStateQueue()->sync([&] { work(); });
}

QNVPlayer::CompletionHandler answerInto(std::shared_ptr<std::atomic<int>> answer) {
  return [answer = std::move(answer)](bool finished) { answer->store(finished ? kFinished : kNotFinished); };
}

// Issues both seeks before the player has run either, and answers each
// one's completion.
std::pair<int, int> seekTwice(SteppedDashPlayback& playback, double first, double second) {
  auto firstAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
  auto secondAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
  onQueueHeld([&] {
    playback.player().seekToTime(testing::secondsAsMediaTime(first), answerInto(firstAnswer));
    playback.player().seekToTime(testing::secondsAsMediaTime(second), answerInto(secondAnswer));
  });
  SteppedDashPlayback::settle();
  return {firstAnswer->load(), secondAnswer->load()};
}

// The same with frame-accurate seeks of a paused player, each answered
// once the layer has its frames: the clock runs on, the player's time
// standing still, until the second has answered or the real-time
// allowance is spent.
std::pair<int, int> frameSeekTwice(SteppedDashPlayback& playback, double first, double second) {
  auto firstAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
  auto secondAnswer = std::make_shared<std::atomic<int>>(kUnanswered);
  onQueueHeld([&] {
    playback.player().seekToTime(testing::secondsAsMediaTime(first), MediaTime::zero(), MediaTime::zero(),
                                 answerInto(firstAnswer));
    playback.player().seekToTime(testing::secondsAsMediaTime(second), MediaTime::zero(), MediaTime::zero(),
                                 answerInto(secondAnswer));
  });
  const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
  while (secondAnswer->load() == kUnanswered && std::chrono::steady_clock::now() < deadline) {
    playback.step(testing::kDisplayTick);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {firstAnswer->load(), secondAnswer->load()};
}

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
  const DecodedVideo oracle = testing::decodedVideo(c.shape, dir_.path());
  ASSERT_FALSE(oracle.times.empty());
  ASSERT_EQ(oracle.times.size(), oracle.frames.size());

  SteppedDashPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(c.playTo));
  const std::vector<uint8_t> beforeSeek = playback.shownPicture();
  ASSERT_FALSE(beforeSeek.empty());

  const auto [firstAnswer, secondAnswer] = seekTwice(playback, c.firstSeek, c.secondSeek);
  EXPECT_EQ(firstAnswer, kFinished);
  EXPECT_EQ(secondAnswer, kFinished);
  EXPECT_NEAR(playback.now(), c.landing, 2e-3) << "where " << c.secondSeek << " alone lands";

  // Frames between a key frame and a landing past it are decoded unseen:
  // from the landing on, each tick shows the frame due, never the picture
  // from before the seeks.
  bool drewThePictureDue = false;
  const double landedAt = playback.now();
  for (double tick = landedAt + kPastTheDisplayStep; tick < landedAt + kCheckedPlaySeconds; tick += testing::kDisplayTick) {
    playback.waitForDecoderIdle();
    ASSERT_TRUE(playback.advanceTo(tick)) << "the player's time stood still before " << tick;
    const std::optional<size_t> due = testing::frameDueAt(oracle, playback.now());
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
  const DecodedVideo oracle = testing::decodedVideo(kTimelineList, dir_.path());
  ASSERT_FALSE(oracle.times.empty());
  ASSERT_EQ(oracle.times.size(), oracle.frames.size());
  constexpr double kFirst = 6.3;
  constexpr double kSecond = 3.61;

  SteppedDashPlayback playback(asset_, *clock_);
  ASSERT_TRUE(playback.advanceTo(7.0));
  playback.pause();

  const auto [firstAnswer, secondAnswer] = frameSeekTwice(playback, kFirst, kSecond);
  EXPECT_EQ(firstAnswer, kNotFinished);
  EXPECT_EQ(secondAnswer, kFinished);
  EXPECT_NEAR(playback.now(), kSecond, 2e-3);

  // A paused layer passes the frames up to the target without drawing:
  // once playing, each tick shows the frame due, never one from where the
  // first seek went or from before the seeks.
  playback.play();
  bool drewThePictureDue = false;
  for (double tick = kSecond + kPastTheDisplayStep; tick < kSecond + kFrameSeekPlaySeconds;
       tick += testing::kDisplayTick) {
    playback.waitForDecoderIdle();
    ASSERT_TRUE(playback.advanceTo(tick)) << "the player's time stood still before " << tick;
    const std::optional<size_t> due = testing::frameDueAt(oracle, playback.now());
    if (!due) continue;
    const std::optional<size_t> shown = playback.shownFrame(oracle);
    EXPECT_EQ(shown, due) << "at " << playback.now();
    drewThePictureDue = drewThePictureDue || shown == due;
  }
  EXPECT_TRUE(drewThePictureDue);
}

}  // namespace
}  // namespace plexora

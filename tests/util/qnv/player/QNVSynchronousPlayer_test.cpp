// The synchronous player over scripted collaborators on the real clock and
// the manual platform clock: play and pause, pumping bounds, the end of the
// item, stalls, seeks, mute, audio packing and the application's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/MediaSeconds.h"
#include "support/qnv/QNVExpectedSoftAssertions.h"
#include "util/qnv/core/QNVFrameFlags.h"
#include "util/qnv/player/QNVSynchronousPlayer.h"
#include "util/qnv/player/QNVSynchronousPlayerDoubles.h"

namespace plexora {
namespace {

using platform::MediaTime;
using testing::RecordingAudioEngine;
using testing::RecordingDisplayEngine;
using testing::ScriptedItem;

// Records each delegate callback in arrival order, so tests compare whole sequences.
class SynchronousPlayerRecordingDelegate final : public QNVSynchronousPlayerDelegate {
 public:
  std::vector<int64_t> statuses;
  std::vector<float> rates;
  std::vector<std::shared_ptr<QNVAssetForPlayer>> items;
  void statusUpdated(int64_t status) override { statuses.push_back(status); }
  void currentItemUpdated(const std::shared_ptr<QNVAssetForPlayer>& item) override { items.push_back(item); }
  void rateUpdated(float rate) override { rates.push_back(rate); }
};

// Counts a notification posted for one object.
class SynchronousPlayerPostedCount {
 public:
  // Registered for one name and one object, so posts for other objects are not counted; the lambda
  // captures this, which is why copying is deleted and the destructor removes the observer.
  SynchronousPlayerPostedCount(const char* name, const void* object) {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        name, object, nullptr, [this](const platform::Notification&) { ++count; });
  }
  ~SynchronousPlayerPostedCount() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
  SynchronousPlayerPostedCount(const SynchronousPlayerPostedCount&) = delete;
  SynchronousPlayerPostedCount& operator=(const SynchronousPlayerPostedCount&) = delete;
  int count = 0;

 private:
  platform::NotificationCenter::ObserverToken token_ = 0;
};

using testing::seconds;

// The scripted item carries 4 s of 1/30 s video (120 frames) and 4 s of 300-byte audio packets
// (172); the player is built and given its delegate on the media-state queue.
class QNVSynchronousPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    item_->tracks[kQNVVideoTrack] = testing::framesEvery(1.0 / 30, 4);
    item_->tracks[kQNVAudioTrack] = testing::framesEvery(1024.0 / 44100, 4, 300);
    onQueue([&] {
      player_ = QNVSynchronousPlayer::initWithDisplayEngine(layer_, audio_, clock_, QNVMediaStateQueue(), false);
      player_->setDelegate(delegate_);
    });
  }
  void TearDown() override {
    onQueue([&] { player_.reset(); });
  }

  // Runs work synchronously on the media-state queue, then settles what it dispatched elsewhere.
  static void onQueue(const std::function<void()>& work) {
    QNVMediaStateQueue()->sync(work);
    platform::DispatchQueue::settle();
  }
  // Unlike onQueue, nothing is run on the media-state queue first; only the settle follows the
  // clock move.
  void advance(double value) {
    manualClock_->advance(value);
    platform::DispatchQueue::settle();
  }
  void startPlaying() {
    onQueue([&] {
      player_->replaceCurrentItemWithPlayerItem(item_);
      player_->play();
    });
  }
  double clockSeconds() const { return clock_->currentTime().seconds(); }
  // The observer list is snapshot on the media-state queue and compared by pointer.
  bool clockHolds(const std::shared_ptr<QNVPlayerTimeObserver>& observer) const {
    std::vector<std::shared_ptr<QNVPlayerTimeObserver>> observers;
    onQueue([&] { observers = clock_->observers(); });
    return std::find(observers.begin(), observers.end(), observer) != observers.end();
  }

  std::shared_ptr<platform::ManualClock> manualClock_ = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scopedClock_{manualClock_};
  std::shared_ptr<RecordingDisplayEngine> layer_ = std::make_shared<RecordingDisplayEngine>();
  std::shared_ptr<RecordingAudioEngine> audio_ = std::make_shared<RecordingAudioEngine>();
  // Declared after scopedClock_, so it is created with the manual clock already installed.
  std::shared_ptr<QNVRealClock> clock_ = QNVRealClock::create();
  std::shared_ptr<ScriptedItem> item_ = std::make_shared<ScriptedItem>();
  std::shared_ptr<SynchronousPlayerRecordingDelegate> delegate_ =
      std::make_shared<SynchronousPlayerRecordingDelegate>();
  std::shared_ptr<QNVSynchronousPlayer> player_;
};

TEST_F(QNVSynchronousPlayerTest, PlayBeforeAnItemStartsWhenTheItemArrivesAndFillsTheBufferOnce) {
  // play with no item only records the request: no rate callback yet.
  onQueue([&] { player_->play(); });
  EXPECT_TRUE(player_->playerState().playingRequested);
  EXPECT_TRUE(delegate_->rates.empty());
  onQueue([&] { player_->replaceCurrentItemWithPlayerItem(item_); });

  // The arriving item starts the requested play: one item, ready status, one rate of 1.0.
  EXPECT_EQ(delegate_->items, std::vector<std::shared_ptr<QNVAssetForPlayer>>{item_});
  EXPECT_EQ(delegate_->statuses.back(), kQNVPlayerStatusReadyToPlay);
  EXPECT_EQ(delegate_->rates, std::vector<float>{1.0f});
  EXPECT_TRUE(layer_->resumed);
  // Frames go in up to the first one beyond 2.5 s ahead of the clock.
  ASSERT_FALSE(layer_->enqueued.empty());
  // Frame 75 sits at exactly 2.5 s, so the last frame enqueued is frame 76 at 2533/1000, the first
  // beyond 2.5.
  EXPECT_GT(layer_->enqueued.back().presentationTime.seconds(), 2.5);
  EXPECT_LT(layer_->enqueued.back().presentationTime.seconds(), 2.6);
  EXPECT_TRUE(player_->playerState().stoppedEnqueuingVideo);
  // Only the first frame enqueued is marked to display immediately.
  EXPECT_TRUE(layer_->enqueued.front().displayImmediately);
  EXPECT_TRUE(std::none_of(layer_->enqueued.begin() + 1, layer_->enqueued.end(),
                           [](const auto& frame) { return frame.displayImmediately; }));

  // The tick at 1.2 s finds less than the 1.5 s minimum ahead and pumps
  // again, up to 2.5 s beyond that tick; the tick before found enough.
  advance(1.1);
  const size_t before = layer_->enqueued.size();
  advance(0.15);
  EXPECT_GT(layer_->enqueued.size(), before);
  // 1.2 + 2.5 = 3.7 s: the refill reaches past the tick that triggered it.
  EXPECT_GT(layer_->enqueued.back().presentationTime.seconds(), 1.2 + 2.5);
}

TEST_F(QNVSynchronousPlayerTest, TheEndPausesOnceAndBlocksPlayUntilASeek) {
  item_->itemDuration = seconds(1);
  // Counts end notifications posted for this item only.
  SynchronousPlayerPostedCount ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
  startPlaying();
  // Playing while already playing posts no further rate.
  onQueue([&] { player_->play(); });
  EXPECT_EQ(delegate_->rates, std::vector<float>{1.0f}) << "a second play changes nothing";

  // Passing the 1 s duration posts the end once and drops the rate to 0.
  advance(1.1);
  EXPECT_EQ(ended.count, 1);
  EXPECT_TRUE(player_->playerState().endTimeReached);
  EXPECT_EQ(player_->rate(), 0.0f);
  // play is refused while endTimeReached is set.
  onQueue([&] { player_->play(); });
  EXPECT_EQ(player_->rate(), 0.0f);

  bool answered = false;
  // The seek clears the end and answers true before onQueue returns.
  onQueue([&] { player_->seekToTime(seconds(0.5), [&](bool finished) { answered = finished; }); });
  EXPECT_TRUE(answered);
  EXPECT_FALSE(player_->playerState().endTimeReached);
  onQueue([&] { player_->play(); });
  EXPECT_EQ(player_->rate(), 1.0f);
}

// A live item learns its duration only when its last track is fetched,
// which may be after its video has all gone to the layer: the end still
// comes, at the duration or, when that has passed already, at once.
TEST_F(QNVSynchronousPlayerTest, AnEndLearnedAfterTheVideoRanOutStillEndsPlayback) {
  const struct {
    const char* name;
    double learnedAt;
  } cases[] = {{"learned before the end time", 0.5}, {"learned after the end time", 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = std::make_shared<ScriptedItem>();
    // One second of video and audio; an indefinite duration keeps the end unknown until it is set
    // below.
    item->tracks[kQNVVideoTrack] = testing::framesEvery(1.0 / 30, 1);
    item->tracks[kQNVAudioTrack] = testing::framesEvery(1024.0 / 44100, 1, 300);
    item->itemDuration = MediaTime::indefinite();
    SynchronousPlayerPostedCount ended(kAVPlayerItemDidPlayToEndTimeNotification, item.get());
    onQueue([&] {
      player_->replaceCurrentItemWithPlayerItem(item);
      player_->play();
    });
    // By either learnedAt every video frame has gone to the layer, yet no end is posted.
    advance(c.learnedAt);
    EXPECT_TRUE(player_->playerState().videoFramesFinished);
    EXPECT_EQ(ended.count, 0);
    // Written on the media-state queue, so the change is ordered with the player's reads of the
    // item.
    onQueue([&] { item->itemDuration = seconds(1); });
    advance(0.6);
    EXPECT_EQ(ended.count, 1);
    EXPECT_EQ(player_->rate(), 0.0f);
    EXPECT_GE(clockSeconds(), 1.0);
    // Learned at 0.5 s the clock stops at the 1 s duration, below 1.25; learned at 1.5 s it stops
    // within a tick of learning, below 1.75, not at the 2.1 s the clock reached.
    EXPECT_LT(clockSeconds(), std::max(1.0, c.learnedAt) + 0.25);
  }
}

TEST_F(QNVSynchronousPlayerTest, OnlyRatesZeroAndOneDoAnything) {
  startPlaying();
  const struct {
    float rate;
    float expected;
  } cases[] = {{0.5f, 1.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
  for (const auto& entry : cases) {
    testing::QNVExpectedSoftAssertions expected;
    onQueue([&] { player_->setRate(entry.rate); });
    EXPECT_EQ(player_->rate(), entry.expected) << "after setRate " << entry.rate;
    // A soft assertion is expected exactly for the rates other than 0 and 1.
    EXPECT_EQ(expected.sawReason("Only valid rates with the QNVPlayer are 0.0 or 1.0."),
              entry.rate != 0.0f && entry.rate != 1.0f)
        << entry.rate;
  }
}

TEST_F(QNVSynchronousPlayerTest, StallsBeforeAndAfterTheStartAndResumesWhenTheItemSaysSo) {
  item_->stallNow = true;
  SynchronousPlayerPostedCount stalled(kAVPlayerItemPlaybackStalledNotification, item_.get());
  startPlaying();
  ASSERT_FALSE(item_->stallReasons.empty());
  // Stalling before the first start keeps playingRequested set with rate 0 and posts one stalled
  // notification.
  EXPECT_EQ(item_->stallReasons.front(), kQNVPauseReasonStallBeforeStart);
  EXPECT_TRUE(player_->playerState().isStalled);
  EXPECT_TRUE(player_->playerState().playingRequested);
  EXPECT_EQ(player_->rate(), 0.0f);
  EXPECT_EQ(stalled.count, 1);

  item_->stallNow = false;
  // restartNow lets the next tick resume, within the 0.2 s advanced.
  item_->restartNow = true;
  advance(0.2);
  EXPECT_FALSE(player_->playerState().isStalled);
  EXPECT_EQ(player_->rate(), 1.0f);
  EXPECT_EQ(player_->status(), kQNVPlayerStatusReadyToPlay);

  // Later stalls come from the running stall observer: reason 3, and the
  // time play was asked at stays.
  advance(0.9);
  const MediaTime requested = player_->lastRequestedStartTime();
  item_->stallNow = true;
  item_->stallReasons.clear();
  advance(0.2);
  ASSERT_FALSE(item_->stallReasons.empty());
  EXPECT_EQ(item_->stallReasons.back(), kQNVPauseReasonStallAfterStart);
  EXPECT_EQ(layer_->pauses.back(), kQNVPauseReasonStallAfterStart);
  // The restart moved lastStartingTime forward, while lastRequestedStartTime kept the time play
  // was asked at.
  EXPECT_EQ(player_->lastRequestedStartTime(), requested);
  EXPECT_GT(player_->lastStartingTime(), requested);
}

TEST_F(QNVSynchronousPlayerTest, ARefusedSeekAnswersFalseLeavesTheClockAndAnswersAPendingFrameSeek) {
  onQueue([&] { player_->replaceCurrentItemWithPlayerItem(item_); });
  layer_->capacity = 0;  // the layer never catches up
  std::vector<bool> frameSeek;
  onQueue([&] {
    // Zero tolerances make this a frame seek: its answer waits for frames up to the target, which
    // a layer with no capacity never gets.
    player_->seekToTime(seconds(2), MediaTime::zero(), MediaTime::zero(),
                        [&](bool finished) { frameSeek.push_back(finished); });
  });
  advance(0.2);
  EXPECT_TRUE(frameSeek.empty()) << "still waiting for frames up to the target";
  // The clock already stands at the target while the answer is pending.
  EXPECT_DOUBLE_EQ(clockSeconds(), 2.0);

  item_->seekSucceeds = false;
  std::vector<bool> refused;
  onQueue([&] { player_->seekToTime(seconds(3), [&](bool finished) { refused.push_back(finished); }); });
  // A refused seek answers false at once and also answers the pending frame seek false; the clock
  // stays at 2 s.
  EXPECT_EQ(refused, std::vector<bool>{false});
  EXPECT_EQ(frameSeek, std::vector<bool>{false});
  EXPECT_DOUBLE_EQ(clockSeconds(), 2.0);
}

TEST_F(QNVSynchronousPlayerTest, AFrameSeekEndsWhenTheLayerHasTheTargetAndStaysSuspendedThroughOrdinarySeeks) {
  onQueue([&] { player_->replaceCurrentItemWithPlayerItem(item_); });
  std::vector<bool> answers;
  onQueue([&] {
    // A tolerance before of 1 s with an infinite tolerance after still seeks by frame, answered
    // once the layer holds a frame at or after 2 s.
    player_->seekToTime(seconds(2), seconds(1), MediaTime::positiveInfinity(),
                        [&](bool finished) { answers.push_back(finished); });
  });
  advance(0.2);
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_GE(player_->playerState().latestEnqueuedVideoPts.seconds(), 2.0);
  // The frame seek's flush observer stays registered with the clock but suspended.
  const auto flushObserver = player_->playerState().sampleBufferFlushTimerObserver;
  ASSERT_NE(flushObserver, nullptr);
  EXPECT_TRUE(flushObserver->suspended);

  // An ordinary seek without a completion block.
  onQueue([&] { player_->seekToTime(seconds(1), nullptr); });
  EXPECT_TRUE(clockHolds(flushObserver));
  EXPECT_TRUE(flushObserver->suspended) << "an ordinary seek does not restart the frame-seek flush";

  // Playing, or an infinite tolerance before, seeks ordinarily: answered at once.
  answers.clear();
  onQueue([&] {
    player_->seekToTime(seconds(1), MediaTime::positiveInfinity(), MediaTime::zero(),
                        [&](bool finished) { answers.push_back(finished); });
    player_->play();
    player_->seekToTime(seconds(2), MediaTime::zero(), MediaTime::zero(),
                        [&](bool finished) { answers.push_back(finished); });
  });
  // Both seeks are answered before onQueue returns.
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_TRUE(flushObserver->suspended);
}

TEST_F(QNVSynchronousPlayerTest, MutingTwiceOrWithoutAudioTouchesNoAudioEngine) {
  startPlaying();
  // Muting tears the audio engine down and sets its volume to (0, 0).
  onQueue([&] { player_->setMuted(true); });
  EXPECT_EQ(audio_->invalidations, 2) << "once by the replace, once by the mute";
  EXPECT_FALSE(player_->playerState().audioEngineInitialized);
  EXPECT_EQ(audio_->volumes.back(), std::make_pair(0.0f, 0.0f));
  // Muting an already muted player touches no engine.
  onQueue([&] { player_->setMuted(true); });
  EXPECT_EQ(audio_->invalidations, 2);

  // Unmuting while playing starts the audio at the clock, skipping what has
  // finished playing before it (the packet still playing is kept).
  advance(1.0);
  onQueue([&] { player_->setMuted(false); });
  EXPECT_TRUE(player_->playerState().audioEngineInitialized);
  ASSERT_FALSE(audio_->playStarts.empty());
  EXPECT_NEAR(audio_->playStarts.back().seconds(), clockSeconds(), 1e-6);
  // The scripted item gives every frame 1/30 s.
  const double kept = item_->tracks[kQNVAudioTrack][item_->position[kQNVAudioTrack]].time.seconds();
  // Each packet reports 1/30 s, so with the clock at 1.0 the kept packet starts in [0.9667, 1.0].
  EXPECT_GE(kept + 1.0 / 30.0, 1.0);
  EXPECT_LE(kept, 1.0);

  // Without audio, muting changes the player's flag only.
  item_->hasAudio = false;
  const int invalidations = audio_->invalidations;
  onQueue([&] { player_->setMuted(true); });
  EXPECT_TRUE(player_->isMuted());
  EXPECT_EQ(audio_->invalidations, invalidations);
}

TEST_F(QNVSynchronousPlayerTest, AudioBuffersTakeWholePacketsUpToTheirLimits) {
  auto& audio = item_->tracks[kQNVAudioTrack];
  // Packets 0 to 2 form one run: first flag on 0, last flag on 2.
  audio[0].flags = kQNVFrameFlagFirstAudioPacketOfRun;
  audio[2].flags = kQNVFrameFlagLastAudioPacketOfRun;
  startPlaying();
  // The player installs putData on the audio engine when play starts.
  ASSERT_TRUE(audio_->putData);

  struct Case {
    const char* name;
    uint32_t bytes;
    uint32_t packets;
    uint32_t expectedPackets;
    bool expectedFirst;
  };
  // Positions 0, 1, 2 (run ends), then 3..: the byte limit, then the
  // description limit.
  const Case cases[] = {{"run end closes the buffer", 10000, 10, 3, true},
                        {"byte capacity", 700, 10, 2, false},
                        {"description capacity", 10000, 1, 1, false}};
  // Traced: 10000 bytes takes packets 0 to 2 (900 bytes) and stops at the run end, first set by
  // packet 0; 700 bytes takes 3 and 4 (600), a third would make 900; one description takes only
  // packet 5.
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto buffer = testing::audioBuffer(entry.bytes, entry.packets);
    QNVAudioTimeStamp start;
    bool first = false;
    bool more = false;
    onQueue([&] { more = audio_->putData(buffer, &start, nullptr, &first); });
    EXPECT_TRUE(more);
    EXPECT_EQ(buffer.packetDescriptionCount, entry.expectedPackets);
    EXPECT_EQ(buffer.audioDataByteSize, entry.expectedPackets * 300);
    EXPECT_EQ(buffer.packetDescriptions[0].dataByteSize, 300U);
    EXPECT_EQ(first, entry.expectedFirst);
    // Each buffer carries a valid sample time.
    EXPECT_EQ(start.flags, QNVAudioTimeStamp::kSampleTimeValid);
  }

  // A packet larger than an empty buffer is an audio error: the player mutes.
  auto tiny = testing::audioBuffer(100, 4);
  bool more = true;
  // A 300-byte packet cannot fit a 100-byte empty buffer: putData answers false, logs one
  // packet-too-large error and the player mutes.
  onQueue([&] { more = audio_->putData(tiny, nullptr, nullptr, nullptr); });
  EXPECT_FALSE(more);
  ASSERT_EQ(item_->loggedErrors.size(), 1U);
  EXPECT_EQ(item_->loggedErrors[0].domain(), kQNVAudioQueueErrorDomain);
  EXPECT_EQ(item_->loggedErrors[0].code(), kQNVAudioQueueErrorPacketTooLarge);
  EXPECT_TRUE(player_->isMuted());
}

TEST_F(QNVSynchronousPlayerTest, InactiveAndActiveAgainEndsPausedWhereItStopped) {
  startPlaying();
  advance(1.5);
  const double stoppedAt = clockSeconds();
  // Going inactive pauses with the application-inactive reason and drops the status to unknown.
  onQueue([&] { player_->applicationWillResignActive(); });
  EXPECT_EQ(player_->rate(), 0.0f);
  EXPECT_EQ(player_->status(), kQNVPlayerStatusUnknown);
  EXPECT_EQ(item_->pauseReasons.back(), kQNVPauseReasonApplicationInactive);
  advance(5);
  // After 5 s inactive, coming back restores the clock to within a frame of stoppedAt, stays
  // paused and clears backgroundPauseTime.
  onQueue([&] { player_->applicationDidBecomeActive(); });
  EXPECT_EQ(player_->rate(), 0.0f);
  EXPECT_NEAR(clockSeconds(), stoppedAt, 1.0 / 30) << "back at the frame it stopped on";
  EXPECT_FALSE(player_->playerState().backgroundPauseTime.isValid());
  onQueue([&] { player_->play(); });
  EXPECT_EQ(player_->rate(), 1.0f);
}

TEST_F(QNVSynchronousPlayerTest, ALayerErrorFailsOnceAndAFailedLayerIsRebuiltWhenPlayResumes) {
  startPlaying();
  const platform::Error error("QNVPlayerLayer", 7);
  onQueue([&] {
    // Two errors in a row: failed is reported once, the first error is kept, and playback stops.
    player_->layerUpdatedWithError(error);
    player_->layerUpdatedWithError(platform::Error("QNVPlayerLayer", 8));
  });
  EXPECT_EQ(std::count(delegate_->statuses.begin(), delegate_->statuses.end(), kQNVPlayerStatusFailed), 1);
  ASSERT_TRUE(player_->error().has_value());
  EXPECT_EQ(player_->error()->code(), 7) << "the second error is only logged";
  EXPECT_EQ(player_->rate(), 0.0f);

  // A failed layer whose flush clears the error: play flushes it once and resumes as ready with no
  // error.
  layer_->layerStatus = kQNVPlayerLayerStatusFailed;
  layer_->flushClearsError = true;
  onQueue([&] { player_->play(); });
  EXPECT_EQ(layer_->errorFlushes, 1);
  EXPECT_EQ(player_->rate(), 1.0f);
  EXPECT_EQ(player_->status(), kQNVPlayerStatusReadyToPlay);
  EXPECT_FALSE(player_->error().has_value());
  EXPECT_TRUE(player_->playerState().isFirstVideoFrame) << "the rebuilt layer's first frame shows at once";
}

TEST_F(QNVSynchronousPlayerTest, ReplacingWithNoneClearsEverythingTheOldItemSetUp) {
  startPlaying();
  std::shared_ptr<QNVPlayerTimeObserver> levelObserver;
  onQueue([&] {
    // The level meter installs its own timer observer on the clock.
    player_->addLevelMeterCallback([](double) {}, seconds(0.1));
    levelObserver = player_->playerState().levelMeterTimerObserver;
  });
  ASSERT_NE(levelObserver, nullptr);
  advance(1);
  // Replacing with no item reports null, resets the clock to zero, empties the layer, stops
  // playback and removes every clock observer.
  onQueue([&] { player_->replaceCurrentItemWithPlayerItem(nullptr); });
  EXPECT_EQ(delegate_->items.back(), nullptr);
  EXPECT_EQ(clock_->currentTime(), MediaTime::zero());
  EXPECT_TRUE(layer_->enqueued.empty());
  EXPECT_EQ(player_->rate(), 0.0f);
  EXPECT_FALSE(clockHolds(levelObserver)) << "the old item's level meter stops firing";
  onQueue([&] { EXPECT_TRUE(clock_->observers().empty()); });
}

}  // namespace
}  // namespace plexora

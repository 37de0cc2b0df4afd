// The audio queue against the clocked platform sink: buffer sizing, a whole
// clip's packets played at their time on the manual clock, a run that
// begins under the one before, failure and teardown.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/Clock.h"
#include "util/qnv/audio/QNVAudioQueue.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora {
namespace {

using testing::QNVTestAudioTrack;

// Runs `work` synchronously on the media-state queue; every call into the audio queue in these
// tests goes through it, and the test thread waits until the work has finished before reading
// results.
void onStateQueue(const std::function<void()>& work) { QNVMediaStateQueue()->sync(work); }

// Each row gives a stream's sample rate and frames per packet and the largest packet size in
// bytes, and expects the buffer size and packet count the queue derives from them. In the first
// row, 9216 bytes is 12 packets of 768 bytes. The other rows pin the floor of 1024 bytes, the
// ceiling of 262144 bytes, and the case with no frames per packet, where 700 bytes doubled gives
// 1400.
TEST(QNVAudioQueueSizingTest, BuffersHoldAboutThreeTenthsOfASecond) {
  struct Case {
    const char* name;
    double sampleRate;
    uint32_t framesPerPacket;
    uint32_t frameSize;
    uint32_t bufferSize;
    uint32_t packetCount;
  };
  const Case cases[] = {
      {"aac_44100", 44100, 1024, 768, 9216, 18},
      // Half-second packets count as 0.3 s: one packet, doubled, then raised
      // to the minimum size.
      {"long_packets", 2048, 1024, 100, 1024, 2},
      {"tiny_packets_raised", 44100, 1024, 10, 1024, 18},
      {"huge_packets_capped", 44100, 1024, 60000, 262144, 18},
      {"no_frames_per_packet", 44100, 0, 700, 1400, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    platform::AudioStreamBasicDescription description;
    description.sampleRate = test.sampleRate;
    description.framesPerPacket = test.framesPerPacket;
    // The sizing helper is static, so no queue or stream is set up for it.
    const AQBufferParameters parameters =
        QNVAudioQueue::_calculateBufferSizeAndPacketCountWithAsbd(description, test.frameSize);
    EXPECT_EQ(parameters.bufferSize, test.bufferSize);
    EXPECT_EQ(parameters.packetCount, test.packetCount);
  }
}

// Feeds a clip's packets in order, as the synchronous player would.
class PacketFeeder {
 public:
  // Only a reference to the track is kept, so the track must outlive the feeder and every callback
  // it hands out.
  explicit PacketFeeder(const QNVTestAudioTrack& track) : track_(track) {}

  // The returned callback captures `this`, so the feeder must stay alive as long as the queue may
  // still call it.
  QNVPlayerAudioEngine::PutDataCallback callback() {
    return [this](platform::AudioQueueBuffer& buffer, QNVAudioTimeStamp* startTime, const platform::MediaTime*,
                  bool* firstPacket) {
      ++calls;
      // The start stamp is the index of the buffer's first packet times the frames per packet;
      // with 1024-frame packets, a buffer that starts at packet 3 is stamped 3072.
      startTime->sampleTime = static_cast<double>(next_) * track_.description->framesPerPacket;
      startTime->flags = QNVAudioTimeStamp::kSampleTimeValid;
      *firstPacket = next_ == 0;
      uint32_t offset = 0;
      // Whole packets are packed until the descriptions run out, the next packet would overflow
      // the data capacity, or the clip ends; a packet that does not fit waits for the next buffer.
      while (next_ < track_.packets.size() && buffer.packetDescriptionCount < buffer.packetDescriptionCapacity &&
             offset + track_.packets[next_].size() <= buffer.audioDataBytesCapacity) {
        const auto& packet = track_.packets[next_++];
        std::copy(packet.begin(), packet.end(), buffer.audioData.begin() + offset);
        // Each description records where the packet starts in the buffer and how many bytes it
        // has, matching the bytes just copied.
        buffer.packetDescriptions[buffer.packetDescriptionCount++] = {offset, 0, static_cast<uint32_t>(packet.size())};
        offset += static_cast<uint32_t>(packet.size());
      }
      buffer.audioDataByteSize = offset;
      // Returning true tells the queue that more packets follow; the buffer that holds the last
      // packet returns false.
      return next_ < track_.packets.size();
    };
  }
  // Counts every call the queue makes to the callback; the tests compare counts taken before and
  // after an action to see whether the queue still asks for data.
  std::atomic<int> calls{0};

 private:
  const QNVTestAudioTrack& track_;
  size_t next_ = 0;
};

// The members are initialized in the order they are declared, so the manual clock is installed
// before the queue is created, and every test's queue runs on that clock.
class QNVAudioQueueTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::shared_ptr<platform::ManualClock> manualClock_ = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scopedClock_{manualClock_};
  std::shared_ptr<QNVAudioQueue> queue_ = QNVAudioQueue::create();
  // Filled by `errorCallback`, which appends each error the queue reports, in order.
  std::vector<platform::Error> errors_;

  QNVPlayerAudioEngine::ErrorCallback errorCallback() {
    return [this](const platform::Error& error) { errors_.push_back(error); };
  }

  // The player's playback timer asks for more data as the clock moves.
  void play(double seconds, double step = 0.05) {
    // Each step moves the clock by `step` seconds and then asks for data; `play(0.1)` with the
    // default step makes two steps of 0.05 s.
    for (double elapsed = 0; elapsed < seconds; elapsed += step) {
      manualClock_->advance(step);
      onStateQueue([&] { queue_->resumeEnqueuingData(); });
      // The sink's notifications hop through its own queue to the state
      // queue even when no clock wakeup settled them.
      platform::DispatchQueue::settle();
    }
  }
};

TEST_P(QNVAudioQueueTest, PlaysExactlyTheClipsPacketsAtTheirTime) {
  const QNVTestAudioTrack track = testing::loadAudioTrack(testing::testMediaPath(GetParam()));
  ASSERT_TRUE(track.description.has_value());
  PacketFeeder feeder(track);
  onStateQueue([&] {
    queue_->setAudioStreamBasicDescription(*track.description, platform::Value(track.extraParameters),
                                           feeder.callback(), errorCallback(), track.largestPacket);
    // Starting at zero moves the queue to the running state at once, before any clock time has
    // passed.
    queue_->playWithStartTime(platform::MediaTime::zero());
    EXPECT_EQ(queue_->_queueState(), QNVAudioQueue::kRunning);
  });
  const double rate = track.description->sampleRate;
  // The run's first buffer is played whole, nothing trimmed at its start:
  // the times the owner writes say where the priming belongs.
  const double frames = static_cast<double>(track.packets.size()) * track.description->framesPerPacket;
  // Three buffers are enqueued at once; only the first has begun to play.
  play(0.1);
  auto output = queue_->outputQueue();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->playedBuffers().size(), 1U) << "nothing plays before its time";
  // Plays for the clip's length in seconds, its total frames divided by the sample rate, plus 0.4
  // s, so the last buffer has time to finish.
  play(frames / rate + 0.4);

  std::vector<std::vector<uint8_t>> played;
  uint64_t playedFrames = 0;
  double expectedStart = 0;
  // Each played buffer must start at the total frames of the packets before it, which is the stamp
  // `PacketFeeder` wrote; a buffer dropped or played twice would shift every start after it.
  for (const auto& buffer : output->playedBuffers()) {
    EXPECT_DOUBLE_EQ(buffer.startSampleTime, expectedStart);
    expectedStart += static_cast<double>(buffer.packetCount) * track.description->framesPerPacket;
    played.insert(played.end(), buffer.packets.begin(), buffer.packets.end());
    playedFrames += buffer.frames;
  }
  // The concatenated packets must equal the clip's packets exactly: none lost, repeated or
  // reordered.
  EXPECT_EQ(played, track.packets);
  // The frames heard add up to the clip's packet frames, so nothing at the start or the end was
  // trimmed.
  EXPECT_EQ(static_cast<double>(playedFrames), frames);
  EXPECT_TRUE(errors_.empty());
  // The queue is stopped and invalidated on the state queue while the feeder and the error list
  // are still alive.
  onStateQueue([&] {
    queue_->stop();
    queue_->invalidate();
  });
}

// Names each instance after its clip file up to the first dot, so "opus.mp4" becomes "opus".
INSTANTIATE_TEST_SUITE_P(GeneratedClips, QNVAudioQueueTest,
                         ::testing::Values("baseline_aac_moov_first.mp4", "opus.mp4"), [](const auto& info) {
                           return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// Feeds a clip's first packets twice, a few to a buffer, as a loop's two
// plays: the second run, marked as one, begins at `secondRunStart`, before
// the first has ended, as a restart's priming does.
class TwoRunFeeder {
 public:
  TwoRunFeeder(const QNVTestAudioTrack& track, size_t packetsPerRun, uint32_t packetsPerBuffer,
               double secondRunStart)
      : track_(track),
        packetsPerRun_(packetsPerRun),
        packetsPerBuffer_(packetsPerBuffer),
        secondRunStart_(secondRunStart) {}

  QNVPlayerAudioEngine::PutDataCallback callback() {
    return [this](platform::AudioQueueBuffer& buffer, QNVAudioTimeStamp* startTime, const platform::MediaTime*,
                  bool* firstPacket) {
      // Once both runs have been handed out, the buffer is left untouched and the callback reports
      // that no data remains.
      if (next_ >= 2 * packetsPerRun_) return false;
      const size_t inRun = next_ % packetsPerRun_;
      // The second run is stamped from `secondRunStart`. With 12 packets of 1024 frames, a run
      // lasts 12288 frames, and an overlap of 1524 makes the second run start at 10764.
      const double runStart = next_ < packetsPerRun_ ? 0.0 : secondRunStart_;
      startTime->sampleTime = runStart + static_cast<double>(inRun) * track_.description->framesPerPacket;
      startTime->flags = QNVAudioTimeStamp::kSampleTimeValid;
      *firstPacket = inRun == 0;
      uint32_t offset = 0;
      // The do-while loop puts at least one packet in each buffer and stops at a run's boundary,
      // so no buffer mixes the two runs; 12 packets a run at 4 a buffer gives exactly three
      // buffers a run.
      do {
        const auto& packet = track_.packets[next_ % packetsPerRun_];
        std::copy(packet.begin(), packet.end(), buffer.audioData.begin() + offset);
        buffer.packetDescriptions[buffer.packetDescriptionCount++] = {offset, 0, static_cast<uint32_t>(packet.size())};
        offset += static_cast<uint32_t>(packet.size());
        ++next_;
      } while (buffer.packetDescriptionCount < packetsPerBuffer_ && next_ % packetsPerRun_ != 0);
      buffer.audioDataByteSize = offset;
      return next_ < 2 * packetsPerRun_;
    };
  }

 private:
  const QNVTestAudioTrack& track_;
  const size_t packetsPerRun_;
  const uint32_t packetsPerBuffer_;
  const double secondRunStart_;
  size_t next_ = 0;
};

class QNVAudioQueueRunTest : public QNVAudioQueueTest {};

// If packets hold 1024 frames, the overlaps are 1524, 4096, 5048 and 8193 frames: part of one
// buffer, exactly one, more than one, and just over two.
TEST_F(QNVAudioQueueRunTest, WhatWouldSoundUnderTheRunBeforeIsLeftOutOverAsManyBuffersAsItTakes) {
  const QNVTestAudioTrack track = testing::loadAudioTrack(testing::testMediaPath("baseline_aac_moov_first.mp4"));
  ASSERT_TRUE(track.description.has_value());
  const double packetFrames = track.description->framesPerPacket;
  constexpr size_t kPacketsPerRun = 12;
  constexpr uint32_t kPacketsPerBuffer = 4;
  const double bufferFrames = kPacketsPerBuffer * packetFrames;
  const double runFrames = kPacketsPerRun * packetFrames;
  struct Case {
    const char* name;
    // How much of the second run lies under the first.
    double overlap;
  };
  const Case cases[] = {
      {"inside the first buffer", packetFrames + 500},
      {"the whole first buffer", bufferFrames},
      {"past the first buffer", bufferFrames + 952},
      {"past two buffers", 2 * bufferFrames + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new queue and feeder, because the previous case's queue was invalidated.
    queue_ = QNVAudioQueue::create();
    TwoRunFeeder feeder(track, kPacketsPerRun, kPacketsPerBuffer, runFrames - c.overlap);
    onStateQueue([&] {
      queue_->setAudioStreamBasicDescription(*track.description, {}, feeder.callback(), errorCallback(),
                                             track.largestPacket);
      queue_->playWithStartTime(platform::MediaTime::zero());
    });
    // Plays both runs' length in seconds plus a 0.4 s margin, enough for every buffer of both runs
    // to be played.
    play(2 * runFrames / track.description->sampleRate + 0.4);
    auto output = queue_->outputQueue();
    ASSERT_NE(output, nullptr);
    // Each buffer heard starts where the one before it ends; the second run
    // is heard from the first's end and ends at its own time, not later.
    double end = 0;
    for (const auto& buffer : output->playedBuffers()) {
      // A buffer whose frames all lie under the first run plays no frames and is skipped; it has
      // no place in the chain of start times.
      if (buffer.frames == 0) continue;
      EXPECT_DOUBLE_EQ(buffer.startSampleTime, end);
      end = buffer.startSampleTime + static_cast<double>(buffer.frames);
    }
    // The second run starts at runFrames minus the overlap and lasts runFrames, so the last frame
    // heard ends at twice runFrames minus the overlap.
    EXPECT_DOUBLE_EQ(end, 2 * runFrames - c.overlap);
    EXPECT_TRUE(errors_.empty());
    onStateQueue([&] {
      queue_->stop();
      queue_->invalidate();
    });
  }
}

class QNVAudioQueueFailureTest : public QNVAudioQueueTest {};

TEST_F(QNVAudioQueueFailureTest, PacketOutsideItsBufferFailsTheQueueForGoodThroughPause) {
  const QNVTestAudioTrack track = testing::loadAudioTrack(testing::testMediaPath("baseline_aac_moov_first.mp4"));
  ASSERT_TRUE(track.description.has_value());
  std::atomic<int> calls{0};
  // The callback claims 16 bytes but describes a packet that starts at byte 8 and is 64 bytes
  // long, so every buffer it fills is rejected when enqueued.
  auto overrunning = [&](platform::AudioQueueBuffer& buffer, QNVAudioTimeStamp*, const platform::MediaTime*, bool*) {
    ++calls;
    buffer.audioDataByteSize = 16;
    buffer.packetDescriptions[0] = {8, 0, 64};  // ends past the 16 bytes the buffer holds
    buffer.packetDescriptionCount = 1;
    return true;
  };
  onStateQueue([&] {
    queue_->setAudioStreamBasicDescription(*track.description, {}, overrunning, errorCallback(), 768);
    queue_->playWithStartTime(platform::MediaTime::zero());
  });
  play(0.1);
  onStateQueue([&] {
    // A pause and a new play are both tried here; the queue is expected to stay failed through
    // each of them.
    EXPECT_EQ(queue_->_queueState(), QNVAudioQueue::kFailed);
    queue_->pause();
    EXPECT_EQ(queue_->_queueState(), QNVAudioQueue::kFailed);
    queue_->playWithStartTime(platform::MediaTime::zero());
  });
  // The count is taken after the failure; playing on for 0.5 s must not call the callback again.
  const int callsAfterFailure = calls;
  play(0.5);
  EXPECT_EQ(calls, callsAfterFailure);
  // Only one error is expected, even though the queue was told to pause and to play again after
  // failing.
  ASSERT_EQ(errors_.size(), 1U);
  EXPECT_EQ(errors_[0].domain(), kQNVAudioQueueErrorDomain);
  EXPECT_EQ(errors_[0].code(), kQNVAudioQueueErrorEnqueue);
  onStateQueue([&] { queue_->invalidate(); });
}

// An Opus stream the decoder cannot be set up for fails the queue with an
// error that names it; those it can be set up for make a queue.
TEST_F(QNVAudioQueueFailureTest, OpusLayoutsTheDecoderCannotTakeAreNamed) {
  struct Case {
    const char* name;
    uint32_t channels;
    int64_t family;
    platform::Bytes table;  // stream count, coupled count, mapping
    const char* refusal;    // none: the queue is made
  };
  // In each table, the stream count plus the coupled count is the number of decoded channels, and
  // one mapping entry follows for each output channel; the six-channel row has 4 streams and 2
  // coupled streams, followed by 6 entries.
  const Case cases[] = {
      {"mono", 1, 0, {}, nullptr},
      {"surround_family_1", 6, 1, {4, 2, 0, 4, 1, 2, 3, 5}, nullptr},
      {"discrete_family_255", 3, 255, {3, 0, 0, 1, 2}, nullptr},
      {"three_channels_family_0", 3, 0, {}, "Opus audio with 3 channels in channel mapping family 0 is not supported"},
      {"nine_channels_family_1", 9, 1, {5, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8},
       "Opus audio with 9 channels in channel mapping family 1 is not supported"},
      {"family_1_without_its_table", 6, 1, {}, "Opus audio with 6 channels in channel mapping family 1 is not supported"},
      {"undefined_family", 2, 7, {1, 1, 0, 1}, "Opus audio with 2 channels in channel mapping family 7 is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::AudioStreamBasicDescription opus;
    opus.sampleRate = 48000;
    opus.formatID = platform::kAudioFormatOpus;
    opus.framesPerPacket = 960;
    opus.channelsPerFrame = c.channels;
    const platform::Dictionary parameters{{"preSkip", platform::Value(312)},
                                          {"outputGain", platform::Value(0)},
                                          {"channelMappingFamily", platform::Value(c.family)},
                                          {"channelMappingTable", platform::Value(c.table)}};
    auto queue = QNVAudioQueue::create();
    errors_.clear();
    onStateQueue([&] {
      // No put-data callback is given; only the creation step is checked, so a queue that succeeds
      // stays in the created state without playing.
      queue->setAudioStreamBasicDescription(opus, platform::Value(parameters), {}, errorCallback(), 200);
      if (c.refusal == nullptr) {
        EXPECT_EQ(queue->_queueState(), QNVAudioQueue::kCreated);
        EXPECT_TRUE(errors_.empty());
      } else {
        EXPECT_EQ(queue->_queueState(), QNVAudioQueue::kFailed);
        ASSERT_EQ(errors_.size(), 1U);
        EXPECT_EQ(errors_[0].domain(), kQNVAudioQueueErrorDomain);
        EXPECT_EQ(errors_[0].code(), kQNVAudioQueueErrorCreate);
        EXPECT_EQ(errors_[0].localizedDescription(), c.refusal);
      }
      // Each case's queue is invalidated within the same synchronous call, before its parameters
      // go out of scope.
      queue->invalidate();
    });
  }
}

TEST_F(QNVAudioQueueFailureTest, NothingReachesTheOwnerAfterInvalidate) {
  const QNVTestAudioTrack track = testing::loadAudioTrack(testing::testMediaPath("baseline_aac_moov_first.mp4"));
  ASSERT_TRUE(track.description.has_value());
  PacketFeeder feeder(track);
  onStateQueue([&] {
    queue_->setAudioStreamBasicDescription(*track.description, {}, feeder.callback(), errorCallback(),
                                           track.largestPacket);
    queue_->playWithStartTime(platform::MediaTime::zero());
  });
  play(0.2);
  ASSERT_GT(feeder.calls, 0);
  onStateQueue([&] { queue_->invalidate(); });
  const int callsBefore = feeder.calls;
  // After invalidation, the clock jumps 2 s and all queued work is settled. The feeder must see no
  // new call, the output queue must be gone, and no error may be reported.
  manualClock_->advance(2);
  platform::DispatchQueue::settle();
  EXPECT_EQ(feeder.calls, callsBefore);
  EXPECT_EQ(queue_->outputQueue(), nullptr);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(QNVAudioQueueFailureTest, CallbackThatNeverGivesPacketsCannotSpinTheFillLoop) {
  const QNVTestAudioTrack track = testing::loadAudioTrack(testing::testMediaPath("baseline_aac_moov_first.mp4"));
  ASSERT_TRUE(track.description.has_value());
  std::atomic<int> calls{0};
  // The callback answers that more data follows but never adds a packet, which would make an
  // unbounded fill loop call it forever.
  auto empty = [&](platform::AudioQueueBuffer&, QNVAudioTimeStamp*, const platform::MediaTime*, bool*) {
    ++calls;
    return true;
  };
  onStateQueue([&] {
    queue_->setAudioStreamBasicDescription(*track.description, {}, empty, errorCallback(), 768);
    queue_->playWithStartTime(platform::MediaTime::zero());
  });
  // The fill tried again once the queue's clock has moved, and the one the
  // owner asks for later, each give up after a bounded number of answers.
  manualClock_->advance(0.1);
  platform::DispatchQueue::settle();
  // The empty synchronous call waits until the work that the clock's wakeup posted to the state
  // queue has run, so the count can be read.
  onStateQueue([] {});
  // Each fill attempt gives up after 64 answers; the attempt that the owner triggers adds 64 more,
  // making 128.
  EXPECT_EQ(calls, 64);
  onStateQueue([&] { queue_->resumeEnqueuingData(); });
  EXPECT_EQ(calls, 128);
  onStateQueue([&] { queue_->invalidate(); });
}

TEST_F(QNVAudioQueueFailureTest, VolumeSetBeforeTheStreamRampsInFromSilence) {
  const QNVTestAudioTrack track = testing::loadAudioTrack(testing::testMediaPath("baseline_aac_moov_first.mp4"));
  ASSERT_TRUE(track.description.has_value());
  PacketFeeder feeder(track);
  onStateQueue([&] {
    queue_->setVolume(0.8f, 1.0f);
    queue_->setAudioStreamBasicDescription(*track.description, {}, feeder.callback(), errorCallback(),
                                           track.largestPacket);
    queue_->playWithStartTime(platform::MediaTime::zero());
  });
  play(0.1);
  // The volume and ramp time are set before the stream description, and they must still appear
  // among the sink's volume changes once the queue is created and playing.
  const auto changes = queue_->outputQueue()->volumeChanges();
  ASSERT_EQ(changes.size(), 3U);
  EXPECT_EQ(changes[0].volume, 0.0f);     // silent at the start
  EXPECT_EQ(changes[1].rampTime, 1.0f);   // then the ramp time
  EXPECT_EQ(changes[2].volume, 0.8f);     // and the volume it ramps to
  onStateQueue([&] { queue_->invalidate(); });
}

}  // namespace
}  // namespace plexora

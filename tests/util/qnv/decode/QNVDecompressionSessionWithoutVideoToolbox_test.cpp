// The decoder without the platform decoder against ffmpeg's decode of the
// generated clips: every frame once, in presentation order, with its time
// and number; runs cut at IDR pictures; its temporary files; and its
// failures. The poll timer runs on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Paths.h"
#include "util/qnv/decode/QNVDecompressionSessionWithoutVideoToolbox.h"
#include "platform/media/DecompressionSession.h"
#include "platform/media/Timebase.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/core/QNVRealTimer.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora {
namespace {

using platform::MediaTime;

// One recorded yieldDecompressedBuffer call; frameNumber holds the number the session passed back,
// which the tests compare with the number given to enqueueSampleBuffer.
struct Yielded {
  uint64_t frameNumber;
  MediaTime presentationTime;
  MediaTime duration;
  std::shared_ptr<platform::PixelBuffer> image;
};

// Records every delegate callback under one mutex, and its accessors return copies taken under the
// same lock, so a test reads a snapshot while callbacks may still arrive.
class DecompressionSessionWithoutVideoToolboxRecordingDelegate final : public QNVDecompressionSessionDelegate {
 public:
  void yieldDecompressedBuffer(std::shared_ptr<platform::PixelBuffer> buffer, MediaTime presentationTimeStamp,
                               MediaTime presentationDuration, uint64_t iFrame) override {
    std::lock_guard lock(mutex_);
    yielded_.push_back({iFrame, presentationTimeStamp, presentationDuration, std::move(buffer)});
  }
  void handleDecompressionSessionError(const platform::Error& error) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(error);
  }
  // Both error overloads go into the same list and the frame number is dropped, so the tests check
  // only an error's domain and source.
  void handleDecompressionSessionError(const platform::Error& error, uint64_t) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(error);
  }
  // A copy on each call, so yielded().size() followed by yielded().back() takes two separate
  // snapshots.
  std::vector<Yielded> yielded() {
    std::lock_guard lock(mutex_);
    return yielded_;
  }
  std::vector<platform::Error> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::vector<Yielded> yielded_;
  std::vector<platform::Error> errors_;
};

// Gives an empty string when the source key is absent or its value is not text, so a comparison
// with an expected source fails instead of dereferencing null.
std::string sourceOf(const platform::Error& error) {
  const platform::Value* source = error.userInfo().find(kQNVDecompressionErrorSourceKey);
  return source != nullptr ? source->text().value_or("") : "";
}

class QNVDecompressionSessionWithoutVideoToolboxTest : public ::testing::Test {
 protected:
  // The directory is named after the test and the process id and is emptied first, so leftovers
  // from an earlier run do not count in filesInTemporaryDirectory; the platform temporary
  // directory is then pointed there so the session's files land inside it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    temporaryDirectory_ = std::filesystem::temp_directory_path() /
                          (std::string("qnv-no-decoder-") + info->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(temporaryDirectory_);
    std::filesystem::create_directories(temporaryDirectory_);
    platform::setTemporaryDirectory(temporaryDirectory_.string());
  }
  void TearDown() override {
    // The platform setting is cleared before the directory is deleted, so nothing is left pointing
    // at a removed path.
    platform::setTemporaryDirectory("");
    std::filesystem::remove_all(temporaryDirectory_);
  }

  // One poll interval at a time, so each poll sees what the one before left.
  void poll(int times = 1) {
    for (int i = 0; i < times; ++i) {
      // 0.2 s is one poll interval; RunsEndAtIdrPicturesOnePollApart shows that 0.19 s is not
      // enough to reach it.
      manualClock_->advance(0.2);
      // Runs the work queued by the timer firing, so the poll has finished before the next advance
      // or assertion.
      platform::DispatchQueue::settle();
    }
  }

  std::shared_ptr<QNVDecompressionSessionWithoutVideoToolbox> makeSession(
      const platform::VideoFormatDescription& format) {
    // The session's poll timer fires only when manualClock_ advances, which is why the tests call
    // poll() instead of waiting.
    return QNVDecompressionSessionWithoutVideoToolbox::initWithDelegate(delegate_, format, {}, true,
                                                                        std::make_shared<QNVRealTimerManager>());
  }

  void enqueueAll(QNVDecompressionSession& session, const std::vector<platform::SampleBuffer>& samples,
                  uint64_t firstNumber) {
    // Frame numbers run consecutively from firstNumber, and the settle finishes the enqueue work
    // before any clock advance can start a poll.
    for (size_t i = 0; i < samples.size(); ++i) session.enqueueSampleBuffer(samples[i], firstNumber + i);
    platform::DispatchQueue::settle();
  }

  // Counts every entry in the directory, files and subdirectories alike; the tests expect 0 once
  // the session's files are gone.
  size_t filesInTemporaryDirectory() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(temporaryDirectory_),
                                             std::filesystem::directory_iterator()));
  }

  // Declared before scopedClock_, so it is constructed first and the scoped clock installs a live
  // clock for the fixture's whole lifetime.
  std::shared_ptr<platform::ManualClock> manualClock_ = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scopedClock_{manualClock_};
  // Shared with each session the fixture makes, so the recordings outlive the session.
  std::shared_ptr<DecompressionSessionWithoutVideoToolboxRecordingDelegate> delegate_ =
      std::make_shared<DecompressionSessionWithoutVideoToolboxRecordingDelegate>();
  std::filesystem::path temporaryDirectory_;
};

// Parameterized by the clip's file name in the test media directory.
class QNVDecompressionSessionWithoutVideoToolboxClipTest
    : public QNVDecompressionSessionWithoutVideoToolboxTest,
      public ::testing::WithParamInterface<const char*> {};

TEST_P(QNVDecompressionSessionWithoutVideoToolboxClipTest, YieldsEveryFrameAsFfmpegDecodesItInPresentationOrder) {
  const std::string path = testing::testMediaPath(GetParam());
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(path);
  ASSERT_TRUE(track.format.has_value());
  auto session = makeSession(*track.format);
  // Starting at 1000 instead of 0 shows that frame numbers are passed through, not counted by the
  // session.
  constexpr uint64_t kFirstNumber = 1000;
  enqueueAll(*session, track.samples, kFirstNumber);
  // Five polls leave time for every run to finish; for example, video_only.mp4 needs two (IDR
  // pictures at 0 and 15).
  poll(5);
  // Closing before reading errors makes sure any failure from the last run has been recorded.
  session->closeSession();
  for (const auto& error : delegate_->errors()) ADD_FAILURE() << error.localizedDescription();

  std::vector<MediaTime> presentationTimes;
  for (const auto& sample : track.samples) presentationTimes.push_back(sample.presentationTimeStamp());
  // Sorted presentation times are the expected output order, since in a clip with B-frames the
  // decode order of samples differs from their presentation order.
  std::sort(presentationTimes.begin(), presentationTimes.end());
  const std::vector<Yielded> yielded = delegate_->yielded();
  ASSERT_EQ(yielded.size(), track.samples.size());

  const platform::VideoDimensions size = track.format->dimensions();
  // NV12 holds a full-size Y plane plus an interleaved UV plane at half resolution both ways, so
  // width*height*3/2 bytes; for example, 160x90 gives 14400 + 7200 = 21600.
  const size_t frameBytes = static_cast<size_t>(size.width * size.height) * 3 / 2;
  const auto oracle = testing::ffmpegFrames(path, "nv12", frameBytes);
  ASSERT_EQ(oracle.size(), yielded.size());
  for (size_t i = 0; i < yielded.size(); ++i) {
    EXPECT_EQ(yielded[i].frameNumber, kFirstNumber + i);
    EXPECT_EQ(yielded[i].presentationTime, presentationTimes[i]) << "frame " << i;
    // The session reports a zero duration for every frame it yields.
    EXPECT_EQ(yielded[i].duration, MediaTime::zero());
    ASSERT_NE(yielded[i].image, nullptr);
    const std::vector<uint8_t> decoded = testing::packedNV12(*yielded[i].image);
    ASSERT_EQ(decoded.size(), frameBytes);
    // A PSNR above 35 dB is taken as a match with ffmpeg's decode, leaving room for small
    // differences between decoders.
    EXPECT_GT(testing::psnr(decoded.data(), oracle[i].data(), frameBytes), 35.0) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedClips, QNVDecompressionSessionWithoutVideoToolboxClipTest,
                         ::testing::Values("video_only.mp4", "main_bframes.mp4", "crop_left_top.mp4"));

// 30 frames with IDR pictures at 0 and 15: the first run ends at the second
// IDR and yields its 16 frames; the rest (an open run) waits for the next
// poll. Nothing runs before the first poll, and no file outlives its run.
TEST_F(QNVDecompressionSessionWithoutVideoToolboxTest, RunsEndAtIdrPicturesOnePollApart) {
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("video_only.mp4"));
  ASSERT_TRUE(track.format.has_value());
  ASSERT_EQ(track.samples.size(), 30U);
  auto session = makeSession(*track.format);
  enqueueAll(*session, track.samples, 0);
  // 0.19 s stops just short of the 0.2-s interval, so no poll has run yet.
  manualClock_->advance(0.19);
  platform::DispatchQueue::settle();
  EXPECT_TRUE(delegate_->yielded().empty());

  poll();
  EXPECT_EQ(delegate_->yielded().size(), 16U);
  // The last frame of the first batch carries sample 15's time, so the second IDR picture ends the
  // first run and is part of it.
  EXPECT_EQ(delegate_->yielded().back().presentationTime, track.samples[15].presentationTimeStamp());
  // The files written for the first run are already deleted by the time its frames are yielded.
  EXPECT_EQ(filesInTemporaryDirectory(), 0U);

  poll();
  EXPECT_EQ(delegate_->yielded().size(), 30U);
  // Extra polls with nothing new enqueued must not decode any run again.
  poll(3);
  EXPECT_EQ(delegate_->yielded().size(), 30U) << "no frame is yielded twice";
  EXPECT_EQ(filesInTemporaryDirectory(), 0U);
}

// Fewer than 10 new samples: the first poll waits, the next one decodes
// them. Samples without a duration still each give one frame.
TEST_F(QNVDecompressionSessionWithoutVideoToolboxTest, AFewSamplesWaitOnePollAndZeroDurationsAreMended) {
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("video_only.mp4"));
  ASSERT_TRUE(track.format.has_value());
  std::vector<platform::SampleBuffer> samples;
  for (size_t i = 0; i < 5; ++i) {
    // Keeps each sample's real timing and only sets its duration to zero.
    platform::SampleTimingInfo timing = track.samples[i].timingInfo(0);
    timing.duration = MediaTime::zero();
    samples.push_back(*track.samples[i].copyWithNewTiming({timing}));
  }
  auto session = makeSession(*track.format);
  enqueueAll(*session, samples, 7);
  // Five samples fall below the threshold of ten, so this first poll decodes nothing.
  poll();
  EXPECT_TRUE(delegate_->yielded().empty());
  poll();
  const std::vector<Yielded> yielded = delegate_->yielded();
  ASSERT_EQ(yielded.size(), 5U);
  for (size_t i = 0; i < yielded.size(); ++i) {
    EXPECT_EQ(yielded[i].frameNumber, 7 + i);
    EXPECT_EQ(yielded[i].presentationTime, samples[i].presentationTimeStamp());
  }
  // Refuses even the format it was created with.
  EXPECT_FALSE(session->canAcceptFormatDescription(*track.format));
}

TEST_F(QNVDecompressionSessionWithoutVideoToolboxTest, AnUnwritableTemporaryDirectoryIsReported) {
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("video_only.mp4"));
  ASSERT_TRUE(track.format.has_value());
  // Two levels that do not exist under the fixture's directory, so the session cannot write its
  // file; TearDown clears this setting.
  platform::setTemporaryDirectory((temporaryDirectory_ / "missing" / "deeper").string());
  auto session = makeSession(*track.format);
  enqueueAll(*session, track.samples, 0);
  poll();
  const std::vector<platform::Error> errors = delegate_->errors();
  ASSERT_FALSE(errors.empty());
  // The failure is reported in the session's error domain, with the file-writing step named as its
  // source.
  EXPECT_EQ(errors.front().domain(), kQNVGLDecompressionErrorDomain);
  EXPECT_EQ(sourceOf(errors.front()),
            kQNVDecompressionSourceWriteFile);
  EXPECT_TRUE(delegate_->yielded().empty()) << "no picture was ever decoded to stand in";
  poll();
  EXPECT_GT(delegate_->errors().size(), errors.size()) << "the next run is tried, not stuck behind the first";
}

TEST_F(QNVDecompressionSessionWithoutVideoToolboxTest, CorruptSamplesAreReported) {
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("video_only.mp4"));
  ASSERT_TRUE(track.format.has_value());
  std::vector<platform::SampleBuffer> samples;
  // Timing is copied from the real samples, so only the payload differs from a valid clip; twelve
  // samples reach the threshold of ten.
  for (size_t i = 0; i < 12; ++i) {
    // A length prefix that runs past the sample's end.
    samples.push_back(testing::makeVideoSample(*track.format, {0, 0, 0x40, 0, 0x65, 0x88, 0x84, 0},
                                               track.samples[i].decodeTimeStamp(),
                                               track.samples[i].presentationTimeStamp(), track.samples[i].duration()));
  }
  auto session = makeSession(*track.format);
  enqueueAll(*session, samples, 0);
  poll(2);
  const std::vector<platform::Error> errors = delegate_->errors();
  ASSERT_FALSE(errors.empty());
  // The error comes from the read step, after the file was written, not from the write step.
  EXPECT_EQ(sourceOf(errors.front()),
            kQNVDecompressionSourceReadFile);
  session->closeSession();
  // No file is left behind after a run that failed.
  EXPECT_EQ(filesInTemporaryDirectory(), 0U);
}

TEST_F(QNVDecompressionSessionWithoutVideoToolboxTest, CloseRemovesTheSessionsFilesOnly) {
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("video_only.mp4"));
  ASSERT_TRUE(track.format.has_value());
  auto session = makeSession(*track.format);
  // The session's UUID prefix marks this file as the session's own; the other file has a name that
  // does not start with that UUID.
  const std::filesystem::path own = temporaryDirectory_ / (session->decompressionSessionUUID() + "-left.mp4");
  const std::filesystem::path other = temporaryDirectory_ / "QNVDecompressionSession-other.mp4";
  // Writing one byte creates each file.
  for (const auto& file : {own, other}) std::ofstream(file) << "x";
  session->closeSession();
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(other));
  // Samples enqueued after closing give no frames across three poll intervals.
  enqueueAll(*session, track.samples, 0);
  poll(3);
  EXPECT_TRUE(delegate_->yielded().empty()) << "a closed session no longer polls";
}

// The player layer with the platform decoder switched off: it decodes
// through this session and draws the clip, its very first frame included.
TEST_F(QNVDecompressionSessionWithoutVideoToolboxTest, ThePlayerLayerDrawsThroughItWithoutThePlatformDecoder) {
  const std::string path = testing::testMediaPath("video_only.mp4");
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(path);
  ASSERT_TRUE(track.format.has_value());
  // With the platform decoder reported unavailable, the layer decodes through this session;
  // availability is switched back once decoding has been checked, so later tests see it on.
  platform::DecompressionSession::setAvailable(false);
  QNVPlayerLayerConfigs configs;
  configs.offMainThreadRendering = true;
  configs.allowPlayWhenInactive = true;
  auto layer = QNVPlayerLayer::initWithConfigs(configs);
  // 160x90 matches ffmpeg's "160:90" scale and the byte count 160*90*3 of the oracle frames.
  layer->setBounds(platform::Rect({0, 0}, {160, 90}));
  auto timebase = platform::Timebase::create();
  layer->setControlTimebase(timebase);
  // Waits for the rendering thread by running an empty block on it synchronously.
  const auto syncRenderSide = [&] { ASSERT_TRUE(layer->dispatchSyncOnRenderingThread([] {})); };

  // Samples are enqueued on the media-state queue.
  QNVMediaStateQueue()->sync([&] {
    for (const auto& sample : track.samples) layer->enqueueSampleBuffer(sample, 0);
  });
  platform::DispatchQueue::settle();
  poll(3);
  syncRenderSide();
  platform::DecompressionSession::setAvailable(true);
  // Every sample has been decompressed, across both runs of the clip.
  EXPECT_EQ(layer->framesDecompressed(), track.samples.size());

  const auto oracle = testing::ffmpegFrames(path, "rgb24", 160 * 90 * 3, "160:90");
  QNVMediaStateQueue()->sync([&] { layer->resume(); });
  // Checks the first frame, frame 16 (the first frame after the 16 of the first run) and the last
  // frame.
  for (size_t frame : {size_t{0}, size_t{16}, track.samples.size() - 1}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    // Setting the timebase to the frame's time and advancing the clock by one 60 Hz tick makes the
    // render side present that frame.
    timebase->setTime(track.samples[frame].presentationTimeStamp());
    manualClock_->advance(1.0 / 60.0);
    syncRenderSide();
    const auto image = layer->presentedImage();
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> rgb;
    const auto rgba = image->rgba();
    // The alpha byte of each pixel is dropped to match ffmpeg's rgb24 layout.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    ASSERT_EQ(rgb.size(), oracle[frame].size());
    EXPECT_GE(testing::psnr(rgb.data(), oracle[frame].data(), rgb.size()), 35.0);
  }
  // The layer is paused and invalidated, and the rendering thread is waited for, so its work has
  // stopped before the fixture removes the temporary directory.
  QNVMediaStateQueue()->sync([&] { layer->pause(kQNVPauseReasonRequested); });
  layer->invalidate();
  syncRenderSide();
}

}  // namespace
}  // namespace plexora

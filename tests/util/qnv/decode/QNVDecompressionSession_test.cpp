// The H.264 decompression session against ffmpeg's decode of the same
// generated clips, its frame numbers across B-frame reordering, and its
// answers to bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "platform/media/DecompressionSession.h"
#include "platform/media/PictureMemory.h"
#include "support/MappedPages.h"
#include "util/qnv/decode/QNVDecompressionSessionWithVideoToolbox.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora {
namespace {

using testing::QNVTestVideoTrack;

// One delegate callback as recorded: the number given back with the picture, its presentation time
// and the picture itself, which may be null.
struct YieldedFrame {
  uint64_t frameNumber;
  platform::MediaTime presentationTime;
  std::shared_ptr<platform::PixelBuffer> image;
};

struct Reported {
  platform::Error error;
  // Filled only by the overload that passes a frame number; the other overload leaves it empty.
  std::optional<uint64_t> frameNumber;
};

class RecordingSessionDelegate final : public QNVDecompressionSessionDelegate {
 public:
  // The second time stamp is not recorded. Each callback appends under the mutex and wakes any
  // waiter, so tests can block until decoder threads have answered.
  void yieldDecompressedBuffer(std::shared_ptr<platform::PixelBuffer> buffer, platform::MediaTime presentationTimeStamp,
                               platform::MediaTime, uint64_t iFrame) override {
    std::lock_guard lock(mutex_);
    yielded_.push_back({iFrame, presentationTimeStamp, std::move(buffer)});
    changed_.notify_all();
  }
  void handleDecompressionSessionError(const platform::Error& error) override {
    std::lock_guard lock(mutex_);
    errors_.push_back({error, std::nullopt});
    changed_.notify_all();
  }
  // The number passed here is stored as the error's frame number. The bad-input test requires one
  // exactly when the error's source is the data callback.
  void handleDecompressionSessionError(const platform::Error& error, uint64_t ifIFrameStillValid) override {
    std::lock_guard lock(mutex_);
    errors_.push_back({error, ifIFrameStillValid});
    changed_.notify_all();
  }

  // Waits (on real decoder threads, not timers) until `count` answers,
  // pictures and frame errors together, have arrived.
  bool waitForAnswers(size_t count) {
    std::unique_lock lock(mutex_);
    // Counts pictures and errors together and returns false once 30 seconds pass without enough of
    // them.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return yielded_.size() + errors_.size() >= count; });
  }
  // Same count as waitForAnswers but with a caller-chosen timeout. A false result is used to show
  // that no further answer arrives.
  bool waitForAnswersFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return yielded_.size() + errors_.size() >= count; });
  }
  // Returns a copy taken under the lock, so callers can inspect it while decoder threads may still
  // append.
  std::vector<YieldedFrame> yielded() {
    std::lock_guard lock(mutex_);
    return yielded_;
  }
  std::vector<Reported> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<YieldedFrame> yielded_;
  std::vector<Reported> errors_;
};

std::shared_ptr<QNVDecompressionSessionWithVideoToolbox> makeSession(const std::shared_ptr<RecordingSessionDelegate>& delegate,
                                                                     const platform::VideoFormatDescription& format) {
  // May return null. decodeWholeTrack asserts on that, and the bad-input test instead expects the
  // failure to have reached the delegate as an error.
  return QNVDecompressionSessionWithVideoToolbox::initWithDelegate(delegate, format, {}, true, nullptr);
}

// A session made for a track and its recording delegate.
struct TrackDecode {
  std::shared_ptr<RecordingSessionDelegate> delegate;
  std::shared_ptr<QNVDecompressionSessionWithVideoToolbox> session;
};

// Makes a session for `track`, hands it every sample, numbered from
// `firstNumber`, closes it and waits until every answer came (call under
// ASSERT_NO_FATAL_FAILURE).
void decodeWholeTrack(const QNVTestVideoTrack& track, TrackDecode& decode, uint64_t firstNumber = 0) {
  ASSERT_TRUE(track.format.has_value());
  decode.delegate = std::make_shared<RecordingSessionDelegate>();
  decode.session = makeSession(decode.delegate, *track.format);
  ASSERT_NE(decode.session, nullptr);
  // Each sample is numbered firstNumber + its index, so a yielded frame number minus firstNumber
  // gives back the sample it came from.
  for (size_t i = 0; i < track.samples.size(); ++i) decode.session->enqueueSampleBuffer(track.samples[i], firstNumber + i);
  decode.session->closeSession();
  // One answer per sample is expected, counting a yield (its picture may be null, as the
  // damaged-sample test shows) or an error. A false return means the 30-second wait ran out, and
  // the assertion stops the caller.
  ASSERT_TRUE(decode.delegate->waitForAnswers(track.samples.size()));
}

class QNVDecompressionSessionClipTest : public ::testing::TestWithParam<const char*> {};

// Checks that each number comes back with its own sample's time, then compares the pictures in
// display order with ffmpeg's frames by PSNR.
TEST_P(QNVDecompressionSessionClipTest, DecodesEveryFrameAsFfmpegDoesWithItsNumber) {
  const std::string path = testing::testMediaPath(GetParam());
  const QNVTestVideoTrack track = testing::loadVideoTrack(path);
  // Numbers far from the sample indexes, so a mix-up cannot pass by chance.
  constexpr uint64_t kFirstNumber = 1000;
  TrackDecode decode;
  ASSERT_NO_FATAL_FAILURE(decodeWholeTrack(track, decode, kFirstNumber));
  const auto& delegate = decode.delegate;
  EXPECT_TRUE(delegate->errors().empty());

  std::vector<YieldedFrame> yielded = delegate->yielded();
  ASSERT_EQ(yielded.size(), track.samples.size());
  for (const YieldedFrame& frame : yielded) {
    ASSERT_GE(frame.frameNumber, kFirstNumber);
    // The GE check just above keeps this unsigned subtraction from wrapping before it is compared
    // with the sample count.
    ASSERT_LT(frame.frameNumber - kFirstNumber, track.samples.size());
    EXPECT_EQ(frame.presentationTime, track.samples[frame.frameNumber - kFirstNumber].presentationTimeStamp())
        << "frame " << frame.frameNumber << " came back with another sample's time";
  }
  // Sorting by presentation time puts the pictures in the order ffmpeg writes raw frames. The sort
  // is stable, so equal times keep their yield order.
  std::stable_sort(yielded.begin(), yielded.end(),
                   [](const YieldedFrame& a, const YieldedFrame& b) { return a.presentationTime < b.presentationTime; });

  const platform::VideoDimensions size = track.format->dimensions();
  // NV12 holds a full-size luma plane plus interleaved chroma at half height. For 160x90 that is
  // 14400 + 7200 = 21600 bytes.
  const size_t frameBytes = static_cast<size_t>(size.width * size.height) * 3 / 2;
  const auto oracle = testing::ffmpegFrames(path, "nv12", frameBytes);
  ASSERT_EQ(oracle.size(), yielded.size());
  for (size_t i = 0; i < yielded.size(); ++i) {
    ASSERT_NE(yielded[i].image, nullptr);
    EXPECT_EQ(yielded[i].image->width(), static_cast<size_t>(size.width));
    EXPECT_EQ(yielded[i].image->height(), static_cast<size_t>(size.height));
    const std::vector<uint8_t> decoded = testing::packedNV12(*yielded[i].image);
    ASSERT_EQ(decoded.size(), frameBytes);
    // Passes at 35 dB and above, which allows small decoder differences while catching wrong or
    // shifted frames.
    EXPECT_GT(testing::psnr(decoded.data(), oracle[i].data(), frameBytes), 35.0) << "frame " << i;
  }
}

// The name generator cuts the file name at its first dot, because test names may not contain one;
// "main_bframes.mp4" becomes "main_bframes".
INSTANTIATE_TEST_SUITE_P(GeneratedClips, QNVDecompressionSessionClipTest,
                         ::testing::Values("baseline_aac_moov_first.mp4", "main_bframes.mp4", "crop_left_top.mp4",
                                           "crop_right_bottom.mp4"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

// Keeps what each picture showed and lets go of the picture at once,
// leaving a mark of its own on it.
class ReleasingDelegate final : public QNVDecompressionSessionDelegate {
 public:
  static constexpr const char* kMarkKey = "test.released";

  // One picture as seen before it was let go: its packed NV12 bytes, the address of its plane 0
  // and whether an earlier holder's mark was still on it.
  struct Seen {
    platform::MediaTime presentationTime;
    std::vector<uint8_t> bytes;
    // Used only as an identity for the backing memory and never dereferenced, since the buffer may
    // be gone or refilled by then.
    const void* storage;
    bool carriedMark;
  };

  void yieldDecompressedBuffer(std::shared_ptr<platform::PixelBuffer> buffer, platform::MediaTime presentationTimeStamp,
                               platform::MediaTime, uint64_t) override {
    // A null buffer is recorded with no bytes, a null storage and no mark.
    Seen seen{presentationTimeStamp, {}, nullptr, false};
    if (buffer) {
      seen.bytes = testing::packedNV12(*buffer);
      // The plane address is read only while the base address is locked read-only, and the lock is
      // released right away.
      buffer->lockBaseAddress(platform::PixelBuffer::LockFlags::kReadOnly);
      seen.storage = std::as_const(*buffer).baseAddressOfPlane(0);
      buffer->unlockBaseAddress(platform::PixelBuffer::LockFlags::kReadOnly);
      // The mark is checked before this delegate sets its own. A refilled buffer that kept the
      // last holder's attachments would show up here as true.
      seen.carriedMark = buffer->attachments().contains(kMarkKey);
      buffer->setAttachment(kMarkKey, platform::Value(true));
      // Drops the delegate's reference before the next sample is enqueued, so the buffer can go
      // back for reuse.
      buffer.reset();
    }
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
    changed_.notify_all();
  }
  void handleDecompressionSessionError(const platform::Error&) override {}
  void handleDecompressionSessionError(const platform::Error&, uint64_t) override {}

  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return seen_.size() >= count; });
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

// Pictures are written into the buffers of pictures their holders let go
// of: each must then show its own frame and none of what the last holder
// attached, also where the stream's crop moved the last picture's start.
class QNVDecompressionSessionRefillTest : public ::testing::TestWithParam<const char*> {};

// Decodes one sample at a time, with each picture let go of inside the callback. Every picture
// must still match ffmpeg and carry no stale mark, and their storage must repeat.
TEST_P(QNVDecompressionSessionRefillTest, BuffersLetGoOfAreRefilledWithTheNextPictureAlone) {
  const std::string path = testing::testMediaPath(GetParam());
  const QNVTestVideoTrack track = testing::loadVideoTrack(path);
  ASSERT_TRUE(track.format.has_value());
  auto delegate = std::make_shared<ReleasingDelegate>();
  auto session = QNVDecompressionSessionWithVideoToolbox::initWithDelegate(delegate, *track.format, {}, true, nullptr);
  ASSERT_NE(session, nullptr);
  // One sample at a time: a baseline stream has no reordering, so each
  // picture is out, and let go of, before the next is decoded.
  for (size_t i = 0; i < track.samples.size(); ++i) {
    session->enqueueSampleBuffer(track.samples[i], i);
    // Blocks until picture i is out, which also means the delegate has already released it.
    ASSERT_TRUE(delegate->waitFor(i + 1));
  }
  session->closeSession();

  const auto seen = delegate->seen();
  const platform::VideoDimensions size = track.format->dimensions();
  const size_t frameBytes = static_cast<size_t>(size.width * size.height) * 3 / 2;
  const auto oracle = testing::ffmpegFrames(path, "nv12", frameBytes);
  ASSERT_EQ(seen.size(), oracle.size());
  // Distinct plane-0 addresses seen across the clip; reuse shows up as repeats.
  std::set<const void*> storages;
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(seen[i].presentationTime, track.samples[i].presentationTimeStamp());
    ASSERT_EQ(seen[i].bytes.size(), frameBytes);
    EXPECT_GT(testing::psnr(seen[i].bytes.data(), oracle[i].data(), frameBytes), 35.0);
    EXPECT_FALSE(seen[i].carriedMark);
    storages.insert(seen[i].storage);
  }
  // With refilling, the number of distinct addresses stays under half the frame count; one fresh
  // buffer per frame would make them equal.
  EXPECT_LT(storages.size(), seen.size() / 2) << "pictures were not written into buffers let go of";
}

INSTANTIATE_TEST_SUITE_P(GeneratedClips, QNVDecompressionSessionRefillTest,
                         ::testing::Values("baseline_aac_moov_first.mp4", "crop_left_top.mp4"),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

// Frees a finished session's cached pictures. The pool keeps them after a plain release of unused
// blocks and drops them only when idle pictures are released as well.
TEST(QNVDecompressionSessionTest, PicturesKeptForTheNextSessionAreLetGoOfOnAMemoryWarning) {
  const QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("large_640x360.mp4"));
  TrackDecode decode;
  ASSERT_NO_FATAL_FAILURE(decodeWholeTrack(track, decode));
  // front() depends on decodeWholeTrack having waited for at least one answer. That answer's
  // picture must be non-null.
  std::shared_ptr<platform::PixelBuffer> first = decode.delegate->yielded().front().image;
  ASSERT_NE(first, nullptr);
  first->lockBaseAddress(platform::PixelBuffer::LockFlags::kReadOnly);
  // Only the address is kept, and only to ask whether its page is still mapped.
  const void* const picture = std::as_const(*first).baseAddressOfPlane(0);
  first->unlockBaseAddress(platform::PixelBuffer::LockFlags::kReadOnly);
  first.reset();
  // Drops the delegate and the session, and with them every remaining reference to the pictures.
  decode = {};
  // An empty block run with sync serves as a barrier, so work already queued there goes ahead of
  // the checks below.
  QNVMediaStateQueue()->sync([] {});
  // Nobody holds the pictures now; the pool keeps them for the next session.
  platform::PictureMemory::shared().releaseUnusedBlocks();
  // Releasing unused blocks alone must leave the picture mapped.
  EXPECT_TRUE(testing::isMapped(picture));

  // The session's queues hand the last pictures back on their own threads.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms for up to 5 seconds, releasing idle pictures and then unused blocks on each
  // turn until the page is unmapped.
  for (;;) {
    platform::DecompressionSession::releaseIdlePictures();
    platform::PictureMemory::shared().releaseUnusedBlocks();
    if (!testing::isMapped(picture) || std::chrono::steady_clock::now() > giveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(testing::isMapped(picture));
}

TEST(QNVDecompressionSessionTest, BFramesComeOutOfDecodeOrder) {
  const QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("main_bframes.mp4"));
  TrackDecode decode;
  ASSERT_NO_FATAL_FAILURE(decodeWholeTrack(track, decode));
  std::vector<uint64_t> order;
  for (const YieldedFrame& frame : decode.delegate->yielded()) order.push_back(frame.frameNumber);
  // Frame numbers follow decode order, so a yield order that is not sorted shows the decoder
  // handing pictures out in display order.
  EXPECT_FALSE(std::is_sorted(order.begin(), order.end())) << "the clip must reorder for this test to mean anything";
}

// Bit-level rewrite of a parameter set: the RBSP bits with `insert` put in
// at `bitOffset` (after the NAL header byte), re-terminated and padded.
std::vector<uint8_t> insertBits(const std::vector<uint8_t>& unit, size_t bitOffset, const std::string& insert) {
  // Byte 0 (the NAL header) is left out, so bitOffset counts from the first payload bit.
  std::string bits;
  for (size_t i = 1; i < unit.size(); ++i) {
    for (int bit = 7; bit >= 0; --bit) bits += ((unit[i] >> bit) & 1) != 0 ? '1' : '0';
  }
  // Example: payload 0b11001000 becomes "11001000". Inserting "01" at 1 gives "1011001000",
  // trimming after the last '1' gives "1011001", and padding gives "10110010".
  bits.insert(bitOffset, insert);
  // If no '1' remains, npos + 1 wraps to 0 and the whole string is erased.
  bits.erase(bits.find_last_of('1') + 1);  // keep the stop bit
  while (bits.size() % 8 != 0) bits += '0';
  std::vector<uint8_t> out{unit[0]};
  // Each 8-character group is parsed in base 2 back into one byte, after the original header byte.
  for (size_t i = 0; i < bits.size(); i += 8) out.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  return out;
}

// Writes a 4-byte big-endian length before the unit, matching the length size of 4 used when the
// orphan format is made. A 5-byte unit becomes 00 00 00 05 followed by its bytes.
std::vector<uint8_t> lengthPrefixed(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(unit.size() >> 24), static_cast<uint8_t>(unit.size() >> 16),
                             static_cast<uint8_t>(unit.size() >> 8), static_cast<uint8_t>(unit.size())};
  bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

struct BadInput {
  const char* name;
  const char* source;  // the step every reported error names
  // Optional because making a format can fail; the test asserts it is present before making a
  // session.
  std::optional<platform::VideoFormatDescription> format;
  // Handed to the session in order, numbered by their index.
  std::vector<platform::SampleBuffer> samples;
};

// Each case starts from the baseline clip's first frames.
std::vector<BadInput> badInputs() {
  const QNVTestVideoTrack clip = testing::loadVideoTrack(testing::testMediaPath("video_only.mp4"));
  const platform::VideoFormatDescription& format = *clip.format;
  // Builds a sample from raw bytes, taking its timing from clip sample `like` so the damaged
  // stream keeps the clip's clock.
  auto sample = [&](std::vector<uint8_t> bytes, size_t like) {
    const platform::SampleBuffer& model = clip.samples[like];
    return testing::makeVideoSample(format, std::move(bytes), model.decodeTimeStamp(), model.presentationTimeStamp(),
                                    model.duration());
  };
  std::vector<BadInput> cases;

  // Every sample's NAL unit claims far more bytes than the sample holds:
  // damage that lasts is a broken stream, not one bad sample.
  std::vector<platform::SampleBuffer> overlong;
  for (size_t i = 0; i < clip.samples.size(); ++i) {
    std::vector<uint8_t> bytes = clip.sampleBytes[i];
    // Byte 0 is the top byte of the 4-byte length prefix, so the claimed length far exceeds what
    // the sample holds.
    bytes[0] = 0x7f;
    overlong.push_back(sample(bytes, i));
  }
  cases.push_back({"every_nal_unit_overlong", kQNVDecompressionSourceDecodeFrame, format, overlong});

  // The picture parameter set names a sequence parameter set (id 2) the
  // stream never carries.
  const auto& sets = format.parameterSets();
  const std::vector<uint8_t> orphanPps = insertBits(sets[1], 1, "01");  // sps id ue(v) "011" instead of "1"
  const std::vector<std::span<const uint8_t>> orphanSets{sets[0], orphanPps};
  std::optional<platform::VideoFormatDescription> orphanFormat;
  // The result is not checked. If creation fails, orphanFormat stays empty and the presence
  // assertion in the test stops on this case.
  platform::VideoFormatDescription::createFromH264ParameterSets(orphanSets, 4, orphanFormat);
  cases.push_back({"pps_without_its_sps", kQNVDecompressionSourceDecodeFrame, orphanFormat, clip.samples});

  // A key frame of a 96x64 stream, its parameter sets in band, in the middle
  // of the 160x90 clip.
  const std::string smaller = ::testing::TempDir() + "/qnv_smaller.mp4";
  // Builds a short baseline clip with ffmpeg to supply the 96x64 key frame and its parameter sets.
  testing::commandOutput("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=96x64:rate=30:duration=0.1 "
                         "-c:v libx264 -profile:v baseline -pix_fmt yuv420p '" + smaller + "'");
  const QNVTestVideoTrack other = testing::loadVideoTrack(smaller);
  // If ffmpeg produced nothing usable, this case is left out, and the test's count of three then
  // fails.
  if (other.format) {
    std::vector<uint8_t> switched = lengthPrefixed(other.format->parameterSets()[0]);
    const auto pps = lengthPrefixed(other.format->parameterSets()[1]);
    switched.insert(switched.end(), pps.begin(), pps.end());
    switched.insert(switched.end(), other.sampleBytes[0].begin(), other.sampleBytes[0].end());
    // Sample 0 is a normal frame, and the switched frame takes sample 1's timing under the
    // original 160x90 format.
    cases.push_back({"resolution_change", kQNVDecompressionSourceDataCallback, format, {clip.samples[0], sample(switched, 1)}});
  }
  return cases;
}

// Every case must end in at least one error from the decompression domain, naming the expected
// step, and must never stall the wait for answers.
TEST(QNVDecompressionSessionTest, BadInputIsReportedAsAnErrorAndNeverHangs) {
  const auto cases = badInputs();
  // Three cases are expected; a missing resolution_change case fails here.
  ASSERT_EQ(cases.size(), 3U);
  for (const BadInput& input : cases) {
    SCOPED_TRACE(input.name);
    ASSERT_TRUE(input.format.has_value());
    auto delegate = std::make_shared<RecordingSessionDelegate>();
    auto session = makeSession(delegate, *input.format);
    // A session that could not be made gets no samples, and its errors must already have reached
    // the delegate through creation.
    if (session) {
      for (size_t i = 0; i < input.samples.size(); ++i) session->enqueueSampleBuffer(input.samples[i], i);
      session->closeSession();
      ASSERT_TRUE(delegate->waitForAnswers(input.samples.size()));
    }
    const auto errors = delegate->errors();
    ASSERT_FALSE(errors.empty());
    for (const Reported& reported : errors) {
      EXPECT_EQ(reported.error.domain(), kQNVGLDecompressionErrorDomain);
      EXPECT_NE(reported.error.code(), 0);
      const platform::Value* source = reported.error.userInfo().find(kQNVDecompressionErrorSourceKey);
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->asString(), input.source);
      // A frame number accompanies exactly those errors whose source is the data callback;
      // decode-frame errors have none.
      EXPECT_EQ(reported.frameNumber.has_value(), std::string(input.source) == kQNVDecompressionSourceDataCallback);
    }
    // Any picture that did come out keeps the clip's 160x90 size, so no 96x64 picture leaks
    // through.
    for (const YieldedFrame& frame : delegate->yielded()) {
      if (frame.image) {
        EXPECT_EQ(frame.image->width(), 160U);
        EXPECT_EQ(frame.image->height(), 90U);
      }
    }
  }
}

// One damaged sample in a P-frame: the decoder leaves its picture out and
// goes on, as ffmpeg does with the same file, and every number still gets
// an answer.
TEST(QNVDecompressionSessionTest, ADamagedSampleIsSkippedAndTheOthersDecodeAsFfmpegDoes) {
  const std::string source = testing::testMediaPath("video_only.mp4");
  const QNVTestVideoTrack clip = testing::loadVideoTrack(source);
  ASSERT_TRUE(clip.format.has_value());
  // Sample 5 is the one damaged; the test expects it to be a P-frame.
  constexpr size_t kDamaged = 5;
  struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& sample);
  };
  const Damage damages[] = {
      {"zero-length NAL unit", [](std::vector<uint8_t>& bytes) { std::fill(bytes.begin(), bytes.begin() + 4, 0); }},
      {"overlong NAL unit", [](std::vector<uint8_t>& bytes) { bytes[0] = 0x7f; }},
  };
  std::vector<uint8_t> file;
  {
    std::ifstream in(source, std::ios::binary);
    // Reads the whole file, so the sample's bytes can be patched where they sit.
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::vector<uint8_t>& original = clip.sampleBytes.at(kDamaged);
  // Finds sample 5's bytes in the file. The patch keeps the file's length, so the container's
  // offsets still hold.
  const auto at = std::search(file.begin(), file.end(), original.begin(), original.end());
  ASSERT_NE(at, file.end());
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::vector<uint8_t> damaged = file;
    std::vector<uint8_t> bytes = original;
    damage.apply(bytes);
    std::copy(bytes.begin(), bytes.end(), damaged.begin() + (at - file.begin()));
    const std::string path = ::testing::TempDir() + "/qnv_damaged_sample.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    const QNVTestVideoTrack track = testing::loadVideoTrack(path);
    TrackDecode decode;
    ASSERT_NO_FATAL_FAILURE(decodeWholeTrack(track, decode));
    // Damage to a single sample is answered without any error reported.
    EXPECT_TRUE(decode.delegate->errors().empty());
    std::vector<YieldedFrame> pictures;
    for (const YieldedFrame& frame : decode.delegate->yielded()) {
      if (frame.image) {
        pictures.push_back(frame);
      } else {
        // Numbers start at 0 here, so the only picture-less yield must be number 5.
        EXPECT_EQ(frame.frameNumber, kDamaged);
      }
    }
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const YieldedFrame& a, const YieldedFrame& b) { return a.presentationTime < b.presentationTime; });
    // Uses the clip's 160x90 size directly: 14400 + 7200 = 21600 bytes.
    const size_t frameBytes = size_t{160} * 90 * 3 / 2;
    const auto oracle = testing::ffmpegFrames(path, "nv12", frameBytes);
    // Exactly one picture is missing, and ffmpeg's decode of the same damaged file must be missing
    // one as well.
    ASSERT_EQ(pictures.size(), track.samples.size() - 1);
    ASSERT_EQ(oracle.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      const std::vector<uint8_t> decoded = testing::packedNV12(*pictures[i].image);
      // The bar is 40 dB, stricter than the clip tests, since these frames are compared with
      // ffmpeg decoding the very same damaged file.
      EXPECT_GT(testing::psnr(decoded.data(), oracle[i].data(), frameBytes), 40.0) << "picture " << i;
    }
  }
}

}  // namespace
}  // namespace plexora

namespace plexora {
namespace {

// Checks that a sample after closeSession gets no answer and that a second close is harmless. A
// closed session no longer accepts its own format.
TEST(QNVDecompressionSessionTest, RefusesSamplesAfterCloseAndAnswersEverySampleBefore) {
  const QNVTestVideoTrack track = testing::loadVideoTrack(testing::testMediaPath("video_only.mp4"));
  ASSERT_TRUE(track.format.has_value());
  auto delegate = std::make_shared<RecordingSessionDelegate>();
  auto session = makeSession(delegate, *track.format);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->canAcceptFormatDescription(*track.format));
  EXPECT_EQ(session->inputSize(), (platform::Size{160, 90}));
  session->enqueueSampleBuffer(track.samples[0], 0);
  session->enqueueSampleBuffer(track.samples[1], 1);
  session->closeSession();
  session->enqueueSampleBuffer(track.samples[2], 2);
  session->closeSession();
  EXPECT_FALSE(session->canAcceptFormatDescription(*track.format));
  // Only samples 0 and 1 must be answered.
  ASSERT_TRUE(delegate->waitForAnswers(2));
  // The close drains on the session's own queue; a sync turn on a fresh
  // queue cannot tell when it is done, so wait for any stray third answer.
  EXPECT_FALSE(delegate->waitForAnswersFor(3, std::chrono::milliseconds(200)));
  EXPECT_TRUE(delegate->errors().empty());
}

}  // namespace
}  // namespace plexora

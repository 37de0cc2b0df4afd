// The player layer end to end on the rendering thread: compressed samples
// in, decoded frames drawn at their time on the control timebase through the
// default renderer into the offscreen framebuffer, read back and compared
// with ffmpeg's RGB decode of the same clip scaled to the layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <tuple>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/media/GLContext.h"
#include "platform/media/Timebase.h"
#include "support/RgbPixels.h"
#include "util/qnv/render/QNVDefaultRenderer.h"
#include "util/qnv/core/QNVFrameFlags.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora {
namespace {

using platform::MediaTime;

using testing::rgbOf;

std::string playerLayerDrawingName(QNVDrawingChoice drawing) {
  return drawing == QNVDrawingChoice::kCPU ? "CPU" : "GL";
}

// Every test runs on both ways of drawing: GL, and the CPU path taken where
// GL is a software rasteriser.
class QNVPlayerLayerFixture : public ::testing::Test {
 protected:
  std::shared_ptr<platform::ManualClock> manualClock_ = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scopedClock_{manualClock_};

  static std::shared_ptr<QNVPlayerLayer> makeLayer(platform::Size size, QNVDrawingChoice drawing,
                                                   int32_t decompressedBufferSize = 0) {
    QNVPlayerLayerConfigs configs;
    configs.offMainThreadRendering = true;
    configs.allowPlayWhenInactive = true;
    configs.drawing = drawing;
    configs.decompressedBufferSize = decompressedBufferSize;
    auto layer = QNVPlayerLayer::initWithConfigs(configs);
    layer->setBounds(platform::Rect({0, 0}, size));
    return layer;
  }

  // Lets the rendering thread finish what the clock has handed it.
  static void syncRenderSide(QNVPlayerLayer& layer) { ASSERT_TRUE(layer.dispatchSyncOnRenderingThread([] {})); }

  // Hands the layer one decoded frame due at once and ticks once: the
  // picture it then presents.
  std::shared_ptr<platform::Image> drawOnce(const std::shared_ptr<QNVPlayerLayer>& layer,
                                            std::shared_ptr<platform::PixelBuffer> frame) {
    layer->setControlTimebase(platform::Timebase::create());
    QNVMediaStateQueue()->sync([&] { layer->resume(); });
    layer->yieldDecompressedBuffer(std::move(frame), MediaTime::zero(), MediaTime::make(20, 600), 0);
    syncRenderSide(*layer);
    manualClock_->advance(1.0 / 60.0 + 1e-6);
    syncRenderSide(*layer);
    return layer->presentedImage();
  }

  static void waitForDecodedFrames(QNVPlayerLayer& layer, uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (layer.framesDecompressed() < count && std::chrono::steady_clock::now() < deadline) {
      syncRenderSide(layer);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(layer.framesDecompressed(), count);
  }
};

class QNVPlayerLayerTest : public QNVPlayerLayerFixture,
                           public ::testing::WithParamInterface<std::tuple<platform::Size, QNVDrawingChoice>> {};

TEST_P(QNVPlayerLayerTest, DrawsEachFrameAtItsTimeLikeFfmpegScaledToTheLayer) {
  const platform::Size size = std::get<0>(GetParam());
  const std::string path = testing::testMediaPath("video_only.mp4");
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(path);
  ASSERT_TRUE(track.format.has_value());
  auto layer = makeLayer(size, std::get<1>(GetParam()));
  auto timebase = platform::Timebase::create();
  layer->setControlTimebase(timebase);

  QNVMediaStateQueue()->sync([&] {
    for (const auto& sample : track.samples) layer->enqueueSampleBuffer(sample, 0);
  });
  waitForDecodedFrames(*layer, track.samples.size());

  const auto width = static_cast<size_t>(size.width);
  const auto height = static_cast<size_t>(size.height);
  const auto oracle = testing::ffmpegFrames(path, "rgb24", width * height * 3,
                                            std::to_string(width) + ":" + std::to_string(height));
  ASSERT_EQ(oracle.size(), track.samples.size());
  std::vector<MediaTime> times;
  for (const auto& sample : track.samples) times.push_back(sample.presentationTimeStamp());
  std::sort(times.begin(), times.end());

  QNVMediaStateQueue()->sync([&] { layer->resume(); });
  for (size_t frame = 0; frame < times.size(); ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    timebase->setTime(times[frame]);
    manualClock_->advance(1.0 / 60.0);
    syncRenderSide(*layer);
    const auto image = layer->presentedImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->pixelWidth(), width);
    ASSERT_EQ(image->pixelHeight(), height);
    const std::vector<uint8_t> drawn = rgbOf(*image);
    // Above 30 dB by a margin: a wrong colour matrix or chroma plane lands
    // near 30.
    EXPECT_GE(testing::psnr(drawn.data(), oracle[frame].data(), drawn.size()), 35.0);
  }
  EXPECT_TRUE(layer->isReadyForDisplay());
  EXPECT_EQ(layer->staleFrameCount(), 0U);
  QNVMediaStateQueue()->sync([&] { layer->pause(kQNVPauseReasonRequested); });
  layer->invalidate();
  syncRenderSide(*layer);
}

INSTANTIATE_TEST_SUITE_P(LayerSizes, QNVPlayerLayerTest,
                         ::testing::Combine(::testing::Values(platform::Size{160, 90}, platform::Size{320, 180}),
                                            ::testing::Values(QNVDrawingChoice::kGL, QNVDrawingChoice::kCPU)),
                         [](const auto& info) {
                           const platform::Size size = std::get<0>(info.param);
                           return std::to_string(static_cast<int>(size.width)) + "x" +
                                  std::to_string(static_cast<int>(size.height)) + "_" +
                                  playerLayerDrawingName(std::get<1>(info.param));
                         });

// A stream that switches to a picture of another size (a bit-rate ladder's
// next rung) replaces the decoder at the new key frame, enqueued while the
// frames before it may still be decoding: those frames are still drawn, each
// at its time, and the new one after them.
TEST_F(QNVPlayerLayerFixture, FramesEnqueuedBeforeAFormatChangeAreStillDrawn) {
  const platform::Size size{160, 90};
  const std::string before = testing::testMediaPath("video_only.mp4");
  const testing::QNVTestVideoTrack first = testing::loadVideoTrack(before);
  const testing::QNVTestVideoTrack second = testing::loadVideoTrack(testing::testMediaPath("large_640x360.mp4"));
  ASSERT_TRUE(first.format.has_value());
  ASSERT_TRUE(second.format.has_value());
  // Fewer than the layer asks for at once: the player could enqueue them in
  // one go.
  constexpr size_t kFramesBefore = 12;
  ASSERT_GE(first.samples.size(), kFramesBefore);
  auto layer = makeLayer(size, QNVDrawingChoice::kAutomatic);
  auto timebase = platform::Timebase::create();
  layer->setControlTimebase(timebase);

  // The new rung's key frame is due after the frames before it.
  const platform::SampleBuffer& key = second.samples.front();
  const std::optional<platform::SampleBuffer> switched = platform::SampleBuffer::create(
      key.dataBuffer(), key.format(), 1, {{key.timingInfo(0).duration, MediaTime::make(10, 1), MediaTime::make(10, 1)}},
      {key.sampleSize(0)});
  ASSERT_TRUE(switched.has_value());

  QNVMediaStateQueue()->sync([&] {
    for (size_t index = 0; index < kFramesBefore; ++index) {
      layer->enqueueSampleBuffer(first.samples[index], index == 0 ? kQNVFrameFlagFormatMayHaveChanged : 0);
    }
    layer->enqueueSampleBuffer(*switched, kQNVFrameFlagFormatMayHaveChanged);
  });
  waitForDecodedFrames(*layer, kFramesBefore + 1);

  const auto oracle = testing::ffmpegFrames(before, "rgb24", 160 * 90 * 3, "160:90");
  QNVMediaStateQueue()->sync([&] { layer->resume(); });
  for (size_t frame = 0; frame < kFramesBefore; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    timebase->setTime(first.samples[frame].presentationTimeStamp());
    manualClock_->advance(1.0 / 60.0);
    syncRenderSide(*layer);
    const auto image = layer->presentedImage();
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> drawn = rgbOf(*image);
    ASSERT_EQ(drawn.size(), oracle[frame].size());
    EXPECT_GE(testing::psnr(drawn.data(), oracle[frame].data(), drawn.size()), 35.0);
  }
  QNVMediaStateQueue()->sync([&] { layer->pause(kQNVPauseReasonRequested); });
  layer->invalidate();
  syncRenderSide(*layer);
}

// A grey picture whose luma encodes `level`, so the presented pixel tells
// which frame was drawn.
std::shared_ptr<platform::PixelBuffer> greyFrame(uint8_t luma, size_t width = 16, size_t height = 16) {
  auto image = platform::PixelBuffer::createNV12(width, height);
  image->lockBaseAddress(platform::PixelBuffer::LockFlags::kReadWrite);
  for (size_t plane = 0; plane < 2; ++plane) {
    std::fill_n(image->baseAddressOfPlane(plane), image->bytesPerRowOfPlane(plane) * image->heightOfPlane(plane),
                plane == 0 ? luma : 128);
  }
  image->unlockBaseAddress(platform::PixelBuffer::LockFlags::kReadWrite);
  return image;
}

// The luma of the grey frame a presented image shows (inverting the video
// range expansion), within a step or two of rounding.
int presentedLumaAt(const platform::Image& image, uint32_t x, uint32_t y) {
  return static_cast<int>(std::lround(image.pixel(x, y).red / 1.164 + 16));
}

int presentedLuma(const platform::Image& image) { return presentedLumaAt(image, 0, 0); }

class QNVPlayerLayerRingTest : public QNVPlayerLayerFixture,
                               public ::testing::WithParamInterface<QNVDrawingChoice> {
 protected:
  void SetUp() override {
    layer_ = makeLayer({16, 16}, GetParam());
    layer_->setControlTimebase(timebase_);
    QNVMediaStateQueue()->sync([&] { layer_->resume(); });
  }
  void TearDown() override {
    layer_->invalidate();
    syncRenderSide(*layer_);
  }
  // Decoded frame `index` arrives showing `luma` at `seconds`.
  void arrive(uint64_t index, uint8_t luma, double seconds) {
    layer_->yieldDecompressedBuffer(greyFrame(luma), MediaTime::make(static_cast<int64_t>(seconds * 600), 600),
                                    MediaTime::make(20, 600), index);
    syncRenderSide(*layer_);
  }
  // One display tick at timebase time `seconds`, the picture left unread.
  void tickUnreadAt(double seconds) {
    timebase_->setTime(MediaTime::make(static_cast<int64_t>(seconds * 600), 600));
    manualClock_->advance(1.0 / 60.0 + 1e-6);
    syncRenderSide(*layer_);
  }
  // One display tick at timebase time `seconds`; answers the luma shown.
  int tickAt(double seconds) {
    tickUnreadAt(seconds);
    auto image = layer_->presentedImage();
    return image ? presentedLuma(*image) : -1;
  }

  std::shared_ptr<platform::Timebase> timebase_ = platform::Timebase::create();
  std::shared_ptr<QNVPlayerLayer> layer_;
};

TEST_P(QNVPlayerLayerRingTest, ShowsTheLatestFrameDueAndDropsWhatItPassed) {
  // Decode order with reordering: 0 at 0 s, 1 at 0.3 s, 2 at 0.1 s, 3 at 0.2 s.
  arrive(0, 40, 0.0);
  arrive(1, 100, 0.3);
  arrive(2, 60, 0.1);
  arrive(3, 80, 0.2);
  EXPECT_NEAR(tickAt(0.0), 40, 2);
  EXPECT_NEAR(tickAt(0.15), 60, 2);
  EXPECT_NEAR(tickAt(0.2), 80, 2);
  EXPECT_NEAR(tickAt(0.35), 100, 2);
}

// A decoder that holds a frame back for reordering may hand it over only
// after the frames decoded after it were shown (a stream's last frames come
// out once its end is learned): the frame is drawn when it is newer than
// every frame the layer passed, never when older, nor after a flush.
TEST_P(QNVPlayerLayerRingTest, AFrameHandedOverAfterItsTurnIsDrawnOnlyWhenNewest) {
  const struct {
    const char* name;
    double lateSeconds;
    bool flushedBefore;
    int shown;
  } cases[] = {{"newer than every frame passed", 0.3, false, 100},
               {"older than a frame passed", 0.15, false, 80},
               {"given before a flush", 0.3, true, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh layer for each case; TearDown lets go of the last.
    layer_->invalidate();
    syncRenderSide(*layer_);
    layer_ = makeLayer({16, 16}, GetParam());
    layer_->setControlTimebase(timebase_);
    QNVMediaStateQueue()->sync([&] { layer_->resume(); });
    // Decode order 0 at 0 s, 1 (held back) at `lateSeconds`, 2 at 0.1 s, 3
    // at 0.2 s.
    arrive(0, 40, 0.0);
    arrive(2, 60, 0.1);
    arrive(3, 80, 0.2);
    EXPECT_NEAR(tickAt(0.35), 80, 2);
    if (c.flushedBefore) {
      QNVMediaStateQueue()->sync([&] { layer_->flush(); });
      syncRenderSide(*layer_);
    }
    arrive(1, 100, c.lateSeconds);
    EXPECT_NEAR(tickAt(0.4), c.shown, 2);
  }
}

TEST_P(QNVPlayerLayerRingTest, FramesOfTheSameTimeShowTheLowerIndex) {
  arrive(0, 40, 0.0);
  arrive(1, 120, 0.1);
  arrive(2, 160, 0.1);
  EXPECT_NEAR(tickAt(0.1), 120, 2);
}

TEST_P(QNVPlayerLayerRingTest, NothingDueDrawsNothingNew) {
  arrive(0, 40, 0.5);
  EXPECT_EQ(tickAt(0.1), -1);
  EXPECT_NEAR(tickAt(0.5), 40, 2);
  EXPECT_NEAR(tickAt(0.6), 40, 2);
}

// A paused frame seek passes the frames up to its target without drawing:
// the frame due at the target is drawn at the first tick once playing, not
// passed over with the others.
TEST_P(QNVPlayerLayerRingTest, PassingFramesWhilePausedKeepsTheFrameDueForTheFirstTick) {
  arrive(0, 40, 0.0);
  arrive(1, 120, 0.1);
  arrive(2, 200, 0.2);
  QNVMediaStateQueue()->sync([&] { layer_->pause(kQNVPauseReasonRequested); });
  timebase_->setTime(MediaTime::make(90, 600));
  // The seek's flush observer passes again at each of its ticks.
  for (int pass = 0; pass < 2; ++pass) {
    bool passed = false;
    QNVMediaStateQueue()->sync([&] { passed = layer_->flushDisplayReadySampleBuffers(); });
    ASSERT_TRUE(passed);
    syncRenderSide(*layer_);
  }
  EXPECT_EQ(layer_->presentedImage(), nullptr) << "drawn while paused";
  QNVMediaStateQueue()->sync([&] { layer_->resume(); });
  EXPECT_NEAR(tickAt(0.16), 120, 2);
  EXPECT_NEAR(tickAt(0.2), 200, 2);
}

// Frames are read back only when asked for: what is asked is still the
// frame presented last, also once the framebuffer that held it is gone.
TEST_P(QNVPlayerLayerRingTest, TheLastPresentedFrameIsReadBackWhenAskedForEvenAfterTeardown) {
  arrive(0, 40, 0.0);
  arrive(1, 120, 0.1);
  arrive(2, 200, 0.2);
  tickUnreadAt(0.0);
  tickUnreadAt(0.1);
  auto image = layer_->presentedImage();
  ASSERT_NE(image, nullptr);
  EXPECT_NEAR(presentedLuma(*image), 120, 2);

  tickUnreadAt(0.2);
  layer_->invalidate();
  syncRenderSide(*layer_);
  image = layer_->presentedImage();
  ASSERT_NE(image, nullptr);
  EXPECT_NEAR(presentedLuma(*image), 200, 2);
}

TEST_P(QNVPlayerLayerRingTest, RemovingTheImageClearsItAndLaterFramesDrawAgain) {
  arrive(0, 200, 0.0);
  EXPECT_NEAR(tickAt(0.0), 200, 2);
  for (int reset = 0; reset < 3; ++reset) {
    QNVMediaStateQueue()->sync([&] { layer_->flushAndRemoveImage(); });
    syncRenderSide(*layer_);
    const auto cleared = layer_->presentedImage();
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->pixel(8, 8).alpha, 0) << "reset " << reset;
  }
  arrive(1, 90, 0.5);
  EXPECT_NEAR(tickAt(0.5), 90, 2);
}

TEST_P(QNVPlayerLayerRingTest, OddWidthPicturesKeepTheirLastChromaColumn) {
  // 15 pixels wide: 8 chroma columns, the last covering pixel 14 alone.
  layer_->setBounds(platform::Rect({0, 0}, {15, 16}));
  auto image = platform::PixelBuffer::createNV12(15, 16);
  ASSERT_EQ(image->widthOfPlane(1), 8U);
  image->lockBaseAddress(platform::PixelBuffer::LockFlags::kReadWrite);
  std::fill_n(image->baseAddressOfPlane(0), image->bytesPerRowOfPlane(0) * 16, 126);
  for (size_t row = 0; row < image->heightOfPlane(1); ++row) {
    uint8_t* chroma = image->baseAddressOfPlane(1) + row * image->bytesPerRowOfPlane(1);
    std::fill_n(chroma, 16, 128);
    chroma[2 * 7 + 1] = 240;  // Cr of the last column: red
  }
  image->unlockBaseAddress(platform::PixelBuffer::LockFlags::kReadWrite);
  layer_->yieldDecompressedBuffer(image, MediaTime::zero(), MediaTime::make(20, 600), 0);
  syncRenderSide(*layer_);
  tickAt(0.0);
  const auto presented = layer_->presentedImage();
  ASSERT_NE(presented, nullptr);
  ASSERT_EQ(presented->pixelWidth(), 15U);
  const platform::Pixel last = presented->pixel(14, 8);
  const platform::Pixel first = presented->pixel(0, 8);
  EXPECT_GT(last.red, last.green + 100) << "the last chroma column was not drawn";
  EXPECT_NEAR(first.red, first.green, 3);
}

// A square frame in a layer twice as wide, aspect kept: drawn at its own
// size in the middle, black bars either side.
TEST_P(QNVPlayerLayerRingTest, AFrameOfAnotherAspectIsCentredBetweenBlackBars) {
  layer_->setBounds(platform::Rect({0, 0}, {32, 16}));
  arrive(0, 200, 0.0);
  tickUnreadAt(0.0);
  const auto presented = layer_->presentedImage();
  ASSERT_NE(presented, nullptr);
  ASSERT_EQ(presented->pixelWidth(), 32U);
  for (uint32_t x : {0U, 7U, 24U, 31U}) {
    EXPECT_EQ(presented->pixel(x, 8), (platform::Pixel{0, 0, 0, 255})) << "x " << x;
  }
  for (uint32_t x : {8U, 16U, 23U}) {
    EXPECT_NEAR(presentedLumaAt(*presented, x, 8), 200, 2) << "x " << x;
  }
}

// Canvases go back to a store the whole process shares: the next layer of
// the same size draws into the one the last let go of, and whatever that
// showed must not show through where the new picture leaves bars.
TEST_F(QNVPlayerLayerFixture, ACanvasAnotherLayerLetGoOfShowsNoneOfItsPixels) {
  auto first = makeLayer({32, 16}, QNVDrawingChoice::kCPU);
  auto bright = drawOnce(first, greyFrame(235, 32, 16));
  ASSERT_NE(bright, nullptr);
  ASSERT_NEAR(presentedLumaAt(*bright, 0, 8), 235, 2);
  const uint8_t* const canvas = bright->rgba().data();
  bright.reset();
  first->invalidate();
  // The layer's flush on the media state queue holds it until it has run.
  QNVMediaStateQueue()->sync([] {});
  syncRenderSide(*first);
  const std::weak_ptr<QNVPlayerLayer> firstGone = first;
  first.reset();
  platform::DispatchQueue::settle();
  ASSERT_TRUE(firstGone.expired());

  auto second = makeLayer({32, 16}, QNVDrawingChoice::kCPU);
  const auto dark = drawOnce(second, greyFrame(60));
  ASSERT_NE(dark, nullptr);
  EXPECT_EQ(dark->rgba().data(), canvas) << "the second layer drew into a fresh canvas";
  for (uint32_t y : {0U, 15U}) {
    for (uint32_t x : {0U, 7U, 24U, 31U}) {
      EXPECT_EQ(dark->pixel(x, y), (platform::Pixel{0, 0, 0, 255})) << "x " << x << " y " << y;
    }
    for (uint32_t x : {8U, 23U}) EXPECT_NEAR(presentedLumaAt(*dark, x, y), 60, 2) << "x " << x << " y " << y;
  }
  second->invalidate();
  syncRenderSide(*second);
}

// Drawing on the CPU needs GL only to learn the process's renderer, once:
// no layer that draws there makes a context of its own.
TEST_F(QNVPlayerLayerFixture, OnlyLayersDrawingWithGLMakeAContext) {
  auto first = makeLayer({16, 16}, QNVDrawingChoice::kCPU);
  ASSERT_NE(drawOnce(first, greyFrame(100)), nullptr);
  const std::uint64_t contextsBefore = platform::GLContext::createdCount();

  auto second = makeLayer({16, 16}, QNVDrawingChoice::kCPU);
  const auto drawnOnCPU = drawOnce(second, greyFrame(180));
  ASSERT_NE(drawnOnCPU, nullptr);
  EXPECT_NEAR(presentedLuma(*drawnOnCPU), 180, 2);
  EXPECT_EQ(platform::GLContext::createdCount(), contextsBefore);

  auto third = makeLayer({16, 16}, QNVDrawingChoice::kGL);
  const auto drawnWithGL = drawOnce(third, greyFrame(60));
  ASSERT_NE(drawnWithGL, nullptr);
  EXPECT_NEAR(presentedLuma(*drawnWithGL), 60, 2);
  EXPECT_EQ(platform::GLContext::createdCount(), contextsBefore + 1);

  for (const auto& layer : {first, second, third}) {
    layer->invalidate();
    syncRenderSide(*layer);
  }
}

// A seek's landing may need many frames decoded and hidden before it, more
// than the ring holds: the layer takes them all at once, still has room
// for the frames to show, and shows the first of those at its time.
TEST_P(QNVPlayerLayerRingTest, HiddenFramesLeaveRoomForTheFramesToShow) {
  const std::string path = testing::testMediaPath("video_only.mp4");
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(path);
  // Eight slots, so the layer asks for four frames ahead.
  constexpr int32_t kSlots = 8;
  constexpr size_t kHidden = 12;
  constexpr size_t kShown = kSlots / 2;
  ASSERT_GE(track.samples.size(), kHidden + kShown);
  layer_->invalidate();
  syncRenderSide(*layer_);
  layer_ = makeLayer({160, 90}, GetParam(), kSlots);
  layer_->setControlTimebase(timebase_);
  QNVMediaStateQueue()->sync([&] { layer_->resume(); });

  QNVMediaStateQueue()->sync([&] {
    for (size_t index = 0; index < kHidden; ++index) {
      layer_->enqueueSampleBuffer(track.samples[index], kQNVFrameFlagDoNotDisplay);
    }
    EXPECT_TRUE(layer_->isReadyForMoreMediaData()) << "hidden frames took the room of those to show";
    for (size_t index = kHidden; index < kHidden + kShown; ++index) {
      EXPECT_TRUE(layer_->isReadyForMoreMediaData()) << "frame " << index;
      layer_->enqueueSampleBuffer(track.samples[index], 0);
    }
    EXPECT_FALSE(layer_->isReadyForMoreMediaData());
  });
  waitForDecodedFrames(*layer_, kHidden + kShown);

  const auto oracle = testing::ffmpegFrames(path, "rgb24", 160 * 90 * 3, "160:90");
  ASSERT_GT(oracle.size(), kHidden);
  timebase_->setTime(track.samples[kHidden].presentationTimeStamp());
  manualClock_->advance(1.0 / 60.0);
  syncRenderSide(*layer_);
  const auto image = layer_->presentedImage();
  ASSERT_NE(image, nullptr);
  const std::vector<uint8_t> drawn = rgbOf(*image);
  ASSERT_EQ(drawn.size(), oracle[kHidden].size());
  EXPECT_GE(testing::psnr(drawn.data(), oracle[kHidden].data(), drawn.size()), 35.0);
  QNVMediaStateQueue()->sync([&] { EXPECT_TRUE(layer_->isReadyForMoreMediaData()); });
}

// A seek flushes the layer and asks it for the new frames at once, on the
// media-state queue, while the render side may not have got to the flush
// yet: the flushed frames no longer take the room, or the request asks for
// nothing and the picture from before the seek stays up until a tick.
TEST_P(QNVPlayerLayerRingTest, AFlushMakesRoomBeforeTheRenderSideGetsToIt) {
  const std::string path = testing::testMediaPath("video_only.mp4");
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(path);
  constexpr int32_t kSlots = 8;
  constexpr size_t kShown = kSlots / 2;
  ASSERT_GE(track.samples.size(), kShown);
  layer_->invalidate();
  syncRenderSide(*layer_);
  layer_ = makeLayer({160, 90}, GetParam(), kSlots);
  layer_->setControlTimebase(timebase_);
  QNVMediaStateQueue()->sync([&] {
    layer_->resume();
    for (size_t index = 0; index < kShown; ++index) layer_->enqueueSampleBuffer(track.samples[index], 0);
    EXPECT_FALSE(layer_->isReadyForMoreMediaData());
  });

  // The render side is held busy from before the flush to after the request.
  std::promise<void> release;
  std::promise<void> holding;
  layer_->dispatchAsyncOnRenderingThread(
      [&holding, released = release.get_future().share()] {
        holding.set_value();
        released.wait();
      });
  holding.get_future().wait();
  bool readyAfterFlush = false;
  auto requests = std::make_shared<std::atomic<int>>(0);
  QNVMediaStateQueue()->sync([&] {
    layer_->flush();
    readyAfterFlush = layer_->isReadyForMoreMediaData();
    layer_->requestMediaDataWhenReadyOnQueue(QNVMediaStateQueue(), [requests] { ++*requests; });
  });
  // The request runs on the media-state queue, after the task that made it.
  QNVMediaStateQueue()->sync([] {});
  const int requestsWhileBusy = requests->load();
  release.set_value();
  syncRenderSide(*layer_);
  QNVMediaStateQueue()->sync([&] { layer_->stopRequestingMediaData(); });

  EXPECT_TRUE(readyAfterFlush) << "the flushed frames still fill the ring";
  EXPECT_EQ(requestsWhileBusy, 1) << "the request after the flush asked for no frames";
}

// Video with B-frames after a seek's flush: the first frame to show is
// coded before the hidden B-frames shown before it, and the decoder holds
// it back until more frames come. A tick that meanwhile passes only hidden
// frames leaves it the newest frame passed when it comes: it is drawn.
TEST_P(QNVPlayerLayerRingTest, AFrameHeldBackBehindHiddenFramesAfterAFlushIsDrawn) {
  const std::string path = testing::testMediaPath("x264_defaults.mp4");
  const testing::QNVTestVideoTrack track = testing::loadVideoTrack(path);
  ASSERT_TRUE(track.format.has_value());
  // The landing: the first frame coded before one shown earlier.
  size_t landing = 0;
  while (landing + 1 < track.samples.size() &&
         !(track.samples[landing + 1].presentationTimeStamp() < track.samples[landing].presentationTimeStamp())) {
    ++landing;
  }
  ASSERT_GT(landing, 0U) << "no B-frames";
  ASSERT_LT(landing + 1, track.samples.size());
  const MediaTime landingTime = track.samples[landing].presentationTimeStamp();
  // Up to the last B-frame shown before it.
  size_t end = landing + 1;
  while (end < track.samples.size() && track.samples[end].presentationTimeStamp() < landingTime) ++end;
  layer_->invalidate();
  syncRenderSide(*layer_);
  layer_ = makeLayer({160, 90}, GetParam());
  layer_->setControlTimebase(timebase_);
  QNVMediaStateQueue()->sync([&] {
    layer_->resume();
    layer_->flush();
  });
  syncRenderSide(*layer_);

  QNVMediaStateQueue()->sync([&] {
    for (size_t index = 0; index < end; ++index) {
      const bool hidden = track.samples[index].presentationTimeStamp() < landingTime;
      layer_->enqueueSampleBuffer(track.samples[index], hidden ? kQNVFrameFlagDoNotDisplay : 0);
    }
  });
  // A B-frame coded after the landing's frame came out of the decoder.
  waitForDecodedFrames(*layer_, landing + 2);
  // A little past the landing: the decoder hands times over in its own
  // timescale.
  timebase_->setTime(platform::add(landingTime, MediaTime::make(1, 1000)));
  manualClock_->advance(1.0 / 60.0);
  syncRenderSide(*layer_);
  ASSERT_EQ(layer_->presentedImage(), nullptr) << "the decoder did not hold the landing's frame back";

  QNVMediaStateQueue()->sync([&] { layer_->finishDelayedFrames(); });
  // The held frame comes back under an index already passed, which no
  // counter shows: the layer ticks until it draws, or the decoder has long
  // had time.
  std::shared_ptr<platform::Image> image;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!image && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    manualClock_->advance(1.0 / 60.0);
    syncRenderSide(*layer_);
    image = layer_->presentedImage();
  }
  ASSERT_NE(image, nullptr) << "the landing's frame was dropped";
  const auto oracle = testing::ffmpegFrames(path, "rgb24", 160 * 90 * 3, "160:90");
  size_t shownBefore = 0;
  for (const auto& sample : track.samples) shownBefore += sample.presentationTimeStamp() < landingTime ? 1 : 0;
  ASSERT_GT(oracle.size(), shownBefore);
  const std::vector<uint8_t> drawn = rgbOf(*image);
  ASSERT_EQ(drawn.size(), oracle[shownBefore].size());
  EXPECT_GE(testing::psnr(drawn.data(), oracle[shownBefore].data(), drawn.size()), 35.0);
}

class RecordingLayerDelegate final : public QNVPlayerDisplayEngineDelegate {
 public:
  platform::DispatchQueuePtr queueForLayerUpdates() override { return QNVMediaStateQueue(); }
  void layerUpdatedWithError(const platform::Error& error) override { errors.push_back(error); }
  std::vector<platform::Error> errors;  // media-state queue
};

TEST_P(QNVPlayerLayerRingTest, DecoderErrorFailsTheLayerUntilFlushed) {
  auto delegate = std::make_shared<RecordingLayerDelegate>();
  layer_->setPlayerLayerDelegate(delegate);
  const platform::Error error(kQNVGLDecompressionErrorDomain, -12911, {});
  layer_->handleDecompressionSessionError(error, 0);
  platform::DispatchQueue::settle();
  QNVMediaStateQueue()->sync([&] {
    ASSERT_EQ(delegate->errors.size(), 1U);
    EXPECT_EQ(delegate->errors[0], error);
    EXPECT_EQ(layer_->status(), kQNVPlayerLayerStatusFailed);
    EXPECT_FALSE(layer_->isReadyForMoreMediaData());
    EXPECT_TRUE(layer_->flushIfError());
    EXPECT_EQ(layer_->status(), kQNVPlayerLayerStatusRendering);
    EXPECT_TRUE(layer_->isReadyForMoreMediaData());
    EXPECT_FALSE(layer_->flushIfError());
  });
}

// The host tears a layer down on the main thread while its player pauses
// and resumes it on the media-state queue: the teardown stops the display
// link for good, and what the player reads meanwhile stays valid.
TEST_P(QNVPlayerLayerRingTest, ATeardownWhileThePlayerPausesAndResumesStopsTheLayerForGood) {
  const auto layer = makeLayer({16, 16}, GetParam());
  layer->setControlTimebase(platform::Timebase::create());
  std::atomic<bool> started{false};
  std::atomic<bool> tornDown{false};
  QNVMediaStateQueue()->async([&] {
    started = true;
    while (!tornDown.load()) {
      layer->resume();
      layer->pause(kQNVPauseReasonRequested);
    }
    layer->resume();
  });
  while (!started.load()) std::this_thread::yield();
  layer->invalidate();
  tornDown = true;
  bool flushed = false;
  QNVMediaStateQueue()->sync([&] { flushed = layer->flushDisplayReadySampleBuffers(); });
  EXPECT_TRUE(flushed) << "resumed after the teardown, the display link runs again";
  syncRenderSide(*layer);
}

INSTANTIATE_TEST_SUITE_P(Drawings, QNVPlayerLayerRingTest,
                         ::testing::Values(QNVDrawingChoice::kGL, QNVDrawingChoice::kCPU),
                         [](const auto& info) { return playerLayerDrawingName(info.param); });

TEST(QNVDefaultRendererTest, GravityScalesTheQuad) {
  struct Case {
    const char* gravity;
    platform::Size frame;
    platform::Rect bounds;
    bool drawn;
    float sx;
    float sy;
  };
  const Case cases[] = {
      {kQNVVideoGravityResize, {160, 90}, {0, 0, 100, 100}, true, 1.0f, 1.0f},
      {kQNVVideoGravityResizeAspect, {160, 90}, {0, 0, 100, 100}, true, 1.0f, 0.5625f},
      {kQNVVideoGravityResizeAspect, {90, 160}, {0, 0, 100, 100}, true, 0.5625f, 1.0f},
      {kQNVVideoGravityResizeAspectFill, {160, 90}, {0, 0, 100, 100}, true, 1.0f / 0.5625f, 1.0f},
      {kQNVVideoGravityResizeAspectFill, {90, 160}, {0, 0, 100, 100}, true, 1.0f, 1.0f / 0.5625f},
      // Empty bounds or an empty frame draw no quad rather than divide by zero.
      {kQNVVideoGravityResizeAspect, {160, 90}, {0, 0, 0, 100}, false, 0, 0},
      {kQNVVideoGravityResizeAspectFill, {0, 0}, {0, 0, 100, 100}, false, 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.gravity) + " " + std::to_string(test.frame.width) + "x" +
                 std::to_string(test.frame.height));
    float sx = 0;
    float sy = 0;
    ASSERT_EQ(QNVDefaultRenderer::quadScale(test.frame, test.gravity, test.bounds,
                                            platform::AffineTransform::identity(), sx, sy),
              test.drawn);
    if (!test.drawn) continue;
    EXPECT_NEAR(sx, test.sx, 1e-5);
    EXPECT_NEAR(sy, test.sy, 1e-5);
  }
}

}  // namespace
}  // namespace plexora

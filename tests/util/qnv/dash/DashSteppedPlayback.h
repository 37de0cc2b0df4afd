// The engine's player and layer over a DASH asset, playing, stepped on the
// manual clock a display tick at a time as a display link would, with what
// the layer shows compared against ffmpeg's decode of the representation.
// Downloads and decoding run in real time: a step that leaves the player's
// time where it was waits a little before the next, and a picture is read
// once the decoder has gone idle.
// Called on the test's thread; the playback owns its player and layer and
// stops them when it goes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/MediaTime.h"
#include "support/MediaOracle.h"
#include "support/RgbPixels.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora::testing {

// A display link's tick.
inline constexpr double kDisplayTick = 1.0 / 60;

// ffmpeg's decode of a video: each frame's time and picture at the layer's
// size.
struct DecodedVideo {
  std::vector<double> times;
  std::vector<std::vector<uint8_t>> frames;
};

inline DecodedVideo decodedVideoOfFile(const std::string& file) {
  return {ffprobeVideoFrameTimes(file), ffmpegFrames(file, "rgb24", static_cast<size_t>(kWidth * kHeight * 3),
                                                     std::to_string(kWidth) + ":" + std::to_string(kHeight))};
}

// Of a shape's video representation, the first unless named.
inline DecodedVideo decodedVideo(const std::string& shape, const std::string& dir,
                                 const std::string& representation = "0") {
  return decodedVideoOfFile(representationFile(shape, representation, dir));
}

// The layer shows a frame from the display tick after its time; ffprobe
// rounds its times to the microsecond: a little past that tick is surely
// past it.
inline constexpr double kPastTheTick = kDisplayTick + 1e-4;

// A tick this close to a frame's time may show either frame.
inline constexpr double kFrameChangeMargin = 1e-3;

// The index of the frame ffmpeg shows at `seconds`; none when the time is
// within the margin of a frame change.
inline std::optional<size_t> frameDueAt(const DecodedVideo& video, double seconds) {
  const auto next = std::upper_bound(video.times.begin(), video.times.end(), seconds);
  if (next == video.times.begin()) return std::nullopt;
  if (*std::prev(next) > seconds - kFrameChangeMargin) return std::nullopt;
  if (next != video.times.end() && *next < seconds + kFrameChangeMargin) return std::nullopt;
  return static_cast<size_t>(std::distance(video.times.begin(), next)) - 1;
}

inline platform::MediaTime secondsAsMediaTime(double seconds) {
  return platform::MediaTime::make(static_cast<int64_t>(std::llround(seconds * 600)), 600);
}

class SteppedDashPlayback {
 public:
  // With `audio`, the player plays the item's audio through it, unmuted.
  SteppedDashPlayback(std::shared_ptr<QNVAssetForPlayer> asset, platform::ManualClock& clock,
                      std::shared_ptr<QNVAudioQueue> audio = nullptr)
      : clock_(clock),
        playing_(std::move(asset), std::move(audio)),
        layer_(playing_.layer()),
        player_(playing_.player()) {
    settle();
  }
  ~SteppedDashPlayback() {
    player_->pause();
    settle();
    playing_.stop();
    platform::DispatchQueue::settle();
    layer_->dispatchSyncOnRenderingThread([] {});
  }
  SteppedDashPlayback(const SteppedDashPlayback&) = delete;
  SteppedDashPlayback& operator=(const SteppedDashPlayback&) = delete;

  QNVPlayer& player() const { return *player_; }
  platform::ManualClock& clock() const { return clock_; }
  double now() const { return player_->currentTime().seconds(); }
  float rate() const { return player_->rate(); }

  void pause() {
    player_->pause();
    settle();
  }
  void play() {
    player_->play();
    settle();
  }

  // Steps the clock until the player's time reaches `target` (within a step
  // too small for its time to tell); false when it stood still for the
  // whole real-time allowance.
  //
  // A player stalled for want of data resumes on the media-state queue
  // when the data comes: its clock first, then the layer's display link,
  // which sets its next tick from the time it reads then. A step of the
  // clock between the two passes a tick the link was not yet set for, and
  // the picture a display tick later is still the one from before the
  // stall. So the clock stands still while the player does, until it reads
  // as playing (its rate is set once the resume is done) and the frames it
  // handed over on resuming are decoded.
  bool advanceTo(double target) {
    constexpr double kSmallestStep = 1e-6;
    const auto deadline = std::chrono::steady_clock::now() + kRemoteWait;
    for (double time = now(); time < target - kSmallestStep;) {
      if (rate() == 0) {
        if (!waitUntilPlaying(deadline)) return false;
        waitForDecoderIdle();
      }
      step(std::min(kDisplayTick, target - time));
      const double moved = now();
      if (moved <= time) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      time = moved;
    }
    return true;
  }

  // Advances the clock by `seconds` and lets the player, its queues and the
  // rendering thread act on it.
  void step(double seconds) {
    clock_.advance(seconds);
    settle();
    layer_->dispatchSyncOnRenderingThread([] {});
  }

  // Answers whether the seek finished.
  bool seek(double seconds) {
    auto answer = std::make_shared<std::atomic<int>>(0);
    player_->seekToTime(secondsAsMediaTime(seconds), [answer](bool finished) { answer->store(finished ? 1 : -1); });
    settle();
    return answer->load() == 1;
  }

  // The PSNR of what the layer shows, once the decoder is idle, against
  // `expected`; 0 when it shows nothing at the layer's size.
  double shownNow(const std::vector<uint8_t>& expected) {
    const std::vector<uint8_t> drawn = shownPicture();
    if (drawn.empty() || drawn.size() != expected.size()) return 0;
    return psnr(drawn.data(), expected.data(), drawn.size());
  }

  // What the layer shows once the decoder is idle; empty when it shows
  // nothing at the layer's size.
  std::vector<uint8_t> shownPicture() {
    const auto image = shownImage();
    if (image == nullptr || image->pixelWidth() != static_cast<size_t>(kWidth) ||
        image->pixelHeight() != static_cast<size_t>(kHeight)) {
      return {};
    }
    return rgbOf(*image);
  }

  // What the layer shows once the decoder is idle, as it holds it; null
  // when it shows nothing.
  std::shared_ptr<platform::Image> shownImage() {
    waitForDecoderIdle();
    return layer_->presentedImage();
  }

  // The frame of `video` the layer shows, once the decoder is idle: the
  // closest to the picture of those close enough; none when it shows none
  // of them. Neighbouring frames of slow motion pass the threshold too, so
  // the first that does may be one a frame or two away.
  std::optional<size_t> shownFrame(const DecodedVideo& video) {
    const std::vector<uint8_t> drawn = shownPicture();
    if (drawn.empty()) return std::nullopt;
    std::optional<size_t> closest;
    double closestPsnr = kMinimumPsnr;
    for (size_t frame = 0; frame < video.frames.size(); ++frame) {
      if (drawn.size() != video.frames[frame].size()) continue;
      const double matching = psnr(drawn.data(), video.frames[frame].data(), drawn.size());
      if (matching >= closestPsnr) {
        closest = frame;
        closestPsnr = matching;
      }
    }
    return closest;
  }

  // Lets the queues run until the player plays (its rate is not 0) or
  // `deadline` passed; answers whether it plays.
  bool waitUntilPlaying(std::chrono::steady_clock::time_point deadline) const {
    for (settle(); rate() == 0; settle()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Waits until the decoder has had nothing to decode for a while.
  void waitForDecoderIdle() { testing::waitForDecoderIdle(*layer_, kDecoderQuietWhileFetching); }

  // Frames the decoder has given back since the layer was made.
  uint64_t framesDecoded() const { return layer_->framesDecompressed(); }

  // Waits until the decoder has given back more than `decoded` frames, and
  // then until it is idle: a seek's segments come over loopback in real
  // time, and the decoder stands idle until they do. False when none came
  // within the real-time allowance.
  bool waitForFramesDecodedPast(uint64_t decoded) {
    const auto deadline = std::chrono::steady_clock::now() + kRemoteWait;
    while (layer_->framesDecompressed() <= decoded) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      settle();
    }
    waitForDecoderIdle();
    return true;
  }

  // Frames the layer drew more than two frames after their time since the
  // last seek flushed it.
  uint64_t lateFrames() const { return layer_->staleFrameCount(); }

  // Lets the media-state queue and the dispatch queues run what they hold.
  static void settle() {
    QNVMediaStateQueue()->sync([] {});
    platform::DispatchQueue::settle();
  }

 private:
  platform::ManualClock& clock_;
  PlayingDashPlayer playing_;
  // Held by playing_; the player is null once it stops.
  const std::shared_ptr<QNVPlayerLayer>& layer_;
  const std::shared_ptr<QNVPlayer>& player_;
};

// Steps `playback` a display tick at a time for `seconds` of clock time, or
// until `done`, the decoder idle after each step; answers whether `done`
// came.
template <typename Done>
bool stepUntil(SteppedDashPlayback& playback, double seconds, Done done) {
  for (double ran = 0; ran < seconds; ran += kDisplayTick) {
    if (done()) return true;
    playback.step(kDisplayTick);
    playback.waitForDecoderIdle();
  }
  return done();
}

}  // namespace plexora::testing

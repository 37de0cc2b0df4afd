// The engine's player fed by a DASH asset over loopback, as a host that
// creates the asset plays it: ffmpeg's DASH presentations from the test
// media served file by file (one file may be made to misbehave), the asset
// made for a manifest path and loaded, and the files ffmpeg and ffprobe read
// as the oracle of one representation.
// Called on the test's thread; the fixture owns the asset and releases it on
// the media-state queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "testserver/DashLiveManifest.h"
#include "testserver/DashLiveSegments.h"
#include "testserver/RangeFile.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/audio/QNVAudioQueue.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/render/QNVDefaultRenderer.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/support/LoopbackFetchFixture.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora::testing {

inline constexpr int kWidth = 160;
inline constexpr int kHeight = 90;
inline constexpr double kMinimumPsnr = 35.0;

inline std::string dashDir() { return std::string(PLEXORA_TEST_MEDIA_DIR) + "/dash"; }

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The media segments of a template or list representation in timeline
// order (named by their times or numbers).
inline std::vector<std::filesystem::path> templateSegments(const std::string& shape, const std::string& id) {
  std::vector<std::pair<uint64_t, std::filesystem::path>> found;
  const std::string prefix = "seg-" + id + "-";
  for (const auto& entry : std::filesystem::directory_iterator(dashDir() + "/" + shape)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.emplace_back(std::stoull(name.substr(prefix.size())), entry.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> paths;
  for (const auto& [time, path] : found) paths.push_back(path);
  return paths;
}

// One representation as one file ffmpeg reads: the fragmented file itself
// (SegmentBase), or the init segment and the media segments joined.
inline std::string representationFile(const std::string& shape, const std::string& id, const std::filesystem::path& dir) {
  if (std::filesystem::exists(dashDir() + "/" + shape + "/rep-" + id + ".mp4")) {
    return dashDir() + "/" + shape + "/rep-" + id + ".mp4";
  }
  const std::string joined = (dir / (shape + "-" + id + ".mp4")).string();
  std::ofstream out(joined, std::ios::binary);
  out << fileText(dashDir() + "/" + shape + "/init-" + id + ".m4s");
  for (const auto& segment : templateSegments(shape, id)) out << fileText(segment.string());
  return joined;
}

inline QNVDashAssetConfig playbackConfig() {
  QNVDashAssetConfig config;
  config.fetchBufferSizeInSeconds = 10.0;
  config.unstallBufferSizeInSeconds = 0.5;
  config.firstUnstallBufferSizeInSeconds = 0.5;
  config.stallBufferSizeInSeconds = 0.1;
  config.firstFetchSizeInSeconds = 1.0;
  config.abrSelectorType = kQNVAbrSelectorTypeHighest;
  return config;
}

// The layer's own renderer that counts the frames the layer draws into
// `drawn`. Called on the layer's render side; the layer owns it and lets it
// go there, with its context current, as it does its own renderer.
class DrawnFrameCounter final : public QNVPlayerRenderer {
 public:
  explicit DrawnFrameCounter(std::shared_ptr<std::atomic<size_t>> drawn) : drawn_(std::move(drawn)) {}
  bool shouldRenderWhilePlaybackPaused() const override { return drawing_.shouldRenderWhilePlaybackPaused(); }
  bool setupGLState() override { return drawing_.setupGLState(); }
  bool drawFrame(bool layoutChanged, platform::Size presentationRect, GLint backingWidth, GLint backingHeight,
                 GLuint frameBuffer, const std::string& videoGravity, double rotation, platform::Rect layerBounds,
                 const platform::AffineTransform& transform, const QNVColorConversion* colorConversion) override {
    return drawing_.drawFrame(layoutChanged, presentationRect, backingWidth, backingHeight, frameBuffer, videoGravity,
                              rotation, layerBounds, transform, colorConversion);
  }
  void restoreGLState() override { drawing_.restoreGLState(); }
  void invalidate() override { drawing_.invalidate(); }
  // The layer hands each frame it draws here once.
  void processPixelBuffer(platform::PixelBuffer* pixelBuffer) override {
    drawn_->fetch_add(1);
    drawing_.processPixelBuffer(pixelBuffer);
  }

 private:
  const std::shared_ptr<std::atomic<size_t>> drawn_;
  QNVDefaultRenderer drawing_;
};

// The engine's player and layer set up as a host sets them up (rendering
// off the main thread, playing while the host is inactive, drawing at the
// test media's size), playing `item` from construction, its sound through
// `audio` when given, counting the frames drawn when asked to (through a
// renderer that draws as the layer's own).
// Called on the test's thread; owns the player and the layer. stop(), or
// the destructor, pauses and releases the player, lets the media-state
// queue run what it left there and invalidates the layer.
class PlayingDashPlayer {
 public:
  explicit PlayingDashPlayer(std::shared_ptr<QNVAssetForPlayer> item, std::shared_ptr<QNVAudioQueue> audio = nullptr,
                             bool countsDrawnFrames = false) {
    QNVPlayerLayerConfigs configs;
    configs.offMainThreadRendering = true;
    configs.allowPlayWhenInactive = true;
    layer_ = QNVPlayerLayer::initWithConfigs(configs);
    layer_->setBounds(platform::Rect({0, 0}, {double{kWidth}, double{kHeight}}));
    player_ = QNVPlayer::initWithDisplayEngine(layer_);
    if (countsDrawnFrames) player_->setRenderer(std::make_shared<DrawnFrameCounter>(framesDrawn_));
    if (audio) {
      player_->setAudioEngine(std::move(audio));
      player_->setMuted(false);
    }
    player_->replaceCurrentItemWithPlayerItem(std::move(item));
    player_->play();
  }
  ~PlayingDashPlayer() { stop(); }
  PlayingDashPlayer(const PlayingDashPlayer&) = delete;
  PlayingDashPlayer& operator=(const PlayingDashPlayer&) = delete;

  // Null once stopped.
  const std::shared_ptr<QNVPlayer>& player() const { return player_; }
  const std::shared_ptr<QNVPlayerLayer>& layer() const { return layer_; }
  // Zero unless counting.
  size_t framesDrawn() const { return framesDrawn_->load(); }

  void stop() {
    if (!player_) return;
    player_->pause();
    player_.reset();
    QNVMediaStateQueue()->sync([] {});
    layer_->invalidate();
  }

 private:
  std::shared_ptr<QNVPlayerLayer> layer_;
  std::shared_ptr<QNVPlayer> player_;
  std::shared_ptr<std::atomic<size_t>> framesDrawn_ = std::make_shared<std::atomic<size_t>>(0);
};

class DashPlayerFixture : public LoopbackFetchFixture {
 protected:
  explicit DashPlayerFixture(const char* name) : LoopbackFetchFixture(name) {}
  ~DashPlayerFixture() override {
    onQueue([this] { asset_.reset(); });
  }

  // Serves every file of the shape's folder under "/dash/<shape>/", with
  // `faulty` answered with `fault`.
  void serve(const std::string& shape, const std::string& faulty = "",
             testserver::RangeFault fault = testserver::RangeFault::kNone) {
    for (const auto& entry : std::filesystem::directory_iterator(dashDir() + "/" + shape)) {
      const std::string name = entry.path().filename().string();
      auto bytes = std::make_shared<const std::string>(fileText(entry.path().string()));
      testserver::RangeFileOptions options;
      if (name == faulty) options.fault = fault;
      server_.on("/dash/" + shape + "/" + name, testserver::serveRangeFile(bytes, options));
    }
  }

  // Makes the asset for the manifest at `path` and waits for its load.
  void loadAsset(const std::string& path, const QNVDashAssetConfig& config = playbackConfig()) {
    waitForLoad(QNVDashAsset::initWithConfig(config, "", platform::URL::parse(server_.url(path)), nullptr));
  }

  // Makes the asset for `manifest`, handed over without its URL, and waits
  // for its load.
  void loadInlineAsset(std::string manifest, const QNVDashAssetConfig& config = playbackConfig()) {
    waitForLoad(QNVDashAsset::initWithConfig(config, std::move(manifest), std::nullopt, nullptr));
  }

  void waitForLoad(std::shared_ptr<QNVDashAsset> asset) {
    asset_ = std::move(asset);
    asset_->resourceLoader()->setDelegate(fetcher_, platform::DispatchQueue::global(), std::string("dash-video"),
                                          std::nullopt, std::nullopt);
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    asset_->loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { loaded->store(true); });
    ASSERT_TRUE(waitUntil([&] { return loaded->load(); }));
  }

  // Serves a live presentation at "/live/manifest.mpd" whose one video
  // representation ("v1") repeats the first encode of a template shape
  // (its segments as long as options.segmentSeconds) and, with audio, whose
  // "a1" repeats the shape's audio representation `audioId` (sampled at
  // `audioTimescale`), the timeline advancing with the test's clock.
  // Answers the video segments served.
  testserver::DashLiveSource serveLiveStream(const testserver::DashLiveManifestOptions& options,
                                             const std::string& shape = "switch_template",
                                             const std::string& audioId = "2", uint32_t audioTimescale = 44100) {
    // The media timescale ffmpeg writes for the test media's 30-frame
    // video; the audio's is its sample rate.
    constexpr uint32_t kVideoTimescale = 15360;
    const testserver::DashLiveSource source = liveSource(shape, "0", kVideoTimescale);
    serveLiveManifest(options);
    server_.on("/live/v1/", testserver::serveDashLiveSegments(source, options), testserver::Match::Prefix);
    if (options.withAudio) {
      server_.on("/live/a1/",
                 testserver::serveDashLiveSegments(liveSource(shape, audioId, audioTimescale),
                                                   testserver::dashLiveAudioOptions(options)),
                 testserver::Match::Prefix);
    }
    return source;
  }

  // Serves the live presentation's manifest as `options` describe it from
  // now on (a test may change when it turns static while it plays).
  void serveLiveManifest(const testserver::DashLiveManifestOptions& options) {
    auto clock = clock_;
    server_.on("/live/manifest.mpd", testserver::serveDashLiveManifest(options, [clock] { return clock->wallTime(); }));
  }

  // Runs the clock display tick by display tick for `seconds`. Before each
  // tick the downloads the asset has begun (its segments and manifest
  // refreshes) have come back, but for those the server holds for a later
  // tick: what a live stream has made due is in before the clock moves on,
  // however busy the machine. Decoding runs on real threads as well, and a
  // decoder that holds frames back for reordering never reads as caught
  // up: a few milliseconds beside each tick keep the test media's small
  // frames decoded at the clock's pace.
  void runWithDownloads(double seconds) {
    constexpr double kDisplayTick = 1.0 / 30;
    for (double done = 0; done < seconds; done += kDisplayTick) {
      ASSERT_TRUE(waitUntil([this] { return downloadsInFlight() == heldDownloads_->load(); }))
          << "the asset's downloads did not come back";
      clock_->advance(kDisplayTick);
      QNVMediaStateQueue()->sync([] {});
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }

  // Answers the next request for `path` with `body` once the clock's wall
  // time reaches `releaseAt`; until then the clock runs on without it.
  void holdUntilClock(const std::string& path, std::string body, double releaseAt) {
    testserver::Response held;
    held.body = std::move(body);
    held.heldUntil = [clock = clock_, heldDownloads = heldDownloads_, releaseAt, counted = false]() mutable {
      if (!counted) heldDownloads->fetch_add(1);
      counted = true;
      const bool released = clock->wallTime() >= releaseAt;
      if (released) heldDownloads->fetch_sub(1);
      return released;
    };
    server_.enqueue(path, std::move(held));
  }

  static testserver::DashLiveSource liveSource(const std::string& shape, const std::string& id, uint32_t timescale) {
    testserver::DashLiveSource source;
    source.init = std::make_shared<const std::string>(fileText(dashDir() + "/" + shape + "/init-" + id + ".m4s"));
    for (const auto& segment : templateSegments(shape, id)) {
      source.segments.push_back(std::make_shared<const std::string>(fileText(segment.string())));
    }
    source.mediaTimescale = timescale;
    return source;
  }

  QNVItemPlayback playback() const { return {asset_, asset_.get(), clock_.get()}; }

  TempDir dir_;
  std::shared_ptr<QNVDashAsset> asset_;

 private:
  // The asset's segment requests and manifest refresh under way.
  int downloadsInFlight() {
    int count = 0;
    onQueue([&] {
      for (const QNVTrackIndex track : {kQNVVideoTrack, kQNVAudioTrack}) {
        if (asset_->downloadTrackerForTrack(track)->fetchInProgress()) ++count;
      }
      if (asset_->playlistLoader() && asset_->playlistLoader()->hasOutstandingPlaylistRequest()) ++count;
    });
    return count;
  }

  // Requests the server has and holds: answered from the server's handler
  // threads.
  std::shared_ptr<std::atomic<int>> heldDownloads_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace plexora::testing

// The system player over GStreamer, on the manual clock: a generated clip
// (file and loopback server) is drawn frame by frame at its times like
// ffmpeg's decode, after seeks and in play; what cannot be played fails
// the item.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/GStreamerPlayer.h"
#include "platform/media/GStreamerPlayerKit.h"
#include "platform/media/GStreamerPlayerLayer.h"
#include "platform/media/SystemPlayerSeekWait.h"
#include "support/DamagedClips.h"
#include "support/MediaOracle.h"
#include "support/PostedCount.h"
#include "support/RgbPixels.h"
#include "support/TempDir.h"
#include "testserver/RangeFile.h"
#include "testserver/TestServer.h"

namespace plexora::platform {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;
// GStreamer works on its own threads and the loopback server on its own:
// a loaded machine may take long, the clock never waits for them.
constexpr double kWaitSeconds = 60.0;
// Frame times as GStreamer counts them (nanoseconds) and as ffprobe prints
// them (microseconds) agree to within this.
constexpr double kTimeTolerance = 1e-3;
const std::string kClip = "baseline_aac_moov_first.mp4";

std::string mediaPath(const std::string& name) { return std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + name; }

bool waitFor(const std::function<bool()>& done) { return MainLoop::instance().runUntil(done, kWaitSeconds); }

// ffprobe's duration of the clip, in seconds.
double ffprobeDuration(const std::string& path) {
  const std::vector<uint8_t> output = plexora::testing::commandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
  return std::stod(std::string(output.begin(), output.end()));
}

// ffprobe's presentation times of the clip's video frames, in order.
std::vector<double> ffprobeFrameTimes(const std::string& path) {
  const std::vector<uint8_t> output = plexora::testing::commandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + path + "'");
  std::vector<double> times;
  std::istringstream lines(std::string(output.begin(), output.end()));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

testserver::Response gstreamerVideoResponse(std::string body) {
  testserver::Response response;
  response.headers = {{"Content-Type", "video/mp4"}};
  response.body = std::move(body);
  return response;
}

using plexora::testing::clipAfterWrappingBoxLengths;
using plexora::testing::clipFirstPart;
using plexora::testing::clipHeaderThenNoise;
using plexora::testing::damagedClipSourceBytes;
using plexora::testing::Posted;
using plexora::testing::rgbOf;

class GStreamerPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { loadFrames(kClip); }

  // The clip's frames as ffmpeg presents them: their times and pictures.
  void loadFrames(const std::string& clip) {
    times_ = ffprobeFrameTimes(mediaPath(clip));
    oracle_ = plexora::testing::ffmpegFrames(mediaPath(clip), "rgb24", size_t{kWidth} * kHeight * 3);
    ASSERT_FALSE(times_.empty());
    ASSERT_EQ(oracle_.size(), times_.size());
  }

  void TearDown() override {
    if (item_) item_->removeObserver(observation_);
    layer_.reset();
    player_.reset();
    item_.reset();
    DispatchQueue::settle();
  }

  // The kit's objects for `url`, the layer showing the player, and the
  // item's changes recorded.
  void open(const URL& url) {
    GStreamerPlayerKit kit;
    auto item = std::dynamic_pointer_cast<GStreamerPlayerItem>(kit.makePlayerItem(kit.makeURLAsset(url)));
    ASSERT_NE(item, nullptr);
    player_ = std::dynamic_pointer_cast<GStreamerPlayer>(kit.makePlayer(item));
    ASSERT_NE(player_, nullptr);
    layer_ = std::dynamic_pointer_cast<GStreamerPlayerLayer>(kit.makePlayerLayer());
    ASSERT_NE(layer_, nullptr);
    layer_->setPlayer(player_);
    item_ = item;
    observation_ = item_->addObserver([this](const std::string& key) { changes_.push_back(key); });
  }

  void openClip() { open(*URL::fromFilePath(mediaPath(kClip))); }

  bool changed(const std::string& key) const {
    return std::find(changes_.begin(), changes_.end(), key) != changes_.end();
  }

  // Moves the clock to just past frame `index`'s time, waits until the
  // layer shows a frame from then on, and answers that it is this very
  // frame (none later came early) drawn like ffmpeg's.
  void expectFrameAtItsTime(size_t index) {
    SCOPED_TRACE("frame " + std::to_string(index));
    const double target = times_[index] + kTimeTolerance;
    const double now = player_->currentTime().seconds();
    if (target > now) clock_->advance((target - now) / std::max(1.0f, player_->rate()));
    ASSERT_TRUE(waitFor([&] {
      const auto shown = layer_->presentedTime();
      return shown && shown->seconds() > times_[index] - kTimeTolerance;
    }));
    expectShowing(index);
  }

  void expectShowing(size_t index) {
    const auto shown = layer_->presentedTime();
    ASSERT_TRUE(shown.has_value());
    EXPECT_NEAR(shown->seconds(), times_[index], kTimeTolerance);
    const auto image = layer_->presentedImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->pixelWidth(), static_cast<uint32_t>(kWidth));
    ASSERT_EQ(image->pixelHeight(), static_cast<uint32_t>(kHeight));
    const std::vector<uint8_t> drawn = rgbOf(*image);
    EXPECT_GE(plexora::testing::psnr(drawn.data(), oracle_[index].data(), drawn.size()), 35.0);
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ScopedClock scopedClock_{clock_};
  std::vector<double> times_;
  std::vector<std::vector<uint8_t>> oracle_;
  std::shared_ptr<GStreamerPlayerItem> item_;
  std::shared_ptr<GStreamerPlayer> player_;
  std::shared_ptr<GStreamerPlayerLayer> layer_;
  SystemPlayerItem::ObserverToken observation_ = 0;
  std::vector<std::string> changes_;
};

TEST_F(GStreamerPlayerTest, PlaysEveryFrameAtItsTimeToTheEndWithTimeObserversOnTheMainQueue) {
  openClip();
  Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
  ASSERT_TRUE(waitFor([&] { return item_->status() == SystemPlayerItemStatus::kReadyToPlay; }));
  EXPECT_TRUE(changed(kSystemPlayerItemStatusKey));
  EXPECT_TRUE(changed(kSystemPlayerItemDurationKey));
  EXPECT_TRUE(changed(kSystemPlayerItemLikelyToKeepUpKey));
  EXPECT_TRUE(item_->isPlaybackLikelyToKeepUp()) << "a file never waits for data";
  EXPECT_TRUE(changed(kSystemPlayerItemBufferFullKey));
  EXPECT_TRUE(item_->isPlaybackBufferFull()) << "a file is all at hand";
  EXPECT_NEAR(item_->duration().seconds(), 1.0, 0.05);
  EXPECT_EQ(player_->rate(), 0.0f);
  ASSERT_TRUE(waitFor([&] { return layer_->presentedTime().has_value(); }));
  expectShowing(0);

  std::vector<double> ticks;
  const auto observer = player_->addPeriodicTimeObserver(MediaTime::make(1, 4), DispatchQueue::main(),
                                                         [&](MediaTime time) {
                                                           EXPECT_TRUE(DispatchQueue::isMainThread());
                                                           ticks.push_back(time.seconds());
                                                         });
  player_->play();
  EXPECT_EQ(player_->rate(), 1.0f);
  for (size_t frame = 0; frame < times_.size(); ++frame) expectFrameAtItsTime(frame);
  clock_->advance(0.5);
  ASSERT_TRUE(waitFor([&] { return ended.count.load() > 0; }));
  EXPECT_EQ(ended.count.load(), 1);
  EXPECT_EQ(player_->rate(), 0.0f);
  EXPECT_NEAR(player_->currentTime().seconds(), item_->duration().seconds(), 1e-6);
  player_->play();
  EXPECT_EQ(player_->rate(), 0.0f) << "the end refuses play until a seek";

  // Every quarter second of playback, at the quarter.
  ASSERT_GE(ticks.size(), 3u);
  for (size_t tick = 0; tick < 3; ++tick) EXPECT_NEAR(ticks[tick], 0.25 * static_cast<double>(tick + 1), 1e-3);
  player_->removeTimeObserver(observer);
}

TEST_F(GStreamerPlayerTest, SeeksShowTheFrameThereAndPlayGoesOnFromIt) {
  openClip();
  // A file has all its data at hand: no seek makes it wait for more.
  Posted stalled(kAVPlayerItemPlaybackStalledNotification, item_.get());
  ASSERT_TRUE(waitFor([&] { return item_->status() == SystemPlayerItemStatus::kReadyToPlay; }));
  changes_.clear();

  // Paused: the picture of the time sought is shown at once.
  plexora::testing::seekAndWait(*player_, times_[20], kWaitSeconds);
  ASSERT_TRUE(waitFor([&] {
    const auto shown = layer_->presentedTime();
    return shown && std::abs(shown->seconds() - times_[20]) < kTimeTolerance;
  }));
  expectShowing(20);
  EXPECT_NEAR(player_->currentTime().seconds(), times_[20], kTimeTolerance);

  player_->play();
  for (size_t frame = 21; frame < 25; ++frame) expectFrameAtItsTime(frame);

  // Back while playing: from the frame there on, at their times.
  plexora::testing::seekAndWait(*player_, times_[5], kWaitSeconds);
  EXPECT_EQ(player_->rate(), 1.0f);
  for (size_t frame = 5; frame < 9; ++frame) expectFrameAtItsTime(frame);

  // Twice the speed: the clip's time runs twice as fast as the clock.
  player_->setRate(2.0f);
  ASSERT_TRUE(waitFor([&] { return !item_->isSeeking(); }));
  for (size_t frame = 12; frame < 20; frame += 2) expectFrameAtItsTime(frame);
  // GStreamer reads its time no further than its sinks have buffers.
  const double before = player_->currentTime().seconds();
  clock_->advance(0.1);
  ASSERT_TRUE(waitFor([&] { return player_->currentTime().seconds() - before > 0.2 - kTimeTolerance; }));
  EXPECT_NEAR(player_->currentTime().seconds() - before, 0.2, kTimeTolerance);

  player_->pause();
  EXPECT_EQ(player_->rate(), 0.0f);
  const double pausedAt = player_->currentTime().seconds();
  clock_->advance(0.3);
  EXPECT_NEAR(player_->currentTime().seconds(), pausedAt, kTimeTolerance);

  DispatchQueue::settle();
  EXPECT_EQ(stalled.count.load(), 0);
  EXPECT_FALSE(changed(kSystemPlayerItemLikelyToKeepUpKey)) << "a file never waits for data";
  EXPECT_TRUE(item_->isPlaybackLikelyToKeepUp());
}

TEST_F(GStreamerPlayerTest, AClipFromTheLoopbackServerBuffersThenPlaysToTheEnd) {
  testserver::TestServer server;
  server.start();
  std::ifstream file(mediaPath(kClip), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  testserver::Response clip;
  clip.headers = {{"Content-Type", "video/mp4"}};
  clip.body = bytes;
  server.on("/ad.mp4", clip);

  open(*URL::parse(server.url("ad.mp4")));
  Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
  ASSERT_TRUE(waitFor([&] {
    return item_->status() == SystemPlayerItemStatus::kReadyToPlay && item_->isPlaybackLikelyToKeepUp();
  }));
  EXPECT_TRUE(changed(kSystemPlayerItemLikelyToKeepUpKey));
  EXPECT_TRUE(changed(kSystemPlayerItemBufferFullKey)) << "the buffer filled as GStreamer said";
  EXPECT_TRUE(item_->isPlaybackBufferFull());
  EXPECT_NEAR(item_->duration().seconds(), 1.0, 0.05);

  player_->setMuted(true);
  player_->setVolume(0.5f);
  EXPECT_TRUE(player_->isMuted());
  EXPECT_EQ(player_->volume(), 0.5f);
  player_->play();
  for (size_t frame = 0; frame < times_.size(); frame += 3) expectFrameAtItsTime(frame);
  clock_->advance(0.5);
  ASSERT_TRUE(waitFor([&] { return ended.count.load() > 0; }));
  EXPECT_FALSE(server.requests().empty());
  EXPECT_FALSE(item_->error().has_value());
}

TEST_F(GStreamerPlayerTest, WhatCannotBePlayedFailsTheItem) {
  testserver::TestServer server;
  server.start();
  server.on("/text", testserver::Response::text(200, "no video here, only words"));
  server.on("/undecodable.mp4",
            gstreamerVideoResponse(clipHeaderThenNoise(damagedClipSourceBytes(mediaPath("twelve_seconds.mp4")))));
  const std::string wrapping = clipAfterWrappingBoxLengths(damagedClipSourceBytes(mediaPath(kClip)));
  server.on("/wrapping.mp4", gstreamerVideoResponse(wrapping));
  plexora::testing::TempDir directory;
  const std::string wrappingFile = directory / "wrapping.mp4";
  std::ofstream(wrappingFile, std::ios::binary) << wrapping;
  // A movie box whose length runs 1,000 bytes past the file's end, and one
  // whose 64-bit length wraps the offsets.
  const std::string pastEnd = damagedClipSourceBytes(mediaPath("moov_past_end.mp4"));
  server.on("/past-end.mp4", gstreamerVideoResponse(pastEnd));
  std::string wrappingMovie = damagedClipSourceBytes(mediaPath("moov_past_end.mp4"));
  const std::size_t movie = wrappingMovie.find("moov");
  ASSERT_NE(movie, std::string::npos);
  wrappingMovie.replace(movie - 4, 8, std::string("\0\0\0\1moov\xff\xff\xff\xff\xff\xff\xff\xf0", 16));
  server.on("/wrapping-movie.mp4", gstreamerVideoResponse(wrappingMovie));
  const std::string wrappingMovieFile = directory / "wrapping-movie.mp4";
  std::ofstream(wrappingMovieFile, std::ios::binary) << wrappingMovie;
  const struct {
    const char* name;
    std::string url;
    // Failed by the player itself, as damaged, before the demuxer reads on.
    bool damaged = false;
  } cases[] = {
      {"missing file", "file:///nonexistent/plexora/ad.mp4"},
      {"text body", server.url("text")},
      {"not found", server.url("missing.mp4")},
      // Downloaded whole (the buffer fills), and nothing in it plays.
      {"a header then noise", server.url("undecodable.mp4")},
      // Box lengths that bring a reader back to the first byte: it must
      // not go round them for ever.
      {"lengths that wrap, from the server", server.url("wrapping.mp4"), true},
      {"lengths that wrap, from a file", URL::fromFilePath(wrappingFile)->absoluteString(), true},
      {"a movie box past the end, from the server", server.url("past-end.mp4"), true},
      {"a movie box past the end, from a file", URL::fromFilePath(mediaPath("moov_past_end.mp4"))->absoluteString(),
       true},
      {"a movie box's length that wraps, from the server", server.url("wrapping-movie.mp4"), true},
      {"a movie box's length that wraps, from a file", URL::fromFilePath(wrappingMovieFile)->absoluteString(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    changes_.clear();
    open(*URL::parse(c.url));
    bool likelyToKeepUp = false;
    const auto likely = item_->addObserver([&](const std::string&) {
      likelyToKeepUp = likelyToKeepUp || item_->isPlaybackLikelyToKeepUp();
    });
    Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
    player_->play();
    ASSERT_TRUE(waitFor([&] { return item_->status() == SystemPlayerItemStatus::kFailed; }));
    item_->removeObserver(likely);
    EXPECT_TRUE(changed(kSystemPlayerItemStatusKey));
    ASSERT_TRUE(item_->error().has_value());
    EXPECT_FALSE(item_->error()->localizedDescription().empty());
    if (c.damaged) {
      EXPECT_EQ(item_->error()->domain(), kGStreamerPlayerErrorDomain);
      EXPECT_EQ(item_->error()->code(), kGStreamerPlayerErrorDamaged);
      EXPECT_EQ(item_->error()->localizedDescription(), kGStreamerDamagedMessage);
    }
    EXPECT_EQ(player_->error(), item_->error());
    EXPECT_EQ(player_->rate(), 0.0f);
    EXPECT_EQ(failed.count.load(), 0) << "it never was ready to play";
    EXPECT_FALSE(likelyToKeepUp) << "nothing that cannot play is likely to keep up";

    // The asset's own load fails alike.
    std::atomic<bool> loaded{false};
    const auto asset = std::dynamic_pointer_cast<SystemPlayerAsset>(item_->asset());
    asset->loadValuesAsynchronouslyForKeys({"duration"}, [&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded.load(); }));
    ASSERT_TRUE(asset->error().has_value());
    if (c.damaged) EXPECT_EQ(asset->error()->code(), kGStreamerPlayerErrorDamaged);
    item_->removeObserver(observation_);
  }
}

TEST_F(GStreamerPlayerTest, AStreamPlaysToItsEndOnlyWhenItsDataLastsItsDuration) {
  testserver::TestServer server;
  server.start();
  const std::string twelve = damagedClipSourceBytes(mediaPath("twelve_seconds.mp4"));
  server.on("/whole.mp4", gstreamerVideoResponse(twelve));
  // Its header first, then about two of its twelve seconds.
  server.on("/cut.mp4", gstreamerVideoResponse(clipFirstPart(twelve, 1.0 / 6)));
  const auto file = [](const char* name) { return URL::fromFilePath(mediaPath(name))->absoluteString(); };
  const struct {
    const char* name;
    std::string url;
    bool whole;
  } cases[] = {
      // Real clips whose last samples end a little off the duration given:
      // a track that ends first, an edit list, reordered frames, a rate
      // that is no whole number.
      {"baseline", file("baseline_aac_moov_first.mp4"), true},
      {"audio longer", file("audio_longer.mp4"), true},
      {"audio shorter", file("audio_shorter.mp4"), true},
      {"edit cut", file("edit_cut.mp4"), true},
      {"edit delay", file("edit_delay.mp4"), true},
      {"b-frames", file("main_bframes.mp4"), true},
      {"59.94 frames a second", file("fps59_94.mp4"), true},
      {"twelve seconds from the server", server.url("whole.mp4"), true},
      {"the first sixth of twelve seconds from the server", server.url("cut.mp4"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    changes_.clear();
    open(*URL::parse(c.url));
    Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
    Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
    ASSERT_TRUE(waitFor([&] { return item_->status() == SystemPlayerItemStatus::kReadyToPlay; }));
    const double duration = item_->duration().seconds();
    player_->play();
    // The clock moves as a real one would, a little at a time, so the
    // stream ends where its data does.
    const auto over = [&] { return ended.count.load() + failed.count.load() > 0; };
    for (int step = 0; step < 1000 && !over(); ++step) {
      clock_->advance(0.02);
      MainLoop::instance().runUntil(over, 0.01);
    }
    ASSERT_TRUE(waitFor(over));
    clock_->advance(1.0);
    DispatchQueue::settle();
    if (c.whole) {
      EXPECT_EQ(ended.count.load(), 1);
      EXPECT_EQ(failed.count.load(), 0);
      EXPECT_FALSE(item_->error().has_value()) << item_->error()->localizedDescription();
      EXPECT_NEAR(player_->currentTime().seconds(), duration, 1e-6);
    } else {
      EXPECT_EQ(ended.count.load(), 0) << "it did not play to its end";
      EXPECT_EQ(failed.count.load(), 1);
      EXPECT_EQ(item_->status(), SystemPlayerItemStatus::kFailed);
      ASSERT_TRUE(item_->error().has_value());
      EXPECT_EQ(item_->error()->domain(), kGStreamerPlayerErrorDomain);
      EXPECT_EQ(item_->error()->code(), kGStreamerPlayerErrorDataEnded);
      EXPECT_NEAR(duration, 12.0, 0.1) << "the header tells the whole clip's duration";
      EXPECT_LT(player_->currentTime().seconds(), duration / 2) << "it stands where its data ended";
      EXPECT_EQ(player_->rate(), 0.0f);
    }
    item_->removeObserver(observation_);
  }
}

// Edit lists GStreamer's MP4 demuxer does not follow as they stand: a cut
// made as `ffmpeg -ss 1.0 -i clip -c copy` makes it (7 s from media 1.0 s;
// from a server the demuxer stopped reading where the media time reached
// the movie's duration), one edit from a leading picture of an open group
// of pictures (2 s from media 1.0 s). Each shows what ffmpeg presents
// (every third frame and the last, each at its time, the same picture),
// the cut's first after a jump into its group of pictures and the leading
// pictures decoded from the key frame before them, and ends once with no
// failure.
TEST_F(GStreamerPlayerTest, AnEditedMovieShowsWhatItsEditsShowAndEndsOnce) {
  testserver::TestServer server;
  server.start();
  const struct {
    const char* clip;
    double duration;
  } clips[] = {
      {"copy_cut_1s.mp4", 7.0},
      {"open_gop_edit_on_leading_frame.mp4", 2.0},
  };
  constexpr double kFrameSeconds = 1.0 / 30;
  for (const auto& c : clips) {
    SCOPED_TRACE(c.clip);
    loadFrames(c.clip);
    // The edits' shape as ffprobe sees it: one frame each 1/30 s over the
    // edits' duration.
    EXPECT_NEAR(ffprobeDuration(mediaPath(c.clip)), c.duration, kTimeTolerance);
    ASSERT_EQ(times_.size(), static_cast<size_t>(std::lround(c.duration / kFrameSeconds)));
    EXPECT_NEAR(times_.front(), 0.0, kTimeTolerance);
    EXPECT_NEAR(times_.back(), c.duration - kFrameSeconds, kTimeTolerance);
    std::ifstream file(mediaPath(c.clip), std::ios::binary);
    server.on(std::string("/") + c.clip,
              testserver::serveRangeFile(std::make_shared<const std::string>(std::istreambuf_iterator<char>(file),
                                                                             std::istreambuf_iterator<char>())));
    for (const bool fromServer : {false, true}) {
      SCOPED_TRACE(fromServer ? "from the server" : "from a file");
      changes_.clear();
      open(fromServer ? *URL::parse(server.url(c.clip)) : *URL::fromFilePath(mediaPath(c.clip)));
      Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
      Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
      // From the server, once the whole clip is buffered: no stall comes
      // between two frames.
      ASSERT_TRUE(waitFor([&] {
        return item_->status() == SystemPlayerItemStatus::kReadyToPlay && (!fromServer || item_->isPlaybackBufferFull());
      }));
      EXPECT_NEAR(item_->duration().seconds(), c.duration, kTimeTolerance);
      player_->play();
      // Frame after frame until one is not shown as it should be.
      const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
      const int partsBefore = result->total_part_count();
      for (size_t frame = 0; frame < times_.size() && result->total_part_count() == partsBefore; ++frame) {
        if (frame % 3 == 0 || frame + 1 == times_.size()) expectFrameAtItsTime(frame);
      }
      clock_->advance(0.5);
      EXPECT_TRUE(waitFor([&] { return ended.count.load() + failed.count.load() > 0; }));
      clock_->advance(1.0);
      DispatchQueue::settle();
      EXPECT_EQ(ended.count.load(), 1);
      EXPECT_EQ(failed.count.load(), 0);
      EXPECT_FALSE(item_->error().has_value()) << item_->error()->localizedDescription();
      EXPECT_NEAR(player_->currentTime().seconds(), c.duration, kTimeTolerance);
      item_->removeObserver(observation_);
    }
  }
}

TEST_F(GStreamerPlayerTest, TheAssetLearnsDurationAndSizeAndTheKitIsTheDefault) {
  GStreamerPlayerKit kit;
  const auto asset = std::dynamic_pointer_cast<SystemPlayerAsset>(kit.makeURLAsset(*URL::fromFilePath(mediaPath(kClip))));
  ASSERT_NE(asset, nullptr);
  std::atomic<bool> loaded{false};
  asset->loadValuesAsynchronouslyForKeys({"duration"}, [&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded.load(); }));
  EXPECT_FALSE(asset->error().has_value());
  EXPECT_NEAR(asset->duration().seconds(), 1.0, 0.05);
  EXPECT_EQ(asset->naturalSize(), (Size{kWidth, kHeight}));
  // Of an edited movie, the presentation's duration: its edits' (an empty
  // one between two included), or its header's where that ends first.
  for (const auto& [clip, duration] : {std::pair{"numbered_empty_between.mp4", 2.5},
                                       std::pair{"numbered_header_short.mp4", 2.0}}) {
    SCOPED_TRACE(clip);
    const auto edited = kit.makeURLAsset(*URL::fromFilePath(mediaPath(clip)));
    std::atomic<bool> done{false};
    edited->loadValuesAsynchronouslyForKeys({"duration"}, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_NEAR(edited->duration().seconds(), duration, 1e-3);
  }

  EXPECT_NE(std::dynamic_pointer_cast<GStreamerPlayerKit>(SystemPlayerKit::installed()), nullptr);
  struct OtherAsset final : PlayerAsset {
    void loadValuesAsynchronouslyForKeys(const std::vector<std::string>&, std::function<void()>) override {}
    MediaTime duration() const override { return MediaTime::zero(); }
    void cancelLoading() override {}
  };
  EXPECT_EQ(kit.makePlayerItem(std::make_shared<OtherAsset>()), nullptr) << "only its own assets";
  EXPECT_EQ(kit.makePlayer(nullptr), nullptr);
}

}  // namespace
}  // namespace plexora::platform

// DASH presentations that ffmpeg made, served by the loopback server and
// played through the engine's player and layer on the manual clock, as a
// host that creates the asset plays them: pictures against ffmpeg's decode
// of the same representation, audio against ffprobe's packets, seeks, a
// live stream whose window moves on, and servers that fail a segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/DecompressionSession.h"
#include "support/MediaOracle.h"
#include "support/PostedCount.h"
#include "support/RgbPixels.h"
#include "testserver/DashLiveManifest.h"
#include "testserver/DashLiveSegments.h"
#include "testserver/RangeFile.h"
#include "util/qnv/audio/QNVAudioQueue.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/dash/QNVDashAssetTestAccess.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/player/QNVSynchronousPlayer.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/support/QNVClipPlayback.h"

namespace plexora {
namespace {

using testing::onQueue;
using testing::Posted;
using testing::waitUntil;

using testing::dashDir;
using testing::fileText;
using testing::kHeight;
using testing::kMinimumPsnr;
using testing::kWidth;
using testing::playbackConfig;
using testing::PlayingDashPlayer;
using testing::representationFile;
using testing::templateSegments;

class QNVDashPlayerPlaybackTest : public testing::DashPlayerFixture {
 protected:
  QNVDashPlayerPlaybackTest() : DashPlayerFixture("dash-playback-test") {}

  // Plays the loaded asset to its end: every frame of the video
  // representation as ffmpeg shows it, its audio as ffprobe lists it, no
  // failure and one end.
  void expectPlaysLikeFfmpeg(const std::string& shape, const char* videoId, const char* audioId) {
    const std::string video = representationFile(shape, videoId, dir_.path());
    const testing::QNVPlayedClip played = testing::playItem(playback(), video, kWidth, kHeight);
    ASSERT_FALSE(played.framePsnr.empty()) << "ffmpeg shows no frame of " << video;
    for (size_t frame = 0; frame < played.framePsnr.size(); ++frame) {
      EXPECT_GE(played.framePsnr[frame], kMinimumPsnr) << "frame " << frame;
    }
    EXPECT_EQ(played.failures, 0);
    EXPECT_EQ(played.ends, 1);
    testing::expectAudioLikeFfprobe(representationFile(shape, audioId, dir_.path()), played);
  }
};

// The index of the oracle frame the picture drawn is closest to: frames of
// the test pattern next to each other may all pass the PSNR bar.
size_t closestFrame(const std::vector<uint8_t>& drawn, const std::vector<std::vector<uint8_t>>& oracle) {
  size_t closest = 0;
  double closestPsnr = -1;
  for (size_t frame = 0; frame < oracle.size(); ++frame) {
    const double psnr = testing::psnr(drawn.data(), oracle[frame].data(), drawn.size());
    if (psnr > closestPsnr) {
      closestPsnr = psnr;
      closest = frame;
    }
  }
  return closest;
}

// Every frame ffmpeg shows of the representation played, at its time, every
// audio packet at its time, and one end: B-frames behind an edit list,
// audio segments that do not line up with the video's, and a list whose
// segments last longer than its @duration says.
struct OnDemandCase {
  const char* shape;
  const char* videoId;
  const char* audioId;  // null for a presentation without audio
};

class QNVDashOnDemandPlaybackTest : public QNVDashPlayerPlaybackTest,
                                    public ::testing::WithParamInterface<OnDemandCase> {};

TEST_P(QNVDashOnDemandPlaybackTest, PlaysLikeFfmpeg) {
  const OnDemandCase& c = GetParam();
  serve(c.shape);
  loadAsset(std::string("/dash/") + c.shape + "/manifest.mpd");
  const std::string video = representationFile(c.shape, c.videoId, dir_.path());
  const testing::QNVPlayedClip played = testing::playItem(playback(), video, kWidth, kHeight);
  ASSERT_FALSE(played.framePsnr.empty()) << "ffmpeg shows no frame of " << video;
  for (size_t frame = 0; frame < played.framePsnr.size(); ++frame) {
    EXPECT_GE(played.framePsnr[frame], kMinimumPsnr) << "frame " << frame;
    EXPECT_EQ(played.frameRepresentations[frame], c.videoId) << "frame " << frame;
  }
  EXPECT_EQ(played.failures, 0);
  EXPECT_EQ(played.ends, 1);
  if (c.audioId != nullptr) {
    testing::expectAudioLikeFfprobe(representationFile(c.shape, c.audioId, dir_.path()), played);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, QNVDashOnDemandPlaybackTest,
                         ::testing::Values(OnDemandCase{"bframes_base", "0", "1"},
                                           OnDemandCase{"switch_base", "0", "2"},
                                           OnDemandCase{"bframes_template", "0", "1"},
                                           OnDemandCase{"switch_template", "0", "2"},
                                           OnDemandCase{"switch_list", "0", "2"},
                                           OnDemandCase{"switch_list_timeline", "0", "2"},
                                           OnDemandCase{"bframes_list_timeline", "0", "1"},
                                           OnDemandCase{"long_segments_list", "0", nullptr}),
                         [](const auto& info) { return std::string(info.param.shape); });

// A SegmentList that gives no @timescale counts in seconds, as packagers
// that leave it out mean: ffmpeg's list with its times written in seconds
// loads, and plays like ffmpeg to one end.
TEST_F(QNVDashPlayerPlaybackTest, AListWithoutATimescalePlaysLikeFfmpeg) {
  serve("switch_list");
  std::string manifest = fileText(dashDir() + "/switch_list/manifest.mpd");
  const std::string inMicroseconds = "timescale=\"1000000\" duration=\"1000000\"";
  size_t rewritten = 0;
  for (size_t at = manifest.find(inMicroseconds); at != std::string::npos; at = manifest.find(inMicroseconds, at)) {
    manifest.replace(at, inMicroseconds.size(), "duration=\"1\"");
    ++rewritten;
  }
  // Both video representations and the audio.
  ASSERT_EQ(rewritten, 3U) << manifest;
  server_.on("/dash/switch_list/seconds.mpd", testserver::Response::text(200, manifest));
  loadAsset("/dash/switch_list/seconds.mpd");
  onQueue([this] { EXPECT_DOUBLE_EQ(asset_->duration().seconds(), 4.0); });
  expectPlaysLikeFfmpeg("switch_list", "0", "2");
}

// A manifest handed over without its URL whose template texts are whole
// URLs: each forms its URL without a base, and the stream plays like ffmpeg
// to one end. A relative BaseURL beside them, which nothing could resolve,
// names no URL of theirs and stops nothing.
TEST_F(QNVDashPlayerPlaybackTest, AnInlineTemplateOfWholeUrlsPlaysLikeFfmpeg) {
  struct Row {
    const char* name;
    // Written before each SegmentTemplate, inside its Representation.
    const char* beforeTemplate;
  };
  const Row rows[] = {
      {"no BaseURL", ""},
      {"a relative BaseURL", "<BaseURL>seg/</BaseURL>"},
  };
  serve("switch_template");
  const std::string folder = server_.url("/dash/switch_template/");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string manifest = fileText(dashDir() + "/switch_template/manifest.mpd");
    size_t rewritten = 0;
    for (const std::string attribute : {"initialization=\"", "media=\""}) {
      for (size_t at = manifest.find(attribute); at != std::string::npos; at = manifest.find(attribute, at + 1)) {
        manifest.insert(at + attribute.size(), folder);
        ++rewritten;
      }
    }
    // Both texts of both video representations and of the audio.
    ASSERT_EQ(rewritten, 6U) << manifest;
    const std::string templateStart = "<SegmentTemplate";
    size_t templates = 0;
    for (size_t at = manifest.find(templateStart); at != std::string::npos;
         at = manifest.find(templateStart, at + std::string_view(row.beforeTemplate).size() + 1)) {
      manifest.insert(at, row.beforeTemplate);
      ++templates;
    }
    ASSERT_EQ(templates, 3U) << manifest;
    loadInlineAsset(manifest);
    std::optional<platform::Error> refusal;
    onQueue([&] { asset_->statusOfValueForKey("duration", &refusal); });
    ASSERT_FALSE(refusal) << refusal->localizedDescription();
    expectPlaysLikeFfmpeg("switch_template", "0", "2");
    onQueue([this] { asset_.reset(); });
  }
}

// A list whose @duration says its segments are longer than they are ends
// with the presentation, not where the list would: the asset's duration is
// the presentation's.
TEST_F(QNVDashPlayerPlaybackTest, AListOfShorterSegmentsThanItSaysLastsAsLongAsThePresentation) {
  serve("overlong_duration_list");
  loadAsset("/dash/overlong_duration_list/manifest.mpd");
  onQueue([this] { EXPECT_NEAR(asset_->duration().seconds(), 3.0, 1e-3); });
}

// A static list of no segments has nothing to load: its load ends failed,
// saying why, and played it posts no end it never reached.
TEST_F(QNVDashPlayerPlaybackTest, AStaticListOfNoSegmentsFailsInsteadOfEnding) {
  server_.on("/dash/empty/manifest.mpd",
             testserver::Response::text(
                 200, "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                      "mediaPresentationDuration=\"PT4S\"><Period><AdaptationSet><Representation id=\"v\" "
                      "mimeType=\"video/mp4\"><SegmentList duration=\"2\"><Initialization sourceURL=\"i.mp4\"/>"
                      "</SegmentList></Representation></AdaptationSet></Period></MPD>"));
  loadAsset("/dash/empty/manifest.mpd");
  onQueue([this] {
    std::optional<platform::Error> error;
    EXPECT_EQ(asset_->statusOfValueForKey("duration", &error), kQNVKeyValueStatusFailed);
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("Video representation \"v\" lists no segments"), std::string::npos)
        << error->localizedDescription();
  });
  Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
  PlayingDashPlayer playing(asset_);
  for (int tick = 0; tick < 60; ++tick) {
    clock_->advance(1.0 / 30);
    QNVMediaStateQueue()->sync([] {});
  }
  EXPECT_EQ(ends.count.load(), 0);
  EXPECT_EQ(playing.player()->status(), kQNVPlayerStatusFailed);
}

// A movie fragment random-access box ('mfra': an index without entries and
// the box's own size at its end), as a muxer writes after the fragments.
std::string fragmentRandomAccessBox(uint32_t trackId) {
  std::string box;
  const auto u32 = [&box](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) box.push_back(static_cast<char>((value >> shift) & 0xFF));
  };
  u32(48);
  box += "mfra";
  u32(24);
  box += "tfra";
  u32(0);  // version and flags
  u32(trackId);
  u32(0);  // field lengths
  u32(0);  // entries
  u32(16);
  box += "mfro";
  u32(0);
  u32(48);
  return box;
}

// Boxes after the range the segment index covers are allowed in a file:
// the presentation plays to its end as ffmpeg plays the files, and the
// index is taken as right.
TEST_F(QNVDashPlayerPlaybackTest, BoxesAfterTheIndexedRangePlayLikeFfmpeg) {
  constexpr const char* kShape = "switch_base";
  for (const auto& entry : std::filesystem::directory_iterator(dashDir() + "/" + kShape)) {
    const std::string name = entry.path().filename().string();
    std::string bytes = fileText(entry.path().string());
    if (name.ends_with(".mp4")) bytes += fragmentRandomAccessBox(1);
    server_.on(std::string("/dash/") + kShape + "/" + name,
               testserver::serveRangeFile(std::make_shared<const std::string>(std::move(bytes)), {}));
  }
  loadAsset(std::string("/dash/") + kShape + "/manifest.mpd");
  expectPlaysLikeFfmpeg(kShape, "0", "2");
}

// A segment the server fails tells the owner (a stop notice or a warning)
// within a bounded time and leaves the player where it was: its time never
// runs on past the media that arrived, however long the clock runs. None
// hangs the player or its teardown.
TEST_F(QNVDashPlayerPlaybackTest, AFailedSegmentReachesTheOwner) {
  using testserver::RangeFault;
  struct Case {
    const char* name;
    RangeFault fault;
    // The end of the video that arrived: the first segment's (1.5 s), or
    // with half the failed one's bytes, less than half of it (its key
    // frame, the largest, comes first).
    double mediaEnd;
  };
  const Case cases[] = {{"404", RangeFault::kNotFound, 1.5},
                        {"500", RangeFault::kServerError, 1.5},
                        {"dropped mid-body", RangeFault::kDropMidBody, 2.25},
                        {"truncated", RangeFault::kTruncated, 2.25}};
  // The player asks whether to stall every 0.2 s of its clock.
  constexpr double kStallCheckInterval = 0.2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second video segment of the template presentation.
    serve("bframes_template", "seg-0-23040.m4s", c.fault);
    loadAsset("/dash/bframes_template/manifest.mpd");
    Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    Posted warnings(kQNVAssetWarning, asset_.get());
    PlayingDashPlayer playing(asset_);
    const auto& player = playing.player();
    EXPECT_TRUE(waitUntil([&] {
      clock_->advance(1.0 / 60);
      return failures.count.load() + warnings.count.load() > 0;
    }));
    EXPECT_LT(player->currentTime().seconds(), 3.0) << "nothing played past the missing segment";
    double latest = 0;
    for (int tick = 0; tick < 6 * 60; ++tick) {
      clock_->advance(1.0 / 60);
      QNVMediaStateQueue()->sync([] {});
      latest = std::max(latest, player->currentTime().seconds());
    }
    EXPECT_LE(latest, c.mediaEnd + kStallCheckInterval) << "six seconds of the clock after the fault";
    playing.stop();
    onQueue([this] { asset_.reset(); });
  }
}

// A segment the server fails is told to the owner once, whether the fault
// lands before the player has the item (the first segment, awaited before
// the hand-over) or while it plays (the second).
TEST_F(QNVDashPlayerPlaybackTest, AFaultIsToldOnceBeforeOrAfterTheHandOver) {
  using testserver::RangeFault;
  const struct {
    const char* name;
    const char* faulty;
    RangeFault fault;
    bool failedBeforeHandOver;
  } cases[] = {{"404 before", "seg-0-0.m4s", RangeFault::kNotFound, true},
               {"500 before", "seg-0-0.m4s", RangeFault::kServerError, true},
               {"dropped before", "seg-0-0.m4s", RangeFault::kDropMidBody, true},
               {"404 while playing", "seg-0-23040.m4s", RangeFault::kNotFound, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve("bframes_template", c.faulty, c.fault);
    // The owner listens from the start: the first segment may fail before
    // the load completes.
    asset_ = QNVDashAsset::initWithConfig(
        playbackConfig(), "", platform::URL::parse(server_.url("/dash/bframes_template/manifest.mpd")), nullptr);
    asset_->resourceLoader()->setDelegate(fetcher_, platform::DispatchQueue::global(), std::string("dash-video"),
                                          std::nullopt, std::nullopt);
    Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    asset_->loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { loaded->store(true); });
    ASSERT_TRUE(waitUntil([&] { return loaded->load(); }));
    const auto assetFailed = [this] {
      bool failed = false;
      onQueue([&] { failed = asset_->status() == kQNVAssetStatusFailed; });
      return failed;
    };
    if (c.failedBeforeHandOver) ASSERT_TRUE(waitUntil(assetFailed));
    PlayingDashPlayer playing(asset_);
    EXPECT_TRUE(waitUntil([&] {
      clock_->advance(1.0 / 60);
      return assetFailed();
    }));
    for (int tick = 0; tick < 60; ++tick) {
      clock_->advance(1.0 / 60);
      QNVMediaStateQueue()->sync([] {});
    }
    EXPECT_EQ(failures.count.load(), 1);
    if (c.failedBeforeHandOver) {
      EXPECT_EQ(playing.player()->status(), kQNVPlayerStatusFailed) << "the player still fails with the item";
    }
    playing.stop();
    onQueue([this] { asset_.reset(); });
  }
}

// Video the decoder reads but cannot show (High 4:4:4 Predictive, whose
// pictures are not 4:2:0), segmented or in one fragmented file: the player
// fails with the decoder's error, which names the profile refused, and its
// owner hears it once, as a failure notice, and never as an end, however
// long the clock runs on.
TEST_F(QNVDashPlayerPlaybackTest, UndecodableVideoIsToldOnceAsAFailure) {
  for (const char* shape : {"high444_template", "high444_base"}) {
    SCOPED_TRACE(shape);
    serve(shape);
    loadAsset(std::string("/dash/") + shape + "/manifest.mpd");
    Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
    PlayingDashPlayer playing(asset_);
    const auto& player = playing.player();
    ASSERT_TRUE(waitUntil([&] {
      clock_->advance(1.0 / 60);
      return player->status() == kQNVPlayerStatusFailed;
    }));
    // Past the presentation's two seconds.
    for (int tick = 0; tick < 4 * 60; ++tick) {
      clock_->advance(1.0 / 60);
      QNVMediaStateQueue()->sync([] {});
    }
    EXPECT_EQ(failures.count.load(), 1);
    EXPECT_EQ(ends.count.load(), 0);
    EXPECT_EQ(player->status(), kQNVPlayerStatusFailed);
    const std::optional<platform::Error> error = player->error();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), kQNVGLDecompressionErrorDomain);
    EXPECT_EQ(error->code(), platform::kDecompressionSessionUnsupportedPixelFormat);
    EXPECT_NE(error->localizedDescription().find("H.264 High 4:4:4 Predictive video cannot be decoded"),
              std::string::npos)
        << error->localizedDescription();
    playing.stop();
    onQueue([this] { asset_.reset(); });
  }
}

// A segment that never comes: the player plays the first segment, stalls
// before the missing one however long the clock runs on, and the asset and
// player still go away at once.
TEST_F(QNVDashPlayerPlaybackTest, ASegmentThatNeverComesStallsWithoutHanging) {
  serve("bframes_template", "seg-0-23040.m4s", testserver::RangeFault::kNeverAnswers);
  loadAsset("/dash/bframes_template/manifest.mpd");
  PlayingDashPlayer playing(asset_);
  const auto& player = playing.player();
  // The first segment arrives in real time: the clock runs on tick by tick
  // until it plays, however many ticks its download outlasts.
  ASSERT_TRUE(waitUntil([&] {
    clock_->advance(1.0 / 60);
    return player->currentTime().seconds() > 0.5;
  })) << "the first segment played";
  // Past the presentation's three seconds, had it not stalled.
  for (int tick = 0; tick < 4 * 60; ++tick) {
    clock_->advance(1.0 / 60);
    QNVMediaStateQueue()->sync([] {});
  }
  EXPECT_LE(player->currentTime().seconds(), 1.6) << "no frame of the missing segment";
  const auto started = std::chrono::steady_clock::now();
  playing.stop();
  onQueue([this] { asset_.reset(); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A live stream on the manual clock's wall time: one-second segments, a
// ten-second window. Playback stays near the live edge while the window
// moves on past every entry the first manifest listed, stalls on a
// segment that comes late and goes on once it has come.
TEST_F(QNVDashPlayerPlaybackTest, LivePlaysAtTheEdgeAsTheWindowMovesOn) {
  testserver::DashLiveManifestOptions options;
  options.availabilityStartTime = clock_->wallTime() - 20;
  options.segmentSeconds = 1;
  options.timeShiftBufferSeconds = 10;
  options.minimumUpdatePeriodSeconds = 1;
  options.videoRepresentations = {{"v1", 400'000}};
  options.withAudio = false;
  const testserver::DashLiveSource source = serveLiveStream(options);

  QNVDashAssetConfig config = playbackConfig();
  config.segmentsFromEndToStartPrefetch = 3;
  config.segmentsFromEndToStartUpdate = 3;
  loadAsset("/live/manifest.mpd", config);
  Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
  PlayingDashPlayer playing(asset_);
  const auto& player = playing.player();
  const auto& layer = playing.layer();

  runWithDownloads(2);
  const double start = player->currentTime().seconds();
  runWithDownloads(12);
  EXPECT_NEAR(player->currentTime().seconds() - start, 12.0, 1.5) << "played as the clock ran";
  layer->dispatchSyncOnRenderingThread([] {});
  EXPECT_NE(layer->presentedImage(), nullptr);

  // The segment after the edge (on the segments' grid, which starts with
  // the stream) comes 6 s late.
  const double edge =
      options.availabilityStartTime +
      (std::floor((clock_->wallTime() - options.availabilityStartTime) / options.segmentSeconds) + 1) *
          options.segmentSeconds;
  const auto late = static_cast<uint64_t>(std::llround(edge * 1000));
  const auto segment = testserver::dashLiveSegment(source, options, late);
  ASSERT_TRUE(segment.has_value());
  holdUntilClock("/live/v1/" + std::to_string(late) + ".m4s", *segment, edge + options.segmentSeconds + 6);
  const double beforeLate = player->currentTime().seconds();
  runWithDownloads(12);
  EXPECT_LT(player->currentTime().seconds(), beforeLate + 12 - 2.0) << "stood while the segment was late";
  EXPECT_GT(player->currentTime().seconds(), beforeLate + 2.0) << "went on after the late segment";
  EXPECT_EQ(failures.count.load(), 0);
}

// A live stream whose manifest refreshes fail from some point on: the
// player runs out of segments, and the owner hears of it once the refreshes
// have failed long enough: that the stream ran dry when the dry notices are
// on, else that it failed. Nothing is silent for good.
TEST_F(QNVDashPlayerPlaybackTest, LiveManifestThatStopsComingIsReported) {
  const struct {
    const char* name;
    int32_t staleThreshold;
    bool dry;
  } cases[] = {{"dry notices on", 2, true}, {"dry notices off", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::DashLiveManifestOptions options;
    options.availabilityStartTime = clock_->wallTime() - 20;
    options.segmentSeconds = 1;
    options.timeShiftBufferSeconds = 10;
    options.minimumUpdatePeriodSeconds = 1;
    options.videoRepresentations = {{"v1", 400'000}};
    options.withAudio = false;
    serveLiveStream(options);

    QNVDashAssetConfig config = playbackConfig();
    config.segmentsFromEndToStartPrefetch = 3;
    config.segmentsFromEndToStartUpdate = 3;
    config.staleMpdUpdatesThreshold = c.staleThreshold;
    loadAsset("/live/manifest.mpd", config);
    Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    Posted dry(kAVPlayerItemStreamDryNotification, asset_.get());
    server_.on("/live/manifest.mpd", testserver::Response::text(500, "gone"));
    PlayingDashPlayer playing(asset_);
    const auto& player = playing.player();

    runWithDownloads(10);
    const double stoppedAt = player->currentTime().seconds();
    EXPECT_LT(stoppedAt, 6.0) << "only the segments of the first manifest played";
    EXPECT_EQ(dry.count.load(), c.dry ? 1 : 0);
    EXPECT_EQ(failures.count.load(), c.dry ? 0 : 1);
    playing.stop();
    onQueue([this] { asset_.reset(); });
  }
}

// A live stream whose presentation ends: its last frames come out of a
// decoder that holds some back for reordering, as they do at the end of an
// on-demand stream, so every frame fetched is drawn and the end is told,
// with or without audio, whose segments may be cut on another grid than the
// video's, whether the end falls on a segment boundary or inside one, and
// whether the manifest turns static as the last segment completes or only
// after playback has reached its end.
TEST_F(QNVDashPlayerPlaybackTest, AnEndingLiveStreamDrawsItsLastFrames) {
  const struct {
    const char* name;
    const char* shape;
    const char* audioId;
    double segmentSeconds;
    size_t framesPerSegment;
    // 0: no audio; else the audio segments' length.
    double audioSegmentSeconds;
    // When the presentation ends, in video segments after its start.
    double endSegments;
    // When the manifest turns static, in video segments after the start;
    // 0: at the end.
    double staticSegments;
  } cases[] = {
      {"B-frames, video only", "bframes_template", "1", 1.5, 45, 0, 10, 0},
      {"B-frames, video only, ending inside a segment", "bframes_template", "1", 1.5, 45, 0, 10.5, 0},
      {"B-frames with audio cut on a 1-second grid", "bframes_template", "1", 1.5, 45, 1.0, 10, 0},
      {"audio segments as long as the video's", "switch_template", "2", 1.0, 30, 1.0, 12, 0},
      // Its audio representation holds a video track: the stream plays on
      // as video only.
      {"audio that cannot be decoded", "switch_template", "1", 1.0, 30, 1.0, 12, 0},
      // Playback stands at the last frame, the decoder holding the frames
      // it reorders, while the manifest still promises more.
      {"B-frames, static long after the end", "bframes_template", "1", 1.5, 45, 0, 10, 16},
      {"B-frames with audio, static long after the end", "bframes_template", "1", 1.5, 45, 1.0, 10, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::DashLiveManifestOptions options;
    options.availabilityStartTime = clock_->wallTime() - 6 * c.segmentSeconds;
    options.segmentSeconds = c.segmentSeconds;
    options.timeShiftBufferSeconds = 4 * c.segmentSeconds;
    options.minimumUpdatePeriodSeconds = 1;
    options.videoRepresentations = {{"v1", 400'000}};
    options.withAudio = c.audioSegmentSeconds > 0;
    options.audioSegmentSeconds = c.audioSegmentSeconds;
    options.endTime = options.availabilityStartTime + c.endSegments * c.segmentSeconds;
    options.staticTime = options.availabilityStartTime + c.staticSegments * c.segmentSeconds;
    const size_t sourceSegments = serveLiveStream(options, c.shape, c.audioId).segments.size();

    loadAsset("/live/manifest.mpd", playbackConfig());
    Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
    Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    PlayingDashPlayer playing(asset_);
    const auto& layer = playing.layer();
    for (int step = 0; step < 60 && ends.count.load() == 0; ++step) runWithDownloads(0.5);
    EXPECT_EQ(ends.count.load(), 1) << "the stream played to its end";
    layer->dispatchSyncOnRenderingThread([] {});

    uint32_t handed = 0;
    onQueue([&] { handed = QNVDashAssetTestAccess(*asset_).frames(kQNVVideoTrack).frameCount(); });
    EXPECT_EQ(handed % c.framesPerSegment, 0U) << "whole segments";
    EXPECT_GE(handed, 2 * c.framesPerSegment);
    EXPECT_EQ(layer->framesDecompressed(), handed) << "every frame fetched came out of the decoder";
    // The live segments repeat the encode's; the last one shown is the
    // last of the source segment the stream ended with.
    const std::vector<std::vector<uint8_t>> oracle =
        testing::ffmpegFrames(representationFile(c.shape, "0", dir_.path()), "rgb24",
                              static_cast<size_t>(kWidth * kHeight * 3),
                              std::to_string(kWidth) + ":" + std::to_string(kHeight));
    ASSERT_EQ(oracle.size(), sourceSegments * c.framesPerSegment);
    const auto lastSegment = static_cast<size_t>(std::floor(c.endSegments)) - 1;
    const size_t lastIndex = (lastSegment % sourceSegments + 1) * c.framesPerSegment - 1;
    const std::vector<uint8_t>& last = oracle[lastIndex];
    const auto image = layer->presentedImage();
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> drawn = testing::rgbOf(*image);
    ASSERT_EQ(drawn.size(), last.size());
    EXPECT_GE(testing::psnr(drawn.data(), last.data(), drawn.size()), kMinimumPsnr) << "the last frame is drawn";
    // Neighbouring frames of the test pattern differ little: the one drawn
    // is the last, not one the pattern makes look like it.
    EXPECT_EQ(closestFrame(drawn, oracle), lastIndex) << "the frame drawn last";
    EXPECT_EQ(failures.count.load(), 0);
    playing.stop();
    onQueue([this] { asset_.reset(); });
  }
}

// A live stream refreshed by a manifest that lists no segment at all, in a
// timeline without an S or in a template timed by nothing, goes on with the
// segments already held: turned static, playback goes on through every one
// of them and the end is told; still dynamic, it plays them and waits at
// the live edge while the manifest is refreshed. Nothing fails.
TEST_F(QNVDashPlayerPlaybackTest, ALiveStreamEndedByAManifestOfNoSegmentPlaysTheSegmentsHeld) {
  const std::regex segments("<S [^>]*/>");
  const std::regex timeline("<SegmentTimeline>.*?</SegmentTimeline>");
  const std::regex dynamic("type=\"dynamic\"");
  const std::string staticType = "type=\"static\"";
  const struct {
    const char* name;
    // The live manifest made to list no segment.
    std::function<std::string(const std::string&)> listingNone;
    bool staysDynamic;
  } cases[] = {
      {"static, a timeline without an S",
       [&](const std::string& live) {
         return std::regex_replace(std::regex_replace(live, segments, ""), dynamic, staticType);
       },
       false},
      {"static, a template timed by nothing",
       [&](const std::string& live) {
         return std::regex_replace(std::regex_replace(live, timeline, ""), dynamic, staticType);
       },
       false},
      {"dynamic, a template timed by nothing",
       [&](const std::string& live) { return std::regex_replace(live, timeline, ""); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::DashLiveManifestOptions options;
    options.availabilityStartTime = clock_->wallTime() - 6;
    options.segmentSeconds = 1;
    options.timeShiftBufferSeconds = 4;
    options.minimumUpdatePeriodSeconds = 1;
    options.videoRepresentations = {{"v1", 400'000}};
    options.withAudio = false;
    serveLiveStream(options);

    QNVDashAssetConfig config = playbackConfig();
    config.segmentsFromEndToStartPrefetch = 3;
    config.segmentsFromEndToStartUpdate = 3;
    loadAsset("/live/manifest.mpd", config);
    Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
    Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    PlayingDashPlayer playing(asset_);
    runWithDownloads(1);
    const std::string live = testserver::dashLiveManifest(options, clock_->wallTime());
    const std::string listingNone = c.listingNone(live);
    ASSERT_EQ(listingNone.find("<S "), std::string::npos);
    server_.on("/live/manifest.mpd", testserver::Response::text(200, listingNone));
    server_.clearRequests();
    for (int step = 0; step < (c.staysDynamic ? 20 : 60) && ends.count.load() == 0; ++step) runWithDownloads(0.5);

    EXPECT_EQ(failures.count.load(), 0);
    EXPECT_EQ(ends.count.load(), c.staysDynamic ? 0 : 1) << "the stream played to its end";
    double heldSeconds = 0;
    onQueue([&] {
      const auto& data = asset_->playlistData();
      EXPECT_EQ(data->expectsFutureUpdates, c.staysDynamic);
      const QNVDashTimeline& held = data->timelineEntries(kQNVVideoTrack);
      ASSERT_GE(held.heldCount(), 3U);
      heldSeconds = held[held.size() - 1]->range().end().seconds() -
                    held[held.size() - held.heldCount()]->range().start.seconds();
      EXPECT_EQ(static_cast<size_t>(data->videoFetchIndex), held.size()) << "every segment held was fetched";
    });
    EXPECT_GE(playing.player()->currentTime().seconds(), heldSeconds - 0.25) << "played up to the held end";
    const auto requests = server_.requests();
    const auto refreshes = std::count_if(requests.begin(), requests.end(),
                                         [](const auto& request) { return request.path == "/live/manifest.mpd"; });
    if (c.staysDynamic) {
      EXPECT_GE(refreshes, 5) << "the manifest is still refreshed";
    } else {
      EXPECT_LE(refreshes, 2) << "an ended stream is refreshed no more";
    }
    playing.stop();
    onQueue([this] { asset_.reset(); });
  }
}

// The init segment of a template representation and its first `count`
// media segments, joined as one file ffmpeg reads.
std::string firstSegmentsFile(const std::string& shape, const std::string& id, size_t count,
                              const std::filesystem::path& dir) {
  const std::string joined = (dir / (shape + "-" + id + "-first-" + std::to_string(count) + ".mp4")).string();
  std::ofstream out(joined, std::ios::binary);
  out << fileText(dashDir() + "/" + shape + "/init-" + id + ".m4s");
  const std::vector<std::filesystem::path> segments = templateSegments(shape, id);
  for (size_t index = 0; index < std::min(count, segments.size()); ++index) out << fileText(segments[index].string());
  return joined;
}

// A live stream that ends with its audio (ten seconds of 30-frame video;
// AAC whose last packet runs past the last frame) played from its first
// segment: whether the manifest turns static before playback reaches the
// end or only once playback stands at the last segment, every frame is
// drawn, the last of them last, every packet played, and the end is told
// where the audio ends. With B-frames the decoder holds the last frames back
// while playback stands at the live edge, until the end is learned.
TEST_F(QNVDashPlayerPlaybackTest, ALiveStreamEndsWhereItsLongerTrackEnds) {
  constexpr uint32_t kAudioRate = 48000;
  constexpr uint32_t kFramesPerPacket = 1024;
  constexpr size_t kEndSeconds = 10;
  const struct {
    const char* name;
    const char* shape;
    // When the manifest turns static, in seconds after the stream's start
    // (playback starts four seconds after it); 0: a second after playback
    // stalled at the live edge, wherever earlier stalls have left it.
    double staticSeconds;
    // How far past the end the clock may have run when the end is learned:
    // while the manifest still promises more it runs on up to one stall
    // check (a fifth of a second) past the media at hand.
    double endLateness;
    // Frames that may go undrawn: the decoder holds the last two back while
    // playback stands at the live edge, where the clock may have passed the
    // one before the last; once the end is learned both come out at once,
    // and only the newer is due to be drawn.
    size_t framesPassedOver;
  } cases[] = {
      {"static before playback reaches the end", "live_end_template", kEndSeconds + 1, 1.0 / 60, 0},
      {"static after the last segment was reached", "live_end_template", kEndSeconds + 8, 0.2 + 1.0 / 60, 0},
      {"B-frames, static a second after playback stalled at the live edge", "live_end_bframes_template", 0,
       0.2 + 1.0 / 60, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The live stream serves the source's first ten segments of each track.
    const std::string videoFile = firstSegmentsFile(c.shape, "0", kEndSeconds, dir_.path());
    const std::vector<double> frameTimes = testing::ffprobeVideoFrameTimes(videoFile);
    const std::vector<testing::QNVProbedPacket> packets =
        testing::ffprobeAudioPackets(firstSegmentsFile(c.shape, "1", kEndSeconds, dir_.path()));
    ASSERT_EQ(frameTimes.size(), 300U);
    ASSERT_EQ(packets.size(), 470U);
    const double audioEnd = packets.back().seconds + static_cast<double>(kFramesPerPacket) / kAudioRate;
    ASSERT_GT(audioEnd, frameTimes.back() + 1.0 / 30) << "the audio ends last";

    testserver::DashLiveManifestOptions options;
    // Playback starts at the first segment, four behind the live edge.
    options.availabilityStartTime = clock_->wallTime() - 4;
    options.segmentSeconds = 1;
    options.timeShiftBufferSeconds = 20;
    options.minimumUpdatePeriodSeconds = 1;
    options.videoRepresentations = {{"v1", 400'000}};
    options.audioSegmentSeconds = 1;
    options.endTime = options.availabilityStartTime + static_cast<double>(kEndSeconds);
    // Until it turns static, the manifest lists the segments up to the end
    // and no more.
    constexpr double kNeverStatic = 1e12;
    options.staticTime = c.staticSeconds > 0 ? options.availabilityStartTime + c.staticSeconds : kNeverStatic;
    serveLiveStream(options, c.shape, "1", kAudioRate);

    QNVDashAssetConfig config = playbackConfig();
    config.segmentsFromEndToStartPrefetch = 4;
    config.segmentsFromEndToStartUpdate = 4;
    loadAsset("/live/manifest.mpd", config);
    Posted ends(kAVPlayerItemDidPlayToEndTimeNotification, asset_.get());
    Posted failures(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
    Posted stalls(kAVPlayerItemPlaybackStalledNotification, asset_.get());
    // The stalls posted before playback reached the last frame.
    size_t stallsBeforeTheEdge = 0;
    auto audio = QNVAudioQueue::create();
    PlayingDashPlayer playing(asset_, audio, true);
    const auto& player = playing.player();
    const auto& layer = playing.layer();
    // Half a display tick at a time, each step once the frames due are
    // decoded: a frame falls due on the display tick after its time, and a
    // tick that runs a step late still finds it the newest due.
    for (int step = 0; step < 30 * 120 && ends.count.load() == 0; ++step) {
      testing::waitForDecoderIdle(*layer, testing::kDecoderQuietWhileFetching);
      clock_->advance(1.0 / 120);
      QNVMediaStateQueue()->sync([] {});
      layer->dispatchSyncOnRenderingThread([] {});
      if (options.staticTime == kNeverStatic) {
        if (player->currentTime().seconds() < frameTimes.back()) {
          stallsBeforeTheEdge = stalls.count.load();
        } else if (static_cast<size_t>(stalls.count.load()) > stallsBeforeTheEdge) {
          options.staticTime = clock_->wallTime() + 1;
          serveLiveManifest(options);
        }
      }
    }
    ASSERT_EQ(ends.count.load(), 1) << "the stream played to its end";
    const double endedAt = player->currentTime().seconds();
    layer->dispatchSyncOnRenderingThread([] {});

    EXPECT_LE(playing.framesDrawn(), frameTimes.size());
    EXPECT_GE(playing.framesDrawn(), frameTimes.size() - c.framesPassedOver) << "every frame drawn";
    const std::vector<std::vector<uint8_t>> oracle =
        testing::ffmpegFrames(videoFile, "rgb24", static_cast<size_t>(kWidth * kHeight * 3),
                              std::to_string(kWidth) + ":" + std::to_string(kHeight));
    ASSERT_EQ(oracle.size(), frameTimes.size());
    const auto image = layer->presentedImage();
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> drawn = testing::rgbOf(*image);
    ASSERT_EQ(drawn.size(), oracle.back().size());
    EXPECT_GE(testing::psnr(drawn.data(), oracle.back().data(), drawn.size()), kMinimumPsnr);
    EXPECT_EQ(closestFrame(drawn, oracle), oracle.size() - 1) << "the last frame drawn last";
    size_t played = 0;
    QNVMediaStateQueue()->sync([&] {
      if (auto output = audio->outputQueue()) {
        for (const auto& buffer : output->playedBuffers()) played += buffer.packetCount;
      }
    });
    EXPECT_EQ(played, packets.size()) << "every packet played";
    EXPECT_GE(endedAt, audioEnd - 1e-6) << "the end told where the audio ends";
    EXPECT_LE(endedAt, audioEnd + c.endLateness) << "the end told where the audio ends";
    EXPECT_EQ(failures.count.load(), 0);
    playing.stop();
    onQueue([this] { asset_.reset(); });
  }
}

}  // namespace
}  // namespace plexora

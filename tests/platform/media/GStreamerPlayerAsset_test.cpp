// The system player's asset over GStreamer: what it learns of a source
// (the picture's size, the duration its item plays) from a file, a server
// that answers ranges and one that states no length, edited or not; the
// item made from it plays the pipeline that learned it, so the source is
// read once; what cannot be played fails the load with the player's own
// error; and an asset let go stops loading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/media/GStreamerPlayerAsset.h"
#include "platform/media/GStreamerPlayerItem.h"
#include "support/MediaOracle.h"
#include "testserver/RangeFile.h"
#include "testserver/TestServer.h"

namespace plexora::platform {
namespace {

// GStreamer and the loopback server work on threads of their own: a loaded
// machine may take long.
constexpr double kAssetWaitSeconds = 60.0;
const Size kPictureSize{160, 90};

std::string assetMediaPath(const std::string& name) { return std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + name; }

std::string fileBytes(const std::string& name) {
  std::ifstream file(assetMediaPath(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// ffprobe's duration of the clip (its edits' presentation), in seconds.
double assetProbedDuration(const std::string& name) {
  const std::vector<uint8_t> output = plexora::testing::commandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + assetMediaPath(name) + "'");
  return std::stod(std::string(output.begin(), output.end()));
}

bool assetWaitFor(const std::function<bool()>& done) { return MainLoop::instance().runUntil(done, kAssetWaitSeconds); }

enum class Source { kFile, kRangedServer, kLengthlessServer };

class GStreamerPlayerAssetTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.start(); }
  void TearDown() override { DispatchQueue::settle(); }

  URL urlOf(const std::string& clip, Source source) {
    if (source == Source::kFile) return *URL::fromFilePath(assetMediaPath(clip));
    const std::string path = (source == Source::kRangedServer ? "/ranged/" : "/lengthless/") + clip;
    if (source == Source::kRangedServer) {
      server_.on(path, testserver::serveRangeFile(std::make_shared<const std::string>(fileBytes(clip))));
    } else {
      testserver::Response whole;
      whole.headers = {{"Content-Type", "video/mp4"}};
      whole.body = fileBytes(clip);
      whole.lengthUnstated = true;
      server_.on(path, whole);
    }
    return *URL::parse(server_.url(path.substr(1)));
  }

  static bool load(GStreamerPlayerAsset& asset) {
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    asset.loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { *loaded = true; });
    return assetWaitFor([&] { return loaded->load(); });
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ScopedClock scopedClock_{clock_};
  testserver::TestServer server_;
};

// Edits that need a seek before the first picture (a gap, three, an empty
// one first or between, reversed, a list on the sound alone, an
// -itsoffset), and a plain libx264 + AAC file read as a stream from a
// server that states no length: the picture's size and the presentation's
// duration, the item made after playing on from the same pipeline.
TEST_F(GStreamerPlayerAssetTest, LearnsThePicturesSizeAndTheDurationItsItemPlaysFromEverySource) {
  const struct {
    const char* clip;
    Source source;
  } cases[] = {
      {"numbered_two_edits_gap.mp4", Source::kFile},
      {"numbered_three_edits.mp4", Source::kFile},
      {"numbered_empty_first.mp4", Source::kFile},
      {"numbered_empty_between.mp4", Source::kFile},
      {"bframes_edits_reversed_4_of_1000ms.mp4", Source::kFile},
      {"audio_edit_video_unedited.mp4", Source::kFile},
      {"edit_delay.mp4", Source::kFile},
      {"baseline_aac_moov_first.mp4", Source::kFile},
      {"numbered_three_edits.mp4", Source::kRangedServer},
      {"numbered_empty_first.mp4", Source::kRangedServer},
      {"numbered_source.mp4", Source::kLengthlessServer},
      {"numbered_two_edits_gap.mp4", Source::kLengthlessServer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + (c.source == Source::kFile            ? " from a file"
                                        : c.source == Source::kRangedServer ? " from a server with ranges"
                                                                             : " from a server stating no length"));
    const auto asset = GStreamerPlayerAsset::create(urlOf(c.clip, c.source));
    ASSERT_TRUE(load(*asset));
    ASSERT_FALSE(asset->error().has_value()) << asset->error()->localizedDescription();
    EXPECT_EQ(asset->naturalSize(), kPictureSize);
    EXPECT_NEAR(asset->duration().seconds(), assetProbedDuration(c.clip), 0.05);

    const auto item = GStreamerPlayerItem::create(asset);
    ASSERT_TRUE(assetWaitFor([&] { return item->status() != SystemPlayerItemStatus::kUnknown; }));
    ASSERT_EQ(item->status(), SystemPlayerItemStatus::kReadyToPlay) << item->error()->localizedDescription();
    EXPECT_NEAR(item->duration().seconds(), asset->duration().seconds(), 1e-6);
  }
}

// Loaded before any item: a damaged file fails with the player's own error,
// and one with neither pictures nor sound as such; the item made after
// fails alike.
TEST_F(GStreamerPlayerAssetTest, WhatCannotBePlayedFailsTheLoadWithThePlayersOwnError) {
  const struct {
    const char* clip;
    Source source;
    std::int64_t code;
  } cases[] = {
      {"moov_past_end.mp4", Source::kFile, kGStreamerPlayerErrorDamaged},
      {"moov_past_end.mp4", Source::kRangedServer, kGStreamerPlayerErrorDamaged},
      {"asset_words_only.mp4", Source::kFile, kGStreamerPlayerErrorNothingToPlay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + (c.source == Source::kFile ? " from a file" : " from a server"));
    const auto asset = GStreamerPlayerAsset::create(urlOf(c.clip, c.source));
    ASSERT_TRUE(load(*asset));
    ASSERT_TRUE(asset->error().has_value());
    EXPECT_EQ(asset->error()->domain(), kGStreamerPlayerErrorDomain);
    EXPECT_EQ(asset->error()->code(), c.code);
    EXPECT_EQ(asset->naturalSize(), Size{});

    const auto item = GStreamerPlayerItem::create(asset);
    ASSERT_TRUE(assetWaitFor([&] { return item->status() == SystemPlayerItemStatus::kFailed; }));
    EXPECT_EQ(item->error(), asset->error());
  }
}

// A server that answers one request for each reading of the file: the
// item, made before the load or after it, plays what the asset read.
TEST_F(GStreamerPlayerAssetTest, TheAssetAndItsItemReadTheSourceOnce) {
  for (const bool itemFirst : {false, true}) {
    SCOPED_TRACE(itemFirst ? "the item made before the load" : "the item made after the load");
    testserver::TestServer server;
    server.start();
    testserver::Response whole;
    whole.headers = {{"Content-Type", "video/mp4"}};
    whole.body = fileBytes("numbered_source.mp4");
    whole.lengthUnstated = true;
    server.on("/ad.mp4", whole);
    const auto asset = GStreamerPlayerAsset::create(*URL::parse(server.url("ad.mp4")));
    std::shared_ptr<GStreamerPlayerItem> item;
    if (itemFirst) item = GStreamerPlayerItem::create(asset);
    ASSERT_TRUE(load(*asset));
    EXPECT_EQ(asset->naturalSize(), kPictureSize);
    if (!itemFirst) item = GStreamerPlayerItem::create(asset);
    ASSERT_TRUE(assetWaitFor([&] { return item->status() == SystemPlayerItemStatus::kReadyToPlay; }));
    EXPECT_EQ(server.requests().size(), 1u);
    item.reset();
    DispatchQueue::settle();
  }
}

// Let go while its source has not answered: nothing keeps the asset, and
// its handler never runs.
TEST_F(GStreamerPlayerAssetTest, AnAssetLetGoStopsLoading) {
  std::atomic<bool> released{false};
  testserver::Response held;
  held.heldUntil = [&] { return released.load(); };
  server_.on("/held.mp4", held);
  auto asset = GStreamerPlayerAsset::create(*URL::parse(server_.url("held.mp4")));
  const std::weak_ptr<GStreamerPlayerAsset> weakAsset = asset;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  asset->loadValuesAsynchronouslyForKeys({"duration"}, [ran] { *ran = true; });
  ASSERT_TRUE(assetWaitFor([&] { return !server_.requests().empty(); }));
  asset.reset();
  EXPECT_TRUE(weakAsset.expired()) << "a load kept the asset";
  released = true;
  DispatchQueue::settle();
  EXPECT_FALSE(ran->load());
}

// A server that never answers: the load waits its 30 s of the clock, no
// less, then fails once, and an answer coming after changes nothing.
TEST_F(GStreamerPlayerAssetTest, ALoadThatLearnsNothingIn30sFails) {
  std::atomic<bool> released{false};
  testserver::Response held;
  held.headers = {{"Content-Type", "video/mp4"}};
  held.body = fileBytes("numbered_source.mp4");
  held.heldUntil = [&] { return released.load(); };
  server_.on("/held.mp4", held);
  const auto asset = GStreamerPlayerAsset::create(*URL::parse(server_.url("held.mp4")));
  auto loads = std::make_shared<std::atomic<int>>(0);
  asset->loadValuesAsynchronouslyForKeys({"duration"}, [loads] { ++*loads; });
  ASSERT_TRUE(assetWaitFor([&] { return !server_.requests().empty(); }));
  clock_->advance(29.0);
  DispatchQueue::settle();
  EXPECT_EQ(loads->load(), 0) << "gave up early";
  clock_->advance(1.5);
  ASSERT_TRUE(assetWaitFor([&] { return loads->load() > 0; }));
  ASSERT_TRUE(asset->error().has_value());
  EXPECT_EQ(asset->error()->domain(), kGStreamerPlayerErrorDomain);
  EXPECT_EQ(asset->error()->code(), 0);
  EXPECT_EQ(asset->error()->localizedDescription(), "The video could not be read");
  released = true;
  MainLoop::instance().runUntil([] { return false; }, 0.5);
  DispatchQueue::settle();
  EXPECT_EQ(loads->load(), 1);
  EXPECT_TRUE(asset->error().has_value());
}

// The item that took the asset's pipeline let go of it before the source
// answered: the load waiting for it learns the source from another.
TEST_F(GStreamerPlayerAssetTest, ALoadOutlivesAnItemLetGoBeforeItsSourceAnswered) {
  std::atomic<bool> released{false};
  testserver::Response held;
  held.headers = {{"Content-Type", "video/mp4"}};
  held.body = fileBytes("numbered_two_edits_gap.mp4");
  held.heldUntil = [&] { return released.load(); };
  server_.on("/held.mp4", held);
  const auto asset = GStreamerPlayerAsset::create(*URL::parse(server_.url("held.mp4")));
  auto item = GStreamerPlayerItem::create(asset);
  auto loaded = std::make_shared<std::atomic<bool>>(false);
  asset->loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { *loaded = true; });
  ASSERT_TRUE(assetWaitFor([&] { return !server_.requests().empty(); }));
  item.reset();
  released = true;
  ASSERT_TRUE(assetWaitFor([&] { return loaded->load(); }));
  ASSERT_FALSE(asset->error().has_value()) << asset->error()->localizedDescription();
  EXPECT_EQ(asset->naturalSize(), kPictureSize);
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace plexora::platform

// The choice between the engine and the system's player, and the factories
// that build one ad's objects of the chosen kind: the engine's classes, or
// the system's, here a double installed through the platform.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/media/SystemPlayerKit.h"
#include "plexora/OVAdSettings.h"
#include "util/OVAdConfigManager.h"
#include "util/RuntimeTestSupport.h"
#include "util/compatibility/OVAdQNVCompatibility.h"
#include "util/OVAdResourceLoader.h"
#include "util/qnv/asset/QNVAssetResourceLoader.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/asset/QNVMp4Asset.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/render/QNVPlayerLayer.h"

namespace plexora {
namespace {

using platform::MediaTime;

// The system's objects as the platform would make them; the player
// remembers the thread it was destroyed on.
struct SystemAsset final : platform::PlayerAsset {
  // The handler is called at once on the caller's thread, so any load through this double finishes
  // before the call returns, whatever keys are asked for.
  void loadValuesAsynchronouslyForKeys(const std::vector<std::string>&, std::function<void()> handler) override {
    handler();
  }
  MediaTime duration() const override { return MediaTime::zero(); }
  void cancelLoading() override {}
};

// The item keeps the asset it was built from, so a test can check that the factory handed on the
// very asset it was given.
struct SystemItem final : platform::PlayerItem {
  explicit SystemItem(std::shared_ptr<platform::PlayerAsset> asset) : asset(std::move(asset)) {}
  MediaTime currentTime() const override { return MediaTime::zero(); }
  bool isPlaybackLikelyToKeepUp() const override { return true; }
  bool isPlaybackBufferFull() const override { return false; }
  std::shared_ptr<platform::PlayerAsset> asset;
};

// The player keeps its item for the same check, and holds a pointer into the kit's field, so the
// kit must outlive every player it makes; the fixture's kit_ lives for the whole test.
struct SystemPlayer final : platform::Player {
  SystemPlayer(std::shared_ptr<platform::PlayerItem> item, std::atomic<std::thread::id>* destroyedOn)
      : item(std::move(item)), destroyedOn(destroyedOn) {}
  // The field is atomic because the destructor may run on a queue other than the test's, while the
  // test reads the value afterwards.
  ~SystemPlayer() override { destroyedOn->store(std::this_thread::get_id()); }
  void play() override {}
  void pause() override {}
  void setMuted(bool) override {}
  bool isMuted() const override { return false; }
  float rate() const override { return 0; }
  MediaTime currentTime() const override { return MediaTime::zero(); }
  void seekToTime(const MediaTime&) override {}
  std::shared_ptr<platform::PlayerItem> item;
  std::atomic<std::thread::id>* destroyedOn;
};

// The layer only stores what it is given and draws nothing, which is all the factory tests need
// from it.
struct AdQNVCompatibilitySystemLayer final : platform::SystemPlayerLayer {
  void setBounds(platform::Rect bounds) override { bounds_ = bounds; }
  platform::Rect bounds() const override { return bounds_; }
  void setPlayer(std::shared_ptr<platform::Player> player) override { player_ = std::move(player); }
  std::shared_ptr<platform::Player> player() const override { return player_; }
  platform::Rect bounds_;
  std::shared_ptr<platform::Player> player_;
};

// SetUp installs this kit, so the factories build these doubles whenever the system's player is
// chosen; makePlayer gives each player the address of playerDestroyedOn.
struct AdQNVCompatibilitySystemKit final : platform::SystemPlayerKit {
  std::shared_ptr<platform::PlayerAsset> makeURLAsset(const platform::URL&) override {
    return std::make_shared<SystemAsset>();
  }
  std::shared_ptr<platform::PlayerItem> makePlayerItem(std::shared_ptr<platform::PlayerAsset> asset) override {
    return std::make_shared<SystemItem>(std::move(asset));
  }
  std::shared_ptr<platform::Player> makePlayer(std::shared_ptr<platform::PlayerItem> item) override {
    return std::make_shared<SystemPlayer>(std::move(item), &playerDestroyedOn);
  }
  std::shared_ptr<platform::SystemPlayerLayer> makePlayerLayer() override {
    return std::make_shared<AdQNVCompatibilitySystemLayer>();
  }
  // A default-constructed thread id means no player made by this kit has been destroyed yet.
  std::atomic<std::thread::id> playerDestroyedOn;
};

class OVAdQNVCompatibilityTest : public ::testing::Test {
 protected:
  // The platform's caches directory is pointed at this test's temporary directory before anything
  // is built.
  void SetUp() override {
    platform::setCachesDirectory(caches_.path().string());
    platform::SystemPlayerKit::install(kit_);
    // The first answer is logged once per process; each test here is a
    // first answer.
    OVAdResetVideoLibraryLogForTesting();
  }
  // The platform's kit goes back first and the configuration is emptied, so later tests again see
  // no ios_qnv_enabled key, which means the engine. Work queued during the test is then settled
  // before the caches directory is unset.
  void TearDown() override {
    platform::SystemPlayerKit::install(platformKit_);
    configure({});
    platform::DispatchQueue::settle();
    platform::setCachesDirectory("");
  }

  // Every test and TearDown change the configuration only through this, so the shared manager is
  // the one place the choice reads from.
  static void configure(platform::Dictionary configuration) {
    OVAdConfigManager::sharedManager()->loadConfigurationFromDictionary(platform::Value(std::move(configuration)));
  }
  // A local file URL; passed with true, the engine builds the local MP4 asset for it.
  static platform::URL fileURL() { return *platform::URL::fromFilePath("/videos/ad.mp4"); }

  // The engine's layer lets go of its rendering thread's GL context before
  // the test ends.
  static void release(std::shared_ptr<platform::PlayerLayer>& layer) {
    // Only an engine layer needs this; for the system's double the cast fails and the layer is
    // just dropped.
    if (auto engineLayer = std::dynamic_pointer_cast<QNVPlayerLayer>(layer)) {
      engineLayer->invalidate();
      // An empty synchronous dispatch returns only after the rendering thread has run everything
      // queued before it, including what invalidate queued; a refused dispatch fails the test.
      ASSERT_TRUE(engineLayer->dispatchSyncOnRenderingThread([] {}));
    }
    // The caller's pointer is passed by reference and reset here, so the layer is not held past
    // this call.
    layer.reset();
  }

  testing::RuntimeLogCapture log_;  // also puts the settings back
  testing::TempDir caches_;
  // The manual clock is installed for the fixture's lifetime through scopedClock_, which is
  // declared after it so it can use it.
  std::shared_ptr<platform::ManualClock> manualClock_ = std::make_shared<platform::ManualClock>();
  platform::ScopedClock scopedClock_{manualClock_};
  // kit_ is shared with the platform by install in SetUp and kept here so tests can read
  // playerDestroyedOn.
  std::shared_ptr<AdQNVCompatibilitySystemKit> kit_ = std::make_shared<AdQNVCompatibilitySystemKit>();
  // The platform's own kit, put back for the tests that follow.
  const std::shared_ptr<platform::SystemPlayerKit> platformKit_ = platform::SystemPlayerKit::installed();
};

// The choice is asked twice, under no key and then under false. Only the first answer appears in
// the log, and it names the engine.
TEST_F(OVAdQNVCompatibilityTest, TheFirstAnswerIsLoggedOnceAndLaterAnswersFollowTheConfiguration) {
  EXPECT_TRUE(OVAdShouldUseQNVPlayer()) << "no configuration key: the engine";
  configure({{"ios_qnv_enabled", false}});
  EXPECT_FALSE(OVAdShouldUseQNVPlayer());
  // One log line despite two calls, because SetUp reset the once-per-process log.
  EXPECT_EQ(log_.count("Using Video Library: "), 1U);
  EXPECT_TRUE(log_.contains("Using Video Library: QNVPlayer"));
}

// With background playback allowed, the system's player is chosen even though ios_qnv_enabled is
// true. Every factory then builds the kit's doubles.
TEST_F(OVAdQNVCompatibilityTest, BackgroundPlaybackTakesTheSystemPlayerWhateverTheConfiguration) {
  configure({{"ios_qnv_enabled", true}});
  OVAdSettings::setBackgroundVideoPlaybackAllowed(true);
  const OVAdVideoLibrary library = OVAdChooseVideoLibrary();
  EXPECT_EQ(library, OVAdVideoLibrary::kAVPlayer);
  EXPECT_TRUE(log_.contains("Using Video Library: AVPlayer"));

  auto asset = OVAdCreateVideoAsset(library, fileURL(), true);
  EXPECT_NE(std::dynamic_pointer_cast<SystemAsset>(asset), nullptr);
  // The system item is built around the same asset object, not a copy.
  auto item = OVAdCreateVideoPlayerItem(library, asset, fileURL());
  auto systemItem = std::dynamic_pointer_cast<SystemItem>(item);
  ASSERT_NE(systemItem, nullptr);
  EXPECT_EQ(systemItem->asset, asset);
  auto layer = OVAdCreateVideoPlayerLayer(library);
  EXPECT_NE(std::dynamic_pointer_cast<AdQNVCompatibilitySystemLayer>(layer), nullptr);
  auto player = OVAdCreateVideoPlayer(library, item, layer);
  auto systemPlayer = std::dynamic_pointer_cast<SystemPlayer>(player);
  ASSERT_NE(systemPlayer, nullptr);
  EXPECT_EQ(systemPlayer->item, item);

  // Both references to the player are dropped so its last owner goes. The settle then lets the
  // queued teardown run before the thread it ran on is checked.
  systemPlayer.reset();
  player.reset();
  platform::DispatchQueue::settle();
  // Still the default id here would mean the player's destructor never ran.
  EXPECT_NE(kit_->playerDestroyedOn.load(), std::thread::id());
  EXPECT_NE(kit_->playerDestroyedOn.load(), std::this_thread::get_id()) << "torn down on the background queue";
}

// No configuration is loaded, so the engine must be chosen; the ASSERT stops the test if not.
TEST_F(OVAdQNVCompatibilityTest, TheEngineBuildsItsOwnKindsAndFallsBackOnMismatches) {
  const OVAdVideoLibrary library = OVAdChooseVideoLibrary();
  ASSERT_EQ(library, OVAdVideoLibrary::kQNVPlayer);

  auto asset = OVAdCreateVideoAsset(library, fileURL(), true);
  ASSERT_NE(std::dynamic_pointer_cast<QNVLocalMp4Asset>(asset), nullptr);
  // The false flag with an https URL gives the remote MP4 asset, whose resource loader fetches
  // through the shared loader and has a queue to run on.
  auto remote = std::dynamic_pointer_cast<QNVMp4Asset>(
      OVAdCreateVideoAsset(library, *platform::URL::parse("https://cdn.example/ad.mp4"), false));
  ASSERT_NE(remote, nullptr) << "a remote URL gives the remote MP4 asset";
  EXPECT_EQ(remote->resourceLoader()->delegate(), OVAdResourceLoader::sharedResourceLoader())
      << "fetching through the shared resource loader";
  EXPECT_NE(remote->resourceLoader()->delegateQueue(), nullptr);
  // Under the engine, the item factory returns the asset object itself, seen as an item.
  EXPECT_EQ(OVAdCreateVideoPlayerItem(library, asset, fileURL()),
            std::dynamic_pointer_cast<platform::PlayerItem>(asset))
      << "an engine asset is its own item";
  // The factory is given a system asset and the file URL, and builds a new local MP4 asset for
  // that URL.
  auto fromSystemAsset = OVAdCreateVideoPlayerItem(library, std::make_shared<SystemAsset>(), fileURL());
  EXPECT_NE(std::dynamic_pointer_cast<QNVLocalMp4Asset>(fromSystemAsset), nullptr)
      << "a system asset is replaced by an engine asset for the URL";

  auto layer = OVAdCreateVideoPlayerLayer(library);
  ASSERT_NE(std::dynamic_pointer_cast<QNVPlayerLayer>(layer), nullptr);
  auto player = OVAdCreateVideoPlayer(library, OVAdCreateVideoPlayerItem(library, asset, fileURL()), layer);
  auto enginePlayer = std::dynamic_pointer_cast<QNVPlayer>(player);
  ASSERT_NE(enginePlayer, nullptr);
  // The empty synchronous call waits for work the player queued on the media state queue, such as
  // taking its item, before currentItem is read.
  QNVMediaStateQueue()->sync([] {});
  EXPECT_EQ(std::dynamic_pointer_cast<platform::PlayerAsset>(enginePlayer->currentItem()), asset);
  // The player's layer is the very layer object passed in, seen as the display engine.
  EXPECT_EQ(enginePlayer->layer(), std::dynamic_pointer_cast<QNVPlayerDisplayEngine>(layer));

  // A system item with no asset, passed under the engine choice, still gets the kit's player
  // rather than the engine's.
  auto systemItem = std::make_shared<SystemItem>(nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<SystemPlayer>(OVAdCreateVideoPlayer(library, systemItem, layer)), nullptr)
      << "a system item gets the system's player";

  // The teardown order is the player first, then the media state queue and the dispatch queues are
  // drained, and only then the layer's rendering thread is released.
  enginePlayer.reset();
  player.reset();
  QNVMediaStateQueue()->sync([] {});
  platform::DispatchQueue::settle();
  release(layer);
}

// The choice is taken once for an ad: a configuration that turns the engine
// off between two factory calls of that ad changes nothing for it.
TEST_F(OVAdQNVCompatibilityTest, OneAdsObjectsAllComeFromTheChoiceItTook) {
  // Each case flips the configuration after the choice, once from on to off and once from off to
  // on.
  struct Case {
    bool enabledWhenChosen;
    bool enabledLater;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}}) {
    configure({{"ios_qnv_enabled", c.enabledWhenChosen}});
    // The library is taken under the first configuration and then passed to every factory. The
    // changed configuration that follows is therefore never consulted.
    const OVAdVideoLibrary library = OVAdChooseVideoLibrary();
    configure({{"ios_qnv_enabled", c.enabledLater}});
    auto asset = OVAdCreateVideoAsset(library, fileURL(), true);
    auto item = OVAdCreateVideoPlayerItem(library, asset, fileURL());
    auto layer = OVAdCreateVideoPlayerLayer(library);
    auto player = OVAdCreateVideoPlayer(library, item, layer);
    const bool engine = c.enabledWhenChosen;
    EXPECT_EQ(std::dynamic_pointer_cast<QNVLocalMp4Asset>(asset) != nullptr, engine);
    // Under the engine the item is the asset itself, so the same local MP4 cast applies to it.
    EXPECT_EQ(std::dynamic_pointer_cast<QNVLocalMp4Asset>(item) != nullptr, engine);
    EXPECT_EQ(std::dynamic_pointer_cast<QNVPlayerLayer>(layer) != nullptr, engine);
    EXPECT_EQ(std::dynamic_pointer_cast<QNVPlayer>(player) != nullptr, engine);
    EXPECT_EQ(std::dynamic_pointer_cast<SystemPlayer>(player) != nullptr, !engine);
    // Each pass releases its player and layer and drains the queues, so the second case starts
    // with nothing left over from the first.
    player.reset();
    QNVMediaStateQueue()->sync([] {});
    platform::DispatchQueue::settle();
    release(layer);
  }
}

// With no kit installed, each system-side factory returns null instead of building anything;
// TearDown puts the platform's kit back. The library is set directly rather than chosen.
TEST_F(OVAdQNVCompatibilityTest, WithoutASystemPlayerTheSystemChoiceBuildsNothing) {
  platform::SystemPlayerKit::install(nullptr);
  const OVAdVideoLibrary library = OVAdVideoLibrary::kAVPlayer;
  EXPECT_EQ(OVAdCreateVideoAsset(library, fileURL(), true), nullptr);
  EXPECT_EQ(OVAdCreateVideoPlayerItem(library, std::make_shared<SystemAsset>(), fileURL()), nullptr);
  EXPECT_EQ(OVAdCreateVideoPlayerLayer(library), nullptr);
  EXPECT_EQ(OVAdCreateVideoPlayer(library, std::make_shared<SystemItem>(nullptr), nullptr), nullptr);
}

}  // namespace
}  // namespace plexora

// The video player view: the layer it hosts follows its bounds (not its
// frame), only real size changes move it, the player reaches the system's
// layer but never the engine's, and the engine's layer is taken down on the
// main thread even when the view goes on another.
#include "adapters/views/nativead/video/OVAdVideoPlayerView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/dispatch/MainLoop.h"
#include "platform/media/SystemPlayerKit.h"
#include "platform/ui/UITest.h"
#include "plexora/OVAdSettings.h"
#include "util/RuntimeTestSupport.h"
#include "util/qnv/player/QNVIdleTimeoutManager.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/render/QNVRenderingThread.h"

namespace plexora {
namespace {

using platform::Rect;

// A host's window kept in a global: made before anything the library makes,
// so torn down after all of it when the process exits.
std::shared_ptr<platform::Window> gOVAdVideoPlayerViewHostWindow;

// A system layer double: it keeps the bounds and player it is given and counts setPlayer calls, so
// tests can see whether and how often the view touched it.
struct SystemLayer final : platform::SystemPlayerLayer {
  void setBounds(Rect bounds) override { bounds_ = bounds; }
  Rect bounds() const override { return bounds_; }
  void setPlayer(std::shared_ptr<platform::Player> player) override {
    player_ = std::move(player);
    ++playerSets;
  }
  std::shared_ptr<platform::Player> player() const override { return player_; }
  Rect bounds_;
  std::shared_ptr<platform::Player> player_;
  int playerSets = 0;
};

// Only makePlayerLayer makes an object, and the kit keeps the latest layer it made, so a test can
// compare that layer with the view's. The other factories return null.
struct SystemKit final : platform::SystemPlayerKit {
  std::shared_ptr<platform::PlayerAsset> makeURLAsset(const platform::URL&) override { return nullptr; }
  std::shared_ptr<platform::PlayerItem> makePlayerItem(std::shared_ptr<platform::PlayerAsset>) override {
    return nullptr;
  }
  std::shared_ptr<platform::Player> makePlayer(std::shared_ptr<platform::PlayerItem>) override { return nullptr; }
  std::shared_ptr<platform::SystemPlayerLayer> makePlayerLayer() override {
    layer = std::make_shared<SystemLayer>();
    return layer;
  }
  std::shared_ptr<SystemLayer> layer;
};

// A player that does nothing; it is used only as an identity to pass through setPlayer.
struct NullPlayer final : platform::Player {
  void play() override {}
  void pause() override {}
  void setMuted(bool) override {}
  bool isMuted() const override { return false; }
  float rate() const override { return 0.0F; }
  platform::MediaTime currentTime() const override { return platform::MediaTime::zero(); }
  void seekToTime(const platform::MediaTime&) override {}
};

class OVAdVideoPlayerViewTest : public platform::testing::UITest {
 protected:
  // The rendering thread is drained before the main queue runs, so that any engine layer teardown
  // begun there has finished. The platform's kit is then put back and background playback turned
  // off, so later tests start on the engine.
  void TearDown() override {
    drainRenderingThread();
    runMainQueue();
    platform::SystemPlayerKit::install(platformKit_);
    OVAdSettings::setBackgroundVideoPlaybackAllowed(false);
    UITest::TearDown();
  }

  // An engine layer ends on the rendering thread: let it finish first.
  static void drainRenderingThread() {
    // The flag is shared and atomic because the rendering thread sets it. Shared ownership keeps
    // it alive if the block runs after a 10 s timeout has already returned.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    QNVRenderingThread::renderingThreadAllowingAppInactivePlayback(false)->performBlock([drained] { *drained = true; });
    platform::MainLoop::instance().runUntil([&] { return drained->load(); }, 10.0);
  }

  // Background playback hands videos to the system's player.
  std::shared_ptr<SystemKit> useSystemPlayer() {
    auto kit = std::make_shared<SystemKit>();
    platform::SystemPlayerKit::install(kit);
    OVAdSettings::setBackgroundVideoPlaybackAllowed(true);
    return kit;
  }

  // Captures runtime log lines, so tests can count the renderer-invalidation message.
  testing::RuntimeLogCapture log_;
  // The platform's own kit, put back for the tests that follow.
  const std::shared_ptr<platform::SystemPlayerKit> platformKit_ = platform::SystemPlayerKit::installed();
};

// The frame's origin (30, 40) is dropped and only its size goes to the layer: bounds (0, 0, 160,
// 90).
TEST_F(OVAdVideoPlayerViewTest, TheEngineLayerIsMadeOnceAndTakesTheBoundsNotTheFrame) {
  const auto view = OVAdVideoPlayerView::initWithFrame(Rect(30, 40, 160, 90));
  EXPECT_EQ(view->videoLibrary(), OVAdVideoLibrary::kQNVPlayer);
  const auto layer = std::dynamic_pointer_cast<QNVPlayerLayer>(view->playerLayer());
  ASSERT_TRUE(layer);
  EXPECT_TRUE(view->initialized());
  EXPECT_EQ(layer->bounds(), Rect(0, 0, 160, 90));

  view->initVideoLayer();
  EXPECT_EQ(view->playerLayer(), layer) << "a second call keeps the first layer";
}

TEST_F(OVAdVideoPlayerViewTest, OnlyARealSizeChangeMovesTheLayer) {
  const auto kit = useSystemPlayer();
  const auto view = OVAdVideoPlayerView::initWithFrame(Rect(10, 10, 100, 50));
  ASSERT_EQ(view->playerLayer(), kit->layer);
  // Before each case the layer is set to this marker, so any bounds the view writes show up as a
  // change.
  const Rect marker(1, 2, 3, 4);
  struct Case {
    const char* name;
    bool viaBounds;
    Rect rect;
    Rect expected;  // the marker when the layer must be left alone
  };
  // The cases depend on their order. "The same bounds" matches the 200 by 80 size that "a new
  // frame" set. Bounds with an origin of (20, 0) reach the layer unchanged, origin included.
  const Case cases[] = {
      {"the same frame", false, Rect(10, 10, 100, 50), marker},
      {"an empty frame", false, Rect(10, 10, 0, 50), marker},
      {"a new frame", false, Rect(0, 5, 200, 80), Rect(0, 0, 200, 80)},
      {"the same bounds", true, Rect(0, 0, 200, 80), marker},
      {"empty bounds", true, Rect(0, 0, 200, 0), marker},
      {"scrolled bounds", true, Rect(20, 0, 200, 80), Rect(20, 0, 200, 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit->layer->setBounds(marker);
    if (c.viaBounds) {
      view->setBounds(c.rect);
    } else {
      view->setFrame(c.rect);
    }
    EXPECT_EQ(kit->layer->bounds(), c.expected);
  }
}

// On the engine path the view keeps the player, but its layer stays the engine's, which takes no
// player.
TEST_F(OVAdVideoPlayerViewTest, ThePlayerReachesOnlyTheSystemLayer) {
  {
    const auto view = OVAdVideoPlayerView::initWithFrame(Rect(0, 0, 100, 50));
    const auto player = std::make_shared<NullPlayer>();
    view->setPlayer(player);
    EXPECT_EQ(view->player(), player);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNVPlayerLayer>(view->playerLayer()));
  }

  const auto kit = useSystemPlayer();
  const auto view = OVAdVideoPlayerView::initWithFrame(Rect(0, 0, 100, 50));
  EXPECT_EQ(view->videoLibrary(), OVAdVideoLibrary::kAVPlayer);
  const auto player = std::make_shared<NullPlayer>();
  view->setPlayer(player);
  EXPECT_EQ(view->player(), player);
  // The system layer is handed the player exactly once.
  EXPECT_EQ(kit->layer->player(), player);
  EXPECT_EQ(kit->layer->playerSets, 1);
}

TEST_F(OVAdVideoPlayerViewTest, ALostLayerIsMadeAgainForThePlayer) {
  const auto kit = useSystemPlayer();
  const auto view = OVAdVideoPlayerView::initWithFrame(Rect(0, 0, 100, 50));
  // With the layer cleared, setPlayer must make a fresh one through the kit. kit->layer holds the
  // latest layer made, so equality shows it was rebuilt.
  view->setPlayerLayer(nullptr);
  const auto player = std::make_shared<NullPlayer>();
  view->setPlayer(player);
  ASSERT_TRUE(view->playerLayer());
  EXPECT_EQ(view->playerLayer(), kit->layer);
  EXPECT_EQ(kit->layer->player(), player);
}

TEST_F(OVAdVideoPlayerViewTest, AViewReleasedOffTheMainThreadTakesItsEngineLayerDownOnTheMainQueue) {
  auto view = OVAdVideoPlayerView::initWithFrame(Rect(0, 0, 100, 50));
  const std::weak_ptr<platform::PlayerLayer> layer = view->playerLayer();
  // The only strong reference to the view is moved into the thread and released there.
  std::thread([released = std::move(view)]() mutable { released.reset(); }).join();

  // The weak reference to the layer still resolves after the join, and no invalidation is logged
  // until the main queue runs. Then exactly one is logged, along with a line carrying the view's
  // prefix.
  EXPECT_FALSE(layer.expired()) << "kept for the main queue";
  EXPECT_FALSE(log_.contains(kOVAdVideoPlayerViewInvalidatingRenderer));
  runMainQueue();
  EXPECT_EQ(log_.count(kOVAdVideoPlayerViewInvalidatingRenderer), 1U);
  EXPECT_TRUE(log_.contains("OVAdVideoPlayerView:"));
}

TEST_F(OVAdVideoPlayerViewTest, TheTeardownLogsOnlyForTheEngineLayer) {
  { const auto view = OVAdVideoPlayerView::initWithFrame(Rect(0, 0, 100, 50)); }
  // Destroyed on the main thread, the engine view logs its one invalidation straight away, without
  // a main-queue run.
  EXPECT_EQ(log_.count(kOVAdVideoPlayerViewInvalidatingRenderer), 1U) << "at once on the main thread";

  const auto kit = useSystemPlayer();
  {
    const auto view = OVAdVideoPlayerView::initWithFrame(Rect(0, 0, 100, 50));
    ASSERT_EQ(view->playerLayer(), kit->layer);
  }
  // The kit holds the last system layer. Dropping that reference must free it, which shows the
  // released view kept no other, and no invalidation was logged for it.
  const std::weak_ptr<SystemLayer> systemLayer = kit->layer;
  kit->layer.reset();
  EXPECT_TRUE(systemLayer.expired()) << "released with the view";
  EXPECT_EQ(log_.count(kOVAdVideoPlayerViewInvalidatingRenderer), 1U);
}

TEST_F(OVAdVideoPlayerViewTest, AViewInAWindowTheHostKeepsInAGlobalEndsWithTheProcess) {
  // A fresh process, whose globals come before the library's singletons.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The "threadsafe" death-test style runs the body in a freshly started child process. The window
  // global is assigned first there, and the idle-timeout singleton comes into being later, through
  // addNonIdlingClient. The child must then exit with code 0 through normal static teardown.
  EXPECT_EXIT(
      {
        gOVAdVideoPlayerViewHostWindow = makeKeyWindow();
        {
          auto view = OVAdVideoPlayerView::initWithFrame(Rect(0, 0, 160, 90));
          gOVAdVideoPlayerViewHostWindow->addSubview(view);
          // What a playing layer does: the idle-timer keeper is made now.
          QNVIdleTimeoutManager::sharedInstance()->addNonIdlingClient(view->playerLayer());
        }
        drainRenderingThread();  // idle, as when a host's main returns
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plexora

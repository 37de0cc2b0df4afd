/*
 * Checks that OVAdPlayerStatusWatch reports failure from two kinds of source: the engine player on
 * its own layer, and a scripted system player paired with its item. Each case starts a watch with
 * a block that counts its calls and records the calling thread. It then drives a status change and
 * briefly runs the main loop to see whether the block ran. The engine and layer are made per test,
 * and the layer is invalidated at teardown. The scripted system pair is shared by every case in a
 * test, so the cases reset the counters and the item's status themselves.
 */
#include "adapters/views/nativead/video/OVAdPlayerStatusWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "adapters/views/video/ScriptedSystemPlayer.h"
#include "platform/dispatch/MainLoop.h"
#include "util/qnv/player/QNVPlayer.h"
#include "util/qnv/player/QNVSynchronousPlayer.h"
#include "util/qnv/render/QNVPlayerLayer.h"

namespace plexora {
namespace {

using testing::ScriptedSystemPlayer;
using testing::ScriptedSystemPlayerItem;

class OVAdPlayerStatusWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer_ = QNVPlayerLayer::initWithConfigs({});
    engine_ = QNVPlayer::initWithDisplayEngine(layer_);
  }
  // The engine is dropped before the layer it displays on is invalidated.
  void TearDown() override {
    engine_.reset();
    layer_->invalidate();
  }

  // Runs the main queue until it is told, or for a short while.
  bool toldAfterMainQueue() {
    // Returns as soon as the block has run, or gives up after 0.2 s. A false result therefore
    // means nothing was told within that window.
    platform::MainLoop::instance().runUntil([&] { return told_ > 0; }, 0.2);
    return told_ > 0;
  }
  // Besides counting, the block keeps the id of the thread it ran on, so delivery on the main
  // thread can be checked.
  OVAdPlayerStatusWatch::FailedBlock countFailures() {
    return [this] {
      ++told_;
      toldOn_ = std::this_thread::get_id();
    };
  }

  std::shared_ptr<QNVPlayerLayer> layer_;
  std::shared_ptr<QNVPlayer> engine_;
  std::shared_ptr<ScriptedSystemPlayerItem> systemItem_ = std::make_shared<ScriptedSystemPlayerItem>();
  std::shared_ptr<ScriptedSystemPlayer> systemPlayer_ = std::make_shared<ScriptedSystemPlayer>(systemItem_);
  int told_ = 0;
  std::optional<std::thread::id> toldOn_;
};

// Only a failed status is told, once a change, on the main queue even when
// the engine tells it on its own thread.
TEST_F(OVAdPlayerStatusWatchTest, TellsOnlyAFailedStatusOnTheMainQueue) {
  struct Case {
    const char* name;
    bool engine;
    int64_t engineStatus;
    const char* itemKey;
    platform::SystemPlayerItemStatus itemStatus;
    bool told;
  };
  using platform::SystemPlayerItemStatus;
  const Case cases[] = {
      {"engine failed", true, kQNVPlayerStatusFailed, nullptr, SystemPlayerItemStatus::kUnknown, true},
      {"engine ready", true, kQNVPlayerStatusReadyToPlay, nullptr, SystemPlayerItemStatus::kUnknown, false},
      {"item failed", false, 0, platform::kSystemPlayerItemStatusKey, SystemPlayerItemStatus::kFailed, true},
      {"item ready", false, 0, platform::kSystemPlayerItemStatusKey, SystemPlayerItemStatus::kReadyToPlay, false},
      {"failed item, other key", false, 0, platform::kSystemPlayerItemDurationKey, SystemPlayerItemStatus::kFailed,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    told_ = 0;
    toldOn_.reset();
    OVAdPlayerStatusWatch watch;
    if (c.engine) {
      watch.start(engine_, nullptr, countFailures());
      // The engine reports from a joined worker thread. Nothing may have been told yet right after
      // the join, because delivery waits for the main queue.
      std::thread([&] { engine_->statusUpdated(c.engineStatus); }).join();
      EXPECT_EQ(told_, 0);
    } else {
      watch.start(systemPlayer_, systemItem_, countFailures());
      systemItem_->itemStatus = c.itemStatus;
      // The item reports a key. Only the status key with a failed status counts: the duration key
      // with the same failed status must stay silent.
      systemItem_->tell(c.itemKey);
    }
    EXPECT_EQ(toldAfterMainQueue(), c.told);
    // At most one call is allowed per change.
    EXPECT_LE(told_, 1);
    if (c.told) EXPECT_EQ(toldOn_, std::this_thread::get_id());
  }
}

// Stopping, watching another pair and going away each leave the player and
// the item unobserved, so a failure after them is told to no one.
TEST_F(OVAdPlayerStatusWatchTest, LeavesThePlayerUnobservedOnceStoppedReplacedOrGone) {
  // The three ways a watch can end. Restart points both watches at a different item, so the first
  // pair must be given up as the new one is taken.
  enum class End { kStop, kRestart, kDestroy };
  const End ends[] = {End::kStop, End::kRestart, End::kDestroy};
  for (const End end : ends) {
    SCOPED_TRACE(static_cast<int>(end));
    told_ = 0;
    systemItem_->itemStatus = platform::SystemPlayerItemStatus::kFailed;
    auto otherItem = std::make_shared<ScriptedSystemPlayerItem>();
    {
      OVAdPlayerStatusWatch engineWatch;
      OVAdPlayerStatusWatch systemWatch;
      engineWatch.start(engine_, nullptr, countFailures());
      systemWatch.start(systemPlayer_, systemItem_, countFailures());
      ASSERT_TRUE(engine_->hasObservers(kQNVPlayerStatusKey));
      ASSERT_FALSE(systemItem_->observers.empty());
      if (end == End::kStop) {
        engineWatch.stop();
        systemWatch.stop();
      } else if (end == End::kRestart) {
        engineWatch.start(systemPlayer_, otherItem, countFailures());
        systemWatch.start(systemPlayer_, otherItem, countFailures());
        // Each watch adds its own observer to the new item, hence two.
        EXPECT_EQ(otherItem->observers.size(), 2u);
      }
      // After a destroy, the check waits until the watches leave scope, just below.
      if (end != End::kDestroy) {
        EXPECT_FALSE(engine_->hasObservers(kQNVPlayerStatusKey));
        EXPECT_TRUE(systemItem_->observers.empty());
      }
    }
    EXPECT_FALSE(engine_->hasObservers(kQNVPlayerStatusKey));
    EXPECT_TRUE(systemItem_->observers.empty());
    EXPECT_TRUE(otherItem->observers.empty());
    // Both sources now report a failure; with no observer left, the main loop must run its full
    // 0.2 s without any call.
    engine_->statusUpdated(kQNVPlayerStatusFailed);
    systemItem_->tell(platform::kSystemPlayerItemStatusKey);
    EXPECT_FALSE(toldAfterMainQueue());
    systemItem_->itemStatus = platform::SystemPlayerItemStatus::kUnknown;
  }
}

}  // namespace
}  // namespace plexora

// A seek of the system player that the test waits for: the player seeks to
// `seconds` and the main loop runs until the seek's completion comes, which
// must say the seek finished. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/MainLoop.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SystemPlayer.h"

namespace plexora::testing {

inline void seekAndWait(platform::SystemPlayer& player, double seconds, double waitSeconds) {
  bool answered = false;
  bool finished = false;
  player.seekToTime(platform::MediaTime::make(std::llround(seconds * 1e6), 1000000), [&](bool done) {
    answered = true;
    finished = done;
  });
  ASSERT_TRUE(platform::MainLoop::instance().runUntil([&] { return answered; }, waitSeconds));
  EXPECT_TRUE(finished);
}

}  // namespace plexora::testing

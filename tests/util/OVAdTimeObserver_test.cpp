/*
 * These tests cover OVAdTimeObserver, a record of an interval, a queue, a block and an optional
 * downstream observer. They check that the constructor keeps what it is given, filling a missing
 * queue or block with the main queue and a block that does nothing. They also check that the
 * initWithInterval factory gives a record only for a positive interval with both a queue and a
 * block.
 */
#include "util/OVAdTimeObserver.h"

#include <gtest/gtest.h>

#include <vector>

namespace plexora {
namespace {

using platform::MediaTime;

TEST(OVAdTimeObserverTest, KeepsWhatItWasMadeWith) {
  const MediaTime interval = MediaTime::make(1, 2);
  auto queue = platform::DispatchQueue::createSerial("time-observer-test");
  std::vector<MediaTime> seen;
  OVAdTimeObserver observer(interval, queue, [&seen](const MediaTime& time) { seen.push_back(time); });

  EXPECT_EQ(observer.interval(), interval);
  EXPECT_EQ(observer.queue(), queue);
  // block() hands back the stored callable, and calling it directly shows it is the one given.
  observer.block()(interval);
  EXPECT_EQ(seen, std::vector<MediaTime>{interval});

  EXPECT_EQ(observer.downstreamObserver(), nullptr);
  auto token = std::make_shared<int>(7);
  observer.setDownstreamObserver(token);
  EXPECT_EQ(observer.downstreamObserver(), token);
  observer.setDownstreamObserver(nullptr);
  // A use count of one after clearing shows the observer let go of its reference to the token.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(OVAdTimeObserverTest, DefaultsAreAnInvalidIntervalTheMainQueueAndABlockThatDoesNothing) {
  const OVAdTimeObserver observer;
  EXPECT_FALSE(observer.interval().isValid());
  EXPECT_EQ(observer.queue(), platform::DispatchQueue::main());
  // The default block can be called and does nothing.
  observer.block()(MediaTime::invalid());

  // Null queue and block are replaced here, unlike initWithInterval below, which refuses them.
  const OVAdTimeObserver withoutQueueOrBlock(MediaTime::make(1, 30), nullptr, nullptr);
  EXPECT_EQ(withoutQueueOrBlock.queue(), platform::DispatchQueue::main());
  withoutQueueOrBlock.block()(MediaTime::invalid());
}

// The renderer hands out no record that could never run.
TEST(OVAdTimeObserverTest, OnlyAPositiveIntervalWithAQueueAndABlockMakesARecord) {
  const auto queue = platform::DispatchQueue::main();
  const OVAdTimeObserver::Block block = [](const MediaTime&) {};
  // Each case pairs the inputs with whether a record should be made.
  const struct {
    const char* name;
    MediaTime interval;
    platform::DispatchQueuePtr queue;
    OVAdTimeObserver::Block block;
    bool made;
  } cases[] = {
      {"a tenth of a second", MediaTime::make(1, 10), queue, block, true},
      {"zero", MediaTime::zero(), queue, block, false},
      {"negative", MediaTime::make(-1, 10), queue, block, false},
      {"invalid", MediaTime::invalid(), queue, block, false},
      {"indefinite", MediaTime::indefinite(), queue, block, false},
      {"no queue", MediaTime::make(1, 10), nullptr, block, false},
      {"no block", MediaTime::make(1, 10), queue, nullptr, false},
  };
  for (const auto& c : cases) {
    // This names the case in any failure inside the loop.
    SCOPED_TRACE(c.name);
    // Only the first case, a tenth of a second with both a queue and a block, makes a record.
    EXPECT_EQ(OVAdTimeObserver::initWithInterval(c.interval, c.queue, c.block) != nullptr, c.made);
  }
}

}  // namespace
}  // namespace plexora

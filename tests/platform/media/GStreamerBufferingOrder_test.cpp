// Buffering messages told in the order they were made: an older level
// handed on after a newer one from the same element is dropped, as a
// download buffer's 8% made before its 100% and posted after it would
// leave a finished download reading as short of full.
#include "platform/media/GStreamerBufferingOrder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace plexora::platform {
namespace {

TEST(GStreamerBufferingOrderTest, AnOlderMessageFromTheSameElementIsNotTheLatest) {
  const int download = 0;
  const int decoders = 0;
  const int wrapping = 0;
  const struct {
    const void* source;
    std::uint32_t seqnum;
    bool latest;
  } steps[] = {
      {&download, 20416, true},
      {&download, 20422, true},   // 100%, made after the next one
      {&download, 20421, false},  // 8%, posted after the 100%
      {&download, 20422, false},  // the same message twice
      {&decoders, 20400, true},   // another element counts on its own
      {&download, 20423, true},
      {&wrapping, 0xFFFFFFF0u, true},
      {&wrapping, 5, true},  // made after the wrap of the numbers
      {&wrapping, 0xFFFFFFF8u, false},
  };
  GStreamerBufferingOrder order;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.seqnum);
    EXPECT_EQ(order.isLatest(step.source, step.seqnum), step.latest);
  }
}

}  // namespace
}  // namespace plexora::platform

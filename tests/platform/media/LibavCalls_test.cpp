#include "platform/media/LibavCalls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace plexora::platform {
namespace {

constexpr const char* kCodecLibrary = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

bool codecLibraryLoaded() {
  void* handle = ::dlopen(kCodecLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

enum FreshProcessOutcome { kLoadedAtStart = 1, kNoPacket, kNotLoadedAfterUse };

// A fresh process, as a host starts: the codec libraries are not there until
// the first media call, which then works.
void startWithoutCodecsThenDecode() {
  if (codecLibraryLoaded()) std::_Exit(kLoadedAtStart);
  AVPacket* packet = libav::av_packet_alloc();
  if (!packet || !codecLibraryLoaded()) std::_Exit(packet ? kNotLoadedAfterUse : kNoPacket);
  libav::av_packet_free(&packet);
  std::_Exit(packet == nullptr ? 0 : kNoPacket);
}

TEST(LibavCalls, AHostLoadsTheCodecLibrariesOnlyAtItsFirstMediaCall) {
  // The threadsafe style runs the statement in a new run of this program,
  // not a fork of this one, which other tests may have made decode.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(startWithoutCodecsThenDecode(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plexora::platform

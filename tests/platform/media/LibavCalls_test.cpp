#include "platform/media/LibavCalls.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/media/PixelBufferScaler.h"

namespace plexora::platform {
namespace {

constexpr const char* kCodecLibrary = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kScalingLibrary = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);

bool loaded(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

bool codecLibraryLoaded() { return loaded(kCodecLibrary); }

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

enum ReleaseOutcome { kLoadedBeforeRelease = 1, kLoadedByRelease, kReleaseFailed };

struct ReleaseOfNothing {
  const char* call;
  std::function<void()> release;
};

// A fresh process releasing what it never made, as a teardown of something
// never used does (possibly while the process exits): no library opens.
void releaseNothing(const ReleaseOfNothing& test) {
  if (codecLibraryLoaded() || loaded(kScalingLibrary)) std::_Exit(kLoadedBeforeRelease);
  test.release();
  std::_Exit(codecLibraryLoaded() || loaded(kScalingLibrary) ? kLoadedByRelease : 0);
}

TEST(LibavCalls, ReleasingWhatWasNeverMadeOpensNoLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ReleaseOfNothing cases[] = {
      {"a scaler that never scaled", [] { const PixelBufferScaler scaler; }},
      {"sws_freeContext", [] { libav::sws_freeContext(nullptr); }},
      {"av_frame_free", [] {
         AVFrame* frame = nullptr;
         libav::av_frame_free(&frame);
       }},
      {"av_packet_free", [] {
         AVPacket* packet = nullptr;
         libav::av_packet_free(&packet);
       }},
      {"avcodec_free_context", [] {
         AVCodecContext* codec = nullptr;
         libav::avcodec_free_context(&codec);
       }},
      {"avformat_close_input", [] {
         AVFormatContext* format = nullptr;
         libav::avformat_close_input(&format);
       }},
      {"avformat_free_context", [] { libav::avformat_free_context(nullptr); }},
      {"avio_closep", [] {
         AVIOContext* io = nullptr;
         if (libav::avio_closep(&io) != 0) std::_Exit(kReleaseFailed);
       }},
      {"av_buffer_unref", [] {
         AVBufferRef* buffer = nullptr;
         libav::av_buffer_unref(&buffer);
       }},
  };
  for (const ReleaseOfNothing& test : cases) {
    SCOPED_TRACE(test.call);
    EXPECT_EXIT(releaseNothing(test), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace plexora::platform

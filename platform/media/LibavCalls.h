// The FFmpeg calls the media layer decodes, scales, reads and writes with,
// resolved from the libraries when the first of them is made, not linked:
// linked, libavcodec and libavformat bring some eighty codec, network and
// hardware libraries that the dynamic loader maps and relocates before the
// host's main, about 50 ms of every start, while a host that shows only web
// ads never decodes a frame. Call them as libav::av_frame_alloc() and so on,
// with the same signatures as the library's own.
//
// A library that cannot be opened, or lacks a call, ends the process with a
// message (OpenedLibrary.h).
//
// Thread safety: any thread; the libraries are opened once, by the first
// call from whichever thread.
// Ownership: the libraries stay open for the process.
#pragma once

#include "platform/foundation/OpenedLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// X(library, name) for every call but the releases below; library is the
// index into the libraries LibavCalls.cpp opens.
#define PLEXORA_LIBAV_CALLS(X)                 \
  X(0, av_buffer_create)                       \
  X(0, av_buffer_get_opaque)                   \
  X(0, av_buffer_ref)                          \
  X(0, av_channel_layout_default)              \
  X(0, av_frame_alloc)                         \
  X(0, av_frame_unref)                         \
  X(0, av_log_set_level)                       \
  X(0, av_mallocz)                             \
  X(0, av_opt_get_int)                         \
  X(0, av_opt_set_int)                         \
  X(0, av_rescale_q_rnd)                       \
  X(1, av_new_packet)                          \
  X(1, av_packet_alloc)                        \
  X(1, av_packet_rescale_ts)                   \
  X(1, av_packet_unref)                        \
  X(1, avcodec_align_dimensions2)              \
  X(1, avcodec_alloc_context3)                 \
  X(1, avcodec_default_get_buffer2)            \
  X(1, avcodec_find_decoder)                   \
  X(1, avcodec_flush_buffers)                  \
  X(1, avcodec_open2)                          \
  X(1, avcodec_parameters_to_context)          \
  X(1, avcodec_receive_frame)                  \
  X(1, avcodec_send_packet)                    \
  X(2, av_read_frame)                          \
  X(2, av_write_frame)                         \
  X(2, av_write_trailer)                       \
  X(2, avformat_alloc_output_context2)         \
  X(2, avformat_find_stream_info)              \
  X(2, avformat_new_stream)                    \
  X(2, avformat_open_input)                    \
  X(2, avformat_write_header)                  \
  X(2, avio_open)                              \
  X(3, sws_alloc_context)                      \
  X(3, sws_getCachedContext)                   \
  X(3, sws_init_context)                       \
  X(3, sws_scale)

// The calls that release what their first argument names: through
// ForwardRelease, so that releasing nothing opens nothing.
#define PLEXORA_LIBAV_RELEASES(X) \
  X(0, av_buffer_unref)           \
  X(0, av_frame_free)             \
  X(1, av_packet_free)            \
  X(1, avcodec_free_context)      \
  X(2, avformat_close_input)      \
  X(2, avformat_free_context)     \
  X(2, avio_closep)               \
  X(3, sws_freeContext)

namespace plexora::platform::libav {

struct Calls {
#define PLEXORA_LIBAV_MEMBER(library, name) decltype(&::name) name = nullptr;
  PLEXORA_LIBAV_CALLS(PLEXORA_LIBAV_MEMBER)
  PLEXORA_LIBAV_RELEASES(PLEXORA_LIBAV_MEMBER)
#undef PLEXORA_LIBAV_MEMBER
};

// The resolved calls; the first use opens the libraries.
const Calls& calls();

// The library's attributes on its calls (unused result, allocation size)
// do not carry into a template argument; the compiler says so for each.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define PLEXORA_LIBAV_FORWARD(library, name) \
  inline constexpr auto name =               \
      &opened::ForwardCall<Calls, calls, decltype(Calls::name)>::call<&Calls::name>;
PLEXORA_LIBAV_CALLS(PLEXORA_LIBAV_FORWARD)
#undef PLEXORA_LIBAV_FORWARD
#define PLEXORA_LIBAV_RELEASE(library, name) \
  inline constexpr auto name =               \
      &opened::ForwardRelease<Calls, calls, decltype(Calls::name)>::call<&Calls::name>;
PLEXORA_LIBAV_RELEASES(PLEXORA_LIBAV_RELEASE)
#undef PLEXORA_LIBAV_RELEASE
#pragma GCC diagnostic pop

}  // namespace plexora::platform::libav

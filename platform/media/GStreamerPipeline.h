// One playback of a URL through GStreamer's playbin, headless: decoded
// video goes to an app sink as RGBA frames, sound to a clocked fake sink,
// and the pipeline runs on a GStreamerClock over the platform Clock. What
// the bus says (prerolled, buffering, end, error, new duration) is handed
// to the event handler as it is posted; frames to the frame handler as
// their time comes (and the first one while prerolling).
//
// The pipeline follows the source's edit lists where GStreamer's MP4
// demuxer does not (GStreamerEditPlayback): positions and the duration
// are then the presentation's. Every source is read by pulling (a
// server's through playbin's download buffer). One that cannot seek at all
// (a server that states no length) is never asked to: the demuxer would
// wait for an answer to its byte seek for good.
//
// Thread safety: every member may be called from any thread, but not from
// inside a handler. The handlers run on GStreamer's threads, never after
// the destructor has returned; a play held until a pause has settled runs
// on a thread of GStreamer's, and does nothing once stopped. No call waits
// for a streaming thread that a paused sink may hold.
// Ownership: the pipeline owns its GStreamer elements and clock; the
// handlers are the owner's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/GStreamerBufferingOrder.h"
#include "platform/media/GStreamerEditPlayback.h"
#include "platform/media/MediaTime.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstBin GstBin;
typedef struct _GstSample GstSample;

namespace plexora::platform {

// The domain of errors the player makes itself; GStreamer's own errors
// keep their domain's name.
inline constexpr const char* kGStreamerPlayerErrorDomain = "GStreamerPlayer";
inline constexpr std::int64_t kGStreamerPlayerErrorUnavailable = 1;
inline constexpr std::int64_t kGStreamerPlayerErrorNothingToPlay = 2;
// The stream ended before its duration: its data ran out (a cut file).
inline constexpr std::int64_t kGStreamerPlayerErrorDataEnded = 3;
// The source's boxes state a length past its end, or one that wraps.
inline constexpr std::int64_t kGStreamerPlayerErrorDamaged = 4;
// The demuxer refused the seek into one of the source's edits, or the
// edits are too many or too short to play (Mp4EditChain::unplayable).
inline constexpr std::int64_t kGStreamerPlayerErrorEditUnplayable = 5;
inline constexpr const char* kGStreamerUnavailableMessage = "GStreamer could not be started";
inline constexpr const char* kGStreamerNothingToPlayMessage = "The source holds neither pictures nor sound";
inline constexpr const char* kGStreamerDamagedMessage = "The file is damaged: a box's length runs past its end";
inline constexpr const char* kGStreamerEditUnplayableMessage = "An edit of the source could not be played";
// Under this user-information key an error keeps GStreamer's debugging text.
inline constexpr const char* kGStreamerDebugInfoKey = "GStreamerDebugInfo";

struct GStreamerPipelineEvent {
  enum class Kind {
    kPrerolled,  // a state change or seek has completed (ASYNC_DONE)
    kPlaying,    // the pipeline has gone to playing; its time runs from now
    kBuffering,
    kEndOfStream,
    kError,
    kDurationChanged,
  };
  Kind kind = Kind::kPrerolled;
  int bufferingPercent = 0;
  std::optional<Error> error;
};

// A segment a sink was handed, in nanoseconds: the media from `start` to
// `stop` (-1 for none) stands at `time` of the stream, `base` into the
// running time.
struct GStreamerSinkSegment {
  std::int64_t start = 0;
  std::int64_t stop = -1;
  std::int64_t time = 0;
  std::int64_t base = 0;
};

class GStreamerPipeline final {
 public:
  using EventHandler = std::function<void(const GStreamerPipelineEvent&)>;
  using FrameHandler = std::function<void(std::shared_ptr<Image> frame, MediaTime time)>;

  // Null when GStreamer or its playbin cannot be had. The pipeline starts
  // prerolling (paused) at once.
  static std::unique_ptr<GStreamerPipeline> create(const std::string& uri, EventHandler onEvent,
                                                   FrameHandler onFrame);
  ~GStreamerPipeline();
  GStreamerPipeline(const GStreamerPipeline&) = delete;
  GStreamerPipeline& operator=(const GStreamerPipeline&) = delete;

  // Playing, or paused where it stands. A play that comes while a pause
  // is still settling (a sink waits for a buffer to hold) is held until
  // it has settled: GStreamer would go on playing with the time of the
  // playback before, counting the pause as played.
  void setPlaying(bool playing);
  // Stops everything for good (the handlers are not called again).
  void stop();
  // A flushing, accurate seek that plays on at `rate`; the end of it is a
  // kPrerolled event. Answers whether GStreamer took it (never where the
  // source cannot seek).
  bool seek(const MediaTime& time, double rate);
  void setVolume(double volume);
  void setMuted(bool muted);
  // Once, at the first preroll: when the source's edits ask for it, seeks
  // to their start; answers whether it did (its kPrerolled event follows).
  bool startEdits(double rate);

  // Whether the source holds a video or sound stream; known once
  // prerolled (text alone prerolls too, and plays nothing).
  bool hasPlayableStreams() const;
  // The size the decoder's pictures are shown at, their pixels stretched by
  // their aspect ratio; none before the first is decoded, or without video.
  std::optional<Size> pictureSize() const;
  std::optional<MediaTime> position() const;
  std::optional<MediaTime> duration() const;
  // How far the pictures and sound handed to the sinks since the last
  // seek reach on the stream's timeline (the end of the latest one); none
  // before any came. Once the stream ended, position() stands at the
  // duration; this tells where the data ran out.
  std::optional<MediaTime> dataEnd() const;
  // The same for the sound alone.
  std::optional<MediaTime> soundDataEnd() const;
  // The segments the picture's or the sound's sink was handed, oldest
  // first (the latest kKeptSinkSegments): where each track's media stands
  // on the presentation's timeline.
  static constexpr std::size_t kKeptSinkSegments = 64;
  std::vector<GStreamerSinkSegment> sinkSegments(bool sound) const;

 private:
  GStreamerPipeline();
  static int onBusMessage(GstBus* bus, GstMessage* message, void* self);
  static void onElementAdded(GstBin* bin, GstBin* parent, GstElement* element, void* self);
  void handle(GstMessage* message);
  // Hands a decoded frame to the frame handler at its time.
  void present(GstSample* sample);
  // Fails the playback on playbin's own bus with the player's own error:
  // the demuxer's error about the same bytes may be kept back by the bin
  // that is still setting it up.
  void failPlayback(std::int64_t code, const char* message);
  // A held play, shared with the GStreamer thread that carries it out.
  struct HeldPlay;
  // Plays a held play once the pause it waits for has settled.
  void playAfterPause();

  GstElement* playbin_ = nullptr;
  const std::shared_ptr<HeldPlay> heldPlay_;
  // Buffering levels older than one already told are dropped.
  GStreamerBufferingOrder bufferingOrder_;
  EventHandler onEvent_;
  FrameHandler onFrame_;
  // Nanoseconds of the stream's time; negative for none. Written on
  // GStreamer's streaming threads.
  std::atomic<std::int64_t> dataEndNanoseconds_{-1};
  std::atomic<std::int64_t> soundDataEndNanoseconds_{-1};
  // What sinkSegments() answers, by sink: the picture's, then the sound's.
  struct SinkSegments {
    mutable std::mutex mutex;
    std::deque<GStreamerSinkSegment> kept;
  };
  SinkSegments sinkSegments_[2];
  // The base time the pipeline had when it last came to paused: another
  // one has been set for the next play. Written on the bus's threads.
  std::atomic<std::uint64_t> pausedBase_{0};
  // A seek was sent and no frame has been handed over since.
  std::atomic<bool> seekAwaitsItsFrame_{false};

  // Made once playbin is: its probes and handlers run as long as playbin.
  std::unique_ptr<GStreamerEditPlayback> edits_;
};

// Initialises GStreamer once for the process; answers whether it is usable.
bool ensureGStreamer();

}  // namespace plexora::platform

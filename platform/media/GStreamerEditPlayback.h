// How a GStreamer pipeline follows an MP4 source's edit lists where the
// MP4 demuxer does not. It watches the demuxer that playbin makes: the
// movie box is read as the demuxer pulls it, and when a track's edits are
// other than one edit from the media's start, the demuxer is handed the
// movie box with its edit lists hidden and its duration set past the media
// (it would otherwise cut tracks short and show a frame from before each
// edit), and the edits are played here (Mp4EditChain): a flushing segment
// seek into the first step, then at each segment's end a seek with no
// flush into the next, sent on the demuxer's streaming thread to the
// demuxer's own pad, where it waits for nothing; the last without the
// segment flag, so that one end follows. The segment that answers each
// seek (known by its sequence number) is rewritten on each of the
// demuxer's pads, by the edits of the track it carries, so that running
// and stream time are the presentation's, from a microsecond into the edit
// so that the frame before it ends outside. Positions and the duration are
// then the presentation's.
//
// A source read as a stream (the download buffer could not be had) keeps
// the demuxer's own reading, but a single edit that starts past the
// media's start is seeked to with no stop, and its duration is the movie
// header's, which the demuxer tells none of when the server states no
// length.
//
// Thread safety: every member may be called from any thread; the probes
// and segmentDone() run on the demuxer's streaming threads. No member
// waits for a streaming thread.
// Ownership: owned by its pipeline, which outlives every probe it sets; it
// holds a reference on the demuxer, none on playbin.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/media/MediaTime.h"
#include "platform/media/Mp4EditChain.h"
#include "platform/media/Mp4MovieBoxCollector.h"

typedef struct _GstElement GstElement;
typedef struct _GstEvent GstEvent;
typedef struct _GstMessage GstMessage;
typedef struct _GstPad GstPad;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

namespace plexora::platform {

class GStreamerEditPlayback final {
 public:
  // Fails the playback with the player's own error (code, message).
  using FailHandler = std::function<void(std::int64_t code, const char* message)>;

  // `playbin` takes the host's seeks; it is not owned.
  GStreamerEditPlayback(GstElement* playbin, FailHandler fail);
  ~GStreamerEditPlayback();
  GStreamerEditPlayback(const GStreamerEditPlayback&) = delete;
  GStreamerEditPlayback& operator=(const GStreamerEditPlayback&) = delete;

  // Whether an element playbin adds is one it watches: an MP4 demuxer.
  static bool watches(GstElement* element);
  // An element playbin has added: an MP4 demuxer is watched.
  void watch(GstElement* element);

  // Whether the edits are played here.
  bool playsEdits() const;
  // Whether decoded frames stand at their time on the edits' timeline:
  // before the seek to the edit's start, the demuxer may have put frames
  // from before it at the start.
  bool framesStandWhereTheEditPutsThem() const;
  // Once, at the first preroll: whether the edits ask for a seek to their
  // start at `rate`.
  bool claimStart(double rate);
  // A host's flushing seek to presentation time `time` (nanoseconds), sent
  // to playbin. Answers whether GStreamer took it; one refused leaves the
  // edits where they stood.
  bool seek(std::int64_t time, double rate);
  // Whether a host's seek of a source read as a stream needs a stop of
  // none: the demuxer's own stop would cut the one edit short.
  bool seeksWithoutStop() const;
  // The demuxer reached the end of the segment a seek asked for: on its
  // streaming thread, seeks the next step.
  void segmentDone(GstMessage* message);
  // Sends no more steps.
  void stop();

  // Whether positions are the presentation's, told by the pipeline's
  // running time: once a step plays.
  bool positionsByRunningTime() const;
  // Where the presentation stands after `running` nanoseconds of the
  // pipeline's running time since the latest step's seek; none before the
  // edits are played here.
  std::optional<MediaTime> position(std::uint64_t running) const;
  // The presentation's duration where the edits are played here.
  std::optional<MediaTime> duration() const;
  // Read as a stream, the movie header's duration.
  std::optional<MediaTime> streamedDuration() const;

 private:
  struct EditSegment {
    Mp4EditStep step;
    std::int64_t origin = 0;  // the presentation time the seeks started from
    double rate = 1.0;
  };

  // What a seek of the edits changes, kept to be put back if it is
  // refused.
  struct Stepping {
    std::map<std::uint32_t, EditSegment> segments;
    std::uint32_t seqnum = 0;
    std::optional<EditSegment> current;
    bool started = false;
    bool unsoughtStart = false;
  };

  static void onPadAdded(GstElement* demuxer, GstPad* pad, void* self);
  // Gathers the movie box from what the demuxer reads; once it is whole,
  // learns the edits, and hands the demuxer the box with them hidden when
  // they are played here.
  void readEdits(GstPad* pad, GstPadProbeInfo* info);
  // An event a demuxer's pad pushes; answers whether it goes on.
  bool onPadEvent(GstPad* pad, GstPadProbeInfo* info);
  // Puts the segment that answers one of the edits' seeks on the
  // presentation's timeline, by the edits of the track the pad carries.
  void placeSegment(GstPad* pad, GstPadProbeInfo* info);
  // The seek that plays `segment`, known by a sequence number of its own
  // that its segments carry; the latest step from now. Call with mutex_
  // held.
  GstEvent* editSeek(const EditSegment& segment, bool flush);

  GstElement* const playbin_;
  const FailHandler fail_;

  // Held while a step's seek is sent, so that stop() comes after it.
  // Taken before mutex_.
  std::mutex stepMutex_;

  mutable std::mutex mutex_;  // the fields below
  // The source's MP4 demuxer, once playbin has made it; its pads take the
  // steps' seeks.
  GstElement* demuxer_ = nullptr;
  Mp4MovieBoxCollector movieBox_;
  bool fileLengthAsked_ = false;
  // Read as a stream: the video's one edit starts past its media's start.
  bool editStartsInMedia_ = false;
  // Read as a stream, the movie header's duration (GStreamer's demuxer
  // tells none when the server states no length); zero when unknown.
  std::int64_t streamedDuration_ = 0;
  bool editsStarted_ = false;
  // Read by pulling, the edits played here.
  std::optional<Mp4EditChain> chain_;
  // Until the first seek, the segments the demuxer starts with are placed
  // as the current step's: its one edit plays from the demuxer's start.
  bool unsoughtStart_ = false;
  // The segments of the latest step's seek and of the one before, whose
  // segments may still be on their way, by their seek's sequence number.
  std::map<std::uint32_t, EditSegment> editSegments_;
  std::uint32_t stepSeqnum_ = 0;  // the latest edit's seek
  std::optional<EditSegment> currentStep_;
  // The demuxer's pads whose segment has ended and that have had no
  // segment since.
  std::set<const GstPad*> padsBetweenSteps_;
  bool stopping_ = false;
};

}  // namespace plexora::platform

#include "platform/media/GStreamerPipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerClock.h"
#include "platform/thread/HandOver.h"

namespace plexora::platform {

namespace {

// playbin's flags: video, audio, software volume, buffering of network
// sources and their download into a buffer the demuxer pulls from; no
// subtitles, deinterlacing or colour balance.
constexpr guint kPlaybinFlags = 0x1 | 0x2 | 0x10 | 0x80 | 0x100;
// A file is pulled where it lies, all of it at hand: its decoders' queues
// refilling after a seek are no wait for data, and told as one they
// would stall its playback.
constexpr guint kFilePlaybinFlags = 0x1 | 0x2 | 0x10;
constexpr const char* kFrameCaps = "video/x-raw,format=RGBA";
constexpr const char* kElementAddedSignal = "deep-element-added";
// playbin's action signal that answers its input pad for a video stream.
constexpr const char* kVideoPadSignal = "get-video-pad";
MediaTime mediaTimeOf(gint64 nanoseconds) { return MediaTime::make(nanoseconds, 1000000000); }

// A sample whose buffer stays mapped for as long as a frame drawn from it
// lives; the buffer then goes back to its pool.
class MappedSample final {
 public:
  static std::shared_ptr<const MappedSample> map(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return nullptr;
    return std::shared_ptr<const MappedSample>(new MappedSample(gst_sample_ref(sample), map));
  }
  ~MappedSample() {
    gst_buffer_unmap(gst_sample_get_buffer(sample_), &map_);
    gst_sample_unref(sample_);
  }
  MappedSample(const MappedSample&) = delete;
  MappedSample& operator=(const MappedSample&) = delete;

  const GstMapInfo& info() const { return map_; }

 private:
  MappedSample(GstSample* sample, const GstMapInfo& map) : sample_(sample), map_(map) {}

  GstSample* const sample_;
  GstMapInfo map_;
};

// The frame's pixels: borrowed from GStreamer's buffer when its rows are
// packed (as RGBA rows are), copied row by row when they are padded.
std::shared_ptr<Image> frameOf(const std::shared_ptr<const MappedSample>& mapped, const GstVideoInfo& info) {
  const auto width = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info));
  const auto height = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
  const auto stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
  const size_t rowBytes = size_t{width} * Image::kBytesPerPixel;
  const GstMapInfo& map = mapped->info();
  if (!isAllowedImageSize(width, height) || stride < rowBytes || map.size < stride * (height - 1) + rowBytes) {
    return nullptr;
  }
  if (stride == rowBytes) {
    return Image::borrowRGBA(width, height, 1.0, mapped, {map.data, rowBytes * height});
  }
  Bytes rgba;
  rgba.reserve(rowBytes * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* source = map.data + row * stride;
    rgba.insert(rgba.end(), source, source + rowBytes);
  }
  return Image::fromRGBA(width, height, 1.0, std::move(rgba));
}

// Keeps in `data` (the pipeline's std::atomic<std::int64_t>) the latest
// stream time that a buffer reaching a sink's pad ends at.
GstPadProbeReturn gstreamerRecordDataEnd(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  GstClockTime end = GST_BUFFER_PTS(buffer);
  if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += GST_BUFFER_DURATION(buffer);
  if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    // A last sample may run past the segment's end; the stream does not.
    if (GST_CLOCK_TIME_IS_VALID(segment->stop) && end > segment->stop) end = segment->stop;
    end = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, end);
    gst_event_unref(event);
  }
  if (!GST_CLOCK_TIME_IS_VALID(end)) return GST_PAD_PROBE_OK;
  auto& latest = *static_cast<std::atomic<std::int64_t>*>(data);
  const auto reached = static_cast<std::int64_t>(end);
  std::int64_t seen = latest.load();
  while (reached > seen && !latest.compare_exchange_weak(seen, reached)) {
  }
  return GST_PAD_PROBE_OK;
}

// Keeps each segment a sink's pad is handed (`data`: the pipeline's
// SinkSegments, a deque of GStreamerSinkSegment under its mutex).
template <typename Kept>
GstPadProbeReturn gstreamerRecordSegment(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
  const GstSegment* segment = nullptr;
  gst_event_parse_segment(event, &segment);
  if (segment->format != GST_FORMAT_TIME) return GST_PAD_PROBE_OK;
  const auto signedTime = [](guint64 time) {
    return GST_CLOCK_TIME_IS_VALID(time) ? static_cast<std::int64_t>(time) : std::int64_t{-1};
  };
  auto& kept = *static_cast<Kept*>(data);
  std::lock_guard lock(kept.mutex);
  kept.kept.push_back({signedTime(segment->start), signedTime(segment->stop), signedTime(segment->time),
                       signedTime(segment->base)});
  while (kept.kept.size() > GStreamerPipeline::kKeptSinkSegments) kept.kept.pop_front();
  return GST_PAD_PROBE_OK;
}

template <typename Kept>
void gstreamerWatchSegments(GstElement* sink, Kept& kept) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  if (pad == nullptr) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, gstreamerRecordSegment<Kept>, &kept, nullptr);
  gst_object_unref(pad);
}

void gstreamerWatchDataEnd(GstElement* sink, std::atomic<std::int64_t>& latest) {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  if (pad == nullptr) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, gstreamerRecordDataEnd, &latest, nullptr);
  gst_object_unref(pad);
}

// The pipeline's running time: where its clock stands past its base time
// while it plays, where it stopped while it is paused or pausing (a pause
// stops the time at once; the sinks settle after). On its way from paused
// to playing, once it has a base time other than `pausedBase` (the one it
// had when it last came to paused), its sinks run on that one: a sink
// still waiting for a buffer keeps the pipeline from playing meanwhile.
GstClockTime gstreamerRunningTime(GstElement* pipeline, GstClockTime pausedBase) {
  GstState state = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  gst_element_get_state(pipeline, &state, &pending, 0);
  const bool playing =
      state == GST_STATE_PLAYING && (pending == GST_STATE_VOID_PENDING || pending == GST_STATE_PLAYING);
  const bool starting = state == GST_STATE_PAUSED && pending == GST_STATE_PLAYING &&
                        gst_element_get_base_time(pipeline) != pausedBase;
  if (!playing && !starting) return gst_element_get_start_time(pipeline);
  GstClock* clock = gst_element_get_clock(pipeline);
  if (clock == nullptr) return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(pipeline);
  return now > base ? now - base : 0;
}

// Whether a pause is still settling: the pipeline stands playing until
// each sink holds a buffer.
bool gstreamerPausing(GstElement* pipeline) {
  GstState state = GST_STATE_VOID_PENDING;
  GstState pending = GST_STATE_VOID_PENDING;
  gst_element_get_state(pipeline, &state, &pending, 0);
  return state == GST_STATE_PLAYING && pending == GST_STATE_PAUSED;
}

// Whether the source says it cannot seek: one read as a stream from a
// server that states no length, which the demuxer, asked to all the same,
// turns into a byte seek that nothing answers, and stands waiting. (A
// query not answered, as in the middle of a flush, says nothing.)
bool gstreamerCannotSeek(GstElement* pipeline) {
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
  gboolean seekable = TRUE;
  if (gst_element_query(pipeline, query)) gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  gst_query_unref(query);
  return seekable == FALSE;
}

Error errorOf(GError* error, const gchar* debug) {
  Dictionary userInfo{{kLocalizedDescriptionKey, std::string(error != nullptr ? error->message : "")}};
  if (debug != nullptr) userInfo.set(kGStreamerDebugInfoKey, std::string(debug));
  return Error(error != nullptr ? g_quark_to_string(error->domain) : kGStreamerPlayerErrorDomain,
               error != nullptr ? error->code : 0, std::move(userInfo));
}

}  // namespace

bool ensureGStreamer() {
  static const bool usable = [] {
    GError* error = nullptr;
    const bool initialised = gst_init_check(nullptr, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return initialised;
  }();
  return usable;
}

struct GStreamerPipeline::HeldPlay {
  // Held across each play and pause the pipeline makes, a held play's
  // included; never by the bus's handler, which may run inside them.
  std::mutex mutex;
  // A play waits for the pause to settle. Read by the bus's handler.
  std::atomic<bool> wanted{false};
  bool stopped = false;  // under mutex
};

GStreamerPipeline::GStreamerPipeline() : heldPlay_(std::make_shared<HeldPlay>()) {}

std::unique_ptr<GStreamerPipeline> GStreamerPipeline::create(const std::string& uri, EventHandler onEvent,
                                                             FrameHandler onFrame) {
  if (!ensureGStreamer()) return nullptr;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* videoSink = gst_element_factory_make("appsink", nullptr);
  GstElement* audioSink = gst_element_factory_make("fakesink", nullptr);
  if (playbin == nullptr || videoSink == nullptr || audioSink == nullptr) {
    for (GstElement* element : {playbin, videoSink, audioSink}) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return nullptr;
  }
  std::unique_ptr<GStreamerPipeline> pipeline(new GStreamerPipeline());
  pipeline->playbin_ = GST_ELEMENT(gst_object_ref_sink(playbin));
  pipeline->onEvent_ = std::move(onEvent);
  pipeline->onFrame_ = std::move(onFrame);
  GStreamerPipeline* const self = pipeline.get();
  pipeline->edits_ = std::make_unique<GStreamerEditPlayback>(
      pipeline->playbin_, [self](std::int64_t code, const char* message) { self->failPlayback(code, message); });

  GstCaps* caps = gst_caps_from_string(kFrameCaps);
  g_object_set(videoSink, "caps", caps, "sync", TRUE, "enable-last-sample", FALSE, "max-buffers", 1u, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_preroll = [](GstAppSink* sink, gpointer self) {
    markReceived(self);
    auto* pipeline = static_cast<GStreamerPipeline*>(self);
    GstSample* sample = gst_app_sink_pull_preroll(sink);
    // A pause from playing prerolls on the frame after the one shown,
    // whose time has not come: it is shown when it is played. The frame a
    // seek lands on is shown at once, also while a pause settles.
    if (gstreamerPausing(pipeline->playbin_) && !pipeline->seekAwaitsItsFrame_.load()) {
      if (sample != nullptr) gst_sample_unref(sample);
      return GST_FLOW_OK;
    }
    pipeline->present(sample);
    return GST_FLOW_OK;
  };
  callbacks.new_sample = [](GstAppSink* sink, gpointer self) {
    markReceived(self);
    static_cast<GStreamerPipeline*>(self)->present(gst_app_sink_pull_sample(sink));
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &callbacks, pipeline.get(), nullptr);
  g_object_set(audioSink, "sync", TRUE, nullptr);
  gstreamerWatchDataEnd(videoSink, pipeline->dataEndNanoseconds_);
  gstreamerWatchDataEnd(audioSink, pipeline->dataEndNanoseconds_);
  gstreamerWatchDataEnd(audioSink, pipeline->soundDataEndNanoseconds_);
  gstreamerWatchSegments(videoSink, pipeline->sinkSegments_[0]);
  gstreamerWatchSegments(audioSink, pipeline->sinkSegments_[1]);
  // A file as the item tells one, so that what it says of its buffer holds.
  const std::optional<URL> url = URL::parse(uri);
  const guint flags = url && url->isFileURL() ? kFilePlaybinFlags : kPlaybinFlags;
  g_object_set(playbin, "uri", uri.c_str(), "flags", flags, "video-sink", videoSink, "audio-sink", audioSink, nullptr);
  g_signal_connect(playbin, kElementAddedSignal, G_CALLBACK(onElementAdded), pipeline.get());

  GstClock* clock = makeGStreamerClock(Clock::current());
  gst_pipeline_use_clock(GST_PIPELINE(playbin), clock);
  gst_object_unref(clock);

  GstBus* bus = gst_element_get_bus(playbin);
  gst_bus_set_sync_handler(
      bus, [](GstBus* b, GstMessage* m, gpointer self) { return static_cast<GstBusSyncReply>(onBusMessage(b, m, self)); },
      pipeline.get(), nullptr);
  gst_object_unref(bus);
  // GStreamer's threads find the handlers through GStreamer alone.
  markHandedOver(pipeline.get());
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  return pipeline;
}

GStreamerPipeline::~GStreamerPipeline() {
  stop();
  GstBus* bus = gst_element_get_bus(playbin_);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(playbin_);
}

void GStreamerPipeline::onElementAdded(GstBin* /*bin*/, GstBin* /*parent*/, GstElement* element, void* self) {
  // Elements are added on GStreamer's threads, whose end the destructor
  // cannot see: nothing of the pipeline is read for any other element. The
  // demuxer's watch takes the lock that stop() takes after it.
  if (!GStreamerEditPlayback::watches(element)) return;
  static_cast<GStreamerPipeline*>(self)->edits_->watch(element);
}

void GStreamerPipeline::failPlayback(std::int64_t code, const char* message) {
  GError* error = g_error_new_literal(g_quark_from_static_string(kGStreamerPlayerErrorDomain), static_cast<gint>(code),
                                      message);
  gst_element_post_message(playbin_, gst_message_new_error(GST_OBJECT(playbin_), error, nullptr));
  g_error_free(error);
}

void GStreamerPipeline::present(GstSample* sample) {
  if (sample == nullptr) return;
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (onFrame_ && buffer != nullptr && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
    // The frame's time on the stream's own timeline, as the item counts.
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    // An edit's first frame starts a little before its segment.
    if (segment != nullptr && edits_->playsEdits() && GST_CLOCK_TIME_IS_VALID(pts)) pts = std::max(pts, segment->start);
    const GstClockTime streamTime =
        segment != nullptr ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts) : pts;
    if (GST_CLOCK_TIME_IS_VALID(streamTime) && edits_->framesStandWhereTheEditPutsThem()) {
      const auto mapped = MappedSample::map(sample);
      auto frame = mapped ? frameOf(mapped, info) : nullptr;
      if (frame) {
        seekAwaitsItsFrame_ = false;
        onFrame_(std::move(frame), mediaTimeOf(static_cast<gint64>(streamTime)));
      }
    }
  }
  gst_sample_unref(sample);
}

int GStreamerPipeline::onBusMessage(GstBus* /*bus*/, GstMessage* message, void* self) {
  markReceived(self);
  auto* pipeline = static_cast<GStreamerPipeline*>(self);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_SEGMENT_DONE) pipeline->edits_->segmentDone(message);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_BUFFERING &&
      !pipeline->bufferingOrder_.isLatest(GST_MESSAGE_SRC(message), gst_message_get_seqnum(message))) {
    gst_message_unref(message);
    return GST_BUS_DROP;
  }
  if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline->playbin_)) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE) pipeline->playAfterPause();
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED) {
      GstState newState = GST_STATE_VOID_PENDING;
      gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
      if (newState == GST_STATE_PAUSED) pipeline->pausedBase_ = gst_element_get_base_time(pipeline->playbin_);
    }
  }
  pipeline->handle(message);
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void GStreamerPipeline::handle(GstMessage* message) {
  if (!onEvent_) return;
  GStreamerPipelineEvent event;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin_)) return;
      break;
    case GST_MESSAGE_STATE_CHANGED: {
      GstState newState = GST_STATE_NULL;
      gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
      if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin_) || newState != GST_STATE_PLAYING) return;
      event.kind = GStreamerPipelineEvent::Kind::kPlaying;
      break;
    }
    case GST_MESSAGE_BUFFERING:
      event.kind = GStreamerPipelineEvent::Kind::kBuffering;
      gst_message_parse_buffering(message, &event.bufferingPercent);
      break;
    case GST_MESSAGE_EOS:
      event.kind = GStreamerPipelineEvent::Kind::kEndOfStream;
      break;
    case GST_MESSAGE_DURATION_CHANGED:
      event.kind = GStreamerPipelineEvent::Kind::kDurationChanged;
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      event.kind = GStreamerPipelineEvent::Kind::kError;
      event.error = errorOf(error, debug);
      if (error != nullptr) g_error_free(error);
      g_free(debug);
      break;
    }
    default:
      return;
  }
  onEvent_(event);
}

void GStreamerPipeline::setPlaying(bool playing) {
  std::lock_guard lock(heldPlay_->mutex);
  if (playing) {
    heldPlay_->wanted = gstreamerPausing(playbin_);
    // Held unless the pause settled meanwhile, before its end could see
    // the play waiting.
    if (heldPlay_->wanted && gstreamerPausing(playbin_)) return;
    heldPlay_->wanted = false;
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
    return;
  }
  heldPlay_->wanted = false;
  // A pause that comes while GStreamer goes on to playing by itself (played
  // while it prerolled, as after a seek) is taken as one from playing: the
  // time since the base time of the playback before is counted as played,
  // and the next play runs the sinks that far ahead of the clock, to an end
  // at once. Playback that never got to playing stands where it stood.
  GstState current = GST_STATE_VOID_PENDING;
  gst_element_get_state(playbin_, &current, nullptr, 0);
  const GstClockTime standing = gst_element_get_start_time(playbin_);
  gst_element_set_state(playbin_, GST_STATE_PAUSED);
  if (current != GST_STATE_PLAYING) gst_element_set_start_time(playbin_, standing);
}

void GStreamerPipeline::playAfterPause() {
  if (!heldPlay_->wanted) return;
  // On a thread of GStreamer's own: the bus's handler runs on a streaming
  // thread, which a change of state may wait for.
  auto* held = new std::shared_ptr<HeldPlay>(heldPlay_);
  markHandedOver(held);
  gst_element_call_async(
      playbin_,
      [](GstElement* playbin, gpointer data) {
        markReceived(data);
        HeldPlay& play = **static_cast<std::shared_ptr<HeldPlay>*>(data);
        std::lock_guard lock(play.mutex);
        // Another pause may have come since, and hold the play anew.
        if (play.stopped || gstreamerPausing(playbin) || !play.wanted.exchange(false)) return;
        gst_element_set_state(playbin, GST_STATE_PLAYING);
      },
      held, [](gpointer data) { delete static_cast<std::shared_ptr<HeldPlay>*>(data); });
}

void GStreamerPipeline::stop() {
  {
    std::lock_guard lock(heldPlay_->mutex);
    heldPlay_->stopped = true;
  }
  edits_->stop();
  gst_element_set_state(playbin_, GST_STATE_NULL);
}

bool GStreamerPipeline::seek(const MediaTime& time, double rate) {
  const double seconds = time.isNumeric() && time.seconds() > 0 ? time.seconds() : 0.0;
  const auto start = static_cast<gint64>(seconds * GST_SECOND);
  if (gstreamerCannotSeek(playbin_)) return false;
  dataEndNanoseconds_.store(-1);
  soundDataEndNanoseconds_.store(-1);
  seekAwaitsItsFrame_ = true;
  if (edits_->playsEdits()) return edits_->seek(start, rate);
  // Set to none: the demuxer's own stop would cut the edit short.
  const GstSeekType stopType = edits_->seeksWithoutStop() ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE;
  return gst_element_seek(playbin_, rate, GST_FORMAT_TIME,
                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                          start, stopType, GST_CLOCK_TIME_NONE);
}

bool GStreamerPipeline::startEdits(double rate) {
  if (!edits_->claimStart(rate)) return false;
  return seek(MediaTime::zero(), rate);
}

void GStreamerPipeline::setVolume(double volume) { g_object_set(playbin_, "volume", volume, nullptr); }

void GStreamerPipeline::setMuted(bool muted) { g_object_set(playbin_, "mute", muted ? TRUE : FALSE, nullptr); }

bool GStreamerPipeline::hasPlayableStreams() const {
  gint videos = 0;
  gint sounds = 0;
  g_object_get(playbin_, "n-video", &videos, "n-audio", &sounds, nullptr);
  return videos > 0 || sounds > 0;
}

std::optional<Size> GStreamerPipeline::pictureSize() const {
  GstPad* pad = nullptr;
  g_signal_emit_by_name(playbin_, kVideoPadSignal, 0, &pad);
  if (pad == nullptr) return std::nullopt;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  gst_object_unref(pad);
  GstVideoInfo info;
  const bool known = caps != nullptr && gst_video_info_from_caps(&info, caps);
  if (caps != nullptr) gst_caps_unref(caps);
  if (!known || info.width <= 0 || info.height <= 0) return std::nullopt;
  const double aspect = info.par_n > 0 && info.par_d > 0 ? static_cast<double>(info.par_n) / info.par_d : 1.0;
  return Size{std::round(info.width * aspect), static_cast<double>(info.height)};
}

std::optional<MediaTime> GStreamerPipeline::position() const {
  if (edits_->positionsByRunningTime()) {
    const GstClockTime running = gstreamerRunningTime(playbin_, pausedBase_.load());
    if (!GST_CLOCK_TIME_IS_VALID(running)) return std::nullopt;
    return edits_->position(running);
  }
  gint64 position = 0;
  if (!gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) || position < 0) return std::nullopt;
  return mediaTimeOf(position);
}

std::optional<MediaTime> GStreamerPipeline::dataEnd() const {
  const std::int64_t end = dataEndNanoseconds_.load();
  if (end < 0) return std::nullopt;
  return mediaTimeOf(end);
}

std::optional<MediaTime> GStreamerPipeline::soundDataEnd() const {
  const std::int64_t end = soundDataEndNanoseconds_.load();
  if (end < 0) return std::nullopt;
  return mediaTimeOf(end);
}

std::vector<GStreamerSinkSegment> GStreamerPipeline::sinkSegments(bool sound) const {
  const SinkSegments& segments = sinkSegments_[sound ? 1 : 0];
  std::lock_guard lock(segments.mutex);
  return {segments.kept.begin(), segments.kept.end()};
}

std::optional<MediaTime> GStreamerPipeline::duration() const {
  if (auto presentation = edits_->duration()) return presentation;
  gint64 duration = 0;
  if (!gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) || duration <= 0) {
    return edits_->streamedDuration();
  }
  return mediaTimeOf(duration);
}

}  // namespace plexora::platform

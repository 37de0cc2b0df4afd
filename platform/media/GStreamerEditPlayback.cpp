#include "platform/media/GStreamerEditPlayback.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/media/GStreamerPipeline.h"
#include "platform/media/Mp4EditHiding.h"
#include "platform/media/Mp4EditList.h"
#include "platform/media/Mp4EditSegment.h"
#include "platform/thread/HandOver.h"

namespace plexora::platform {

namespace {

constexpr const char* kMp4DemuxerFactory = "qtdemux";
constexpr const char* kSinkPadName = "sink";
constexpr const char* kPadAddedSignal = "pad-added";
// How far into an edit its segment starts: past the end of the frame
// before it, which the demuxer rounds to a nanosecond into the edit.
constexpr std::int64_t kEditSegmentLeadNanoseconds = 1000;
// How far before its edits' media a step's seek starts. An edit may start
// on a leading picture of an open group of pictures, presented before the
// key frame it is decoded after and referring to the group before: from
// this far back the demuxer starts at the key frame before those. What it
// pushes before the edits, their segments cut off.
constexpr std::int64_t kEditSeekLeadNanoseconds = 250000000;

MediaTime editPlaybackTime(std::int64_t nanoseconds) { return MediaTime::make(nanoseconds, 1000000000); }

// The track ID the demuxer gives a pad's stream: its stream ID ends in it,
// after the last '/'. None before the stream has started.
std::optional<std::uint32_t> gstreamerDemuxedTrackId(GstPad* pad) {
  gchar* streamId = gst_pad_get_stream_id(pad);
  if (streamId == nullptr) return std::nullopt;
  std::optional<std::uint32_t> found;
  const char* slash = std::strrchr(streamId, '/');
  const char* digits = slash != nullptr ? slash + 1 : streamId;
  char* end = nullptr;
  const unsigned long id = std::strtoul(digits, &end, 10);
  if (end != digits && *end == '\0' && id > 0 && id <= 0xFFFFFFFFul) found = static_cast<std::uint32_t>(id);
  g_free(streamId);
  return found;
}

// The chain's track that a demuxer's pad carries: the one of the track ID
// in its stream's ID. The demuxer numbers its pads by kind in the order of
// the tracks' IDs and leaves out tracks it does not play (no samples, a
// codec it does not know), so a pad's name tells the track only where the
// ID cannot be had.
std::optional<std::size_t> gstreamerDemuxedTrack(const Mp4EditChain& chain, GstPad* pad,
                                                 std::optional<std::uint32_t> trackId) {
  if (trackId) {
    if (const auto track = chain.trackWithId(*trackId)) return track;
  }
  static constexpr struct {
    const char* prefix;
    std::uint32_t handler;
  } kinds[] = {{"video_", kMp4VideoHandler}, {"audio_", kMp4SoundHandler}};
  const char* padName = GST_PAD_NAME(pad);
  for (const auto& kind : kinds) {
    const std::size_t length = std::strlen(kind.prefix);
    if (std::strncmp(padName, kind.prefix, length) != 0) continue;
    char* end = nullptr;
    const unsigned long ordinal = std::strtoul(padName + length, &end, 10);
    if (end == padName + length || *end != '\0') return std::nullopt;
    return chain.track(kind.handler, ordinal);
  }
  return std::nullopt;
}

// A source pad of the demuxer's, with a reference the caller drops; null
// before it has any.
GstPad* gstreamerFirstSourcePad(GstElement* demuxer) {
  GstPad* found = nullptr;
  GST_OBJECT_LOCK(demuxer);
  if (demuxer->srcpads != nullptr) found = GST_PAD(gst_object_ref(demuxer->srcpads->data));
  GST_OBJECT_UNLOCK(demuxer);
  return found;
}

}  // namespace

GStreamerEditPlayback::GStreamerEditPlayback(GstElement* playbin, FailHandler fail)
    : playbin_(playbin), fail_(std::move(fail)) {}

GStreamerEditPlayback::~GStreamerEditPlayback() {
  if (demuxer_ != nullptr) gst_object_unref(demuxer_);
}

bool GStreamerEditPlayback::watches(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), kMp4DemuxerFactory) == 0;
}

void GStreamerEditPlayback::watch(GstElement* element) {
  if (!watches(element)) return;
  {
    std::lock_guard lock(mutex_);
    if (demuxer_ == nullptr) demuxer_ = GST_ELEMENT(gst_object_ref(element));
  }
  g_signal_connect(element, kPadAddedSignal, G_CALLBACK(onPadAdded), this);
  GstPad* pad = gst_element_get_static_pad(element, kSinkPadName);
  if (pad == nullptr) return;
  const auto types =
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_PUSH | GST_PAD_PROBE_TYPE_PULL);
  gst_pad_add_probe(
      pad, types,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        markReceived(self);
        static_cast<GStreamerEditPlayback*>(self)->readEdits(pad, info);
        return GST_PAD_PROBE_OK;
      },
      this, nullptr);
  gst_object_unref(pad);
}

void GStreamerEditPlayback::onPadAdded(GstElement* /*demuxer*/, GstPad* pad, void* self) {
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        markReceived(self);
        return static_cast<GStreamerEditPlayback*>(self)->onPadEvent(pad, info) ? GST_PAD_PROBE_OK
                                                                                : GST_PAD_PROBE_DROP;
      },
      self, nullptr);
}

void GStreamerEditPlayback::readEdits(GstPad* pad, GstPadProbeInfo* info) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (buffer == nullptr) return;
  const bool pulled = (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_PULL) != 0;
  const guint64 offset = pulled ? GST_PAD_PROBE_INFO_OFFSET(info) : GST_BUFFER_OFFSET(buffer);
  std::unique_lock lock(mutex_);
  if (movieBox_.isWhole() || movieBox_.hasGivenUp() || offset == GST_BUFFER_OFFSET_NONE) return;
  if (!fileLengthAsked_) {
    fileLengthAsked_ = true;
    lock.unlock();
    // A server that states no length leaves only the largest offset to
    // check the boxes' lengths against.
    gint64 length = -1;
    const bool known = gst_pad_peer_query_duration(pad, GST_FORMAT_BYTES, &length) && length > 0;
    lock.lock();
    if (known) movieBox_.setFileLength(static_cast<std::uint64_t>(length));
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const bool whole = movieBox_.take(offset, {map.data, map.size});
  if (movieBox_.hasFoundDamage()) {
    gst_buffer_unmap(buffer, &map);
    lock.unlock();
    fail_(kGStreamerPlayerErrorDamaged, kGStreamerDamagedMessage);
    return;
  }
  const std::span<const std::uint8_t> movieBox = movieBox_.movieBox();
  // The demuxer pulls the movie box whole, from its first byte.
  const bool pulledWhole = whole && pulled && map.size >= movieBox.size() &&
                           std::memcmp(map.data, movieBox.data(), movieBox.size()) == 0;
  gst_buffer_unmap(buffer, &map);
  if (!whole) return;
  const auto movie = readMp4MovieEdits(movieBox);
  if (!movie) return;
  if (Mp4EditChain::unplayable(*movie)) {
    lock.unlock();
    fail_(kGStreamerPlayerErrorEditUnplayable, kGStreamerEditUnplayableMessage);
    return;
  }
  if (pulledWhole) {
    auto chain = Mp4EditChain::of(*movie);
    auto hidden = chain ? hideMp4EditLists(movieBox) : std::nullopt;
    if (hidden) {
      GstBuffer* copy = gst_buffer_copy_deep(buffer);
      gst_buffer_fill(copy, 0, hidden->data(), hidden->size());
      gst_buffer_unref(buffer);
      GST_PAD_PROBE_INFO_DATA(info) = copy;
      chain_ = std::move(chain);
      // One step from 0 near each track's whole media (as every file with
      // B-frames and encoder priming has): the demuxer's own start plays
      // it, once its first segments stand where the edits put them, with
      // no seek and second preroll before the first picture.
      unsoughtStart_ = chain_->playsFromTheDemuxersStart();
      if (unsoughtStart_) currentStep_ = EditSegment{chain_->stepFrom(0), 0, 1.0};
      return;
    }
  }
  const auto video = std::find_if(movie->tracks.begin(), movie->tracks.end(),
                                  [](const Mp4TrackEdits& track) { return track.handler == kMp4VideoHandler; });
  if (video == movie->tracks.end()) return;
  editStartsInMedia_ = video->edits.size() == 1 && video->edits.front().mediaTimeNanoseconds > 0;
  if (!pulled) streamedDuration_ = movie->durationNanoseconds;
}

bool GStreamerEditPlayback::onPadEvent(GstPad* pad, GstPadProbeInfo* info) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr) return true;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEGMENT_DONE: {
      std::lock_guard lock(mutex_);
      padsBetweenSteps_.insert(pad);
      return true;
    }
    case GST_EVENT_GAP: {
      // A gap the demuxer pushes after a step's end, before the next
      // step's segment, stands on the ended segment's timeline. And the
      // queue behind the pad counts itself full from the segment's end
      // until a segment comes: the demuxer's thread would wait there for
      // good, the next segment behind it.
      std::lock_guard lock(mutex_);
      return !padsBetweenSteps_.contains(pad);
    }
    case GST_EVENT_SEGMENT:
    case GST_EVENT_FLUSH_STOP: {
      {
        std::lock_guard lock(mutex_);
        padsBetweenSteps_.erase(pad);
      }
      if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) placeSegment(pad, info);
      return true;
    }
    default:
      return true;
  }
}

void GStreamerEditPlayback::placeSegment(GstPad* pad, GstPadProbeInfo* info) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  EditSegment planned;
  std::optional<std::size_t> track;
  const std::optional<std::uint32_t> trackId = gstreamerDemuxedTrackId(pad);
  {
    std::lock_guard lock(mutex_);
    const auto found = editSegments_.find(gst_event_get_seqnum(event));
    if (found != editSegments_.end()) {
      planned = found->second;
    } else if (unsoughtStart_ && currentStep_) {
      planned = *currentStep_;
    } else {
      return;
    }
    if (chain_) track = gstreamerDemuxedTrack(*chain_, pad, trackId);
  }
  if (!track || *track >= planned.step.tracks.size()) return;
  const GstSegment* asked = nullptr;
  gst_event_parse_segment(event, &asked);
  if (asked->format != GST_FORMAT_TIME) return;
  GstSegment placed;
  gst_segment_copy_into(asked, &placed);
  const Mp4EditSegment segment =
      placeMp4EditSegment(planned.step, *track, planned.origin, planned.rate, kEditSegmentLeadNanoseconds);
  placed.start = static_cast<guint64>(segment.start);
  placed.position = placed.start;
  placed.stop =
      segment.stop == Mp4TrackSpan::kToTheEnd ? GST_CLOCK_TIME_NONE : static_cast<guint64>(segment.stop);
  placed.time = static_cast<guint64>(segment.time);
  placed.base = segment.base;
  GstEvent* replacement = gst_event_new_segment(&placed);
  gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
  gst_event_unref(event);
  GST_PAD_PROBE_INFO_DATA(info) = replacement;
}

GstEvent* GStreamerEditPlayback::editSeek(const EditSegment& segment, bool flush) {
  auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_ACCURATE);
  if (flush) flags = static_cast<GstSeekFlags>(flags | GST_SEEK_FLAG_FLUSH);
  if (!segment.step.last) flags = static_cast<GstSeekFlags>(flags | GST_SEEK_FLAG_SEGMENT);
  const std::int64_t stop = segment.step.mediaStop();
  const std::int64_t start = std::max<std::int64_t>(segment.step.mediaStart() - kEditSeekLeadNanoseconds, 0);
  GstEvent* seek = gst_event_new_seek(segment.rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, start, GST_SEEK_TYPE_SET,
                                      stop == Mp4TrackSpan::kToTheEnd ? GST_CLOCK_TIME_NONE : static_cast<guint64>(stop));
  const std::uint32_t seqnum = gst_event_get_seqnum(seek);
  // Segments of the step before may still be on their way, as a flushing
  // seek's flush follows its sending; none older.
  std::erase_if(editSegments_, [&](const auto& entry) { return entry.first != stepSeqnum_; });
  // A seek onto the edits starts them: frames stand where they put them.
  editsStarted_ = true;
  unsoughtStart_ = false;
  currentStep_ = segment;
  editSegments_[seqnum] = segment;
  stepSeqnum_ = seqnum;
  return seek;
}

bool GStreamerEditPlayback::seek(std::int64_t time, double rate) {
  GstEvent* seek = nullptr;
  Stepping before;
  std::uint32_t seqnum = 0;
  {
    std::lock_guard lock(mutex_);
    if (!chain_) return false;
    // The segments that answer the seek may come before it returns: they
    // are known as its own from the start.
    before = {editSegments_, stepSeqnum_, currentStep_, editsStarted_, unsoughtStart_};
    const std::int64_t duration = chain_->duration();
    // A seek into an empty edit plays on from the time asked for.
    seek = editSeek({chain_->stepFrom(time), std::clamp<std::int64_t>(time, 0, duration), rate}, true);
    seqnum = stepSeqnum_;
  }
  if (gst_element_send_event(playbin_, seek)) return true;
  // Refused, the step that plays goes on: its end still seeks the next.
  std::lock_guard lock(mutex_);
  if (stepSeqnum_ != seqnum) return false;
  editSegments_ = std::move(before.segments);
  stepSeqnum_ = before.seqnum;
  currentStep_ = std::move(before.current);
  editsStarted_ = before.started;
  unsoughtStart_ = before.unsoughtStart;
  return false;
}

void GStreamerEditPlayback::segmentDone(GstMessage* message) {
  // On the demuxer's streaming thread, which has paused itself at the end
  // of the segment: the next step's seek, sent to the demuxer's own pad,
  // waits for nothing and holds no lock of the pipeline's, so no play,
  // pause or seek of the host's ever waits for it.
  std::lock_guard stepping(stepMutex_);
  GstPad* pad = nullptr;
  GstEvent* seek = nullptr;
  std::uint32_t seqnum = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !chain_ || !currentStep_ || currentStep_->step.last ||
        gst_message_get_seqnum(message) != stepSeqnum_ || demuxer_ == nullptr) {
      return;
    }
    const std::optional<Mp4EditStep> next = chain_->next(currentStep_->step);
    if (!next) return;
    pad = gstreamerFirstSourcePad(demuxer_);
    if (pad == nullptr) return;
    seek = editSeek({*next, currentStep_->origin, currentStep_->rate}, false);
    seqnum = stepSeqnum_;
  }
  const bool taken = gst_pad_send_event(pad, seek);
  gst_object_unref(pad);
  if (taken) return;
  {
    // Refused while a seek of the host's flushes, or the pipeline stops:
    // that one goes on. Otherwise nothing would ever end the playback.
    std::lock_guard lock(mutex_);
    if (stopping_ || seqnum != stepSeqnum_) return;
  }
  fail_(kGStreamerPlayerErrorEditUnplayable, kGStreamerEditUnplayableMessage);
}

bool GStreamerEditPlayback::framesStandWhereTheEditPutsThem() const {
  std::lock_guard lock(mutex_);
  return editsStarted_ || unsoughtStart_ || (!editStartsInMedia_ && !chain_);
}

bool GStreamerEditPlayback::playsEdits() const {
  std::lock_guard lock(mutex_);
  return chain_.has_value();
}

bool GStreamerEditPlayback::claimStart(double rate) {
  std::lock_guard lock(mutex_);
  if (editsStarted_) return false;
  editsStarted_ = true;
  // A rate other than the demuxer's own takes a seek all the same.
  if (unsoughtStart_ && rate == 1.0) return false;
  return editStartsInMedia_ || chain_;
}

bool GStreamerEditPlayback::seeksWithoutStop() const {
  std::lock_guard lock(mutex_);
  return editStartsInMedia_;
}

void GStreamerEditPlayback::stop() {
  // A step being sent finishes first: its seek would start the demuxer's
  // task anew while the pipeline stops it.
  std::lock_guard stepping(stepMutex_);
  std::lock_guard lock(mutex_);
  stopping_ = true;
}

bool GStreamerEditPlayback::positionsByRunningTime() const {
  std::lock_guard lock(mutex_);
  return chain_ && currentStep_;
}

std::optional<MediaTime> GStreamerEditPlayback::position(std::uint64_t running) const {
  std::lock_guard lock(mutex_);
  if (!chain_ || !currentStep_) return std::nullopt;
  // The sinks tell the time of the segment they stand in, which through
  // an empty edit is the next one's start: the pipeline's running time
  // since the edits' seek tells where the presentation stands.
  const double presentation =
      static_cast<double>(currentStep_->origin) + static_cast<double>(running) * std::abs(currentStep_->rate);
  if (presentation >= static_cast<double>(chain_->duration())) return editPlaybackTime(chain_->duration());
  return editPlaybackTime(static_cast<std::int64_t>(std::max(presentation, 0.0)));
}

std::optional<MediaTime> GStreamerEditPlayback::duration() const {
  std::lock_guard lock(mutex_);
  if (!chain_) return std::nullopt;
  return editPlaybackTime(chain_->duration());
}

std::optional<MediaTime> GStreamerEditPlayback::streamedDuration() const {
  std::lock_guard lock(mutex_);
  if (streamedDuration_ <= 0) return std::nullopt;
  return editPlaybackTime(streamedDuration_);
}

}  // namespace plexora::platform

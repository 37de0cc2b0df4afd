// A movie's edits played as a chain of seeks on its media's timeline. Each
// track (pictures and sound) keeps its own edits: its spans are the edits
// that show media, those that follow on in both the media and the
// presentation joined into one, and a track without edits is one span of
// its whole media from the presentation's start. One demuxer reads every
// track from one seek, so a step is a stretch of the presentation in which
// each track shows at most one span, and its seek asks for the media from
// the earliest of the tracks' starts to the latest of their stops; each
// track's segment then keeps its own part. Where the tracks' edits differ
// by a constant (the sound's encoder priming), their steps are the same.
// An empty edit is no span: the span after it stands later on the
// presentation's timeline by its duration, so that nothing is shown
// meanwhile. A span ends where its track's media ends (its last sample),
// and the rest of its edit passes as an empty one. The presentation ends
// at the last span's end, or at the movie header's duration where that
// comes first. Times are nanoseconds.
//
// Thread safety: immutable once made; any thread.
// Ownership: a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media/Mp4EditList.h"

namespace plexora::platform {

// What one track shows during a step.
struct Mp4TrackSpan {
  // The stop of a track that has no edits and whose media's end is not
  // known more closely than its media header says: on to its end.
  static constexpr std::int64_t kToTheEnd = -1;

  bool shows = false;                  // false: nothing of this track in the step
  std::int64_t mediaStart = 0;         // where in the track's media it starts
  std::int64_t mediaStop = 0;          // where it ends, or kToTheEnd
  std::int64_t presentationStart = 0;  // where mediaStart stands
};

struct Mp4EditStep {
  std::size_t index = 0;               // the step's place in the chain
  std::int64_t presentationStart = 0;  // where the step starts (a track may start later)
  std::vector<Mp4TrackSpan> tracks;    // in the chain's order of tracks
  bool last = false;                   // no step follows

  // The media the step's one seek asks of the demuxer: none when no track
  // shows anything (the end of the presentation).
  std::int64_t mediaStart() const;
  std::int64_t mediaStop() const;  // Mp4TrackSpan::kToTheEnd for no stop
};

class Mp4EditChain final {
 public:
  // Null where the demuxer reads every track as its edits present it: no
  // track with edits other than one from its media's start, no edit
  // showing media, or times past what nanoseconds hold; and where the
  // edits are unplayable(). Only pictures and sound take part.
  static std::optional<Mp4EditChain> of(const Mp4MovieEdits& movie);
  // Whether the edits are too many, or too many of them far shorter than
  // a frame, to be played in a time bounded by the presentation's: a seek
  // each, neither the chain nor the demuxer could get through them.
  static bool unplayable(const Mp4MovieEdits& movie);

  // The presentation's length.
  std::int64_t duration() const { return duration_; }
  // The chain's track whose header states `trackId`, where one does (and
  // no other states the same).
  std::optional<std::size_t> trackWithId(std::uint32_t trackId) const;
  // The chain's track that is the `ordinal`th of those with `handler` in
  // the file's order.
  std::optional<std::size_t> track(std::uint32_t handler, std::size_t ordinal) const;
  // The step that plays from presentation time `time`: into the spans
  // there, or from the next ones after an empty stretch. Before 0 it plays
  // from 0; at or past the end, a last step that shows nothing.
  Mp4EditStep stepFrom(std::int64_t time) const;
  // The step after `step`, from its start; none after the last.
  std::optional<Mp4EditStep> next(const Mp4EditStep& step) const;
  // Whether the demuxer's own start, left to run with no seek, pushes
  // what the first step shows of each track with little before or after
  // it: the whole presentation is one step from 0 whose spans start near
  // their media's start and run near to their end.
  bool playsFromTheDemuxersStart() const { return demuxersStartServes_; }

 private:
  struct Span {
    std::int64_t mediaStart = 0;
    std::int64_t presentationStart = 0;
    std::int64_t presentationStop = 0;
    bool toTheEnd = false;  // a track without edits, not cut by the header
  };
  struct Track {
    std::uint32_t handler = 0;
    std::uint32_t trackId = 0;
    std::vector<Span> spans;
  };
  // The stretch of the presentation a step covers, and each track's span
  // in it (an index into its spans; none for nothing).
  struct Piece {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::int64_t showingStop = 0;  // where the last of its tracks' spans ends in it
    std::vector<std::optional<std::size_t>> spans;
  };

  // Each track's spans, cut at its media's end and the presentation's,
  // and where the presentation ends; null as of() answers for the edits.
  struct Spans {
    std::vector<Track> tracks;
    std::vector<std::int64_t> mediaEnds;  // by track; zero when not known
    std::int64_t end = 0;
  };
  static std::optional<Spans> spansOf(const Mp4MovieEdits& movie);
  static bool tooFineToPlay(const Spans& spans);

  Mp4EditChain(std::vector<Track> tracks, std::int64_t duration);
  Mp4EditStep stepOf(std::size_t piece, std::int64_t from) const;

  std::vector<Track> tracks_;
  std::vector<Piece> pieces_;
  std::int64_t duration_ = 0;
  bool demuxersStartServes_ = false;
};

}  // namespace plexora::platform

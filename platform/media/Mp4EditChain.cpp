#include "platform/media/Mp4EditChain.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace plexora::platform {

namespace {

constexpr std::int64_t kMp4EditChainMost = std::numeric_limits<std::int64_t>::max();
// Edits whose media follows on to within this are one span: edit times are
// rounded to their timescales (a movie's is often a millisecond), and an
// editor's contiguous cuts would otherwise each take a seek of their own.
constexpr std::int64_t kMp4EditChainContiguousNanoseconds = 1000000;
// What the demuxer's own start may push before or after a track's one
// span, to be cut off by its segment: less than a seek and a second
// preroll before the first picture would cost.
constexpr std::int64_t kMp4EditChainUnsoughtSlackNanoseconds = 500000000;
// Each span takes a seek of its own, which decodes from the key frame
// before it: a track with more than this, or with this many spans shorter
// than a few milliseconds (a frame lasts tens) making up most of its
// spans, would crawl through its presentation and is not played at all.
constexpr std::size_t kMp4EditChainMostSpans = 10000;
constexpr std::size_t kMp4EditChainShortSpansNoticed = 64;
constexpr std::int64_t kMp4EditChainShortestSpanNanoseconds = 5000000;

bool mp4EditChainTakesPart(const Mp4TrackEdits& track) {
  return track.handler == kMp4VideoHandler || track.handler == kMp4SoundHandler;
}

// Whether the demuxer reads the track's edits as they present it.
bool mp4EditChainDemuxerReads(const std::vector<Mp4Edit>& edits) {
  return edits.empty() || (edits.size() == 1 && edits.front().mediaTimeNanoseconds <= 0);
}

}  // namespace

std::int64_t Mp4EditStep::mediaStart() const {
  std::int64_t start = kMp4EditChainMost;
  for (const Mp4TrackSpan& track : tracks) {
    if (track.shows) start = std::min(start, track.mediaStart);
  }
  return start == kMp4EditChainMost ? 0 : start;
}

std::int64_t Mp4EditStep::mediaStop() const {
  std::int64_t stop = 0;
  for (const Mp4TrackSpan& track : tracks) {
    if (!track.shows) continue;
    if (track.mediaStop == Mp4TrackSpan::kToTheEnd) return Mp4TrackSpan::kToTheEnd;
    stop = std::max(stop, track.mediaStop);
  }
  return std::max(stop, mediaStart());
}

std::optional<Mp4EditChain::Spans> Mp4EditChain::spansOf(const Mp4MovieEdits& movie) {
  const bool needed = std::any_of(movie.tracks.begin(), movie.tracks.end(), [](const Mp4TrackEdits& track) {
    return mp4EditChainTakesPart(track) && !mp4EditChainDemuxerReads(track.edits);
  });
  if (!needed) return std::nullopt;
  Spans spans;
  std::int64_t& end = spans.end;
  for (const Mp4TrackEdits& stated : movie.tracks) {
    if (!mp4EditChainTakesPart(stated)) continue;
    Track track{stated.handler, stated.trackId, {}};
    // Where its last sample ends; the media header's duration where the
    // sample table tells nothing (short of it by a B-frame delay: no span
    // is cut there).
    const std::int64_t lastSampleEnd = stated.mediaEndNanoseconds;
    const std::int64_t media = lastSampleEnd > 0 ? lastSampleEnd : stated.mediaDurationNanoseconds;
    if (stated.edits.empty()) {
      const std::int64_t length = media > 0 ? media : movie.durationNanoseconds;
      if (length > 0) track.spans.push_back({0, 0, length, true});
    }
    std::int64_t at = 0;
    for (const Mp4Edit& edit : stated.edits) {
      if (edit.durationNanoseconds < 0 || edit.durationNanoseconds > kMp4EditChainMost - at) return std::nullopt;
      const std::int64_t start = at;
      at += edit.durationNanoseconds;
      if (edit.mediaTimeNanoseconds == Mp4Edit::kEmpty || edit.durationNanoseconds == 0) continue;
      if (edit.mediaTimeNanoseconds < 0 || edit.durationNanoseconds > kMp4EditChainMost - edit.mediaTimeNanoseconds) {
        return std::nullopt;
      }
      // Media that starts past the media's end shows nothing: the demuxer
      // refuses a seek there, and the time passes as an empty edit's.
      if (media > 0 && edit.mediaTimeNanoseconds >= media) continue;
      if (!track.spans.empty()) {
        // Each span's media ends within what nanoseconds hold, so where the
        // last one's media ends does; a join keeps it so.
        Span& last = track.spans.back();
        const std::int64_t followsOn = last.mediaStart + (start - last.presentationStart);
        if (last.presentationStop == start &&
            std::abs(edit.mediaTimeNanoseconds - followsOn) <= kMp4EditChainContiguousNanoseconds &&
            at - last.presentationStart <= kMp4EditChainMost - last.mediaStart) {
          last.presentationStop = at;
          continue;
        }
      }
      track.spans.push_back({edit.mediaTimeNanoseconds, start, at, false});
    }
    // A span that runs past the media's end ends there; the time after it
    // passes as an empty edit's, as the demuxer has nothing to give.
    for (Span& span : track.spans) {
      if (lastSampleEnd <= 0 || span.toTheEnd ||
          span.presentationStop - span.presentationStart <= lastSampleEnd - span.mediaStart) {
        continue;
      }
      span.presentationStop = span.presentationStart + (lastSampleEnd - span.mediaStart);
    }
    for (const Span& span : track.spans) end = std::max(end, span.presentationStop);
    spans.tracks.push_back(std::move(track));
    spans.mediaEnds.push_back(media);
  }
  // The movie header ends the presentation where it ends first.
  if (movie.durationNanoseconds > 0) end = std::min(end, movie.durationNanoseconds);
  for (Track& track : spans.tracks) {
    std::erase_if(track.spans, [&](const Span& span) { return span.presentationStart >= end; });
    for (Span& span : track.spans) {
      if (span.presentationStop <= end) continue;
      span.presentationStop = end;
      span.toTheEnd = false;
    }
  }
  // Nothing left to show: the media's edits all start past the header's end.
  const bool shows = std::any_of(spans.tracks.begin(), spans.tracks.end(),
                                 [](const Track& track) { return !track.spans.empty(); });
  if (end <= 0 || !shows) return std::nullopt;
  return spans;
}

bool Mp4EditChain::tooFineToPlay(const Spans& spans) {
  for (const Track& track : spans.tracks) {
    if (track.spans.size() > kMp4EditChainMostSpans) return true;
    const auto shortSpans = std::count_if(track.spans.begin(), track.spans.end(), [](const Span& span) {
      return span.presentationStop - span.presentationStart < kMp4EditChainShortestSpanNanoseconds;
    });
    if (static_cast<std::size_t>(shortSpans) >= kMp4EditChainShortSpansNoticed &&
        static_cast<std::size_t>(shortSpans) * 2 > track.spans.size()) {
      return true;
    }
  }
  return false;
}

bool Mp4EditChain::unplayable(const Mp4MovieEdits& movie) {
  const auto spans = spansOf(movie);
  return spans && tooFineToPlay(*spans);
}

std::optional<Mp4EditChain> Mp4EditChain::of(const Mp4MovieEdits& movie) {
  auto spans = spansOf(movie);
  if (!spans || tooFineToPlay(*spans)) return std::nullopt;
  const std::vector<std::int64_t> mediaEnds = std::move(spans->mediaEnds);
  Mp4EditChain chain(std::move(spans->tracks), spans->end);
  if (chain.pieces_.size() == 1) {
    bool serves = true;
    const Piece& only = chain.pieces_.front();
    for (std::size_t track = 0; track < chain.tracks_.size(); ++track) {
      if (!only.spans[track]) continue;
      const Span& span = chain.tracks_[track].spans[*only.spans[track]];
      const std::int64_t mediaStop = span.mediaStart + (span.presentationStop - span.presentationStart);
      serves = serves && span.presentationStart == 0 && span.mediaStart <= kMp4EditChainUnsoughtSlackNanoseconds &&
               (span.toTheEnd || mediaEnds[track] - mediaStop <= kMp4EditChainUnsoughtSlackNanoseconds);
    }
    chain.demuxersStartServes_ = serves;
  }
  return chain;
}

Mp4EditChain::Mp4EditChain(std::vector<Track> tracks, std::int64_t duration)
    : tracks_(std::move(tracks)), duration_(duration) {
  // Each track's span that has not ended by the piece's start.
  std::vector<std::size_t> current(tracks_.size(), 0);
  std::int64_t start = 0;
  while (start < duration_) {
    std::int64_t stop = duration_;
    bool any = false;
    for (std::size_t track = 0; track < tracks_.size(); ++track) {
      const std::vector<Span>& spans = tracks_[track].spans;
      while (current[track] < spans.size() && spans[current[track]].presentationStop <= start) ++current[track];
      if (current[track] >= spans.size()) continue;
      any = true;
      if (current[track] + 1 < spans.size()) stop = std::min(stop, spans[current[track] + 1].presentationStart);
    }
    if (!any) break;
    Piece piece{start, stop, start, {}};
    for (std::size_t track = 0; track < tracks_.size(); ++track) {
      const std::vector<Span>& spans = tracks_[track].spans;
      const bool inside = current[track] < spans.size() && spans[current[track]].presentationStart < stop;
      piece.spans.push_back(inside ? std::optional<std::size_t>(current[track]) : std::nullopt);
      if (inside) piece.showingStop = std::max(piece.showingStop, std::min(stop, spans[current[track]].presentationStop));
    }
    pieces_.push_back(std::move(piece));
    start = stop;
  }
}

std::optional<std::size_t> Mp4EditChain::trackWithId(std::uint32_t trackId) const {
  if (trackId == 0) return std::nullopt;
  std::optional<std::size_t> found;
  for (std::size_t track = 0; track < tracks_.size(); ++track) {
    if (tracks_[track].trackId != trackId) continue;
    if (found) return std::nullopt;
    found = track;
  }
  return found;
}

std::optional<std::size_t> Mp4EditChain::track(std::uint32_t handler, std::size_t ordinal) const {
  for (std::size_t track = 0; track < tracks_.size(); ++track) {
    if (tracks_[track].handler != handler) continue;
    if (ordinal == 0) return track;
    --ordinal;
  }
  return std::nullopt;
}

Mp4EditStep Mp4EditChain::stepOf(std::size_t index, std::int64_t from) const {
  const Piece& piece = pieces_[index];
  Mp4EditStep step;
  step.index = index;
  step.presentationStart = std::max(from, piece.start);
  step.last = index + 1 == pieces_.size();
  for (std::size_t track = 0; track < tracks_.size(); ++track) {
    Mp4TrackSpan part;
    if (piece.spans[track]) {
      const Span& span = tracks_[track].spans[*piece.spans[track]];
      const std::int64_t low = std::max(step.presentationStart, span.presentationStart);
      const std::int64_t high = std::min(piece.stop, span.presentationStop);
      part.presentationStart = std::min(low, high);
      part.mediaStart = span.mediaStart + (part.presentationStart - span.presentationStart);
      part.mediaStop = span.mediaStart + (high - span.presentationStart);
      // A track's media runs on to its end only where nothing cut it.
      if (span.toTheEnd && low < high && high == span.presentationStop) part.mediaStop = Mp4TrackSpan::kToTheEnd;
      part.shows = true;
    }
    step.tracks.push_back(part);
  }
  return step;
}

Mp4EditStep Mp4EditChain::stepFrom(std::int64_t time) const {
  time = std::max<std::int64_t>(time, 0);
  // A time where no track of its piece shows anything any more plays from
  // the next piece's start.
  const auto found = std::upper_bound(pieces_.begin(), pieces_.end(), time,
                                      [](std::int64_t at, const Piece& piece) { return at < piece.showingStop; });
  if (found != pieces_.end()) return stepOf(static_cast<std::size_t>(found - pieces_.begin()), time);
  // At the end: each track's last span from its end, where nothing is left.
  return stepOf(pieces_.size() - 1, duration_);
}

std::optional<Mp4EditStep> Mp4EditChain::next(const Mp4EditStep& step) const {
  if (step.index + 1 >= pieces_.size()) return std::nullopt;
  return stepOf(step.index + 1, pieces_[step.index + 1].start);
}

}  // namespace plexora::platform

/*
 * Lays a track's edits end to end and maps between times on that timeline and the media time of
 * each edit. Every answer is clamped into the edit it names, and `of` checks the sums the other
 * methods take without further checks.
 */
#include "platform/media/Mp4EditTimeline.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace plexora::platform {

std::optional<Mp4EditTimeline> Mp4EditTimeline::of(const std::vector<Mp4Edit>& edits) {
  if (edits.size() < 2) return std::nullopt;
  std::int64_t end = 0;
  for (const Mp4Edit& edit : edits) {
    // An empty edit, or one of zero or negative length, leaves no such timeline.
    if (edit.mediaTimeNanoseconds == Mp4Edit::kEmpty || edit.durationNanoseconds <= 0) return std::nullopt;
    // Both the running total of durations and each edit's media end must fit in int64, so
    // duration() and mediaEnd() cannot overflow.
    if (edit.durationNanoseconds > std::numeric_limits<std::int64_t>::max() - end ||
        edit.durationNanoseconds > std::numeric_limits<std::int64_t>::max() - edit.mediaTimeNanoseconds) {
      return std::nullopt;
    }
    end += edit.durationNanoseconds;
  }
  return Mp4EditTimeline(edits);
}

Mp4EditTimeline::Mp4EditTimeline(std::vector<Mp4Edit> edits) : edits_(std::move(edits)) {
  // starts_ holds the sums of the durations before each edit, so durations of 3 s and 2 s give
  // starts 0 and 3 s.
  std::int64_t start = 0;
  for (const Mp4Edit& edit : edits_) {
    starts_.push_back(start);
    start += edit.durationNanoseconds;
  }
}

std::int64_t Mp4EditTimeline::mediaEnd() const {
  std::int64_t end = 0;
  for (const Mp4Edit& edit : edits_) end = std::max(end, edit.mediaTimeNanoseconds + edit.durationNanoseconds);
  return end;
}

// With edits of 3 s from media 10 s and 2 s from media 0, a time of 4 s gives edit 1 at media 1 s,
// stopping at 2 s; a time of 6 s is held at media 2 s.
Mp4EditTimeline::Place Mp4EditTimeline::place(std::int64_t time) const {
  std::size_t edit = 0;
  while (edit + 1 < edits_.size() && time >= starts_[edit + 1]) ++edit;
  const Mp4Edit& shown = edits_[edit];
  const std::int64_t into = std::clamp<std::int64_t>(time - starts_[edit], 0, shown.durationNanoseconds);
  return {edit, shown.mediaTimeNanoseconds + into, shown.mediaTimeNanoseconds + shown.durationNanoseconds};
}

std::int64_t Mp4EditTimeline::timelineTime(std::size_t edit, std::int64_t mediaTime) const {
  // An edit index past the end stands for the last edit.
  const Mp4Edit& shown = edits_[std::min(edit, edits_.size() - 1)];
  const std::int64_t into = std::clamp<std::int64_t>(mediaTime - shown.mediaTimeNanoseconds, 0, shown.durationNanoseconds);
  return starts_[std::min(edit, edits_.size() - 1)] + into;
}

bool Mp4EditTimeline::shows(std::size_t edit, std::int64_t mediaTime) const {
  const Mp4Edit& shown = edits_[std::min(edit, edits_.size() - 1)];
  return mediaTime >= shown.mediaTimeNanoseconds && mediaTime <= shown.mediaTimeNanoseconds + shown.durationNanoseconds;
}

}  // namespace plexora::platform

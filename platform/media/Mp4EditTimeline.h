// The timeline that two or more edits, each showing media, make of a
// track: edit after edit, each from its media time for its duration. A
// player that plays the edits one at a time asks where a time of the
// timeline lies in the media, and what time of the timeline a media time
// of the edit it plays stands for. Times are nanoseconds.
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

class Mp4EditTimeline final {
 public:
  // Null unless there are two edits or more, each showing media for a
  // while (the ones a demuxer plays as one stretch of media).
  static std::optional<Mp4EditTimeline> of(const std::vector<Mp4Edit>& edits);

  struct Place {
    std::size_t edit = 0;
    std::int64_t mediaTime = 0;  // where in the media the time lies
    std::int64_t mediaStop = 0;  // where that edit's media ends
  };

  std::int64_t duration() const { return starts_.back() + edits_.back().durationNanoseconds; }
  std::size_t count() const { return edits_.size(); }
  std::int64_t start(std::size_t edit) const { return starts_[edit]; }
  // Where the media the edits show ends, the furthest of them.
  std::int64_t mediaEnd() const;
  // The edit that `time` falls in (the last one from its end on; the first
  // before 0), and where in the media it lies.
  Place place(std::int64_t time) const;
  // Where media time `mediaTime` of edit `edit` stands on the timeline,
  // held within that edit.
  std::int64_t timelineTime(std::size_t edit, std::int64_t mediaTime) const;
  // Whether `mediaTime` lies within edit `edit`'s media (its end included).
  bool shows(std::size_t edit, std::int64_t mediaTime) const;

 private:
  explicit Mp4EditTimeline(std::vector<Mp4Edit> edits);

  std::vector<Mp4Edit> edits_;
  std::vector<std::int64_t> starts_;
};

}  // namespace plexora::platform

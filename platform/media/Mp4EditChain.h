// A track's edits played as a chain of seeks on its media's timeline: one
// step per edit that shows media, each from where the edit's media starts
// to where it ends, standing at the edit's place on the presentation's
// timeline. An empty edit is no step: the step after it stands later on
// the presentation's timeline by its duration, so that nothing is shown
// meanwhile. Times are nanoseconds.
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

struct Mp4EditStep {
  std::size_t edit = 0;
  std::int64_t mediaStart = 0;         // where in the media the step starts
  std::int64_t mediaStop = 0;          // where its edit's media ends
  std::int64_t presentationStart = 0;  // where mediaStart stands in the presentation
  bool last = false;                   // no edit showing media follows
};

class Mp4EditChain final {
 public:
  // Null where a demuxer reads the media as the edits present it: no
  // edits, a single edit from the media's start, no edit showing media,
  // or times past what nanoseconds hold.
  static std::optional<Mp4EditChain> of(const std::vector<Mp4Edit>& edits);

  // The presentation's length, to the end of its last edit showing media.
  std::int64_t duration() const { return duration_; }
  // The step that plays from presentation time `time`: into the edit
  // showing media there, or from the start of the next one after an empty
  // edit. Before 0 it plays from 0; none at or past the end.
  std::optional<Mp4EditStep> stepFrom(std::int64_t time) const;
  // The step after `step`, from its edit's start; none after the last.
  std::optional<Mp4EditStep> next(const Mp4EditStep& step) const;

 private:
  explicit Mp4EditChain(std::vector<Mp4Edit> edits);
  Mp4EditStep stepOf(std::size_t edit, std::int64_t into) const;

  std::vector<Mp4Edit> edits_;
  std::vector<std::int64_t> starts_;  // each edit's place in the presentation
  std::size_t lastShowing_ = 0;
  std::int64_t duration_ = 0;
};

}  // namespace plexora::platform

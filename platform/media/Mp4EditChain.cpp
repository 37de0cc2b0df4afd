#include "platform/media/Mp4EditChain.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace plexora::platform {

std::optional<Mp4EditChain> Mp4EditChain::of(const std::vector<Mp4Edit>& edits) {
  if (edits.empty()) return std::nullopt;
  if (edits.size() == 1 && edits.front().mediaTimeNanoseconds <= 0) return std::nullopt;
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  std::int64_t end = 0;
  bool showsMedia = false;
  for (const Mp4Edit& edit : edits) {
    if (edit.durationNanoseconds < 0 || edit.durationNanoseconds > kMost - end) return std::nullopt;
    if (edit.mediaTimeNanoseconds != Mp4Edit::kEmpty) {
      if (edit.mediaTimeNanoseconds < 0 || edit.durationNanoseconds > kMost - edit.mediaTimeNanoseconds) {
        return std::nullopt;
      }
      showsMedia = showsMedia || edit.durationNanoseconds > 0;
    }
    end += edit.durationNanoseconds;
  }
  if (!showsMedia) return std::nullopt;
  return Mp4EditChain(edits);
}

Mp4EditChain::Mp4EditChain(std::vector<Mp4Edit> edits) : edits_(std::move(edits)) {
  std::int64_t start = 0;
  for (std::size_t edit = 0; edit < edits_.size(); ++edit) {
    starts_.push_back(start);
    start += edits_[edit].durationNanoseconds;
    if (edits_[edit].mediaTimeNanoseconds != Mp4Edit::kEmpty && edits_[edit].durationNanoseconds > 0) {
      lastShowing_ = edit;
      duration_ = start;
    }
  }
}

Mp4EditStep Mp4EditChain::stepOf(std::size_t edit, std::int64_t into) const {
  const Mp4Edit& shown = edits_[edit];
  return {edit, shown.mediaTimeNanoseconds + into, shown.mediaTimeNanoseconds + shown.durationNanoseconds,
          starts_[edit] + into, edit == lastShowing_};
}

std::optional<Mp4EditStep> Mp4EditChain::stepFrom(std::int64_t time) const {
  time = std::max<std::int64_t>(time, 0);
  for (std::size_t edit = 0; edit <= lastShowing_; ++edit) {
    const Mp4Edit& shown = edits_[edit];
    if (shown.mediaTimeNanoseconds == Mp4Edit::kEmpty || shown.durationNanoseconds == 0) continue;
    if (time < starts_[edit]) return stepOf(edit, 0);
    if (time < starts_[edit] + shown.durationNanoseconds) return stepOf(edit, time - starts_[edit]);
  }
  return std::nullopt;
}

std::optional<Mp4EditStep> Mp4EditChain::next(const Mp4EditStep& step) const {
  for (std::size_t edit = step.edit + 1; edit <= lastShowing_; ++edit) {
    if (edits_[edit].mediaTimeNanoseconds != Mp4Edit::kEmpty && edits_[edit].durationNanoseconds > 0) {
      return stepOf(edit, 0);
    }
  }
  return std::nullopt;
}

}  // namespace plexora::platform

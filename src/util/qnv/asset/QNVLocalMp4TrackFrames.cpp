#include "util/qnv/asset/QNVLocalMp4TrackFrames.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <string>

#include "util/qnv/mp4/QNVMp4FragmentDecoder.h"
#include "util/qnv/mp4/QNVMp4SampleTables.h"
#include "util/qnv/mp4/QNVVodMp4FrameMetadataCompressor.h"

namespace plexora {

namespace {

__extension__ typedef __int128 Wide;

constexpr const char* kFragmentTag = "localMp4";

int64_t saturated(Wide value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

std::vector<bool> syncSampleFlags(const QNVMP4TrakAtom& trak, size_t count) {
  std::vector<bool> sync(count, trak.syncSamples.empty());
  for (uint32_t number : trak.syncSamples) {
    if (number >= 1 && number <= count) sync[number - 1] = true;
  }
  return sync;
}

namespace {

// Decoded orders longer than this many entries per sample of the track, and
// than the ceiling, are refused: edits that each show a clip again give an
// order without bound while the file stays small.
constexpr size_t kEditedFramesPerSample = 16;
constexpr size_t kEditedFramesCeiling = size_t{1} << 20;

// The frames of the track sorted by media time, of equal times the first
// decoded first.
std::vector<uint32_t> framesByMediaTime(const std::vector<int64_t>& mediaTimes, uint32_t frameCount) {
  std::vector<uint32_t> frames(frameCount);
  for (uint32_t frame = 0; frame < frameCount; ++frame) frames[frame] = frame;
  std::stable_sort(frames.begin(), frames.end(),
                   [&](uint32_t lhs, uint32_t rhs) { return mediaTimes[lhs] < mediaTimes[rhs]; });
  return frames;
}

// One edit's frames in decode order, from `from` to `last`, placed on the
// timeline from `start` on. A run that goes on from the one before may also
// show frames that run decoded (past its edit's end): `earlierShown` and
// `earlierShownEnd` mark them in the runs' list of such frames.
struct EditRun {
  const QNVMP4EditListEntry* edit = nullptr;
  Wide start = 0;
  Wide end = 0;
  bool runsToTheEnd = false;
  uint32_t from = 0;
  uint32_t last = 0;
  size_t earlierShown = 0;
  size_t earlierShownEnd = 0;

  bool shows(int64_t mediaTime) const { return mediaTime >= edit->mediaTime && (runsToTheEnd || mediaTime < end); }
  int64_t timeOf(int64_t mediaTime) const { return saturated(start + mediaTime - edit->mediaTime); }
};

struct EditRuns {
  std::vector<EditRun> runs;
  // Frames a run shows that the runs before it decoded, run by run.
  std::vector<uint32_t> earlierShown;
};

// The sync samples in decode order.
std::vector<uint32_t> syncFramesOf(const std::vector<bool>& sync, uint32_t frameCount) {
  std::vector<uint32_t> frames;
  for (uint32_t frame = 0; frame < frameCount && frame < sync.size(); ++frame) {
    if (sync[frame]) frames.push_back(frame);
  }
  return frames;
}

// The sync samples' presentation times in decode order, with the earliest
// of each span of them: the last sync sample decoded before a frame and
// presented by a time is found in a number of steps that grows with the
// logarithm of their count, however many decoded between are presented
// later (one or two key frames of open groups of pictures in a sane file,
// any number in one made to cost).
class SyncSamplesPresented {
 public:
  SyncSamplesPresented(const std::vector<uint32_t>& syncFrames, const std::vector<int64_t>& mediaTimes) {
    while (leaves_ < syncFrames.size()) leaves_ *= 2;
    earliest_.assign(2 * leaves_, std::numeric_limits<int64_t>::max());
    for (size_t index = 0; index < syncFrames.size(); ++index) {
      earliest_[leaves_ + index] = mediaTimes[syncFrames[index]];
    }
    for (size_t node = leaves_; node-- > 1;) earliest_[node] = std::min(earliest_[2 * node], earliest_[2 * node + 1]);
  }

  // Of the first `count` sync samples, the index of the last presented at
  // or before `time`; none without one.
  std::optional<size_t> lastAtOrBefore(size_t count, int64_t time) const { return lastIn(1, 0, leaves_, count, time); }

 private:
  // The last of `node`'s span (`width` sync samples from `first`) below
  // `count` presented at or before `time`. A span wholly below `count`
  // that holds one is entered and left with it, so the spans visited are
  // those along the edge at `count` and one path down.
  std::optional<size_t> lastIn(size_t node, size_t first, size_t width, size_t count, int64_t time) const {
    if (first >= count || earliest_[node] > time) return std::nullopt;
    if (width == 1) return first;
    const size_t half = width / 2;
    if (auto later = lastIn(2 * node + 1, first + half, half, count, time)) return later;
    return lastIn(2 * node, first, half, count, time);
  }

  size_t leaves_ = 1;
  std::vector<int64_t> earliest_;
};

// The runs of the edits; none once they hold more than `limit` frames in
// all. The frames an edit shows are found by search among the frames
// sorted by media time, and the sync sample a run starts from among the
// sync samples, so that the work is the runs' length and a search per
// edit, whether or not the run goes on from the one before.
std::optional<EditRuns> editRuns(const std::vector<int64_t>& mediaTimes, const std::vector<bool>& sync,
                                 const std::vector<QNVMP4EditListEntry>& editList,
                                 const std::vector<uint64_t>& editDurations, size_t limit) {
  EditRuns result;
  std::vector<EditRun>& runs = result.runs;
  const auto frameCount = static_cast<uint32_t>(std::min<size_t>(mediaTimes.size(), UINT32_MAX));
  const std::vector<uint32_t> byTime = framesByMediaTime(mediaTimes, frameCount);
  const auto firstAtOrAfter = [&](Wide time) {
    return std::partition_point(byTime.begin(), byTime.end(), [&](uint32_t frame) { return mediaTimes[frame] < time; });
  };
  // From a sync sample presented at or before the first frame the edit
  // shows: one presented after it (the key frame of an open group of
  // pictures whose leading frames the edit starts on) cannot stand for
  // those frames' references. The first frame without one.
  const std::vector<uint32_t> syncFrames = syncFramesOf(sync, frameCount);
  const SyncSamplesPresented syncPresented(syncFrames, mediaTimes);
  const auto syncSampleBefore = [&](uint32_t frame, int64_t shownTime) -> uint32_t {
    const auto decodedBy = static_cast<size_t>(std::upper_bound(syncFrames.begin(), syncFrames.end(), frame) -
                                               syncFrames.begin());
    const std::optional<size_t> sample = syncPresented.lastAtOrBefore(decodedBy, shownTime);
    return sample ? syncFrames[*sample] : 0;
  };
  size_t total = 0;
  // The sync sample the decoder last started from, and the latest media
  // time the runs since have shown.
  uint32_t decodedFrom = 0;
  int64_t shownSinceDecodedFrom = 0;
  // The frame the last run shows last (by media time), and where on the
  // timeline its edit ends.
  std::optional<uint32_t> lastShown;
  Wide lastShownUntil = 0;
  Wide start = 0;
  const size_t count = std::min(editList.size(), editDurations.size());
  for (size_t i = 0; i < count; ++i) {
    const QNVMP4EditListEntry& edit = editList[i];
    const Wide duration = editDurations[i];
    EditRun run{&edit, start, Wide{edit.mediaTime} + duration, duration == 0 && i + 1 == count};
    start += duration;
    if (edit.mediaTime < 0 || (duration == 0 && !run.runsToTheEnd)) continue;
    auto shownBegin = firstAtOrAfter(edit.mediaTime);
    const auto shownEnd = run.runsToTheEnd ? byTime.end() : firstAtOrAfter(run.end);
    // An edit that goes on right where the last run's edit ends and starts
    // on the frame that run shows last (edits a fraction of a media unit
    // long, each starting a unit before the sum of those before it ends)
    // would show that frame again a unit after it is on screen already,
    // and have it decoded once more from its sync sample. It stays on
    // screen from the run before: this edit's run begins after it, and
    // the decoder goes on.
    if (shownBegin < shownEnd && lastShown == *shownBegin && lastShownUntil == run.start) ++shownBegin;
    if (shownBegin >= shownEnd) continue;
    // A run holds at least the frames its edit shows.
    if (static_cast<size_t>(shownEnd - shownBegin) > limit - total) return std::nullopt;
    uint32_t first = *shownBegin;
    run.last = *shownBegin;
    for (auto shown = shownBegin; shown != shownEnd; ++shown) {
      first = std::min(first, *shown);
      run.last = std::max(run.last, *shown);
    }
    const int64_t firstShownTime = mediaTimes[*shownBegin];
    run.from = syncSampleBefore(first, firstShownTime);
    // Where the decoder, going on from the run before, passes that sync
    // sample on its way to this edit's frames, it goes on: edits that each
    // show a frame or two of the media in turn are decoded once through,
    // not each from its key frame again. With B-frames the run before has
    // decoded some of this edit's frames already, a reference ahead of the
    // frames it shows last; shown by none of the runs since the sync
    // sample (this edit shows later media than they do), they are shown
    // from there at their times in this edit.
    const bool goesOn = !runs.empty() && decodedFrom <= run.from && run.from <= runs.back().last + 1 &&
                        (runs.back().last < first || firstShownTime > shownSinceDecodedFrom);
    if (goesOn) {
      const uint32_t decodedLast = runs.back().last;
      run.earlierShown = result.earlierShown.size();
      for (auto shown = shownBegin; shown != shownEnd && first <= decodedLast; ++shown) {
        if (*shown <= decodedLast) result.earlierShown.push_back(*shown);
      }
      run.earlierShownEnd = result.earlierShown.size();
      run.from = decodedLast + 1;
      run.last = std::max(run.last, decodedLast);
      shownSinceDecodedFrom = std::max(shownSinceDecodedFrom, mediaTimes[*(shownEnd - 1)]);
    } else {
      decodedFrom = run.from;
      shownSinceDecodedFrom = mediaTimes[*(shownEnd - 1)];
    }
    const size_t length = size_t{run.last} + 1 - run.from;
    if (length > limit - total) return std::nullopt;
    total += length;
    runs.push_back(run);
    lastShown = *(shownEnd - 1);
    lastShownUntil = start;
  }
  return result;
}

}  // namespace

size_t maxEditedDecodeOrderLength(size_t frameCount) {
  const size_t perSample =
      frameCount > SIZE_MAX / kEditedFramesPerSample ? SIZE_MAX : frameCount * kEditedFramesPerSample;
  return std::max(perSample, kEditedFramesCeiling);
}

std::optional<std::vector<QNVEditedFrame>> editedDecodeOrder(const std::vector<int64_t>& mediaTimes,
                                                             const std::vector<bool>& sync,
                                                             const std::vector<QNVMP4EditListEntry>& editList,
                                                             const std::vector<uint64_t>& editDurations) {
  std::vector<QNVEditedFrame> order;
  const auto frameCount = static_cast<uint32_t>(std::min<size_t>(mediaTimes.size(), UINT32_MAX));
  if (editList.empty()) {
    order.reserve(frameCount);
    for (uint32_t frame = 0; frame < frameCount; ++frame) order.push_back({frame, mediaTimes[frame], true});
    return order;
  }
  const std::optional<EditRuns> runs =
      editRuns(mediaTimes, sync, editList, editDurations, maxEditedDecodeOrderLength(mediaTimes.size()));
  if (!runs) return std::nullopt;
  for (const EditRun& run : runs->runs) {
    // The runs a run goes on from lie before it in the order frame by
    // frame, the last of them, run.from - 1, at the end.
    const size_t runStart = order.size();
    for (size_t index = run.earlierShown; index < run.earlierShownEnd; ++index) {
      const uint32_t frame = runs->earlierShown[index];
      order[runStart - (run.from - frame)] = {frame, run.timeOf(mediaTimes[frame]), true};
    }
    for (uint32_t frame = run.from; frame <= run.last; ++frame) {
      order.push_back({frame, run.timeOf(mediaTimes[frame]), run.shows(mediaTimes[frame])});
    }
  }
  return order;
}

std::optional<int64_t> editsEndOnTimeline(const std::vector<uint64_t>& editDurations) {
  if (editDurations.empty() || editDurations.back() == 0) return std::nullopt;
  Wide end = 0;
  for (uint64_t duration : editDurations) end += duration;
  return saturated(end);
}

QNVPresentedTime presentMediaTime(int64_t mediaTime, const std::vector<QNVMP4EditListEntry>& editList,
                                  const std::vector<uint64_t>& editDurations) {
  if (editList.empty()) return {mediaTime, true};
  Wide start = 0;
  bool haveFirst = false;
  Wide firstStart = 0;
  Wide firstMediaTime = 0;
  const size_t count = std::min(editList.size(), editDurations.size());
  for (size_t i = 0; i < count; ++i) {
    const QNVMP4EditListEntry& edit = editList[i];
    const Wide duration = editDurations[i];
    if (edit.mediaTime < 0) {
      start += duration;
      continue;
    }
    if (!haveFirst) {
      haveFirst = true;
      firstStart = start;
      firstMediaTime = edit.mediaTime;
    }
    const bool runsToTheEnd = duration == 0 && i + 1 == count;
    if (mediaTime >= edit.mediaTime && (runsToTheEnd || Wide{mediaTime} < Wide{edit.mediaTime} + duration)) {
      return {saturated(start + mediaTime - edit.mediaTime), true};
    }
    start += duration;
  }
  if (!haveFirst) return {mediaTime, false};
  return {saturated(firstStart + mediaTime - firstMediaTime), false};
}

std::vector<QNVPresentedTime> presentMediaTimes(const std::vector<int64_t>& mediaTimes,
                                                const std::vector<QNVMP4EditListEntry>& editList,
                                                const std::vector<uint64_t>& editDurations) {
  std::vector<QNVPresentedTime> presented(mediaTimes.size());
  if (editList.empty()) {
    for (size_t index = 0; index < mediaTimes.size(); ++index) presented[index] = {mediaTimes[index], true};
    return presented;
  }
  // A time outside every edit keeps its distance from the first edit that
  // shows media; without one it stays as it is.
  struct Placed {
    Wide mediaStart = 0;
    Wide mediaEnd = 0;
    bool runsToTheEnd = false;
    Wide start = 0;
  };
  std::vector<Placed> edits;
  Wide start = 0;
  const size_t count = std::min(editList.size(), editDurations.size());
  for (size_t i = 0; i < count; ++i) {
    const Wide duration = editDurations[i];
    const int64_t mediaStart = editList[i].mediaTime;
    if (mediaStart >= 0) edits.push_back({mediaStart, Wide{mediaStart} + duration, duration == 0 && i + 1 == count, start});
    start += duration;
  }
  // The first edit in the list that holds a time shows it: the times in
  // ascending order against the edits by their media start, the edits
  // begun so far kept by their place in the list, the ones ended dropped.
  std::vector<size_t> byTime(mediaTimes.size());
  for (size_t index = 0; index < byTime.size(); ++index) byTime[index] = index;
  std::stable_sort(byTime.begin(), byTime.end(),
                   [&](size_t lhs, size_t rhs) { return mediaTimes[lhs] < mediaTimes[rhs]; });
  std::vector<size_t> byMediaStart(edits.size());
  for (size_t index = 0; index < byMediaStart.size(); ++index) byMediaStart[index] = index;
  std::stable_sort(byMediaStart.begin(), byMediaStart.end(),
                   [&](size_t lhs, size_t rhs) { return edits[lhs].mediaStart < edits[rhs].mediaStart; });
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> begun;
  size_t nextEdit = 0;
  for (const size_t index : byTime) {
    const Wide mediaTime = mediaTimes[index];
    while (nextEdit < byMediaStart.size() && edits[byMediaStart[nextEdit]].mediaStart <= mediaTime) {
      begun.push(byMediaStart[nextEdit++]);
    }
    while (!begun.empty() && !edits[begun.top()].runsToTheEnd && edits[begun.top()].mediaEnd <= mediaTime) begun.pop();
    if (!begun.empty()) {
      const Placed& edit = edits[begun.top()];
      presented[index] = {saturated(edit.start + mediaTime - edit.mediaStart), true};
    } else if (!edits.empty()) {
      presented[index] = {saturated(edits.front().start + mediaTime - edits.front().mediaStart), false};
    } else {
      presented[index] = {mediaTimes[index], false};
    }
  }
  return presented;
}

QNVLocalMp4TrackFrames localMp4TrackFrames(const QNVMP4MoovAtomProvider& provider, size_t trackIndex,
                                           uint32_t trackId) {
  QNVLocalMp4TrackFrames result;
  const QNVMP4MoovAtom& moov = provider.moovAtom;
  if (trackIndex >= moov.trakAtoms.size()) return result;
  const QNVMP4TrakAtom& trak = moov.trakAtoms[trackIndex];

  // The tables walked without the edit list: the edits are applied below,
  // where a time outside them can be told apart.
  QNVMP4MoovAtom unedited;
  unedited.mvhdAtom = moov.mvhdAtom;
  unedited.trakAtoms.push_back(trak);
  unedited.trakAtoms.front().editList.clear();
  QNVVodMp4FrameMetadataCompressor store;
  addSamplesOfTrack(store, unedited, 0);
  result.sync = syncSampleFlags(trak, store.frameCount());
  for (const QNVMP4MoofAtom& moof : provider.moofAtoms) {
    for (size_t traf = 0; traf < moof.trafAtoms.size(); ++traf) {
      if (moof.trafAtoms[traf].trackId != trackId) continue;
      decodeMoofAtom(store, provider, moof, traf, kFragmentTag, nullptr, &result.sync);
    }
    // Sequence numbers count the movie's fragments, not a track's: one that
    // carries no run of this track is no gap in it.
    store.setLastSequenceNumber(moof.sequenceNumber);
  }

  const auto editDurations = editDurationsInMediaTime(trak.editList, trak.mediaTimescale, moov.mvhdAtom.timescale);
  result.editsEnd = editsEndOnTimeline(editDurations);
  result.frames.reserve(store.frameCount());
  std::vector<int64_t> mediaTimes;
  mediaTimes.reserve(store.frameCount());
  for (uint32_t index = 0; index < store.frameCount(); ++index) {
    const QNVMp4FrameRecord frame = store.frameAtIndex(index);
    mediaTimes.push_back(saturated(Wide{frame.pts}));
    result.frames.push_back(frame);
  }
  result.sync.resize(result.frames.size(), false);
  std::optional<std::vector<QNVEditedFrame>> decodeOrder =
      editedDecodeOrder(mediaTimes, result.sync, trak.editList, editDurations);
  if (!decodeOrder) {
    result.editsTooLong = true;
    return result;
  }
  result.presentationTimes.reserve(mediaTimes.size());
  result.shown.reserve(mediaTimes.size());
  for (const QNVPresentedTime& presented : presentMediaTimes(mediaTimes, trak.editList, editDurations)) {
    result.presentationTimes.push_back(presented.time);
    result.shown.push_back(presented.shown);
  }
  result.decodeOrder = std::move(*decodeOrder);
  return result;
}

}  // namespace plexora

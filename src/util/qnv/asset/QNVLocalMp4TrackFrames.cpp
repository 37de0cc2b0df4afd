#include "util/qnv/asset/QNVLocalMp4TrackFrames.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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

std::vector<QNVEditedFrame> editedDecodeOrder(const std::vector<int64_t>& mediaTimes, const std::vector<bool>& sync,
                                              const std::vector<QNVMP4EditListEntry>& editList,
                                              const std::vector<uint64_t>& editDurations) {
  std::vector<QNVEditedFrame> order;
  const auto frameCount = static_cast<uint32_t>(std::min<size_t>(mediaTimes.size(), UINT32_MAX));
  if (editList.empty()) {
    order.reserve(frameCount);
    for (uint32_t frame = 0; frame < frameCount; ++frame) order.push_back({frame, mediaTimes[frame], true});
    return order;
  }
  Wide start = 0;
  const size_t count = std::min(editList.size(), editDurations.size());
  for (size_t i = 0; i < count; ++i) {
    const QNVMP4EditListEntry& edit = editList[i];
    const Wide duration = editDurations[i];
    const bool runsToTheEnd = duration == 0 && i + 1 == count;
    if (edit.mediaTime < 0 || (duration == 0 && !runsToTheEnd)) {
      start += duration;
      continue;
    }
    const auto shows = [&](uint32_t frame) {
      const Wide time = mediaTimes[frame];
      return time >= edit.mediaTime && (runsToTheEnd || time < Wide{edit.mediaTime} + duration);
    };
    std::optional<uint32_t> first;
    uint32_t last = 0;
    for (uint32_t frame = 0; frame < frameCount; ++frame) {
      if (!shows(frame)) continue;
      if (!first) first = frame;
      last = frame;
    }
    if (first) {
      uint32_t from = *first;
      while (from > 0 && !(from < sync.size() && sync[from])) --from;
      for (uint32_t frame = from; frame <= last; ++frame) {
        order.push_back({frame, saturated(start + mediaTimes[frame] - edit.mediaTime), shows(frame)});
      }
    }
    start += duration;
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
    const QNVPresentedTime presented = presentMediaTime(mediaTimes.back(), trak.editList, editDurations);
    result.frames.push_back(frame);
    result.presentationTimes.push_back(presented.time);
    result.shown.push_back(presented.shown);
  }
  result.sync.resize(result.frames.size(), false);
  result.decodeOrder = editedDecodeOrder(mediaTimes, result.sync, trak.editList, editDurations);
  return result;
}

}  // namespace plexora

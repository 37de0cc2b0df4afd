/*
 * Builds the runs by walking the edits in order, keeping each edit's place on the timeline in
 * 128-bit arithmetic and finding its packets by binary search, which needs the media times sorted.
 * editedAudioPacket then places one packet of a run on the timeline, marks where it is cut, and
 * flags whether it opens or closes a run. nextAudioRunPosition steps through the runs packet by
 * packet. Times written into the records are clamped to the int64_t range.
 */
#include "util/qnv/asset/QNVEditedAudioRuns.h"

#include <algorithm>
#include <limits>

#include "util/qnv/core/QNVFrameFlags.h"

namespace plexora {

namespace {

__extension__ typedef __int128 AudioRunsWide;

// Clamps a wide sum to int64_t, so offsets and timeline positions near the limits saturate instead
// of wrapping.
int64_t saturatedAudioTime(AudioRunsWide value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

std::vector<QNVEditedAudioRun> editedAudioRuns(const std::vector<int64_t>& mediaTimes,
                                               const std::vector<QNVMP4EditListEntry>& editList,
                                               const std::vector<uint64_t>& editDurations) {
  std::vector<QNVEditedAudioRun> runs;
  // Packets past the first UINT32_MAX are ignored, since packet indices in a run are 32-bit.
  const auto count = static_cast<uint32_t>(std::min<size_t>(mediaTimes.size(), UINT32_MAX));
  if (count == 0) return runs;
  if (editList.empty()) {
    // Heard from the first packet's media time, with no end.
    runs.push_back({0, count - 1, 0, mediaTimes.front(), std::nullopt});
    return runs;
  }
  const auto begin = mediaTimes.begin();
  const auto end = begin + count;
  // The current edit's place on the timeline: the sum of the durations of the edits before it.
  AudioRunsWide start = 0;
  // Where the media and the timeline of the run last made end, while the
  // next edit may continue it.
  std::optional<std::pair<AudioRunsWide, AudioRunsWide>> followsOn;
  // Edits without a matching duration are ignored.
  const size_t edits = std::min(editList.size(), editDurations.size());
  for (size_t i = 0; i < edits; ++i) {
    const QNVMP4EditListEntry& edit = editList[i];
    const AudioRunsWide duration = editDurations[i];
    const bool runsToTheEnd = duration == 0 && i + 1 == edits;
    // Empty edits (negative media time) and zero-length edits other than the last only move the
    // timeline on. A zero-length one leaves followsOn intact, so the edits on either side of it
    // can still join.
    if (edit.mediaTime < 0 || (duration == 0 && !runsToTheEnd)) {
      start += duration;
      continue;
    }
    const AudioRunsWide mediaEnd = AudioRunsWide{edit.mediaTime} + duration;
    // The last packet that starts before the edit's media ends.
    const auto last = static_cast<int64_t>(
        runsToTheEnd ? count - 1
                     : std::lower_bound(begin, end, mediaEnd,
                                        [](int64_t time, AudioRunsWide value) { return AudioRunsWide{time} < value; }) -
                           begin - 1);
    const std::optional<int64_t> runEnd =
        runsToTheEnd ? std::nullopt : std::optional(saturatedAudioTime(start + duration));
    const bool continues =
        !runs.empty() && followsOn && followsOn->first == edit.mediaTime && followsOn->second == start;
    // Cleared so that only a run made or extended by the previous non-skipped edit can be
    // continued.
    followsOn.reset();
    if (continues) {
      // Example: with packets at 0, 1024, 2048 and 3072, an edit (media 1500, duration 1000)
      // followed by (media 2500, duration 500) at timeline 1000 follows on; last stays 2 and end
      // becomes 1500.
      if (last > static_cast<int64_t>(runs.back().last)) runs.back().last = static_cast<uint32_t>(last);
      runs.back().end = runEnd;
      if (!runsToTheEnd) followsOn.emplace(mediaEnd, start + duration);
      start += duration;
      continue;
    }
    // The packet playing at the edit's start: the last that starts at or
    // before it.
    const auto heardFirst =
        static_cast<int64_t>(std::max<std::ptrdiff_t>(std::upper_bound(begin, end, edit.mediaTime) - begin - 1, 0));
    // No run when no packet starts before the edit's media ends, because last is -1 then. Example:
    // with the packets above and an edit (media 1500, duration 1000) at timeline 0, last is 2 and
    // heardFirst is 1, so the run covers packets 0 to 2 with offset -1500, start 0 and end 1000.
    if (last >= heardFirst) {
      // The packet before heardFirst primes the decoder; when heardFirst is packet 0 there is none
      // before it.
      runs.push_back({static_cast<uint32_t>(heardFirst > 0 ? heardFirst - 1 : 0), static_cast<uint32_t>(last),
                      saturatedAudioTime(start - edit.mediaTime), saturatedAudioTime(start), runEnd});
      if (!runsToTheEnd) followsOn.emplace(mediaEnd, start + duration);
    }
    start += duration;
  }
  return runs;
}

QNVEditedAudioPacket editedAudioPacket(const std::vector<QNVEditedAudioRun>& runs, size_t run, uint32_t frame,
                                       int64_t mediaTime, int64_t decodedDuration) {
  QNVEditedAudioPacket packet;
  // A run index out of range answers a packet at time 0 with no flags.
  if (run >= runs.size()) return packet;
  const QNVEditedAudioRun& edited = runs[run];
  packet.time = saturatedAudioTime(AudioRunsWide{mediaTime} + edited.offset);
  const AudioRunsWide decodedEnd = AudioRunsWide{packet.time} + std::max<int64_t>(decodedDuration, 0);
  // Before the first run the encoder's priming lies before 0, where nothing
  // is heard: only a later run's head needs cutting.
  if (run > 0 && packet.time < edited.start) packet.heardFrom = edited.start;
  // Example: in the run above, packet 2048 lasting 1024 lands at 548 and decodes to 1572, past end
  // 1000, so it is heard only up to 1000.
  if (edited.end && packet.time < *edited.end && decodedEnd > *edited.end) {
    packet.heardTo = edited.end;
    packet.flags |= kQNVFrameFlagAudioEndsWithinPacket;
  }
  if (run > 0 && frame == edited.first) packet.flags |= kQNVFrameFlagFirstAudioPacketOfRun;
  // The last run gets no last-packet flag, since no run follows it.
  if (run + 1 < runs.size() && frame == edited.last) packet.flags |= kQNVFrameFlagLastAudioPacketOfRun;
  return packet;
}

std::optional<QNVAudioRunPosition> nextAudioRunPosition(const std::vector<QNVEditedAudioRun>& runs,
                                                        QNVAudioRunPosition position) {
  if (position.run >= runs.size()) return std::nullopt;
  // Steps within the run, then to the first packet of the next run; a run index out of range, or
  // the end of the last run, answers none.
  if (position.frame < runs[position.run].last) return QNVAudioRunPosition{position.run, position.frame + 1};
  if (position.run + 1 < runs.size()) return QNVAudioRunPosition{position.run + 1, runs[position.run + 1].first};
  return std::nullopt;
}

}  // namespace plexora

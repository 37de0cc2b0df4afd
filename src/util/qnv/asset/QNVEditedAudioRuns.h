// The audio packets of a track as a decoder takes them through the track's
// edits: one run of packets per edit, the runs in the edits' order, the
// media between two edits and past the last never read.
//
// A run holds the packets its edit shows, from the one playing at the
// edit's start (its head decoded, not heard) to the one playing at its end
// (heard up to there), after one packet more before them that primes the
// decoder, as the encoder's priming does before the first edit. An edit
// whose media and place on the timeline follow on from the one before
// continues that one's run. Audio packets are all sync samples and are
// presented in decode order.
//
// Thread safety: pure functions over the caller's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/qnv/mp4/QNVMP4MoovAtomProvider.h"

namespace plexora {

struct QNVEditedAudioRun {
  // The run's packets in decode order, `first` to `last` inclusive.
  uint32_t first = 0;
  uint32_t last = 0;
  // A packet's time on the timeline is its media time plus this.
  int64_t offset = 0;
  // Where the edit starts on the timeline: the run is heard from there.
  int64_t start = 0;
  // Where it ends; none for an edit that runs to the end of the media.
  std::optional<int64_t> end;

  bool operator==(const QNVEditedAudioRun&) const = default;
};

// Without an edit list, one run of every packet at its media time.
// `mediaTimes` are the packets' media times in decode order; `editDurations`
// come from editDurationsInMediaTime for the same list.
std::vector<QNVEditedAudioRun> editedAudioRuns(const std::vector<int64_t>& mediaTimes,
                                               const std::vector<QNVMP4EditListEntry>& editList,
                                               const std::vector<uint64_t>& editDurations);

// One packet of a run as it is handed out.
struct QNVEditedAudioPacket {
  // Where its decoded samples start on the timeline.
  int64_t time = 0;
  // Where it is first heard, when that is after its start: a packet of a
  // run after the first that begins before its edit does.
  std::optional<int64_t> heardFrom;
  // Where it stops being heard, when that is before its decoded samples
  // end: the one its edit ends within.
  std::optional<int64_t> heardTo;
  // kQNVFrameFlagFirstAudioPacketOfRun on the first packet of a run after
  // the first, kQNVFrameFlagLastAudioPacketOfRun on the last of a run that
  // another follows, kQNVFrameFlagAudioEndsWithinPacket with heardTo.
  uint32_t flags = 0;
};

// Packet `frame` of run `run`, `mediaTime` long `decodedDuration` (both in
// the track's timescale).
QNVEditedAudioPacket editedAudioPacket(const std::vector<QNVEditedAudioRun>& runs, size_t run, uint32_t frame,
                                       int64_t mediaTime, int64_t decodedDuration);

// A place in the runs.
struct QNVAudioRunPosition {
  size_t run = 0;
  uint32_t frame = 0;
};

// The next packet after `position`; none after the last.
std::optional<QNVAudioRunPosition> nextAudioRunPosition(const std::vector<QNVEditedAudioRun>& runs,
                                                        QNVAudioRunPosition position);

// The first packet still heard at `start`: one that ends after it, or, from
// 0 or before, one that ends right there (the encoder's priming, which
// prepares the decoder for the first packet heard). None when every packet
// ends before. `packetTimes(frame)` gives a packet's media time and
// duration.
template <typename PacketTimes>
std::optional<QNVAudioRunPosition> firstAudioPacketHeardAt(const std::vector<QNVEditedAudioRun>& runs,
                                                           PacketTimes packetTimes, int64_t start) {
  __extension__ typedef __int128 Wide;
  const bool fromTheBeginning = start <= 0;
  for (size_t run = 0; run < runs.size(); ++run) {
    const QNVEditedAudioRun& edited = runs[run];
    for (uint32_t frame = edited.first; frame <= edited.last; ++frame) {
      const auto [mediaTime, duration] = packetTimes(frame);
      Wide heardEnd = Wide{mediaTime} + edited.offset + duration;
      if (edited.end && heardEnd > *edited.end) heardEnd = *edited.end;
      if (heardEnd > start || (fromTheBeginning && heardEnd == start)) return QNVAudioRunPosition{run, frame};
      if (frame == UINT32_MAX) break;
    }
  }
  return std::nullopt;
}

}  // namespace plexora

// The frames of one track of a local movie, as a player shows them: the
// samples of the movie box's tables followed by those of every movie
// fragment of the track, in decode order, with their sync flags and their
// presentation times through the track's edit list.
//
// Edits: a media time inside an edit is presented at the edit's place on
// the timeline; one outside every edit (the frames before a clip's first
// edit starts, the encoder's priming) is decoded but not shown, and keeps
// a time counted from the first edit (negative before it), so that decoding
// order and spacing stay as in the file. A last edit without duration runs
// to the end of the media. Without an edit list media time is presentation
// time.
//
// A decoder takes the frames of an edit from the sync sample before its
// first shown frame on, one presented at or before that frame: each edit
// has its run of frames in decode order, and the runs follow each other as
// the edits do, whatever lies between them in the media (the gap between
// two edits, the tail past the last) is never decoded. A run that the one
// before leads into (edits that show the media in turn) goes on from it.
//
// Thread safety: pure functions over the caller's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "util/qnv/mp4/QNVMP4MoovAtomProvider.h"
#include "util/qnv/mp4/QNVMp4FrameRecord.h"

namespace plexora {

struct QNVPresentedTime {
  int64_t time = 0;
  bool shown = true;
};

// The presentation of a media time; `editDurations` come from
// editDurationsInMediaTime for the same list.
QNVPresentedTime presentMediaTime(int64_t mediaTime, const std::vector<QNVMP4EditListEntry>& editList,
                                  const std::vector<uint64_t>& editDurations);

// presentMediaTime for every media time at once, in about the time it
// takes to sort them and the edits.
std::vector<QNVPresentedTime> presentMediaTimes(const std::vector<int64_t>& mediaTimes,
                                                const std::vector<QNVMP4EditListEntry>& editList,
                                                const std::vector<uint64_t>& editDurations);

// Where the edits end on the timeline, in the track's timescale; none
// without edits or when the last edit runs to the end of the media.
std::optional<int64_t> editsEndOnTimeline(const std::vector<uint64_t>& editDurations);

// A frame as it goes to the decoder through the edits: its index in decode
// order, its time on the timeline and whether it is shown.
struct QNVEditedFrame {
  uint32_t frame = 0;
  int64_t time = 0;
  bool shown = true;
};

// The most frames the decode order of a track of `frameCount` frames may
// hold: a small multiple of them, and never less than a ceiling that any
// file of sane edits stays under.
size_t maxEditedDecodeOrderLength(size_t frameCount);

// The runs of the edits in order: for each edit, the frames in decode order
// from the sync sample at or before the first it shows (in decode order,
// and presented at or before the first it shows), or from the frame after
// the run before where decoding on from there passes that sync sample, to
// the last it shows, at their times in that edit (before its start or past
// its end for the frames it does not show). A run that goes on so shows
// the frames of its edit that the runs before decoded and none of them
// showed (references decoded ahead of the B-frames shown before them)
// where they were decoded, at their times in its edit. A frame two edits
// show goes out in both runs, but for the last frame of a run that the
// next edit, going on where that run's edit ends, starts on: it stays on
// screen from the first, and the next run begins after it. An edit that
// shows no frame has no run. Without an edit list, every frame at its
// media time. `mediaTimes` are the frames' presentation times
// before the edits, in decode order; `sync` marks their sync samples.
// None when the order would pass maxEditedDecodeOrderLength: found while
// the runs are laid out, before any is built, so such a file costs no more
// than that length and a search per edit.
std::optional<std::vector<QNVEditedFrame>> editedDecodeOrder(const std::vector<int64_t>& mediaTimes,
                                                             const std::vector<bool>& sync,
                                                             const std::vector<QNVMP4EditListEntry>& editList,
                                                             const std::vector<uint64_t>& editDurations);

// Per sample of the track: whether it is a sync sample (all are without a
// sync sample table).
std::vector<bool> syncSampleFlags(const QNVMP4TrakAtom& trak, size_t count);

struct QNVLocalMp4TrackFrames {
  // Decode order; pts holds the media (unedited) presentation time.
  std::vector<QNVMp4FrameRecord> frames;
  std::vector<bool> sync;
  std::vector<int64_t> presentationTimes;
  std::vector<bool> shown;
  // Where the edits end on the timeline, in the track's timescale; none
  // without an edit list or when the last edit runs to the end of the media.
  std::optional<int64_t> editsEnd;
  // The frames in the order a decoder takes them to present the edits.
  std::vector<QNVEditedFrame> decodeOrder;
  // The edits would have the frames decoded past maxEditedDecodeOrderLength:
  // only frames and sync are filled.
  bool editsTooLong = false;
};

// Track `trackIndex` of the provider's movie with the fragments of
// provider.moofAtoms whose track fragments name `trackId`.
QNVLocalMp4TrackFrames localMp4TrackFrames(const QNVMP4MoovAtomProvider& provider, size_t trackIndex,
                                           uint32_t trackId);

}  // namespace plexora

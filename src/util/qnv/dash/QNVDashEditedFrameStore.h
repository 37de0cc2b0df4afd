// A track's edit list as frame delivery applies it, and a frame store seen
// through one.
//
// QNVDashTrackEdits: an audio track keeps its frames on the media timeline
// and is presented through its edits when delivered, so an encoder's
// priming, before the first edit, plays just before the presentation's
// start as it does from the progressive file. An Opus track without edits
// leaves its pre-skip to the decoder: it is placed before the start in the
// same way, as an edit beginning after it would place it; with edits, the
// edits alone say where the audio starts.
//
// QNVDashEditedFrameStore: frames added through it (video) get the
// presentation times the init segment's edits give them, so a fragmented
// representation lines up with its progressive file. Frames before the
// first edit are kept for the decoder, at the presentation's start, as the
// store's times cannot go below it. Decode times stay on the media
// timeline: the fragment decoder places each fragment after the stored
// frames' decode times.
//
// Thread safety: none; both are used on the asset's queue, the store for
// the length of one fragment's decode.
// Ownership: QNVDashTrackEdits holds a copy of the edits (the asset keeps
// one for its audio); QNVDashEditedFrameStore borrows the store, which
// outlives it.
#pragma once

#include <cstdint>
#include <vector>

#include "util/qnv/mp4/QNVMp4Atoms.h"
#include "util/qnv/mp4/QNVMp4FrameMetadataCompressor.h"

namespace plexora {

struct QNVDashTrackEdits {
  QNVDashTrackEdits() = default;
  QNVDashTrackEdits(const QNVMP4TrakAtom& trak, uint32_t movieTimescale);

  // The presentation time of a media time; negative before the first edit.
  int64_t present(uint64_t mediaTime) const;

  std::vector<QNVMP4EditListEntry> editList;
  std::vector<uint64_t> editDurations;
  // Without edits: the media time the presentation starts at (an Opus
  // track's pre-skip, 0 for any other track).
  uint64_t startWithoutEdits = 0;
};

class QNVDashEditedFrameStore final : public QNVMp4FrameMetadataCompressor {
 public:
  QNVDashEditedFrameStore(QNVMp4FrameMetadataCompressor& store, const QNVMP4TrakAtom& trak, uint32_t movieTimescale);

  void reset() override { store_.reset(); }
  void addFrame(const QNVMp4FrameRecord& frame) override;
  bool Next() override { return store_.Next(); }
  bool seekToFrameIndex(uint32_t index) override { return store_.seekToFrameIndex(index); }
  QNVMp4FrameRecord currentFrame() override { return store_.currentFrame(); }
  uint32_t currentFrameIndex() const override { return store_.currentFrameIndex(); }
  uint32_t frameCount() const override { return store_.frameCount(); }
  bool isAtEnd() const override { return store_.isAtEnd(); }
  uint64_t largestOffset() const override { return store_.largestOffset(); }
  QNVMp4FrameRecord firstFrame() const override { return store_.firstFrame(); }
  QNVMp4FrameRecord lastFrame() const override { return store_.lastFrame(); }
  QNVMp4FrameRecord frameAtIndex(uint32_t index) override { return store_.frameAtIndex(index); }
  QNVMp4FrameRecord frameForOffset(uint64_t offset) override { return store_.frameForOffset(offset); }
  void setLastSequenceNumber(uint32_t sequenceNumber) override { store_.setLastSequenceNumber(sequenceNumber); }
  uint32_t lastSequenceNumber() const override { return store_.lastSequenceNumber(); }
  uint64_t smallestPts() const override { return store_.smallestPts(); }
  uint64_t largestPts() const override { return store_.largestPts(); }
  uint32_t latestNonZeroDuration() const override { return store_.latestNonZeroDuration(); }

 private:
  QNVMp4FrameMetadataCompressor& store_;
  const QNVDashTrackEdits edits_;
};

}  // namespace plexora

#include "util/qnv/dash/QNVDashEditedFrameStore.h"

#include <cstdint>

#include "util/qnv/asset/QNVLocalMp4TrackFrames.h"
#include "util/qnv/mp4/QNVMp4SampleTables.h"

namespace plexora {

namespace {

// Opus counts its pre-skip at the rate it always decodes at.
constexpr uint64_t kOpusPreSkipRate = 48000;

}  // namespace

QNVDashTrackEdits::QNVDashTrackEdits(const QNVMP4TrakAtom& trak, uint32_t movieTimescale)
    : editList(trak.editList),
      editDurations(editDurationsInMediaTime(trak.editList, trak.mediaTimescale, movieTimescale)),
      startWithoutEdits(uint64_t{trak.sampleDescription.preSkip} * trak.mediaTimescale / kOpusPreSkipRate) {}

int64_t QNVDashTrackEdits::present(uint64_t mediaTime) const {
  if (mediaTime > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
  if (editList.empty()) return static_cast<int64_t>(mediaTime) - static_cast<int64_t>(startWithoutEdits);
  return presentMediaTime(static_cast<int64_t>(mediaTime), editList, editDurations).time;
}

QNVDashEditedFrameStore::QNVDashEditedFrameStore(QNVMp4FrameMetadataCompressor& store, const QNVMP4TrakAtom& trak,
                                                 uint32_t movieTimescale)
    : store_(store), edits_(trak, movieTimescale) {}

void QNVDashEditedFrameStore::addFrame(const QNVMp4FrameRecord& frame) {
  if (edits_.editList.empty() || frame.pts > static_cast<uint64_t>(INT64_MAX)) {
    store_.addFrame(frame);
    return;
  }
  const int64_t presented = edits_.present(frame.pts);
  QNVMp4FrameRecord edited = frame;
  // A frame before the first edit (an encoder's priming) is still fed to
  // the decoder, whose first shown frame depends on it; it is placed at the
  // start of the presentation rather than before it.
  edited.pts = presented < 0 ? 0 : static_cast<uint64_t>(presented);
  store_.addFrame(edited);
}

}  // namespace plexora

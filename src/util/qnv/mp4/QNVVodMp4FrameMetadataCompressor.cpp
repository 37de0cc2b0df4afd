/*
 * Stores a video-on-demand track's frame records compactly and replays them in decode order or by
 * random access. Frames are grouped into runs: each run opens with a full KeyframeEntry and
 * continues with small DeltaEntry steps from the frame before, and all runs share one delta
 * vector. A frame joins the current run only when its steps fit 16 bits and its duration and
 * absolute-time offset match the run's. Next advances the cursor (keyframeIndex_, frameIndex_,
 * current_) and seekToFrameIndex moves it, while frameAtIndex and frameForOffset rebuild a frame
 * without moving it. A frame added after the cursor has walked off the end opens a new run and
 * becomes the current frame.
 */
#include "util/qnv/mp4/QNVVodMp4FrameMetadataCompressor.h"

#include <algorithm>

#include "util/OVAdLogger.h"

namespace plexora {

namespace {

constexpr const char* kVodMp4FrameMetadataCompressorNextBeyondSize =
    "Next() called beyond size. This will cause A/V sync issues";
constexpr const char* kDeltaOutOfBounds = "Frame index out of bounds for deltas";
constexpr const char* kNegativeUpperBound = "Invalid delta frame index upper bound: negative uint";
constexpr const char* kBadStartingDeltaIndex = "Invalid indexLastFrame: bad starting deltaIndex";
constexpr const char* kUpperBoundBeyondDeltas = "Invalid delta frame index upper bound: greater than deltas size";
constexpr const char* kBadDeltaIndexUpperBound = "Invalid indexLastFrame: bad deltaIndex upper bound";
constexpr const char* kIndexLastFrameBeyondDeltas = "Invalid indexLastFrame: greater than deltas size";
constexpr const char* kInvalidFrameIndex = "Invalid frameIndex or keyFrameIndex";
constexpr const char* kFrameIndexMismatch = "Frame/frameIndex mismatch";
constexpr const char* kKeyframeIndexMismatch = "Frame/keyframeIndex mismatch";
constexpr const char* kNoFramesForOffset = "frameForOffset called with no frames, returning empty frame";
constexpr const char* kVodMp4FrameMetadataCompressorReadBeforeAnyFrame = "Frame read before any frames added";
constexpr const char* kReadBeyondFrames = "Frame read beyond available frames. This may cause A/V sync issues";
constexpr const char* kFrameIndexBeyondBound = "Frame index beyond its upper bound";
constexpr const char* kLatestNonZeroDurationUnsupported = "latestNonZeroDuration unsupported & unexpected for vod";

// Steps are stored in uint16_t and int16_t fields, and these bounds keep each step within its
// type.
constexpr uint64_t kMaxStep = 65535;
constexpr int64_t kMinTimeStep = -32767;
constexpr int64_t kMaxTimeStep = 32766;
// Random access applies at most this many deltas after a binary search.
constexpr uint32_t kMaxDeltasPerRun = 100;

void vodMp4FrameMetadataCompressorWarn(const char* text) { OV_LOG(kOVAdLogLevelWarn, "%s", text); }

}  // namespace

// absoluteDts is not stored; only its distance from dts is, which every frame of a run shares.
QNVMp4FrameRecord QNVVodMp4FrameMetadataCompressor::rebuild(const KeyframeEntry& entry) {
  return {entry.offset, entry.size, entry.duration, entry.dts, entry.pts, entry.dts + entry.absoluteDtsDelta};
}

// Steps are sign-extended to 64 bits and added with unsigned wraparound, so a ptsStep of -2 lowers
// pts by 2. Size is replaced and duration kept, because deltas only join runs whose frames share
// one duration.
void QNVVodMp4FrameMetadataCompressor::apply(const DeltaEntry& delta, QNVMp4FrameRecord& record) {
  const auto dtsStep = static_cast<uint64_t>(int64_t{delta.dtsStep});
  record = {record.offset + delta.offsetStep, delta.size,
            record.duration,                  record.dts + dtsStep,
            record.pts + static_cast<uint64_t>(int64_t{delta.ptsStep}), record.absoluteDts + dtsStep};
}

// Example: run 0 covers frames 0 to 3 (three deltas) and run 1 covers frames 4 and 5, so
// firstDeltaOfRun(1) = 3 + 1 - 1 = 3.
uint32_t QNVVodMp4FrameMetadataCompressor::firstDeltaOfRun(size_t run) const {
  if (run == 0) return 0;
  // Every frame before the run but one per earlier run is a delta.
  return keyframes_[run - 1].indexLastFrame + 1 - static_cast<uint32_t>(run);
}

// first_ and last_ are left as they are, but with frameCount_ at 0 the next addFrame overwrites
// them.
void QNVVodMp4FrameMetadataCompressor::reset() {
  keyframeIndex_ = 0;
  frameIndex_ = 0;
  frameCount_ = 0;
  largestOffset_ = 0;
  sequenceNumber_ = 0;
  current_ = {};
  keyframes_.clear();
  deltas_.clear();
}

void QNVVodMp4FrameMetadataCompressor::addFrame(const QNVMp4FrameRecord& frame) {
  logAnomaliesOfAddedFrame(frameCount_ == 0 ? nullptr : &last_, frame);
  // True when Next has stepped past the last frame. Such a frame must open its own run so that
  // Next's already-advanced keyframeIndex_ lands on its entry.
  const bool caughtUp = frameIndex_ >= frameCount_ || keyframeIndex_ >= keyframes_.size();
  ++frameCount_;
  // Holds the end of the most recently added frame.
  largestOffset_ = frame.offset + frame.size;
  const uint64_t absoluteDelta = frame.absoluteDts - frame.dts;

  if (frameCount_ == 1) {
    current_ = first_ = last_ = frame;
    keyframes_.push_back({frame.offset, frame.dts, frame.pts, frame.size, frame.duration, absoluteDelta, 0});
    keyframeIndex_ = 0;
    frameIndex_ = 0;
    return;
  }

  KeyframeEntry& run = keyframes_.back();
  const uint32_t runStart = keyframes_.size() == 1 ? 0 : keyframes_[keyframes_.size() - 2].indexLastFrame;
  // These are unsigned differences, so a frame earlier in the file wraps offsetStep to a huge
  // value and fails the check. The time steps are cast back to signed: dts 1000 after 1010 gives
  // -10.
  const uint64_t offsetStep = frame.offset - last_.offset;
  const auto dtsStep = static_cast<int64_t>(frame.dts - last_.dts);
  const auto ptsStep = static_cast<int64_t>(frame.pts - last_.pts);
  // The run-length clause bounds how many deltas find and frameForOffset must apply within one
  // run.
  const bool asDelta = offsetStep < kMaxStep && dtsStep >= kMinTimeStep && dtsStep <= kMaxTimeStep &&
                       ptsStep >= kMinTimeStep && ptsStep <= kMaxTimeStep && frame.size < kMaxStep &&
                       frame.duration == run.duration && absoluteDelta == run.absoluteDtsDelta && !caughtUp &&
                       run.indexLastFrame - runStart < kMaxDeltasPerRun;
  if (asDelta) {
    ++run.indexLastFrame;
    deltas_.push_back({static_cast<uint16_t>(offsetStep), static_cast<int16_t>(dtsStep), static_cast<int16_t>(ptsStep),
                       static_cast<uint16_t>(frame.size)});
  } else {
    // A new run's indexLastFrame is this frame's own index, one past the previous run's last
    // frame.
    keyframes_.push_back({frame.offset, frame.dts, frame.pts, frame.size, frame.duration, absoluteDelta,
                          run.indexLastFrame + 1});
  }
  last_ = frame;

  // After a catch-up the cursor should sit on the new frame and its new run; the warnings report
  // when it does not.
  if (caughtUp) {
    current_ = frame;
    if (frameIndex_ != frameCount_ - 1) vodMp4FrameMetadataCompressorWarn(kFrameIndexMismatch);
    if (keyframeIndex_ != keyframes_.size() - 1) vodMp4FrameMetadataCompressorWarn(kKeyframeIndexMismatch);
  }
}

// Inside a run, delta frameIndex_ - keyframeIndex_ leads from the current frame to the next, since
// each earlier run holds one frame that is not a delta. At a run's last frame the cursor moves to
// the next keyframe entry. Past the last frame both indexes are left at the end and false is
// returned.
bool QNVVodMp4FrameMetadataCompressor::Next() {
  if (keyframeIndex_ >= keyframes_.size() || frameIndex_ >= frameCount_) {
    vodMp4FrameMetadataCompressorWarn(kVodMp4FrameMetadataCompressorNextBeyondSize);
    return false;
  }
  if (frameIndex_ != keyframes_[keyframeIndex_].indexLastFrame) {
    const uint32_t delta = frameIndex_ - keyframeIndex_;
    if (delta >= deltas_.size()) {
      vodMp4FrameMetadataCompressorWarn(kDeltaOutOfBounds);
      return false;
    }
    apply(deltas_[delta], current_);
    ++frameIndex_;
    return true;
  }
  ++keyframeIndex_;
  ++frameIndex_;
  if (keyframeIndex_ >= keyframes_.size()) return false;
  current_ = rebuild(keyframes_[keyframeIndex_]);
  return true;
}

bool QNVVodMp4FrameMetadataCompressor::find(uint32_t index, QNVMp4FrameRecord& out, size_t& run) const {
  if (index >= frameCount_ || keyframes_.empty()) return false;
  // The first run whose last frame is at or after index is the run that holds it.
  const auto found = std::lower_bound(keyframes_.begin(), keyframes_.end(), index,
                                      [](const KeyframeEntry& entry, uint32_t i) { return entry.indexLastFrame < i; });
  if (found == keyframes_.end()) return false;
  run = static_cast<size_t>(found - keyframes_.begin());
  // Each run holds at least one frame, so the run number cannot exceed the frame index; these
  // checks reject entries that break that.
  if (run > index) {
    vodMp4FrameMetadataCompressorWarn(kNegativeUpperBound);
    return false;
  }
  if (run > 0 && run - 1 > keyframes_[run - 1].indexLastFrame) {
    vodMp4FrameMetadataCompressorWarn(kBadStartingDeltaIndex);
    return false;
  }
  // Frame `index` is the keyframe entry's frame plus the deltas of the run up
  // to delta index - run.
  const uint32_t end = index - static_cast<uint32_t>(run);
  if (end > deltas_.size()) {
    vodMp4FrameMetadataCompressorWarn(kUpperBoundBeyondDeltas);
    return false;
  }
  out = rebuild(*found);
  // With the runs above, frame 5 lies in run 1 and end is 4, so delta 3 alone is applied to frame
  // 4's keyframe record.
  for (uint32_t delta = firstDeltaOfRun(run); delta < end; ++delta) apply(deltas_[delta], out);
  return true;
}

bool QNVVodMp4FrameMetadataCompressor::seekToFrameIndex(uint32_t index) {
  QNVMp4FrameRecord record;
  size_t run = 0;
  // On failure the cursor is left unchanged.
  if (!find(index, record, run)) {
    vodMp4FrameMetadataCompressorWarn(kInvalidFrameIndex);
    return false;
  }
  current_ = record;
  keyframeIndex_ = static_cast<uint32_t>(run);
  frameIndex_ = index;
  return true;
}

QNVMp4FrameRecord QNVVodMp4FrameMetadataCompressor::frameAtIndex(uint32_t index) {
  QNVMp4FrameRecord record;
  size_t run = 0;
  // An out-of-range index yields an empty record; the cursor never moves.
  return find(index, record, run) ? record : QNVMp4FrameRecord{};
}

QNVMp4FrameRecord QNVVodMp4FrameMetadataCompressor::frameForOffset(uint64_t offset) {
  if (frameCount_ == 0) {
    vodMp4FrameMetadataCompressorWarn(kNoFramesForOffset);
    return {};
  }
  // Picks the last run whose keyframe starts at or before offset, or run 0 if none does. Deltas
  // are then applied while the next frame still starts at or before offset. Example: a keyframe at
  // 1000 with steps 500 and 500 gives the frame at 1500 for offset 1700.
  const auto after = std::upper_bound(keyframes_.begin(), keyframes_.end(), offset,
                                      [](uint64_t o, const KeyframeEntry& entry) { return o < entry.offset; });
  const size_t run = after == keyframes_.begin() ? 0 : static_cast<size_t>(after - keyframes_.begin()) - 1;
  QNVMp4FrameRecord record = rebuild(keyframes_[run]);
  const uint32_t first = firstDeltaOfRun(run);
  const uint32_t runStart = run == 0 ? 0 : keyframes_[run - 1].indexLastFrame + 1;
  if (keyframes_[run].indexLastFrame < runStart) {
    vodMp4FrameMetadataCompressorWarn(kBadDeltaIndexUpperBound);
    return record;
  }
  // A run holds as many deltas as its last frame index minus its first.
  const uint32_t end = first + (keyframes_[run].indexLastFrame - runStart);
  if (end > deltas_.size()) {
    vodMp4FrameMetadataCompressorWarn(kIndexLastFrameBeyondDeltas);
    return record;
  }
  for (uint32_t delta = first; delta < end && record.offset + deltas_[delta].offsetStep <= offset; ++delta) {
    apply(deltas_[delta], record);
  }
  return record;
}

QNVMp4FrameRecord QNVVodMp4FrameMetadataCompressor::currentFrame() {
  if (frameCount_ == 0) {
    vodMp4FrameMetadataCompressorWarn(kVodMp4FrameMetadataCompressorReadBeforeAnyFrame);
  } else if (frameIndex_ >= frameCount_) {
    vodMp4FrameMetadataCompressorWarn(kReadBeyondFrames);
  }
  // Returned even after a warning; after Next passes the end it is the last frame read.
  return current_;
}

uint32_t QNVVodMp4FrameMetadataCompressor::currentFrameIndex() const {
  // A frameIndex_ equal to frameCount_ is the normal state after Next passes the end, so only a
  // larger value warns.
  if (frameIndex_ > frameCount_) vodMp4FrameMetadataCompressorWarn(kFrameIndexBeyondBound);
  return frameIndex_;
}

uint32_t QNVVodMp4FrameMetadataCompressor::latestNonZeroDuration() const {
  vodMp4FrameMetadataCompressorWarn(kLatestNonZeroDurationUnsupported);
  // This store never tracks that duration, so it always answers 0.
  return 0;
}

}  // namespace plexora

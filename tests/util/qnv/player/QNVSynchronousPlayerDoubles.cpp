/*
 * Test doubles for the synchronous player. ScriptedItem serves per-track frame lists through a
 * read position, held back by readyLimit and refused seeks by seekSucceeds. RecordingDisplayEngine
 * records each enqueued sample and runs a data request only while requesting is set. framesEvery
 * and audioBuffer build the frame lists and empty audio queue buffers the tests feed them.
 */
#include "util/qnv/player/QNVSynchronousPlayerDoubles.h"

#include <cmath>

#include "util/qnv/player/QNVSynchronousPlayer.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora::testing {

// count is seconds / step rounded, with times in a 1000 timescale: step 1/30 over 4 s gives 120
// frames, frame 1 at 33/1000; step 1024/44100 over 4 s gives llround(172.27) = 172 packets.
std::vector<ScriptedFrame> framesEvery(double step, double seconds, uint32_t size) {
  std::vector<ScriptedFrame> frames;
  const auto count = static_cast<int64_t>(std::llround(seconds / step));
  for (int64_t i = 0; i < count; ++i) {
    frames.push_back({platform::MediaTime::make(static_cast<int64_t>(std::llround(i * step * 1000)), 1000), size, 0});
  }
  return frames;
}

// A function-local static: the clip is loaded once per process and every item shares it; it is
// null when the track has no format.
std::shared_ptr<const platform::VideoFormatDescription> ScriptedItem::formatDesc() const {
  // A real H.264 description, so the sample buffers are what a decoder takes.
  static const auto format = [] {
    auto track = loadVideoTrack(testMediaPath("video_only.mp4"));
    return track.format ? std::make_shared<const platform::VideoFormatDescription>(*track.format) : nullptr;
  }();
  return format;
}

platform::AudioStreamBasicDescription ScriptedItem::asbd() const {
  platform::AudioStreamBasicDescription description;
  description.sampleRate = 44100;
  description.framesPerPacket = 1024;
  description.channelsPerFrame = 2;
  return description;
}

// Only track indices 0 and 1 exist; any other index answers false instead of indexing tracks or
// position.
bool ScriptedItem::trackHasMoreFrames(QNVTrackIndex track) {
  return track >= 0 && track < 2 && position[track] < tracks[track].size();
}

QNVFrameMetadata ScriptedItem::currentFrameMetadataForTrack(QNVTrackIndex track) {
  // Empty metadata, so size 0, once a track is exhausted or its position has reached readyLimit;
  // every frame reports the same 1/30 s duration and its time in both timestamp fields.
  if (!trackHasMoreFrames(track) || position[track] >= readyLimit[track]) return {};
  const ScriptedFrame& frame = tracks[track][position[track]];
  return {frame.size, frame.time, frame.time, platform::MediaTime::make(1, 30), frame.flags, {}};
}

// Every frame shares the bytes_ buffer; null exactly when the metadata above is empty.
const uint8_t* ScriptedItem::currentFrameDataForTrack(QNVTrackIndex track) {
  return currentFrameMetadataForTrack(track).size != 0 ? bytes_.data() : nullptr;
}

void ScriptedItem::advanceFrameForTrack(QNVTrackIndex track) {
  if (trackHasMoreFrames(track)) ++position[track];
}

// A refused seek leaves every position unchanged. Otherwise each track lands on its last frame at
// or before the target, or frame 0 when the target precedes them all: for 1/30 s frames a 0.5 s
// target lands on index 15 at 500/1000.
bool ScriptedItem::seekToPosition(const platform::MediaTime& time) {
  if (!seekSucceeds) return false;
  for (int track = 0; track < 2; ++track) {
    size_t index = 0;
    while (index + 1 < tracks[track].size() && tracks[track][index + 1].time <= time) ++index;
    position[track] = index;
    if (track == 0) landedAt = tracks[0].empty() ? platform::MediaTime::zero() : tracks[0][index].time;
  }
  return true;
}

// The check runs again when the queued task does, so clearing requesting before the queue reaches
// it makes that request do nothing.
void RecordingDisplayEngine::requestMediaDataWhenReadyOnQueue(platform::DispatchQueuePtr queue,
                                                              std::function<void()> block) {
  requesting = true;
  queue->async([this, block = std::move(block)] {
    if (requesting) block();
  });
}

// displayImmediately comes from the first attachment dictionary; a missing or empty array, or a
// missing or non-bool value, records false.
void RecordingDisplayEngine::enqueueSampleBuffer(const platform::SampleBuffer& sampleBuffer, uint32_t attributes) {
  auto copy = sampleBuffer;
  bool immediately = false;
  if (auto* attachments = copy.sampleAttachmentsArray(false); attachments != nullptr && !attachments->empty()) {
    const platform::Value* value = (*attachments)[0].find(kQNVSampleAttachmentDisplayImmediately);
    immediately = value != nullptr && value->isBool() && value->asBool();
  }
  enqueued.push_back({sampleBuffer.presentationTimeStamp(), attributes, immediately});
}

// Capacities and storage are sized together; the used byte and packet counts keep their defaults
// for putData to fill.
platform::AudioQueueBuffer audioBuffer(uint32_t bytes, uint32_t packets) {
  platform::AudioQueueBuffer buffer;
  buffer.audioDataBytesCapacity = bytes;
  buffer.audioData.resize(bytes);
  buffer.packetDescriptionCapacity = packets;
  buffer.packetDescriptions.resize(packets);
  return buffer;
}

}  // namespace plexora::testing

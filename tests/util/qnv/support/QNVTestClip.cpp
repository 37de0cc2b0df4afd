/*
 * Reads generated MP4 clips back into the forms the decoder tests feed and compare. The loaders
 * parse the moov atom, take the first track with the wanted handler, and list its samples through
 * a RecordingFrameStore. They then read each sample's bytes from the file by offset and size.
 * makeVideoSample wraps each video frame in a sample buffer, and packedNV12 flattens a decoded
 * picture into padding-free NV12 bytes for byte-wise comparison.
 */
#include "util/qnv/support/QNVTestClip.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <utility>

#include "util/qnv/mp4/Mp4TestDoubles.h"
#include "util/qnv/mp4/QNVMp4CodecConfiguration.h"
#include "util/qnv/mp4/QNVMp4FileBasedReader.h"
#include "util/qnv/mp4/QNVMp4Parser.h"
#include "util/qnv/mp4/QNVMp4SampleTables.h"

namespace plexora::testing {

std::string testMediaPath(const std::string& name) { return std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + name; }

std::string clipTestName(const std::string& clip) {
  std::string name = clip;
  for (char& c : name) {
    // The cast to unsigned char keeps bytes above 127 from reaching std::isalnum as negative
    // values, which is undefined; such bytes become '_' like any other non-alphanumeric.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

platform::SampleBuffer makeVideoSample(const platform::VideoFormatDescription& format, std::vector<uint8_t> bytes,
                                       platform::MediaTime decodeTime, platform::MediaTime presentationTime,
                                       platform::MediaTime duration) {
  // The size is taken before `bytes` is moved into the block buffer; the sample's single size
  // entry must match the one byte block.
  const size_t size = bytes.size();
  platform::SampleFormat sampleFormat;
  sampleFormat.video = std::make_shared<const platform::VideoFormatDescription>(format);
  return *platform::SampleBuffer::create(platform::BlockBuffer::withBytes(std::move(bytes)), sampleFormat, 1,
                                         {{duration, presentationTime, decodeTime}}, {size});
}

QNVTestVideoTrack loadVideoTrack(const std::string& path) {
  QNVTestVideoTrack track;
  auto reader = QNVMp4FileBasedReader::initWithFilePath(path);
  if (!reader) return track;
  QNVMP4MoovAtomProvider provider;
  // Any parse result other than done leaves the track empty, with no format and no samples.
  if (parseMoovAtom(provider, *reader) != kQNVMp4ParseDone) return track;
  const auto& traks = provider.moovAtom.trakAtoms;
  for (size_t index = 0; index < traks.size(); ++index) {
    // Only the first video track is loaded: the loop returns from inside its body on the first
    // "vide" handler, whether loading succeeds or not.
    if (traks[index].handler() != "vide") continue;
    if (createH264FormatDescription(traks[index].sampleDescription, track.format) !=
        platform::kVideoFormatDescriptionOK) {
      return track;
    }
    RecordingFrameStore store;
    addSamplesOfTrack(store, provider.moovAtom, index);
    std::ifstream file(path, std::ios::binary);
    // Sample times stay in the track's own media timescale, so no rounding happens here; with
    // timescale 90000, a dts of 3000 becomes 3000/90000 = 1/30 s.
    const auto timescale = static_cast<int32_t>(traks[index].mediaTimescale);
    for (const QNVMp4FrameRecord& frame : store.frames) {
      std::vector<uint8_t> bytes(frame.size);
      file.seekg(static_cast<std::streamoff>(frame.offset));
      file.read(reinterpret_cast<char*>(bytes.data()), frame.size);
      // This copy must come before the move on the next line, which hands `bytes` to the sample
      // buffer; sampleBytes keeps the raw bytes alongside each sample.
      track.sampleBytes.push_back(bytes);
      track.samples.push_back(makeVideoSample(*track.format, std::move(bytes),
                                              platform::MediaTime::make(static_cast<int64_t>(frame.dts), timescale),
                                              platform::MediaTime::make(static_cast<int64_t>(frame.pts), timescale),
                                              platform::MediaTime::make(frame.duration, timescale)));
    }
    return track;
  }
  return track;
}

QNVTestAudioTrack loadAudioTrack(const std::string& path) {
  QNVTestAudioTrack track;
  auto reader = QNVMp4FileBasedReader::initWithFilePath(path);
  if (!reader) return track;
  QNVMP4MoovAtomProvider provider;
  if (parseMoovAtom(provider, *reader) != kQNVMp4ParseDone) return track;
  const auto& traks = provider.moovAtom.trakAtoms;
  for (size_t index = 0; index < traks.size(); ++index) {
    // Like the video loader, this stops at the first sound track and leaves later ones unread.
    if (traks[index].handler() != "soun") continue;
    const QNVMP4SampleDescription& sampleDescription = traks[index].sampleDescription;
    track.description = audioStreamDescription(sampleDescription);
    track.extraParameters = opusHeaderDictionary(sampleDescription);
    RecordingFrameStore store;
    addSamplesOfTrack(store, provider.moovAtom, index);
    std::ifstream file(path, std::ios::binary);
    for (const QNVMp4FrameRecord& frame : store.frames) {
      std::vector<uint8_t> bytes(frame.size);
      file.seekg(static_cast<std::streamoff>(frame.offset));
      file.read(reinterpret_cast<char*>(bytes.data()), frame.size);
      // largestPacket is the maximum size over all packets, so a single buffer sized to it can
      // hold any packet.
      track.largestPacket = std::max(track.largestPacket, frame.size);
      track.packets.push_back(std::move(bytes));
    }
    return track;
  }
  return track;
}

std::vector<uint8_t> packedNV12(platform::PixelBuffer& image) {
  std::vector<uint8_t> bytes;
  image.lockBaseAddress(platform::PixelBuffer::LockFlags::kReadOnly);
  const platform::PixelBuffer& locked = image;
  for (size_t row = 0; row < image.height(); ++row) {
    // Only `width` bytes are copied from each luma row, which drops any padding bytesPerRowOfPlane
    // adds beyond the visible pixels.
    const uint8_t* start = locked.baseAddressOfPlane(0) + row * image.bytesPerRowOfPlane(0);
    bytes.insert(bytes.end(), start, start + image.width());
  }
  for (size_t row = 0; row < image.heightOfPlane(1); ++row) {
    // In NV12, plane 1 already holds interleaved Cb/Cr pairs, so two bytes are copied per chroma
    // sample.
    if (image.pixelFormat() == platform::PixelFormat::kNV12) {
      const uint8_t* start = locked.baseAddressOfPlane(1) + row * image.bytesPerRowOfPlane(1);
      bytes.insert(bytes.end(), start, start + image.widthOfPlane(1) * 2);
      continue;
    }
    // Otherwise chroma sits in separate Cb and Cr planes and is interleaved by hand; with a chroma
    // width of 2, a row comes out as cb0 cr0 cb1 cr1.
    const uint8_t* cb = locked.baseAddressOfPlane(1) + row * image.bytesPerRowOfPlane(1);
    const uint8_t* cr = locked.baseAddressOfPlane(2) + row * image.bytesPerRowOfPlane(2);
    for (size_t column = 0; column < image.widthOfPlane(1); ++column) {
      bytes.push_back(cb[column]);
      bytes.push_back(cr[column]);
    }
  }
  // The unlock uses the same read-only flag as the lock, so the two calls pair.
  image.unlockBaseAddress(platform::PixelBuffer::LockFlags::kReadOnly);
  return bytes;
}

}  // namespace plexora::testing

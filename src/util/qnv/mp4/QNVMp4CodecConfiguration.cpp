/*
 * Reads a track's stsd box into a QNVMP4SampleDescription, then turns that record into the
 * platform's H.264 format description, audio stream description or Opus header dictionary. 'avc1'
 * and 'mp4a' entries are scanned byte by byte for their 'avcC' or 'esds' box. 'Opus' entries are
 * read at fixed offsets for 'dOps'. The AAC path decodes the AudioSpecificConfig bits, including
 * both forms of SBR/PS signalling. Every supported entry writes into the same record, and the
 * three builders only read it, so they belong after a successful parse.
 */
#include "util/qnv/mp4/QNVMp4CodecConfiguration.h"

#include <algorithm>
#include <span>
#include <vector>

#include "util/OVAdLogger.h"
#include "util/qnv/audio/QNVAudioFormatHelper.h"
#include "util/qnv/mp4/QNVMp4BoxReading.h"

namespace plexora {

namespace {

constexpr uint32_t kAvc1 = fourCharCode("avc1");
constexpr uint32_t kMp4a = fourCharCode("mp4a");
constexpr uint32_t kOpus = fourCharCode("Opus");
constexpr uint32_t kAvcC = fourCharCode("avcC");
constexpr uint32_t kEsds = fourCharCode("esds");
constexpr uint32_t kDOps = fourCharCode("dOps");

constexpr const char* kUnexpectedNaluLengthSize = "Unexpected NALU length size: %d";
constexpr const char* kVideoCodecsUnsupported = "Video codecs unsupported or corrupted";

constexpr uint8_t kObjectTypeMpeg4Audio = 0x40;
constexpr uint8_t kStreamDependenceFlag = 0x80;
constexpr uint8_t kUrlFlag = 0x40;
constexpr uint8_t kOcrStreamFlag = 0x20;
constexpr uint32_t kSbrObjectType = 5;
constexpr uint32_t kPsObjectType = 29;
constexpr uint32_t kSbrSyncExtension = 0x56E0;  // 0x2B7 in the top 11 bits
constexpr uint32_t kPsSyncExtension = 0x548;
constexpr unsigned kMaxLengthBytes = 4;

constexpr uint32_t kAacFramesPerPacket = 1024;
constexpr uint32_t kAacShortFramesPerPacket = 960;
constexpr uint32_t kHeAacV2FramesPerPacket = 2048;
constexpr uint32_t kHeAacV2Channels = 2;

constexpr uint32_t kOpusObjectType = 1;
// Opus always decodes at 48 kHz, index 3 of the sampling-frequency table.
constexpr uint32_t kOpusSamplingFrequencyIndex = 3;
constexpr uint8_t kOpusMappingFamilyExplicit = 255;
// Mappings for more channels than this are not copied into channelMapping, though the table read
// from offset 55 still carries them.
constexpr uint32_t kMaxMappedChannels = 10;
// The table after the family: stream count and coupled count, then the
// mapping, one byte per channel.
constexpr uint64_t kOpusMappingTableOffset = 55;
constexpr uint64_t kOpusStreamCountBytes = 2;
// Opus packets may hold 2.5 to 120 ms; encoders write 20 ms unless told
// otherwise.
constexpr uint32_t kOpusFramesPerPacket = 960;

constexpr const char* kPreSkipKey = "preSkip";
constexpr const char* kOutputGainKey = "outputGain";
constexpr const char* kHasChannelMappingKey = "hasChannelMapping";
constexpr const char* kChannelMappingKey = "channelMapping";
constexpr const char* kChannelMappingFamilyKey = "channelMappingFamily";
constexpr const char* kChannelMappingTableKey = "channelMappingTable";

// A descriptor length in the expandable form: each byte with its top bit set
// is followed by another, four at most.
[[nodiscard]] bool readDescriptorLength(const QNVByteReader& reader, uint64_t& position, uint32_t& length) {
  // Seven bits per byte, most significant first: 0x80 0x80 0x80 0x22 gives 34 and moves `position`
  // four bytes. A fourth byte with its top bit still set fails.
  length = 0;
  for (unsigned i = 0; i < kMaxLengthBytes; ++i) {
    uint8_t byte = 0;
    QNV_MP4_CHECK(reader.readU8(position++, byte));
    length = (length << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

[[nodiscard]] bool readParameterSets(const QNVByteReader& box, uint64_t& position, uint32_t count,
                                     std::vector<std::vector<uint8_t>>& out) {
  // Cleared first, so a second 'avcC' in the entry replaces the sets instead of adding to them.
  // Each set is a 16-bit length and that many bytes, and a set running past the box fails the
  // read.
  out.clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t length = 0;
    QNV_MP4_CHECK(box.readU16(position, length));
    const uint8_t* bytes = box.bytesAt(position + 2, length);
    QNV_MP4_CHECK(bytes != nullptr);
    out.emplace_back(bytes, bytes + length);
    position += 2 + uint64_t{length};
  }
  return true;
}

[[nodiscard]] bool readAvcC(const QNVByteReader& box, QNVMP4SampleDescription& out) {
  uint8_t byte = 0;
  // Offsets count from the box's own header: bytes 8 to 11 hold version, profile, compatibility
  // and level, so byte 12 holds the length size minus one in its low two bits, and 0xFF gives 4.
  QNV_MP4_CHECK(box.readU8(12, byte));
  out.naluLengthSize = (byte & 3U) + 1;
  if (out.naluLengthSize != 4) OV_LOG(kOVAdLogLevelWarn, kUnexpectedNaluLengthSize, static_cast<int>(out.naluLengthSize));
  uint64_t position = 13;
  QNV_MP4_CHECK(box.readU8(position++, byte));
  // Only the low five bits count SPSs; the PPS count that follows uses all eight.
  QNV_MP4_CHECK(readParameterSets(box, position, byte & 31U, out.sequenceParameterSets));
  QNV_MP4_CHECK(box.readU8(position++, byte));
  return readParameterSets(box, position, byte, out.pictureParameterSets);
}

// Resets every audio field before an esds or Opus entry fills them, so no value from an earlier
// entry or from an SBR read that stopped early survives; naluLengthSize and the parameter sets are
// left alone.
void clearAudioPart(QNVMP4SampleDescription& out) {
  out.objectType = 0;
  out.channelConfiguration = 0;
  out.samplingFrequencyIndex = 0;
  out.frameLengthFlag = 0;
  out.extensionObjectType = 0;
  out.extensionSamplingFrequencyIndex = 0;
  out.preSkip = 0;
  out.outputGain = 0;
  out.isMpeg4Audio = 0;
  out.sbrPresent = 0;
  out.psPresent = 0;
  out.hasChannelMapping = 0;
  out.channelMapping.fill(0);
  out.channelMappingFamily = 0;
  out.channelMappingTable.clear();
}

// Explicit SBR and PS signalling after the AudioSpecificConfig's first two
// bytes; `config` holds only the decoder-specific info, so nothing past it is
// mistaken for an extension.
void readSbrExtension(const QNVByteReader& config, QNVMP4SampleDescription& out) {
  // Bytes 2 and 3 must be the 11-bit sync word followed by extension object type 5. Then come the
  // SBR flag and 4-bit extension rate index in d0, a second sync word across d0 and d1, and the PS
  // flag in e0's top bit. A missing byte ends the read with the zeros clearAudioPart left.
  uint8_t c0 = 0;
  uint8_t c1 = 0;
  if (!config.readU8(2, c0) || !config.readU8(3, c1)) return;
  if (((uint32_t{c0} << 8) | (c1 & 0xE0U)) != kSbrSyncExtension || (c1 & 31U) != kSbrObjectType) return;
  out.extensionObjectType = kSbrObjectType;
  uint8_t d0 = 0;
  if (!config.readU8(4, d0) || (d0 & 0x80) == 0) return;
  out.sbrPresent = 1;
  out.extensionSamplingFrequencyIndex = (d0 >> 3) & 15U;
  uint8_t d1 = 0;
  uint8_t e0 = 0;
  if (!config.readU8(5, d1) || !config.readU8(6, e0)) return;
  // The 11-bit sync word announces the PS flag; the flag itself follows it.
  const uint32_t sync = ((d0 & 7U) << 8) | d1;
  out.psPresent = sync == kPsSyncExtension && (e0 & 0x80) != 0 ? 1 : 0;
}

// Explicit hierarchical signalling: object type 5 (SBR) or 29 (PS) comes
// first, then the core's rate and channels, the output's rate and the core's
// object type and its frame-length flag.
void readHierarchicalSbr(const QNVByteReader& config, QNVMP4SampleDescription& out) {
  // Overwrites the frame-length flag readEsds took from b1, whose low bits belong to the extension
  // rate index in this layout. objectType stays 5 or 29 rather than the core's type, and
  // audioStreamDescription keys on that.
  uint8_t b1 = 0;
  uint8_t b2 = 0;
  if (!config.readU8(1, b1) || !config.readU8(2, b2)) return;
  out.extensionObjectType = kSbrObjectType;
  out.sbrPresent = 1;
  out.psPresent = out.objectType == kPsObjectType ? 1 : 0;
  // Example: b1 = 0x0B and b2 = 0x80 give (3 << 1) | 1 = 7.
  out.extensionSamplingFrequencyIndex = ((b1 & 7U) << 1) | (b2 >> 7);
  out.frameLengthFlag = (b2 >> 1) & 1U;
}

[[nodiscard]] bool readEsds(const QNVByteReader& box, QNVMP4SampleDescription& out) {
  uint64_t position = kQNVMp4FullBoxHeaderSize + 1;  // past the ES descriptor tag
  uint32_t length = 0;
  // The descriptor lengths before the decoder-specific info are read only to step past them;
  // nothing is bounded by them.
  QNV_MP4_CHECK(readDescriptorLength(box, position, length));
  uint8_t flags = 0;
  QNV_MP4_CHECK(box.readU8(position + 2, flags));  // after the ES id
  // Steps over the ES id and flags byte. The optional fields then follow in flag order: a 2-byte
  // depended-on id, a length-prefixed URL, a 2-byte OCR id.
  position += 3;
  if ((flags & kStreamDependenceFlag) != 0) position += 2;
  if ((flags & kUrlFlag) != 0) {
    uint8_t urlLength = 0;
    QNV_MP4_CHECK(box.readU8(position, urlLength));
    position += 1 + uint64_t{urlLength};
  }
  if ((flags & kOcrStreamFlag) != 0) position += 2;
  position += 1;  // the decoder-config descriptor tag
  QNV_MP4_CHECK(readDescriptorLength(box, position, length));

  uint8_t objectTypeIndication = 0;
  QNV_MP4_CHECK(box.readU8(position, objectTypeIndication));
  // Non-MPEG-4 audio is reported through isMpeg4Audio alone; the other audio fields keep what they
  // held.
  if (objectTypeIndication != kObjectTypeMpeg4Audio) {
    out.isMpeg4Audio = 0;
    return true;
  }
  out.isMpeg4Audio = 1;
  position += 1 + 12;  // stream type, buffer size, maximum and average bit rates
  position += 1;  // the decoder-specific-info tag
  QNV_MP4_CHECK(readDescriptorLength(box, position, length));

  QNVByteReader config = box;
  config.advance(position);
  // The window is cut to the descriptor's length, or to what is left of the box when that is
  // shorter, so the SBR reads cannot run into later descriptors.
  config = config.window(std::min<uint64_t>(length, config.bytesLeft()));
  uint8_t b0 = 0;
  uint8_t b1 = 0;
  QNV_MP4_CHECK(config.readU8(0, b0) && config.readU8(1, b1));
  // Cleared only once both bytes are read; isMpeg4Audio is set again because clearing zeroes it.
  clearAudioPart(out);
  out.isMpeg4Audio = 1;
  // Example: b0 = 0x12 and b1 = 0x10 give object type 2, rate index (2 << 1) | 0 = 4, channel
  // configuration 2 and frame-length flag 0.
  out.objectType = b0 >> 3;
  out.samplingFrequencyIndex = ((b0 & 7U) << 1) | (b1 >> 7);
  out.channelConfiguration = (b1 >> 3) & 15U;
  out.frameLengthFlag = (b1 >> 2) & 1U;
  if (out.objectType == kSbrObjectType || out.objectType == kPsObjectType) {
    readHierarchicalSbr(config, out);
  } else {
    readSbrExtension(config, out);
  }
  return true;
}

// Audio and visual sample entries keep their codec box after fields whose
// length depends on the entry's version, so the entry is scanned for it.
[[nodiscard]] bool readCodecBoxesOfEntry(const QNVByteReader& entry, uint64_t entrySize, QNVMP4SampleDescription& out) {
  // Starts at the entry's own header and tests each byte position for a codec type four bytes
  // later. A match needs a size from 8 up to what remains of the entry, else the whole parse
  // fails. Either codec box is accepted in either entry type.
  uint64_t position = 0;
  while (position < entrySize) {
    uint32_t type = 0;
    // Ends quietly once fewer than eight bytes remain, so an entry without a codec box still
    // succeeds.
    if (!entry.readU32(position + 4, type)) break;
    if (type != kAvcC && type != kEsds) {
      ++position;
      continue;
    }
    uint32_t size = 0;
    QNV_MP4_CHECK(entry.readU32(position, size));
    QNV_MP4_CHECK(size >= kQNVMp4BoxHeaderSize && size <= entrySize - position);
    QNVByteReader box = entry;
    box.advance(position);
    box = box.window(size);
    QNV_MP4_CHECK(type == kAvcC ? readAvcC(box, out) : readEsds(box, out));
    position += size;
  }
  return true;
}

[[nodiscard]] bool readOpus(const QNVByteReader& entry, QNVMP4SampleDescription& out) {
  uint16_t channelCount = 0;
  uint32_t boxType = 0;
  uint16_t preSkip = 0;
  uint16_t outputGain = 0;
  uint8_t family = 0;
  // Channel count at 24 of the audio entry, and the type of a box whose size sits at 36 right
  // after the entry's fields; 'dOps' is looked for only there, with pre-skip at 46, output gain at
  // 52 and family at 54.
  QNV_MP4_CHECK(entry.readU16(24, channelCount) && entry.readU32(40, boxType));
  // Cleared before the type check, so an entry without 'dOps' leaves isMpeg4Audio at 0 and
  // audioStreamDescription returns none for it.
  clearAudioPart(out);
  if (boxType != kDOps) return true;
  QNV_MP4_CHECK(entry.readU16(46, preSkip) && entry.readU16(52, outputGain) && entry.readU8(54, family));
  out.objectType = kOpusObjectType;
  out.channelConfiguration = channelCount;
  out.samplingFrequencyIndex = kOpusSamplingFrequencyIndex;
  out.preSkip = preSkip;
  out.outputGain = outputGain;
  out.isMpeg4Audio = 1;
  if (channelCount <= kMaxMappedChannels && family == kOpusMappingFamilyExplicit) {
    const uint8_t* mapping = entry.bytesAt(57, channelCount);
    QNV_MP4_CHECK(mapping != nullptr);
    out.hasChannelMapping = 1;
    std::copy(mapping, mapping + channelCount, out.channelMapping.begin());
  }
  out.channelMappingFamily = family;
  // For any family but 0 the table is the stream count, coupled count and one byte per channel:
  // six channels take bytes 55 to 62.
  if (family != 0) {
    // Left empty when cut off: the decoder then refuses the stream by name.
    const uint8_t* table = entry.bytesAt(kOpusMappingTableOffset, kOpusStreamCountBytes + channelCount);
    if (table != nullptr) out.channelMappingTable.assign(table, table + kOpusStreamCountBytes + channelCount);
  }
  return true;
}

}  // namespace

bool readQNVMp4SampleDescriptionBox(const QNVByteReader& box, QNVMP4SampleDescription& out) {
  uint32_t count = 0;
  // The entry count follows the 12-byte full-box header and entries start at 16. A count larger
  // than the entries present fails on the first missing header.
  QNV_MP4_CHECK(box.readU32(kQNVMp4FullBoxHeaderSize, count));
  QNVByteReader entries = box;
  entries.advance(kQNVMp4FullBoxHeaderSize + 4);
  for (uint32_t i = 0; i < count; ++i) {
    QNVMp4BoxHeader header;
    QNV_MP4_CHECK(readQNVMp4BoxHeader(entries, header) == QNVMp4HeaderRead::kRead);
    QNV_MP4_CHECK(header.size <= entries.bytesLeft());
    const QNVByteReader entry = entries.window(header.size);
    // firstEntryType keeps the first entry whatever its type, while codingName is overwritten by
    // each later supported entry.
    if (i == 0) out.firstEntryType = header.type;
    if (header.type == kAvc1 || header.type == kMp4a) {
      out.codingName = header.type;
      QNV_MP4_CHECK(readCodecBoxesOfEntry(entry, header.size, out));
    } else if (header.type == kOpus) {
      out.codingName = header.type;
      QNV_MP4_CHECK(readOpus(entry, out));
    }
    entries.advance(header.size);
  }
  return true;
}

int32_t createH264FormatDescription(const QNVMP4SampleDescription& description,
                                    std::optional<platform::VideoFormatDescription>& out) {
  // Anything but one SPS and one PPS, including none when no 'avcC' was found, returns this status
  // and leaves `out` untouched.
  if (description.sequenceParameterSets.size() != 1 || description.pictureParameterSets.size() != 1) {
    OV_LOG(kOVAdLogLevelWarn, "%s", kVideoCodecsUnsupported);
    return kQNVVideoCodecsUnsupportedStatus;
  }
  const std::span<const uint8_t> sets[] = {description.sequenceParameterSets[0], description.pictureParameterSets[0]};
  return platform::VideoFormatDescription::createFromH264ParameterSets(
      sets, static_cast<int32_t>(description.naluLengthSize), out);
}

std::optional<platform::AudioStreamBasicDescription> audioStreamDescription(const QNVMP4SampleDescription& description) {
  if (description.codingName == kOpus) {
    if (description.isMpeg4Audio == 0) return std::nullopt;
    return QNVAudioFormatHelper::audioStreamBasicDescriptionWithFormatId(
        platform::kAudioFormatOpus, description.channelConfiguration, description.samplingFrequencyIndex,
        kOpusFramesPerPacket, description.objectType);
  }
  // Signalled explicitly as HE-AAC: the stream plays at the output rate,
  // twice the core's, with twice the frames per packet.
  if ((description.objectType == kSbrObjectType || description.objectType == kPsObjectType) &&
      description.sbrPresent != 0) {
    // Example: frame-length flag 1 gives 2 × 960 = 1920 frames a packet, described at the
    // extension rate index; PS forces two channels.
    const bool parametricStereo = description.psPresent != 0;
    const uint32_t coreFrames = description.frameLengthFlag != 0 ? kAacShortFramesPerPacket : kAacFramesPerPacket;
    return QNVAudioFormatHelper::audioStreamBasicDescriptionWithFormatId(
        parametricStereo ? platform::kAudioFormatMPEG4AAC_HE_V2 : platform::kAudioFormatMPEG4AAC_HE,
        parametricStereo ? kHeAacV2Channels : description.channelConfiguration,
        description.extensionSamplingFrequencyIndex, 2 * coreFrames, description.objectType);
  }
  // Backward-compatible signalling: only SBR with PS and a nonzero extension index becomes HE-AAC
  // v2. SBR alone, or index 0, falls through to plain AAC at the core rate.
  if (description.sbrPresent != 0 && description.psPresent != 0 && description.extensionSamplingFrequencyIndex != 0) {
    return QNVAudioFormatHelper::audioStreamBasicDescriptionWithFormatId(
        platform::kAudioFormatMPEG4AAC_HE_V2, kHeAacV2Channels, description.extensionSamplingFrequencyIndex,
        kHeAacV2FramesPerPacket, description.objectType);
  }
  return QNVAudioFormatHelper::audioStreamBasicDescriptionWithFormatId(
      platform::kAudioFormatMPEG4AAC, description.channelConfiguration, description.samplingFrequencyIndex,
      description.frameLengthFlag != 0 ? kAacShortFramesPerPacket : kAacFramesPerPacket, description.objectType);
}

platform::Dictionary opusHeaderDictionary(const QNVMP4SampleDescription& description) {
  platform::Bytes mapping;
  // The whole channelMapping array is passed, not just the entry's channel count; without a
  // mapping the data is empty.
  if (description.hasChannelMapping != 0) mapping.assign(description.channelMapping.begin(), description.channelMapping.end());
  return platform::Dictionary{
      {kPreSkipKey, platform::Value(description.preSkip)},
      {kOutputGainKey, platform::Value(description.outputGain)},
      {kHasChannelMappingKey, platform::Value(description.hasChannelMapping != 0)},
      {kChannelMappingKey, platform::Value(std::move(mapping))},
      {kChannelMappingFamilyKey, platform::Value(description.channelMappingFamily)},
      {kChannelMappingTableKey, platform::Value(platform::Bytes(description.channelMappingTable))},
  };
}

}  // namespace plexora

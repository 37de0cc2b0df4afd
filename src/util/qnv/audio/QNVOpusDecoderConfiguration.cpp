/*
 * Builds the Opus identification header that a decoder needs, from a stream description and an
 * extra-parameters value. The header holds the magic, the version, the channel count, a zero
 * pre-skip, a fixed 48 kHz input rate, the output gain and the mapping family. For a nonzero
 * family, the raw mapping-table bytes follow. Unnamed helpers read numeric dictionary entries,
 * where a non-dictionary, a missing key or a non-number reads as 0, and append integers low byte
 * first.
 */
#include "util/qnv/audio/QNVOpusDecoderConfiguration.h"

#include <algorithm>
#include <limits>

namespace plexora {

namespace {

constexpr const char* kOpusConfigurationOutputGainKey = "outputGain";
constexpr const char* kOpusConfigurationFamilyKey = "channelMappingFamily";
constexpr const char* kOpusConfigurationTableKey = "channelMappingTable";
constexpr char kOpusHeadMagic[] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
constexpr uint8_t kOpusHeadVersion = 1;
constexpr uint32_t kOpusHeadInputRate = 48000;

// Answers null both for a non-dictionary value and for a missing key, so callers need only the one
// null check.
const platform::Value* opusConfigurationEntry(const platform::Value& extraParameters, const char* key) {
  return extraParameters.isDictionary() ? extraParameters.asDictionary().find(key) : nullptr;
}

uint32_t opusConfigurationNumber(const platform::Value& extraParameters, const char* key) {
  const platform::Value* value = opusConfigurationEntry(extraParameters, key);
  if (value == nullptr || !value->isNumber()) return 0;
  // The clamp keeps the cast defined. For example, -5 reads as 0 and 2^40 reads as 4294967295.
  return static_cast<uint32_t>(std::clamp<int64_t>(value->toInt64(), 0, std::numeric_limits<uint32_t>::max()));
}

// Writes the low byte first. For example, 48000 (0xBB80) with 4 bytes gives 80 BB 00 00.
void appendOpusConfigurationLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> QNVOpusDecoderConfiguration::identificationHeader(
    const platform::AudioStreamBasicDescription& description, const platform::Value& extraParameters) {
  std::vector<uint8_t> header(std::begin(kOpusHeadMagic), std::end(kOpusHeadMagic));
  header.push_back(kOpusHeadVersion);
  // The header holds one byte: a larger count is written as 0, which no
  // decoder takes.
  header.push_back(description.channelsPerFrame <= std::numeric_limits<uint8_t>::max()
                       ? static_cast<uint8_t>(description.channelsPerFrame)
                       : 0);
  appendOpusConfigurationLittleEndian(header, 0, 2);
  // The input rate is the fixed constant, whatever rate the description carries.
  appendOpusConfigurationLittleEndian(header, kOpusHeadInputRate, 4);
  // The sample entry keeps the gain's 16 bits as they were, signed or not.
  appendOpusConfigurationLittleEndian(header, opusConfigurationNumber(extraParameters, kOpusConfigurationOutputGainKey),
                                      2);
  // Goes through the public accessor, so the header and outside callers read the family the same
  // way.
  const uint32_t family = channelMappingFamily(extraParameters);
  header.push_back(static_cast<uint8_t>(family));
  if (family != 0) {
    const platform::Value* table = opusConfigurationEntry(extraParameters, kOpusConfigurationTableKey);
    // The table is copied byte for byte; when it is absent or not data, the header ends at the
    // family byte.
    if (table != nullptr && table->isData()) header.insert(header.end(), table->asData().begin(), table->asData().end());
  }
  return header;
}

// Uses the same clamped reader, so a missing or non-numeric entry gives family 0.
uint32_t QNVOpusDecoderConfiguration::channelMappingFamily(const platform::Value& extraParameters) {
  return opusConfigurationNumber(extraParameters, kOpusConfigurationFamilyKey);
}

}  // namespace plexora

// What the audio queue tells the platform's Opus decoder beside the stream
// description, taken from the stream's extra parameters (the dictionary
// the MP4 parser makes of an Opus sample entry): the identification header
// with the output gain and the channel mapping.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/AudioStreamDescription.h"
#include "platform/value/Value.h"

namespace plexora {

class QNVOpusDecoderConfiguration final {
 public:
  QNVOpusDecoderConfiguration() = delete;

  // The identification header ("OpusHead", version 1) of a stream of the
  // description's channel count: a pre-skip of 0, as the item's times
  // already put the pre-skip before its start, the output gain and, for
  // any mapping family but 0, the stream counts and the mapping. Parameters
  // that are missing or not a dictionary stand for family 0 without gain.
  static std::vector<uint8_t> identificationHeader(const platform::AudioStreamBasicDescription& description,
                                                   const platform::Value& extraParameters);
  // "channelMappingFamily", 0 without it.
  static uint32_t channelMappingFamily(const platform::Value& extraParameters);
};

}  // namespace plexora

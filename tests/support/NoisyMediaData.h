// A damaged copy of an MP4 file whose header comes first: every box up to
// the media data's own header stays whole ("ftyp", "moov"), and the media
// data after it is noise, the same noise at every call. A reader finds the
// tracks, their samples and the duration; a decoder refuses every sample.
#pragma once

#include <cstdint>
#include <string>

namespace plexora::testing {

// The clip unchanged when it has no media data box.
inline std::string withNoisyMediaData(std::string clip) {
  const auto box = clip.find("mdat");
  if (box == std::string::npos) return clip;
  std::uint32_t state = 0x9E3779B9U;
  for (auto at = box + 4; at < clip.size(); ++at) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    clip[at] = static_cast<char>(state >> 24);
  }
  return clip;
}

}  // namespace plexora::testing

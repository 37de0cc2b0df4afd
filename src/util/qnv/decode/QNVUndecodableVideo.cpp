/*
 * Builds the texts shown for video the decoder refuses: an error for a sample entry it cannot
 * take, and a description for pictures it cannot show, worded from the stream's H.264 profile.
 * Both look up a small name table by key and fall back to the raw four-character code or profile
 * number when the key is not listed. Each result is then wrapped in a fixed sentence.
 */
#include "util/qnv/decode/QNVUndecodableVideo.h"

#include <cstdint>
#include <utility>

#include "platform/media/DecompressionSession.h"
#include "util/qnv/asset/QNVAssetRefusals.h"
#include "util/qnv/decode/QNVDecompressionSession.h"

namespace plexora {

namespace {

constexpr const char* kRefusedNamedEntryFormat = "%s video ('%s')";
constexpr const char* kRefusedUnnamedEntryFormat = "Video of sample entry '%s'";
constexpr const char* kRefusedWithoutEntry = "Video without a sample entry";
constexpr const char* kRefusedH264ProfileFormat = "H.264 %s video";
constexpr const char* kRefusedH264UnknownProfileFormat = "H.264 video of profile %u";
constexpr const char* kRefusedSampleEntryFormat =
    "%s cannot be decoded: only 'avc1' H.264 with one sequence and one picture parameter set is supported.";
constexpr const char* kRefusedPicturesFormat =
    "%s cannot be decoded: only pictures of 8-bit 4:2:0 samples can be shown.";

struct RefusedName {
  uint32_t key;
  const char* name;
};

// Listed entry types get a coding name even when they are refused. For example, 'avc3' gives
// "H.264 video ('avc3') cannot be decoded: …". An unlisted type such as 'mjpg' gives "Video of
// sample entry 'mjpg' …".
constexpr RefusedName kRefusedCodingNames[] = {
    {platform::fourCharCode("avc1"), "H.264"}, {platform::fourCharCode("avc3"), "H.264"},
    {platform::fourCharCode("hvc1"), "HEVC"},  {platform::fourCharCode("hev1"), "HEVC"},
    {platform::fourCharCode("av01"), "AV1"},   {platform::fourCharCode("mp4v"), "MPEG-4 Visual"},
    {platform::fourCharCode("vp08"), "VP8"},   {platform::fourCharCode("vp09"), "VP9"},
};

// By profile_idc.
constexpr RefusedName kRefusedH264ProfileNames[] = {
    {66, "Baseline"}, {77, "Main"},        {88, "Extended"},       {100, "High"},
    {110, "High 10"}, {122, "High 4:2:2"}, {244, "High 4:4:4 Predictive"}, {44, "CAVLC 4:4:4 Intra"},
};

// A linear scan where the first matching key wins; it returns nullptr when none matches.
const char* refusedNameIn(const auto& table, uint32_t key) {
  for (const RefusedName& entry : table) {
    if (entry.key == key) return entry.name;
  }
  return nullptr;
}

// "HEVC video ('hvc1')": the coding the entry's type stands for, and the
// type, which alone is named where the coding is not known here.
std::string sampleEntryVideo(platform::FourCharCode entryType) {
  // A zero type means there is no entry, so no code text is built from it.
  if (entryType == 0) return kRefusedWithoutEntry;
  const std::string type = refusals_detail::fourCharCodeText(entryType);
  const char* coding = refusedNameIn(kRefusedCodingNames, entryType);
  return coding != nullptr ? refusals_detail::formatted(kRefusedNamedEntryFormat, coding, type.c_str())
                           : refusals_detail::formatted(kRefusedUnnamedEntryFormat, type.c_str());
}

// "H.264 High 4:4:4 Predictive video".
std::string h264ProfileVideo(const platform::H264SequenceParameterSet& sequenceParameterSet) {
  const char* profile = refusedNameIn(kRefusedH264ProfileNames, sequenceParameterSet.profileIdc);
  // An unlisted profile such as 118 gives "H.264 video of profile 118". The cast matches the %u in
  // the format.
  return profile != nullptr ? refusals_detail::formatted(kRefusedH264ProfileFormat, profile)
                            : refusals_detail::formatted(kRefusedH264UnknownProfileFormat,
                                                         static_cast<unsigned>(sequenceParameterSet.profileIdc));
}

}  // namespace

platform::Error QNVUndecodableSampleEntryError(platform::FourCharCode entryType) {
  std::string description =
      refusals_detail::formatted(kRefusedSampleEntryFormat, sampleEntryVideo(entryType).c_str());
  // Uses the domain of the decoder's own errors, with the invalid-format code, and carries only a
  // localized description.
  return platform::Error(kQNVGLDecompressionErrorDomain, platform::kDecompressionSessionInvalidFormat,
                         platform::Dictionary{{platform::kLocalizedDescriptionKey, std::move(description)}});
}

std::string QNVUnshowablePicturesDescription(const platform::H264SequenceParameterSet& sequenceParameterSet) {
  // For example, profile_idc 110 gives "H.264 High 10 video cannot be decoded: only pictures of
  // 8-bit 4:2:0 samples can be shown."
  return refusals_detail::formatted(kRefusedPicturesFormat, h264ProfileVideo(sequenceParameterSet).c_str());
}

}  // namespace plexora

// The descriptions by which the player's decoding refuses video it cannot
// show: each names the coding (from the track's sample entry) or the H.264
// profile refused, so that the owner who hears the failure reads what could
// not be decoded rather than a bare status. The errors keep the decoders'
// domain and status, which callers compare.
//
// Thread safety: pure functions, callable from any thread.
// Ownership: the texts and errors are plain values, owned by the caller.
#pragma once

#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/FourCharCode.h"
#include "platform/media/H264SequenceParameterSet.h"

namespace plexora {

// For a video track no decoder can be made for: its sample entry is not
// H.264 with usable parameter sets. The description names the coding of
// `entryType` ("HEVC video ('hvc1') cannot be decoded: ..."); `entryType`
// is 0 when the track has no entry.
// Domain "QNVGLDecompression", code kDecompressionSessionInvalidFormat.
platform::Error QNVUndecodableSampleEntryError(platform::FourCharCode entryType);

// For pictures decoded into a layout that cannot be shown (not 8-bit 4:2:0),
// as the profile of `sequenceParameterSet` allows: names the profile
// ("H.264 High 4:4:4 Predictive video cannot be decoded: ...").
std::string QNVUnshowablePicturesDescription(const platform::H264SequenceParameterSet& sequenceParameterSet);

}  // namespace plexora

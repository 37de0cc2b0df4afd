// The errors by which the engine's assets refuse a stream they cannot play:
// no video track (558), a video track whose sample entry cannot be decoded
// (555), a file with no movie box that can be read or whose samples lie in
// movie fragments (556), a video track without samples or with samples
// past the end of the file, and edit lists that show the samples far too
// often (the local movie reader's errors, which both MP4 assets give). Each
// carries a description that names what was refused and where, so that the
// owner reads more than the bare code.
//
// Thread safety: pure functions, callable from any thread.
// Ownership: the errors are plain values, owned by the caller.
#pragma once

#include <cstdio>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/FourCharCode.h"
#include "util/qnv/asset/QNVLocalMp4Reader.h"
#include "util/qnv/asset/QNVMp4AtomManager.h"

namespace plexora {

namespace refusals_detail {

inline constexpr const char* kNoVideoTrackFormat = "No video track in %s.";
inline constexpr const char* kFragmentedMovieDescription =
    "The file is fragmented: its samples lie in movie fragments, which are not played from a download.";
inline constexpr const char* kNoVideoSamplesDescription = "The file's video track holds no samples.";
inline constexpr const char* kEditsTooLongDescription =
    "The file's edit lists show its samples far more often than the file holds them.";
inline constexpr const char* kUndecodableEntryFormat =
    "The video sample entry '%s' in %s cannot be decoded: only 'avc1' H.264 with one sequence and one picture "
    "parameter set is supported.";
inline constexpr const char* kNoEntryFormat =
    "The video track in %s has no sample entry that can be decoded: only 'avc1' H.264 with one sequence and one "
    "picture parameter set is supported.";

template <typename... Args>
inline std::string formatted(const char* format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// Printable bytes as they are; anything else as '?', so a damaged entry
// cannot put control characters into the message.
inline std::string fourCharCodeText(platform::FourCharCode code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<char>((code >> shift) & 0xFF);
    text.push_back(byte >= 0x20 && byte < 0x7F ? byte : '?');
  }
  return text;
}

inline platform::Error describedLoadingError(int64_t code, std::string description) {
  return platform::Error(kQNVAssetLoadingError, code,
                         platform::Dictionary{{platform::kLocalizedDescriptionKey, std::move(description)}});
}

}  // namespace refusals_detail

inline constexpr const char* kQNVUnreadableMovieDescription = "The file holds no readable movie.";
inline constexpr const char* kQNVSampleOutsideFileDescription = "A sample lies past the end of the file.";

// `where`: the place searched, as it reads after "in" ("the manifest").
inline platform::Error QNVNoVideoTrackError(const std::string& where) {
  return refusals_detail::describedLoadingError(
      kQNVAssetLoadingErrorNoVideoTrack, refusals_detail::formatted(refusals_detail::kNoVideoTrackFormat, where.c_str()));
}

// `entryType`: the video sample entry's type ('avc3'), 0 when the track
// has none.
inline platform::Error QNVUndecodableVideoError(platform::FourCharCode entryType, const std::string& where) {
  using namespace refusals_detail;
  std::string description = entryType == 0 ? formatted(kNoEntryFormat, where.c_str())
                                           : formatted(kUndecodableEntryFormat, fourCharCodeText(entryType).c_str(),
                                                       where.c_str());
  return describedLoadingError(kQNVAssetLoadingErrorCompactionFailed, std::move(description));
}

// No movie box could be read from the file.
inline platform::Error QNVUnreadableMovieError() {
  return refusals_detail::describedLoadingError(kQNVAssetLoadingErrorParseFailed, kQNVUnreadableMovieDescription);
}

// The movie box announces fragments ('mvex'): read as a progressive file,
// it would play the samples of its movie box alone, if any, and end.
inline platform::Error QNVFragmentedMovieError() {
  return refusals_detail::describedLoadingError(kQNVAssetLoadingErrorParseFailed,
                                                refusals_detail::kFragmentedMovieDescription);
}

// An init segment alone, or a video track whose tables are empty: nothing
// would be drawn, and an ad without a picture must not play as if watched.
inline platform::Error QNVNoVideoSamplesError() {
  return platform::Error(
      kQNVLocalMp4ReaderErrorDomain, kQNVLocalMp4ReaderErrorNoVideoSamples,
      platform::Dictionary{{platform::kLocalizedDescriptionKey, refusals_detail::kNoVideoSamplesDescription}});
}

// The video's sample table points past the end of the file: those frames
// can never be read, and a download would wait for them for good.
inline platform::Error QNVSampleOutsideFileError() {
  return platform::Error(
      kQNVLocalMp4ReaderErrorDomain, kQNVLocalMp4ReaderErrorSampleOutsideFile,
      platform::Dictionary{{platform::kLocalizedDescriptionKey, kQNVSampleOutsideFileDescription}});
}

// Edit lists that would have a track's samples decoded far more often than
// the file holds them (each edit showing the same clip again): loading
// them would cost time and memory out of all proportion to the file.
inline platform::Error QNVEditsTooLongError() {
  return platform::Error(
      kQNVLocalMp4ReaderErrorDomain, kQNVLocalMp4ReaderErrorEditsTooLong,
      platform::Dictionary{{platform::kLocalizedDescriptionKey, refusals_detail::kEditsTooLongDescription}});
}

}  // namespace plexora

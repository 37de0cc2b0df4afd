// The test clips whose pictures spell their frame number (made by
// scripts/make-test-media.sh, "numbered_*.mp4"): at 30 frames a second,
// bar b of eight, 20 pixels wide from the left on the middle row, is light
// when bit b of the frame's number is set. What a clip holds is read from
// the clip itself: its video's edit list (the reader's own) and, from
// ffmpeg's decode of its media with the edit list ignored, where its media
// starts and which frame stands there. The frame its edits put at a time
// follows from both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/media/Mp4EditList.h"
#include "platform/ui/Image.h"

namespace plexora::testing {

inline constexpr double kNumberedClipFramesPerSecond = 30.0;

struct NumberedClip {
  std::vector<platform::Mp4Edit> edits;  // the video's, as the file states them
  double mediaStart = 0;                 // the first frame's media time, in seconds
  int firstNumber = 0;                   // the number that frame spells
};

// The clip at `path`; empty edits and zeros when it cannot be read.
NumberedClip numberedClip(const std::string& path);

// The frame number a picture of such a clip spells.
int numberedClipFrameNumber(const platform::Image& image);

// The number of the frame the clip's edits put at presentation time
// `seconds`; none in an empty edit or past the end.
std::optional<int> numberedClipFrameAt(const NumberedClip& clip, double seconds);

// Where the clip's presentation ends, in seconds.
double numberedClipDuration(const NumberedClip& clip);

}  // namespace plexora::testing

/*
 * Works out which numbered frame a clip shows at a given time by putting together what the clip
 * states and what ffmpeg decodes. numberedClip reads the whole file, passes it to the MP4 movie
 * box collector, and keeps the edits of the last video track it finds. It then asks ffprobe for
 * the first frame's time and ffmpeg for that frame's RGBA pixels, both with the edit list ignored,
 * and reads the frame's number from its bars. numberedClipFrameAt and numberedClipDuration work
 * only on the NumberedClip that numberedClip returns.
 */
#include "support/NumberedClips.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>

#include "platform/media/Mp4MovieBoxCollector.h"
#include "support/MediaOracle.h"

namespace plexora::testing {

namespace {

constexpr int kNumberedClipBars = 8;
constexpr int kNumberedClipBarPixels = 20;
// The middle row of the 90-row picture, which crosses every bar.
constexpr int kNumberedClipReadRow = 45;
constexpr int kNumberedClipLight = 128;
constexpr std::uint32_t kNumberedClipWidth = 160;
constexpr std::uint32_t kNumberedClipHeight = 90;
constexpr double kNumberedClipNanoseconds = 1e9;

}  // namespace

NumberedClip numberedClip(const std::string& path) {
  NumberedClip clip;
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  platform::Mp4MovieBoxCollector collector;
  collector.take(0, bytes);
  if (const auto movie = platform::readMp4MovieEdits(collector.movieBox())) {
    for (const auto& track : movie->tracks) {
      if (track.handler == platform::kMp4VideoHandler) clip.edits = track.edits;
    }
  }
  const auto time = commandOutput("ffprobe -v error -ignore_editlist 1 -select_streams v:0 -show_entries frame=pts_time "
                                  "-of csv=p=0 '" + path + "' | head -n 1");
  const std::string text(time.begin(), time.end());
  // The ffprobe command pipes through head -n 1, so only the first frame's time comes back. If the
  // output is empty, mediaStart stays 0.
  if (!text.empty()) clip.mediaStart = std::stod(text);
  const auto picture = commandOutput("ffmpeg -v error -ignore_editlist 1 -i '" + path +
                                     "' -frames:v 1 -f rawvideo -pix_fmt rgba -");
  // The decoded frame is read as a 160 by 90 RGBA picture. If it cannot be made into an image,
  // firstNumber stays 0.
  if (const auto image = platform::Image::fromRGBA(kNumberedClipWidth, kNumberedClipHeight, 1.0,
                                                    platform::Bytes(picture.begin(), picture.end()))) {
    clip.firstNumber = numberedClipFrameNumber(*image);
  }
  return clip;
}

int numberedClipFrameNumber(const platform::Image& image) {
  const auto rgba = image.rgba();
  int number = 0;
  for (int bar = 0; bar < kNumberedClipBars; ++bar) {
    // The column is each bar's centre pixel. For example, bar 3 reads column 3*20+10 = 70.
    const size_t column = static_cast<size_t>(bar * kNumberedClipBarPixels + kNumberedClipBarPixels / 2);
    const size_t at = (size_t{kNumberedClipReadRow} * image.pixelWidth() + column) * platform::Image::kBytesPerPixel;
    // Only the red byte is compared. A pixel past the end of a short image leaves its bit clear.
    if (at < rgba.size() && rgba[at] > kNumberedClipLight) number |= 1 << bar;
  }
  return number;
}

std::optional<int> numberedClipFrameAt(const NumberedClip& clip, double seconds) {
  double start = 0;
  for (const auto& edit : clip.edits) {
    const double duration = static_cast<double>(edit.durationNanoseconds) / kNumberedClipNanoseconds;
    // A frame slot counts in the edit it starts in.
    if (seconds < start + duration - 1e-6) {
      if (edit.mediaTimeNanoseconds == platform::Mp4Edit::kEmpty) return std::nullopt;
      const double media = static_cast<double>(edit.mediaTimeNanoseconds) / kNumberedClipNanoseconds;
      // Take media 1.0 s, mediaStart 0.5 s, firstNumber 0, and 0.1 s into the edit:
      // (1.0-0.5+0.1)*30 = 18.
      return clip.firstNumber +
             static_cast<int>(std::lround((media - clip.mediaStart + seconds - start) * kNumberedClipFramesPerSecond));
    }
    start += duration;
  }
  return std::nullopt;
}

double numberedClipDuration(const NumberedClip& clip) {
  double end = 0;
  for (const auto& edit : clip.edits) end += static_cast<double>(edit.durationNanoseconds) / kNumberedClipNanoseconds;
  return end;
}

}  // namespace plexora::testing

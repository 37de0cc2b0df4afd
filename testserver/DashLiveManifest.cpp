/*
 * Builds a live DASH MPD as plain text for a given clock reading, and wraps it as a server answer.
 * timelineUntil turns the options into SegmentTimeline entries that are complete by a given time
 * and still inside the time-shift window. dashLiveManifest lays one such timeline under every
 * video representation and, when enabled, a separate timeline for audio based on its own segment
 * length. serveDashLiveManifest reads the clock anew for each request, so repeated fetches see the
 * live edge move.
 */
#include "testserver/DashLiveManifest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace plexora::testserver {
namespace {

constexpr const char* kContentType = "application/dash+xml";

std::string isoDate(double secondsSince1970) {
  // Fractional seconds are floored away, so 1.9 s past a minute prints as ":01Z".
  const auto seconds = static_cast<time_t>(std::floor(secondsSince1970));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string seconds(double value) {
  char text[32];
  // This gives an ISO 8601 duration at millisecond precision, for example 2.5 becomes "PT2.500S".
  std::snprintf(text, sizeof text, "PT%.3fS", value);
  return text;
}

std::string representation(const std::string& id, const std::string& mime, uint32_t bandwidth,
                           const std::string& timeline, uint32_t timescale) {
  const bool audio = mime == "audio/mp4";
  const std::string size = audio ? "" : " width=\"640\" height=\"360\"";
  const std::string codecs = audio ? "mp4a.40.2" : "avc1.42c01e";
  // The $Time$ template makes each media segment's URL the id followed by the S entry's t value,
  // for example "v1/1002000.m4s".
  return "<Representation id=\"" + id + "\" mimeType=\"" + mime + "\" codecs=\"" + codecs + "\" bandwidth=\"" +
         std::to_string(bandwidth) + "\"" + size + " OVQualityLabel=\"" + id + "\"><SegmentTemplate timescale=\"" +
         std::to_string(timescale) + "\" initialization=\"" + id + "/init.mp4\" media=\"" + id +
         "/$Time$.m4s\"><SegmentTimeline>" + timeline + "</SegmentTimeline></SegmentTemplate></Representation>";
}

// The S entries of the segments of `segmentSeconds` complete by `until`
// within the time-shift window.
std::string timelineUntil(const DashLiveManifestOptions& options, double segmentSeconds, double until) {
  // Only whole segments count. With a start of 1000, 2 s segments, a 10 s window, timescale 1000
  // and an until of 1013: complete = 6 and window = 5, so first = 1. The entries then run from t =
  // 1002000 to t = 1010000, each with d = 2000, and the segment still in progress is left out.
  const auto complete = static_cast<int64_t>(std::floor((until - options.availabilityStartTime) / segmentSeconds));
  const auto window = static_cast<int64_t>(std::floor(options.timeShiftBufferSeconds / segmentSeconds));
  // Before the start, complete is negative, so with first clamped at 0 the loop adds nothing and
  // the timeline is empty.
  const int64_t first = std::max<int64_t>(0, complete - window);
  const auto duration = static_cast<uint64_t>(std::llround(segmentSeconds * options.timescale));
  const auto start = static_cast<uint64_t>(std::llround(options.availabilityStartTime * options.timescale));
  std::string timeline;
  for (int64_t i = first; i < complete; ++i) {
    timeline += "<S t=\"" + std::to_string(start + duration * static_cast<uint64_t>(i)) + "\" d=\"" +
                std::to_string(duration) + "\"/>";
  }
  return timeline;
}

}  // namespace

DashLiveManifestOptions dashLiveAudioOptions(const DashLiveManifestOptions& options) {
  DashLiveManifestOptions audio = options;
  if (options.audioSegmentSeconds > 0) audio.segmentSeconds = options.audioSegmentSeconds;
  return audio;
}

std::string dashLiveManifest(const DashLiveManifestOptions& options, double now) {
  // A staticTime of 0 makes the max equal endTime, so the manifest turns static at the end itself.
  const bool ended = options.endTime > 0 && now >= std::max(options.endTime, options.staticTime);
  // Clamping to endTime stops the timeline from growing after the end, even while the manifest is
  // still dynamic until staticTime.
  const double until = options.endTime > 0 ? std::min(now, options.endTime) : now;
  const std::string timeline = timelineUntil(options, options.segmentSeconds, until);
  std::string video;
  for (const auto& [id, bandwidth] : options.videoRepresentations) {
    video += representation(id, "video/mp4", bandwidth, timeline, options.timescale);
  }
  std::string text = "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"" +
                     std::string(ended ? "static" : "dynamic") + "\" availabilityStartTime=\"" +
                     isoDate(options.availabilityStartTime) + "\" publishTime=\"" + isoDate(now) +
                     "\" minimumUpdatePeriod=\"" + seconds(options.minimumUpdatePeriodSeconds) +
                     "\" timeShiftBufferDepth=\"" + seconds(options.timeShiftBufferSeconds) + "\" publishFrameTime=\"" +
                     std::to_string(static_cast<uint64_t>(std::floor(now * 1000))) + "\"><Period id=\"0\">" +
                     "<AdaptationSet>" + video + "</AdaptationSet>";
  if (options.withAudio) {
    // The audio timeline is computed separately because its segment length may differ from the
    // video's.
    text +=
        "<AdaptationSet>" +
        representation("a1", "audio/mp4", 64000,
                       timelineUntil(options, dashLiveAudioOptions(options).segmentSeconds, until), options.timescale) +
        "</AdaptationSet>";
  }
  return text + "</Period></MPD>\n";
}

AnswerFunction serveDashLiveManifest(DashLiveManifestOptions options, std::function<double()> now) {
  // The clock is called on each request rather than at setup, so every answer reflects the time of
  // that fetch.
  return [options = std::move(options), now = std::move(now)](const RecordedRequest&) {
    Response response = Response::text(200, dashLiveManifest(options, now()));
    response.headers.emplace_back("Content-Type", kContentType);
    return response;
  };
}

}  // namespace plexora::testserver

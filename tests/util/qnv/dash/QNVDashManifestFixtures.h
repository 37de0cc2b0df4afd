// Small hand-written manifests for the DASH tests: an MPD element around
// the given periods' content, and representations in each addressing shape.
#pragma once

#include <string>
#include <vector>

namespace plexora::testing {

// The body goes inside one Period, and mpdAttributes is pasted raw after the namespace, so it must
// already be well-formed XML attributes.
inline std::string mpdDocument(const std::string& body, const std::string& mpdAttributes = "") {
  return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " + mpdAttributes + "><Period>" + body +
         "</Period></MPD>";
}

inline std::string adaptationSet(const std::string& representations, const std::string& attributes = "") {
  // Attributes are pasted raw; an empty string yields "<AdaptationSet >".
  return "<AdaptationSet " + attributes + ">" + representations + "</AdaptationSet>";
}

inline std::string segmentBaseRepresentation(const std::string& id, const std::string& mime, int width, int height,
                                             int bandwidth, const std::string& baseUrl) {
  // The ranges are fixed: the header is bytes 0-799 and the index is 800-999, starting right after
  // it. The codec is fixed, the quality label is the id plus "p", and the BaseURL text has a space
  // on each side of baseUrl.
  return "<Representation id=\"" + id + "\" mimeType=\"" + mime + "\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" bandwidth=\"" + std::to_string(bandwidth) +
         "\" codecs=\"avc1.64001f\" OVQualityLabel=\"" + id + "p\"><BaseURL> " + baseUrl +
         " </BaseURL><SegmentBase indexRange=\"800-999\"><Initialization range=\"0-799\"/></SegmentBase>"
         "</Representation>";
}

// S elements with start times first, first + duration, ... (count of them).
inline std::string timelineOf(uint64_t first, uint64_t duration, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    // For example, timelineOf(1000, 500, 3) gives t=1000, 1500 and 2000, each with d=500; a count
    // of zero or less gives an empty string.
    s += "<S t=\"" + std::to_string(first + duration * static_cast<uint64_t>(i)) + "\" d=\"" +
         std::to_string(duration) + "\"/>";
  }
  return s;
}

inline std::string segmentTemplateRepresentation(const std::string& id, const std::string& mime, int bandwidth,
                                                 const std::string& timeline, const std::string& extra = "",
                                                 const std::string& media = "seg-$Time$.m4s", int timescale = 1000) {
  // The size is fixed at 640x360, and `extra` sits before SegmentTemplate. The initialization is
  // named init-<id>.mp4, and the media pattern, "$Time$" by default, is left for the parser to
  // fill.
  return "<Representation id=\"" + id + "\" mimeType=\"" + mime + "\" width=\"640\" height=\"360\" bandwidth=\"" +
         std::to_string(bandwidth) + "\">" + extra + "<SegmentTemplate timescale=\"" + std::to_string(timescale) +
         "\" initialization=\"init-" + id + ".mp4\" media=\"" + media + "\"><SegmentTimeline>" + timeline +
         "</SegmentTimeline></SegmentTemplate></Representation>";
}

// A SegmentList of `urlCount` SegmentURLs ("s0.m4s", "s1.m4s", ...) with
// `timeline` as its S elements (no SegmentTimeline when empty).
inline std::string segmentListRepresentation(const std::string& id, int urlCount, const std::string& timeline,
                                             const std::string& listAttributes = "timescale=\"1000\"") {
  // The mime type and bandwidth are fixed here, and listAttributes is pasted raw.
  std::string list = "<Representation id=\"" + id + "\" mimeType=\"video/mp4\" bandwidth=\"1\">\n<SegmentList " +
                     listAttributes + "><Initialization sourceURL=\"init-" + id + ".mp4\"/>";
  if (!timeline.empty()) list += "<SegmentTimeline>" + timeline + "</SegmentTimeline>";
  // The SegmentURLs follow the timeline, numbered from 0; nothing makes urlCount match the number
  // of S elements.
  for (int i = 0; i < urlCount; ++i) list += "<SegmentURL media=\"s" + std::to_string(i) + ".m4s\"/>";
  return list + "</SegmentList></Representation>";
}

}  // namespace plexora::testing

/*
 * Tests for QNVMediaPresentationDescription, the DASH manifest reader. Each test assembles MPD
 * text, mostly with the fixture helpers mpdDocument, adaptationSet and the three representation
 * builders. It then reads that text, mostly through the local parse wrapper, which supplies the
 * manifest URL, the count of live timeline entries to keep, whether WebM is read, and an optional
 * error out-parameter. Accepted manifests are checked through their video and audio track lists,
 * each track's timeline entries, and the absolute URLs resolved against the manifest, a BaseURL or
 * a representation's own MPD URL. Refused manifests return null and are checked by error domain,
 * code and exact description, which names the element, its nearest enclosing id and its line.
 * RuntimeLogCapture checks the reader's log lines alongside the results.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "util/RuntimeTestSupport.h"
#include "util/qnv/dash/QNVDashManifestFixtures.h"
#include "util/qnv/dash/QNVMediaPresentationDescription.h"

namespace plexora {
namespace {

using testing::adaptationSet;
using testing::mpdDocument;
using testing::RuntimeLogCapture;
using testing::segmentBaseRepresentation;
using testing::segmentListRepresentation;
using testing::segmentTemplateRepresentation;
using testing::timelineOf;

const std::optional<platform::URL> kMpdUrl = platform::URL::parse("http://h.test/vod/manifest.mpd?sig=1");

// Defaults most tests want. fromEnd 100 keeps every entry of the short live timelines built here,
// vp9 false leaves video/webm representations unread, a null error pointer means the caller only
// looks at the result, and kMpdUrl is the base. A refused manifest returns null, and the error is
// filled only when a pointer is given.
std::shared_ptr<const QNVMediaPresentationDescription> parse(const std::string& xml, uint32_t fromEnd = 100,
                                                             bool vp9 = false,
                                                             std::optional<platform::Error>* error = nullptr,
                                                             const std::optional<platform::URL>& url = kMpdUrl) {
  return QNVMediaPresentationDescription::presentationDescriptionWithContentsOfXml(xml, url, fromEnd, vp9, error);
}

// Renders an absent URL as (none), so expectations compare plain strings and a missing URL shows
// in the failure message rather than needing a separate optional check.
std::string urlText(const std::optional<platform::URL>& url) { return url ? url->absoluteString() : "(none)"; }

// One manifest exercises the SegmentBase path and the MPD-level attributes. It has two video
// representations in a set carrying a projection, and an audio representation whose set lists two
// Accessibility elements and whose own element has two AudioChannelConfigurations, only one of
// them in the spatial scheme.
TEST(QNVMediaPresentationDescription, SegmentBaseManifestReadsEveryField) {
  const std::string xml = mpdDocument(
      adaptationSet(segmentBaseRepresentation("720", "video/mp4", 720, 1280, 800000, "video/v720.mp4") +
                        segmentBaseRepresentation("360", "video/mp4", 640, 360, 300000, "https://cdn.test/v360.mp4"),
                    "OVProjection=\"equirect\"") +
          adaptationSet("<Accessibility schemeIdUri=\"urn:first\"/><Accessibility schemeIdUri=\"urn:last\"/>" +
                        std::string("<Representation id=\"a\" mimeType=\"audio/mp4\" bandwidth=\"64000\">"
                                    "<AudioChannelConfiguration schemeIdUri=\"urn:other\" value=\"2\"/>"
                                    "<AudioChannelConfiguration schemeIdUri=\"") +
                        kQNVSpatialAudioChannelLayoutScheme +
                        "\" value=\"ambisonic\"/><BaseURL>a.mp4</BaseURL>"
                        "<SegmentBase indexRange=\"700-799\"><Initialization range=\"0-699\"/></SegmentBase>"
                        "</Representation>"),
      "type=\"static\" mediaPresentationDuration=\"PT1M2.5S\" publishFrameTime=\"1700000000123\" "
      "availabilityEndTime=\"2023-11-14T22:13:20Z\"");
  // Byte-range addressing with BaseURLs reads as a fragmented, static presentation, in contrast to
  // the timeline templates further down, which read as live and not fragmented.
  const auto mpd = parse(xml);
  ASSERT_TRUE(mpd);
  EXPECT_FALSE(mpd->isDynamic());
  EXPECT_TRUE(mpd->isFragmented());
  EXPECT_EQ(mpd->videoType(), kQNVDashVideoTypeFragmented);
  // mediaPresentationDuration PT1M2.5S is 60 s + 2.5 s = 62.5 s, reported as 62500 ms.
  // publishFrameTime is passed through as milliseconds. The availabilityEndTime timestamp becomes
  // seconds since the Unix epoch.
  EXPECT_EQ(mpd->durationMS(), 62500U);
  EXPECT_EQ(mpd->publishFrameTimeMS(), 1700000000123.0);
  EXPECT_EQ(mpd->availabilityEndTime(), 1700000000.0);
  // Of the two Accessibility elements in the audio set, the later one's scheme is the one kept.
  EXPECT_EQ(mpd->mpdAccessibilityDescription(), "urn:last");
  ASSERT_EQ(mpd->videoTracks().size(), 2U);
  ASSERT_EQ(mpd->audioTracks().size(), 1U);

  const QNVDashTrackMetadata& portrait = mpd->videoTracks()[0];
  EXPECT_EQ(portrait.representationId(), "720");
  EXPECT_EQ(portrait.width(), 1280U);
  EXPECT_EQ(portrait.height(), 720U);
  EXPECT_EQ(portrait.bandwidth(), 800000U);
  EXPECT_EQ(portrait.qualityLabel(), "720p");
  EXPECT_EQ(portrait.codecs(), "avc1.64001f");
  EXPECT_EQ(portrait.projection(), "equirect");
  // A relative BaseURL resolves under the manifest's directory. The second track's absolute https
  // BaseURL, checked at the end of this block, is kept as written, host and all.
  EXPECT_EQ(urlText(portrait.initializationUrl()), "http://h.test/vod/video/v720.mp4");
  EXPECT_EQ(portrait.indexRange(), (QNVByteRange{800, 200}));
  EXPECT_EQ(portrait.initializationRange(), (QNVByteRange{0, 800}));
  // SegmentBase tracks carry byte ranges but no timeline: no entries, a timescale of 0 and no
  // inline initialization data.
  EXPECT_FALSE(portrait.timelineEntries());
  EXPECT_EQ(portrait.timelineTimescale(), 0U);
  EXPECT_FALSE(portrait.encodedInitData());
  EXPECT_EQ(urlText(mpd->videoTracks()[1].initializationUrl()), "https://cdn.test/v360.mp4");

  const QNVDashTrackMetadata& audio = mpd->audioTracks()[0];
  // Only the AudioChannelConfiguration in kQNVSpatialAudioChannelLayoutScheme supplies the value;
  // the urn:other one, though listed first, is passed over.
  EXPECT_EQ(audio.audioChannelConfiguration(), "ambisonic");
  // Projection comes from the video AdaptationSet's OVProjection attribute. The audio set gives
  // none, which reads as the empty string rather than an absent value.
  EXPECT_EQ(audio.projection(), "");
  // QNVByteRange holds a start and a length. The inclusive indexRange 700-799 gives {700, 100},
  // since 799 - 700 + 1 = 100.
  EXPECT_EQ(audio.indexRange(), (QNVByteRange{700, 100}));
}

// fromEnd limits a dynamic manifest's timeline to its last entries. timelineOf(0, 2000, 10) gives
// starts 0, 2000, ..., 18000. Keeping 3 leaves 14000, 16000 and 18000. A fromEnd of 0 still keeps
// one entry, and any fromEnd at or above the count keeps all ten, so every case ends at 18000.
TEST(QNVMediaPresentationDescription, LiveTemplateKeepsTheLastEntries) {
  const struct {
    uint32_t fromEnd;
    size_t kept;
    uint64_t firstTime;
  } cases[] = {{3, 3, 14000}, {0, 1, 18000}, {1, 1, 18000}, {10, 10, 0}, {50, 10, 0}};
  const std::string xml =
      mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 500000, timelineOf(0, 2000, 10))),
                  "type=\"dynamic\"");
  // The same XML is read once per case; only the fromEnd argument changes.
  for (const auto& c : cases) {
    const auto mpd = parse(xml, c.fromEnd);
    ASSERT_TRUE(mpd);
    const auto& entries = *mpd->videoTracks()[0].timelineEntries();
    ASSERT_EQ(entries.size(), c.kept) << c.fromEnd;
    EXPECT_EQ(entries.front().time(), c.firstTime);
    EXPECT_EQ(entries.back().time(), 18000U);
  }
}

// The same ten-entry timeline in a manifest not marked dynamic ignores fromEnd entirely. Even 0 or
// 3 leaves all ten entries, starting at 0.
TEST(QNVMediaPresentationDescription, StaticTemplateKeepsEveryEntry) {
  const std::string xml =
      mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 500000, timelineOf(0, 2000, 10))));
  for (const uint32_t fromEnd : {0U, 3U}) {
    const auto mpd = parse(xml, fromEnd);
    ASSERT_TRUE(mpd);
    const auto& entries = *mpd->videoTracks()[0].timelineEntries();
    ASSERT_EQ(entries.size(), 10U) << fromEnd;
    EXPECT_EQ(entries.front().time(), 0U);
  }
}

// A timeline times the segments whatever @duration says beside it.
TEST(QNVMediaPresentationDescription, TemplateWithATimelineIsReadBesideADuration) {
  // @duration 4000 sits beside a timeline of three 2000-tick segments. The third entry starts at 0
  // + 2000 + 2000 = 4000 and lasts 2000, not 4000.
  const std::string xml = mpdDocument(adaptationSet(
      "<Representation id=\"v\" mimeType=\"video/mp4\"><SegmentTemplate timescale=\"1000\" duration=\"4000\" "
      "initialization=\"i.mp4\" media=\"$Time$.m4s\"><SegmentTimeline>" +
      timelineOf(0, 2000, 3) + "</SegmentTimeline></SegmentTemplate></Representation>"));
  // Filled only on refusal, so the assertion can print why the manifest was not read.
  std::optional<platform::Error> error;
  const auto mpd = parse(xml, 100, false, &error);
  ASSERT_TRUE(mpd) << (error ? error->localizedDescription() : "");
  const auto& entries = *mpd->videoTracks()[0].timelineEntries();
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(entries[2].time(), 4000U);
  EXPECT_EQ(entries[2].duration(), 2000U);
}

// Three template representations share one timeline and differ only in where their URLs are
// rooted: the manifest directory, a relative BaseURL, or an OVRepresentationMPDURL giving the
// representation a manifest URL of its own.
TEST(QNVMediaPresentationDescription, TemplateUrlsComeFromTheManifestDirectoryOrBaseUrl) {
  // The second start is an epoch-millisecond value of about 1.7e12, well above 2^32 (about 4.3e9).
  // This tests that @t is held and printed in 64 bits.
  const std::string timeline = "<S t=\"9000\" d=\"2000\"/><S t=\"1700000000000\" d=\"2000\"/>";
  const std::string xml =
      mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 500000, timeline,
                                                              "<OVInitializationBinary>AAAA</OVInitializationBinary>") +
                                segmentTemplateRepresentation("v2", "video/mp4", 900000, timeline,
                                                              "<BaseURL>v2/</BaseURL>", "seg-$Time$.m4s?part=$Time$") +
                                segmentTemplateRepresentation(
                                    "v3", "video/mp4", 900000, timeline,
                                    "<OVRepresentationMPDURL>http://r.test/x/rep.mpd</OVRepresentationMPDURL>")),
                  "type=\"dynamic\"");
  const auto mpd = parse(xml);
  ASSERT_TRUE(mpd);
  ASSERT_EQ(mpd->videoTracks().size(), 3U);
  // Timeline templates make the presentation live-typed and not fragmented, even though the two
  // starts here are far apart.
  EXPECT_EQ(mpd->videoType(), kQNVDashVideoTypeLive);
  EXPECT_TRUE(mpd->isDynamic());
  EXPECT_FALSE(mpd->isFragmented());

  const auto& v1 = mpd->videoTracks()[0];
  EXPECT_EQ(urlText(v1.initializationUrl()), "http://h.test/vod/init-v1.mp4");
  EXPECT_EQ(v1.timelineTimescale(), 1000U);
  // Inline OVInitializationBinary text is kept as given, still encoded. v1 has both this and the
  // helper's initialization URL, and both are reported. v2, which has none, reads as the empty
  // string.
  EXPECT_EQ(v1.encodedInitData(), "AAAA");
  // A template gives no byte ranges. The index range is the kQNVByteRangeNotGiven marker, and the
  // initialization range has the largest int64_t as its length.
  EXPECT_EQ(v1.indexRange(), kQNVByteRangeNotGiven);
  EXPECT_EQ(v1.initializationRange().length, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  const auto& entries = *v1.timelineEntries();
  ASSERT_EQ(entries.size(), 2U);
  // $Time$ in @media is replaced by the S's start in plain decimal, and the result resolves under
  // the manifest directory.
  EXPECT_EQ(urlText(entries[0].mediaUrl()), "http://h.test/vod/seg-9000.m4s");
  // An epoch-based time keeps all its bits.
  EXPECT_EQ(entries[1].time(), 1700000000000ULL);
  EXPECT_EQ(urlText(entries[1].mediaUrl()), "http://h.test/vod/seg-1700000000000.m4s");

  const auto& v2 = mpd->videoTracks()[1];
  // The BaseURL v2/ resolves under the manifest directory. Every $Time$ in @media is replaced,
  // including the one in the query string, giving seg-9000.m4s?part=9000.
  EXPECT_EQ(urlText((*v2.timelineEntries())[0].mediaUrl()), "http://h.test/vod/v2/seg-9000.m4s?part=9000");
  EXPECT_EQ(v2.encodedInitData(), "");

  const auto& v3 = mpd->videoTracks()[2];
  // The representation's own MPD URL becomes both its mpdUrl and the base for its segments, so
  // they resolve under r.test/x/ instead of h.test/vod/.
  EXPECT_EQ(urlText(v3.mpdUrl()), "http://r.test/x/rep.mpd");
  EXPECT_EQ(urlText((*v3.timelineEntries())[0].mediaUrl()), "http://r.test/x/seg-9000.m4s");
}

// A manifest read without its URL and without a BaseURL: nothing would
// ever be fetched, so it is refused rather than read with no URLs.
TEST(QNVMediaPresentationDescription, TemplateWithoutAnyBaseIsRefused) {
  // Captured so the reader's own log line about the missing base can be checked alongside the
  // returned error.
  RuntimeLogCapture log;
  std::optional<platform::Error> error;
  // std::nullopt as the manifest URL, and a representation with no BaseURL, leave no base against
  // which a segment URL could be formed.
  EXPECT_FALSE(
      parse(mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 1, timelineOf(0, 1000, 2)))), 10,
            false, &error, std::nullopt));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kQNVMpdErrorDomain);
  // kQNVMpdErrorUnformedUrl in the MPD domain is what the refusal carries.
  EXPECT_EQ(error->code(), kQNVMpdErrorUnformedUrl);
  EXPECT_NE(error->localizedDescription().find("forms no URL without a BaseURL or the manifest's URL"),
            std::string::npos)
      << error->localizedDescription();
  EXPECT_TRUE(log.contains("cannot construct segmented URLs from nil base URL"));
}

// Four representations, one of each fate: no addressing element, video/webm, text/vtt, and a
// usable timeline template. Each one dropped leaves its own log line.
TEST(QNVMediaPresentationDescription, RepresentationsAreFiledByMimeTypeAndShape) {
  RuntimeLogCapture log;
  const std::string xml =
      mpdDocument(adaptationSet("<Representation id=\"none\" mimeType=\"video/mp4\"/>" +
                                segmentBaseRepresentation("webm", "video/webm", 640, 360, 1, "w.webm") +
                                segmentBaseRepresentation("text", "text/vtt", 0, 0, 1, "t.vtt") +
                                segmentTemplateRepresentation("live", "video/mp4", 1, timelineOf(0, 1, 1))));
  // Read with WebM off, only the template track survives, and it sets the presentation's video
  // type to live.
  const auto without = parse(xml);
  ASSERT_TRUE(without);
  ASSERT_EQ(without->videoTracks().size(), 1U);
  EXPECT_EQ(without->videoTracks()[0].representationId(), "live");
  EXPECT_EQ(without->videoType(), kQNVDashVideoTypeLive);
  // The type of the last one read, fragmented or not.
  EXPECT_TRUE(without->isFragmented());
  EXPECT_TRUE(log.contains("Unrecognized MPD type"));
  EXPECT_TRUE(log.contains("webm mime type ignored because not yet supported"));
  EXPECT_TRUE(log.contains("Unrecognized mime type: text/vtt"));
  EXPECT_TRUE(log.contains("Video type switch"));

  // With vp9 true the webm representation is read too. It comes first, as it does in the document.
  // The one without addressing and the vtt one are still dropped, hence two tracks.
  const auto with = parse(xml, 100, true);
  ASSERT_TRUE(with);
  ASSERT_EQ(with->videoTracks().size(), 2U);
  EXPECT_EQ(with->videoTracks()[0].representationId(), "webm");
}

// Unusable numbers are read leniently rather than refused. NaN and negative sizes become 0, a
// bandwidth of 1e30 is clamped to the uint32_t maximum, and unreadable MPD-level times become zero
// or absent.
TEST(QNVMediaPresentationDescription, MissingAndHostileNumbersReadAsZeroOrClamped) {
  const std::string xml = mpdDocument(
      adaptationSet("<Representation mimeType=\"video/mp4\" width=\"NaN\" height=\"-5\" bandwidth=\"1e30\">"
                    "<SegmentTemplate initialization=\"i.mp4\" media=\"$Time$.m4s\"><SegmentTimeline>"
                    "<S t=\"9223372036854775000\" d=\"807\"/></SegmentTimeline></SegmentTemplate>"
                    "</Representation>"),
      "publishFrameTime=\"-1\" mediaPresentationDuration=\"garbage\" availabilityEndTime=\"soon\"");
  const auto mpd = parse(xml);
  ASSERT_TRUE(mpd);
  const auto& track = mpd->videoTracks()[0];
  // A Representation with no id attribute reads as the empty id.
  EXPECT_EQ(track.representationId(), "");
  EXPECT_EQ(track.width(), 0U);
  EXPECT_EQ(track.height(), 0U);
  EXPECT_EQ(track.bandwidth(), std::numeric_limits<uint32_t>::max());
  // A template that gives no timescale counts in seconds.
  EXPECT_EQ(track.timelineTimescale(), 1U);
  // The latest segment a timeline holds, ending exactly at its limit.
  const auto& entries = *track.timelineEntries();
  ASSERT_EQ(entries.size(), 1U);
  // 9223372036854775000 + 807 = 9223372036854775807, exactly INT64_MAX, so this S ends at the
  // limit and is kept. With 808 it is refused, as RefusalsSayWhatAndWhere checks.
  EXPECT_EQ(entries[0].time(), 9223372036854775000ULL);
  // The full 19-digit start is written into the URL unchanged.
  EXPECT_EQ(urlText(entries[0].mediaUrl()), "http://h.test/vod/9223372036854775000.m4s");
  EXPECT_EQ(mpd->publishFrameTimeMS(), 0.0);
  EXPECT_EQ(mpd->durationMS(), 0U);
  // An unreadable availabilityEndTime is absent, whereas the unreadable publishFrameTime and
  // duration fall back to 0. With no Accessibility element, the description is absent as well.
  EXPECT_FALSE(mpd->availabilityEndTime());
  EXPECT_FALSE(mpd->mpdAccessibilityDescription());
}

// The segments' URLs from SegmentURL, their times from the timeline, the
// shorter list winning; without a timeline, back to back at @duration.
TEST(QNVMediaPresentationDescription, SegmentListReadsItsUrlsAndTimes) {
  // Each case gives the number of SegmentURLs, the timeline placed beside them, the expected
  // starts, a duration to check on every entry (0 when the S durations differ, so none is
  // checked), and the log line a count mismatch must leave, or null.
  const struct {
    const char* name;
    int urlCount;
    std::string timeline;
    std::vector<uint64_t> times;
    uint64_t duration;
    const char* mismatchLog;
  } cases[] = {
      {"more S than URLs", 4, timelineOf(9000, 2000, 5), {9000, 11000, 13000, 15000}, 2000,
       "mismatch in counts SegmentList and SegmentTimeline 4 != 5"},
      {"fewer S than URLs", 3, timelineOf(0, 2000, 2), {0, 2000}, 2000,
       "mismatch in counts SegmentList and SegmentTimeline 3 != 2"},
      {"S without @t", 3, "<S t=\"500\" d=\"1000\"/><S d=\"1000\"/><S d=\"3000\"/>", {500, 1500, 2500}, 0,
       nullptr},
      {"no timeline", 3, "", {0, 4000, 8000}, 4000, nullptr},
  };
  // Traces: 4 URLs with 5 S give 4 entries, and 3 URLs with 2 S give 2. Without @t an S starts
  // where the one before ended: 500, then 500 + 1000 = 1500, then 2500. With no timeline,
  // @duration 4000 spaces three starts at 0, 4000 and 8000.
  for (const auto& c : cases) {
    // Names the case in every failure inside this iteration, since the EXPECTs below carry only
    // the index.
    SCOPED_TRACE(c.name);
    RuntimeLogCapture log;
    const auto mpd = parse(mpdDocument(adaptationSet(
        segmentListRepresentation("l", c.urlCount, c.timeline, "timescale=\"1000\" duration=\"4000\""))));
    ASSERT_TRUE(mpd);
    // A SegmentList gives its own video type and reads as not fragmented, whether or not it has a
    // timeline.
    EXPECT_EQ(mpd->videoType(), kQNVDashVideoTypeSegmentList);
    EXPECT_FALSE(mpd->isFragmented());
    const QNVDashTrackMetadata& track = mpd->videoTracks().at(0);
    EXPECT_EQ(track.timelineTimescale(), 1000U);
    EXPECT_EQ(track.timelineDuration(), 4000U);
    // The helper's Initialization@sourceURL resolves under the manifest directory, as the
    // SegmentURLs do.
    EXPECT_EQ(urlText(track.initializationUrl()), "http://h.test/vod/init-l.mp4");
    const auto& entries = *track.timelineEntries();
    ASSERT_EQ(entries.size(), c.times.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].time(), c.times[i]) << i;
      // Skipped when the case's S durations are unequal; their starts already show how each
      // duration was used.
      if (c.duration != 0) EXPECT_EQ(entries[i].duration(), c.duration) << i;
      // Entry i keeps the i-th SegmentURL, whichever of the two lists decided how many entries
      // there are.
      EXPECT_EQ(urlText(entries[i].mediaUrl()), "http://h.test/vod/s" + std::to_string(i) + ".m4s") << i;
    }
    if (c.mismatchLog != nullptr) EXPECT_TRUE(log.contains(c.mismatchLog));
  }
}

// URLs in a SegmentList follow the usual relative-reference rules, including dot segments, and
// absolute ones are kept.
TEST(QNVMediaPresentationDescription, SegmentListUrlsResolveAgainstTheManifest) {
  const auto mpd = parse(mpdDocument(adaptationSet(
      "<Representation id=\"l\" mimeType=\"audio/mp4\"><SegmentList timescale=\"1\" duration=\"2\">"
      "<Initialization sourceURL=\"https://init.test/a/i.mp4\"/><SegmentURL media=\"../x/../a/s0.m4s?k=1\"/>"
      "<SegmentURL media=\"https://cdn.test/s1.m4s\"/></SegmentList></Representation>")));
  ASSERT_TRUE(mpd);
  const QNVDashTrackMetadata& track = mpd->audioTracks().at(0);
  // An absolute Initialization@sourceURL on another host is kept as written.
  EXPECT_EQ(urlText(track.initializationUrl()), "https://init.test/a/i.mp4");
  const auto& entries = *track.timelineEntries();
  ASSERT_EQ(entries.size(), 2U);
  // From the base directory /vod/, ../ climbs to /, and x/../ cancels itself, leaving /a/s0.m4s
  // with its ?k=1 query kept.
  EXPECT_EQ(urlText(entries[0].mediaUrl()), "http://h.test/a/s0.m4s?k=1");
  EXPECT_EQ(urlText(entries[1].mediaUrl()), "https://cdn.test/s1.m4s");
}

// A SegmentList or SegmentTemplate that gives no @timescale counts in
// seconds, as packagers that leave it out mean; one that gives it is read.
TEST(QNVMediaPresentationDescription, TimescaleLeftOutCountsInSeconds) {
  // A three-URL list with no timeline, timed only by the attributes given.
  const auto listed = [](const std::string& attributes) {
    return mpdDocument(adaptationSet(segmentListRepresentation("l", 3, "", attributes)));
  };
  // A template whose three S last 2 ticks each, the first at 0, so the starts are 0, 2 and 4
  // whatever the timescale.
  const auto templated = [](const std::string& attributes) {
    return mpdDocument(adaptationSet(
        "<Representation id=\"t\" mimeType=\"video/mp4\"><SegmentTemplate " + attributes +
        " initialization=\"i.mp4\" media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"2\"/><S d=\"2\"/>"
        "<S d=\"2\"/></SegmentTimeline></SegmentTemplate></Representation>"));
  };
  // Without @timescale both kinds report 1, so a list's @duration of 2 is 2 s and the starts are
  // 0, 2 and 4. Timescale 90000 with duration 180000 gives 0, 180000 and 360000. 2147483647 is
  // 2^31 - 1, the largest accepted; RefusalsSayWhatAndWhere refuses 2147483648.
  const struct {
    const char* name;
    std::string xml;
    uint32_t timescale;
    std::vector<uint64_t> times;
  } cases[] = {
      {"list without @timescale", listed("duration=\"2\""), 1, {0, 2, 4}},
      {"list with @timescale", listed("timescale=\"90000\" duration=\"180000\""), 90000, {0, 180000, 360000}},
      {"list with the largest @timescale", listed("timescale=\"2147483647\" duration=\"2\""), 2147483647, {0, 2, 4}},
      {"template without @timescale", templated(""), 1, {0, 2, 4}},
      {"template with @timescale", templated("timescale=\"1000\""), 1000, {0, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mpd = parse(c.xml);
    ASSERT_TRUE(mpd);
    const QNVDashTrackMetadata& track = mpd->videoTracks().at(0);
    // The timescale a track reports is the one its timeline's numbers count in: 1 when none is
    // given.
    EXPECT_EQ(track.timelineTimescale(), c.timescale);
    ASSERT_EQ(track.timelineEntries()->size(), c.times.size());
    for (size_t i = 0; i < c.times.size(); ++i) EXPECT_EQ((*track.timelineEntries())[i].time(), c.times[i]) << i;
  }
}

// A static presentation whose listed segments, each @duration long, end
// before its @mediaPresentationDuration, or whose last would start at or
// after its end, has segments of other lengths than the list says (a
// packager cutting at key frames writes its target): they are spread evenly
// over the presentation, so that it ends where it says, said so, and their
// starts are marked a guess. A list that ends within a frame of the
// presentation (another track may run on a little) or with a last segment
// cut short by it, a live one, or one in a presentation of no duration is
// taken at its word; of these only the one cut short is a guess.
TEST(QNVMediaPresentationDescription, SegmentListIsSpreadOverThePresentationOnlyWhenItCannotEndThere) {
  // Names the one case whose starts count as a guess although nothing is spread, so the check on
  // segmentStartsEstimated can pick it out by name.
  constexpr const char* kCutShort = "a shorter last segment";
  // Each case gives the list's and MPD's attributes and the expected timescale, timelineDuration,
  // starts, per-entry durations and spread log line. First trace: 6 × 0.4 s = 2.4 s ends before
  // 3.0 s, so each segment becomes 3.0 / 6 = 0.5 s, 500000 ticks. Uneven share: 10000 / 3 = 3333
  // remainder 1, so the durations are 3333, 3333 and 3334 and the starts 0, 3333 and 6666.
  const struct {
    const char* name;
    int urlCount;
    std::string listAttributes;
    std::string mpdAttributes;
    uint32_t timescale;
    uint32_t duration;
    std::vector<uint64_t> times;
    std::vector<uint64_t> durations;
    const char* log;
  } cases[] = {
      {"ffmpeg's 0.4 s target over 0.5 s segments", 6, "timescale=\"1000000\" duration=\"400000\"",
       "mediaPresentationDuration=\"PT3.0S\"", 1000000, 400000,
       {0, 500000, 1000000, 1500000, 2000000, 2500000}, {500000, 500000, 500000, 500000, 500000, 500000},
       "SegmentList in Representation id=\"l\", line 3: 6 segments of @duration 0.400 s end at 2.400 s, before the "
       "presentation's 3.000 s; each is taken as 0.500 s"},
      {"in seconds, timed in milliseconds", 4, "duration=\"2\"", "mediaPresentationDuration=\"PT10S\"", 1000, 2000,
       {0, 2500, 5000, 7500}, {2500, 2500, 2500, 2500},
       "4 segments of @duration 2.000 s end at 8.000 s, before the presentation's 10.000 s; each is taken as 2.500 s"},
      {"a coarse timescale made at least as fine as milliseconds", 2, "timescale=\"3\" duration=\"3\"",
       "mediaPresentationDuration=\"PT2.5S\"", 1002, 1002, {0, 1252}, {1252, 1253},
       "2 segments of @duration 1.000 s end at 2.000 s, before the presentation's 2.500 s; each is taken as 1.250 s"},
      {"an uneven share: the remainder goes to later segments", 3, "timescale=\"1000\" duration=\"1000\"",
       "mediaPresentationDuration=\"PT10S\"", 1000, 1000, {0, 3333, 6666}, {3333, 3333, 3334},
       "3 segments of @duration 1.000 s end at 3.000 s, before the presentation's 10.000 s; each is taken as 3.333 s"},
      {"0.6 s said over 0.5 s segments", 6, "timescale=\"1000000\" duration=\"600000\"",
       "mediaPresentationDuration=\"PT3.0S\"", 1000000, 600000, {0, 500000, 1000000, 1500000, 2000000, 2500000},
       {500000, 500000, 500000, 500000, 500000, 500000},
       "6 segments of @duration 0.600 s end at 3.600 s, after the presentation's 3.000 s; each is taken as 0.500 s"},
      {"a last segment starting past the end", 3, "timescale=\"1000\" duration=\"4000\"",
       "mediaPresentationDuration=\"PT7S\"", 1000, 4000, {0, 2333, 4666}, {2333, 2333, 2334},
       "3 segments of @duration 4.000 s end at 12.000 s, after the presentation's 7.000 s; each is taken as 2.333 s"},
      {"exactly covered", 3, "timescale=\"1000\" duration=\"4000\"", "mediaPresentationDuration=\"PT12S\"", 1000,
       4000, {0, 4000, 8000}, {4000, 4000, 4000}, nullptr},
      {"2 s video segments, the audio 27 ms longer", 5, "timescale=\"15360\" duration=\"30720\"",
       "mediaPresentationDuration=\"PT10.027S\"", 15360, 30720, {0, 30720, 61440, 92160, 122880},
       {30720, 30720, 30720, 30720, 30720}, nullptr},
      {"audio segments ending a fraction of a millisecond early", 5, "timescale=\"48000\" duration=\"96256\"",
       "mediaPresentationDuration=\"PT10.027S\"", 48000, 96256, {0, 96256, 192512, 288768, 385024},
       {96256, 96256, 96256, 96256, 96256}, nullptr},
      {kCutShort, 3, "timescale=\"1000\" duration=\"4000\"", "mediaPresentationDuration=\"PT9S\"",
       1000, 4000, {0, 4000, 8000}, {4000, 4000, 4000}, nullptr},
      {"live", 3, "timescale=\"1000\" duration=\"4000\"", "type=\"dynamic\" mediaPresentationDuration=\"PT30S\"",
       1000, 4000, {0, 4000, 8000}, {4000, 4000, 4000}, nullptr},
      {"no presentation duration", 3, "timescale=\"1000\" duration=\"4000\"", "", 1000, 4000, {0, 4000, 8000},
       {4000, 4000, 4000}, nullptr},
  };
  // The coarse timescale of 3 is raised to 1002 = 3 × 334, the smallest multiple of 3 not below
  // 1000. Its @duration of 3 then reads as 1002, and 2.5 s is 2505 ticks, split as 1252 and 1253.
  // The list counted in seconds reports timescale 1000: 10 s over 4 segments is 2500 each.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeLogCapture log;
    // Spread because they overrun: 6 × 0.6 s = 3.6 s is past 3.0 s, and 3 × 4 s = 12 s over 7 s
    // puts the last start at 8 s, past the end. Kept as written: 5 × 2 s = 10 s against 10.027 s,
    // and 5 × 96256 / 48000 ≈ 10.0267 s, about 0.33 ms short.
    const auto mpd = parse(
        mpdDocument(adaptationSet(segmentListRepresentation("l", c.urlCount, "", c.listAttributes)), c.mpdAttributes));
    ASSERT_TRUE(mpd);
    const QNVDashTrackMetadata& track = mpd->videoTracks().at(0);
    // timelineDuration is @duration restated in the reported timescale, which is why the seconds
    // case shows 2000 and the coarse one 1002.
    EXPECT_EQ(track.timelineTimescale(), c.timescale);
    EXPECT_EQ(track.timelineDuration(), c.duration);
    const auto& entries = *track.timelineEntries();
    ASSERT_EQ(entries.size(), c.times.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].time(), c.times[i]) << i;
      EXPECT_EQ(entries[i].duration(), c.durations[i]) << i;
      // URLs stay in list order however the durations were redistributed.
      EXPECT_EQ(urlText(entries[i].mediaUrl()), "http://h.test/vod/s" + std::to_string(i) + ".m4s") << i;
    }
    // Only a spread list is logged, and its starts are a guess.
    EXPECT_EQ(log.contains("the presentation's"), c.log != nullptr);
    // The line gives the count, the @duration, where the list ends, the presentation's length and
    // the new segment length, in seconds to three decimals, after the representation's id and
    // line.
    if (c.log != nullptr) EXPECT_TRUE(log.contains(c.log)) << c.log;
    // The cut-short case, 3 × 4 s = 12 s against 9 s with the last start at 8 s inside the
    // presentation, keeps its list but is marked estimated. Every other unspread case is not
    // marked.
    EXPECT_EQ(track.segmentStartsEstimated(), c.log != nullptr || std::string(c.name) == kCutShort);
  }
}

// Entries without @t follow on from the end of the one before, and an explicit @t after a gap
// restarts the count. The starts are 9000, 11000 and 13000; the short segment ends at 14000, the
// gap jumps to 20000, and the next start is 22000.
TEST(QNVMediaPresentationDescription, SegmentsWithoutATimeStartWhereTheOneBeforeEnded) {
  // As most packagers write it: @t on the first S and after a gap.
  const std::string timeline =
      "<S t=\" 09000 \" d=\"2000\"/><S d=\"2000\"/><S d=\"1000\"/><S t=\"20000\" d=\"2000\"/><S d=\"2000\"/>";
  // A second representation whose timeline gives no @t at all.
  const std::string xml =
      mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, timeline) +
                                segmentTemplateRepresentation("w", "video/mp4", 1, "<S d=\"500\"/><S d=\"500\"/>")),
                  "type=\"dynamic\"");
  // fromEnd 2 and 1 keep the last two entries and the last one. Their times are those the whole
  // timeline gives, so trimming never restarts the count at the gap.
  const struct {
    uint32_t fromEnd;
    std::vector<uint64_t> times;
  } cases[] = {{100, {9000, 11000, 13000, 20000, 22000}}, {2, {20000, 22000}}, {1, {22000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fromEnd);
    const auto mpd = parse(xml, c.fromEnd);
    ASSERT_TRUE(mpd);
    const auto& entries = *mpd->videoTracks()[0].timelineEntries();
    ASSERT_EQ(entries.size(), c.times.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      // The first @t is written with spaces and a leading zero, " 09000 ", yet reads as 9000.
      EXPECT_EQ(entries[i].time(), c.times[i]);
      // The URL names the same time, in plain digits.
      EXPECT_EQ(urlText(entries[i].mediaUrl()), "http://h.test/vod/seg-" + std::to_string(c.times[i]) + ".m4s");
    }
  }
  // A first S without @t starts at 0.
  const auto mpd = parse(xml);
  ASSERT_TRUE(mpd);
  // With no @t anywhere, the two 500-tick S start at 0 and 500.
  const auto& fromZero = *mpd->videoTracks()[1].timelineEntries();
  ASSERT_EQ(fromZero.size(), 2U);
  EXPECT_EQ(urlText(fromZero[0].mediaUrl()), "http://h.test/vod/seg-0.m4s");
  EXPECT_EQ(urlText(fromZero[1].mediaUrl()), "http://h.test/vod/seg-500.m4s");
}

// One video set declares mimeType, codecs, width, height and frameRate for both its
// Representations; the audio set declares only a mime type.
TEST(QNVMediaPresentationDescription, AdaptationSetAttributesHoldForItsRepresentations) {
  const std::string segments = "<SegmentTemplate initialization=\"i.mp4\" media=\"$Time$.m4s\"><SegmentTimeline>" +
                               timelineOf(0, 1000, 1) + "</SegmentTimeline></SegmentTemplate>";
  const std::string xml = mpdDocument(
      adaptationSet("<Representation id=\"bare\" bandwidth=\"1\">" + segments +
                        "</Representation><Representation id=\"own\" bandwidth=\"1\" codecs=\"avc1.42c01e\" "
                        "width=\"320\" height=\"180\">" +
                        segments + "</Representation>",
                    "mimeType=\"video/mp4\" codecs=\"avc1.64001f\" width=\"1280\" height=\"720\" frameRate=\"30\"") +
      adaptationSet("<Representation id=\"sound\" bandwidth=\"1\" codecs=\"mp4a.40.2\">" + segments +
                        "</Representation>",
                    "mimeType=\"audio/mp4\""));
  const auto mpd = parse(xml);
  ASSERT_TRUE(mpd);
  ASSERT_EQ(mpd->videoTracks().size(), 2U);
  // bare declares none of these itself, so all of them come from its set, the mime type included.
  const auto& inherited = mpd->videoTracks()[0];
  EXPECT_EQ(inherited.representationId(), "bare");
  EXPECT_EQ(inherited.mimeType(), "video/mp4");
  EXPECT_EQ(inherited.codecs(), "avc1.64001f");
  EXPECT_EQ(inherited.width(), 1280U);
  EXPECT_EQ(inherited.height(), 720U);
  // A Representation's own attributes win over its set's.
  const auto& overriding = mpd->videoTracks()[1];
  EXPECT_EQ(overriding.codecs(), "avc1.42c01e");
  EXPECT_EQ(overriding.width(), 320U);
  EXPECT_EQ(overriding.height(), 180U);
  // Nothing leaks from one set into the next.
  ASSERT_EQ(mpd->audioTracks().size(), 1U);
  // The video set's width does not carry over to the audio set that follows, so the audio track
  // reads 0.
  EXPECT_EQ(mpd->audioTracks()[0].width(), 0U);
  EXPECT_EQ(mpd->audioTracks()[0].codecs(), "mp4a.40.2");
}

// A template with OVInitializationBinary and no @initialization is accepted. Compare the "no
// initialization" refusal in RefusalsSayWhatAndWhere, where neither is given.
TEST(QNVMediaPresentationDescription, InlineInitializationDataStandsInForTheInitializationUrl) {
  const auto mpd = parse(mpdDocument(adaptationSet(
      "<Representation id=\"v\" mimeType=\"video/mp4\" bandwidth=\"1\"><OVInitializationBinary>AAAA"
      "</OVInitializationBinary><SegmentTemplate media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"1\"/>"
      "</SegmentTimeline></SegmentTemplate></Representation>")));
  ASSERT_TRUE(mpd);
  EXPECT_EQ(mpd->videoTracks()[0].encodedInitData(), "AAAA");
  // With only inline data, no initialization URL is formed at all, rather than one built from an
  // empty attribute.
  EXPECT_FALSE(mpd->videoTracks()[0].initializationUrl());
}

// The upper-case draft namespace, no namespace at all, and a prefixed draft namespace mixed with
// another namespace's element all read as DASH.
TEST(QNVMediaPresentationDescription, DraftAndMissingNamespacesReadAsDash) {
  const std::string representation = segmentTemplateRepresentation("v", "video/mp4", 1, timelineOf(0, 1000, 2));
  // Every DASH element carries the d: prefix; x:Note in urn:other sits inside the Representation
  // and does not stop the read.
  const std::string prefixed =
      "<d:MPD xmlns:d=\"urn:mpeg:DASH:schema:MPD:2011\" xmlns:x=\"urn:other\" type=\"dynamic\"><d:Period>"
      "<d:AdaptationSet><d:Representation id=\"v\" mimeType=\"video/mp4\" bandwidth=\"1\"><x:Note/>"
      "<d:SegmentTemplate initialization=\"i.mp4\" media=\"$Time$.m4s\"><d:SegmentTimeline><d:S t=\"0\" d=\"1000\"/>"
      "<d:S d=\"1000\"/></d:SegmentTimeline></d:SegmentTemplate></d:Representation></d:AdaptationSet></d:Period>"
      "</d:MPD>";
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"draft", "<MPD xmlns=\"urn:mpeg:DASH:schema:MPD:2011\" type=\"dynamic\"><Period><AdaptationSet>" +
                    representation + "</AdaptationSet></Period></MPD>"},
      {"none", "<MPD type=\"dynamic\"><Period><AdaptationSet>" + representation + "</AdaptationSet></Period></MPD>"},
      {"draft, prefixed", prefixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mpd = parse(c.xml);
    ASSERT_TRUE(mpd);
    EXPECT_TRUE(mpd->isDynamic());
    ASSERT_EQ(mpd->videoTracks().size(), 1U);
    // Two S in each spelling give two entries, so the S elements were found whatever their
    // namespace.
    EXPECT_EQ(mpd->videoTracks()[0].timelineEntries()->size(), 2U);
    // What the reader refuses in the DASH namespace it refuses here too.
    std::string repeated = c.xml;
    // Adds r="3" to the first S with d="1000", which every case contains, making that S a repeat.
    repeated.insert(repeated.find("d=\"1000\""), "r=\"3\" ");
    std::optional<platform::Error> error;
    // The same repeat-count refusal, kQNVMpdErrorUnsupportedAddressing, applies in all three
    // namespace spellings.
    EXPECT_FALSE(parse(repeated, 100, false, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kQNVMpdErrorUnsupportedAddressing);
  }
}

// Each manifest here must be refused, whether by the XML layer or by the DASH reader. The domain
// and code are checked only where the case gives a domain.
TEST(QNVMediaPresentationDescription, RefusedManifests) {
  // Nested entities: a is 10 characters and each later entity is eight of the one before, so f
  // would expand to 10 × 8^5 = 327680 characters in BaseURL.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE MPD [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
      "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"><Period><AdaptationSet><Representation id=\"v\" "
      "mimeType=\"video/mp4\"><BaseURL>&f;</BaseURL><SegmentBase indexRange=\"1-2\"/></Representation>"
      "</AdaptationSet></Period></MPD>";
  // An external entity naming a local file, used in BaseURL; the case expects the DOCTYPE
  // declaration itself to be refused by the DASH reader.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE MPD [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"><Period><AdaptationSet><Representation id=\"v\" "
      "mimeType=\"video/mp4\"><BaseURL>&x;</BaseURL><SegmentBase indexRange=\"1-2\"/></Representation>"
      "</AdaptationSet></Period></MPD>";
  // 5000 elements opened and never closed, nested under the MPD start tag.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  // Written once into its place in the document: each copy of 100 MB took
  // seconds under the thread sanitizer, far more than parsing it.
  const std::string shell = mpdDocument(adaptationSet("<Representation id=\"\"/>"));
  // Just past id=" (4 bytes), between the two quotes, where the value goes.
  const size_t idValueAt = shell.find("id=\"\"") + 4;
  std::string hugeAttribute;
  // Reserving the full size lets the three appends below run without reallocating the 100 MiB
  // buffer.
  hugeAttribute.reserve(shell.size() + 100 * 1024 * 1024);
  // The prefix up to the opening quote, 100 MiB of x as the id's value, then the rest of the shell
  // from the closing quote on.
  hugeAttribute.append(shell, 0, idValueAt).append(100 * 1024 * 1024, 'x').append(shell, idValueAt);
  // A two-entry timeline shared by the template cases below, so that only the feature under test
  // is at fault.
  const std::string timeline = timelineOf(0, 1000, 2);
  // A null domain means only the refusal and the presence of an error are checked.
  const struct {
    const char* name;
    std::string xml;
    const char* domain;
    int64_t code;
  } cases[] = {
      {"not xml", "this is not a manifest", kQNVXmlParserErrorDomain, kQNVXmlParserErrorCode},
      {"empty", "", kQNVXmlParserErrorDomain, kQNVXmlParserErrorCode},
      {"truncated", mpdDocument("").substr(0, 60), kQNVXmlParserErrorDomain, kQNVXmlParserErrorCode},
      {"deep nesting", "<MPD>" + deep, kQNVXmlParserErrorDomain, kQNVXmlParserErrorCode},
      {"100 MB attribute", std::move(hugeAttribute), kQNVXmlParserErrorDomain, kQNVXmlParserErrorCode},
      // libxml2 itself stops the amplification, or the declared type is
      // refused: either way nothing is expanded.
      {"entity expansion", laughs, nullptr, 0},
      {"external entity", external, kQNVMpdErrorDomain, kQNVMpdErrorDocumentTypeDeclared},
      {"$Number$",
       mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, timeline, "", "seg-$Number$.m4s"))),
       kQNVMpdErrorDomain, kQNVMpdErrorUnsupportedAddressing},
      {"$RepresentationID$",
       mpdDocument(adaptationSet(
           segmentTemplateRepresentation("v", "video/mp4", 1, timeline, "", "$RepresentationID$/$Time$.m4s"))),
       kQNVMpdErrorDomain, kQNVMpdErrorUnsupportedAddressing},
      {"S@r",
       mpdDocument(
           adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, "<S t=\"0\" d=\"1000\" r=\"4\"/>"))),
       kQNVMpdErrorDomain, kQNVMpdErrorUnsupportedAddressing},
      // An empty or unreadable count is no number, so not 0 either.
      {"S@r empty",
       mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, "<S t=\"0\" d=\"1000\" r=\"\"/>"))),
       kQNVMpdErrorDomain, kQNVMpdErrorUnsupportedAddressing},
      {"S@r -1 in the last representation",
       mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, timeline) +
                                 segmentTemplateRepresentation("w", "video/mp4", 1, "<S t=\"0\" d=\"1\" r=\"-1\"/>"))),
       kQNVMpdErrorDomain, kQNVMpdErrorUnsupportedAddressing},
      {"template outside",
       mpdDocument(adaptationSet("<SegmentTemplate media=\"$Time$.m4s\"/>" +
                                 segmentTemplateRepresentation("v", "video/mp4", 1, timeline))),
       kQNVMpdErrorDomain, kQNVMpdErrorUnsupportedAddressing},
      {"template outside, after the representations",
       mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, timeline)) +
                   "<AdaptationSet><SegmentTemplate media=\"$Time$.m4s\"/></AdaptationSet>"),
       kQNVMpdErrorDomain, kQNVMpdErrorUnsupportedAddressing},
  };
  // The cases cover $Number$ and $RepresentationID$, repeat counts of 4, empty and -1 (the last in
  // a later representation), and a template directly in an AdaptationSet, either before its
  // Representations or in a second set after a valid one. All are refused as unsupported
  // addressing.
  for (const auto& c : cases) {
    std::optional<platform::Error> error;
    // The case name labels each failure, as this loop uses no SCOPED_TRACE.
    EXPECT_FALSE(parse(c.xml, 100, false, &error)) << c.name;
    ASSERT_TRUE(error) << c.name;
    if (c.domain != nullptr) {
      EXPECT_EQ(error->domain(), c.domain) << c.name;
      EXPECT_EQ(error->code(), c.code) << c.name;
    }
    // Without an error pointer the refusal is the same.
    EXPECT_FALSE(parse(c.xml)) << c.name;
  }
}

// Each description must match in full: what is wrong, the element, the nearest enclosing element
// with an id, and its line.
TEST(QNVMediaPresentationDescription, RefusalsSayWhatAndWhere) {
  const auto templated = [](const std::string& segmentTemplate) {
    return mpdDocument(adaptationSet("<Representation id=\"v\" mimeType=\"video/mp4\" bandwidth=\"1\">" +
                                     segmentTemplate + "</Representation>"));
  };
  const auto timed = [&](const std::string& segments) {
    return templated("<SegmentTemplate initialization=\"i.mp4\" media=\"$Time$.m4s\"><SegmentTimeline>" + segments +
                     "</SegmentTimeline></SegmentTemplate>");
  };
  // Shared by every @t that is no plain decimal integer: exponents, letters, signs, empty values,
  // hex and digit groups.
  const std::string malformedTime = "SegmentTimeline S with a @t that is no decimal integer: S in Representation "
                                    "id=\"v\", line 2";
  const auto listed = [](const std::string& segmentUrls) {
    return "<Representation id=\"l\" mimeType=\"video/mp4\">\n<SegmentList duration=\"2\">"
           "<Initialization sourceURL=\"i.mp4\"/>" +
           segmentUrls + "</SegmentList></Representation>";
  };
  // Both timelines are refused alike; a list's S sits a line further down.
  const std::string backwards = "<S t=\"180000\" d=\"90000\"/><S t=\"0\" d=\"90000\"/><S d=\"90000\"/>";
  // t=180000 and then t=0: the second S starts before the first, whether in a template or a list.
  const std::string goingBack =
      "SegmentTimeline S with a @t before the start of the S before it: S in Representation id=\"v\", line ";
  // A zero @d gives a segment no length, and it is refused wherever it appears.
  const std::string lastingNothing = "SegmentTimeline S with a @d of 0: S in Representation id=\"v\", line ";
  // A repeated @t, or one inside the S before: two segments for one span.
  const std::string repeated = "<S t=\"0\" d=\"2000\"/><S t=\"0\" d=\"2000\"/><S d=\"2000\"/><S d=\"2000\"/>";
  // t=1000 falls inside the first S, which covers 0 to 2000.
  const std::string inside = "<S t=\"0\" d=\"2000\"/><S t=\"1000\" d=\"2000\"/><S d=\"2000\"/><S d=\"2000\"/>";
  const std::string overlapping =
      "SegmentTimeline S with a @t before the end of the S before it: S in Representation id=\"v\", line ";
  // The element on a line of its own, after the Representation's.
  const auto timescaled = [](const std::string& element, const std::string& timescale) {
    // The list carries one SegmentURL and a @duration, and the template a one-S timeline, so only
    // @timescale can be at fault.
    const std::string addressing =
        element == "SegmentList"
            ? "<SegmentList timescale=\"" + timescale +
                  "\" duration=\"2\"><Initialization sourceURL=\"i.mp4\"/><SegmentURL media=\"s.m4s\"/></SegmentList>"
            : "<SegmentTemplate timescale=\"" + timescale +
                  "\" initialization=\"i.mp4\" media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"1\"/>"
                  "</SegmentTimeline></SegmentTemplate>";
    return mpdDocument(adaptationSet("<Representation id=\"v\" mimeType=\"video/mp4\">\n" + addressing +
                                     "</Representation>"));
  };
  // The accepted range is 1 to 2147483647. Here 0, 2147483648 and ninety are refused; for lists,
  // 0, -1000 and the empty value are.
  const std::string templateTimescale =
      "SegmentTemplate with a @timescale that is no number from 1 to 2^31 - 1: SegmentTemplate in Representation "
      "id=\"v\", line 3";
  const std::string listTimescale =
      "SegmentList with a @timescale that is no number from 1 to 2^31 - 1: SegmentList in Representation id=\"v\", "
      "line 3";
  // A $Time$ template timed by @duration alone is refused as unsupported, whether the duration is
  // 2000 or 0.
  const std::string durationOnly =
      "SegmentTemplate timed by @duration without a SegmentTimeline: SegmentTemplate in Representation id=\"v\", "
      "line 2";
  // Builds the description for an identifier other than $Time$; only the quoted identifier varies.
  const auto unreadIdentifier = [](const std::string& identifier) {
    return "SegmentTemplate identifier " + identifier +
           ", other than $Time$: SegmentTemplate in Representation id=\"v\", line 2";
  };
  // A valid Period, placed before a second, empty one, so that the second Period alone causes the
  // refusal.
  const std::string period = "<Period>" + adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1,
                                                                                     timelineOf(0, 1000, 1))) +
                             "</Period>";
  const struct {
    const char* name;
    std::string xml;
    int64_t code;
    std::string description;
  } cases[] = {
      {"list outside", mpdDocument(adaptationSet("<SegmentList duration=\"2\"/>", "id=\"video\"")),
       kQNVMpdErrorUnsupportedAddressing,
       "SegmentList outside its Representation: SegmentList in AdaptationSet id=\"video\", line 2"},
      {"list without initialization",
       mpdDocument(adaptationSet("<Representation id=\"l\" mimeType=\"video/mp4\">\n<SegmentList duration=\"2\">"
                                 "<SegmentURL media=\"s0.m4s\"/></SegmentList></Representation>")),
       kQNVMpdErrorIncompleteSegmentList,
       "SegmentList without Initialization@sourceURL: SegmentList in Representation id=\"l\", line 3"},
      {"segment by byte range",
       mpdDocument(adaptationSet(listed("<SegmentURL media=\"all.mp4\" mediaRange=\"0-99\"/>"))),
       kQNVMpdErrorUnsupportedAddressing,
       "SegmentURL with a @mediaRange: SegmentURL in Representation id=\"l\", line 3"},
      {"segment without media", mpdDocument(adaptationSet(listed("<SegmentURL media=\"s0.m4s\"/><SegmentURL/>"))),
       kQNVMpdErrorIncompleteSegmentList, "SegmentURL without a @media: SegmentURL in Representation id=\"l\", line 3"},
      {"list without timing", mpdDocument(adaptationSet(segmentListRepresentation("l", 2, ""))),
       kQNVMpdErrorIncompleteSegmentList,
       "SegmentList with neither a SegmentTimeline nor a @duration: SegmentList in Representation id=\"l\", line 3"},
      {"template t going back", timed(backwards), kQNVMpdErrorMalformedTimeline, goingBack + "2"},
      {"list t going back", mpdDocument(adaptationSet(segmentListRepresentation("v", 4, backwards))),
       kQNVMpdErrorMalformedTimeline, goingBack + "3"},
      {"template d 0", timed("<S t=\"0\" d=\"1000\"/><S d=\"0\"/>"), kQNVMpdErrorMalformedTimeline,
       lastingNothing + "2"},
      {"template t repeated", timed(repeated), kQNVMpdErrorMalformedTimeline, overlapping + "2"},
      {"template t inside the S before", timed(inside), kQNVMpdErrorMalformedTimeline, overlapping + "2"},
      {"template t one before the end of the S before",
       timed("<S t=\"0\" d=\"2000\"/><S t=\"2000\" d=\"2000\"/><S t=\"3999\" d=\"1\"/>"),
       kQNVMpdErrorMalformedTimeline, overlapping + "2"},
      {"list t repeated", mpdDocument(adaptationSet(segmentListRepresentation("v", 4, repeated))),
       kQNVMpdErrorMalformedTimeline, overlapping + "3"},
      {"list t inside the S before", mpdDocument(adaptationSet(segmentListRepresentation("v", 4, inside))),
       kQNVMpdErrorMalformedTimeline, overlapping + "3"},
      {"template timescale 0", timescaled("SegmentTemplate", "0"), kQNVMpdErrorMalformedTimeline,
       templateTimescale},
      {"template timescale above 2^31 - 1", timescaled("SegmentTemplate", "2147483648"),
       kQNVMpdErrorMalformedTimeline, templateTimescale},
      {"template timescale no number", timescaled("SegmentTemplate", "ninety"), kQNVMpdErrorMalformedTimeline,
       templateTimescale},
      {"list timescale 0", timescaled("SegmentList", "0"), kQNVMpdErrorMalformedTimeline, listTimescale},
      {"list timescale -1000", timescaled("SegmentList", "-1000"), kQNVMpdErrorMalformedTimeline, listTimescale},
      {"list timescale empty", timescaled("SegmentList", ""), kQNVMpdErrorMalformedTimeline, listTimescale},
      {"list d 0", mpdDocument(adaptationSet(segmentListRepresentation("v", 2, "<S t=\"0\" d=\"0\"/><S d=\"1\"/>"))),
       kQNVMpdErrorMalformedTimeline, lastingNothing + "3"},
      {"several periods",
       "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\">\n" + period + "\n<Period id=\"p2\"/>"
       "</MPD>",
       kQNVMpdErrorSeveralPeriods, "Manifest with more than one Period: Period id=\"p2\", line 4"},
      {"no representation", mpdDocument(""), kQNVMpdErrorNoPlayableRepresentation,
       "No playable Representation: the manifest lists none"},
      {"none playable",
       mpdDocument(adaptationSet("<Representation id=\"x\" mimeType=\"video/mp4\"/>" +
                                 segmentBaseRepresentation("cc", "text/vtt", 0, 0, 1, "t.vtt"))),
       kQNVMpdErrorNoPlayableRepresentation,
       "No playable Representation: Representation id=\"x\", line 2: no SegmentBase, SegmentList or SegmentTemplate "
       "(and 1 more)"},
      {"webm not enabled", mpdDocument(adaptationSet(segmentBaseRepresentation("w", "video/webm", 1, 1, 1, "w.webm"))),
       kQNVMpdErrorNoPlayableRepresentation,
       "No playable Representation: Representation id=\"w\", line 2: video/webm is not enabled"},
      // A mime type is manifest text, quoted as an id is: up to its first
      // control character, and at most 64 bytes, cut before a character.
      {"mime type with a newline",
       mpdDocument(adaptationSet(segmentBaseRepresentation("x", "video/x&#10;FORGED: injected", 1, 1, 1, "x.mp4"))),
       kQNVMpdErrorNoPlayableRepresentation,
       "No playable Representation: Representation id=\"x\", line 2: mime type \"video/x\" is not played"},
      {"mime type with a C1 control",
       mpdDocument(adaptationSet(segmentBaseRepresentation("x", "video/x&#133;FORGED", 1, 1, 1, "x.mp4"))),
       kQNVMpdErrorNoPlayableRepresentation,
       "No playable Representation: Representation id=\"x\", line 2: mime type \"video/x\" is not played"},
      {"mime type over-long",
       mpdDocument(adaptationSet(
           segmentBaseRepresentation("x", "video/" + std::string(57, 'x') + "\xC3\xA9" + std::string(300, 'y'), 1, 1,
                                     1, "x.mp4"))),
       kQNVMpdErrorNoPlayableRepresentation,
       "No playable Representation: Representation id=\"x\", line 2: mime type \"video/" + std::string(57, 'x') +
           "\" is not played"},
      {"no initialization",
       templated("<SegmentTemplate media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"1\"/></SegmentTimeline>"
                 "</SegmentTemplate>"),
       kQNVMpdErrorIncompleteTemplate,
       "SegmentTemplate without @initialization or inline initialization data: SegmentTemplate in Representation "
       "id=\"v\", line 2"},
      {"media without $Time$",
       templated("<SegmentTemplate initialization=\"i.mp4\" media=\"seg.m4s\"><SegmentTimeline><S t=\"0\" d=\"1\"/>"
                 "<S d=\"1\"/></SegmentTimeline></SegmentTemplate>"),
       kQNVMpdErrorIncompleteTemplate,
       "SegmentTemplate without a @media naming $Time$: SegmentTemplate in Representation id=\"v\", line 2"},
      {"$Time$ timed by @duration alone",
       templated("<SegmentTemplate timescale=\"1000\" duration=\"2000\" initialization=\"i.mp4\" "
                 "media=\"$Time$.m4s\"/>"),
       kQNVMpdErrorUnsupportedAddressing, durationOnly},
      {"$Time$ timed by @duration 0", templated("<SegmentTemplate duration=\"0\" initialization=\"i.mp4\" "
                                                 "media=\"$Time$.m4s\"/>"),
       kQNVMpdErrorUnsupportedAddressing, durationOnly},
      // Read as a template of no segments, it would fail only at the load.
      {"$Time$ timed by nothing", templated("<SegmentTemplate initialization=\"i.mp4\" media=\"$Time$.m4s\"/>"),
       kQNVMpdErrorIncompleteTemplate,
       "SegmentTemplate with neither a SegmentTimeline nor a @duration: SegmentTemplate in Representation id=\"v\", "
       "line 2"},
      {"static, an empty timeline", timed(""), kQNVMpdErrorIncompleteTemplate,
       "SegmentTimeline without an S in a static manifest: SegmentTimeline in Representation id=\"v\", line 2"},
      {"static, a timeline of no element",
       templated("<SegmentTemplate initialization=\"i.mp4\" media=\"$Time$.m4s\"><SegmentTimeline/>"
                 "</SegmentTemplate>"),
       kQNVMpdErrorIncompleteTemplate,
       "SegmentTimeline without an S in a static manifest: SegmentTimeline in Representation id=\"v\", line 2"},
      {"$Number$ timed by @duration",
       templated("<SegmentTemplate duration=\"2\" initialization=\"i.mp4\" media=\"seg-$Number$.m4s\"/>"),
       kQNVMpdErrorUnsupportedAddressing, unreadIdentifier("$Number$")},
      {"$RepresentationID$ in the initialization",
       templated("<SegmentTemplate initialization=\"init-$RepresentationID$.m4s\" media=\"$Time$-$Number$.m4s\">"
                 "<SegmentTimeline><S t=\"0\" d=\"1\"/></SegmentTimeline></SegmentTemplate>"),
       kQNVMpdErrorUnsupportedAddressing, unreadIdentifier("$RepresentationID$")},
      {"$Time$ with a format tag",
       templated("<SegmentTemplate initialization=\"i.mp4\" media=\"$Time%08d$.m4s\"><SegmentTimeline>"
                 "<S t=\"0\" d=\"1\"/></SegmentTimeline></SegmentTemplate>"),
       kQNVMpdErrorUnsupportedAddressing, unreadIdentifier("$Time%08d$")},
      {"escaped dollar after $Time$",
       templated("<SegmentTemplate initialization=\"i.mp4\" media=\"$Time$$$.m4s\"><SegmentTimeline>"
                 "<S t=\"0\" d=\"1\"/></SegmentTimeline></SegmentTemplate>"),
       kQNVMpdErrorUnsupportedAddressing, unreadIdentifier("$$")},
      // Untrusted text: no more than an identifier's name is quoted.
      {"unclosed identifier", templated("<SegmentTemplate initialization=\"i.mp4\" media=\"$Time$/$" +
                                         std::string(100, 'x') + ".m4s\"/>"),
       kQNVMpdErrorUnsupportedAddressing, unreadIdentifier("$" + std::string(32, 'x'))},
      {"t 1.5e3", timed("<S t=\"1.5e3\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline, malformedTime},
      {"t abc", timed("<S t=\"0\" d=\"1\"/><S t=\"abc\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline, malformedTime},
      {"t -1", timed("<S t=\"-1\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline, malformedTime},
      {"t empty", timed("<S t=\"\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline, malformedTime},
      {"t 0x10", timed("<S t=\"0x10\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline, malformedTime},
      {"t 1 000", timed("<S t=\"1 000\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline, malformedTime},
      {"t 2^63", timed("<S t=\"9223372036854775808\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline,
       "SegmentTimeline S with a @t out of range (above 2^63 - 1): S in Representation id=\"v\", line 2"},
      {"t 2^63 followed by no digit", timed("<S t=\"9223372036854775808x\" d=\"1\"/>"), kQNVMpdErrorMalformedTimeline,
       malformedTime},
      {"d 2^64", timed("<S t=\"0\" d=\"18446744073709551616\"/>"), kQNVMpdErrorMalformedTimeline,
       "SegmentTimeline S with a @d out of range (above 2^63 - 1): S in Representation id=\"v\", line 2"},
      {"d missing", timed("<S t=\"0\"/>"), kQNVMpdErrorMalformedTimeline,
       "SegmentTimeline S without a @d that is a decimal integer: S in Representation id=\"v\", line 2"},
      {"d Infinity", timed("<S t=\"0\" d=\"Infinity\"/>"), kQNVMpdErrorMalformedTimeline,
       "SegmentTimeline S without a @d that is a decimal integer: S in Representation id=\"v\", line 2"},
      {"end beyond the largest time", timed("<S t=\"9223372036854775000\" d=\"808\"/>"), kQNVMpdErrorMalformedTimeline,
       "SegmentTimeline S ending beyond the largest time: S in Representation id=\"v\", line 2"},
      {"not an MPD", "<html/>", kQNVMpdErrorNotDash, "Manifest root is no MPD of the DASH namespace: html, line 1"},
      // An element's name is manifest text too: bounded as an id is.
      {"not an MPD, a long root name", "<" + std::string(300, 'h') + "/>", kQNVMpdErrorNotDash,
       "Manifest root is no MPD of the DASH namespace: " + std::string(64, 'h') + ", line 1"},
      {"foreign namespace", "<MPD xmlns=\"urn:other\"><Period/></MPD>", kQNVMpdErrorNotDash,
       "Manifest root is no MPD of the DASH namespace: MPD, line 1"},
      {"repeat count",
       mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, timelineOf(0, 1, 1)) +
                                 segmentTemplateRepresentation("w", "video/mp4", 1, "<S t=\"0\" d=\"1\" r=\"-1\"/>"))),
       kQNVMpdErrorUnsupportedAddressing, "SegmentTimeline S with a repeat count: S in Representation id=\"w\", line 2"},
      {"template outside",
       mpdDocument(adaptationSet("<SegmentTemplate media=\"$Time$.m4s\"/>", "id=\"video\"")),
       kQNVMpdErrorUnsupportedAddressing,
       "SegmentTemplate outside its Representation: SegmentTemplate in AdaptationSet id=\"video\", line 2"},
  };
  // Overlap is strict: in "one before the end", the second S covers 2000 to 4000, so t=3999
  // overlaps by one tick and is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::Error> error;
    // For the over-long mime type, video/ plus 57 x is 63 bytes, and the two-byte é would make 65,
    // over 64, so the quote stops at 63. A 300-byte root name is cut to 64.
    EXPECT_FALSE(parse(c.xml, 100, false, &error));
    ASSERT_TRUE(error);
    // Every refusal in this table comes from the MPD reader, none from the XML parser.
    EXPECT_EQ(error->domain(), kQNVMpdErrorDomain);
    // 9223372036854775808 is 2^63, one above INT64_MAX, and is reported as out of range. The same
    // digits followed by x are no integer at all. 9223372036854775000 + 808 passes INT64_MAX by
    // one.
    EXPECT_EQ(error->code(), c.code);
    // For "none playable", the first unplayable representation is named and the rest are counted
    // as (and 1 more). The unclosed identifier quotes $ and only 32 of its 100 characters.
    EXPECT_EQ(error->localizedDescription(), c.description);
  }
}

// An element without an id is placed by the nearest element around it that
// has one, however deep, never by one further out.
TEST(QNVMediaPresentationDescription, RefusalsNameTheNearestEnclosingId) {
  const auto inside = [](const std::string& adaptationSetId, const std::string& representationId,
                         const std::string& body) {
    return "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" id=\"1\"><Period id=\"p\"><AdaptationSet" +
           adaptationSetId + "><Representation mimeType=\"video/mp4\"" + representationId + ">" + body +
           "</Representation></AdaptationSet></Period></MPD>";
  };
  // A bad @t on an S nested well below the elements that might carry an id.
  const std::string badTime =
      "<SegmentTemplate initialization=\"i\" media=\"$Time$.m4s\"><SegmentTimeline><S t=\"x\" d=\"1\"/>"
      "</SegmentTimeline></SegmentTemplate>";
  // A $Number$ template inside the Representation.
  const std::string numbered = "<SegmentTemplate initialization=\"i\" media=\"$Number$.m4s\"/>";
  const struct {
    const char* name;
    std::string xml;
    std::string description;
  } cases[] = {
      {"S, Representation with an id", inside(" id=\"a\"", " id=\"r\"", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in Representation id=\"r\", line 1"},
      {"S, AdaptationSet with an id", inside(" id=\"a\"", "", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in AdaptationSet id=\"a\", line 1"},
      {"S, Period with an id", inside("", "", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in Period id=\"p\", line 1"},
      {"S, AdaptationSet with an empty id", inside(" id=\"\"", "", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in Period id=\"p\", line 1"},
      // The quoted id stops before the two-byte character that would cross
      // its limit, not inside it.
      {"S, AdaptationSet with a long id", inside(" id=\"" + std::string(63, 'a') + "\xC3\xA9z\"", "", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in AdaptationSet id=\"" + std::string(63, 'a') +
           "\", line 1"},
      // A control character would carry the rest of the id into the
      // description as text of its own: the quote stops before it.
      {"S, Representation id with a newline", inside(" id=\"a\"", " id=\"r&#10;Injected: line 9\"", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in Representation id=\"r\", line 1"},
      {"S, Representation id with a carriage return and a tab", inside("", " id=\"r&#13;&#9;x\"", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in Representation id=\"r\", line 1"},
      {"S, Representation id with a C1 control", inside("", " id=\"r\xC3\xA9&#133;x\"", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in Representation id=\"r\xC3\xA9\", line 1"},
      {"S, Representation id starting with a newline", inside(" id=\"a\"", " id=\"&#10;r\"", badTime),
       "SegmentTimeline S with a @t that is no decimal integer: S in Representation id=\"\", line 1"},
      {"template, AdaptationSet with an id", inside(" id=\"a\"", "", numbered),
       "SegmentTemplate identifier $Number$, other than $Time$: SegmentTemplate in AdaptationSet id=\"a\", line 1"},
      {"template outside, in the draft namespace",
       "<MPD xmlns=\"urn:mpeg:DASH:schema:MPD:2011\" id=\"1\"><Period><AdaptationSet id=\"a\">" + numbered +
           "<Representation id=\"r\"/></AdaptationSet></Period></MPD>",
       "SegmentTemplate outside its Representation: SegmentTemplate in AdaptationSet id=\"a\", line 1"},
      // As ffmpeg writes them: ids of "0", one element a line, the template
      // shared by the Representations of its AdaptationSet.
      {"shared template, ids of 0",
       "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\">\n<Period id=\"0\" start=\"PT0.0S\">\n"
       "<AdaptationSet id=\"0\" contentType=\"video\">\n"
       "<SegmentTemplate initialization=\"init-$RepresentationID$.m4s\" media=\"seg-$Time$.m4s\"/>\n"
       "<Representation id=\"0\" mimeType=\"video/mp4\"/>\n</AdaptationSet>\n</Period>\n</MPD>",
       "SegmentTemplate outside its Representation: SegmentTemplate in AdaptationSet id=\"0\", line 4"},
      {"shared template, only the MPD with an id, attributes in other namespaces",
       "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
       "xmlns:x=\"urn:x\" id=\"1\" x:id=\"no\">\n<Period xlink:actuate=\"onLoad\">\n"
       "<AdaptationSet x:id=\"no\">\n<SegmentTemplate initialization=\"i\" media=\"$Time$.m4s\"/>\n"
       "<Representation mimeType=\"video/mp4\"/>\n</AdaptationSet>\n</Period>\n</MPD>",
       "SegmentTemplate outside its Representation: SegmentTemplate in MPD id=\"1\", line 4"},
      {"representation without an id refused",
       "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" id=\"1\">\n<Period>\n<AdaptationSet id=\"0\">\n"
       "<Representation mimeType=\"video/mp4\"/>\n</AdaptationSet>\n</Period>\n</MPD>",
       "No playable Representation: Representation in AdaptationSet id=\"0\", line 4: no SegmentBase, SegmentList "
       "or SegmentTemplate"},
  };
  // A long id: 63 a and then é (2 bytes) would reach 65, over 64, so only the 63 a are quoted. An
  // empty id counts as none, so the Period's is used. x:id and xlink attributes are in other
  // namespaces, so the MPD's id 1 is named.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::Error> error;
    EXPECT_FALSE(parse(c.xml, 1, false, &error));
    ASSERT_TRUE(error);
    // Compared in full, so quoting, the cut before control characters and the line number must all
    // match.
    EXPECT_EQ(error->localizedDescription(), c.description);
  }
}

// A mismatched close tag fails inside libxml2 itself, before any DASH reading.
TEST(QNVMediaPresentationDescription, ParseErrorCarriesTheXmlError) {
  std::optional<platform::Error> error;
  ASSERT_FALSE(parse("<MPD><oops></MPD>", 1, false, &error));
  ASSERT_TRUE(error);
  // The description is the fixed XML-parser text; the parser's own message sits in userInfo under
  // kQNVXmlErrorKey, as a dictionary.
  EXPECT_EQ(error->localizedDescription(), kQNVXmlParserErrorDescription);
  const platform::Value* details = error->userInfo().find(kQNVXmlErrorKey);
  ASSERT_NE(details, nullptr);
  EXPECT_NE(details->asDictionary().find("message"), nullptr);
  const platform::Value* where = error->userInfo().find(kQNVMpdErrorPlaceKey);
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->asString().rfind("line 1, column ", 0), 0U) << where->asString();
}

// A repeat count that reads as zero, whether padded, with a decimal point or with a minus sign, is
// no repeat and leaves one entry. RefusedManifests refuses counts of 4, empty and -1.
TEST(QNVMediaPresentationDescription, RepeatCountZeroIsNoRepeat) {
  for (const char* count : {"0", " 0 ", "0.0", "-0"}) {
    const auto mpd = parse(mpdDocument(adaptationSet(segmentTemplateRepresentation(
        "v", "video/mp4", 1, std::string("<S t=\"0\" d=\"1000\" r=\"") + count + "\"/>"))));
    ASSERT_TRUE(mpd) << count;
    EXPECT_EQ(mpd->videoTracks()[0].timelineEntries()->size(), 1U) << count;
  }
}

}  // namespace
}  // namespace plexora

namespace plexora {
namespace {

// The view's length, INT_MAX + 1, runs far past the 6 bytes behind it. The test passes only if the
// size refuses the input before any byte is touched, and the size is one beyond what libxml2's int
// length can hold.
TEST(QNVMediaPresentationDescription, SizeBeyondLibxmlIntIsRefusedBeforeReading) {
  // The view claims more bytes than it holds: the size alone must refuse it,
  // before anything is read or narrowed to libxml2's int.
  const std::string small = "<MPD/>";
  // The cast to size_t before adding 1 keeps INT_MAX + 1 from overflowing int.
  const std::string_view huge(small.data(), static_cast<size_t>(INT_MAX) + 1);
  std::optional<platform::Error> error;
  // Called directly, with no manifest URL, since the size check needs none.
  EXPECT_FALSE(QNVMediaPresentationDescription::presentationDescriptionWithContentsOfXml(huge, std::nullopt, 1, false,
                                                                                         &error));
  ASSERT_TRUE(error);
  // An MPD-domain kQNVMpdErrorTooLarge is expected, not the XML parser's domain and code.
  EXPECT_EQ(error->domain(), kQNVMpdErrorDomain);
  EXPECT_EQ(error->code(), kQNVMpdErrorTooLarge);
}

}  // namespace
}  // namespace plexora

namespace plexora {
namespace {

// Undecodable input must not make libxml2 print anything to standard error; the manifest is still
// refused, with an error.
TEST(QNVMediaPresentationDescription, HostileBytesLeaveStandardErrorAlone) {
  // Bytes its declared encoding cannot convert.
  const std::string bytes = std::string("<?xml version=\"1.0\" encoding=\"SHIFT_JIS\"?><MPD>\x81") +
                            std::string(2, '\0') + "\x03</MPD>";
  ::testing::internal::CaptureStderr();
  // Filled with whatever refusal the reader reports.
  std::optional<platform::Error> error;
  EXPECT_FALSE(QNVMediaPresentationDescription::presentationDescriptionWithContentsOfXml(bytes, std::nullopt, 1, false,
                                                                                         &error));
  // GetCapturedStderr returns everything written since CaptureStderr, which must be nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace plexora

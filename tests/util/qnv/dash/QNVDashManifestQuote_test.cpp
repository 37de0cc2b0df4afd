// Manifest text in log lines: ids, quality labels, mime types and URLs a
// manifest names reach the log only as the messages quote them, up to their
// first control character and at most 64 bytes, so that no manifest puts a
// line of its own into the log or swamps a line. Each table row gives every
// piece of manifest text one hostile value; the reader, the bit rate
// selector, the playlist loader and the asset then log what they log of it.
// The one exception is the loader's dump of a manifest it could not use,
// which shows the document whole: escaped, so that it stays one line.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/qnv/QNVExpectedSoftAssertions.h"
#include "platform/foundation/Utf8.h"
#include "util/RuntimeTestSupport.h"
#include "util/qnv/dash/DashAssetUnitFixture.h"
#include "util/qnv/dash/DashLoaderFixture.h"
#include "util/qnv/dash/DashMediaBytes.h"
#include "util/qnv/dash/QNVAdaptiveBitrateSelector.h"
#include "util/qnv/dash/QNVDashAssetDataPathTestAccess.h"
#include "util/qnv/dash/QNVDashManifestFixtures.h"
#include "util/qnv/dash/QNVDashManifestQuote.h"
#include "util/qnv/dash/QNVDashManifestText.h"
#include "util/qnv/dash/QNVMediaPresentationDescription.h"

namespace plexora {
namespace {

using testing::adaptationSet;
using testing::onQueue;
using testing::mpdDocument;
using testing::RuntimeLogCapture;
using testing::timelineOf;

// One piece of manifest text: as the manifest writes it and as it reads.
struct QuoteHostileText {
  const char* name;
  std::string written;
  std::string read;
};

const std::string kQuoteLongText = std::string(63, 'v') + "\xC3\xA9" + std::string(300, 'w');

const std::vector<QuoteHostileText>& quoteHostileTexts() {
  static const std::vector<QuoteHostileText> texts = {
      {"a newline", "v&#10;FORGED: injected", "v\nFORGED: injected"},
      {"a carriage return", "v&#13;FORGED: injected", "v\rFORGED: injected"},
      {"a C1 control", "v&#133;FORGED: injected",
       "v\xC2\x85"
       "FORGED: injected"},
      {"DEL", "v&#127;FORGED: injected",
       "v\x7F"
       "FORGED: injected"},
      {"over-long", kQuoteLongText, kQuoteLongText},
  };
  return texts;
}

// A URL path a manifest names, longer than a message quotes.
const std::string kQuoteLongPath = "/" + std::string(300, 'u') + ".mpd";

// Whether the line was logged by the DASH units, which read the manifest.
bool quoteDashLine(const std::string& line) {
  for (const char* unit : {"/QNVDash", "/QNVMediaPresentationDescription:", "/QNVAdaptiveBitrateSelector:"}) {
    if (line.find(unit) != std::string::npos) return true;
  }
  return false;
}

// The C0 and C1 controls and DELs in `line`.
size_t quoteControlCount(const std::string& line) {
  size_t controls = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    const bool c1 = byte == 0xC2 && at + 1 < line.size() && static_cast<unsigned char>(line[at + 1]) < 0xA0;
    controls += byte < 0x20 || byte == 0x7F || c1 ? 1 : 0;
  }
  return controls;
}

// `line` is one line of text, free of control bytes, and holds no manifest
// text past what a quote keeps.
void expectQuotedLine(const std::string& line) {
  EXPECT_EQ(quoteControlCount(line), 0U) << "a control byte in: " << line;
  EXPECT_EQ(line.find("FORGED"), std::string::npos) << line;
  EXPECT_EQ(line.find(kQuoteLongText.substr(0, 65)), std::string::npos) << "unbounded: " << line;
  EXPECT_EQ(line.find(std::string(65, 'u')), std::string::npos) << "unbounded: " << line;
}

// Every line the DASH units logged is quoted; each of `expected` was logged.
void expectQuotedLines(const RuntimeLogCapture& log, const std::vector<std::string>& expected) {
  for (const std::string& part : expected) EXPECT_TRUE(log.contains(part)) << "no line holds: " << part;
  for (const std::string& line : log.lines()) {
    if (quoteDashLine(line)) expectQuotedLine(line);
  }
}

// The reasons of soft assertions, which a debugger's log shows, the same;
// each of `expected` was given.
void expectQuotedReasons(const testing::QNVExpectedSoftAssertions& assertions,
                         const std::vector<std::string>& expected) {
  for (const std::string& part : expected) EXPECT_TRUE(assertions.sawReason(part)) << "no reason holds: " << part;
  for (const std::string& reason : assertions.reasons()) expectQuotedLine(reason);
}

// A video or audio representation of a $Time$ template whose URLs do not
// name it, labelled `label`.
std::string quoteTemplateRepresentation(const std::string& id, const std::string& label, const std::string& mime,
                                        int bandwidth, const std::string& timeline, const std::string& extra = "") {
  return "<Representation id=\"" + id + "\" OVQualityLabel=\"" + label + "\" mimeType=\"" + mime + "\" bandwidth=\"" +
         std::to_string(bandwidth) + "\">" + extra +
         "<SegmentTemplate timescale=\"1000\" initialization=\"init.mp4\" media=\"seg-$Time$.m4s\"><SegmentTimeline>" +
         timeline + "</SegmentTimeline></SegmentTemplate></Representation>";
}

// A fetcher that only answers which URLs it holds already.
class QuotePrefetchedUrls final : public QNVAssetResourceLoaderDelegate {
 public:
  void resourceLoaderLoadRequest(const std::shared_ptr<QNVAssetResourceLoader>&,
                                 const std::shared_ptr<QNVAssetResourceLoadingRequest>&) override {}
  void resourceLoaderCancelLoadingRequest(const std::shared_ptr<QNVAssetResourceLoader>&,
                                          const std::shared_ptr<QNVAssetResourceLoadingRequest>&) override {}
  bool resourceLoaderHasPrefetchedDataForUrl(const std::shared_ptr<QNVAssetResourceLoader>&,
                                             const platform::URL&) override {
    return true;
  }
};

class QuoteFixedBandwidth final : public QNVBandwidthProvider {
 public:
  int64_t downloadBandwidthQuality() const override { return 3; }
  double downloadBandwidthEstimateBitsPerSecond() const override { return 10; }
  double downloadLatencyInSecond() const override { return 0; }
};

// The reader's and the selector's lines: a mime type it does not play,
// the prefetched representations of an on-demand and a live presentation,
// and the qualities the selector weighs, chooses and filters.
TEST(QNVDashManifestQuote, ReaderAndSelectorLogLinesQuoteManifestText) {
  const std::optional<platform::URL> mpdUrl = platform::URL::parse("http://h.test/vod/manifest.mpd");
  for (const QuoteHostileText& text : quoteHostileTexts()) {
    SCOPED_TRACE(text.name);
    RuntimeLogCapture log;
    testing::QNVExpectedSoftAssertions testOverrides;
    const std::string& w = text.written;
    const std::string& r = text.read;

    const auto onDemand = QNVMediaPresentationDescription::presentationDescriptionWithContentsOfXml(
        mpdDocument(adaptationSet(testing::segmentBaseRepresentation(w, "video/mp4", 640, 360, 2, "v.mp4") +
                                  testing::segmentBaseRepresentation("x", w, 640, 360, 1, "x.mp4"))),
        mpdUrl, 100, false, nullptr);
    ASSERT_TRUE(onDemand);
    const auto live = QNVMediaPresentationDescription::presentationDescriptionWithContentsOfXml(
        mpdDocument(adaptationSet(quoteTemplateRepresentation(w, w, "video/mp4", 2, timelineOf(0, 2000, 2)) +
                                  quoteTemplateRepresentation("x", "x", "video/mp4", 1, timelineOf(0, 2000, 2))),
                    "type=\"dynamic\""),
        mpdUrl, 100, false, nullptr);
    ASSERT_TRUE(live);
    ASSERT_EQ(live->videoTracks().front().representationId(), r);

    auto resourceLoader = std::make_shared<QNVAssetResourceLoader>();
    const auto fetcher = std::make_shared<QuotePrefetchedUrls>();
    resourceLoader->setDelegate(fetcher, platform::DispatchQueue::main(), std::nullopt, std::nullopt, std::nullopt);
    QNVAdaptiveBitrateSelector highest(kQNVAbrSelectorTypeHighest, 0, QNVAbrParameters{}, nullptr, 1);
    EXPECT_NE(highest.ifAvailableSelectPrefetchedVideoTrackFromMpd(*onDemand, resourceLoader), nullptr);
    EXPECT_NE(highest.ifAvailableSelectPrefetchedVideoTrackFromMpd(*live, resourceLoader), nullptr);
    EXPECT_NE(highest.selectVideoTrackFromList(live->videoTracks()), nullptr);

    // The hostile quality after a lower one, and after one above the
    // bandwidth's share.
    QNVAdaptiveBitrateSelector bandwidth(kQNVAbrSelectorTypeBandwidth, 0, QNVAbrParameters{0.5},
                                         std::make_shared<QuoteFixedBandwidth>(), 1);
    const QNVRepresentationPropertiesById weighed = {
        {r, QNVDashRepresentationProperties(r, 2, r, 640, 360)},
        {"low", QNVDashRepresentationProperties("low", 1, "low", 640, 360)},
        {"high", QNVDashRepresentationProperties("high", 8, "high", 640, 360)}};
    EXPECT_EQ(bandwidth.selectRepresentationIdFromMetadata(weighed, {"low", r}, "low"), r);
    EXPECT_EQ(bandwidth.selectRepresentationIdFromMetadata(weighed, {"high", r}, "high"), r);

    // A screen smaller than the hostile quality: filtered down to one that
    // still covers it.
    QNVAdaptiveBitrateSelector screen(kQNVAbrSelectorTypeHighest, kQNVAbrFilterScreenResolution, QNVAbrParameters{},
                                      nullptr, 1);
    screen.forTestingOverrideScreenWidth(640, 360);
    const QNVRepresentationPropertiesById screened = {
        {r, QNVDashRepresentationProperties(r, 2, r, 1920, 1080)},
        {"fits", QNVDashRepresentationProperties("fits", 1, "fits", 640, 360)}};
    EXPECT_EQ(screen.selectRepresentationIdFromMetadata(screened, {r, "fits"}, r), "fits");

    // A byte range that is none, and qualities without their properties.
    EXPECT_EQ(QNVRangeFromStartToEndString(r).length, 0U);
    EXPECT_TRUE(highest.selectRepresentationIdFromMetadata({}, {r, "y"}, r));

    expectQuotedLines(log, {"Unrecognized mime type: v", "unexpected format for string:v",
                            "Selecting DASH VOD quality we've already prefetched, rep_id:v",
                            "Selecting DASH Live quality we've already prefetched, rep_id:v", "Selected quality:v",
                            "Selected higher quality:v", "Selected lower quality:v",
                            "Screen resolution filter reducing quality from v"});
    expectQuotedReasons(testOverrides, {"Property data unavailable for selected representation: v"});
  }
}

// A whole document escaped: every byte is kept, each control and each byte
// of no well-formed character written as an escape, a backslash doubled.
TEST(QNVDashManifestQuote, EscapedTextKeepsEveryByteOnOneLine) {
  const struct {
    const char* name;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"characters of one to four bytes", "id=\"v\" caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC",
       "id=\"v\" caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
      {"a line feed", "a\nFORGED: injected", "a\\u000AFORGED: injected"},
      {"a carriage return and a tab", "a\r\tb", "a\\u000D\\u0009b"},
      {"NUL", std::string("a\0b", 3), "a\\u0000b"},
      {"DEL", "a\x7F"
              "b",
       "a\\u007Fb"},
      {"a C1 control", "a\xC2\x85"
                       "b",
       "a\\u0085b"},
      {"a backslash before what spells an escape", "a\\u000Ab", "a\\\\u000Ab"},
      {"a byte that starts no character", "a\xFF"
                                          "b",
       "a\\xFFb"},
      {"a character cut short by the end", "a\xC3", "a\\xC3"},
      {"a character cut short by ASCII", "\xE2\x82"
                                         "a",
       "\\xE2\\x82a"},
      {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"longer than a quote", std::string(300, 'w') + "\n", std::string(300, 'w') + "\\u000A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string escaped = QNVDashEscapedManifestText(c.text);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_TRUE(platform::isValidUTF8(escaped));
  }
}

// A URL an error names: whole within the bound; a longer one by its start
// and its end (the file name that tells one request from another), within
// the same bound, each cut before a character; a long query by its end,
// after the file name's; up to a control character, as any quote.
TEST(QNVDashManifestQuote, QuotedUrlKeepsTheEndOfALongOne) {
  const std::string host = "https://cdn.example.net/";
  const std::string path = std::string(120, 'p');
  const std::string query = "?token=" + std::string(100, 'q');
  const struct {
    const char* name;
    std::string url;
    std::string quoted;
  } cases[] = {
      {"short", host + "seg-0-30720.m4s", host + "seg-0-30720.m4s"},
      {"exactly the bound", host + std::string(64 - host.size(), 'p'), host + std::string(64 - host.size(), 'p')},
      {"one byte over the bound", host + std::string(25, 'p') + "/seg-0-30720.m4s",
       host.substr(0, 24) + "\xE2\x80\xA6" + std::string(21, 'p') + "/seg-0-30720.m4s"},
      {"long", host + path + "/seg-0-30720.m4s?token=abc",
       host.substr(0, 24) + "\xE2\x80\xA6" + std::string(11, 'p') + "/seg-0-30720.m4s?token=abc"},
      // A two-byte character across each cut is left out whole.
      {"characters across the cuts", std::string(23, 'h') + "\xC3\xA9" + path + "\xC3\xA9" + std::string(36, 't'),
       std::string(23, 'h') + "\xE2\x80\xA6" + std::string(36, 't')},
      {"a control character", host + "seg\nFORGED: injected", host + "seg"},
      {"a long one up to its control character", host + path + "/seg-0-0.m4s\r\nFORGED: injected",
       host.substr(0, 24) + "\xE2\x80\xA6" + std::string(25, 'p') + "/seg-0-0.m4s"},
      {"a long query after the file name", host + "v1/seg-0-30720.m4s" + query,
       host + "\xE2\x80\xA6/seg-0-30720.m4s\xE2\x80\xA6" + std::string(18, 'q')},
      {"a long query after a long path", host + path + "/seg-0-30720.m4s" + query,
       host + "\xE2\x80\xA6/seg-0-30720.m4s\xE2\x80\xA6" + std::string(18, 'q')},
      // Of a long file name, its end: the query's keeps its share.
      {"a long query after a long file name", host + "v1/" + std::string(40, 'n') + ".m4s" + query,
       host + "\xE2\x80\xA6" + std::string(22, 'n') + ".m4s\xE2\x80\xA6" + std::string(8, 'q')},
      {"a long query without a path", host + query, host + "\xE2\x80\xA6" + std::string(37, 'q')},
      {"characters across the cuts of a long query",
       host + "v1/" + std::string(40, 'n') + "\xC3\xA9" + std::string(25, 'n') + "?" + std::string(50, 'q') +
           "\xC3\xA9" + std::string(7, 'q'),
       host + "\xE2\x80\xA6" + std::string(25, 'n') + "\xE2\x80\xA6" + std::string(7, 'q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string quoted = QNVDashQuotedUrl(c.url);
    EXPECT_EQ(quoted, c.quoted);
    EXPECT_LE(quoted.size(), 64U);
    EXPECT_TRUE(platform::isValidUTF8(quoted));
  }
}

class QNVDashManifestQuoteLoaderTest : public testing::DashLoaderFixture {
 protected:
  void serve(const std::string& manifest, const std::string& path = "/live.mpd") {
    server_.on(path, testserver::Response::text(200, manifest));
  }
};

// The loader's lines: a switch of the video and of the audio representation
// with their quality labels, the representation's own manifest URL, and a
// live timeline gone back in time, with that URL.
TEST_F(QNVDashManifestQuoteLoaderTest, LoaderLogLinesQuoteManifestText) {
  const std::string manifestUrl =
      "<OVRepresentationMPDURL>" + server_.url(kQuoteLongPath) + "</OVRepresentationMPDURL>";
  for (const QuoteHostileText& text : quoteHostileTexts()) {
    SCOPED_TRACE(text.name);
    RuntimeLogCapture log;
    const std::string& w = text.written;
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    const std::string timeline = timelineOf(0, 2000, 4);
    serve(mpdDocument(adaptationSet(quoteTemplateRepresentation(w, w, "video/mp4", 2, timeline) +
                                    quoteTemplateRepresentation("v2", "v2", "video/mp4", 1, timeline) +
                                    quoteTemplateRepresentation("m", "m", w, 3, timeline)) +
                          adaptationSet(quoteTemplateRepresentation(w, w, "audio/mp4", 1, timeline)),
                      "type=\"dynamic\""));
    QNVDashPlaylistLoaderSettings settings;
    settings.segmentsFromEndToStartPrefetch = 100;
    settings.segmentsFromEndToStartUpdate = 100;
    makeLoader("/live.mpd", settings);
    forceUpdate();
    ASSERT_EQ(data_->representationId, text.read) << failureText();
    // The labels the asset's details report.
    const std::string labels = data_->availableQualities.value_or("");
    EXPECT_EQ(labels.find_first_of("\n\r\x7F"), std::string::npos) << labels;
    EXPECT_EQ(labels.find(kQuoteLongText.substr(0, 65)), std::string::npos) << labels;
    // The chosen representations leave the presentation.
    serve(mpdDocument(adaptationSet(quoteTemplateRepresentation("v2", "v2", "video/mp4", 1, timeline, manifestUrl)) +
                          adaptationSet(quoteTemplateRepresentation("a2", "a2", "audio/mp4", 1, timeline)),
                      "type=\"dynamic\""));
    forceUpdate();
    ASSERT_EQ(data_->representationId, "v2") << failureText();
    // From its own URL the representation's timeline goes back in time on
    // three refreshes in a row.
    const std::string back = timelineOf(0, 2000, 1);
    serve(mpdDocument(adaptationSet(quoteTemplateRepresentation("v2", "v2", "video/mp4", 1, back)) +
                          adaptationSet(quoteTemplateRepresentation("a2", "a2", "audio/mp4", 1, back)),
                      "type=\"dynamic\""),
          kQuoteLongPath);
    for (int refresh = 0; refresh < 3; ++refresh) forceUpdate();
    EXPECT_TRUE(delegate_->failures().empty()) << failureText();

    expectQuotedLines(log,
                      {"Unrecognized mime type: v", "Switching representationId mid-stream from representationId:v",
                       "->v2 qualityLabel:v", "->a2", "Switching to representation-specific MPD URL:http",
                       "timestamp reset! mpdURL:http"});
    onQueue([this] { loader_.reset(); });
  }
}

// A comment that writes a log line of its own, with a carriage return, a
// tab and bytes of no UTF-8 character (the document is Latin-1, so that the
// reader takes them), as the dump shows it.
const std::string kDumpForgery = "<!-- a\nFORGED: injected\r\tx\xFF\xFE -->";
const std::string kDumpForgeryEscaped = "<!-- a\\u000AFORGED: injected\\u000D\\u0009x\\xFF\\xFE -->";
const std::string kDumpDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

std::string dumpManifest(const std::string& period, const std::string& attributes = "") {
  return kDumpDeclaration + "\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " + attributes + ">\n" + kDumpForgery +
         "\n<Period>" + period + "</Period>\n</MPD>";
}

// The loader's dump of a manifest it could not use, for each reason it is
// reached (a manifest of no video type is refused by the reader before the
// loader could find it): one line, the document whole in it, escaped.
TEST_F(QNVDashManifestQuoteLoaderTest, RefusedManifestDumpIsWholeOnOneLine) {
  const std::string timeline = timelineOf(0, 2000, 2);
  const std::string video = quoteTemplateRepresentation("v", "v", "video/mp4", 1, timeline);
  const struct {
    const char* name;
    std::string manifest;
    const char* message;
  } cases[] = {
      {"unreadable XML", dumpManifest(adaptationSet(video) + "<AdaptationSet>"), "Failed to parse MPD"},
      {"refused by the reader",
       dumpManifest(adaptationSet(
           testing::segmentTemplateRepresentation("v", "video/mp4", 1, timeline, "", "$Number$.m4s"))),
       "Failed to parse MPD"},
      {"no video track", dumpManifest(adaptationSet(quoteTemplateRepresentation("a", "a", "audio/mp4", 1, timeline))),
       "No video track for non-fragmented mpd"},
      {"timelines out of alignment",
       dumpManifest(adaptationSet(video) +
                        adaptationSet(quoteTemplateRepresentation("a", "a", "audio/mp4", 1, timelineOf(0, 2000, 3))),
                    "type=\"dynamic\""),
       "MPD timelines are out of alignment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeLogCapture log;
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    serve(c.manifest);
    QNVDashPlaylistLoaderSettings settings;
    settings.segmentsFromEndToStartPrefetch = 100;
    settings.segmentsFromEndToStartUpdate = 100;
    makeLoader("/live.mpd", settings);
    forceUpdate();

    const std::string dumped = std::string(c.message) + ", mpd: ";
    std::vector<std::string> dumps;
    for (const std::string& line : log.lines()) {
      if (line.find(dumped) != std::string::npos) dumps.push_back(line);
    }
    ASSERT_EQ(dumps.size(), 1U) << "lines holding: " << dumped;
    const std::string& line = dumps.front();
    EXPECT_EQ(quoteControlCount(line), 0U) << "control bytes in: " << line;
    EXPECT_TRUE(platform::isValidUTF8(line)) << line;
    // From its first line to its last element.
    EXPECT_NE(line.find(dumped + kDumpDeclaration + "\\u000A<MPD"), std::string::npos) << line;
    EXPECT_NE(line.find(kDumpForgeryEscaped), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("</Period>\\u000A</MPD>")) << line;
    onQueue([this] { loader_.reset(); });
  }
}

class QNVDashManifestQuoteAssetTest : public testing::DashAssetUnitFixture {};

// The asset's lines: its description, which names the representations
// playing and fetched, the choice of the fetched one, headers that wait for
// data, seeks, and the lookups of what a representation lacks; and the
// details it reports of the quality played.
TEST_F(QNVDashManifestQuoteAssetTest, AssetLogLinesQuoteManifestText) {
  const std::vector<uint8_t> video = testing::readDashMedia("base/rep-0.mp4");
  const std::vector<uint8_t> audio = testing::readDashMedia("base/rep-2.mp4");
  for (const QuoteHostileText& text : quoteHostileTexts()) {
    SCOPED_TRACE(text.name);
    RuntimeLogCapture log;
    const std::string& r = text.read;
    std::string details;
    testing::QNVExpectedSoftAssertions assertions;
    onQueue([&] {
      makeAsset();
      parsePlaylist(kQNVDashVideoTypeFragmented,
                    {testing::representation(r, r, 300'000), testing::representation("x", "x", 100'000)}, r);
      playlist().audioRepresentationId = r;
      playlist().containsAudioTrack = true;
      playlist().addFragmentedInitializationLength(897, r, kQNVVideoTrack);
      playlist().addFragmentedInitializationLength(833, r, kQNVAudioTrack);
      addTimeline(kQNVVideoTrack, 1, 2, 0, {"x"});
      access_->selectRepresentationForTrack(kQNVVideoTrack);
      access_->selectRepresentationForTrack(kQNVVideoTrack);
      EXPECT_FALSE(asset_->seekToPosition(platform::MediaTime::make(1, 1)));

      QNVDashAssetDataPathTestAccess data(*asset_);
      asset_->downloadTrackerForTrack(kQNVVideoTrack)
          ->setRequest(std::make_shared<QNVLoadingRequest>(nullptr, nullptr,
                                                           platform::URLRequest("http://127.0.0.1/v.mp4"), nullptr),
                       0, 500, r);
      data.receive(kQNVVideoTrack, r, testing::slice(video, 0, 500), 0);
      data.receive(kQNVAudioTrack, r, testing::slice(audio, 0, 500), 0);
      access_->addParsedRepresentation(kQNVVideoTrack, r, 3, 5000, 1000, 1000);
      access_->setFetchingRepresentation(kQNVVideoTrack, r);
      access_->setFetchingRepresentation(kQNVAudioTrack, r);
      access_->setParsedHeadersForEachTrack(true);
      EXPECT_FALSE(asset_->seekToPosition(platform::MediaTime::make(1, 1)));

      EXPECT_FALSE(playlist().timelineEntries(kQNVVideoTrack)[0]->getUrlForRepresentation(r));
      EXPECT_GT(playlist().bitrateForRepresentation(r + "2", kQNVVideoTrack), 0U);
      EXPECT_FALSE(playlist().fragmentedUrlForRepresentation(r + "2", kQNVVideoTrack));
      EXPECT_EQ(playlist().fragmentedInitializationLengthForRepresentation(r + "2", kQNVVideoTrack), 0U);
      access_->setPlaybackRepresentation(r);
      details = asset_->debugDetails();
      access_.reset();
      asset_.reset();
    });
    EXPECT_EQ(details.find_first_of("\n\r\x7F"), std::string::npos) << details;
    EXPECT_EQ(details.find(kQuoteLongText.substr(0, 65)), std::string::npos) << details;

    expectQuotedLines(
        log, {"using representation selected at parse: v", "Switching fetch quality from (null) to v",
              "using same fetch quality: v", "rep:(null)/v",
              "Not enough data to finish moov parse for track:0, representationId:v",
              "Not enough data to finish moov parse for track:1, representationId:v",
              "seek with unparsed audio headers for repId:v", "getUrlForRepresentation returning nil for rep:v",
              "no properties for representation:v", "have:v"});
    EXPECT_EQ(assertions.reasons().size(), 2U);
    expectQuotedReasons(assertions, {"no url for representation:v", "no number for representation:v", "have:v"});
  }
}

}  // namespace
}  // namespace plexora

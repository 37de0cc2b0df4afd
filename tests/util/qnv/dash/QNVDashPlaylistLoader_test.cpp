/*
 * Drives the DASH playlist loader against a loopback server on a manual clock. Each test serves
 * generated MPD text, builds a loader through DashLoaderFixture, and triggers fetches with
 * forceUpdate or by ticking the refresh timer. It then reads the shared playlist data on the
 * media-state queue, along with the updates, warnings and failures that the recording delegate
 * counts. Data and delegate are replaced before each case in a loop, so every count starts from
 * zero. Many expectations match the loader's log and description text verbatim, so a change of
 * wording fails them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/Dates.h"
#include "support/qnv/QNVExpectedSoftAssertions.h"
#include "testserver/DashLiveManifest.h"
#include "util/qnv/asset/QNVMp4AtomManager.h"
#include "util/qnv/dash/DashLoaderFixture.h"
#include "util/qnv/dash/QNVDashManifestFixtures.h"
#include "util/qnv/dash/QNVDashPlaylistLoader.h"

namespace plexora {
namespace {

using testing::adaptationSet;
using testing::DashLoaderFixture;
using testing::mpdDocument;
using testing::onQueue;
using testing::segmentBaseRepresentation;
using testing::segmentTemplateRepresentation;
using testing::timelineOf;

// A live manifest: one video representation per id and one audio, 2 s
// segments (timescale 1000) starting at the given seconds.
std::string liveManifest(int64_t firstSecond, int count, const std::vector<std::string>& videoIds = {"v1"},
                         bool withAudio = true, const std::string& attributes = "type=\"dynamic\"") {
  // timelineOf takes a start and a duration in milliseconds, matching the timescale of 1000. For
  // example, firstSecond 4 with count 5 gives segments starting at 4, 6, 8, 10 and 12 s.
  const std::string timeline = timelineOf(static_cast<uint64_t>(firstSecond) * 1000, 2000, count);
  std::string video;
  // Every video id shares one timeline and one bandwidth, so the ids differ only in their URLs.
  for (const auto& id : videoIds) video += segmentTemplateRepresentation(id, "video/mp4", 500000, timeline);
  std::string body = adaptationSet(video);
  // Audio uses the same timeline as video, so by default the two tracks pair segment for segment.
  if (withAudio) body += adaptationSet(segmentTemplateRepresentation("a1", "audio/mp4", 64000, timeline));
  return mpdDocument(body, attributes);
}

// Targets of 100 segments from the end lie far beyond any manifest here. A first load therefore
// stays short of them and the refresh timer keeps running; tests that want the loader to stop
// lower these targets.
QNVDashPlaylistLoaderSettings liveSettings() {
  QNVDashPlaylistLoaderSettings settings;
  settings.segmentsFromEndToStartPrefetch = 100;
  settings.segmentsFromEndToStartUpdate = 100;
  return settings;
}

class QNVDashPlaylistLoaderTest : public DashLoaderFixture {
 protected:
  // Serves `manifest` as the live manifest from now on.
  void serve(const std::string& manifest, const std::string& path = "/live.mpd") {
    // Replaces the handler for the path, so the next fetch, whether forced or timed, gets the new
    // text.
    server_.on(path, testserver::Response::text(200, manifest));
  }
  // The data is read on the media-state queue, where the loader writes it.
  std::vector<double> videoStarts() {
    std::vector<double> starts;
    onQueue([&] {
      for (const auto& entry : data_->timelineEntries(kQNVVideoTrack)) starts.push_back(entry->range().start.seconds());
    });
    return starts;
  }
  // The live playlist loaded; short of its prefetch target, it refreshes.
  void startLive(const std::string& manifest, QNVDashPlaylistLoaderSettings settings = liveSettings()) {
    serve(manifest);
    makeLoader("/live.mpd", settings);
    forceUpdate();
    ASSERT_EQ(delegate_->updates.load(), 1) << failureText();
  }
};

// A URL ending in .xml and a cap lower than the count kept after capping are both warned about
// when the loader is made. Loading still succeeds and holds all 3 segments.
TEST_F(QNVDashPlaylistLoaderTest, WarnsAboutTheUrlAndTheSettingsButStillWorks) {
  serve(liveManifest(0, 3), "/live.xml");
  auto settings = liveSettings();
  settings.unfetchedSegmentCap = 2;
  settings.unfetchedSegmentsAfterCap = 5;
  makeLoader("/live.xml", settings);
  EXPECT_TRUE(log_.contains("MPD url does not end in .mpd: " + server_.url("/live.xml")));
  EXPECT_TRUE(log_.contains("Expected the cap number to not be lower than number after capping."));
  forceUpdate();
  EXPECT_EQ(delegate_->updates.load(), 1);
  EXPECT_EQ(held(kQNVVideoTrack), 3U);

  QNVDashPlaylistData other;
  // A URL in which .mpd is followed by more text gets no warning.
  QNVDashPlaylistLoader::initWithMpdUrl(platform::URL::parse(server_.url("/x.mpd2")), "",
                                        std::make_shared<QNVDashPlaylistData>(), resourceLoader_, selector_, settings);
  EXPECT_FALSE(log_.contains("does not end in .mpd: " + server_.url("/x.mpd2")));
  // With neither a URL nor manifest text given, the loader logs that it got neither.
  QNVDashPlaylistLoader::initWithMpdUrl(std::nullopt, "", std::make_shared<QNVDashPlaylistData>(), resourceLoader_,
                                        selector_, settings);
  EXPECT_TRUE(log_.contains("Expected one of mpdUrl,mpdData but got neither"));
}

TEST_F(QNVDashPlaylistLoaderTest, PushParametersOfFirstAndLaterFetches) {
  const struct {
    const char* path;
    const char* firstQuery;
  } cases[] = {{"/live.mpd", "_nc_p_n=3&_nc_p_o=5"}, {"/live.mpd?tok=1", "tok=1&_nc_p_n=3&_nc_p_o=5"}};
  // The requests are cleared and the data replaced for each case, so requests[0] is this case's
  // first fetch and it starts with an empty timeline.
  for (const auto& c : cases) {
    server_.clearRequests();
    serve(liveManifest(10, 4), "/live.mpd");
    auto settings = liveSettings();
    settings.pushInitialSegmentCount = 3;
    settings.pushContinuousSegmentCount = 2;
    settings.segmentsFromEndToStartUpdate = 5;
    data_ = std::make_shared<QNVDashPlaylistData>();
    makeLoader(c.path, settings);
    forceUpdate();
    fetchOnce([this] { loader_->forcePlaylistUpdate(); });
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2U);
    // The first fetch sends pushInitialSegmentCount as _nc_p_n (3) and
    // segmentsFromEndToStartUpdate as _nc_p_o (5). Any query already in the URL comes first.
    EXPECT_EQ(requests[0].query, c.firstQuery);
    // The start of the last held video segment (16 s in ms) names where the
    // server should continue.
    EXPECT_NE(requests[1].query.find("_nc_p_n=2&_nc_p_ts=16000&_nc_p_o=5"), std::string::npos) << requests[1].query;
    // No representation ids are sent on this route, though the /dash-abr/ route below does send
    // them.
    EXPECT_EQ(requests[1].query.find("_nc_p_rid"), std::string::npos);
  }
}

// The id is XML-escaped in the manifest, so the id the loader reads is v 1&x=2. In the query a
// space becomes +, & becomes %26 and = becomes %3D, giving v+1%26x%3D2.
TEST_F(QNVDashPlaylistLoaderTest, AbrUrlsNameTheRepresentationsPercentEncoded) {
  const std::string timeline = timelineOf(0, 2000, 2);
  // The id would make no initialization URL (a blank in a URL), which
  // refuses the manifest: the initialization is named without it.
  std::string video = segmentTemplateRepresentation("v 1&amp;x=2", "video/mp4", 1, timeline);
  const std::string initialization = "init-v 1&amp;x=2.mp4";
  // Swaps only the initialization name and keeps the media URLs as the template made them.
  video.replace(video.find(initialization), initialization.size(), "init-v1.mp4");
  serve(mpdDocument(adaptationSet(video) + adaptationSet(segmentTemplateRepresentation("a1", "audio/mp4", 1, timeline)),
                    "type=\"dynamic\""),
        "/dash-abr/live.mpd");
  auto settings = liveSettings();
  settings.pushContinuousSegmentCount = 1;
  makeLoader("/dash-abr/live.mpd", settings);
  forceUpdate();
  // The first fetch has an empty timeline: no parameters at all.
  EXPECT_EQ(server_.requests()[0].query, "");
  forceUpdate();
  const std::string query = server_.requests()[1].query;
  // The video id is sent as _nc_p_rid and is followed by the audio id as _nc_p_arid.
  EXPECT_NE(query.find("&_nc_p_rid=v+1%26x%3D2&_nc_p_arid=a1"), std::string::npos) << query;
  EXPECT_TRUE(delegate_->failures().empty()) << failureText();
}

// The first manifest holds 0 to 8 s. The second lists 4 to 12 s, which overlaps 4, 6 and 8 and
// adds only 10 and 12, for 7 entries. Audio merges the same way.
TEST_F(QNVDashPlaylistLoaderTest, LiveRefreshMergesNewEntriesOnTheManualClock) {
  startLive(liveManifest(0, 5));
  EXPECT_EQ(requestCount(), 1U);
  EXPECT_EQ(videoStarts(), (std::vector<double>{0, 2, 4, 6, 8}));

  serve(liveManifest(4, 5));
  tick();
  EXPECT_EQ(requestCount(), 2U);
  EXPECT_EQ(videoStarts(), (std::vector<double>{0, 2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(held(kQNVAudioTrack), 7U);
  EXPECT_EQ(loader_->consecutiveStaleUpdates(), 0);
  EXPECT_EQ(delegate_->updates.load(), 2);

  // Entries the manifest no longer lists stay; nothing is added twice.
  serve(liveManifest(10, 3));
  tick();
  EXPECT_EQ(videoStarts().size(), 8U);
  EXPECT_TRUE(delegate_->failures().empty());
}

TEST_F(QNVDashPlaylistLoaderTest, TwoTicksWithAFetchOutstandingIssueOneFetch) {
  startLive(liveManifest(0, 5));
  // The new response is held back for 30 s, so the fetch started by the first advance is still
  // outstanding during the two advances that follow.
  server_.on("/live.mpd", testserver::Response::text(200, liveManifest(0, 6), std::chrono::seconds(30)));
  const size_t before = requestCount();
  clock_->advance(1.0);
  ASSERT_TRUE(server_.waitForRequests(before + 1, testing::kRemoteWait));
  clock_->advance(1.0);
  clock_->advance(1.0);
  // The empty task waits on the media-state queue so that the checks see the state after the
  // queued ticks have run.
  onQueue([] {});
  EXPECT_EQ(requestCount(), before + 1);
  EXPECT_TRUE(outstanding());
  EXPECT_TRUE(log_.contains("Not updating playlist due to outstanding request"));
  server_.stop();
}

// Serving the same manifest again adds nothing, and each such refresh counts as stale. With a
// threshold of 2, the stream turns dry on the second stale refresh. liveManifest(2, 5) adds a
// segment at 10 s, which resets the count.
TEST_F(QNVDashPlaylistLoaderTest, StaleRefreshesMakeTheStreamDry) {
  auto settings = liveSettings();
  settings.staleMpdUpdatesThreshold = 2;
  startLive(liveManifest(0, 5), settings);
  EXPECT_FALSE(loader_->isStreamDry());
  tick();
  EXPECT_EQ(loader_->consecutiveStaleUpdates(), 1);
  EXPECT_FALSE(loader_->isStreamDry());
  tick();
  EXPECT_TRUE(loader_->isStreamDry());
  EXPECT_TRUE(log_.contains("Got 2 consecutive stale MPDs"));
  serve(liveManifest(2, 5));
  tick();
  EXPECT_EQ(loader_->consecutiveStaleUpdates(), 0);
  EXPECT_FALSE(loader_->isStreamDry());
}

TEST_F(QNVDashPlaylistLoaderTest, TimestampDropAndResetAreReported) {
  startLive(liveManifest(0, 5));
  // The held latest start is 8 s and the new latest is 4 s, so the drop warning carries a delta of
  // 4.0.
  serve(liveManifest(0, 3));
  tick();
  const auto warnings = delegate_->warnings();
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].domain(), kQNVDashPlaylistLoaderDomain);
  EXPECT_EQ(warnings[0].code(), kQNVDashWarningTimestampDrop);
  EXPECT_EQ(warnings[0].userInfo().find(kQNVDashDeltaKey)->asDouble(), 4.0);
  // Together with the first, these make three backward manifests in a row, and the third is
  // reported as a reset rather than a drop.
  tick();
  tick();
  EXPECT_EQ(delegate_->warningCodes().back(), kQNVDashWarningTimestampReset);
  // The reset names the held video time (8 s), not another track's.
  EXPECT_TRUE(log_.contains("timestamp reset! currentLatestTime:8.000000 newTime:4.000000"));
}

// After the 8-segment load, 20 segments run from 0 to 38 s. With 5 fetched, 15 are unfetched,
// which is above the cap of 10, so only the 3 newest unfetched are kept: indices 17 to 19,
// starting at 34 s. Audio is cut to 8 as well, although its own fetch index is 4.
TEST_F(QNVDashPlaylistLoaderTest, CappingKeepsTheFetchedAndTheNewestEntries) {
  auto settings = liveSettings();
  settings.unfetchedSegmentCap = 10;
  settings.unfetchedSegmentsAfterCap = 3;
  startLive(liveManifest(0, 8), settings);
  onQueue([this] {
    data_->videoFetchIndex = 5;
    data_->audioFetchIndex = 4;
  });
  serve(liveManifest(0, 20));
  tick();
  // 20 held, 5 fetched, 15 unfetched > 10: entries 5..16 dropped.
  EXPECT_EQ(held(kQNVVideoTrack), 8U);
  EXPECT_EQ(held(kQNVAudioTrack), 8U);
  EXPECT_EQ(loader_->unfetchedSegmentCapHitCount(), 1U);
  EXPECT_TRUE(log_.contains("segment capping dropped 12 segments"));
  const auto starts = videoStarts();
  EXPECT_EQ(starts[4], 8.0);
  EXPECT_EQ(starts[5], 34.0);
}

// With 20 video segments against 16 audio ones, capping is skipped: the cap hit count stays at 0,
// both tracks keep all they hold, and the count mismatch is warned about once.
TEST_F(QNVDashPlaylistLoaderTest, CappingSkipsUnbalancedTimelines) {
  auto settings = liveSettings();
  settings.unfetchedSegmentCap = 10;
  settings.unfetchedSegmentsAfterCap = 3;
  startLive(liveManifest(0, 4), settings);
  onQueue([this] { data_->videoFetchIndex = 5; });
  const std::string timeline = timelineOf(0, 2000, 20);
  serve(mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 1, timeline)) +
                        adaptationSet(segmentTemplateRepresentation("a1", "audio/mp4", 1, timelineOf(0, 2000, 16))),
                    "type=\"dynamic\""));
  tick();
  EXPECT_EQ(held(kQNVVideoTrack), 20U);
  EXPECT_EQ(held(kQNVAudioTrack), 16U);
  EXPECT_TRUE(log_.contains("Expected audio and video urls to have the same count."));
  EXPECT_TRUE(log_.contains("Timeline entries out of alignment for A/V"));
  EXPECT_EQ(loader_->unfetchedSegmentCapHitCount(), 0U);
  EXPECT_EQ(delegate_->warningCodes(), (std::vector<int64_t>{kQNVDashWarningTimelineCountMismatch}));
}

// The first manifest holds v1 at 0 and 2 s. The refresh lists v1 and v2 from 2 to 6 s, plus v3
// starting at 1 s. That start matches no held entry, so v3 joins none of them and the misalignment
// is logged.
TEST_F(QNVDashPlaylistLoaderTest, EveryRepresentationSharesTheHeldEntries) {
  serve(liveManifest(0, 2, {"v1"}, false));
  makeLoader("/live.mpd", liveSettings());
  loader_->forTestingEnableLiveMidstreamSwitch();
  forceUpdate();
  const std::string misaligned = segmentTemplateRepresentation("v3", "video/mp4", 1, "<S t=\"1000\" d=\"2000\"/>");
  serve(mpdDocument(
      adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 1, timelineOf(2000, 2000, 3)) +
                    segmentTemplateRepresentation("v2", "video/mp4", 1, timelineOf(2000, 2000, 3)) + misaligned),
      "type=\"dynamic\""));
  forceUpdate();
  EXPECT_EQ(videoStarts(), (std::vector<double>{0, 2, 4, 6}));
  onQueue([this] {
    const auto& video = data_->timelineEntries(kQNVVideoTrack);
    EXPECT_EQ(video[0]->availableRepresentations(), (std::vector<std::string>{"v1"}));
    // The entry at 0 s, which the refresh no longer lists, keeps only v1. The entries the refresh
    // lists also gain v2, whose URL at 6 s is seg-6000.
    EXPECT_EQ(video[1]->availableRepresentations(), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_EQ(video[3]->getUrlForRepresentation("v2")->absoluteString(), server_.url("/seg-6000.m4s"));
  });
  EXPECT_EQ(log_.count("Timelines may be misaligned: 0"), 2U);
}

// A segment listed twice in one manifest, or a timeline in units of
// nothing, is no timeline to merge: the reader refuses the manifest and the
// load fails saying why, holding nothing.
TEST_F(QNVDashPlaylistLoaderTest, ATimelineTheReaderRefusesFailsTheLoad) {
  const struct {
    const char* name;
    std::string representation;
    const char* description;
  } cases[] = {
      {"a segment listed twice",
       segmentTemplateRepresentation("v1", "video/mp4", 1,
                                     timelineOf(0, 2000, 2) + "<S t=\"2000\" d=\"2000\"/>" + timelineOf(4000, 2000, 1)),
       "SegmentTimeline S with a @t before the end of the S before it: S in Representation id=\"v1\", line 2"},
      {"a timescale of 0",
       segmentTemplateRepresentation("v1", "video/mp4", 1, timelineOf(0, 2000, 3), "", "seg-$Time$.m4s", 0),
       "SegmentTemplate with a @timescale that is no number from 1 to 2^31 - 1: SegmentTemplate in Representation "
       "id=\"v1\", line 2"},
  };
  // Each case gets a fresh delegate and fresh data, so the single failure and the zero counts
  // belong to that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    serve(mpdDocument(adaptationSet(c.representation), "type=\"dynamic\""));
    makeLoader("/live.mpd", liveSettings());
    forceUpdate();
    const auto failures = delegate_->failures();
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].domain(), kQNVMpdErrorDomain);
    EXPECT_EQ(failures[0].code(), kQNVMpdErrorMalformedTimeline);
    EXPECT_EQ(failures[0].localizedDescription(), c.description);
    EXPECT_EQ(held(kQNVVideoTrack), 0U);
    EXPECT_EQ(delegate_->updates.load(), 0);
  }
}

TEST_F(QNVDashPlaylistLoaderTest, ExpiredManifestsAreRefetchedThenFail) {
  auto settings = liveSettings();
  // The padding of 2 minutes (120 s) on an end time 180 s in the past still leaves the manifest
  // expired by 60 s.
  settings.minutesToPadAvailEndTime = 2;
  const std::string expired =
      liveManifest(0, 3, {"v1"}, true,
                   "type=\"dynamic\" availabilityEndTime=\"" +
                       *platform::formatUTC(clock_->wallTime() - 180, "%Y-%m-%dT%H:%M:%SZ") + "\"");
  const std::string fresh = liveManifest(0, 3);
  serve(expired);
  // Queued responses are answered before the handler set by serve. The first forceUpdate gets the
  // queued expired manifest and then the fresh one, which makes 2 requests and 1 update.
  server_.enqueue("/live.mpd", testserver::Response::text(200, expired));
  server_.enqueue("/live.mpd", testserver::Response::text(200, fresh));
  makeLoader("/live.mpd", settings);
  // Expired, refetched: fresh, which resets the count.
  forceUpdate();
  EXPECT_EQ(requestCount(), 2U);
  EXPECT_EQ(delegate_->updates.load(), 1);
  // Three expired in a row fail; the first two are fetched again at once.
  forceUpdate();
  // With the queue empty, every answer is the expired manifest. Requests 3, 4 and 5 are all
  // expired and the third fails the load; the expiry is logged 1 + 3 = 4 times in total.
  EXPECT_EQ(requestCount(), 5U);
  const auto failures = delegate_->failures();
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0].domain(), kQNVAssetLoadingError);
  EXPECT_EQ(failures[0].code(), kQNVAssetLoadingErrorManifestExpired);
  EXPECT_EQ(log_.count("mpd is expired"), 4U);
}

TEST_F(QNVDashPlaylistLoaderTest, ServerFailuresBeforeAndAfterTheFirstManifest) {
  const struct {
    const char* name;
    testserver::Response response;
    const char* domain;
  } cases[] = {
      {"404", testserver::Response::text(404, "missing"), nullptr},
      {"500", testserver::Response::text(500, "oops"), nullptr},
      {"garbage", testserver::Response::text(200, "\x01\x02 not xml"), kQNVXmlParserErrorDomain},
      {"dropped", testserver::Response::dropped(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    // A non-2xx status, non-XML text and a dropped connection each fail a first load once. Only
    // the parser case is checked for its error domain.
    server_.on("/live.mpd", c.response);
    makeLoader("/live.mpd", liveSettings());
    forceUpdate();
    const auto failures = delegate_->failures();
    ASSERT_EQ(failures.size(), 1U);
    if (c.domain != nullptr) {
      EXPECT_EQ(failures[0].domain(), c.domain);
    }
    EXPECT_EQ(delegate_->updates.load(), 0);
  }
  // Once parsed, a failed refresh only waits for the next one.
  delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
  data_ = std::make_shared<QNVDashPlaylistData>();
  startLive(liveManifest(0, 3));
  // Once a manifest has been parsed, a 500 response is only logged and the delegate sees no
  // failure.
  server_.on("/live.mpd", testserver::Response::text(500, "oops"));
  tick();
  EXPECT_TRUE(delegate_->failures().empty());
  EXPECT_TRUE(log_.contains("Playlist fetch failed with error:"));
  serve(liveManifest(2, 3));
  tick();
  // liveManifest(2, 3) adds the segment at 6 s to the 0, 2 and 4 s already held, for a total of 4.
  EXPECT_EQ(held(kQNVVideoTrack), 4U);
}

TEST_F(QNVDashPlaylistLoaderTest, ManifestLevelFailures) {
  const std::string timeline = timelineOf(0, 2000, 2);
  const struct {
    const char* name;
    std::string manifest;
    const char* domain;
    int64_t code;
    const char* description = nullptr;
  } cases[] = {
      {"no video", mpdDocument(adaptationSet(segmentTemplateRepresentation("a1", "audio/mp4", 1, timeline))),
       kQNVAssetLoadingError, kQNVAssetLoadingErrorNoVideoTrack},
      // The reader refuses a manifest from which it reads no representation.
      {"no addressing", mpdDocument(adaptationSet("<Representation id=\"v\" mimeType=\"video/mp4\"/>")),
       kQNVMpdErrorDomain, kQNVMpdErrorNoPlayableRepresentation},
      // A static list of no segments has nothing to load, ever.
      {"static, no segment listed",
       mpdDocument(adaptationSet("<Representation id=\"v\" mimeType=\"video/mp4\"><SegmentList duration=\"2\">"
                                 "<Initialization sourceURL=\"i.mp4\"/></SegmentList></Representation>")),
       kQNVAssetLoadingError, kQNVAssetLoadingErrorNoTimeline, "Video representation \"v\" lists no segments"},
      // The reader refuses a static timeline of no segments itself.
      {"static, an empty timeline",
       mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, ""))), kQNVMpdErrorDomain,
       kQNVMpdErrorIncompleteTemplate,
       "SegmentTimeline without an S in a static manifest: SegmentTimeline in Representation id=\"v\", line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    serve(c.manifest);
    makeLoader("/live.mpd", liveSettings());
    forceUpdate();
    const auto failures = delegate_->failures();
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].domain(), c.domain) << failureText();
    EXPECT_EQ(failures[0].code(), c.code);
    if (c.description != nullptr) EXPECT_EQ(failures[0].localizedDescription(), c.description);
  }
  // A live one may fill on a refresh: it loads and waits for segments.
  delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
  data_ = std::make_shared<QNVDashPlaylistData>();
  // The same empty timeline that refuses a static manifest is accepted when the manifest is
  // dynamic.
  serve(mpdDocument(adaptationSet(segmentTemplateRepresentation("v", "video/mp4", 1, "")), "type=\"dynamic\""));
  makeLoader("/live.mpd", liveSettings());
  forceUpdate();
  EXPECT_TRUE(delegate_->failures().empty()) << failureText();
  EXPECT_EQ(delegate_->updates.load(), 1);
}

// Each warning says what the manifest held, not only its number: a live
// refresh whose tracks list different numbers of segments, several audio
// representations, a video choice already made, and a timeline that went
// back once and then for good.
TEST_F(QNVDashPlaylistLoaderTest, EachWarningSaysWhatTheManifestHeld) {
  startLive(liveManifest(0, 3));
  serve(mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 1, timelineOf(0, 2000, 4))) +
                        adaptationSet(segmentTemplateRepresentation("a1", "audio/mp4", 1, timelineOf(0, 2000, 3))),
                    "type=\"dynamic\""));
  tick();
  ASSERT_EQ(delegate_->warningCodes(), (std::vector<int64_t>{kQNVDashWarningTimelineCountMismatch}));
  // The warnings are copied out before the delegate is replaced, so all three scenarios can be
  // checked together below.
  std::vector<platform::Error> warnings = delegate_->warnings();

  const std::string timeline = timelineOf(0, 2000, 3);
  delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
  data_ = std::make_shared<QNVDashPlaylistData>();
  serve(mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 1, timeline) +
                                  segmentTemplateRepresentation("v2", "video/mp4", 2, timeline)) +
                        adaptationSet(segmentTemplateRepresentation("a1", "audio/mp4", 1, timeline) +
                                      segmentTemplateRepresentation("a2", "audio/mp4", 1, timeline)),
                    "type=\"dynamic\""));
  makeLoader("/live.mpd", liveSettings());
  // The second fetch is the one that reports the video choice made on the first, here v2, the
  // higher bandwidth.
  forceUpdate();
  forceUpdate();
  for (const auto& warning : delegate_->warnings()) warnings.push_back(warning);

  delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
  data_ = std::make_shared<QNVDashPlaylistData>();
  startLive(liveManifest(0, 5));
  serve(liveManifest(0, 3));
  // The first backward tick warns of a drop; the third in a row warns of a reset.
  tick();
  tick();
  tick();
  for (const auto& warning : delegate_->warnings()) warnings.push_back(warning);

  const struct {
    int64_t code;
    const char* description;
  } expected[] = {
      {kQNVDashWarningTimelineCountMismatch,
       "Video representation \"v1\" lists 4 segments and audio representation \"a1\" 3: the tracks' segments do "
       "not pair up"},
      {kQNVDashWarningMultipleAudioTracks,
       "The manifest lists 2 audio representations (a1,a2); only the first is played"},
      {kQNVDashWarningLiveVideoTrackChoice,
       "The live manifest lists 2 video representations; the one already chosen, \"v2\", is kept"},
      {kQNVDashWarningTimestampDrop,
       "The manifest's latest segment starts at 4.000 s, before the 8.000 s of the latest held"},
      {kQNVDashWarningTimestampReset,
       "3 manifests running start their latest segment at 4.000 s, before the 8.000 s of the latest held: the "
       "timeline was reset"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.code);
    const auto found = std::find_if(warnings.begin(), warnings.end(),
                                    [&e](const platform::Error& warning) { return warning.code() == e.code; });
    ASSERT_NE(found, warnings.end());
    EXPECT_EQ(found->domain(), kQNVDashPlaylistLoaderDomain);
    EXPECT_EQ(found->localizedDescription(), e.description);
  }
  // None of the descriptions may be a generic fallback text.
  for (const auto& warning : warnings) {
    EXPECT_EQ(warning.localizedDescription().find("couldn't be completed"), std::string::npos) << warning.code();
  }
}

TEST_F(QNVDashPlaylistLoaderTest, WarningsOfTrackLists) {
  const std::string timeline = timelineOf(0, 2000, 3);
  serve(mpdDocument(adaptationSet(segmentTemplateRepresentation("v1", "video/mp4", 1, timeline) +
                                  segmentTemplateRepresentation("v2", "video/mp4", 2, timeline)) +
                        adaptationSet(segmentTemplateRepresentation("a1", "audio/mp4", 1, timelineOf(0, 2000, 2)) +
                                      segmentTemplateRepresentation("a2", "audio/mp4", 1, timeline)),
                    "type=\"dynamic\""));
  makeLoader("/live.mpd", liveSettings());
  forceUpdate();
  ASSERT_EQ(delegate_->updates.load(), 1) << failureText();
  // a1 lists 2 segments against the video's 3, so the mismatch warning follows the multiple-audio
  // warning.
  EXPECT_EQ(delegate_->warningCodes(),
            (std::vector<int64_t>{kQNVDashWarningMultipleAudioTracks, kQNVDashWarningTimelineCountMismatch}));
  EXPECT_TRUE(log_.contains("Multiple audio tracks returned, count:2, reps:a1,a2 bw:1,1"));
  // Highest bandwidth, then kept across refreshes.
  EXPECT_EQ(data_->representationId, "v2");
  forceUpdate();
  // A refresh warns again about the audio list and adds the live choice warning, while keeping v2.
  EXPECT_EQ(delegate_->warningCodes()[2], kQNVDashWarningMultipleAudioTracks);
  EXPECT_EQ(delegate_->warningCodes()[3], kQNVDashWarningLiveVideoTrackChoice);
  EXPECT_EQ(data_->representationId, "v2");
}

// Manifest text passed straight to the loader, without a URL, is parsed into the data with no
// fetch and no delegate update. availableQualities lists the heights in manifest order, each with
// a p.
TEST_F(QNVDashPlaylistLoaderTest, InlinedManifestFillsTheDataWithoutTellingTheDelegate) {
  const std::string vod = mpdDocument(
      adaptationSet(segmentBaseRepresentation("480", "video/mp4", 854, 480, 900000, "http://h.test/480.mp4") +
                    segmentBaseRepresentation("720", "video/mp4", 1280, 720, 2000000, "http://h.test/720.mp4") +
                    segmentBaseRepresentation("360", "video/mp4", 640, 360, 500000, "http://h.test/360.mp4")) +
          adaptationSet(segmentBaseRepresentation("a", "audio/mp4", 0, 0, 64000, "http://h.test/a.mp4")),
      "mediaPresentationDuration=\"PT12S\"");
  for (const bool switching : {false, true}) {
    SCOPED_TRACE(switching);
    data_ = std::make_shared<QNVDashPlaylistData>();
    makeLoader("", QNVDashPlaylistLoaderSettings{}, vod);
    if (switching) loader_->forTestingEnableVodMidstreamSwitch();
    // As the asset does: a task on the media-state queue, off the main thread.
    onQueueThread([this] { loader_->handleInlinedManifest(); });
    EXPECT_TRUE(data_->isParsed);
    EXPECT_TRUE(data_->isFragmented());
    EXPECT_EQ(data_->playlistDuration.seconds(), 12.0);
    EXPECT_EQ(data_->availableQualities, "480p,720p,360p");
    // Without switching, only the highest-bandwidth video, 720, is stored and chosen. With
    // switching, all three are stored and no single representation is chosen.
    EXPECT_EQ(data_->properties().size(), switching ? 3U : 1U);
    EXPECT_EQ(data_->representationId, switching ? "" : "720");
    {
      testing::QNVExpectedSoftAssertions expected;
      EXPECT_EQ(data_->fragmentedInitializationLengthForRepresentation("360", kQNVVideoTrack), switching ? 1000U : 0U);
      // Without switching only the chosen representation's length is kept.
      EXPECT_EQ(expected.sawReason("no number for representation:360 have:720"), !switching);
    }
    EXPECT_EQ(data_->fragmentedUrlForRepresentation("", kQNVAudioTrack)->absoluteString(), "http://h.test/a.mp4");
    EXPECT_TRUE(data_->containsAudioTrack);
    EXPECT_EQ(delegate_->updates.load(), 0);
    // Used once; a second call does nothing.
    onQueueThread([this] { loader_->handleInlinedManifest(); });
  }
}

TEST_F(QNVDashPlaylistLoaderTest, ARefreshOfAnOnDemandPlaylistIsIgnored) {
  // The handler is set after makeLoader, yet before the first fetch happens.
  makeLoader("/vod.mpd", liveSettings());
  server_.on("/vod.mpd", testserver::Response::text(
                             200, mpdDocument(adaptationSet(
                                      segmentBaseRepresentation("v1", "video/mp4", 640, 360, 1, "v1.mp4")))));
  forceUpdate();
  EXPECT_EQ(delegate_->updates.load(), 1);
  EXPECT_TRUE(data_->isFragmented());
  // A second request to refresh the on-demand manifest is logged and ignored, so the update count
  // stays at 1.
  forceUpdate();
  EXPECT_EQ(delegate_->updates.load(), 1);
  EXPECT_TRUE(log_.contains("Ignoring request to refresh non-live MPD data"));
  // Static: no refresh timer.
  const size_t before = requestCount();
  clock_->advance(3.0);
  onQueue([] {});
  EXPECT_EQ(requestCount(), before);
}

TEST_F(QNVDashPlaylistLoaderTest, PauseTargetsAndResume) {
  auto settings = liveSettings();
  settings.segmentsFromEndToStartPrefetch = 3;
  // A prefetch target of 3 stops the refreshing after the first load. The resume fetches and then
  // lets the timer tick again.
  startLive(liveManifest(0, 12), settings);
  fetchOnce([this] { loader_->resume(); });
  serve(liveManifest(0, 16));
  tick();
  EXPECT_EQ(held(kQNVVideoTrack), 7U);
  const struct {
    uint32_t unplayed;
    int32_t target;
  } cases[] = {{500, 11}, {5000, 2}, {UINT32_MAX, 2}};
  for (const auto& c : cases) {
    onQueue([&] {
      data_->videoFetchIndex = 10;
      data_->audioFetchIndex = 10;
      loader_->pauseWithUnplayedData(c.unplayed);
      EXPECT_EQ(data_->indexToForceFetchTo, c.target) << c.unplayed;
      EXPECT_FALSE(data_->shouldUpdateContinuously);
    });
  }
  // Resuming a paused live playlist trims to the fetch position and fetches
  // at once; resuming a continuous one fetches nothing.
  onQueue([this] {
    data_->videoFetchIndex = 4;
    data_->audioFetchIndex = 2;
  });
  const size_t before = requestCount();
  // A resume of a paused live playlist trims back to the fetch position, logging 3 segments
  // removed, fetches once and clears the target to -1. A second resume, with nothing paused,
  // fetches nothing.
  fetchOnce([this] { loader_->resume(); });
  EXPECT_EQ(requestCount(), before + 1);
  EXPECT_TRUE(log_.contains("Live playback resumed. segmentsRemoved:3 v:4/4 a:2/4"));
  EXPECT_EQ(data_->indexToForceFetchTo, -1);
  onQueue([this] { loader_->resume(); });
  EXPECT_EQ(requestCount(), before + 1);
}

// A static template presentation is whole in its one manifest: neither the
// cap nor a resume drops the segments not yet fetched.
TEST_F(QNVDashPlaylistLoaderTest, StaticTemplateKeepsUnfetchedEntries) {
  auto settings = liveSettings();
  settings.segmentsFromEndToStartPrefetch = 2;
  settings.unfetchedSegmentCap = 2;
  serve(liveManifest(0, 8, {"v1"}, true, ""), "/vod.mpd");
  makeLoader("/vod.mpd", settings);
  forceUpdate();
  ASSERT_EQ(delegate_->updates.load(), 1) << failureText();
  // Both calls run in one queued task, so no fetch or tick runs between the pause and the resume.
  onQueue([this] {
    data_->videoFetchIndex = 2;
    data_->audioFetchIndex = 2;
    loader_->pauseWithUnplayedData(0);
    loader_->resume();
  });
  EXPECT_EQ(held(kQNVVideoTrack), 8U);
  EXPECT_EQ(held(kQNVAudioTrack), 8U);
  EXPECT_EQ(loader_->unfetchedSegmentCapHitCount(), 0U);
}

TEST_F(QNVDashPlaylistLoaderTest, PrefetchStopsRefreshingAtTheTarget) {
  serve(liveManifest(0, 5));
  auto settings = liveSettings();
  settings.segmentsFromEndToStartPrefetch = 3;
  // With a target of 3 and 5 segments listed, the first load already reaches the target. The timer
  // stays off afterwards, and advancing 3 s fetches nothing.
  makeLoader("/live.mpd", settings);
  forceUpdate();
  EXPECT_TRUE(log_.contains("updated playlist to target index, not refreshing playlist until resumed"));
  const size_t before = requestCount();
  clock_->advance(3.0);
  onQueue([] {});
  EXPECT_EQ(requestCount(), before);
}

// Refreshes that fail from some point on: the one a resume makes at once
// keeps the timer asking, each failure counts toward a dry stream and is
// told to the delegate, and after three in a row the last error is there to
// fail with. A manifest that arrives with new segments clears all of it.
TEST_F(QNVDashPlaylistLoaderTest, FailedRefreshesKeepAskingAndMakeTheStreamDry) {
  auto settings = liveSettings();
  settings.segmentsFromEndToStartPrefetch = 3;
  settings.staleMpdUpdatesThreshold = 2;
  serve(liveManifest(0, 5));
  makeLoader("/live.mpd", settings);
  forceUpdate();
  ASSERT_TRUE(log_.contains("updated playlist to target index, not refreshing playlist until resumed"));

  server_.on("/live.mpd", testserver::Response::text(500, "oops"));
  // The resume's immediate fetch counts as the first failed refresh, and it does not stop the
  // timer.
  fetchOnce([this] { loader_->resume(); });
  EXPECT_EQ(delegate_->refreshFailures.load(), 1);
  EXPECT_FALSE(loader_->isStreamDry());
  EXPECT_FALSE(loader_->refreshFailureForGood());

  const size_t before = requestCount();
  tick();
  EXPECT_EQ(requestCount(), before + 1) << "the timer goes on after a failed refresh";
  // The second failure reaches the stale threshold of 2 and turns the stream dry. Only the third
  // failure in a row keeps an error to fail with for good.
  EXPECT_TRUE(loader_->isStreamDry());
  EXPECT_FALSE(loader_->refreshFailureForGood());
  tick();
  EXPECT_EQ(delegate_->refreshFailures.load(), 3);
  const auto error = loader_->refreshFailureForGood();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), -1011) << error->domain();
  EXPECT_TRUE(delegate_->failures().empty()) << "the delegate decides what a failing manifest means";

  // A manifest with a new segment clears both the dry state and the kept error.
  serve(liveManifest(2, 5));
  tick();
  EXPECT_FALSE(loader_->isStreamDry());
  EXPECT_FALSE(loader_->refreshFailureForGood());
}

TEST_F(QNVDashPlaylistLoaderTest, LiveEndAndPlaybackFailureStopTheTimer) {
  startLive(liveManifest(0, 5));
  delegate_->playbackFailed = true;
  const size_t before = requestCount();
  // The first advance runs the tick that sees playbackFailed; the second shows that no later tick
  // fetches.
  clock_->advance(1.0);
  onQueue([] {});
  // The tick sees the failure and cancels the timer: no fetch, no more ticks.
  clock_->advance(3.0);
  onQueue([] {});
  EXPECT_EQ(requestCount(), before);

  delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
  data_ = std::make_shared<QNVDashPlaylistData>();
  startLive(liveManifest(0, 5));
  // The same segments, now served as static, end the live stream and stop the timer.
  serve(liveManifest(0, 6, {"v1"}, true, "type=\"static\""));
  tick();
  EXPECT_TRUE(log_.contains("live video has ended, not refreshing playlist again"));
  const size_t after = requestCount();
  clock_->advance(3.0);
  onQueue([] {});
  EXPECT_EQ(requestCount(), after);
}

// A live stream refreshed by a manifest that lists no segment, in a
// timeline without an S or in a template timed by nothing at all, goes on
// with what it holds. Turned static, it has ended: it plays on to the end of
// the segments held, saying that the manifest lists none, and refreshes no
// more. Still dynamic, it keeps refreshing, as for a live timeline not yet
// filled, and takes the segments of a later manifest. A stream that holds
// none has nothing to play: the manifest is refused as on a first load.
TEST_F(QNVDashPlaylistLoaderTest, ALiveStreamEndedByAStaticManifestOfNoSegmentPlaysOnWithWhatItHolds) {
  const std::string emptyTimeline = "<SegmentTimeline></SegmentTimeline>";
  // Removing the empty SegmentTimeline element leaves a template with neither a timeline nor a
  // duration.
  const auto untimed = [&emptyTimeline](std::string manifest) {
    for (size_t at = manifest.find(emptyTimeline); at != std::string::npos; at = manifest.find(emptyTimeline)) {
      manifest.erase(at, emptyTimeline.size());
    }
    return manifest;
  };
  const std::string staticAttributes = "type=\"static\"";
  const std::string noS =
      "SegmentTimeline without an S in a static manifest: SegmentTimeline in Representation id=\"v1\", line 2";
  const std::string noTiming =
      "SegmentTemplate with neither a SegmentTimeline nor a @duration: SegmentTemplate in Representation "
      "id=\"v1\", line 2";
  const struct {
    const char* name;
    std::string manifest;
    bool dynamic;
    // What a stream that holds no segment is refused with.
    std::string refusal;
  } cases[] = {
      {"static, a timeline without an S", liveManifest(0, 0, {"v1"}, true, staticAttributes), false, noS},
      {"static, a template timed by nothing", untimed(liveManifest(0, 0, {"v1"}, true, staticAttributes)), false,
       noTiming},
      {"dynamic, a template timed by nothing", untimed(liveManifest(0, 0)), true, noTiming},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    // Starting from 5 held segments, the manifest of no segment neither fails the load nor drops
    // what is held. Only a static manifest also ends the refreshing.
    startLive(liveManifest(0, 5));
    serve(c.manifest);
    tick();
    EXPECT_TRUE(delegate_->failures().empty()) << failureText();
    EXPECT_EQ(delegate_->updates.load(), 2);
    EXPECT_EQ(videoStarts(), (std::vector<double>{0, 2, 4, 6, 8}));
    EXPECT_EQ(held(kQNVAudioTrack), 5U);
    EXPECT_EQ(data_->expectsFutureUpdates, c.dynamic);
    const size_t after = requestCount();
    if (c.dynamic) {
      EXPECT_TRUE(delegate_->warnings().empty());
      // liveManifest(8, 3) overlaps the segment held at 8 s and adds 10 and 12 s.
      serve(liveManifest(8, 3));
      tick();
      EXPECT_EQ(requestCount(), after + 1) << "the stream is still refreshed";
      EXPECT_EQ(videoStarts(), (std::vector<double>{0, 2, 4, 6, 8, 10, 12}));
    } else {
      const auto warnings = delegate_->warnings();
      EXPECT_EQ(warnings.size(), 1U);
      for (const auto& warning : warnings) {
        EXPECT_EQ(warning.domain(), kQNVDashPlaylistLoaderDomain);
        EXPECT_EQ(warning.code(), kQNVDashWarningNoTimelineButHeld);
        EXPECT_EQ(warning.localizedDescription(),
                  "Video representation \"v1\" lists no segments; the segments already held play on");
      }
      EXPECT_TRUE(log_.contains("live video has ended, not refreshing playlist again"));
      clock_->advance(3.0);
      onQueue([] {});
      EXPECT_EQ(requestCount(), after);
    }
    // The loader is reset on the queue before the fixture's members are replaced for the next
    // part.
    onQueue([this] { loader_.reset(); });

    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    // A live stream that holds no segment refuses the same manifest with the reader's own error,
    // exactly as a first load would.
    startLive(liveManifest(0, 0));
    serve(c.manifest);
    tick();
    const auto failures = delegate_->failures();
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].domain(), kQNVMpdErrorDomain);
    EXPECT_EQ(failures[0].code(), kQNVMpdErrorIncompleteTemplate);
    EXPECT_EQ(failures[0].localizedDescription(), c.refusal);
    onQueue([this] { loader_.reset(); });

    // The first load of such a manifest.
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    serve(c.manifest);
    makeLoader("/live.mpd", liveSettings());
    forceUpdate();
    const auto firstLoad = delegate_->failures();
    ASSERT_EQ(firstLoad.size(), 1U);
    EXPECT_EQ(firstLoad[0].localizedDescription(), c.refusal);
    EXPECT_EQ(delegate_->updates.load(), 0);
    onQueue([this] { loader_.reset(); });
  }
}

// Ids are manifest text: every description the loader gives quotes them up
// to their first control character and at most 64 bytes, cut before a
// character, so that no id puts a line of its own into its owner's log.
TEST_F(QNVDashPlaylistLoaderTest, DescriptionsQuoteIdsOnOneLineAndBounded) {
  // A representation whose URLs do not name it.
  const auto representation = [](const std::string& id, const char* mime, int bandwidth, const std::string& timeline) {
    // The URLs are fixed text and do not contain the id, so an odd id cannot spoil a URL and cause
    // the manifest to be refused.
    return "<Representation id=\"" + id + "\" mimeType=\"" + mime + "\" bandwidth=\"" + std::to_string(bandwidth) +
           "\"><SegmentTemplate timescale=\"1000\" initialization=\"init.mp4\" media=\"seg-$Time$.m4s\">"
           "<SegmentTimeline>" +
           timeline + "</SegmentTimeline></SegmentTemplate></Representation>";
  };
  const struct {
    const char* name;
    std::string id;
    std::string quoted;
  } ids[] = {
      {"a newline", "v&#10;FORGED: injected", "v"},
      {"a C1 control", "v&#133;FORGED", "v"},
      {"over-long", std::string(63, 'v') + "\xC3\xA9" + std::string(300, 'w'), std::string(63, 'v')},
  };
  for (const auto& id : ids) {
    SCOPED_TRACE(id.name);
    const std::string& q = id.quoted;
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    // Two audio representations, two video ones (the one chosen named by
    // the id), and segments the tracks do not pair up.
    serve(mpdDocument(adaptationSet(representation(id.id, "video/mp4", 2, timelineOf(0, 2000, 4)) +
                                    representation("v2", "video/mp4", 1, timelineOf(0, 2000, 4))) +
                          adaptationSet(representation(id.id, "audio/mp4", 1, timelineOf(0, 2000, 3)) +
                                        representation("a2", "audio/mp4", 1, timelineOf(0, 2000, 3))),
                      "type=\"dynamic\""));
    makeLoader("/live.mpd", liveSettings());
    // The second fetch is the one that warns about the video choice already made.
    forceUpdate();
    forceUpdate();
    // The stream ends listing no segment of the chosen representation.
    serve(mpdDocument(adaptationSet(representation(id.id, "video/mp4", 2, ""))));
    forceUpdate();
    std::vector<platform::Error> described = delegate_->warnings();
    ASSERT_TRUE(delegate_->failures().empty()) << failureText();

    // A static list of no segment, on a first load.
    delegate_ = std::make_shared<testing::RecordingPlaylistDelegate>();
    data_ = std::make_shared<QNVDashPlaylistData>();
    serve(mpdDocument(adaptationSet("<Representation id=\"" + id.id +
                                    "\" mimeType=\"video/mp4\"><SegmentList duration=\"2\">"
                                    "<Initialization sourceURL=\"i.mp4\"/></SegmentList></Representation>")));
    makeLoader("/live.mpd", liveSettings());
    forceUpdate();
    for (const auto& failure : delegate_->failures()) described.push_back(failure);

    const struct {
      const char* domain;
      int64_t code;
      std::string description;
    } expected[] = {
        {kQNVDashPlaylistLoaderDomain, kQNVDashWarningMultipleAudioTracks,
         "The manifest lists 2 audio representations (" + q + ",a2); only the first is played"},
        {kQNVDashPlaylistLoaderDomain, kQNVDashWarningTimelineCountMismatch,
         "Video representation \"" + q + "\" lists 4 segments and audio representation \"" + q +
             "\" 3: the tracks' segments do not pair up"},
        {kQNVDashPlaylistLoaderDomain, kQNVDashWarningLiveVideoTrackChoice,
         "The live manifest lists 2 video representations; the one already chosen, \"" + q + "\", is kept"},
        {kQNVDashPlaylistLoaderDomain, kQNVDashWarningNoTimelineButHeld,
         "Video representation \"" + q + "\" lists no segments; the segments already held play on"},
        {kQNVAssetLoadingError, kQNVAssetLoadingErrorNoTimeline,
         "Video representation \"" + q + "\" lists no segments"},
    };
    // Each expected description is found by domain and code, so the order in which they arrived
    // does not matter.
    for (const auto& e : expected) {
      SCOPED_TRACE(e.code);
      const auto found = std::find_if(described.begin(), described.end(), [&e](const platform::Error& error) {
        return error.domain() == e.domain && error.code() == e.code;
      });
      ASSERT_NE(found, described.end());
      EXPECT_EQ(found->localizedDescription(), e.description);
    }
  }
}

TEST_F(QNVDashPlaylistLoaderTest, ServerLiveRouteAdvancesWithTheClock) {
  testserver::DashLiveManifestOptions options;
  // The served manifest starts 20 s before the manual clock's wall time. Its times count from the
  // epoch, so the checks below cover values far past 32 bits of milliseconds.
  options.availabilityStartTime = clock_->wallTime() - 20;
  options.videoRepresentations = {{"low", 300000}, {"high", 900000}};
  auto clock = clock_;
  server_.on("/live.mpd", testserver::serveDashLiveManifest(options, [clock] { return clock->wallTime(); }));
  makeLoader("/live.mpd", liveSettings());
  forceUpdate();
  EXPECT_EQ(held(kQNVVideoTrack), 5U);
  // The higher-bandwidth representation, high, is the one chosen.
  EXPECT_EQ(data_->representationId, "high");
  // Epoch-based times: far beyond 32 bits of milliseconds.
  EXPECT_DOUBLE_EQ(videoStarts().back(), options.availabilityStartTime + 18);
  // Four ticks advance the wall clock, and the served window grows from 5 held segments to 7.
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(held(kQNVVideoTrack), 7U);
  EXPECT_EQ(loader_->publishFrameTimeMS(), std::floor(clock_->wallTime() * 1000));
  onQueue([this] {
    const auto& last = data_->timelineEntries(kQNVVideoTrack).back();
    // The last segment's URL is its start value in timescale units, under the representation's
    // path.
    EXPECT_EQ(last->getUrlForRepresentation("high")->absoluteString(),
              server_.url("/high/" + std::to_string(static_cast<uint64_t>(last->range().start.value)) + ".m4s"));
  });
}

}  // namespace
}  // namespace plexora

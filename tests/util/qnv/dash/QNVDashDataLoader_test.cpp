// The DASH data loader against the loopback server serving ffmpeg's DASH
// presentations: "template" (SegmentTemplate with $Time$: init and segment
// files) and "base" (SegmentBase: one fragmented file per representation).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/net/URLError.h"
#include "util/qnv/dash/DashDataLoaderFixture.h"

namespace plexora {
namespace {

using testing::onQueue;
using testing::waitUntil;

// Checked against the served file in the fragmented test, so the halves, ranges and percentages
// below rest on it: half of it is 15810 bytes.
constexpr uint64_t kRep0Size = 31620;  // base/rep-0.mp4
// base/rep-0.mp4's nominal rate (300000 bit/s) in bytes per second.
constexpr double kRep0BytesPerSecond = 37500.0;

// Answers a held request by hand: the resource's size (0: none told), the
// body, then the end.
void answer(QNVAssetResourceLoadingRequest& request, const std::string& body, size_t contentLength) {
  // A length of 0 leaves the content information untouched, so the loader has to judge the body
  // without a size it was told.
  if (contentLength > 0) request.contentInformationRequest()->setContentLength(static_cast<int64_t>(contentLength));
  // An empty body is never handed over, so the request ends without any data call at all, not with
  // an empty one.
  if (!body.empty()) {
    request.dataRequest()->respondWithData(platform::ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  }
  // Every answer ends the request, whether the body is whole, cut or empty.
  request.finishLoading();
}

// Each helper reads the loader's state inside onQueue, the queue the loader and its trackers live
// on, so no read races a callback.
class QNVDashDataLoaderTest : public testing::DashDataLoaderFixture {
 protected:
  // The fetch index is the count of media segments requested so far on that track; a prefetch does
  // not move it.
  int32_t fetchIndex(QNVTrackIndex track) {
    int32_t index = 0;
    onQueue([&] { index = data_->fetchIndexForTrack(track); });
    return index;
  }
  // Reports the tracker's view, which stays true while a request is held unanswered or its body is
  // still arriving.
  bool inFlight(QNVTrackIndex track) {
    bool busy = false;
    onQueue([&] { busy = trackers_[track]->fetchInProgress(); });
    return busy;
  }
  // Waits until the fetcher has seen `count` requests in all.
  void expectRequests(size_t count) {
    // Waiting alone would pass once the count is reached, even if more requests were on their way.
    ASSERT_TRUE(waitUntil([&] { return recorder_->count() >= count; }));
    // Draining the queue lets any work already queued start its request before the exact count is
    // checked, so an extra request fails the check.
    onQueue([] {});
    EXPECT_EQ(recorder_->count(), count);
  }
};

// Times in the file names are in the template's track units, so seg-0-15360 is the segment that
// starts where seg-0-0 ends.
TEST_F(QNVDashDataLoaderTest, TemplateFetchesTheInitSegmentThenEachSegmentInOrder) {
  loadPresentation("template");
  playAsLive();
  auto loader = makeDataLoader(kQNVVideoTrack, "0");

  // A second call while the init segment is on its way asks for nothing.
  runAndWait([&] {
    loader->fetchFromOffset(0, 0);
    loader->fetchFromOffset(0, 0);
  }, 1);
  // The init segment plus the first media segment prefetched beside it; neither moves the fetch
  // index, hence 0 next.
  expectRequests(2);
  EXPECT_EQ(fetchIndex(kQNVVideoTrack), 0);
  // The second call requests seg-0-0 proper and the third seg-0-15360; the cumulative count of
  // ends waited for rises by one each time.
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 2);
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 3);
  // The presentation lists two segments, so a fourth call asks for nothing and only logs; the
  // request count stays at 4.
  onQueue([&] { loader->fetchFromOffset(0, 0); });
  expectRequests(4);
  EXPECT_TRUE(log_.contains("requested all segments"));

  auto seen = recorder_->seen();
  ASSERT_EQ(seen.size(), 4U);
  // The init segment and the prefetch go out together, in either order.
  if (seen[0].url != mediaUrl("template", "init-0.m4s")) std::swap(seen[0], seen[1]);
  struct Expected {
    std::string file;
    bool firstRequest;
    bool bypassCache;
  };
  // The prefetched first segment may come from the fetcher's cache; the
  // next one of a live stream may not.
  const std::vector<Expected> expected = {{"init-0.m4s", false, true},
                                          {"seg-0-0.m4s", false, false},
                                          {"seg-0-0.m4s", true, false},
                                          {"seg-0-15360.m4s", false, true}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].url, mediaUrl("template", expected[i].file));
    EXPECT_EQ(seen[i].offset, 0);
    EXPECT_EQ(seen[i].length, 0);
    EXPECT_EQ(seen[i].firstRequest, expected[i].firstRequest);
    EXPECT_EQ(seen[i].bypassCache, expected[i].bypassCache);
    EXPECT_FALSE(seen[i].isAudio);
    EXPECT_FALSE(seen[i].isForDiskCache);
  }

  const std::string whole =
      mediaFile("template", "init-0.m4s") + mediaFile("template", "seg-0-0.m4s") + mediaFile("template", "seg-0-15360.m4s");
  // The prefetched copy of seg-0-0 is not handed on a second time: the distributor holds the three
  // files back to back from offset 0.
  EXPECT_EQ(distributed(kQNVVideoTrack, 0, whole.size()), whole);
  const auto completions = dataDelegate_->completions();
  // Three completions, one for each file handed on; the prefetch adds none of its own.
  ASSERT_EQ(completions.size(), 3U);
  for (const auto& report : completions) {
    EXPECT_EQ(report.track, kQNVVideoTrack);
    EXPECT_EQ(report.representationId, "0");
    EXPECT_TRUE(report.allRequestedBytesReceived);
    EXPECT_FALSE(report.forDiskCache);
  }
  EXPECT_TRUE(dataDelegate_->failures().empty());
  onQueue([&] {
    EXPECT_EQ(data_->fetchIndexForTrack(kQNVVideoTrack), 2);
    // The current request offset is the index of the last segment requested, 1, while the fetch
    // index has moved past it to 2.
    EXPECT_EQ(loader->segmentedCurrentRequestOffset(), 1);
    EXPECT_EQ(loader->unfetchedSegmentCount(), 0U);
    EXPECT_EQ(loader->inMemoryCacheBytesReceived(), whole.size());
  });
}

// A null representation lets the asset choose the audio one; its files are the "2" ones of the
// manifest.
TEST_F(QNVDashDataLoaderTest, AudioLoaderFetchesTheAudioInitSegmentAsAudio) {
  loadPresentation("template");
  playAsLive();
  auto loader = makeDataLoader(kQNVAudioTrack, std::nullopt);
  // Without the prefetch the first media request is the segment itself, which is why it bypasses
  // the fetcher's cache.
  onQueue([&] { loader->_forTestingBypassPrefetch(); });
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 1);
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 2);
  const auto seen = recorder_->seen();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].url, mediaUrl("template", "init-2.m4s"));
  EXPECT_EQ(seen[1].url, mediaUrl("template", "seg-2-0.m4s"));
  EXPECT_TRUE(seen[1].isAudio);
  EXPECT_TRUE(seen[1].firstRequest);
  // Without the prefetch no segment is in the fetcher's cache.
  EXPECT_TRUE(seen[1].bypassCache);
  // Fetch indices are kept per track: the audio fetch leaves the video index at 0.
  EXPECT_EQ(fetchIndex(kQNVAudioTrack), 1);
  EXPECT_EQ(fetchIndex(kQNVVideoTrack), 0);
}

// An init segment given as base64 in the manifest is decoded and delivered in place of a request.
TEST_F(QNVDashDataLoaderTest, InlineInitSegmentIsDeliveredWithoutARequest) {
  loadPresentation("template");
  const std::string init = mediaFile("template", "init-0.m4s");
  std::string encoded = platform::base64Encode(platform::ByteView(reinterpret_cast<const uint8_t*>(init.data()), init.size()));
  // Manifests wrap long base64 text.
  for (size_t at = 60; at < encoded.size(); at += 61) encoded.insert(at, "\n");
  onQueue([&] { data_->addEncodedInitData(encoded, "0", kQNVVideoTrack); });
  auto loader = makeDataLoader(kQNVVideoTrack, "0");

  // A plain onQueue, not runAndWait: the completion is expected before the call returns, with
  // nothing left in flight.
  onQueue([&] { loader->fetchFromOffset(0, 0); });
  ASSERT_EQ(dataDelegate_->completions().size(), 1U) << "delivered in the same call";
  EXPECT_TRUE(dataDelegate_->completions()[0].allRequestedBytesReceived);
  EXPECT_EQ(distributed(kQNVVideoTrack, 0, init.size()), init);
  EXPECT_FALSE(inFlight(kQNVVideoTrack));
  // The tracker counts the decoded bytes as received though no request carried them.
  onQueue([&] { EXPECT_EQ(trackers_[kQNVVideoTrack]->bytesReceived, init.size()); });

  // The first segment then follows at the offset right after the init bytes, as if both had been
  // fetched.
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 2);
  const auto seen = recorder_->seen();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].url, mediaUrl("template", "seg-0-0.m4s"));
  const std::string segment = mediaFile("template", "seg-0-0.m4s");
  EXPECT_EQ(distributed(kQNVVideoTrack, init.size(), segment.size()), segment);
}

// Text that decodes to no byte at all fails the track at once through the delegate, and the
// request counter stays at 0.
TEST_F(QNVDashDataLoaderTest, InlineInitWithoutAWholeByteFailsWithoutARequest) {
  loadPresentation("template");
  onQueue([&] { data_->addEncodedInitData("!*!\n", "0", kQNVVideoTrack); });
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  onQueue([&] { loader->fetchFromOffset(0, 0); });
  const auto failures = dataDelegate_->failures();
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0].domain(), "QNVAssetLoadingError");
  EXPECT_EQ(failures[0].code(), 560);
  EXPECT_TRUE(log_.contains("init segment must be valid"));
  // Draining the queue first makes sure no request was started late by work still queued.
  onQueue([] {});
  EXPECT_EQ(recorder_->count(), 0U);
}

// A live track fetches freely for its first segments, then stays at most
// one segment ahead of the other track, until the presentation has ended
// and the other has fetched all it lists (its segments may be longer).
// Video does not wait for audio the asset cannot play.
TEST_F(QNVDashDataLoaderTest, LiveTrackStaysWithinOneSegmentOfTheOther) {
  // index and otherIndex are the fetch indices set on the two tracks; fetches is whether this
  // track's index moves on by one and a request stays in flight.
  struct Case {
    QNVTrackIndex track;
    int32_t index;
    int32_t otherIndex;
    bool withAudio;
    bool fetches;
    bool ended = false;
    int otherEntries = 10;
    bool audioPlayable = true;
  };
  // Rows by the rule: 6 beside 6 may go to 7, 7 beside 6 may not go to 8; 3 beside 0 still fetches
  // freely; an ended presentation lets audio at 7 go on only once the video at 6 of 6 has fetched
  // all it lists.
  const Case cases[] = {
      {kQNVVideoTrack, 6, 6, true, true},
      {kQNVVideoTrack, 7, 6, true, false},
      {kQNVVideoTrack, 3, 0, true, true},
      {kQNVVideoTrack, 7, 0, false, true},
      {kQNVAudioTrack, 7, 6, true, false},
      {kQNVAudioTrack, 6, 7, true, true},
      {kQNVAudioTrack, 7, 6, true, true, true, 6},
      {kQNVAudioTrack, 7, 6, true, false, false, 6},
      {kQNVAudioTrack, 7, 5, true, false, true, 6},
      {kQNVVideoTrack, 7, 0, true, true, false, 10, false},
  };
  // The template presentation is played as live, the only case in which the one-segment rule
  // applies.
  loadPresentation("template");
  playAsLive();
  // Held requests are never answered, so a started fetch stays in flight and inFlight shows the
  // decision.
  recorder_->hold(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "track " << c.track << " index " << c.index << " other " << c.otherIndex
                                      << " of " << c.otherEntries << " audio " << c.withAudio << " ended " << c.ended
                                      << " playable " << c.audioPlayable);
    // With audio the asset cannot play, the video row with the audio at 0 still fetches.
    dataDelegate_->playsAudio = c.audioPlayable;
    const QNVTrackIndex other = c.track == kQNVVideoTrack ? kQNVAudioTrack : kQNVVideoTrack;
    std::shared_ptr<QNVDashDataLoader> loader;
    onQueue([&] {
      // A fresh tracker per row keeps the previous row's cancelled fetch from showing as in
      // flight.
      trackers_[c.track] = std::make_shared<QNVDashDownloadTracker>();
      data_->containsAudioTrack = c.withAudio;
      // An ended presentation is one that expects no more manifest updates.
      data_->expectsFutureUpdates = !c.ended;
      for (QNVTrackIndex track : {kQNVVideoTrack, kQNVAudioTrack}) {
        auto& timeline = data_->timelineEntries(track);
        const std::string file = track == kQNVVideoTrack ? "seg-0-0.m4s" : "seg-2-0.m4s";
        timeline.clear();
        // Only the other track's timeline is shortened, so "fetched all it lists" means its index
        // equals its entry count.
        for (int i = 0; i < (track == other ? c.otherEntries : 10); ++i) {
          auto entry = std::make_shared<QNVDashTimelineEntry>(platform::MediaTimeRange());
          entry->addUrl(platform::URL::parse(mediaUrl("template", file)), track == kQNVVideoTrack ? "0" : "2");
          timeline.push_back(entry);
        }
        // The init segment comes from the manifest, so the decision alone
        // tells whether a segment is requested.
        data_->addEncodedInitData("AAAA", "0", track);
      }
      // The loader is made before the indices are set, so the values below are the ones it decides
      // from.
      loader = makeDataLoader(c.track, c.track == kQNVVideoTrack ? std::optional<std::string>("0") : std::nullopt);
      (c.track == kQNVVideoTrack ? data_->videoFetchIndex : data_->audioFetchIndex) = c.index;
      (other == kQNVVideoTrack ? data_->videoFetchIndex : data_->audioFetchIndex) = c.otherIndex;
      // The first call delivers the inline init segment at once; the second makes the segment
      // decision under test.
      loader->fetchFromOffset(0, 0);
      loader->fetchFromOffset(0, 0);
    });
    EXPECT_EQ(fetchIndex(c.track), c.fetches ? c.index + 1 : c.index);
    EXPECT_EQ(inFlight(c.track), c.fetches);
    // Cancelling lets the next row start from a loader with nothing in flight.
    onQueue([&] { loader->cancelRequests(); });
  }
}

// A segment list is played on demand, so the live rules on cache bypass do not apply.
TEST_F(QNVDashDataLoaderTest, SegmentListTargetsSegmentsAndSeeksForward) {
  loadPresentation("template");
  onQueue([&] { data_->videoType = kQNVDashVideoTypeSegmentList; });
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  onQueue([&] { loader->_forTestingBypassPrefetch(); });
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 1);

  onQueue([&] { loader->seekForwardToOffset(2); });
  // With two segments the highest index is 1; a seek to 2 is refused, logged, and the fetch index
  // stays 0.
  EXPECT_TRUE(log_.contains("segmented seekForwardToOffset tried to exceed index bound 2/2"));
  EXPECT_EQ(fetchIndex(kQNVVideoTrack), 0);
  // A seek forward moves the fetch index without requesting anything.
  onQueue([&] { loader->seekForwardToOffset(1); });
  EXPECT_EQ(fetchIndex(kQNVVideoTrack), 1);

  // Target segment 0 lies behind the fetch index.
  onQueue([&] { loader->fetchFromOffset(0, 0); });
  EXPECT_FALSE(inFlight(kQNVVideoTrack));
  // Asking for segment 1 requests it and moves the index to 2; the cumulative ends waited for are
  // the init segment's and this one's.
  runAndWait([&] { loader->fetchFromOffset(0, 1); }, 2);

  const auto seen = recorder_->seen();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[1].url, mediaUrl("template", "seg-0-15360.m4s"));
  EXPECT_FALSE(seen[1].firstRequest);
  EXPECT_FALSE(seen[1].bypassCache) << "on demand, the fetcher's cache may serve";
  // Segment 0 was skipped, so the distributor holds the init bytes followed straight away by
  // segment 1, with no gap.
  const std::string whole = mediaFile("template", "init-0.m4s") + mediaFile("template", "seg-0-15360.m4s");
  EXPECT_EQ(distributed(kQNVVideoTrack, 0, whole.size()), whole);
  EXPECT_EQ(fetchIndex(kQNVVideoTrack), 2);
}

// The base presentation is one fragmented file, fetched by byte ranges rather than by segments.
TEST_F(QNVDashDataLoaderTest, FragmentedRangesCountersAndPercentages) {
  loadPresentation("base");
  const std::string file = mediaFile("base", "rep-0.mp4");
  ASSERT_EQ(file.size(), kRep0Size);
  auto loader = makeDataLoader(kQNVVideoTrack, "0");

  onQueue([&] {
    EXPECT_EQ(loader->inMemoryFetchPercentage(), 0.0f);
    // Before any answer the loader has no file size, and this disk-cache call starts no request:
    // only two requests are seen later, neither for the disk cache.
    loader->diskCacheToOffset(0);  // the file size is not known yet
  });
  // Range [0, 15810) is requested; the answer tells the file's size, on which the percentages
  // after it are based.
  runAndWait([&] { loader->fetchFromOffset(0, kRep0Size / 2); }, 1);
  onQueue([&] {
    EXPECT_EQ(loader->fileSize(), kRep0Size);
    EXPECT_FLOAT_EQ(loader->inMemoryFetchPercentage(), 0.5f);
    // Bytes held over the nominal rate: 15810 / 37500 = 0.4216 seconds.
    EXPECT_FLOAT_EQ(loader->approxInMemoryFetchedSecondsBasedOnBitrate(), (kRep0Size / 2) / kRep0BytesPerSecond);
    EXPECT_FALSE(loader->fragmentedIsFullyDownloaded());
    // Everything below 15810 is already fetched, so this counts as a no-op fetch and requests
    // nothing.
    loader->fetchToOffset(kRep0Size / 2);  // nothing left below the target
    // Moving the start to 20000 leaves bytes 15810 to 20000 never fetched.
    loader->seekForwardToOffset(20000);
  });
  // The second range runs from 20000 to the file's end, 11620 bytes.
  runAndWait([&] { loader->fetchToOffset(kRep0Size); }, 2);

  const auto seen = recorder_->seen();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0].url, mediaUrl("base", "rep-0.mp4"));
  EXPECT_EQ(seen[0].offset, 0);
  EXPECT_EQ(seen[0].length, static_cast<int64_t>(kRep0Size / 2));
  EXPECT_EQ(seen[1].offset, 20000);
  EXPECT_EQ(seen[1].length, static_cast<int64_t>(kRep0Size - 20000));
  EXPECT_EQ(distributed(kQNVVideoTrack, 0, kRep0Size / 2), file.substr(0, kRep0Size / 2));
  EXPECT_EQ(distributed(kQNVVideoTrack, 20000, kRep0Size - 20000), file.substr(20000));
  for (const auto& report : dataDelegate_->completions()) EXPECT_TRUE(report.allRequestedBytesReceived);
  onQueue([&] {
    EXPECT_EQ(loader->fragmentedFetchCount(), 2);
    EXPECT_EQ(loader->fragmentedNoOpFetchCount(), 1);
    // Fully downloaded is judged by the fetched offset reaching the file's end, though a span in
    // the middle was skipped.
    EXPECT_TRUE(loader->fragmentedIsFullyDownloaded());
    EXPECT_EQ(loader->fetchedOffset(), kRep0Size);
  });
}

// A range longer than the file completes with what the server has, flagged as short.
TEST_F(QNVDashDataLoaderTest, FragmentedRangePastTheFileEndCompletesShort) {
  loadPresentation("base");
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  runAndWait([&] { loader->fetchFromOffset(0, kRep0Size + 5000); }, 1);
  const auto completions = dataDelegate_->completions();
  ASSERT_EQ(completions.size(), 1U);
  EXPECT_FALSE(completions[0].allRequestedBytesReceived);
  onQueue([&] {
    // The tracker's requested count is brought down from 36620 to the 31620 bytes that exist.
    EXPECT_EQ(trackers_[kQNVVideoTrack]->bytesRequested, kRep0Size) << "set back to what arrived";
    EXPECT_TRUE(loader->fragmentedIsFullyDownloaded());
  });
}

// Disk-cache bytes are fetched past what playback has in memory and kept out of the distributor
// and the track's counters.
TEST_F(QNVDashDataLoaderTest, DiskCacheFillsPastPlaybackWithoutTheDistributor) {
  loadPresentation("base");
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  runAndWait([&] { loader->fetchFromOffset(0, 1000); }, 1);
  onQueue([&] {
    // Once the size is known, this call starts a request from the in-memory end, 1000, to the
    // file's end, 30620 bytes.
    loader->diskCacheToOffset(0);
    EXPECT_TRUE(loader->diskCacheFetchInProgress());
  });
  // The loop stops on the disk-cache completion; the in-memory one came earlier.
  ASSERT_TRUE(waitUntil([&] { return !dataDelegate_->completions().empty() && dataDelegate_->completions().back().forDiskCache; }));

  const auto seen = recorder_->seen();
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_TRUE(seen[1].isForDiskCache);
  EXPECT_EQ(seen[1].offset, 1000);
  EXPECT_EQ(seen[1].length, static_cast<int64_t>(kRep0Size - 1000));
  EXPECT_TRUE(dataDelegate_->completions().back().allRequestedBytesReceived);
  EXPECT_EQ(distributed(kQNVVideoTrack, 1000, 1), "") << "disk-cache bytes never reach the distributor";
  onQueue([&] {
    EXPECT_FALSE(loader->diskCacheFetchInProgress());
    EXPECT_FLOAT_EQ(loader->diskCachePercentage(), 1.0f);
    // The whole file counts toward the disk cache: 31620 / 37500 = 0.8432 seconds.
    EXPECT_FLOAT_EQ(loader->approxDiskCachedSecondsBasedOnBitrate(), kRep0Size / kRep0BytesPerSecond);
    EXPECT_EQ(loader->fetchedOffset(), kRep0Size);
    // The tracker and the in-memory counter still hold only the 1000 bytes fetched for playback.
    EXPECT_EQ(trackers_[kQNVVideoTrack]->bytesReceived, 1000U);
    EXPECT_EQ(loader->inMemoryCacheBytesReceived(), 1000U);
  });
}

TEST_F(QNVDashDataLoaderTest, FailedDiskCacheIsAWarningNotACompletion) {
  // The fault starts at 1000, so the playback range [0, 1000) succeeds and only the disk-cache
  // range fails.
  testserver::RangeFileOptions failsPastHeader;
  failsPastHeader.fault = testserver::RangeFault::kNotFound;
  failsPastHeader.faultFromOffset = 1000;
  loadPresentation("base", {{"rep-0.mp4", failsPastHeader}});
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  runAndWait([&] { loader->fetchFromOffset(0, 1000); }, 1);
  // The second end awaited is the failed disk-cache request.
  runAndWait([&] { loader->diskCacheToOffset(0); }, 2);

  // The failure is reported as one warning, and the track is not failed.
  EXPECT_EQ(dataDelegate_->warnings().size(), 1U);
  EXPECT_TRUE(dataDelegate_->failures().empty()) << "playback goes on without the disk cache";
  for (const auto& report : dataDelegate_->reports()) EXPECT_FALSE(report.forDiskCache);
  onQueue([&] {
    EXPECT_FALSE(loader->diskCacheFetchInProgress());
    EXPECT_EQ(loader->diskCachePercentage(), 0.0f);
  });
}

// What a host does wrong with one segment reaches the delegate as a
// failure, never as a completed segment: the fetcher's error, naming the
// segment's URL and the server's status or the transport's error.
TEST_F(QNVDashDataLoaderTest, SegmentMisbehavioursFailTheRequest) {
  // Server statuses map to a bad-server-response code; a cut or wrongly sized body maps to a lost
  // connection.
  const struct {
    testserver::RangeFault fault;
    int64_t code;
    const char* named;
  } cases[] = {
      {testserver::RangeFault::kNotFound, platform::kURLErrorBadServerResponse, "HTTP status 404"},
      {testserver::RangeFault::kServerError, platform::kURLErrorBadServerResponse, "HTTP status 500"},
      {testserver::RangeFault::kDropMidBody, platform::kURLErrorNetworkConnectionLost,
       "The network connection was lost."},
      {testserver::RangeFault::kWrongLength, platform::kURLErrorNetworkConnectionLost,
       "The network connection was lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // A fresh presentation per row keeps the previous row's failure and faulty file out of the
    // next.
    resetPresentation();
    testserver::RangeFileOptions options;
    options.fault = c.fault;
    loadPresentation("template", {{"seg-0-0.m4s", options}});
    auto loader = makeDataLoader(kQNVVideoTrack, "0");
    // Without the prefetch the faulty segment is hit by the second call, not beside the init
    // segment.
    onQueue([&] { loader->_forTestingBypassPrefetch(); });
    runAndWait([&] { loader->fetchFromOffset(0, 0); }, 1);
    runAndWait([&] { loader->fetchFromOffset(0, 0); }, 2);

    ASSERT_EQ(dataDelegate_->failures().size(), 1U);
    const platform::Error failure = dataDelegate_->failures()[0];
    EXPECT_EQ(failure.domain(), platform::kURLErrorDomain);
    EXPECT_EQ(failure.code(), c.code);
    const std::string description = failure.localizedDescription();
    EXPECT_NE(description.find(mediaUrl("template", "seg-0-0.m4s")), std::string::npos) << description;
    EXPECT_NE(description.find(c.named), std::string::npos) << description;
    // The failed segment adds no completion; only the init segment's is counted.
    EXPECT_EQ(dataDelegate_->completions().size(), 1U) << "only the init segment completed";
    EXPECT_FALSE(inFlight(kQNVVideoTrack));
  }
}

// Answers the fetcher never gives, but a broken host or another fetcher
// can: the loader must not take a cut or empty body for a whole segment.
TEST_F(QNVDashDataLoaderTest, SegmentBodyEndsAreJudgedByWhatArrived) {
  struct Case {
    const char* name;
    bool announceSize;
    size_t bytes;  // of the segment, from its start
    bool fails;
    bool whole;
  };
  // The rows answer by hand: a size announced but not reached fails, while with no size told an
  // empty body completes, flagged as not whole.
  const std::string init = mediaFile("template", "init-0.m4s");
  const std::string segment = mediaFile("template", "seg-0-0.m4s");
  const Case cases[] = {
      {"cut short", true, segment.size() / 2, true, false},
      {"empty without size", false, 0, false, false},
      {"empty with size", true, 0, true, false},
      {"whole without size", false, segment.size(), false, true},
      {"whole with size", true, segment.size(), false, true},
  };
  // Holding every request lets the test answer each one itself through the answer helper.
  recorder_->hold(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder keeps counting across rows, so each row waits relative to its own starting
    // count.
    const size_t before = recorder_->count();
    resetPresentation();
    loadPresentation("template");
    auto loader = makeDataLoader(kQNVVideoTrack, "0");
    onQueue([&] {
      loader->_forTestingBypassPrefetch();
      loader->fetchFromOffset(0, 0);
    });
    ASSERT_TRUE(waitUntil([&] { return recorder_->count() == before + 1; }));
    // The init segment is answered whole, with its size, so its completion is the first of the
    // row.
    answer(*recorder_->seen().back().request, init, init.size());
    ASSERT_TRUE(waitUntil([&] { return dataDelegate_->completions().size() == 1; }));
    onQueue([&] { loader->fetchFromOffset(0, 0); });
    ASSERT_TRUE(waitUntil([&] { return recorder_->count() == before + 2; }));
    answer(*recorder_->seen().back().request, segment.substr(0, c.bytes), c.announceSize ? segment.size() : 0);
    // Two outcomes in all: the init segment's completion and the segment's completion or failure.
    ASSERT_TRUE(waitUntil([&] { return dataDelegate_->failures().size() + dataDelegate_->completions().size() == 2; }));

    EXPECT_EQ(dataDelegate_->failures().size(), c.fails ? 1U : 0U);
    if (!c.fails) EXPECT_EQ(dataDelegate_->completions().back().allRequestedBytesReceived, c.whole);
    EXPECT_FALSE(inFlight(kQNVVideoTrack));
  }
}

TEST_F(QNVDashDataLoaderTest, AnswersOfACancelledRequestAreIgnored) {
  loadPresentation("base");
  const std::string file = mediaFile("base", "rep-0.mp4");
  recorder_->hold(true);
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  // The range request is held, so it is still open when it is cancelled.
  onQueue([&] { loader->fetchFromOffset(0, 1000); });
  ASSERT_TRUE(waitUntil([&] { return recorder_->count() == 1; }));
  onQueue([&] { loader->cancelRequests(); });
  ASSERT_TRUE(waitUntil([&] { return recorder_->cancelled().size() == 1; }));
  // The cancellation reaches the fetcher for the very request that was made.
  EXPECT_EQ(recorder_->cancelled()[0], recorder_->seen()[0].request);
  EXPECT_FALSE(inFlight(kQNVVideoTrack));

  onQueue([&] { loader->fetchFromOffset(0, 1000); });
  ASSERT_TRUE(waitUntil([&] { return recorder_->count() == 2; }));
  // Answering the cancelled request after a new one is out: both its data and its end are logged
  // as stale and dropped.
  answer(*recorder_->seen()[0].request, std::string(1000, 'x'), kRep0Size);
  onQueue([] {});
  EXPECT_TRUE(waitUntil([&] { return log_.contains("race: ignoring finished data callback from stale request"); }));
  EXPECT_TRUE(log_.contains("race: ignoring data callback from stale request"));
  // The delegate heard nothing from the stale answer.
  EXPECT_EQ(dataDelegate_->events(), 0U);

  answer(*recorder_->seen()[1].request, std::string(1000, 'y'), kRep0Size);
  ASSERT_TRUE(waitUntil([&] { return dataDelegate_->completions().size() == 1; }));
  // Only the second request's bytes reach the distributor; the stale 'x' bytes never do.
  EXPECT_EQ(distributed(kQNVVideoTrack, 0, 1000), std::string(1000, 'y'));
}

TEST_F(QNVDashDataLoaderTest, CancelStopsASegmentWhoseBodyNeverComes) {
  auto released = std::make_shared<std::atomic<std::size_t>>(0);
  testserver::RangeFileOptions stalled;
  // A release count of 0 holds the whole body at the server until the test raises it.
  stalled.releasedUpTo = released;
  loadPresentation("template", {{"seg-0-0.m4s", stalled}});
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  onQueue([&] { loader->_forTestingBypassPrefetch(); });
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 1);
  onQueue([&] { loader->fetchFromOffset(0, 0); });
  // The fetcher has the segment request open, waiting for a body that does not come.
  ASSERT_TRUE(waitUntil([&] { return fetcher_->pendingVideoRequestCount() == 1; }));

  onQueue([&] { loader->cancelRequests(); });
  // Cancelling must close the fetcher's request itself, not only the loader's record of it.
  EXPECT_TRUE(waitUntil([&] { return fetcher_->pendingVideoRequestCount() == 0; }));
  EXPECT_FALSE(inFlight(kQNVVideoTrack));
  // Releasing the body after the cancel must not bring a late completion or failure.
  released->store(SIZE_MAX);
  onQueue([] {});
  EXPECT_EQ(dataDelegate_->ends(), 1U) << "only the init segment was heard of";
  EXPECT_TRUE(dataDelegate_->failures().empty());
  onQueue([&] { EXPECT_EQ(trackers_[kQNVVideoTrack]->bytesReceived, mediaFile("template", "init-0.m4s").size()); });
}

// An initialization segment whose request was cancelled (a seek, a switch)
// or failed is requested again before any media segment: the segments
// cannot be read without it.
TEST_F(QNVDashDataLoaderTest, UnfinishedInitSegmentIsRequestedAgainBeforeTheFirstSegment) {
  struct Case {
    const char* name;
    // Held at the server and cancelled when none.
    std::optional<testserver::RangeFault> fault;
  };
  const Case cases[] = {
      {"cancelled", std::nullopt},
      {"not_found", testserver::RangeFault::kNotFound},
      {"dropped_mid_body", testserver::RangeFault::kDropMidBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPresentation();
    // The fetcher is set again after the reset so each row starts from the same one.
    useFetcher(fetcher_);
    auto released = std::make_shared<std::atomic<std::size_t>>(0);
    testserver::RangeFileOptions first;
    if (c.fault) {
      first.fault = *c.fault;
    } else {
      // With no fault the init body is held so the request can be cancelled while still open.
      first.releasedUpTo = released;
    }
    loadPresentation("template", {{"init-0.m4s", first}});
    auto loader = makeDataLoader(kQNVVideoTrack, "0");
    onQueue([&] { loader->_forTestingBypassPrefetch(); });
    if (c.fault) {
      runAndWait([&] { loader->fetchFromOffset(0, 0); }, 1);
      // A faulty init request fails through the delegate before the retry.
      ASSERT_EQ(dataDelegate_->failures().size(), 1U);
    } else {
      onQueue([&] { loader->fetchFromOffset(0, 0); });
      ASSERT_TRUE(waitUntil([&] { return recorder_->count() == 1; }));
      onQueue([&] { loader->cancelRequests(); });
      ASSERT_TRUE(waitUntil([&] { return recorder_->cancelled().size() == 1; }));
    }
    const size_t endsBefore = dataDelegate_->ends();
    // The host answers whole from now on.
    const std::string init = mediaFile("template", "init-0.m4s");
    // From here the init file is served whole, so the retry can complete.
    server_.on("/dash/template/init-0.m4s", testserver::serveRangeFile(std::make_shared<const std::string>(init)));
    // Releasing the held body lets the cancelled row's server side finish.
    released->store(SIZE_MAX);

    onQueue([&] { loader->fetchFromOffset(0, 0); });
    ASSERT_TRUE(waitUntil([&] { return recorder_->count() == 2; }));
    const std::string askedSecond = recorder_->seen()[1].url;
    // Without the retried init the rest of the row would check the wrong requests, so the row is
    // left here.
    if (askedSecond != mediaUrl("template", "init-0.m4s")) {
      ADD_FAILURE() << "the init segment not asked for again: " << askedSecond << " asked for";
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return dataDelegate_->ends() == endsBefore + 1; }));
    // After the init segment's end the next call requests the first media segment, still marked as
    // the first request.
    runAndWait([&] { loader->fetchFromOffset(0, 0); }, endsBefore + 2);
    const auto seen = recorder_->seen();
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[2].url, mediaUrl("template", "seg-0-0.m4s"));
    EXPECT_TRUE(seen[2].firstRequest);
    EXPECT_EQ(fetchIndex(kQNVVideoTrack), 1);
    // Two completions: the retried init segment and the first segment; the cancelled or failed
    // attempt adds none.
    EXPECT_EQ(dataDelegate_->completions().size(), 2U);
    EXPECT_EQ(distributed(kQNVVideoTrack, 0, init.size()), init) << "the segment is read after its init segment";
  }
}

TEST_F(QNVDashDataLoaderTest, SegmentWhoseBodyNeverEndsFailsOnceTheFetcherGivesUp) {
  OVAdResourceLoaderLimits limits;
  // A half-second timeout makes the fetcher give up on the stalled body quickly.
  limits.downloadTimeout = 0.5;
  useFetcher(OVAdResourceLoader::create(session_, limits));
  // The first 100 bytes of the segment are sent, then the body stalls, so the request is open but
  // never ends by itself.
  auto released = std::make_shared<std::atomic<std::size_t>>(100);
  testserver::RangeFileOptions stalled;
  stalled.releasedUpTo = released;
  loadPresentation("template", {{"seg-0-0.m4s", stalled}});
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  onQueue([&] { loader->_forTestingBypassPrefetch(); });
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 1);
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 2);
  // Released only after the failure is in, so the server side can finish.
  released->store(SIZE_MAX);

  const auto failures = dataDelegate_->failures();
  ASSERT_EQ(failures.size(), 1U);
  // The fetcher's timeout reaches the delegate as the track's failure, with the init segment's
  // completion the only one.
  EXPECT_EQ(failures[0].code(), platform::kURLErrorTimedOut);
  EXPECT_EQ(dataDelegate_->completions().size(), 1U);
  EXPECT_FALSE(inFlight(kQNVVideoTrack));
}

TEST_F(QNVDashDataLoaderTest, SegmentWithoutAUrlIsNeverRequested) {
  loadPresentation("template");
  onQueue([&] {
    // A manifest entry whose address could not be made.
    auto& timeline = data_->timelineEntries(kQNVVideoTrack);
    // The entry keeps its time range but gets no URL.
    timeline[0] = std::make_shared<QNVDashTimelineEntry>(timeline[0]->range());
  });
  auto loader = makeDataLoader(kQNVVideoTrack, "0");
  runAndWait([&] { loader->fetchFromOffset(0, 0); }, 1);
  onQueue([&] {
    // Each call finds the entry without a URL, logs it, and leaves the fetch index at 0, so the
    // same entry is met again.
    for (int i = 0; i < 3; ++i) loader->fetchFromOffset(0, 0);
  });
  expectRequests(1);
  EXPECT_EQ(recorder_->seen()[0].url, mediaUrl("template", "init-0.m4s"));
  EXPECT_EQ(log_.count("segmented url is nil"), 3U);
  EXPECT_EQ(fetchIndex(kQNVVideoTrack), 0);
  EXPECT_FALSE(inFlight(kQNVVideoTrack));
  // The missing URL is only logged, never reported to the delegate as a failure.
  EXPECT_TRUE(dataDelegate_->failures().empty());
}

}  // namespace
}  // namespace plexora

// The engine's loading requests served by the library's fetcher from the
// loopback server, and the value holders' own rules.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchSync.h"
#include "util/cache/OVAdCacheTestSupport.h"
#include "util/OVAdResourceLoader.h"
#include "util/qnv/asset/QNVAssetResourceLoader.h"
#include "util/qnv/asset/QNVMediaAsset.h"

namespace plexora {
namespace {

using testserver::Response;

// 36 characters, 10 digits and 26 letters, which is the content length and final offset the first
// test expects.
constexpr const char* kAssetResourceLoaderResource = "0123456789abcdefghijklmnopqrstuvwxyz";

// What an engine loader sees of one request, answered on the fetcher's
// thread.
struct Answers {
  // The mutex guards every field, because the callbacks write them on the fetcher's thread while
  // the test thread reads them.
  std::mutex mutex;
  std::condition_variable finished;
  std::string bytes;
  std::vector<std::uint64_t> offsets;
  // Counted rather than flagged, so a second completion would show as 2.
  int completions = 0;
  std::optional<platform::Error> error;
  // -1 remains only if the completion never ran.
  std::int64_t contentLengthAtCompletion = -1;
};

// The fixture supplies server_, the loopback server, and loader_, the fetcher passed to
// setDelegate.
class QNVAssetResourceLoaderTest : public testing::ResourceFixture {};

TEST_F(QNVAssetResourceLoaderTest, TheFetcherAnswersAnEngineRequestThroughItsCallbacks) {
  server_.on("/video.mp4", Response::text(200, kAssetResourceLoaderResource));
  auto answers = std::make_shared<Answers>();
  // The data callback checks the offset it receives against the request's current offset, and
  // accumulates bytes and offsets for the checks below.
  auto data = std::make_shared<QNVDataRequest>(
      0, 0, [answers](platform::ByteView bytes, std::uint64_t offset, QNVDataRequest& request) {
        std::lock_guard lock(answers->mutex);
        EXPECT_EQ(static_cast<std::int64_t>(offset), request.currentOffset()) << "called before the offset moves";
        answers->bytes.append(bytes.begin(), bytes.end());
        answers->offsets.push_back(offset);
      });
  auto information = std::make_shared<QNVContentInformationRequest>();
  // The completion records the error, counts itself and reads the content length at that moment,
  // to show the length was set before finishing.
  auto request = std::make_shared<QNVLoadingRequest>(
      information, data, platform::URLRequest(server_.url("/video.mp4")),
      [answers](const std::optional<platform::Error>& error, QNVLoadingRequest& finished) {
        std::lock_guard lock(answers->mutex);
        ++answers->completions;
        answers->error = error;
        answers->contentLengthAtCompletion = finished.contentInformation()->contentLength();
        answers->finished.notify_all();
      });

  auto resourceLoader = std::make_shared<QNVAssetResourceLoader>();
  // The fetcher is the delegate and the global queue runs its calls; no video id, tracker id or
  // tags are given.
  resourceLoader->setDelegate(loader_, platform::DispatchQueue::global(), std::nullopt, std::nullopt, std::nullopt);
  platform::DispatchSemaphore started;
  // With true the block runs asynchronously on the delegate queue. The semaphore confirms only
  // that the load was started there, not that it finished.
  QNVRunOnDelegateQueue(*resourceLoader, true, [&] {
    resourceLoader->delegate()->resourceLoaderLoadRequest(resourceLoader, request);
    started.signal();
  });
  ASSERT_TRUE(started.wait(10.0));

  std::unique_lock lock(answers->mutex);
  // The predicate covers a completion that arrived before the wait began, as well as spurious
  // wakeups.
  ASSERT_TRUE(answers->finished.wait_for(lock, std::chrono::seconds(10), [&] { return answers->completions > 0; }));
  EXPECT_EQ(answers->completions, 1);
  EXPECT_FALSE(answers->error);
  // The 36 bytes are joined over however many data callbacks the fetcher made.
  EXPECT_EQ(answers->bytes, kAssetResourceLoaderResource);
  ASSERT_FALSE(answers->offsets.empty());
  EXPECT_EQ(answers->offsets.front(), 0U);
  EXPECT_EQ(answers->contentLengthAtCompletion, 36) << "content length is set before completion";
  // The offset moved from 0 by the 36 bytes delivered.
  EXPECT_EQ(data->currentOffset(), 36);
  ASSERT_TRUE(request->response());
  EXPECT_EQ(request->response()->statusCode, 200);
}

TEST(QNVAssetResourceLoadingValuesTest, DataRequestOffsets) {
  std::vector<std::pair<std::string, std::uint64_t>> calls;
  // The request starts at offset 100 with 10 as its second argument; each call records the bytes
  // and the offset passed.
  QNVDataRequest request(100, 10, [&](platform::ByteView bytes, std::uint64_t offset, QNVDataRequest&) {
    calls.emplace_back(std::string(bytes.begin(), bytes.end()), offset);
  });
  EXPECT_EQ(request.currentOffset(), 100);
  request.respondWithData(platform::asBytes("abc"));
  request.respondWithData({});
  request.respondWithData(platform::asBytes("de"));
  // Traced: "abc" at 100 moves to 103, the empty data stays at 103, and "de" moves to 105.
  EXPECT_EQ(request.currentOffset(), 105);
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {{"abc", 100}, {"", 103}, {"de", 103}};
  EXPECT_EQ(calls, expected) << "empty data is passed on at the current offset and moves nothing";
  // All five flags start false on a fresh request.
  EXPECT_FALSE(request.bypassCache || request.isAudio || request.firstRequest || request.isForDiskCache ||
               request.enablePrefetchLookupWhenBypassCache);

  // With no callback, data still advances the offset, here from 0 to 3.
  QNVDataRequest silent(0, 0, nullptr);
  silent.respondWithData(platform::asBytes("xyz"));
  EXPECT_EQ(silent.currentOffset(), 3);
}

TEST(QNVAssetResourceLoadingValuesTest, FinishingCallsTheCompletionOnce) {
  std::vector<std::string> seen;
  // Each finish is recorded as the error's domain or "ok", then the metadata's key or "-".
  const auto record = [&](const std::optional<platform::Error>& error, QNVLoadingRequest& request) {
    const platform::Value* key = request.metadataDictionary().find("key");
    seen.push_back((error ? error->domain() : "ok") + ":" + (key != nullptr ? key->asString() : "-"));
  };
  // A fresh request is built for each finishing call, so every call below is the first one on its
  // request.
  const auto make = [&](QNVLoadingRequest::CompletionCallback callback) {
    return QNVLoadingRequest(std::make_shared<QNVContentInformationRequest>(),
                             std::make_shared<QNVDataRequest>(0, 0, nullptr), platform::URLRequest("http://a/"),
                             std::move(callback));
  };
  make(record).finishLoading();
  make(record).finishLoadingWithError(platform::Error("failed", 1));
  // The metadata given to the finish is readable from the request inside the completion, giving
  // "ok:value".
  make(record).finishLoadingWithMetadataDictionary(platform::Dictionary{{"key", "value"}});
  const std::vector<std::string> expected = {"ok:-", "failed:-", "ok:value"};
  EXPECT_EQ(seen, expected);

  // With no completion, all three finishing calls run and add nothing to seen.
  auto withoutCallback = make(nullptr);
  withoutCallback.finishLoading();
  withoutCallback.finishLoadingWithError(platform::Error("failed", 1));
  withoutCallback.finishLoadingWithMetadataDictionary({});
  EXPECT_EQ(seen.size(), 3U);
}

TEST(QNVAssetResourceLoadingValuesTest, TheLoaderHoldsItsFetcherWeaklyAndRunsOnItsQueue) {
  QNVAssetResourceLoader loader;
  int calls = 0;
  // The loader has no delegate queue yet, so the block is dropped and calls stays 0.
  QNVRunOnDelegateQueue(loader, false, [&] { ++calls; });
  EXPECT_EQ(calls, 0) << "nothing without a queue";

  // The session answers "x" to anything asked, though nothing here fetches.
  auto fetcher = OVAdResourceLoader::create(OVAdURLSession::create([](auto answer) { answer(std::string("x")); }));
  // setDelegate stores the fetcher, the queue and the three ids, each read back below.
  loader.setDelegate(fetcher, platform::DispatchQueue::global(), "video", "tracker", std::set<std::string>{"tag"});
  EXPECT_EQ(loader.delegate(), fetcher);
  EXPECT_EQ(loader.videoID(), "video");
  EXPECT_EQ(loader.trackerID(), "tracker");
  EXPECT_EQ(loader.analyticsTags(), std::set<std::string>{"tag"});
  QNVRunOnDelegateQueue(loader, false, [&] { ++calls; });
  EXPECT_EQ(calls, 1) << "at once for a synchronous caller";
  platform::DispatchSemaphore ran;
  // With true the block runs later on the global queue; the semaphore waits for it.
  QNVRunOnDelegateQueue(loader, true, [&] {
    EXPECT_TRUE(platform::DispatchQueue::global()->isCurrent());
    ran.signal();
  });
  EXPECT_TRUE(ran.wait(10.0));
  // Once the test's last strong reference to the fetcher goes, the loader's delegate reads as
  // null.
  fetcher.reset();
  EXPECT_EQ(loader.delegate(), nullptr);
}

// The key status shared by the assets that download their headers: a
// loading error wins over parsed headers and is handed out when asked for.
TEST(QNVAssetResourceLoadingValuesTest, KeyStatusFromLoadingErrorAndParsedHeaders) {
  const platform::Error failure("QNVAssetLoadingError", 557);
  struct Case {
    std::optional<platform::Error> error;
    bool parsed;
    QNVKeyValueStatus expected;
  };
  // All four combinations of error and parsed headers: no error gives Unknown or Loaded, and any
  // error gives Failed.
  const Case cases[] = {
      {std::nullopt, false, kQNVKeyValueStatusUnknown},
      {std::nullopt, true, kQNVKeyValueStatusLoaded},
      {failure, false, kQNVKeyValueStatusFailed},
      {failure, true, kQNVKeyValueStatusFailed},
  };
  for (const Case& entry : cases) {
    std::optional<platform::Error> handedOut;
    EXPECT_EQ(QNVKeyStatusForLoadingError(entry.error, entry.parsed, &handedOut), entry.expected);
    // The error is handed out as given, so a missing error leaves handedOut empty.
    EXPECT_EQ(handedOut, entry.error);
    EXPECT_EQ(QNVKeyStatusForLoadingError(entry.error, entry.parsed, nullptr), entry.expected) << "no pointer given";
  }
}

}  // namespace
}  // namespace plexora

// A session's transfers share a few easy handles: each request must go out
// exactly as asked, whatever the one before it on the same handle set.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/net/CurlCalls.h"
#include "platform/net/CurlHandlePool.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionFixture.h"

namespace plexora::platform {
namespace {

using testserver::Response;

// The cases run in order on one fixture session, so a request may go out on an easy handle the
// previous case used. Each case checks that the server saw exactly its own method, path, body and
// header, so anything left over from the transfer before shows up as a mismatch.
TEST_F(URLSessionFixture, EachRequestOnAReusedHandleSendsOnlyWhatItAsks) {
  server.on("/echo", Response::text(200, "ok"));
  Response moved;
  moved.status = 302;
  moved.headers = {{"Location", "/echo"}};
  server.on("/moved", moved);

  // Each case has what to send (method, body, optional value for the X-Once header, path, task
  // options) and what must arrive (method and path as the server logged them, and the final
  // status).
  const struct {
    const char* method;
    std::string body;
    std::optional<std::string> header;
    const char* path;
    DataTaskOptions options;
    std::string expectedMethod;
    std::string expectedPath;
    long expectedStatus;
  } cases[] = {
      {"PUT", "a=1", "1", "echo", {}, "PUT", "/echo", 200},
      {"POST", "b=2", std::nullopt, "echo", {}, "POST", "/echo", 200},
      {"GET", "", std::nullopt, "echo", {}, "GET", "/echo", 200},
      {"HEAD", "", std::nullopt, "echo", {}, "HEAD", "/echo", 200},
      // A task that trusts its host follows no redirect; the next one does.
      {"GET", "", std::nullopt, "moved", {.tlsVerificationDisabled = true}, "GET", "/moved", 302},
      {"GET", "", std::nullopt, "moved", {}, "GET", "/echo", 200},
  };
  // `sent` counts the tasks started so far and is passed to send as an int. waitFor(++sent)
  // returns once the recorder holds this case's outcome as well as all earlier ones.
  std::size_t sent = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.method) + " " + test.path);
    // Clearing the log makes received.back() this case's last request. For the redirect-following
    // case the server logs /moved and then /echo, and back() is /echo.
    server.clearRequests();
    URLRequest request = requestFor(test.path);
    request.httpMethod = test.method;
    request.setBody(test.body);
    if (test.header) request.setValue(*test.header, "X-Once");
    send(std::move(request), static_cast<int>(sent), test.options);
    ASSERT_TRUE(recorder.waitFor(++sent));

    const Outcome outcome = recorder.outcomes().back();
    // The streamed description is only evaluated when the assertion fails, and it fails only when
    // the error is set.
    ASSERT_FALSE(outcome.error) << outcome.error->localizedDescription();
    ASSERT_TRUE(outcome.response);
    // The TLS-disabled case expects 302 with path /moved, so the redirect was not followed. The
    // case right after it expects 200 from /echo, so not following redirects does not carry over
    // to the next task.
    EXPECT_EQ(outcome.response->statusCode, test.expectedStatus);
    const auto received = server.requests();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().method, test.expectedMethod);
    EXPECT_EQ(received.back().path, test.expectedPath);
    // A GET or HEAD after a POST must arrive with an empty body, not the previous "b=2".
    EXPECT_EQ(received.back().body, test.body);
    EXPECT_EQ(received.back().header("X-Once").has_value(), test.header.has_value());
  }
}

// Takes one handle, marks it, and returns it to check that the pool clears the mark. Then it
// returns more handles than the pool may hold while idle and checks the count that stays.
TEST(CurlHandlePoolTest, AHandleComesBackWithoutTheOptionsOfItsLastTransferAndTheSurplusIsFreed) {
  CurlHandlePool pool;
  CURL* handle = pool.take();
  ASSERT_NE(handle, nullptr);
  int owner = 0;
  // A pointer to a local is stored as the handle's private data. It is the marker the pool must
  // drop before handing the handle out again.
  curl::curl_easy_setopt(handle, CURLOPT_PRIVATE, &owner);
  pool.giveBack(handle);

  // With one idle handle in the pool, the next take must reuse that same handle rather than make a
  // new one.
  ASSERT_EQ(pool.take(), handle);
  // `kept` starts out non-null, so a getinfo that writes nothing would still fail the check. Only
  // a private pointer reset to null passes.
  char* kept = reinterpret_cast<char*>(&owner);
  curl::curl_easy_getinfo(handle, CURLINFO_PRIVATE, &kept);
  EXPECT_EQ(kept, nullptr);
  pool.giveBack(handle);

  std::vector<CURL*> burst;
  // Taking kMaxIdleHandles + 3 handles at once forces the pool to create more than it may keep.
  // When all of them come back, idleCount must stop at kMaxIdleHandles, with the 3 extra freed.
  for (std::size_t i = 0; i < CurlHandlePool::kMaxIdleHandles + 3; ++i) burst.push_back(pool.take());
  for (CURL* taken : burst) pool.giveBack(taken);
  EXPECT_EQ(pool.idleCount(), CurlHandlePool::kMaxIdleHandles);
}

}  // namespace
}  // namespace plexora::platform

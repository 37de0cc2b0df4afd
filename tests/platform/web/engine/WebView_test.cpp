/*
 * Drives a real web view through a fixture that loads markup or served pages and waits on a
 * recording navigation delegate, whose counters of starts, finishes, offered actions, failures and
 * held decisions are the shared state the tests read. Scripts run through evaluate, which requires
 * the completion to arrive later through the main queue and then spins the loop until it does.
 * Many tests post a marker task to the main queue and wait for it, showing the loop was not
 * blocked and that work queued before it has run. Local test servers supply pages that fail,
 * stall, loop or record request headers.
 */
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/web/WebEngine.h"
#include "testserver/TestServer.h"
#include "web/engine/WebEngineTestSupport.h"

namespace plexora::platform {
namespace {

using testing::RecordedFailure;
using testing::RecordingNavigationDelegate;
using testing::waitFor;

// Base URL given to every loadHTMLString; after such a load both view_->url() and the page's
// location.href equal it, which is how the tests show that a navigation was cancelled.
constexpr const char* kViewBaseURL = "http://127.0.0.1/";

// One script completion: when error is set, result stays the empty Value().
struct Answer {
  Value result;
  std::optional<Error> error;
};

class WebViewTest : public ::testing::Test {
 protected:
  // The delegate is shared, so the tests can still read its counters after view_ has been reset.
  WebViewTest() { view_->setNavigationDelegate(delegate_); }

  // Waits for finished to rise above its value at the call rather than reach a fixed count, so the
  // helper also works for a second load in one test; any recorded failure ends the wait too, and
  // its description is then reported.
  void loadAndWait(const std::string& html) {
    const int finishedBefore = delegate_->finished;
    view_->loadHTMLString(html, kViewBaseURL);
    ASSERT_TRUE(waitFor([&] { return delegate_->finished > finishedBefore || !delegate_->failures.empty(); }));
    ASSERT_TRUE(delegate_->failures.empty()) << delegate_->failures.front().error.localizedDescription();
  }

  // The check after evaluateJavaScript returns shows the handler was not called synchronously;
  // waitFor then lets the main queue run until it has been. On timeout an empty Answer comes back,
  // so the caller's expectations fail instead of reading an unset optional.
  Answer evaluate(const std::string& script) {
    std::optional<Answer> answer;
    bool answeredInline = true;
    view_->evaluateJavaScript(script, [&](Value result, std::optional<Error> error) {
      answer = Answer{std::move(result), std::move(error)};
    });
    answeredInline = answer.has_value();
    EXPECT_FALSE(answeredInline) << "completions come through the main queue";
    EXPECT_TRUE(waitFor([&] { return answer.has_value(); })) << script;
    return answer.value_or(Answer{});
  }

  // Members are destroyed in reverse order, so view_ goes before the delegate it reports to.
  std::shared_ptr<RecordingNavigationDelegate> delegate_ = std::make_shared<RecordingNavigationDelegate>();
  std::shared_ptr<WebView> view_ = makeWebView();
};

TEST_F(WebViewTest, LoadsMarkupAndAnswersScriptsAsValues) {
  loadAndWait("<html><head><title>Banner</title></head><body><p id='p'>hi</p></body></html>");
  EXPECT_EQ(delegate_->started, 1);
  EXPECT_EQ(delegate_->finished, 1);
  ASSERT_FALSE(delegate_->actions.empty());
  EXPECT_EQ(delegate_->actions.front().type, WebNavigationType::Other) << "a host's load is not a link";
  EXPECT_FALSE(view_->isLoading());
  EXPECT_EQ(view_->url(), kViewBaseURL);

  struct Case {
    const char* script;
    Value expected;
  };
  // Numbers come back as doubles (1 + 2 gives 3.0), undefined and null both give the empty Value,
  // and objects and arrays become Dictionary and Array recursively.
  const Case cases[] = {
      {"document.title", Value("Banner")},
      {"1 + 2", Value(3.0)},
      {"document.getElementById('p') !== null", Value(true)},
      {"undefined", Value()},
      {"null", Value()},
      {"({name: 'a', list: [1, 'b', false]})",
       Value(Dictionary{{"name", Value("a")}, {"list", Value(Array{Value(1), Value("b"), Value(false)})}})},
  };
  for (const Case& test : cases) {
    const Answer answer = evaluate(test.script);
    EXPECT_FALSE(answer.error.has_value()) << test.script;
    EXPECT_EQ(answer.result, test.expected) << test.script;
  }
}

TEST_F(WebViewTest, AScriptThatThrowsAnswersAnErrorAndTheViewGoesOn) {
  loadAndWait("<html><body></body></html>");
  const Answer thrown = evaluate("throw new Error('broken ad')");
  ASSERT_TRUE(thrown.error.has_value());
  EXPECT_EQ(thrown.error->domain(), kWebViewErrorDomain);
  EXPECT_EQ(thrown.error->code(), kWebViewErrorJavaScriptFailed);
  EXPECT_EQ(thrown.result, Value());

  // The same failure caught inside the page becomes an ordinary string result, so only exceptions
  // that escape the script turn into errors; the expected text is the engine's own message.
  const Answer wrapped = evaluate("(function(){try{undefinedThing();}catch(e){return e.toString();}}());");
  EXPECT_FALSE(wrapped.error.has_value());
  EXPECT_EQ(wrapped.result, Value("ReferenceError: Can't find variable: undefinedThing"));
}

// A script and a replacing load are queued and then the view is dropped: the completion still
// arrives with the old page's title, the marker task flushes anything the dropped view had queued,
// and finished stays put because the delegate is told nothing more.
TEST_F(WebViewTest, AScriptStillRunningWhenItsViewGoesStillAnswersAndTheViewsDelegateHearsNothing) {
  loadAndWait("<html><head><title>Gone</title></head></html>");
  const int finishedBefore = delegate_->finished;
  std::optional<Value> title;
  view_->evaluateJavaScript("document.title", [&](Value result, std::optional<Error>) { title = result; });
  view_->loadHTMLString("<html></html>", kViewBaseURL);
  view_.reset();
  ASSERT_TRUE(waitFor([&] { return title.has_value(); }));
  EXPECT_EQ(title, Value("Gone"));
  bool settled = false;
  DispatchQueue::main()->async([&] { settled = true; });
  ASSERT_TRUE(waitFor([&] { return settled; }));
  EXPECT_EQ(delegate_->finished, finishedBefore);
}

TEST_F(WebViewTest, AHugeScriptResultIsRefusedWithoutHangingTheLoop) {
  loadAndWait("<html><body></body></html>");
  // 9 * 1024 * 1024 = 9,437,184 characters is refused with
  // kWebViewErrorJavaScriptResultUnsupported whether bare or inside an object, and the script
  // after it still answers, so a refusal leaves the view usable.
  const Answer huge = evaluate("'x'.repeat(9 * 1024 * 1024)");
  ASSERT_TRUE(huge.error.has_value());
  EXPECT_EQ(huge.error->code(), kWebViewErrorJavaScriptResultUnsupported);
  EXPECT_EQ(huge.result, Value());

  const Answer hugeObject = evaluate("({text: 'y'.repeat(9 * 1024 * 1024)})");
  ASSERT_TRUE(hugeObject.error.has_value());
  EXPECT_EQ(hugeObject.error->code(), kWebViewErrorJavaScriptResultUnsupported);

  EXPECT_EQ(evaluate("'x'.repeat(1000).length").result, Value(1000.0));
}

TEST_F(WebViewTest, ACommandLinkClickedByTheScriptIsOfferedAndCancelledQuietly) {
  // The delegate cancels navigations to URLs with this scheme, so the click is offered and decided
  // without the page leaving.
  delegate_->cancelScheme = "ovad:";
  loadAndWait("<html><body><a id='ad' href='ovad://click?target=store&amp;id=7'>tap</a></body></html>");
  const std::size_t actionsBefore = delegate_->actions.size();

  evaluate("document.getElementById('ad').click()");
  ASSERT_TRUE(waitFor([&] { return delegate_->actions.size() > actionsBefore; }));
  const WebNavigationAction& click = delegate_->actions.back();
  // The &amp; in the markup reaches the delegate as a plain &.
  EXPECT_EQ(click.url, "ovad://click?target=store&id=7");
  EXPECT_EQ(click.type, WebNavigationType::LinkActivated);
  EXPECT_FALSE(click.opensNewWindow);

  // The cancelled link leaves the page where it was, and says nothing more.
  EXPECT_EQ(evaluate("location.href").result, Value(kViewBaseURL));
  EXPECT_TRUE(delegate_->failures.empty());
  // Still one start: the cancelled link never began a load.
  EXPECT_EQ(delegate_->started, 1);
}

// A held decision handler that is destroyed without an answer counts as Cancel: the page stays and
// the server never sees the request.
TEST_F(WebViewTest, ADecisionMayComeLaterAndOneDroppedUnansweredCancels) {
  testserver::TestServer server;
  server.start();
  server.on("/next", testserver::Response::text(200, "next"));
  loadAndWait("<html><body><a id='next' href='" + server.url("next") + "'>next</a></body></html>");

  delegate_->holdDecisions = true;
  evaluate("document.getElementById('next').click()");
  ASSERT_TRUE(waitFor([&] { return delegate_->heldDecisions.size() == 1; }));
  // Clearing destroys the only held handler unanswered.
  delegate_->heldDecisions.clear();
  bool settled = false;
  DispatchQueue::main()->async([&] { settled = true; });
  ASSERT_TRUE(waitFor([&] { return settled; }));
  EXPECT_EQ(evaluate("location.href").result, Value(kViewBaseURL)) << "a dropped decision cancels";
  EXPECT_TRUE(server.requests().empty());

  evaluate("document.getElementById('next').click()");
  ASSERT_TRUE(waitFor([&] { return delegate_->heldDecisions.size() == 1; }));
  // Moved out before clearing so it survives; holdDecisions is switched off so the load's later
  // decisions are answered at once.
  WebPolicyDecisionHandler later = std::move(delegate_->heldDecisions.front());
  delegate_->heldDecisions.clear();
  delegate_->holdDecisions = false;
  // Answered long after the click was offered; the load proceeds from here, and the server records
  // exactly one request.
  later(WebNavigationPolicy::Allow);
  later(WebNavigationPolicy::Cancel);  // a second answer changes nothing
  ASSERT_TRUE(waitFor([&] { return view_->url() == server.url("next") && !view_->isLoading(); }));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WebViewTest, APageOpeningThousandsOfLinksHasEachDecidedAndTheLoopStaysFree) {
  delegate_->cancelScheme = "ovad:";
  loadAndWait("<html><body><a id='ad' href='ovad://click'>tap</a></body></html>");
  const std::size_t actionsBefore = delegate_->actions.size();
  // Two thousand scripted clicks, each offered for a decision; the marker task that follows must
  // still run, showing the decisions did not hold up the main queue.
  evaluate("for (let i = 0; i < 2000; ++i) document.getElementById('ad').click();");
  bool taskRan = false;
  DispatchQueue::main()->async([&] { taskRan = true; });
  EXPECT_TRUE(waitFor([&] { return taskRan; }));
  EXPECT_EQ(evaluate("location.href").result, Value(kViewBaseURL));
  // The engine may fold clicks made while one decision is pending; every one
  // it offers is a cancelled command link.
  EXPECT_GT(delegate_->actions.size(), actionsBefore);
  for (std::size_t at = actionsBefore; at < delegate_->actions.size(); ++at) {
    EXPECT_EQ(delegate_->actions[at].url, "ovad://click");
  }
}

// A connection the server drops fails before any content arrives, so the failure is provisional
// and carries the requested URL under kWebViewFailingURLStringKey.
TEST_F(WebViewTest, AFailedLoadIsReportedAsProvisionalWithItsURLAndNeverAsFinished) {
  testserver::TestServer server;
  server.start();
  server.on("/ad", testserver::Response::dropped());
  const std::string url = server.url("ad");

  view_->loadURL(url);
  ASSERT_TRUE(waitFor([&] { return !delegate_->failures.empty(); }));
  const RecordedFailure& failure = delegate_->failures.front();
  EXPECT_TRUE(failure.provisional);
  EXPECT_FALSE(failure.error.localizedDescription().empty());
  const Value* failingURL = failure.error.userInfo().find(kWebViewFailingURLStringKey);
  ASSERT_NE(failingURL, nullptr);
  EXPECT_EQ(*failingURL, Value(url));

  // A later marker task proves nothing else was queued behind the failure.
  bool settled = false;
  DispatchQueue::main()->async([&] { settled = true; });
  ASSERT_TRUE(waitFor([&] { return settled; }));
  EXPECT_EQ(delegate_->finished, 0);
}

TEST_F(WebViewTest, APageThatNeverFinishesKeepsTheLoopFreeAndStopsWithAFailure) {
  testserver::TestServer server;
  server.start();
  // The five-minute delay keeps the response pending for the whole test.
  server.on("/slow", testserver::Response::text(200, "late", std::chrono::minutes(5)));

  view_->loadURL(server.url("slow"));
  // Both the start and the server's receipt of the request are awaited, so stopLoading below acts
  // on a load that is really in flight.
  ASSERT_TRUE(waitFor([&] { return delegate_->started == 1; }));
  ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }));
  EXPECT_TRUE(view_->isLoading());

  bool taskRan = false;
  DispatchQueue::main()->async([&] { taskRan = true; });
  ASSERT_TRUE(waitFor([&] { return taskRan; })) << "the main queue runs while the page loads";

  // Stopping ends the stalled load as a provisional failure, never as a finish.
  view_->stopLoading();
  ASSERT_TRUE(waitFor([&] { return !delegate_->failures.empty(); }));
  EXPECT_TRUE(delegate_->failures.front().provisional);
  EXPECT_FALSE(view_->isLoading());
  EXPECT_EQ(delegate_->finished, 0);
}

TEST_F(WebViewTest, APageNavigatingInALoopLeavesTheLoopFreeAndIsReplacedByTheNextLoad) {
  testserver::TestServer server;
  server.start();
  testserver::Response page;
  page.headers = {{"Content-Type", "text/html"}};
  // Each run of the page replaces itself with a fresh query string, so the view navigates without
  // end and the server's request list keeps growing.
  page.body = "<html><body><script>location.replace('/loop?' + Date.now());</script></body></html>";
  server.on("/loop", page);

  view_->loadURL(server.url("loop"));
  // Five requests show the loop is under way.
  ASSERT_TRUE(waitFor([&] { return server.requests().size() >= 5; }));
  bool taskRan = false;
  DispatchQueue::main()->async([&] { taskRan = true; });
  ASSERT_TRUE(waitFor([&] { return taskRan; }));

  const int finishedBefore = delegate_->finished;
  view_->loadHTMLString("<html><head><title>Calm</title></head></html>", kViewBaseURL);
  // evaluate runs inside the poll, so each check waits for its own script; the title shows that
  // the new page replaced the looping one.
  ASSERT_TRUE(waitFor([&] { return evaluate("document.title").result == Value("Calm") && !view_->isLoading(); }));
  EXPECT_GT(delegate_->finished, finishedBefore);
}

// The finished counts 1 to 4 mark the initial load, the link, goBack and reload, and the action
// type recorded for each says how that navigation began.
TEST_F(WebViewTest, HistoryMovesBackAndForthBetweenServedPages) {
  testserver::TestServer server;
  server.start();
  testserver::Response page;
  page.headers = {{"Content-Type", "text/html"}};
  page.body = "<html><body><a id='next' href='two'>next</a></body></html>";
  server.on("/one", page);
  page.body = "<html><body>two</body></html>";
  server.on("/two", page);

  view_->loadURL(server.url("one"));
  ASSERT_TRUE(waitFor([&] { return delegate_->finished == 1; }));
  EXPECT_FALSE(view_->canGoBack());
  evaluate("document.getElementById('next').click()");
  ASSERT_TRUE(waitFor([&] { return delegate_->finished == 2; }));
  EXPECT_EQ(view_->url(), server.url("two"));
  EXPECT_EQ(delegate_->actions.back().type, WebNavigationType::LinkActivated);
  ASSERT_TRUE(view_->canGoBack());

  view_->goBack();
  ASSERT_TRUE(waitFor([&] { return delegate_->finished == 3; }));
  EXPECT_EQ(view_->url(), server.url("one"));
  EXPECT_TRUE(view_->canGoForward());
  EXPECT_EQ(delegate_->actions.back().type, WebNavigationType::BackForward);

  view_->reload();
  ASSERT_TRUE(waitFor([&] { return delegate_->finished == 4; }));
  EXPECT_EQ(delegate_->actions.back().type, WebNavigationType::Reload);
}

// The library takes its web user agent from the engine without a page: it
// must be what a page reports, here one that never loaded anything.
TEST_F(WebViewTest, AViewThatLoadedNothingAnswersTheEnginesUserAgent) {
  // Run on a view that loaded nothing; the try/catch turns any exception into a string so that a
  // mismatch shows its text.
  const Answer agent = evaluate("(function(){try{return navigator.userAgent}catch(e){return e.toString();}}());");
  EXPECT_FALSE(agent.error.has_value());
  EXPECT_EQ(agent.result, Value(view_->userAgent()));
  // The engine-wide user agent is known only once a view has started the engine, and it must match
  // what the page reports.
  const std::optional<std::string> engineAgent = WebEngine::userAgent();
  ASSERT_TRUE(engineAgent.has_value()) << "the view started the engine";
  EXPECT_EQ(agent.result, Value(*engineAgent));
}

TEST_F(WebViewTest, TheCustomUserAgentReachesTheServer) {
  testserver::TestServer server;
  server.start();
  server.on("/ua", testserver::Response::text(200, "ok"));
  // The default agent carries the engine's own token; the custom agent replaces it whole, both in
  // userAgent() and in the request header.
  EXPECT_NE(view_->userAgent().find("AppleWebKit"), std::string::npos) << view_->userAgent();

  view_->setCustomUserAgent("PlexoraTest/1.0");
  EXPECT_EQ(view_->userAgent(), "PlexoraTest/1.0");
  view_->loadURL(server.url("ua"));
  // The main loop must run meanwhile: the load waits for its navigation
  // decision there.
  ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }));
  const auto requests = server.requests();
  EXPECT_EQ(requests.front().header("User-Agent"), "PlexoraTest/1.0");
}

TEST_F(WebViewTest, AFrameReadsBackWithThePageBackground) {
  // Sized before the load, so the wanted frame is 64 × 32 pixels.
  view_->setFrameSize(64, 32);
  loadAndWait("<html><body style='margin:0;background:rgb(200,30,60)'></body></html>");
  std::shared_ptr<Image> frame;
  // Polls snapshots until one has that size and the page colour at the centre (32, 16), with alpha
  // 255 because the body has a solid background.
  ASSERT_TRUE(waitFor([&] {
    frame = view_->snapshot();
    return frame && frame->pixelWidth() == 64 && frame->pixelHeight() == 32 &&
           frame->pixel(32, 16) == Pixel{200, 30, 60, 255};
  })) << (frame ? "last frame differs" : "no frame");
  // The corners (0, 0) and (63, 31), the first and last column and row of 64 × 32, show that
  // margin:0 leaves no border in another colour.
  EXPECT_EQ(frame->pixel(0, 0), (Pixel{200, 30, 60, 255}));
  EXPECT_EQ(frame->pixel(63, 31), (Pixel{200, 30, 60, 255}));
}

// Whoever shows the page hears of its new frames: a page that changes its
// colour is announced again, with the new colour in the snapshot by then.
TEST_F(WebViewTest, EachNewFrameIsAnnouncedOnTheMainQueue) {
  int announced = 0;
  // Counts announcements; they come on the main queue, the same one waitFor runs.
  view_->setFrameHandler([&] { ++announced; });
  view_->setFrameSize(64, 32);
  loadAndWait("<html><body style='margin:0;background:rgb(200,30,60)'></body></html>");
  // At least one announcement and a snapshot must exist before the count is recorded.
  ASSERT_TRUE(waitFor([&] { return announced > 0 && view_->snapshot(); }));
  const int before = announced;
  // An empty completion: only the repaint matters here.
  view_->evaluateJavaScript("document.body.style.background = 'rgb(20,130,60)'", {});
  ASSERT_TRUE(waitFor([&] {
    const auto frame = view_->snapshot();
    return announced > before && frame && frame->pixel(32, 16) == Pixel{20, 130, 60, 255};
  })) << announced << " announcements";

  // With the handler cleared, frames still change and reach the snapshot, but nothing is
  // announced.
  view_->setFrameHandler(nullptr);
  const int stopped = announced;
  view_->evaluateJavaScript("document.body.style.background = 'rgb(0,0,200)'", {});
  ASSERT_TRUE(waitFor([&] {
    const auto frame = view_->snapshot();
    return frame && frame->pixel(32, 16) == Pixel{0, 0, 200, 255};
  }));
  EXPECT_EQ(announced, stopped) << "no handler, no announcements";
}

}  // namespace
}  // namespace plexora::platform

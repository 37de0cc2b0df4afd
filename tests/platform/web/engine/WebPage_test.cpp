// Which web process the engine's views run their pages in, and what a view
// tells its delegate when that process dies.
#include "platform/web/WebPage.h"

#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "platform/web/SyncWebView.h"
#include "platform/web/WebView.h"
#include "support/WebProcesses.h"
#include "testserver/TestServer.h"
#include "web/engine/WebEngineTestSupport.h"

namespace plexora::platform {
namespace {

using plexora::testing::killProcesses;
using plexora::testing::webProcesses;
using testing::RecordingNavigationDelegate;
using testing::RecordingSyncDelegate;
using testing::waitFor;

constexpr const char* kBaseURL = "http://127.0.0.1/";
constexpr const char* kMarkup = "<html><body><p>ad</p></body></html>";
constexpr int kSharedViews = 4;

struct Page {
  std::shared_ptr<RecordingNavigationDelegate> delegate = std::make_shared<RecordingNavigationDelegate>();
  std::shared_ptr<WebView> view;
};

std::set<long> difference(const std::set<long>& after, const std::set<long>& before) {
  std::set<long> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
  return added;
}

class WebPageProcessTest : public ::testing::Test {
 protected:
  // Each test starts with one web process, a new shared one: the shared
  // process lives on between tests, and another test's may linger. The
  // engine may hear of the kill after /proc shows it: a load that meets the
  // dying process fails, and the next one starts a new shared process.
  WebPageProcessTest() {
    killProcesses(webProcesses());
    EXPECT_TRUE(waitFor([] { return webProcesses().empty(); }));
    Page probe;
    probe.view = makeWebView();
    probe.view->setNavigationDelegate(probe.delegate);
    for (int attempt = 0; attempt < 2 && !load(probe); ++attempt) {
      probe.delegate->failures.clear();
    }
    EXPECT_EQ(webProcesses().size(), 1u);
  }

  Page& addPage(WebProcessSharing sharing) {
    pages_.push_back(Page{});
    Page& page = pages_.back();
    page.view = makeWebView(sharing);
    page.view->setNavigationDelegate(page.delegate);
    page.view->setFrameSize(320, 50);
    return page;
  }

  // Kills the shared process and waits until the engine has heard of it
  // (from a page in it): the next shared page is the new process's first,
  // which uses the view that launched the process as its own.
  void endSharedProcess() {
    Page& witness = addPage(WebProcessSharing::Shared);
    ASSERT_TRUE(load(witness));
    killProcesses(webProcesses());
    ASSERT_TRUE(waitFor([&] { return !witness.delegate->failures.empty(); }));
  }

  static std::optional<Value> evaluate(Page& page, const std::string& script) {
    std::optional<Value> answer;
    page.view->evaluateJavaScript(script, [&](Value result, std::optional<Error>) { answer = std::move(result); });
    if (!waitFor([&] { return answer.has_value(); })) return std::nullopt;
    return answer;
  }

  static bool load(Page& page) {
    const int finishedBefore = page.delegate->finished;
    page.view->loadHTMLString(kMarkup, kBaseURL);
    return waitFor([&] { return page.delegate->finished > finishedBefore || !page.delegate->failures.empty(); }) &&
           page.delegate->failures.empty();
  }

  std::deque<Page> pages_;
};

TEST_F(WebPageProcessTest, SharedViewsRunInOneWebProcessAndAViewOfItsOwnInAnother) {
  for (int index = 0; index < kSharedViews; ++index) {
    ASSERT_TRUE(load(addPage(WebProcessSharing::Shared))) << index;
  }
  const std::set<long> shared = webProcesses();
  EXPECT_EQ(shared.size(), 1u) << "every shared view in one web process";

  ASSERT_TRUE(load(addPage(WebProcessSharing::OwnProcess)));
  EXPECT_EQ(webProcesses().size(), 2u) << "a view of its own adds its own process";

  // Each view keeps settings of its own although they share a process.
  pages_[0].view->setCustomUserAgent("Plexora-Test/1");
  EXPECT_EQ(pages_[0].view->userAgent(), "Plexora-Test/1");
  EXPECT_NE(pages_[1].view->userAgent(), "Plexora-Test/1");
}

// A process kept for a closed site's page would outlive, stopped, a host
// killed by a signal.
TEST_F(WebPageProcessTest, AViewOfItsOwnTakesItsProcessWithItWhenItGoes) {
  const std::set<long> shared = webProcesses();
  Page& own = addPage(WebProcessSharing::OwnProcess);
  ASSERT_TRUE(load(own));
  ASSERT_EQ(webProcesses().size(), 2u);

  own.view.reset();
  EXPECT_TRUE(waitFor([&] { return webProcesses() == shared; })) << "the closed page's process stayed";
}

TEST_F(WebPageProcessTest, TheFirstPageOfANewSharedProcessHasItsOwnSettingsAndNoPageBeforeItsOwn) {
  endSharedProcess();
  const std::set<long> before = webProcesses();

  Page& first = addPage(WebProcessSharing::Shared);
  first.view->setCustomUserAgent("Plexora-Test/First");
  ASSERT_TRUE(load(first));
  EXPECT_EQ(evaluate(first, "navigator.userAgent"), Value("Plexora-Test/First"));
  EXPECT_EQ(evaluate(first, "innerWidth + 'x' + innerHeight"), Value("320x50"));
  EXPECT_FALSE(first.view->canGoBack()) << "nothing before the page's own";
  EXPECT_EQ(first.delegate->actions.size(), 1u);

  Page& second = addPage(WebProcessSharing::Shared);
  ASSERT_TRUE(load(second));
  EXPECT_NE(evaluate(second, "navigator.userAgent"), Value("Plexora-Test/First"));
  EXPECT_EQ(difference(webProcesses(), before).size(), 1u) << "both pages in the one new process";
}

TEST_F(WebPageProcessTest, APageThatGoesRunsNoMoreScriptsAlsoWhenItsViewLaunchedTheSharedProcess) {
  testserver::TestServer server;
  server.on("/ping", testserver::Response::text(200, ""));
  server.start();
  const auto pings = [&server] {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == "/ping";
    return count;
  };
  endSharedProcess();

  for (int round = 0; round < 2; ++round) {
    Page pinging;
    pinging.view = makeWebView();
    pinging.view->setNavigationDelegate(pinging.delegate);
    pinging.view->setFrameSize(320, 50);
    const std::size_t before = pings();
    pinging.view->loadHTMLString("<script>setInterval(() => fetch('/ping'), 10)</script>", server.url(""));
    ASSERT_TRUE(waitFor([&] { return pings() > before + 2; })) << round;
    pinging.view.reset();

    // The page's last fetches may still be on their way; then none comes.
    bool quiet = false;
    for (int attempt = 0; attempt < 20 && !quiet; ++attempt) {
      const std::size_t settled = pings();
      quiet = !MainLoop::instance().runUntil([&] { return pings() > settled; }, 0.3);
    }
    EXPECT_TRUE(quiet) << round;
  }
}

TEST_F(WebPageProcessTest, WhenTheSharedProcessDiesEveryViewInItFailsAndItsNextLoadSharesAgain) {
  for (int index = 0; index < kSharedViews; ++index) {
    ASSERT_TRUE(load(addPage(WebProcessSharing::Shared))) << index;
  }
  const std::set<long> shared = webProcesses();
  ASSERT_EQ(shared.size(), 1u);
  Page& own = addPage(WebProcessSharing::OwnProcess);
  ASSERT_TRUE(load(own));
  // A shared view asked for no page yet has lost nothing.
  Page& unused = addPage(WebProcessSharing::Shared);

  killProcesses(shared);

  for (int index = 0; index < kSharedViews; ++index) {
    const Page& page = pages_[static_cast<std::size_t>(index)];
    ASSERT_TRUE(waitFor([&] { return !page.delegate->failures.empty(); })) << index;
    ASSERT_EQ(page.delegate->failures.size(), 1u) << index;
    const auto& failure = page.delegate->failures.front();
    EXPECT_FALSE(failure.provisional) << "the page had shown";
    EXPECT_TRUE(isWebProcessTermination(failure.error)) << failure.error.localizedDescription();
    const Value* failingURL = failure.error.userInfo().find(kWebViewFailingURLStringKey);
    ASSERT_NE(failingURL, nullptr);
    EXPECT_EQ(*failingURL, Value(kBaseURL));
    EXPECT_EQ(page.delegate->finished, 1) << "no late success for the page that is gone";
  }
  EXPECT_TRUE(own.delegate->failures.empty());
  EXPECT_TRUE(unused.delegate->failures.empty());

  // The views load again, together in one new process.
  const std::set<long> survivors = webProcesses();
  for (int index = 0; index < kSharedViews; ++index) {
    Page& page = pages_[static_cast<std::size_t>(index)];
    page.delegate->failures.clear();
    ASSERT_TRUE(load(page)) << index;
  }
  ASSERT_TRUE(load(unused));
  EXPECT_EQ(difference(webProcesses(), survivors).size(), 1u);
  EXPECT_TRUE(own.delegate->failures.empty());
}

TEST_F(WebPageProcessTest, ALoadCutShortByTheProcessDeathFailsProvisionallyAndASyncViewHearsOfItToo) {
  Page& loaded = addPage(WebProcessSharing::Shared);
  ASSERT_TRUE(load(loaded));
  const std::set<long> shared = webProcesses();
  ASSERT_EQ(shared.size(), 1u);

  const auto syncDelegate = std::make_shared<RecordingSyncDelegate>();
  const auto syncView = makeSyncWebView();
  syncView->setDelegate(syncDelegate);
  syncView->loadHTMLString(kMarkup, kBaseURL);
  ASSERT_TRUE(waitFor([&] { return syncDelegate->finished > 0; }));

  // A navigation held at its decision never commits: the death ends it.
  Page& pending = addPage(WebProcessSharing::Shared);
  pending.delegate->holdDecisions = true;
  pending.view->loadHTMLString(kMarkup, kBaseURL);
  ASSERT_TRUE(waitFor([&] { return !pending.delegate->heldDecisions.empty(); }));

  killProcesses(shared);

  ASSERT_TRUE(waitFor([&] { return !pending.delegate->failures.empty() && syncDelegate->failures.size() == 1; }));
  EXPECT_TRUE(pending.delegate->failures.front().provisional);
  EXPECT_TRUE(isWebProcessTermination(pending.delegate->failures.front().error));
  EXPECT_TRUE(isWebProcessTermination(syncDelegate->failures.front()));
  // Answering the dead navigation's decision late neither hangs nor loads.
  pending.delegate->heldDecisions.front()(WebNavigationPolicy::Allow);
  EXPECT_EQ(pending.delegate->finished, 0);

  // The sync view still answers scripts once it loads again.
  syncView->loadHTMLString(kMarkup, kBaseURL);
  ASSERT_TRUE(waitFor([&] { return syncDelegate->finished > 1; }));
  const auto answer = syncView->evaluateJavaScript("1 + 1");
  ASSERT_TRUE(std::holds_alternative<Value>(answer));
  EXPECT_EQ(std::get<Value>(answer), Value(2.0));
}

}  // namespace
}  // namespace plexora::platform

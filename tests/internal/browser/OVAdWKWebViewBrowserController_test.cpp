/*
 * Tests the in-app ad browser controller: how it is presented, how it times a page load from web
 * view callbacks and a ready-state poll, how its toolbar changes, how it logs one session on
 * close, and how it routes links by scheme. The fixture's fake web view records loads, scripts and
 * navigation calls and answers scripts from a table. A fake clock plus runMainQueue let tests step
 * the poll in fractions of a second.
 */
#include "internal/browser/OVAdWKWebViewBrowserController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BrowserTestSupport.h"
#include "platform/ui/Application.h"

namespace plexora {
namespace {

using AdWKWebViewBrowserControllerItem = OVAdWKWebViewBrowserController::ToolbarItem;
using platform::WebNavigationPolicy;
using platform::WebNavigationType;

// Keeps the presented controller and its only web view so each test can drive page events and read
// the recorded timings.
class OVAdWKWebViewBrowserControllerTest : public testing::BrowserTest {
 protected:
  // Presents the browser for kLink; it has asked its web view to load it.
  void presentBrowser() {
    present();
    // The delegate holds the browser as a general controller; the cast yields null if another
    // class was presented, and the assertion turns that into a failure.
    browser_ = std::dynamic_pointer_cast<OVAdWKWebViewBrowserController>(delegate_->browser);
    ASSERT_NE(browser_, nullptr);
    ASSERT_EQ(webViews_.size(), 1u);
    page_ = webViews_.front();
  }
  // Reads the clock the controller stamps its timings with, so tests can compare stamps for exact
  // equality.
  std::int64_t nowMs() const { return OVAdSafariViewController::currentTimeMs(); }
  // Advances the clock and runs what fell due, the poll's script answers too.
  void advance(double seconds) {
    clock_->advance(seconds);
    runMainQueue();
  }

  std::shared_ptr<OVAdWKWebViewBrowserController> browser_;
  std::shared_ptr<testing::ScriptableWebView> page_;
};

// Before finishTransition the delegate has heard only "will" and nothing has loaded. Afterwards it
// hears "completed", the single load targets kLink, and the controller carries the token, the
// handler time and a load start stamped now. The status bar is hidden while the browser is up.
TEST_F(OVAdWKWebViewBrowserControllerTest, PresentingLoadsTheLinkOnceThePresentationHasFinished) {
  OVAdSafariViewController::presentSafariViewControllerWithURL(
      *platform::URL::parse(kLink), OVAdViewControllerProxy::proxyWithViewController(root_), kToken, kHandlerTimeMs,
      delegate_);
  EXPECT_EQ(delegate_->heard, (std::vector<std::string>{"will"}));
  ASSERT_EQ(webViews_.size(), 1u);
  EXPECT_TRUE(webViews_.front()->loads.empty()) << "nothing loads before the browser is on screen";

  finishTransition();
  EXPECT_EQ(delegate_->heard, (std::vector<std::string>{"will", "completed"}));
  ASSERT_EQ(webViews_.front()->loads.size(), 1u);
  EXPECT_EQ(webViews_.front()->loads.front().baseURL, kLink);
  EXPECT_EQ(root_->presentedViewController(), delegate_->browser);
  auto browser = std::dynamic_pointer_cast<OVAdWKWebViewBrowserController>(delegate_->browser);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->inlineClientToken(), kToken);
  EXPECT_EQ(browser->handlerTimeMs(), kHandlerTimeMs);
  EXPECT_EQ(browser->loadStartMs(), nowMs());
  EXPECT_TRUE(platform::Application::shared()->isStatusBarHidden());
}

// A null presenting proxy makes no browser: no delegate events and no web view, even after the
// transition.
TEST_F(OVAdWKWebViewBrowserControllerTest, WithoutAControllerToPresentFromNothingHappens) {
  OVAdSafariViewController::presentSafariViewControllerWithURL(*platform::URL::parse(kLink), nullptr, kToken,
                                                               kHandlerTimeMs, delegate_);
  finishTransition();
  EXPECT_TRUE(delegate_->heard.empty());
  EXPECT_TRUE(webViews_.empty());
}

// Each timing keeps its first occurrence: responseEnd at the first start callback,
// domContentLoaded and scrollReady together at the first "complete" answer, and loadFinish at the
// first finish. A second page and a later loadURL change none of them, loadStart included.
TEST_F(OVAdWKWebViewBrowserControllerTest, TheLoadIsTimedByItsFirstOccurrences) {
  presentBrowser();
  const std::int64_t loadStart = nowMs();
  page_->answers.answer(kOVAdBrowserReadyStateScript, platform::Value("loading"));
  advance(1.0);
  // The start callback one second after presentation stamps responseEnd; presentation alone does
  // not.
  page_->startLoad();
  const std::int64_t responseEnd = nowMs();
  EXPECT_EQ(browser_->responseEndMs(), responseEnd);

  advance(0.5);
  // Over 0.5 s at 0.1 s intervals about five ticks fall due while the answer is still "loading".
  EXPECT_GE(page_->scripts.size(), 4u) << "the ready state is polled every 0.1 s";
  EXPECT_EQ(browser_->domContentLoadedMs(), 0) << "not complete yet";

  // Emptying the table first leaves "complete" as the only answer later polls can get.
  page_->answers = {};
  page_->answers.answer(kOVAdBrowserReadyStateScript, platform::Value(kOVAdBrowserReadyStateComplete));
  advance(0.1);
  const std::int64_t ready = browser_->domContentLoadedMs();
  EXPECT_GT(ready, responseEnd);
  EXPECT_EQ(browser_->scrollReadyMs(), ready);
  const std::size_t polls = page_->scripts.size();
  advance(1.0);
  EXPECT_EQ(page_->scripts.size(), polls) << "the poll stopped at complete";

  page_->finishLoad();
  const std::int64_t finish = nowMs();
  EXPECT_EQ(browser_->loadFinishMs(), finish);

  // A second page in the same browser keeps the first page's times.
  advance(2.0);
  page_->startLoad();
  advance(0.2);
  page_->finishLoad();
  browser_->loadURL(*platform::URL::parse("https://advertiser.test/other"));
  EXPECT_EQ(browser_->loadStartMs(), loadStart);
  EXPECT_EQ(browser_->responseEndMs(), responseEnd);
  EXPECT_EQ(browser_->domContentLoadedMs(), ready);
  EXPECT_EQ(browser_->loadFinishMs(), finish);
}

// A page stuck at "interactive" is polled until its load fails; the failure ends the poll with no
// ready, scroll or finish time set.
TEST_F(OVAdWKWebViewBrowserControllerTest, APageThatNeverCompletesIsPolledUntilItsLoadEnds) {
  presentBrowser();
  page_->answers.answer(kOVAdBrowserReadyStateScript, platform::Value("interactive"));
  page_->startLoad();
  advance(1.0);
  page_->failLoad(platform::Error(platform::kWebViewErrorDomain, 1), true);
  const std::size_t polls = page_->scripts.size();
  advance(1.0);
  EXPECT_EQ(page_->scripts.size(), polls);
  EXPECT_EQ(browser_->domContentLoadedMs(), 0);
  EXPECT_EQ(browser_->scrollReadyMs(), 0);
  EXPECT_EQ(browser_->loadFinishMs(), 0);
}

// finishLoad comes 0.05 s in, before the first 0.1 s tick, so the controller asks the ready state
// once at the finish and stamps both ready times then.
TEST_F(OVAdWKWebViewBrowserControllerTest, APageFinishedBeforeThePollsFirstTickIsAskedOnceAtTheFinish) {
  presentBrowser();
  page_->answers.answer(kOVAdBrowserReadyStateScript, platform::Value(kOVAdBrowserReadyStateComplete));
  page_->startLoad();
  advance(0.05);
  ASSERT_TRUE(page_->scripts.empty()) << "no poll tick yet";
  page_->finishLoad();
  // The script's answer is delivered on the main queue, so it must run before the timings are
  // read.
  runMainQueue();
  EXPECT_EQ(page_->scripts.size(), 1u);
  EXPECT_EQ(browser_->domContentLoadedMs(), nowMs());
  EXPECT_EQ(browser_->scrollReadyMs(), nowMs());
  advance(1.0);
  EXPECT_EQ(page_->scripts.size(), 1u) << "and the poll does not start again";
}

// A failing ready-state script sets no time, but ticks between 0.35 s and 0.65 s still run new
// scripts.
TEST_F(OVAdWKWebViewBrowserControllerTest, AScriptErrorDoesNotStopThePoll) {
  presentBrowser();
  page_->answers.fail(kOVAdBrowserReadyStateScript,
                      platform::Error(platform::kWebViewErrorDomain, platform::kWebViewErrorJavaScriptFailed));
  page_->startLoad();
  advance(0.35);
  const std::size_t polls = page_->scripts.size();
  advance(0.3);
  EXPECT_GT(page_->scripts.size(), polls);
  EXPECT_EQ(browser_->domContentLoadedMs(), 0);
}

// The spinner fills the fifth of seven slots from any load start until the load finishes or fails;
// then refresh returns.
TEST_F(OVAdWKWebViewBrowserControllerTest, TheSpinnerTakesTheRefreshButtonsPlaceWhileLoading) {
  presentBrowser();
  const std::vector<AdWKWebViewBrowserControllerItem> loading{
      AdWKWebViewBrowserControllerItem::Back,    AdWKWebViewBrowserControllerItem::FlexibleSpace,
      AdWKWebViewBrowserControllerItem::Forward, AdWKWebViewBrowserControllerItem::FlexibleSpace,
      AdWKWebViewBrowserControllerItem::Spinner, AdWKWebViewBrowserControllerItem::FlexibleSpace,
      AdWKWebViewBrowserControllerItem::Done};
  const std::vector<AdWKWebViewBrowserControllerItem> idle{
      AdWKWebViewBrowserControllerItem::Back,    AdWKWebViewBrowserControllerItem::FlexibleSpace,
      AdWKWebViewBrowserControllerItem::Forward, AdWKWebViewBrowserControllerItem::FlexibleSpace,
      AdWKWebViewBrowserControllerItem::Refresh, AdWKWebViewBrowserControllerItem::FlexibleSpace,
      AdWKWebViewBrowserControllerItem::Done};
  EXPECT_EQ(browser_->toolbarItems(), loading) << "loadURL started the load";
  // Set before finishLoad so the button states refreshed at the finish show Back enabled.
  page_->canGoBackAnswer = true;
  page_->finishLoad();
  EXPECT_EQ(browser_->toolbarItems(), idle);
  EXPECT_TRUE(browser_->backButton()->isEnabled());
  EXPECT_FALSE(browser_->forwardButton()->isEnabled());
  EXPECT_TRUE(browser_->spinnerButton()->isHidden());
  page_->startLoad();
  EXPECT_EQ(browser_->toolbarItems(), loading);
  EXPECT_TRUE(browser_->refreshButton()->isHidden());
  page_->failLoad(platform::Error(platform::kWebViewErrorDomain, 1), false);
  EXPECT_EQ(browser_->toolbarItems(), idle);
}

// Each tap calls the web view once. The toolbar sits at the bottom, kOVAdBrowserToolbarHeight
// high.
TEST_F(OVAdWKWebViewBrowserControllerTest, TheButtonsDriveThePageAndTheToolbarSitsAtTheBottom) {
  presentBrowser();
  browser_->backButton()->sendTap();
  browser_->forwardButton()->sendTap();
  browser_->refreshButton()->sendTap();
  EXPECT_EQ(page_->backCount, 1);
  EXPECT_EQ(page_->forwardCount, 1);
  EXPECT_EQ(page_->reloadCount, 1);
  const platform::Rect bounds = browser_->view()->bounds();
  EXPECT_EQ(browser_->toolBar()->frame(),
            platform::Rect(0, bounds.height() - kOVAdBrowserToolbarHeight, bounds.width(), kOVAdBrowserToolbarHeight));
  // The web view's frameHeight is twice the height left above the toolbar; for example, a
  // 600-point view with a 44-point toolbar would expect (600 - 44) * 2 = 1112.
  EXPECT_EQ(page_->frameHeight, static_cast<std::uint32_t>((bounds.height() - kOVAdBrowserToolbarHeight) * 2));
}

// Done logs one session with the token, initial URL, handler time, each timing as decimal text (0
// for events that never came) and session_finish_ms at the tap, and stops a loading page. After
// the transition the delegate hears "dismissed", nothing is presented, the status bar shows again,
// and no second session is logged.
TEST_F(OVAdWKWebViewBrowserControllerTest, DoneReportsTheSessionOnceAndTellsTheDelegate) {
  platform::Application::shared()->setStatusBarHidden(false);
  presentBrowser();
  page_->startLoad();
  advance(3.0);
  browser_->doneButton()->sendTap();
  ASSERT_EQ(sessions_->size(), 1u);
  const testing::LoggedSession& session = sessions_->front();
  EXPECT_EQ(session.token, kToken);
  EXPECT_EQ(session["initial_url"], kLink);
  EXPECT_EQ(session["handler_time_ms"], std::to_string(kHandlerTimeMs));
  EXPECT_EQ(session["load_start_ms"], std::to_string(browser_->loadStartMs()));
  EXPECT_EQ(session["response_end_ms"], std::to_string(browser_->responseEndMs()));
  EXPECT_EQ(session["dom_content_loaded_ms"], "0") << "closed before the page was ready";
  EXPECT_EQ(session["scroll_ready_ms"], "0");
  EXPECT_EQ(session["load_finish_ms"], "0");
  EXPECT_EQ(session["session_finish_ms"], std::to_string(nowMs()));
  EXPECT_EQ(page_->stopCount, 1) << "a page still loading is stopped";

  finishTransition();
  EXPECT_EQ(delegate_->heard, (std::vector<std::string>{"will", "completed", "dismissed"}));
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_FALSE(platform::Application::shared()->isStatusBarHidden()) << "the host's status bar is back";
  EXPECT_EQ(sessions_->size(), 1u);
}

// Dismissal from the root rather than Done still logs exactly one session and reports "dismissed".
TEST_F(OVAdWKWebViewBrowserControllerTest, ABrowserClosedByAnotherWayStillEndsItsSessionOnce) {
  presentBrowser();
  page_->finishLoad();
  ASSERT_TRUE(root_->dismiss(true));
  finishTransition();
  EXPECT_EQ(sessions_->size(), 1u);
  EXPECT_EQ(delegate_->heard, (std::vector<std::string>{"will", "completed", "dismissed"}));
}

// http and https in any letter case load in the browser; javascript and scheme-less text are
// cancelled without opening elsewhere and without closing the browser.
TEST_F(OVAdWKWebViewBrowserControllerTest, OnlyWebLinksLoadInTheBrowser) {
  platform::Application::shared()->setOpenableSchemes({"mailto", "http", "https"});
  struct Case {
    const char* url;
    WebNavigationPolicy policy;
    bool opensOutside;
  };
  const Case cases[] = {
      {"http://advertiser.test/a", WebNavigationPolicy::Allow, false},
      {"https://advertiser.test/b", WebNavigationPolicy::Allow, false},
      {"HTTPS://ADVERTISER.TEST/C", WebNavigationPolicy::Allow, false},
      {"Http://advertiser.test/d", WebNavigationPolicy::Allow, false},
      {"javascript:alert(1)", WebNavigationPolicy::Cancel, false},
      {"no scheme at all", WebNavigationPolicy::Cancel, false},
  };
  presentBrowser();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(page_->navigate(c.url, WebNavigationType::LinkActivated), c.policy);
  }
  EXPECT_TRUE(platform::Application::shared()->openedURLs().empty());
  finishTransition();
  EXPECT_EQ(root_->presentedViewController(), browser_) << "links nobody can open leave the browser up";
}

// A mailto link is cancelled in the page and handed to the application, and the browser closes
// with "dismissed" but logs no session.
TEST_F(OVAdWKWebViewBrowserControllerTest, ALinkForTheSystemClosesTheBrowserWithoutASession) {
  platform::Application::shared()->setOpenableSchemes({"mailto", "http", "https"});
  presentBrowser();
  EXPECT_EQ(page_->navigate("mailto:someone@advertiser.test", WebNavigationType::LinkActivated),
            WebNavigationPolicy::Cancel);
  ASSERT_EQ(platform::Application::shared()->openedURLs().size(), 1u);
  EXPECT_EQ(platform::Application::shared()->openedURLs().front().absoluteString(), "mailto:someone@advertiser.test");
  finishTransition();
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(delegate_->heard, (std::vector<std::string>{"will", "completed", "dismissed"}));
  EXPECT_TRUE(sessions_->empty());
}

// The last recorded script wraps kOVAdBrowserClearContentScript in a try/catch, so an error in it
// goes no further.
TEST_F(OVAdWKWebViewBrowserControllerTest, ClearContentEmptiesThePageAndSwallowsItsErrors) {
  presentBrowser();
  browser_->clearContent();
  ASSERT_FALSE(page_->scripts.empty());
  const std::string& script = page_->scripts.back();
  EXPECT_NE(script.find(kOVAdBrowserClearContentScript), std::string::npos);
  EXPECT_NE(script.find("catch(e)"), std::string::npos);
}

}  // namespace
}  // namespace plexora

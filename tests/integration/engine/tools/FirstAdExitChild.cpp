// A host that makes one banner and quits: FirstAdWarmUpInEngine_test runs it
// as a child process and expects it to end by itself, leaving no web
// process behind.
//
//   first_ad_exit_child CACHES at-once             returns right after the banner is made
//   first_ad_exit_child CACHES after-web-process   returns once the warmed web process runs
//   first_ad_exit_child CACHES after-suspension    as after-web-process, then shows a site's page
//                                                  in a view of its own process (as the in-app
//                                                  browser does), closes it, stops its web
//                                                  processes (as the engine stops one that shows
//                                                  no page) and returns
//   first_ad_exit_child CACHES until-killed        as after-web-process, then shows and closes a site's
//                                                  page in a view of its own process, and once that
//                                                  page's process is gone or stopped (or a minute has
//                                                  passed) writes CACHES/ready and runs until a signal
//                                                  ends it
//
// Exit status 0 when it got that far; 2 for bad arguments; 3 when the web
// process never came; 4 when the page never finished loading or was never
// drawn.
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "plexora/OVAdSettings.h"
#include "plexora/OVAdView.h"
#include "support/WebProcesses.h"

namespace {

constexpr const char* kAtOnce = "at-once";
constexpr const char* kAfterWebProcess = "after-web-process";
constexpr const char* kAfterSuspension = "after-suspension";
constexpr const char* kUntilKilled = "until-killed";
// Written into CACHES once the host has closed the page and let the engine
// do with its process what it does.
constexpr const char* kReadyFileName = "ready";
// Nothing listens there: whatever the library sends stays on this machine.
constexpr const char* kClosedServer = "http://127.0.0.1:9/";
constexpr double kWebProcessWaitSeconds = 60.0;
// An engine that keeps a closed site's process for its next page stops it
// about half a minute later.
constexpr double kSuspensionWaitSeconds = 60.0;
constexpr char kStoppedState = 'T';
// A site's page, whose process an engine may keep for the site; its address
// is the closed server's, so nothing is fetched.
constexpr const char* kSitePage = "<html><body style='background:#c00'>site</body></html>";
constexpr std::uint32_t kPageWidth = 320;
constexpr std::uint32_t kPageHeight = 50;

// Counts the page's finished loads.
class FinishedLoads final : public plexora::platform::WebViewNavigationDelegate {
 public:
  void didFinishNavigation(plexora::platform::WebView&) override { ++count; }
  int count = 0;
};

// A page in a view of its own process, loaded, drawn and closed: an engine
// keeps for its site only a process whose page has finished loading.
// `pageProcesses`: the web processes that came with the page.
bool showAndCloseSitePage(std::set<long>* pageProcesses = nullptr) {
  const std::set<long> before = plexora::testing::webProcesses();
  auto page = plexora::platform::makeWebView(plexora::platform::WebProcessSharing::OwnProcess);
  const auto loads = std::make_shared<FinishedLoads>();
  page->setNavigationDelegate(loads);
  page->setFrameSize(kPageWidth, kPageHeight);
  page->loadHTMLString(kSitePage, kClosedServer);
  if (!plexora::platform::MainLoop::instance().runUntil(
          [&] { return loads->count > 0 && page->snapshot() != nullptr; }, kWebProcessWaitSeconds)) {
    return false;
  }
  if (pageProcesses) {
    for (const long pid : plexora::testing::webProcesses()) {
      if (!before.contains(pid)) pageProcesses->insert(pid);
    }
  }
  return true;
}

// What the engine does to a process that shows no page.
void stopWebProcesses() {
  for (const long pid : plexora::testing::webProcesses()) ::kill(static_cast<pid_t>(pid), SIGSTOP);
}

// Gone or stopped, each of them.
bool settled(const std::set<long>& processes) {
  const std::set<long> running = plexora::testing::webProcesses();
  return std::all_of(processes.begin(), processes.end(), [&](long pid) {
    return !running.contains(pid) || plexora::testing::processState(pid) == kStoppedState;
  });
}

void announceReady(const std::filesystem::path& caches) { std::ofstream{caches / kReadyFileName}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[2];
  if (mode != kAtOnce && mode != kAfterWebProcess && mode != kAfterSuspension && mode != kUntilKilled) return 2;
  plexora::platform::setCachesDirectory(argv[1]);
  plexora::OVAdSettings::setAdServerBaseURL(kClosedServer);

  const auto banner = plexora::OVAdView::initWithPlacementID(
      "banner", plexora::kOVAdSize320x50, std::make_shared<plexora::platform::ViewController>());
  auto& loop = plexora::platform::MainLoop::instance();
  if (mode != kAtOnce &&
      !loop.runUntil([] { return !plexora::testing::webProcesses().empty(); }, kWebProcessWaitSeconds)) {
    return 3;
  }
  if (mode == kAfterSuspension) {
    if (!showAndCloseSitePage()) return 4;
    stopWebProcesses();
  }
  if (mode == kUntilKilled) {
    std::set<long> pageProcesses;
    if (!showAndCloseSitePage(&pageProcesses)) return 4;
    loop.runUntil([&] { return settled(pageProcesses); }, kSuspensionWaitSeconds);
    announceReady(argv[1]);
    loop.run();
  }
  return 0;
}

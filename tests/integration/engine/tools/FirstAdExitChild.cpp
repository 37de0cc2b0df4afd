// A host that makes one banner and quits: FirstAdWarmUpInEngine_test runs it
// as a child process and expects it to end by itself, leaving no web
// process behind.
//
//   first_ad_exit_child CACHES at-once             returns right after the banner is made
//   first_ad_exit_child CACHES after-web-process   returns once the warmed web process runs
//   first_ad_exit_child CACHES after-suspension    as after-web-process, then shows a site's page
//                                                  in a view of its own process (as the in-app
//                                                  browser does), closes it and returns once the
//                                                  engine has stopped the process it kept (on a
//                                                  loaded machine the engine may not get to it in
//                                                  time: the host then stops its web processes
//                                                  itself, as the engine would)
//
// Exit status 0 when it got that far; 2 for bad arguments; 3 when the web
// process never came; 4 when the page was never drawn.
#include <signal.h>

#include <cstdint>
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
// Nothing listens there: whatever the library sends stays on this machine.
constexpr const char* kClosedServer = "http://127.0.0.1:9/";
constexpr double kWebProcessWaitSeconds = 60.0;
// The engine keeps a closed site's process for its next page, and stops it
// about half a minute later.
constexpr double kSuspensionWaitSeconds = 60.0;
constexpr char kStoppedState = 'T';
// A site's page, so the engine keeps its process; its address is the closed
// server's, so nothing is fetched.
constexpr const char* kSitePage = "<html><body style='background:#c00'>site</body></html>";
constexpr std::uint32_t kPageWidth = 320;
constexpr std::uint32_t kPageHeight = 50;

// A page in a view of its own process, drawn and closed.
bool showAndCloseSitePage() {
  auto page = plexora::platform::makeWebView(plexora::platform::WebProcessSharing::OwnProcess);
  page->setFrameSize(kPageWidth, kPageHeight);
  page->loadHTMLString(kSitePage, kClosedServer);
  return plexora::platform::MainLoop::instance().runUntil([&] { return page->snapshot() != nullptr; },
                                                          kWebProcessWaitSeconds);
}

// What the engine does to a hidden page's kept process.
void stopWebProcesses() {
  for (const long pid : plexora::testing::webProcesses()) ::kill(static_cast<pid_t>(pid), SIGSTOP);
}

bool webProcessStopped() {
  for (const long pid : plexora::testing::webProcesses()) {
    if (plexora::testing::processState(pid) == kStoppedState) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[2];
  if (mode != kAtOnce && mode != kAfterWebProcess && mode != kAfterSuspension) return 2;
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
    if (!loop.runUntil(webProcessStopped, kSuspensionWaitSeconds)) stopWebProcesses();
  }
  return 0;
}

// The first banner's head start in the real engine: making the banner
// launches the shared web process before any ad is asked for, its page then
// runs in that process, the library's user agent is answered on the asking
// thread without the main thread, and a host that quits right after making
// a banner ends cleanly. Real clock and main loop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "OVAdViewInternal.h"
#include "adapters/views/contentcontainer/OVAdWebKitContentContainer.h"
#include "integration/engine/BannerInEngineFixture.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/web/WebEngine.h"
#include "plexora/OVAdView.h"
#include "support/EngineWaits.h"
#include "support/TempDir.h"
#include "support/WebProcesses.h"
#include "testserver/adserver/AdAnswer.h"
#include "util/OVAdUtility.h"

namespace plexora::testing {
namespace {

using namespace std::chrono_literals;

// The fixture banner under a placement of its own: the load throttle, kept
// per placement for the process, then holds back no other test's banner.
constexpr const char* kFirstBannerPlacement = "first-banner";
constexpr const char* kFixture = "banner";
constexpr const char* kExitChildName = "first_ad_exit_child";
// A host that quits must be gone long before a test's own time-out.
constexpr auto kExitLimit = 30s;
// One that first shows and closes a site's page takes that page's time too,
// and its wait for what the engine does with the page's process.
constexpr auto kSuspendedExitLimit = kExitLimit + 120s;
// What a child that runs until killed writes into its caches directory once
// it has closed its page.
constexpr const char* kReadyFileName = "ready";

using FirstAdWarmUpInEngineTest = BannerInEngineFixture;

TEST_F(FirstAdWarmUpInEngineTest, MakingABannerLaunchesTheSharedWebProcessAndItsFirstPageRunsInIt) {
  server_.setAnswer(kFirstBannerPlacement, testserver::AdAnswer::fixture(kFixture));
  const auto banner = OVAdView::initWithPlacementID(kFirstBannerPlacement, kOVAdSize320x50, root_);
  EXPECT_TRUE(platform::WebEngine::isStarted());
  // Nothing asked for an ad yet: a process that comes now is the warm-up's.
  ASSERT_TRUE(waitFor([] { return webProcesses().size() == 1; }));
  const std::set<long> warmed = webProcesses();
  // A second ad warms nothing more.
  const auto second = OVAdView::initWithPlacementID(kFirstBannerPlacement, kOVAdSize320x50, root_);

  // Off screen: the page loads, but no impression goes out to outlive the
  // test.
  banner->setDelegate(delegate_);
  banner->loadAd();
  ASSERT_TRUE(waitFor([&] {
    const auto container = containerOf(banner);
    return container && container->isJavascriptAdControlInitialized();
  })) << (delegate_->errors.empty() ? "" : delegate_->errors.front());
  EXPECT_EQ(webProcesses(), warmed) << "the first page runs in the warmed process";
}

TEST_F(FirstAdWarmUpInEngineTest, TheUserAgentIsAnsweredOnTheAskingThreadWithoutTheMainThread) {
  OVAdUtility::resetUserAgentForTesting();
  const auto banner = OVAdView::initWithPlacementID(kFirstBannerPlacement, kOVAdSize320x50, root_);
  const std::optional<std::string> engineAgent = platform::WebEngine::userAgent();
  ASSERT_TRUE(engineAgent.has_value());

  // The main thread waits here without running its loop: an answer that
  // needed it would not come.
  struct Answer {
    bool answeredInline = false;
    std::optional<std::string> userAgent;
  };
  auto asked = std::async(std::launch::async, [] {
    Answer answer;
    bool returned = false;
    OVAdUtility::currentUserAgentWithBlock([&](const std::optional<std::string>& userAgent) {
      answer.answeredInline = !returned;
      answer.userAgent = userAgent;
    });
    returned = true;
    return answer;
  });
  const bool answeredWithoutMainThread = asked.wait_for(10s) == std::future_status::ready;
  if (!answeredWithoutMainThread) {
    // Let a hand-off through so the asking thread can end.
    waitFor([&] { return asked.wait_for(0s) == std::future_status::ready; });
  }
  ASSERT_TRUE(answeredWithoutMainThread) << "the answer waited for the main thread";
  const Answer answer = asked.get();
  EXPECT_TRUE(answer.answeredInline);
  ASSERT_TRUE(answer.userAgent.has_value());
  EXPECT_EQ(answer.userAgent, OVAdUtility::generateUserAgentStringFromRawString(engineAgent));
}

// Exits within the limit: its status, or none when it had to be killed.
std::optional<int> awaitExit(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

// Orphans of this process's children become its own, so a web process the
// child leaves behind is still found among this process's descendants.
void adoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

void reapAdoptedOrphans() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// What a failed run left behind goes, stopped or not, so it outlives
// neither the test nor this process.
struct LeftoverWebProcessKiller {
  std::set<long> before;
  ~LeftoverWebProcessKiller() {
    std::set<long> left;
    for (const long pid : webProcesses()) {
      if (!before.contains(pid)) left.insert(pid);
    }
    killProcesses(left);
    reapAdoptedOrphans();
  }
};

// The exit child in the given mode, with the signal dispositions a host has
// of its own, not the ones this program inherited (a shell's background job
// ignores SIGINT).
pid_t startExitChild(const TempDir& caches, const char* mode) {
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / kExitChildName;
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::execl(program.c_str(), program.c_str(), caches.path().c_str(), mode, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// Every web process but those running before is gone, orphans reaped.
bool webProcessesBackTo(const std::set<long>& before) {
  return waitFor([&] {
    reapAdoptedOrphans();
    return webProcesses() == before;
  });
}

struct ExitCase {
  const char* mode;
  std::chrono::seconds limit;
};

// "after-suspension": the host has stopped its web processes, as the engine
// stops one that shows no page; orphaned stopped, it would never read the
// connection its host closed.
TEST(FirstAdExitTest, AHostThatQuitsRightAfterMakingABannerEndsAndLeavesNoWebProcess) {
  adoptOrphans();
  for (const auto& [mode, limit] : {ExitCase{"at-once", kExitLimit}, ExitCase{"after-web-process", kExitLimit},
                                     ExitCase{"after-suspension", kSuspendedExitLimit}}) {
    SCOPED_TRACE(mode);
    TempDir caches;
    const std::set<long> before = webProcesses();
    const LeftoverWebProcessKiller leftovers{before};
    const pid_t child = startExitChild(caches, mode);
    ASSERT_GE(child, 0);
    const std::optional<int> status = awaitExit(child, limit);
    ASSERT_TRUE(status.has_value()) << "the host did not end within the limit";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(webProcessesBackTo(before)) << "a web process outlived its host";
  }
}

// The child's word that it has closed its page: false when it ended first,
// or when the word did not come within the limit (the child is then killed).
bool awaitReady(pid_t child, const std::filesystem::path& readyFile, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(readyFile)) {
    if (::waitpid(child, nullptr, WNOHANG) != 0) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct KillCase {
  const char* name;
  int number;
};

// No exit handler runs at a death by signal, and the library installs no
// signal handler in its host: a web process the engine kept for a closed
// page, stopped by then, would be orphaned stopped and stay.
TEST(FirstAdExitTest, AHostEndedByASignalAfterClosingASitesPageLeavesNoWebProcess) {
  adoptOrphans();
  for (const auto& [name, number] : {KillCase{"SIGTERM", SIGTERM}, KillCase{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(name);
    TempDir caches;
    const std::set<long> before = webProcesses();
    const LeftoverWebProcessKiller leftovers{before};
    const pid_t child = startExitChild(caches, "until-killed");
    ASSERT_GE(child, 0);
    ASSERT_TRUE(awaitReady(child, caches.path() / kReadyFileName, kSuspendedExitLimit))
        << "the host never closed its page";
    ::kill(child, number);
    const std::optional<int> status = awaitExit(child, kExitLimit);
    ASSERT_TRUE(status.has_value()) << "the signal did not end the host";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "the host ended by itself";
    EXPECT_EQ(WTERMSIG(*status), number);
    EXPECT_TRUE(webProcessesBackTo(before)) << "a web process outlived its host";
  }
}

}  // namespace
}  // namespace plexora::testing

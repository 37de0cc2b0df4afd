// A host that returns from main right after its video interstitial failed
// to load: the failure leaves the engine's layer ending on the rendering
// thread as the process's exit handlers start. Each run is a fresh process
// doing what such a host does, against the bundled ad server, whose video
// answers 404; every run must exit as the host asked. The server stays in
// this process, out of the runs' exits.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "plexora/OVAdErrorDomain.h"
#include "plexora/OVAdSettings.h"
#include "plexora/OVInterstitialAd.h"
#include "support/TempDir.h"
#include "testserver/adserver/AdServer.h"

namespace plexora {
namespace {

constexpr const char* kVideoPlacement = "interstitial_video";
// Enough runs to see an exit race that one run in five or ten loses.
constexpr int kRuns = 15;
constexpr double kLoadSeconds = 30.0;
// A run that hangs in its exit ends by this alarm, as a failure.
constexpr unsigned kRunLimitSeconds = 60;
// How the runs, new starts of this program, find this process's server.
constexpr const char* kServerVariable = "PLEXORA_EXIT_TEST_AD_SERVER";

enum RunOutcome { kLoadDidNotFail = 2, kShowNotRefused };

class FailureDelegate final : public OVInterstitialAdDelegate {
 public:
  void interstitialAd(const std::shared_ptr<OVInterstitialAd>&, const platform::Error& error) override {
    code = error.code();
  }
  std::optional<std::int64_t> code;
};

// The host: an interstitial for the video placement, its load awaited to
// its failure, a show the library refuses by throwing, and the end of main.
[[noreturn]] void loadFailShowAndReturn(const std::string& serverURL) {
  ::alarm(kRunLimitSeconds);
  OVAdSettings::setAdServerBaseURL(serverURL);
  const auto window = std::make_shared<platform::Window>();
  const auto root = std::make_shared<platform::ViewController>();
  window->setRootViewController(root);
  window->makeKeyAndVisible();

  const auto delegate = std::make_shared<FailureDelegate>();
  const auto ad = OVInterstitialAd::initWithPlacementID(kVideoPlacement);
  ad->setDelegate(delegate);
  ad->loadAd();
  platform::MainLoop::instance().runUntil([&] { return delegate->code.has_value(); }, kLoadSeconds);
  if (delegate->code != kOVAdErrorCodeNetworkError) std::_Exit(kLoadDidNotFail);
  try {
    ad->showAdFromRootViewController(root);
    std::_Exit(kShowNotRefused);
  } catch (const std::exception&) {
  }
  std::exit(0);
}

class InterstitialVideoFailedLoadExitTest : public ::testing::Test {
 protected:
  InterstitialVideoFailedLoadExitTest() {
    // Each run is a new start of this program, not a fork of this process
    // and its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::setCachesDirectory(caches_.path().string());
  }
  ~InterstitialVideoFailedLoadExitTest() override { platform::setCachesDirectory(""); }

  testing::TempDir caches_;
};

TEST_F(InterstitialVideoFailedLoadExitTest, AHostReturningRightAfterTheFailureExitsCleanlyEveryTime) {
  std::optional<testserver::AdServer> server;  // no media directory: the video is not there
  if (std::getenv(kServerVariable) == nullptr) {
    server.emplace();
    server->start();
    ::setenv(kServerVariable, server->baseURL().c_str(), 1);
  }
  const std::string serverURL = std::getenv(kServerVariable);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EXIT(loadFailShowAndReturn(serverURL), ::testing::ExitedWithCode(0), "");
  }
  if (server) ::unsetenv(kServerVariable);
}

}  // namespace
}  // namespace plexora

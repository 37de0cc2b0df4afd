// What showing a video ad in a host's window through OVHostDisplay costs,
// measured in turns on the real clock (medians of the turns):
//   BM_VideoAdInHostDisplayInTurns  a rewarded ad (the clip below, with all
//                             its controls) shown in a phone-sized host
//                             window whose host renders the whole window
//                             into its buffer at each announcement, for a
//                             fixed span once the first frame is up: the
//                             frames a second the host was told of and
//                             rendered, the distinct video frames among
//                             them, and the frames the ad's layer presented
//                             meanwhile, and the real time of one render;
//                             in turn the same ad played with no display.
//                             "ratio" is the process CPU time of the first
//                             over the second.
// After the table come the goals: every frame the layer presents reaches the
// host, at no more than 1.3 times the CPU of the playback alone. The ad
// server runs in a child process, so its threads stay out of the figures.
//
// The clip is the rewarded ad benchmark's, made at build time
// (bench/CMakeLists.txt): 1280x720 at 30 frames a second with AAC sound,
// ten seconds.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchMedians.h"
#include "BenchMainLoop.h"
#include "BenchProcess.h"
#include "BenchServerProcess.h"
#include "adapters/OVPXRewardedVideoAdAdapter.h"
#include "adapters/views/nativead/video/OVAdVideoPlayerView.h"
#include "adapters/views/video/OVRewardedVideoAdEngineView.h"
#include "controllers/OVDisplayAdController.h"
#include "dto/OVAdPlacementDefinition.h"
#include "internal/OVRewardedVideoAdInternal.h"
#include "internal/OVRewardedVideoAdVideoInternal.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "plexora/OVAdSettings.h"
#include "plexora/OVHostDisplay.h"
#include "plexora/OVRewardedVideoAd.h"
#include "server/OVAdEnvironmentData.h"
#include "server/OVAdLoadThrottle.h"
#include "server/OVAdURLSession.h"
#include "testserver/adserver/AdServer.h"
#include "util/OVAdUtility.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/render/QNVRenderingThread.h"

namespace {

using namespace plexora;
using bench::SteadyClock;

constexpr const char* kClipPath = PLEXORA_REWARDED_CLIP;
constexpr const char* kClipRoute = "/media/rewarded-720p.mp4";
constexpr const char* kPlacement = "rewarded_1";

// A phone's window.
constexpr std::uint32_t kWindowWidth = 375;
constexpr std::uint32_t kWindowHeight = 812;
constexpr double kSpanSeconds = 5.0;
constexpr int kTurns = 15;

constexpr const char* kAnswer =
    R"({"type":"ads","code":0,"message":"","placements":[{"definition":{"type":"rewarded"},)"
    R"("feature_config":{"ios_qnv_enabled":true,"show_play_pause_rewarded_video":true,)"
    R"("show_metadata_rewarded_video":true},"ads":[{"adapter":"PX","data":{"ct":"ct-display-bench",)"
    R"("video_url":"{{BASE_URL}}media/rewarded-720p.mp4","title":"Rewarded ad in a host's window",)"
    R"("subtitle":"Watch the video to the end or skip it to earn ten coins",)"
    R"("skippable_seconds":0.5},"trackers":[]}]}]})";

using bench::drainRenderingThread;
using bench::median;
using bench::pollFor;
using bench::processCpuSeconds;
using bench::runFor;
using bench::secondsSince;
using bench::settle;
using bench::waitFor;

template <typename Report>
void serveAds(Report report) {
  testserver::AdServer server;
  server.start();
  std::ifstream file(kClipPath, std::ios::binary);
  testserver::Response clip =
      testserver::Response::text(200, {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
  clip.headers = {{"Content-Type", "video/mp4"}};
  server.server().on(kClipRoute, std::move(clip));
  server.setAnswer(kPlacement, testserver::AdAnswer::document(kAnswer));
  report(server.baseURL());
}

// The host's window, visible and key, with the root controller the ads
// are shown from.
struct HostWindow {
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ViewController> root;
};

HostWindow& hostWindow() {
  static HostWindow host = [] {
    bench::useScratchDirectory("host-display-bench");
    OVAdEnvironmentData::installSessionSource(
        [] { return OVAdSessionFacts{"6F9619FF-8B86-D011-B42D-00C04FC964FF", 12.5}; });
    OVAdPlacementDefinition::setLocalCookieInstaller([](const OVAdHTTPCookie&) {});
    OVAdConnectionUtility::setForceThrottle(false);
    OVAdSettings::setAdServerBaseURL(bench::serverProcess().baseURL);
    bool answered = false;
    OVAdUtility::currentUserAgentWithBlock([&](const std::optional<std::string>&) { answered = true; });
    waitFor([&] { return answered; });
    const auto session = OVAdURLSession::sharedSession();
    waitFor([&] { return session->valid(); });
    HostWindow made;
    made.window = std::make_shared<platform::Window>(platform::Rect(0, 0, kWindowWidth, kWindowHeight));
    made.root = std::make_shared<platform::ViewController>();
    made.window->setRootViewController(made.root);
    made.window->makeKeyAndVisible();
    return made;
  }();
  return host;
}

class ClosingDelegate final : public OVRewardedVideoAdDelegate {
 public:
  void rewardedVideoAdDidLoad(const std::shared_ptr<OVRewardedVideoAd>&) override { loaded = true; }
  void rewardedVideoAd(const std::shared_ptr<OVRewardedVideoAd>&, const platform::Error&) override { failed = true; }
  void rewardedVideoAdDidClose(const std::shared_ptr<OVRewardedVideoAd>&) override { closed = true; }

  bool loaded = false;
  bool failed = false;
  bool closed = false;
};

// One rewarded ad from load to close; counts the frames its layer presents.
class AdRun {
 public:
  bool load() {
    ad_ = OVRewardedVideoAd::initWithPlacementID(kPlacement, "user-1", "coins", 10);
    ad_->setDelegate(delegate_);
    ad_->loadAd();
    if (!waitFor([&] { return delegate_->loaded || delegate_->failed; }) || !delegate_->loaded) return false;
    settle();
    const auto adapter = std::dynamic_pointer_cast<OVPXRewardedVideoAdAdapter>(ad_->adController()->currentAdapter());
    if (!adapter) return false;
    view_ = std::dynamic_pointer_cast<OVRewardedVideoAdEngineView>(adapter->rewardedVideoAd()->videoController()->videoView());
    const auto videoView = view_ ? view_->videoView() : nullptr;
    layer_ = videoView ? std::dynamic_pointer_cast<QNVPlayerLayer>(videoView->playerLayer()) : nullptr;
    if (!layer_) return false;
    // The view's own handler, counting each picture on its way.
    layer_->setPictureHandler([weakView = std::weak_ptr<OVAdVideoPlayerView>(videoView), count = presented_] {
      ++*count;
      if (const auto view = weakView.lock()) view->pictureChanged();
    });
    return true;
  }

  bool showAndWaitForFirstFrame() {
    return ad_->showAdFromRootViewController(hostWindow().root, false) &&
           pollFor([&] { return layer_->isReadyForDisplay(); });
  }

  bool skipAndClose() {
    if (!waitFor([&] { return view_->skipRemainingTime() <= platform::MediaTime::zero(); })) return false;
    view_->skipButtonViewTapped();
    return waitFor([&] { return delegate_->closed || delegate_->failed; }) && delegate_->closed;
  }

  void release() {
    view_.reset();
    layer_.reset();
    ad_.reset();
    settle();
    drainRenderingThread();
  }

  const std::shared_ptr<QNVPlayerLayer>& layer() const { return layer_; }
  int presented() const { return *presented_; }

 private:
  std::shared_ptr<ClosingDelegate> delegate_ = std::make_shared<ClosingDelegate>();
  std::shared_ptr<OVRewardedVideoAd> ad_;
  std::shared_ptr<OVRewardedVideoAdEngineView> view_;
  std::shared_ptr<QNVPlayerLayer> layer_;
  std::shared_ptr<int> presented_ = std::make_shared<int>(0);
};

// What one span of playback gave.
struct Span {
  double cpuSeconds = 0;
  int presented = 0;
  int rendered = 0;
  int distinctFrames = 0;
  // Real time spent in the host's renders.
  double renderSeconds = 0;
};

// Plays an ad for the span; with `display`, the host renders the window at
// each announcement. None when the ad did not load, play or close.
std::optional<Span> playSpan(bool display) {
  AdRun ad;
  if (!ad.load()) return std::nullopt;
  std::shared_ptr<OVHostDisplay> host;
  std::vector<std::uint8_t> pixels(std::size_t{kWindowWidth} * kWindowHeight * 4);
  Span span;
  bool counting = false;
  const platform::Image* lastFrame = nullptr;
  if (display) {
    host = OVHostDisplay::displayWithWindow(hostWindow().window);
    host->setContentChangedHandler([&] {
      const auto started = SteadyClock::now();
      if (host->render(pixels.data(), kWindowWidth, kWindowHeight, kWindowWidth * 4) != OVHostDisplayResult::Rendered)
        return;
      if (!counting) return;
      span.renderSeconds += secondsSince(started);
      ++span.rendered;
      const auto frame = ad.layer()->presentedImage();
      if (frame.get() != lastFrame) ++span.distinctFrames;
      lastFrame = frame.get();
    });
  }
  if (!ad.showAndWaitForFirstFrame()) return std::nullopt;
  const int presentedBefore = ad.presented();
  counting = true;
  const double start = processCpuSeconds();
  runFor(kSpanSeconds);
  span.cpuSeconds = processCpuSeconds() - start;
  counting = false;
  span.presented = ad.presented() - presentedBefore;
  if (host) host->setContentChangedHandler(nullptr);
  host.reset();
  if (!ad.skipAndClose()) return std::nullopt;
  ad.release();
  return span;
}

void BM_VideoAdInHostDisplayInTurns(benchmark::State& state) {
  hostWindow();
  std::vector<double> displayed;
  std::vector<double> bare;
  std::vector<double> renderedPerSecond;
  std::vector<double> distinctPerSecond;
  std::vector<double> presentedPerSecond;
  std::vector<double> renderMilliseconds;
  for (auto _ : state) {
    const auto withDisplay = playSpan(true);
    const auto without = playSpan(false);
    if (!withDisplay || !without) {
      state.SkipWithError("the ad did not load, play or close");
      break;
    }
    displayed.push_back(withDisplay->cpuSeconds);
    bare.push_back(without->cpuSeconds);
    renderedPerSecond.push_back(withDisplay->rendered / kSpanSeconds);
    distinctPerSecond.push_back(withDisplay->distinctFrames / kSpanSeconds);
    presentedPerSecond.push_back(withDisplay->presented / kSpanSeconds);
    if (withDisplay->rendered > 0) renderMilliseconds.push_back(withDisplay->renderSeconds * 1e3 / withDisplay->rendered);
    state.SetIterationTime(withDisplay->cpuSeconds);
  }
  if (!displayed.empty()) {
    state.counters["host_renders_per_s"] = median(renderedPerSecond);
    state.counters["host_frames_per_s"] = median(distinctPerSecond);
    state.counters["layer_frames_per_s"] = median(presentedPerSecond);
    state.counters["render_ms"] = median(renderMilliseconds);
    state.counters["display_cpu_ms"] = median(displayed) * 1e3;
    state.counters["bare_cpu_ms"] = median(bare) * 1e3;
    state.counters["ratio"] = median(displayed) / median(bare);
  }
}
BENCHMARK(BM_VideoAdInHostDisplayInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTurns);

class GoalReporter final : public benchmark::ConsoleReporter {
 public:
  GoalReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      for (const auto& [name, counter] : run.counters) figures_.record(run, name, counter.value);
    }
  }

  void printGoals() const {
    const double ratio = figures_.median("ratio");
    if (ratio <= 0) return;
    const double delivered = figures_.median("host_frames_per_s");
    const double presented = figures_.median("layer_frames_per_s");
    std::printf("video frames reaching the host: %.1f a second of the layer's %.1f (%.1f renders a second; "
                "goal: every frame: %s)\n",
                delivered, presented, figures_.median("host_renders_per_s"),
                delivered >= presented * 0.95 ? "met" : "missed");
    std::printf("process CPU: ad in a host display / ad alone %6.2fx (%.1f ms / %.1f ms, goal at most %.2fx: %s)\n",
                ratio, figures_.median("display_cpu_ms"), figures_.median("bare_cpu_ms"), kCpuGoal,
                ratio <= kCpuGoal ? "met" : "missed");
  }

 private:
  static constexpr double kCpuGoal = 1.3;
  bench::BenchMedians figures_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!bench::startServerProcess([](auto report) { serveAds(report); })) {
    std::fprintf(stderr, "the ad server did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    bench::stopServerProcess();
    return 1;
  }
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.printGoals();
  benchmark::Shutdown();
  bench::stopServerProcess();
  return 0;
}

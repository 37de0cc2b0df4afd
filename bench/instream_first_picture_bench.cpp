// The wait for an in-stream ad's first picture when its video's host is
// slow: the fixture in-stream ad loaded from the loopback ad server, shown
// as soon as it loads, its video played by the system player (GStreamer)
// from a media server that answers each request after a second.
//   BM_InstreamLoadToFirstPicture  loadAd to the first picture the video
//                                  view's player layer shows, per round
//   BM_LoadedAssetToFirstPicture   the same video as the media view plays
//                                  it: the asset loaded, then its item made
//                                  and shown in a layer, to the first picture
// Each round is a new ad; the ad server runs in a child process of its own.
// The clip is made at build time (bench/CMakeLists.txt): the rewarded
// benchmark's 720p clip with AAC sound, ten seconds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchMainLoop.h"
#include "BenchProcess.h"
#include "BenchServerProcess.h"
#include "adapters/views/video/OVDefaultInstreamAdContentView.h"
#include "adapters/views/video/OVInstreamAdVideoView.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/media/GStreamerPlayerKit.h"
#include "platform/media/SystemPlayerKit.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "plexora/OVAdSettings.h"
#include "plexora/OVInstreamAdView.h"
#include "server/OVAdEnvironmentData.h"
#include "server/OVAdLoadThrottle.h"
#include "server/OVAdURLSession.h"
#include "testserver/RangeFile.h"
#include "testserver/adserver/AdServer.h"
#include "util/OVAdUtility.h"

namespace {

using namespace plexora;
using bench::SteadyClock;

constexpr const char* kClipPath = PLEXORA_REWARDED_CLIP;
constexpr const char* kPlacement = "instream";
// The fixture ad's videos, the standard one and the one for Wi-Fi.
constexpr const char* kVideoRoutes[] = {"/media/instream-30s.mp4", "/media/instream-30s-hd.mp4"};
constexpr auto kMediaAnswerDelay = std::chrono::seconds(1);
constexpr double kRoundLimitSeconds = 90.0;

std::string fileBytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

template <typename Report>
void serveAds(Report report) {
  testserver::AdServer server;
  server.start();
  const auto clip = std::make_shared<const std::string>(fileBytes(kClipPath));
  for (const char* route : kVideoRoutes) {
    server.server().on(route, [ranged = testserver::serveRangeFile(clip)](const testserver::RecordedRequest& request) {
      testserver::Response response = ranged(request);
      response.delay = kMediaAnswerDelay;
      return response;
    });
  }
  report(server.baseURL());
}

// Settings and caches in a directory of their own, the shared URL session
// working, loads never throttled, and a key window whose root controller
// the ads are shown from.
std::shared_ptr<platform::ViewController> rootViewController() {
  static const auto root = [] {
    bench::useScratchDirectory("instream-first-picture-bench");
    OVAdEnvironmentData::installSessionSource(
        [] { return OVAdSessionFacts{"6F9619FF-8B86-D011-B42D-00C04FC964FF", 12.5}; });
    OVAdConnectionUtility::setForceThrottle(false);
    OVAdSettings::setAdServerBaseURL(bench::serverProcess().baseURL);
    bool answered = false;
    OVAdUtility::currentUserAgentWithBlock([&](const std::optional<std::string>&) { answered = true; });
    bench::waitFor([&] { return answered; });
    const auto session = OVAdURLSession::sharedSession();
    bench::waitFor([&] { return session->valid(); });
    static const auto window = std::make_shared<platform::Window>();
    auto controller = std::make_shared<platform::ViewController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    return controller;
  }();
  return root;
}

class LoadDelegate final : public OVInstreamAdViewDelegate {
 public:
  void adViewDidLoad(const std::shared_ptr<OVInstreamAdView>&) override { loaded = true; }
  void adViewDidEnd(const std::shared_ptr<OVInstreamAdView>&) override {}
  void adView(const std::shared_ptr<OVInstreamAdView>&, const platform::Error&) override { failed = true; }
  void adViewWillLogImpression(const std::shared_ptr<OVInstreamAdView>&) override {}
  void adViewDidClick(const std::shared_ptr<OVInstreamAdView>&) override {}

  bool loaded = false;
  bool failed = false;
};

// Whether the ad's video view shows a picture.
bool showsPicture(const std::shared_ptr<OVInstreamAdView>& ad) {
  const auto content = std::dynamic_pointer_cast<OVDefaultInstreamAdContentView>(ad->instreamVideoAdView());
  const auto videoView = content ? content->videoView() : nullptr;
  const auto layer = videoView ? videoView->playerLayer() : nullptr;
  return layer && layer->presentedImage() != nullptr;
}

// loadAd to the first picture, in seconds; none when the ad failed.
std::optional<double> secondsToFirstPicture() {
  const auto root = rootViewController();
  const auto delegate = std::make_shared<LoadDelegate>();
  auto ad = OVInstreamAdView::initWithPlacementID(kPlacement);
  ad->setDelegate(delegate);
  ad->setFrame(platform::Rect(0, 100, 320, 180));
  root->view()->addSubview(ad);
  const SteadyClock::time_point start = SteadyClock::now();
  ad->loadAd();
  const bool loaded = bench::pollFor([&] { return delegate->loaded || delegate->failed; }, kRoundLimitSeconds);
  const bool shown = loaded && delegate->loaded && ad->showAdFromRootViewController(root);
  const bool pictured =
      shown && bench::pollFor([&] { return showsPicture(ad) || delegate->failed; }, kRoundLimitSeconds) &&
      !delegate->failed;
  const double seconds = bench::secondsSince(start);
  ad->removeFromSuperview();
  ad.reset();
  bench::settle();
  return pictured ? std::optional<double>(seconds) : std::nullopt;
}

void BM_InstreamLoadToFirstPicture(benchmark::State& state) {
  if (!platform::ensureGStreamer()) {
    state.SkipWithError("GStreamer is not available");
    return;
  }
  for (auto _ : state) {
    const std::optional<double> seconds = secondsToFirstPicture();
    if (!seconds) {
      state.SkipWithError("the ad showed no picture");
      return;
    }
    state.SetIterationTime(*seconds);
  }
}
BENCHMARK(BM_InstreamLoadToFirstPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The same video as the media view and the rewarded ad play it: its asset
// loaded first, then its item made and shown in a layer; seconds to the
// first picture, none when there was none.
std::optional<double> secondsToLoadedAssetsFirstPicture() {
  platform::GStreamerPlayerKit kit;
  const SteadyClock::time_point start = SteadyClock::now();
  const auto asset = kit.makeURLAsset(*platform::URL::parse(bench::serverProcess().baseURL + (kVideoRoutes[0] + 1)));
  auto loaded = std::make_shared<std::atomic<bool>>(false);
  asset->loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { *loaded = true; });
  if (!bench::pollFor([&] { return loaded->load(); }, kRoundLimitSeconds)) return std::nullopt;
  const auto player = kit.makePlayer(kit.makePlayerItem(asset));
  const auto layer = kit.makePlayerLayer();
  layer->setPlayer(player);
  const bool pictured = bench::pollFor([&] { return layer->presentedImage() != nullptr; }, kRoundLimitSeconds);
  const double seconds = bench::secondsSince(start);
  layer->setPlayer(nullptr);
  return pictured ? std::optional<double>(seconds) : std::nullopt;
}

void BM_LoadedAssetToFirstPicture(benchmark::State& state) {
  if (!platform::ensureGStreamer()) {
    state.SkipWithError("GStreamer is not available");
    return;
  }
  for (auto _ : state) {
    const std::optional<double> seconds = secondsToLoadedAssetsFirstPicture();
    if (!seconds) {
      state.SkipWithError("the player showed no picture");
      return;
    }
    state.SetIterationTime(*seconds);
    bench::settle();
  }
}
BENCHMARK(BM_LoadedAssetToFirstPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
  benchmark::RunSpecifiedBenchmarks();
  bench::stopServerProcess();
  return 0;
}

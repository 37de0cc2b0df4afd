// The fixture in-stream ad with the library's own content view, its video
// played by the system player from the loopback server on the manual clock:
// loaded, started with its widgets over the video, seen, skipped with a tap
// on the skip button once the skip time has passed, and its impression and
// video events acknowledged by the logging endpoint. A damaged video (cut
// short, or pictures no decoder can make) fails the ad once, saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "InstreamTestSupport.h"
#include "adapters/views/video/OVDefaultInstreamAdContentView.h"
#include "adapters/views/video/OVInstreamLearnMoreView.h"
#include "adapters/views/video/OVInstreamSkipButtonView.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/ui/Application.h"
#include "plexora/OVAdErrorDomain.h"
#include "support/DamagedClips.h"
#include "testserver/RangeFile.h"

namespace plexora::testing {
namespace {

constexpr const char* kPlaybackPlacement = "instream";
constexpr const char* kPlaybackToken = "ct-instream-1";
// The fixture's videos, the standard one and the one for Wi-Fi.
constexpr const char* kVideoPaths[] = {"/media/instream-30s.mp4", "/media/instream-30s-hd.mp4"};
constexpr const char* kClip = "twelve_seconds.mp4";
// GStreamer works on its own threads; a loaded machine may take long.
constexpr double kPlayerWaitSeconds = 60.0;

class InstreamPlaybackEndToEndTest : public ::testing::Test {
 protected:
  InstreamPlaybackEndToEndTest() {
    platform::setCachesDirectory(caches_.path().string());
    platform::Application::shared()->reset();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    events_ = world_.makeEventManager(caches_.path() / "events.sqlite");
  }
  ~InstreamPlaybackEndToEndTest() override {
    ad_.reset();
    platform::Application::shared()->reset();
    DisplayAdTestWorld::settle();
  }

  bool serveClip() {
    std::ifstream file(std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + kClip, std::ios::binary);
    return serveVideo(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  }
  bool serveVideo(std::string bytes) {
    const auto clip = std::make_shared<const std::string>(std::move(bytes));
    for (const char* path : kVideoPaths) world_.server().server().on(path, testserver::serveRangeFile(clip));
    return !clip->empty();
  }
  // The fixture ad, loaded: its events go to the world's endpoint. False
  // when no report came.
  bool loadFixtureAd() {
    ad_ = OVInstreamAdView::initWithPlacementID(kPlaybackPlacement);
    ad_->setDelegate(delegate_);
    ad_->setFrame(platform::Rect(0, 100, 320, 180));
    window_->addSubview(ad_);
    ad_->loadAd();
    if (!waitFor([&] { return !delegate_->messages.empty(); })) return false;
    if (const auto adapter = std::dynamic_pointer_cast<OVPXInstreamAdAdapter>(ad_->adController()->currentAdapter())) {
      adapter->setEventManager(events_);
    }
    return true;
  }
  static bool waitFor(const std::function<bool()>& done) {
    return platform::MainLoop::instance().runUntil(done, kPlayerWaitSeconds);
  }
  // Moves the clock on in small steps until `done`: the player's time
  // follows the clock only as far as its pipeline has been fed.
  bool advanceUntil(const std::function<bool()>& done) {
    for (int step = 0; step < 3000 && !done(); ++step) {
      world_.clock().advance(0.01);
      platform::MainLoop::instance().runUntil(done, 0.02);
    }
    return done();
  }
  std::shared_ptr<OVDefaultInstreamAdContentView> contentView() const {
    return std::dynamic_pointer_cast<OVDefaultInstreamAdContentView>(ad_->instreamVideoAdView());
  }
  bool acknowledged(const std::string& type) {
    for (const auto& event : world_.server().logging().events()) {
      if (event.type == type && event.token == kPlaybackToken && event.code == "1") return true;
    }
    return false;
  }

  DisplayAdTestWorld world_;
  TempDir caches_;
  std::shared_ptr<OVAdEventManager> events_;
  std::shared_ptr<platform::Window> window_ = std::make_shared<platform::Window>();
  std::shared_ptr<platform::ViewController> root_ = std::make_shared<platform::ViewController>();
  std::shared_ptr<RecordingInstreamAdViewDelegate> delegate_ = std::make_shared<RecordingInstreamAdViewDelegate>();
  std::shared_ptr<OVInstreamAdView> ad_;
};

TEST_F(InstreamPlaybackEndToEndTest, TheFixtureAdPlaysIsSeenAndIsSkippedWithATapOnceItMayBe) {
  ASSERT_TRUE(serveClip());
  ad_ = OVInstreamAdView::initWithPlacementID(kPlaybackPlacement);
  ad_->setDelegate(delegate_);
  ad_->setFrame(platform::Rect(0, 100, 320, 180));
  window_->addSubview(ad_);
  ad_->loadAd();
  ASSERT_TRUE(waitFor([&] { return !delegate_->messages.empty(); }));
  ASSERT_EQ(delegate_->messages, std::vector<std::string>{"loaded"});
  const auto adapter = std::dynamic_pointer_cast<OVPXInstreamAdAdapter>(ad_->adController()->currentAdapter());
  ASSERT_TRUE(adapter);
  adapter->setEventManager(events_);

  ASSERT_TRUE(ad_->showAdFromRootViewController(root_));
  DisplayAdTestWorld::settle();
  const auto content = contentView();
  ASSERT_TRUE(content);
  ASSERT_TRUE(content->skipButtonView());
  ASSERT_TRUE(content->learnMoreView());
  EXPECT_EQ(content->skipButtonView()->superview(), content);
  EXPECT_EQ(content->learnMoreView()->superview(), content);

  ASSERT_TRUE(advanceUntil([&] { return delegate_->count("impression") > 0; }));
  // A tap before the skip time does nothing.
  const auto centreOf = [](const std::shared_ptr<platform::View>& view) {
    const platform::Rect bounds = view->bounds();
    return view->convertPointToView({bounds.midX(), bounds.midY()}, nullptr);
  };
  platform::Application::shared()->sendTap(centreOf(content->skipButtonView()));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(delegate_->count("ended"), 0u);

  ASSERT_TRUE(advanceUntil([&] {
    const platform::MediaTime left = content->skipRemainingTime();
    return left.isValid() && left <= platform::MediaTime::zero();
  }));
  platform::Application::shared()->sendTap(centreOf(content->skipButtonView()));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"loaded", "impression", "ended"}));
  EXPECT_TRUE(ad_->subviews().empty());
  EXPECT_GT(content->currentTime().seconds(), 4.9);
  EXPECT_LT(content->currentTime().seconds(), 6.0) << "skipped, not played to the end";

  const auto videoActions = [&] {
    std::vector<std::string> actions;
    for (const auto& event : world_.loggedEvents("video", kPlaybackToken)) {
      const platform::Value* data = event.find("data");
      const platform::Value* action = data ? data->find("action") : nullptr;
      actions.push_back(action ? action->text().value_or("") : "");
    }
    return actions;
  };
  // The batches need not arrive in the order the events were logged.
  const auto skipLogged = [&] {
    const auto actions = videoActions();
    return std::find(actions.begin(), actions.end(), "1") != actions.end();
  };
  world_.clock().advance(0.5);
  EXPECT_TRUE(DisplayAdTestWorld::waitFor([&] { return acknowledged("impression") && skipLogged(); }));
  const auto actions = videoActions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "1"), 1) << "the skip";
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "16"), 1) << "the first progress";
}

// A video that cannot play to its end: its data runs out after a second of
// twelve, or no picture of it can be decoded.
struct InstreamDamagedVideo {
  const char* name;
  std::string (*damage)(const std::string& clip);
  // Whether it plays at all (so loads, and fails once shown).
  bool plays;
  // What the error's detail names, when the video's player says it.
  const char* causeDomain;
  std::int64_t causeCode;
};

void PrintTo(const InstreamDamagedVideo& video, std::ostream* out) { *out << video.name; }

class InstreamDamagedVideoTest : public InstreamPlaybackEndToEndTest,
                                 public ::testing::WithParamInterface<InstreamDamagedVideo> {};

TEST_P(InstreamDamagedVideoTest, FailsTheAdOnceWithItsCauseAndNeverEndsIt) {
  const InstreamDamagedVideo& video = GetParam();
  ASSERT_TRUE(serveVideo(video.damage(damagedClipSourceBytes(std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + kClip))));
  ASSERT_TRUE(loadFixtureAd());
  if (video.plays) {
    ASSERT_EQ(delegate_->messages, std::vector<std::string>{"loaded"});
    ASSERT_TRUE(ad_->showAdFromRootViewController(root_));
    DisplayAdTestWorld::settle();
    ASSERT_TRUE(advanceUntil([&] { return delegate_->count("error 1000") > 0; }));
  }
  // Whatever may still come, comes meanwhile.
  world_.clock().advance(15.0);
  DisplayAdTestWorld::settle();
  platform::MainLoop::instance().runUntil([] { return false; }, 0.5);
  DisplayAdTestWorld::settle();

  EXPECT_EQ(delegate_->count("error 1000"), 1u) << "one failure";
  EXPECT_EQ(delegate_->count("ended"), 0u) << "it did not play to its end";
  EXPECT_EQ(delegate_->count("loaded"), video.plays ? 1u : 0u) << "one outcome of the load";
  EXPECT_EQ(delegate_->messages.back(), "error 1000");
  EXPECT_TRUE(ad_->subviews().empty());
  EXPECT_FALSE(ad_->isAdValid());
  ASSERT_EQ(delegate_->errors.size(), 1u);
  const platform::Value* detail = delegate_->errors[0].userInfo().find(kOVAdErrorDetailKey);
  ASSERT_TRUE(detail);
  const platform::Value* description = detail->find(kOVInstreamAdCauseDescriptionKey);
  ASSERT_TRUE(description) << "the detail names the cause";
  EXPECT_FALSE(description->text().value_or("").empty());
  if (video.causeDomain != nullptr) {
    const platform::Value* domain = detail->find(kOVInstreamAdCauseDomainKey);
    const platform::Value* code = detail->find(kOVInstreamAdCauseCodeKey);
    ASSERT_TRUE(domain && code);
    EXPECT_EQ(domain->text().value_or(""), video.causeDomain);
    EXPECT_EQ(code->toDouble(), static_cast<double>(video.causeCode));
  }
}

std::string instreamCutVideo(const std::string& clip) { return clipFirstPart(clip, 0.1); }

INSTANTIATE_TEST_SUITE_P(
    Damaged, InstreamDamagedVideoTest,
    ::testing::Values(InstreamDamagedVideo{"cut", instreamCutVideo, true, platform::kGStreamerPlayerErrorDomain,
                                           platform::kGStreamerPlayerErrorDataEnded},
                      InstreamDamagedVideo{"undecodable", clipHeaderThenNoise, false, nullptr, 0}),
    [](const ::testing::TestParamInfo<InstreamDamagedVideo>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora::testing

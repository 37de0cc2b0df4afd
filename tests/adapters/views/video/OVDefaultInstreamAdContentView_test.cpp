// The in-stream content view: the skip and countdown arithmetic on a
// scripted system player's times, the widgets the ad's data calls for and
// where they stand, taps, application state, and how the end, a skip and a
// failure take the playing state down; then one ad played through
// GStreamer from the loopback server.
#include "adapters/views/video/OVDefaultInstreamAdContentView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/OVInstreamAdDataModel.h"
#include "adapters/views/video/OVInstreamLearnMoreView.h"
#include "adapters/views/video/OVInstreamSkipButtonView.h"
#include "adapters/views/video/OVVideoAdLabel.h"
#include "adapters/views/video/ScriptedSystemPlayer.h"
#include "platform/device/NetworkReachability.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/media/GStreamerPlayerKit.h"
#include "platform/media/GStreamerPlayerLayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/UITest.h"
#include "plexora/OVAdImage.h"
#include "support/NumberedClips.h"
#include "testserver/RangeFile.h"
#include "testserver/TestServer.h"
#include "util/FakeDeviceProvider.h"

namespace plexora {
namespace {

using platform::MediaTime;

// The scripted player records each URL the view asks it to load, so these need not resolve; the
// Wi-Fi test compares that record against them.
constexpr const char* kVideoURL = "https://cdn.plexora.test/ad.mp4";
constexpr const char* kVideoHDURL = "https://cdn.plexora.test/ad-hd.mp4";

// Builds a time in milliseconds, rounded to the nearest one: 30.2 gives 30200/1000 and 4.75 gives
// 4750/1000. The tests compare the view's times with exact equality, so expected values must be
// built the same way.
MediaTime defaultInstreamAdContentViewAt(double seconds) { return MediaTime::make(std::llround(seconds * 1000), 1000); }

// Each field turns one part of the ad's metadata on. video is on by default so the view has a URL
// to load. countdownFormat only counts when countdown is set.
struct AdData {
  std::optional<platform::Value> skippableSeconds = std::nullopt;
  std::optional<std::string> countdownFormat = std::nullopt;
  bool countdown = false;
  bool destination = false;
  bool hd = false;
  bool video = true;
};

// Keys are added only for the fields that are set. skipButton is added only when skippableSeconds
// is present, and countdown gets a format only when one is given. The "ct" token is what the
// ad-choices badge later reports as its inline client token.
std::shared_ptr<OVInstreamAdDataModel> adWith(const AdData& ad) {
  platform::Dictionary video;
  if (ad.video) video.set("videoURL", kVideoURL);
  if (ad.hd) video.set("videoHDURL", kVideoHDURL);
  if (ad.destination) video.set("destinationURL", "https://shop.plexora.test/");
  platform::Dictionary capabilities;
  if (ad.skippableSeconds)
    capabilities.set("skipButton", platform::Dictionary{{"skippableSeconds", *ad.skippableSeconds}});
  if (ad.countdown) {
    platform::Dictionary countdown;
    if (ad.countdownFormat) countdown.set("format", *ad.countdownFormat);
    capabilities.set("countdown", std::move(countdown));
  }
  platform::Dictionary data{{"ct", "token-1"}, {"video", std::move(video)}, {"capabilities", std::move(capabilities)}};
  return OVInstreamAdDataModel::initWithMetadata(platform::Value(std::move(data)));
}

// Records callbacks in order as strings. Progress is only counted, so the message lists stay free
// of tick noise. Errors record their code: the failure case expects "error 1000" although the
// player's error had code 3.
class DefaultInstreamAdContentViewRecordingDelegate final : public OVVideoAdContentViewDelegate {
 public:
  void contentViewDidLoad(const std::shared_ptr<OVVideoAdContentView>&) override { messages.push_back("load"); }
  void contentViewDidProgress(const std::shared_ptr<OVVideoAdContentView>&) override { ++progress; }
  void contentViewDidPause(const std::shared_ptr<OVVideoAdContentView>&) override { messages.push_back("pause"); }
  void contentViewDidResume(const std::shared_ptr<OVVideoAdContentView>&) override { messages.push_back("resume"); }
  void contentViewDidSkip(const std::shared_ptr<OVVideoAdContentView>&) override { messages.push_back("skip"); }
  void contentViewDidClickthrough(const std::shared_ptr<OVVideoAdContentView>&) override {
    messages.push_back("clickthrough");
  }
  void contentViewDidEnd(const std::shared_ptr<OVVideoAdContentView>&) override { messages.push_back("end"); }
  void contentViewDidUnload(const std::shared_ptr<OVVideoAdContentView>&) override { messages.push_back("unload"); }
  void contentView(const std::shared_ptr<OVVideoAdContentView>&, const platform::Error& error) override {
    messages.push_back("error " + std::to_string(error.code()));
  }

  std::vector<std::string> messages;
  int progress = 0;
};

// view_ is made in its member initializer, which runs after scopedKit_ is built. The view
// therefore already sees the scripted player and the fake device. Keep the members in this order.
class OVDefaultInstreamAdContentViewTest : public platform::testing::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = makeKeyWindow();
    // The widget-placement test computes positions from this 320 by 180 frame.
    view_->setFrame({0, 0, 320, 180});
    window_->addSubview(view_);
    view_->setDelegate(delegate_);
  }
  // The view goes first, before the window that holds it, and only then is the base torn down.
  void TearDown() override {
    view_.reset();
    window_.reset();
    UITest::TearDown();
  }

  // nullopt means the device reports no reachability flags, which the Wi-Fi test treats as
  // offline.
  void setReachability(std::optional<std::uint32_t> flags) {
    device_->updateProfile([&](platform::DeviceProfile& profile) { profile.reachabilityFlags = flags; });
  }

  // Loads the ad, lets the scripted video load, and starts it.
  void loadAndStart(const AdData& ad) {
    // keepsUp(true) lets the scripted item finish loading, so "load" is reported before the start.
    // layoutIfNeeded then places the widgets so their frames can be checked.
    view_->loadAdFromDataModel(adWith(ad));
    kit_->item->keepsUp(true);
    view_->startFromRootViewController(nullptr);
    view_->layoutIfNeeded();
  }

  // One progress tick of the video at `seconds`.
  void tickAt(double seconds) {
    // Sets the scripted item's time, then calls the view's progress handler directly, as its video
    // view would on a tick.
    kit_->item->time = defaultInstreamAdContentViewAt(seconds);
    view_->videoViewDidProgress(view_->videoView());
  }

  // True only for a non-null widget that is a direct child of the content view. The end, skip and
  // failure test uses it to see which widgets were taken off.
  bool shows(const std::shared_ptr<platform::View>& widget) const { return widget && widget->superview() == view_; }

  // Each provider is declared before the scope object that installs it, because the scope object
  // reads it during its own initialization.
  std::shared_ptr<testing::FakeDeviceProvider> device_ = std::make_shared<testing::FakeDeviceProvider>();
  platform::ScopedDeviceProvider scopedDevice_{device_};
  std::shared_ptr<testing::ScriptedSystemPlayerKit> kit_ = std::make_shared<testing::ScriptedSystemPlayerKit>();
  testing::ScopedSystemPlayerKit scopedKit_{kit_};
  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<OVDefaultInstreamAdContentView> view_ = OVDefaultInstreamAdContentView::create();
  std::shared_ptr<DefaultInstreamAdContentViewRecordingDelegate> delegate_ =
      std::make_shared<DefaultInstreamAdContentViewRecordingDelegate>();
};

// Remaining time is the skip time minus the current time, never below zero, and its whole seconds
// round up. At 4.5 s with a 5 s wait, 0.5 s is left, which shows "Skip Ad in 1" and a tap does
// nothing. At 5.0 s nothing is left, so the button shows "Skip Ad" and a tap skips. Text, NaN,
// zero and negative waits are all accepted. NaN, zero and negative skip at once.
TEST_F(OVDefaultInstreamAdContentViewTest, TheSkipButtonCountsUpwardsSoSkipAdShowsOnlyOnceATapSkips) {
  struct Case {
    const char* name;
    platform::Value skippableSeconds;
    double at;
    MediaTime remaining;
    std::uint64_t seconds;
    const char* text;
    bool skips;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"at the start", platform::Value(5.0), 0.0, defaultInstreamAdContentViewAt(5), 5, "Skip Ad in 5", false},
      {"half a second before", platform::Value(5.0), 4.5, defaultInstreamAdContentViewAt(0.5), 1, "Skip Ad in 1",
       false},
      {"a quarter before", platform::Value(5.0), 4.75, defaultInstreamAdContentViewAt(0.25), 1, "Skip Ad in 1", false},
      {"at the skip time", platform::Value(5.0), 5.0, defaultInstreamAdContentViewAt(0), 0, "Skip Ad", true},
      {"after it", platform::Value(5.0), 9.0, defaultInstreamAdContentViewAt(0), 0, "Skip Ad", true},
      {"a fraction rounds up", platform::Value(4.5), 0.0, defaultInstreamAdContentViewAt(4.5), 5, "Skip Ad in 5",
       false},
      {"milliseconds are kept", platform::Value("2.0009"), 0.0, defaultInstreamAdContentViewAt(2.0), 2, "Skip Ad in 2",
       false},
      {"text seconds", platform::Value("3"), 1.0, defaultInstreamAdContentViewAt(2), 2, "Skip Ad in 2", false},
      {"no wait", platform::Value(0.0), 0.0, defaultInstreamAdContentViewAt(0), 0, "Skip Ad", true},
      {"not a number", platform::Value(nan), 0.0, defaultInstreamAdContentViewAt(0), 0, "Skip Ad", true},
      {"a negative wait", platform::Value(-3.0), 0.0, defaultInstreamAdContentViewAt(0), 0, "Skip Ad", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new view with cleared messages, so the expected list starts with "load"
    // alone.
    view_ = OVDefaultInstreamAdContentView::create();
    view_->setDelegate(delegate_);
    delegate_->messages.clear();
    loadAndStart({.skippableSeconds = c.skippableSeconds});
    ASSERT_TRUE(view_->skippable());
    tickAt(c.at);
    EXPECT_EQ(view_->skipRemainingTime(), c.remaining);
    EXPECT_EQ(view_->skipRemainingSeconds(), c.seconds);
    ASSERT_TRUE(view_->skipButtonView());
    EXPECT_EQ(view_->skipButtonView()->text(), c.text);
    view_->skipButtonViewTapped();
    const std::vector<std::string> expected =
        c.skips ? std::vector<std::string>{"load", "skip"} : std::vector<std::string>{"load"};
    EXPECT_EQ(delegate_->messages, expected);
    // A skip takes the video view off the content view. A tap that comes too early leaves it in
    // place.
    EXPECT_EQ(shows(view_->videoView()), !c.skips);
  }
}

// The video's whole seconds left stay at 26 from 4.2 s to 5.2 s (ceil of 25.45 and of 25.2). So
// the button's change between 4.75 and 5.0 can only come from the skip time.
TEST_F(OVDefaultInstreamAdContentViewTest, TheSkipButtonTurnsAtTheSkipTimeNotAtTheVideosNextSecond) {
  // A 30.2 s video: its whole seconds left change at .2, the skip time at 5.
  kit_->item->itemDuration = defaultInstreamAdContentViewAt(30.2);
  loadAndStart({.skippableSeconds = platform::Value(5.0)});
  // The duration is announced after the load, once the view is observing the item.
  kit_->item->tell(platform::kSystemPlayerItemDurationKey);
  EXPECT_EQ(view_->skipButtonView()->text(), "Skip Ad in 5") << "made with the time at the start";
  tickAt(4.75);
  EXPECT_EQ(view_->skipButtonView()->text(), "Skip Ad in 1");
  tickAt(5.0);
  EXPECT_EQ(view_->skipButtonView()->text(), "Skip Ad");
  EXPECT_EQ(view_->lastRemainingTimeSeconds(), 26u) << "ceil(30.2 - 5.0)";
}

// A zero or invalid duration shows "0:01". 30.2 s at the start rounds up to 31 s, shown as "0:31".
// At 29.3 s, 0.9 s is left, which rounds to 1. Past the end the text stays at "0:01". 700 s shows
// as "11:40", and an hour gains an hours field. The ad's format gets the time in place of
// {{REMAINING_TIME}}: 125 s gives "2:05".
TEST_F(OVDefaultInstreamAdContentViewTest, TheCountdownShowsTheWholeSecondsLeftRoundedUp) {
  struct Case {
    const char* name;
    MediaTime duration;
    double at;
    std::optional<std::string> format;
    const char* text;
  };
  const Case cases[] = {
      {"duration not known yet", MediaTime::zero(), 0.0, std::nullopt, "0:01"},
      {"duration invalid", MediaTime::invalid(), 0.0, std::nullopt, "0:01"},
      {"a 30.2 s video at the start", defaultInstreamAdContentViewAt(30.2), 0.0, std::nullopt, "0:31"},
      {"the last second", defaultInstreamAdContentViewAt(30.2), 29.3, std::nullopt, "0:01"},
      {"past the end", defaultInstreamAdContentViewAt(30.2), 31.0, std::nullopt, "0:01"},
      {"ten minutes and more", defaultInstreamAdContentViewAt(700), 0.0, std::nullopt, "11:40"},
      {"an hour", defaultInstreamAdContentViewAt(3600), 0.0, std::nullopt, "1:00:00"},
      {"the ad's own format", defaultInstreamAdContentViewAt(125), 0.0, "Ad ends in {{REMAINING_TIME}} s",
       "Ad ends in 2:05 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = OVDefaultInstreamAdContentView::create();
    // Told both before and after the load, so the view sees the duration whether or not it is
    // already observing.
    kit_->item->itemDuration = c.duration;
    kit_->item->tell(platform::kSystemPlayerItemDurationKey);
    loadAndStart({.countdownFormat = c.format, .countdown = true});
    kit_->item->tell(platform::kSystemPlayerItemDurationKey);
    tickAt(c.at);
    ASSERT_TRUE(view_->countdownView());
    EXPECT_EQ(view_->countdownView()->text(), c.text);
  }
}

// At load the label reads "0:00" and is sized to that text plus 7.5 points. At 0.0 s it reads 31
// s. At 0.1 s it is still ceil(30.1)=31, so the text is not rewritten; the "unchanged" marker
// catches a rewrite. At 0.25 s it is ceil(29.95)=30, giving "0:30", and the width stays the same.
TEST_F(OVDefaultInstreamAdContentViewTest, TheCountdownIsFittedOnceAndChangesOnlyWithTheWholeSeconds) {
  kit_->item->itemDuration = defaultInstreamAdContentViewAt(30.2);
  loadAndStart({.countdown = true});
  kit_->item->tell(platform::kSystemPlayerItemDurationKey);
  const auto label = view_->countdownView();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "0:00") << "the text of 0 seconds at the start";
  const platform::Size fitted = label->frame().size;
  EXPECT_DOUBLE_EQ(fitted.width, label->sizeThatFits({0, 0}).width + 7.5);
  EXPECT_EQ(label->textColor(), platform::Color::white());
  EXPECT_EQ(label->backgroundColor(), platform::Color::clear());
  EXPECT_EQ(label->textAlignment(), platform::TextAlignment::Left);
  EXPECT_EQ(label->numberOfLines(), 1);

  tickAt(0.0);
  EXPECT_EQ(label->text(), "0:31");
  EXPECT_EQ(view_->lastRemainingTimeSeconds(), 31u);
  label->setText("unchanged");
  tickAt(0.1);
  EXPECT_EQ(label->text(), "unchanged") << "still 31 seconds left: no new text";
  tickAt(0.25);
  EXPECT_EQ(label->text(), "0:30");
  EXPECT_EQ(label->frame().size, fitted) << "not refitted";
  // Every tick is passed on to the delegate, including those that change no text.
  EXPECT_EQ(delegate_->progress, 3);
}

// Learn More sits top-right and ad choices top-left. The skip button sits at the right edge at y =
// 180 - 30 - 15 = 135. The countdown sits 7.5 points in from the left, 5 points above the bottom.
// The video fills the whole frame.
TEST_F(OVDefaultInstreamAdContentViewTest, TheAdsDataDecidesTheWidgetsAndTheirPlaces) {
  loadAndStart({.skippableSeconds = platform::Value(5.0), .countdown = true, .destination = true});
  const auto skip = view_->skipButtonView();
  const auto learnMore = view_->learnMoreView();
  const auto countdown = view_->countdownView();
  ASSERT_TRUE(shows(skip));
  ASSERT_TRUE(shows(learnMore));
  ASSERT_TRUE(shows(countdown));
  ASSERT_TRUE(shows(view_->adChoicesView()));
  EXPECT_EQ(learnMore->text(), "Learn More");
  EXPECT_EQ(learnMore->frame().origin, (platform::Point{320 - learnMore->frame().width(), 0}));
  EXPECT_EQ(skip->frame().origin, (platform::Point{320 - skip->frame().width(), 180 - 30 - 15}));
  EXPECT_EQ(countdown->frame().origin, (platform::Point{7.5, 180 - countdown->frame().height() - 5}));
  EXPECT_EQ(view_->videoView()->frame(), (platform::Rect{0, 0, 320, 180}));
  EXPECT_EQ(view_->adChoicesView()->corner(), platform::kRectCornerTopLeft);
  EXPECT_EQ(view_->adChoicesView()->frame().origin, (platform::Point{0, 0}));
  EXPECT_EQ(view_->adChoicesView()->inlineClientToken(), "token-1");
  EXPECT_EQ(view_->adChoicesView()->adChoicesLinkURL()->path(), "/ads/ad_choices");
  EXPECT_EQ(view_->adChoicesIcon()->width(), 16);

  // A real tap through hit testing at Learn More's center reports a clickthrough.
  platform::Application::shared()->sendTap({learnMore->frame().midX(), learnMore->frame().midY()});
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"load", "clickthrough"}));

  // Without skip seconds, countdown or destination: only the video and the
  // badge.
  view_ = OVDefaultInstreamAdContentView::create();
  loadAndStart({});
  EXPECT_FALSE(view_->skippable());
  EXPECT_FALSE(view_->skipRemainingTime().isValid());
  EXPECT_EQ(view_->skipButtonView(), nullptr);
  EXPECT_EQ(view_->countdownView(), nullptr);
  EXPECT_EQ(view_->learnMoreView(), nullptr);
  EXPECT_TRUE(view_->adChoicesView());
  // With a bare ad only the video view and the ad-choices badge remain, and a tap on skip does
  // nothing.
  EXPECT_EQ(view_->subviews().size(), 2u);
  view_->skipButtonViewTapped();
  EXPECT_EQ(view_->videoView()->superview(), view_) << "no skip without a skip time";
}

// Only reachable without the WWAN flag counts as Wi-Fi, and only then is the HD URL chosen, when
// the ad has one. Cellular, offline and a missing HD URL all load the standard URL. The load alone
// makes the request; no start is needed.
TEST_F(OVDefaultInstreamAdContentViewTest, WiFiPlaysTheHDVideoOtherNetworksTheStandardOne) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> flags;
    bool hd;
    const char* url;
  };
  const Case cases[] = {
      {"Wi-Fi", platform::kReachabilityFlagReachable, true, kVideoHDURL},
      {"cellular", platform::kReachabilityFlagReachable | platform::kReachabilityFlagIsWWAN, true, kVideoURL},
      {"offline", std::nullopt, true, kVideoURL},
      {"Wi-Fi without an HD video", platform::kReachabilityFlagReachable, false, kVideoURL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setReachability(c.flags);
    kit_->urls.clear();
    // The URL list is cleared first, so exactly one URL per case shows the view's choice.
    OVDefaultInstreamAdContentView::create()->loadAdFromDataModel(adWith({.hd = c.hd}));
    EXPECT_EQ(kit_->urls, std::vector<std::string>{c.url});
  }
}

TEST_F(OVDefaultInstreamAdContentViewTest, TapsPauseAndResumeAndTheUsersPauseOutlastsTheApplicationLeaving) {
  loadAndStart({});
  auto& app = *platform::Application::shared();
  // The view's center is inside the video view, so the tap pauses it. Application state changes
  // take effect on the main queue, hence runMainQueue.
  app.sendTap({160, 90});
  EXPECT_TRUE(view_->isPaused());
  EXPECT_FALSE(view_->videoView()->isPlaying());
  app.transitionTo(platform::ApplicationState::Background);
  app.transitionTo(platform::ApplicationState::Active);
  runMainQueue();
  EXPECT_FALSE(view_->videoView()->isPlaying()) << "the user's pause holds";
  app.sendTap({160, 90});
  EXPECT_TRUE(view_->videoView()->isPlaying());
  EXPECT_EQ(delegate_->messages, (std::vector<std::string>{"load", "pause", "resume"}));

  // Leaving while it plays stops it without a report, and returning plays
  // it again; so do the ad-choices page and its dismissal.
  app.transitionTo(platform::ApplicationState::Inactive);
  runMainQueue();
  EXPECT_FALSE(view_->videoView()->isPlaying());
  app.transitionTo(platform::ApplicationState::Active);
  runMainQueue();
  EXPECT_TRUE(view_->videoView()->isPlaying());
  view_->adChoicesViewWillPresentViewController(view_->adChoicesView(), nullptr);
  EXPECT_FALSE(view_->videoView()->isPlaying());
  view_->adChoicesViewViewControllerDismissed(view_->adChoicesView(), nullptr);
  EXPECT_TRUE(view_->videoView()->isPlaying());
  EXPECT_EQ(delegate_->messages.size(), 3u);
}

// A zero skip wait lets the tap skip at once. Each case must end with only the countdown left and
// playback stopped. Only the end reports "unload", while skip and failure report just their own
// message.
TEST_F(OVDefaultInstreamAdContentViewTest, TheEndASkipOrAFailureTakeThePlayingStateDownButTheCountdownStays) {
  struct Case {
    const char* name;
    std::function<void(OVDefaultInstreamAdContentView&)> happen;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"end",
       [](OVDefaultInstreamAdContentView& view) { view.videoViewDidEnd(view.videoView()); },
       {"load", "end", "unload"}},
      {"skip", [](OVDefaultInstreamAdContentView& view) { view.skipButtonViewTapped(); }, {"load", "skip"}},
      {"failure",
       [](OVDefaultInstreamAdContentView& view) { view.videoView(view.videoView(), platform::Error("gst", 3)); },
       {"load", "error 1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous view leaves the window first, so only the new view receives the application
    // state changes.
    view_->removeFromSuperview();
    view_ = OVDefaultInstreamAdContentView::create();
    window_->addSubview(view_);
    view_->setDelegate(delegate_);
    delegate_->messages.clear();
    loadAndStart({.skippableSeconds = platform::Value(0.0), .countdown = true, .destination = true});
    // A stall under way when the ad ends must not fail it afterwards.
    kit_->item->stalls();
    runMainQueue();
    c.happen(*view_);
    EXPECT_EQ(delegate_->messages, c.messages);
    EXPECT_FALSE(shows(view_->videoView()));
    EXPECT_FALSE(shows(view_->skipButtonView()));
    EXPECT_FALSE(shows(view_->learnMoreView()));
    EXPECT_FALSE(shows(view_->adChoicesView()));
    EXPECT_TRUE(shows(view_->countdownView()));
    EXPECT_FALSE(view_->videoView()->isPlaying());
    clock_->advance(15.0);
    runMainQueue();
    EXPECT_EQ(delegate_->messages, c.messages) << "no stall timeout after the ad is over";
    // The application's comings and goings no longer reach it.
    platform::Application::shared()->transitionTo(platform::ApplicationState::Inactive);
    platform::Application::shared()->transitionTo(platform::ApplicationState::Active);
    runMainQueue();
    // Once the ad is over, returning to Active does not restart playback.
    EXPECT_FALSE(view_->videoView()->isPlaying());
  }
}

TEST_F(OVDefaultInstreamAdContentViewTest, ItIsTheViewTheInterfaceMakesAndPlaysTheSystemsVideo) {
  // The generic factory makes this type.
  EXPECT_NE(std::dynamic_pointer_cast<OVDefaultInstreamAdContentView>(OVInstreamAdContentView::create()), nullptr);
  EXPECT_EQ(view_->backgroundColor(), platform::Color::black());
  EXPECT_FALSE(view_->isAutoplay());
  // Before a video is loaded the volume is 1. After the load it is the 0.75 the player reports.
  EXPECT_EQ(view_->volume(), 1.0F) << "no video yet";
  EXPECT_EQ(view_->currentTime(), MediaTime::zero());
  loadAndStart({});
  EXPECT_EQ(view_->volume(), 0.75F);
  kit_->item->time = defaultInstreamAdContentViewAt(3);
  EXPECT_EQ(view_->currentTime(), defaultInstreamAdContentViewAt(3));
}

// ---- Through GStreamer

class OVDefaultInstreamAdContentViewPlaybackTest : public platform::testing::UITest {
 protected:
  // The system's own player, whatever an earlier test left installed.
  testing::ScopedSystemPlayerKit systemPlayer_{std::make_shared<platform::GStreamerPlayerKit>()};

  // Moves the clock on in small steps until `done`: GStreamer's time
  // follows the clock only once its pipeline plays and as far as its sinks
  // have been fed.
  bool advanceUntil(const std::function<bool()>& done) {
    // At most 2000 steps of 10 ms, or 20 s of clock. Each step lets the main loop run until done
    // or a 0.02 limit. The final done() tells whether it got there.
    for (int step = 0; step < 2000 && !done(); ++step) {
      clock_->advance(0.01);
      platform::MainLoop::instance().runUntil(done, 0.02);
    }
    return done();
  }
};

TEST_F(OVDefaultInstreamAdContentViewPlaybackTest, AClipFromTheServerPlaysWithItsWidgetsToTheEnd) {
  testserver::TestServer server;
  server.start();
  std::ifstream file(std::string(PLEXORA_TEST_MEDIA_DIR) + "/baseline_aac_moov_first.mp4", std::ios::binary);
  const auto clip =
      std::make_shared<const std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // An empty read means the media file is missing, and every later step would fail for that
  // reason.
  ASSERT_FALSE(clip->empty());
  // Served in ranges, as a media host serves it.
  server.on("/ad.mp4", testserver::serveRangeFile(clip));

  const auto window = makeKeyWindow();
  const auto view = OVDefaultInstreamAdContentView::create();
  view->setFrame({0, 0, 320, 180});
  window->addSubview(view);
  const auto delegate = std::make_shared<DefaultInstreamAdContentViewRecordingDelegate>();
  view->setDelegate(delegate);
  platform::Dictionary data{
      {"ct", "token-1"},
      {"video", platform::Dictionary{{"videoURL", server.url("ad.mp4")}}},
      {"capabilities", platform::Dictionary{{"skipButton", platform::Dictionary{{"skippableSeconds", "0.5"}}},
                                            {"countdown", platform::Dictionary{}}}},
  };
  view->loadAdFromDataModel(OVInstreamAdDataModel::initWithMetadata(platform::Value(std::move(data))));
  // GStreamer loads on its own threads, so the test waits up to 60 s for the first message. That
  // message must be "load" alone.
  ASSERT_TRUE(platform::MainLoop::instance().runUntil([&] { return !delegate->messages.empty(); }, 60.0));
  ASSERT_EQ(delegate->messages, std::vector<std::string>{"load"});

  view->startFromRootViewController(nullptr);
  view->layoutIfNeeded();
  ASSERT_TRUE(view->skipButtonView());
  // The 0.5 s wait, given as text, rounds up to 1 whole second, so a tap at this point reports
  // nothing.
  EXPECT_EQ(view->skipButtonView()->text(), "Skip Ad in 1");
  view->skipButtonViewTapped();
  EXPECT_EQ(delegate->messages.size(), 1u) << "too early to skip";

  // Both conditions are needed: the time must reach the skip point, and at least two ticks must
  // arrive so the widgets redraw after it.
  ASSERT_TRUE(advanceUntil([&] { return view->currentTime().seconds() >= 0.5 && delegate->progress >= 2; }));
  EXPECT_EQ(view->skipButtonView()->text(), "Skip Ad");
  EXPECT_EQ(view->countdownView()->text(), "0:01");
  ASSERT_TRUE(advanceUntil([&] { return delegate->messages.size() >= 3; }));
  EXPECT_EQ(delegate->messages, (std::vector<std::string>{"load", "end", "unload"}));
  // After the end only the countdown remains on the view.
  EXPECT_EQ(view->subviews().size(), 1u) << "only the countdown stays";
}

// The ad's video cut as `ffmpeg -ss 1.0 -i clip -c copy` cuts it, with
// one edit from a leading picture of an open group of pictures, and with
// edit lists of several edits (a gap, three edits, an empty edit between
// two, the same media twice, three short ones with no sound, fifteen, one
// that runs past the media's end), from the server: each plays its edits to
// the end, and the host hears the end, never a failure. Of the clips whose
// pictures spell their frame number, each picture the ad's layer shows is
// the one the edits put at its time, and most of them are seen.
TEST_F(OVDefaultInstreamAdContentViewPlaybackTest, AnEditedVideoFromTheServerEndsTheAdAndNeverFailsIt) {
  // duration is where each clip's edits should end playback. picturesSpellTheirFrame marks the
  // clips whose pictures can be read back as frame numbers.
  testserver::TestServer server;
  server.start();
  const struct {
    const char* clip;
    double duration;
    bool picturesSpellTheirFrame;
  } clips[] = {
      {"copy_cut_1s.mp4", 7.0, false},
      {"open_gop_edit_on_leading_frame.mp4", 2.0, false},
      {"numbered_two_edits_gap.mp4", 2.0, true},
      {"numbered_three_edits.mp4", 2.3, true},
      {"numbered_empty_between.mp4", 2.5, true},
      {"numbered_media_twice.mp4", 2.0, true},
      {"numbered_silent_short_edits.mp4", 1.9, true},
      {"numbered_many_edits.mp4", 1.5, true},
      // Its last edit runs half a second past the media's end: the ad
      // ends with the media.
      {"numbered_edit_runs_past_media_end.mp4", 1.5, false},
  };
  const auto window = makeKeyWindow();
  for (const auto& c : clips) {
    SCOPED_TRACE(c.clip);
    const std::string path = std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + c.clip;
    std::ifstream file(path, std::ios::binary);
    const auto video =
        std::make_shared<const std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    ASSERT_FALSE(video->empty());
    server.on(std::string("/") + c.clip, testserver::serveRangeFile(video));
    // The frame map is read only for numbered clips. Their listed duration must match it within 1
    // ms, so that table and file agree.
    const auto numbered = c.picturesSpellTheirFrame ? testing::numberedClip(path) : testing::NumberedClip{};
    if (c.picturesSpellTheirFrame) ASSERT_NEAR(testing::numberedClipDuration(numbered), c.duration, 1e-3);

    const auto view = OVDefaultInstreamAdContentView::create();
    view->setFrame({0, 0, 320, 180});
    window->addSubview(view);
    const auto delegate = std::make_shared<DefaultInstreamAdContentViewRecordingDelegate>();
    view->setDelegate(delegate);
    platform::Dictionary data{{"ct", "token-1"}, {"video", platform::Dictionary{{"videoURL", server.url(c.clip)}}}};
    view->loadAdFromDataModel(OVInstreamAdDataModel::initWithMetadata(platform::Value(std::move(data))));
    ASSERT_TRUE(platform::MainLoop::instance().runUntil([&] { return !delegate->messages.empty(); }, 60.0));
    ASSERT_EQ(delegate->messages, std::vector<std::string>{"load"});
    view->startFromRootViewController(nullptr);
    // Each new picture the layer shows, with its time.
    struct Shown {
      double time;
      int number;
    };
    std::vector<Shown> shown;
    // Null when there is no video view or its layer is not GStreamer's. The picture checks then
    // assert it is non-null, but only for numbered clips.
    const auto layer = view->videoView() ? std::dynamic_pointer_cast<platform::GStreamerPlayerLayer>(
                                               view->videoView()->playerLayer())
                                         : nullptr;
    // The sampling happens as a side effect of each poll. A picture is kept only when its time
    // differs from the last kept one. The lambda returns true once "end" has followed "load". Up
    // to 5 s more is then allowed for "unload".
    const auto ended = [&] {
      const auto time = layer ? layer->presentedTime() : std::nullopt;
      const auto image = layer ? layer->presentedImage() : nullptr;
      if (c.picturesSpellTheirFrame && time && image && (shown.empty() || shown.back().time != time->seconds())) {
        shown.push_back({time->seconds(), testing::numberedClipFrameNumber(*image)});
      }
      return delegate->messages.size() >= 2;
    };
    ASSERT_TRUE(advanceUntil(ended));
    platform::MainLoop::instance().runUntil([&] { return delegate->messages.size() >= 3; }, 5.0);
    EXPECT_EQ(delegate->messages, (std::vector<std::string>{"load", "end", "unload"}));
    // Ending within 1 ms of the listed duration shows the edits, not the media's own length, set
    // the end.
    EXPECT_NEAR(view->currentTime().seconds(), c.duration, 1e-3) << "it played to the end of its edits";
    if (c.picturesSpellTheirFrame) {
      ASSERT_NE(layer, nullptr);
      // Every picture seen must be the frame the edits place at its time. A picture at a time the
      // edits leave empty fails at once.
      for (const Shown& picture : shown) {
        const auto expected = testing::numberedClipFrameAt(numbered, picture.time);
        ASSERT_TRUE(expected.has_value()) << "a picture at " << picture.time << " s, where the edits show none";
        EXPECT_EQ(picture.number, *expected) << "at " << picture.time << " s";
      }
      // At least half of the frames must have been seen: duration times frames per second, halved.
      // A 1.5 s clip must show 0.75 s worth of frames.
      EXPECT_GE(shown.size(), static_cast<size_t>(c.duration * testing::kNumberedClipFramesPerSecond / 2));
    }
    // The window is shared by all clips, so each view leaves it before the next clip begins.
    view->removeFromSuperview();
  }
}

}  // namespace
}  // namespace plexora

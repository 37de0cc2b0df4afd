// A host's display of a library window on the manual clock: the fixture
// native ad from the loopback ad server drawn into a host buffer and clicked
// through the host's pointer, the change notification (a view's change, a
// video's frames, a still window that is never drawn), the screen that
// follows the window, and the inputs a host may get wrong.
#include "plexora/OVHostDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "adapters/OVPXNativeAdAdapter.h"
#include "adapters/views/nativead/video/OVAdDefaultFullscreenVideoController.h"
#include "adapters/views/nativead/video/OVAdVideoPlayerView.h"
#include "adapters/OVRewardedVideoAdDataModel.h"
#include "adapters/views/video/OVAdVideoSkipButton.h"
#include "adapters/views/video/OVInterstitialVideoAdCloseButton.h"
#include "adapters/views/video/OVInterstitialVideoAdDefaultContentView.h"
#include "adapters/views/video/OVRewardedVideoAdEngineView.h"
#include "adapters/views/nativead/OVNativeAdTemplateView.h"
#include "controllers/OVDisplayAdController.h"
#include "internal/OVInterstitialDisplayAdInternal.h"
#include "internal/OVInterstitialVideoAdInternal.h"
#include "internal/OVRewardedVideoAdEndCardInternal.h"
#include "internal/OVRewardedVideoAdVideoInternal.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "integration/NativeAdInWindowTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/media/DisplayLink.h"
#include "platform/media/Timebase.h"
#include "platform/ui/Screen.h"
#include "plexora/OVNativeAdView.h"
#include "util/OVAdConfigManager.h"
#include "support/doubles/FakeContentContainer.h"
#include "support/doubles/FakeVideoViews.h"
#include "util/OVAdScreen.h"
#include "util/qnv/core/QNVMediaStateQueue.h"
#include "util/qnv/render/QNVPlayerLayer.h"
#include "util/qnv/render/QNVRenderingThread.h"
#include "util/qnv/support/QNVTestClip.h"

namespace plexora::testing {
namespace {

using platform::Point;
using platform::Rect;

// Each host buffer starts with every byte set to this value, so a byte still equal to it after a
// render is one the display left alone; the tests check this for the padding at the end of each
// row and for refused renders.
constexpr std::uint8_t kSentinel = 0xA5;

// A host's buffer: rows of `stride` bytes, filled with a sentinel so what
// the display leaves alone shows.
struct HostBuffer {
  // The buffer holds `h * s` bytes: `height` rows of `stride` bytes each, so a stride above `width
  // * 4` leaves padding after each row. For example, 375 x 480 with stride 375 * 4 + 12 = 1512
  // makes 725,760 bytes.
  HostBuffer(std::uint32_t w, std::uint32_t h, std::size_t s)
      : width(w), height(h), stride(s), bytes(h * s, kSentinel) {}

  // The pixel at (x, y) is the 4 bytes starting `x * 4` bytes into row y. For example, (80, 45)
  // with stride 640 starts at 45 * 640 + 320 = 29,120. No bounds are checked, so callers keep x
  // below `width` and y below `height`.
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return bytes.data() + y * stride + x * 4; }
  // How many pixels of `rect` pass.
  template <class Test>
  std::size_t count(Rect rect, Test passes) const {
    // The loops start at the rect's minimum corner, cut down to whole pixels, and stop at the
    // rect's far edge or the buffer's edge, whichever comes first. A rect that reaches past the
    // buffer counts only the pixels inside it. For example, Rect(10, 10, 20, 20) visits x and y
    // from 10 to 29, which is 400 pixels.
    std::size_t found = 0;
    for (auto y = static_cast<std::uint32_t>(rect.minY()); y < rect.maxY() && y < height; ++y) {
      for (auto x = static_cast<std::uint32_t>(rect.minX()); x < rect.maxX() && x < width; ++x) {
        found += passes(at(x, y)) ? 1 : 0;
      }
    }
    return found;
  }

  std::uint32_t width;
  std::uint32_t height;
  std::size_t stride;
  std::vector<std::uint8_t> bytes;
};

// The tests read bytes as red, green, blue, alpha (isRed wants byte 0 at 255). This test asks for
// an opaque pixel with high blue and low red, using ranges rather than exact values so that shades
// of the button's blue pass.
bool isBlue(const std::uint8_t* p) { return p[3] == 255 && p[2] > 150 && p[0] < 120; }
// Only exact, opaque, pure red passes. The red views here use Color{1, 0, 0, 1}, so every one of
// their pixels must come out exactly like this for the counts of 400, 800 and 1600 to hold.
bool isRed(const std::uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255; }

// Counts the pictures made of it: a look at the window draws it.
class CountingView final : public platform::View {
 public:
  using platform::View::View;
  // `draw` is const, so the counter is mutable. Each draw of the view, whether for the host's
  // render or for any look at the window, adds one.
  void draw(platform::GraphicsContext& /*context*/, Rect /*rect*/) const override { ++draws; }
  mutable int draws = 0;
};

// A host of a 40 x 40 window that renders it at each announcement.
struct RenderingHost {
  // The handler renders into the 40 x 40 buffer with stride 160 = 40 * 4, so rows have no padding.
  // Because each announcement is followed at once by a render, the host has always seen the latest
  // picture, as a real host would.
  explicit RenderingHost(const std::shared_ptr<platform::Window>& window)
      : display(OVHostDisplay::displayWithWindow(window)) {
    display->setContentChangedHandler([this] {
      ++changes;
      display->render(buffer.bytes.data(), 40, 40, 160);
    });
  }
  // The handler captures `this`, so a copy would keep writing into the original's buffer and
  // counter. Copying is therefore deleted.
  RenderingHost(const RenderingHost&) = delete;
  RenderingHost& operator=(const RenderingHost&) = delete;

  HostBuffer buffer{40, 40, 160};
  int changes = 0;
  std::shared_ptr<OVHostDisplay> display;
};

class OVHostDisplayTest : public NativeAdInWindowTest {
 protected:
  // Two seconds of display refreshes.
  void tick() {
    // Each refresh advances the manual clock by a bit more than one display period, so 120 of them
    // give 120 ticks of the display link.
    for (int i = 0; i < 120; ++i) refresh();
  }
  // One refresh of the display (and what the main queue holds); a hair
  // over the period, so sums of periods never fall short of a tick.
  void refresh() {
    // If the clock were advanced by exactly 1/kRefreshRate, floating-point rounding could make n
    // advances sum to slightly less than n periods, and the link would miss a tick. The extra
    // microsecond keeps each advance past its tick.
    world_.clock().advance(1.0 / platform::DisplayLink::kRefreshRate + 1e-6);
    // Runs what the advance made due on the main queue, including the display's look at the window
    // and any change handler that look calls.
    DisplayAdTestWorld::settle();
  }

  // A display of the fixture's key window, made fresh for each test.
  std::shared_ptr<OVHostDisplay> display_ = OVHostDisplay::displayWithWindow(window_);
};

TEST_F(OVHostDisplayTest, TheFixtureNativeAdIsDrawnIntoTheHostBufferAndAPointerTapOnItsCallToActionIsALoggedClick) {
  // The test waits 0.5 and then 4 seconds on the clock after the ad is in the window before
  // tapping, which puts the tap past this 500 ms threshold.
  OVAdConfigManager::sharedManager()->loadConfigurationFromDictionary(
      platform::Value(platform::Dictionary{{"ad_clickability_threshold_ms", 500}}));
  const auto ad = loadedAd(kNativeFixturePlacement, kOVNativeAdMediaCachePolicyIcon | kOVNativeAdMediaCachePolicyImage);
  const auto adapter = std::dynamic_pointer_cast<OVPXNativeAdAdapter>(ad->adController()->currentAdapter());
  ASSERT_TRUE(adapter);
  // The adapter's events go to the world's logging endpoint, which is where `loggedEvents` later
  // looks for "open_link".
  adapter->setEventManager(events_);
  const auto view = std::dynamic_pointer_cast<OVNativeAdTemplateView>(
      OVNativeAdView::nativeAdViewWithNativeAd(ad, kOVNativeAdViewTypeGenericHeight300));
  ASSERT_TRUE(view);
  // The template is placed at y 120 to 420, inside the 480-row buffer, so the whole ad is drawn.
  view->setFrame(Rect(0, 120, 375, 300));
  window_->addSubview(view);
  DisplayAdTestWorld::settle();
  ASSERT_TRUE(view->isLoaded());

  // Rows wider than the picture: the bytes past each row stay the host's.
  HostBuffer buffer(375, 480, 375 * 4 + 12);
  // Width and height are the picture's size, while stride is the row length in bytes. The 12 bytes
  // past each 1500-byte row must not be written.
  ASSERT_EQ(display_->render(buffer.bytes.data(), buffer.width, buffer.height, buffer.stride),
            OVHostDisplayResult::Rendered);
  const auto button = view->callToActionButton();
  // The button's bounds are converted to window coordinates. The test treats these as buffer
  // pixels, since the buffer has the window's size.
  const Rect buttonRect = button->convertRectToView(button->bounds(), nullptr);
  ASSERT_FALSE(buttonRect.isEmpty());
  // More than a third of the button's pixels must be blue, so some of its area may hold other
  // colors and still pass.
  EXPECT_GT(buffer.count(buttonRect, isBlue), static_cast<std::size_t>(buttonRect.width() * buttonRect.height() / 3))
      << "the call to action in its blue at " << buttonRect;
  // A pixel with any channel under 200 is not near white. More than 5000 such pixels in the 375 x
  // 300 = 112,500-pixel template show it drew content.
  EXPECT_EQ(buffer.count(Rect(0, 120, 375, 300),
                         [](const std::uint8_t* p) { return p[0] < 200 || p[1] < 200 || p[2] < 200; }) > 5000,
            true)
      << "the template is more than a white box";
  for (std::uint32_t y = 0; y < buffer.height; ++y) {
    // The tail of row y starts at `y * stride + width * 4` (1500 bytes into the row) and runs for
    // the 12 padding bytes.
    const std::uint8_t* tail = buffer.bytes.data() + y * buffer.stride + buffer.width * 4;
    ASSERT_EQ(std::count(tail, tail + 12, kSentinel), 12) << "row " << y;
  }

  // Seen, then tapped past the click threshold through the host's pointer.
  world_.clock().advance(0.5);
  // Settling after each advance lets the timers made due by the first half second run before the
  // clock moves on.
  DisplayAdTestWorld::settle();
  world_.clock().advance(4.0);
  DisplayAdTestWorld::settle();
  const Point tap{buttonRect.midX(), buttonRect.midY()};
  EXPECT_TRUE(display_->sendPointer(OVHostPointerPhase::Press, tap));
  // The move is one point to the right and stays on the button, so the press, move and release
  // still count as a tap on it.
  EXPECT_TRUE(display_->sendPointer(OVHostPointerPhase::Move, {tap.x + 1, tap.y}));
  EXPECT_TRUE(display_->sendPointer(OVHostPointerPhase::Release, {tap.x + 1, tap.y}));
  DisplayAdTestWorld::settle();
  // The tap opened the ad's destination, recorded as a single presentation of its URL.
  ASSERT_EQ(presentations_->size(), 1u);
  EXPECT_EQ((*presentations_)[0].url.absoluteString(), "https://shop.plexora.test/boots");
  world_.clock().advance(0.5);
  // `waitFor` polls until the event manager has logged the click's "open_link" event, and fails if
  // it never comes.
  EXPECT_TRUE(DisplayAdTestWorld::waitFor([&] { return !loggedEvents("open_link").empty(); }));
}

TEST_F(OVHostDisplayTest, TheHostHearsOfAChangeOnceUntilThePictureChangesAgain) {
  // A small window: quick to draw, so the looks come often in any build.
  const auto window = std::make_shared<platform::Window>(Rect(0, 0, 40, 40));
  window->setHidden(false);
  const auto display = OVHostDisplay::displayWithWindow(window);
  int changes = 0;
  // This handler does not render, so the host never sees a picture unless the test renders itself.
  display->setContentChangedHandler([&] { ++changes; });
  tick();
  // The window's first picture is news once. After that, the display announces only when the
  // picture differs from what was last announced or rendered.
  EXPECT_EQ(changes, 1) << "the host has seen nothing yet";
  tick();
  EXPECT_EQ(changes, 1) << "nothing changed";

  auto square = std::make_shared<platform::View>(Rect(10, 10, 20, 20));
  square->setBackgroundColor(platform::Color{1, 0, 0, 1});
  window->addSubview(square);
  tick();
  EXPECT_EQ(changes, 2);
  HostBuffer buffer(40, 40, 160);
  ASSERT_EQ(display->render(buffer.bytes.data(), 40, 40, 160), OVHostDisplayResult::Rendered);
  // The 20 x 20 square at (10, 10) gives 400 red pixels, and the band of rows above it has none.
  EXPECT_EQ(buffer.count(Rect(10, 10, 20, 20), isRed), 400u);
  EXPECT_EQ(buffer.count(Rect(0, 0, 40, 10), isRed), 0u);

  // What the host rendered itself is no news; a change after it is.
  square->setBackgroundColor(platform::Color{0, 0, 1, 1});
  ASSERT_EQ(display->render(buffer.bytes.data(), 40, 40, 160), OVHostDisplayResult::Rendered);
  tick();
  EXPECT_EQ(changes, 2);
  // Hiding the square changes the picture after the last render, so this counts as news.
  square->setHidden(true);
  tick();
  EXPECT_EQ(changes, 3);

  // With no handler, the display does not look at the window at all, so later changes go
  // unannounced.
  display->setContentChangedHandler(nullptr);
  square->setHidden(false);
  tick();
  EXPECT_EQ(changes, 3) << "no handler, no looks";
}

TEST_F(OVHostDisplayTest, AStillWindowIsNeverDrawnToLookForChanges) {
  const auto window = std::make_shared<platform::Window>(Rect(0, 0, 40, 40));
  window->setHidden(false);
  const auto view = std::make_shared<CountingView>(Rect(0, 0, 40, 40));
  window->addSubview(view);
  // The host renders at each announcement, so the view's `draws` counts both the host's renders
  // and any drawing the display does on its own.
  RenderingHost host(window);
  const HostBuffer& buffer = host.buffer;
  const int& changes = host.changes;
  tick();
  ASSERT_EQ(changes, 1);
  // The single draw is the render the host did in its handler; the display's own look did not draw
  // the view.
  EXPECT_EQ(view->draws, 1) << "the host's own render";
  // Five more two-second ticks, ten seconds in all, during which nothing in the window changes.
  for (int second = 0; second < 5; ++second) tick();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(view->draws, 1) << "nothing drew the still window";

  // The color change marks the view for display. The next refresh both announces it and, through
  // the host's render, draws it once more, filling all 40 x 40 = 1600 pixels red.
  view->setBackgroundColor(platform::Color{1, 0, 0, 1});
  refresh();
  EXPECT_EQ(changes, 2) << "at the next refresh";
  EXPECT_EQ(view->draws, 2);
  EXPECT_EQ(buffer.count(Rect(0, 0, 40, 40), isRed), 1600u);
}

// A bar whose fill follows a value at its next layout.
class LaidOutBar final : public platform::View {
 public:
  using platform::View::View;
  // Only the value is stored and a layout requested. The fill view's frame changes only when a
  // layout actually runs.
  void setFill(double fill) {
    fill_ = fill;
    setNeedsLayout();
  }
  // The fill's width is the bar's width times the fill. With a 40-wide bar at 0.5, it is 20 wide
  // and covers x 0 to 19 of the bar's rows 30 to 39, which is 200 pixels.
  void layoutSubviews() override { fillView->setFrame(Rect(0, 0, bounds().width() * fill_, bounds().height())); }

  std::shared_ptr<platform::View> fillView = std::make_shared<platform::View>(Rect());

 private:
  double fill_ = 0.0;
};

// A change told at once and a layout queued in the same turn of the main
// queue (a video frame and its progress bar) reach the host as one picture
// that shows both, not as a picture and another one right after it.
TEST_F(OVHostDisplayTest, ARenderShowsTheLayoutStillQueuedAndTellsOfNoChangeForIt) {
  const auto window = std::make_shared<platform::Window>(Rect(0, 0, 40, 40));
  window->setHidden(false);
  const auto square = std::make_shared<platform::View>(Rect(0, 0, 40, 20));
  window->addSubview(square);
  const auto bar = std::make_shared<LaidOutBar>(Rect(0, 30, 40, 10));
  bar->fillView->setBackgroundColor(platform::Color{1, 0, 0, 1});
  bar->addSubview(bar->fillView);
  window->addSubview(bar);
  RenderingHost host(window);
  const HostBuffer& buffer = host.buffer;
  const int& changes = host.changes;
  tick();
  ASSERT_EQ(changes, 1);

  // The square changes at once, while the bar's change waits for a layout. Both happen in the same
  // turn of the main queue.
  square->setBackgroundColor(platform::Color{1, 0, 0, 1});
  bar->setFill(0.5);
  tick();
  // A second announcement for the bar's layout would make 3. The render must therefore carry out
  // the queued layout itself, and the display must take the result as already seen.
  EXPECT_EQ(changes, 2) << "one picture for the turn's changes";
  EXPECT_EQ(buffer.count(Rect(0, 0, 40, 20), isRed), 800u);
  EXPECT_EQ(buffer.count(Rect(0, 30, 20, 10), isRed), 200u) << "the bar as laid out";
  // The right half of the bar stays unfilled. Had the render come before the layout, the fill
  // would have a zero width instead.
  EXPECT_EQ(buffer.count(Rect(20, 30, 20, 10), isRed), 0u);
}

// A view that changes at a rate the display can follow reaches the host at
// each change; faster, at each refresh of the display.
TEST_F(OVHostDisplayTest, ChangesReachTheHostAtTheirRateUpToTheRefreshRate) {
  // With 0, a refresh follows every fourth change. Otherwise each change is followed by that many
  // refreshes.
  struct Case {
    int refreshesPerChange;  // 0: several changes each refresh
    int changes;
    int expected;
  };
  // Each case announces one picture per refresh that finds something new. With 2 refreshes per
  // change, 60 changes over 120 refreshes give 60 announcements. With 240 changes and a refresh
  // after every fourth, 60 refreshes give 60 announcements.
  const Case cases[] = {
      {2, 60, 60},   // 30 a second, a video's rate
      {1, 60, 60},   // 60 a second
      {0, 240, 60},  // 240 a second over one second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a change every " << c.refreshesPerChange << " refreshes");
    const auto window = std::make_shared<platform::Window>(Rect(0, 0, 20, 20));
    window->setHidden(false);
    const auto square = std::make_shared<platform::View>(Rect(0, 0, 10, 10));
    window->addSubview(square);
    const auto display = OVHostDisplay::displayWithWindow(window);
    HostBuffer buffer(20, 20, 80);
    int heard = 0;
    display->setContentChangedHandler([&] {
      ++heard;
      display->render(buffer.bytes.data(), 20, 20, 80);
    });
    // The first refresh announces the window's first picture, and the host renders it. The counter
    // is then cleared so that only the changes are counted.
    refresh();
    ASSERT_EQ(heard, 1);
    heard = 0;
    for (int change = 0; change < c.changes; ++change) {
      // The x position runs through 1 to 9 by `change % 9`, so consecutive changes differ. For
      // groups of four, the last change of one group and of the next differ by 4 mod 9, which is
      // never 0, so each refresh sees a new picture.
      square->setFrame(Rect(1 + change % 9, 0, 10, 10));
      if (c.refreshesPerChange == 0) {
        if (change % 4 == 3) refresh();
      } else {
        for (int i = 0; i < c.refreshesPerChange; ++i) refresh();
      }
    }
    EXPECT_EQ(heard, c.expected);
  }
}

TEST_F(OVHostDisplayTest, EachFrameAVideoLayerPresentsReachesTheHost) {
  const std::string path = testMediaPath("video_only.mp4");
  const QNVTestVideoTrack track = loadVideoTrack(path);
  ASSERT_FALSE(track.samples.empty());
  const Rect frame(0, 0, 160, 90);
  const auto window = std::make_shared<platform::Window>(frame);
  window->setHidden(false);
  QNVPlayerLayerConfigs configs;
  // The layer renders on the rendering thread, keeps playing while the application is inactive,
  // and decodes on the CPU.
  configs.offMainThreadRendering = true;
  configs.allowPlayWhenInactive = true;
  configs.drawing = QNVDrawingChoice::kCPU;
  const auto layer = QNVPlayerLayer::initWithConfigs(configs);
  layer->setBounds(frame);
  const auto video = OVAdVideoPlayerView::initWithFrame(frame);
  video->setPlayerLayer(layer);
  window->addSubview(video);
  const auto timebase = platform::Timebase::create();
  // The layer presents frames by this timebase, so the test moves playback by setting its time.
  layer->setControlTimebase(timebase);
  // All samples are queued synchronously on the media state queue before decoding is awaited.
  QNVMediaStateQueue()->sync([&] {
    for (const auto& sample : track.samples) layer->enqueueSampleBuffer(sample, 0);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Each empty round trip to the rendering thread gives it time to decompress. The loop gives up
  // after 30 seconds of real time, and the assertion after it then fails.
  while (layer->framesDecompressed() < track.samples.size() && std::chrono::steady_clock::now() < deadline) {
    // `dispatchSync` answers false if the block did not run within a second, which fails the test
    // rather than spinning on.
    ASSERT_TRUE(layer->dispatchSyncOnRenderingThread([] {}));
  }
  ASSERT_EQ(layer->framesDecompressed(), track.samples.size());

  const auto display = OVHostDisplay::displayWithWindow(window);
  HostBuffer buffer(160, 90, 640);
  int heard = 0;
  // At each announcement the host shows the frame the layer presents.
  int shownAsPresented = 0;
  // At each announcement the host renders and compares the center pixel (80, 45) with the same
  // pixel of the image the layer presents, allowing a difference of up to 2 in each channel.
  display->setContentChangedHandler([&] {
    ++heard;
    ASSERT_EQ(display->render(buffer.bytes.data(), 160, 90, 640), OVHostDisplayResult::Rendered);
    const auto presented = layer->presentedImage();
    // Before the layer presents anything there is nothing to compare, and the announcement does
    // not count as shown.
    if (!presented) return;
    const platform::Pixel pixel = presented->pixel(80, 45);
    const std::uint8_t* shown = buffer.at(80, 45);
    const auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= 2; };
    if (near(pixel.red, shown[0]) && near(pixel.green, shown[1]) && near(pixel.blue, shown[2])) ++shownAsPresented;
  });
  refresh();
  ASSERT_EQ(heard, 1) << "the first picture";
  heard = 0;

  std::vector<platform::MediaTime> times;
  for (const auto& sample : track.samples) times.push_back(sample.presentationTimeStamp());
  // The samples' presentation times are sorted, so the timebase only moves forward even if the
  // samples are stored in another order.
  std::sort(times.begin(), times.end());
  QNVMediaStateQueue()->sync([&] { layer->resume(); });
  // The pictures the layer presents, as the test sees them change.
  int presentedPictures = 0;
  // Pictures are told apart by the address of the presented image, so a new image counts as a new
  // picture.
  const platform::Image* lastPicture = layer->presentedImage().get();
  // One step is a display refresh, then a round trip to the rendering thread so its tick's work is
  // done, then a settle so the main queue's announcement and render have run.
  const auto step = [&] {
    refresh();
    ASSERT_TRUE(layer->dispatchSyncOnRenderingThread([] {}));
    DisplayAdTestWorld::settle();
    const platform::Image* picture = layer->presentedImage().get();
    if (picture != lastPicture) ++presentedPictures;
    lastPicture = picture;
  };
  for (const platform::MediaTime& time : times) {
    timebase->setTime(time);
    // The layer presents the frame at its tick; the display tells the host
    // at its own next one.
    step();
    // Two steps per frame are needed because the layer presents at one tick and the display
    // notices the new picture at its own next one.
    step();
  }
  // At least half of the frames must show up as new pictures, while each new picture must bring
  // exactly one announcement.
  EXPECT_GE(presentedPictures, static_cast<int>(times.size()) / 2);
  EXPECT_EQ(heard, presentedPictures) << "one announcement a presented picture";
  EXPECT_EQ(shownAsPresented, heard);
  QNVMediaStateQueue()->sync([&] { layer->pause(kQNVPauseReasonRequested); });
  layer->invalidate();
  // The pause and invalidation end playback. The round trip then waits for the rendering thread to
  // finish the teardown before the test's objects go away.
  ASSERT_TRUE(layer->dispatchSyncOnRenderingThread([] {}));
}

TEST_F(OVHostDisplayTest, BadBuffersAreRefusedAndLeaveTheBufferAlone) {
  // An 8 x 8 buffer with stride 32 = 8 * 4, whose bytes must all still hold the sentinel after
  // every refused render.
  HostBuffer buffer(8, 8, 32);
  struct Case {
    const char* name;
    std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t stride;
    OVHostDisplayResult expected;
  };
  const Case cases[] = {
      {"null buffer", nullptr, 8, 8, 32, OVHostDisplayResult::NullBuffer},
      {"zero width", buffer.bytes.data(), 0, 8, 32, OVHostDisplayResult::EmptySize},
      {"zero height", buffer.bytes.data(), 8, 0, 32, OVHostDisplayResult::EmptySize},
      {"stride short of a row", buffer.bytes.data(), 8, 8, 31, OVHostDisplayResult::StrideTooSmall},
      {"more pixels than a picture", buffer.bytes.data(), 100000, 100000, 400000, OVHostDisplayResult::TooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_->render(c.pixels, c.width, c.height, c.stride), c.expected) << c.name;
    // Each refusal has a description of its own rather than the fallback text.
    EXPECT_STRNE(OVHostDisplayResultDescription(c.expected), "unknown") << c.name;
  }
  EXPECT_EQ(std::count(buffer.bytes.begin(), buffer.bytes.end(), kSentinel),
            static_cast<std::ptrdiff_t>(buffer.bytes.size()));

  // There is no display without a window.
  EXPECT_EQ(OVHostDisplay::displayWithWindow(nullptr), nullptr);
  auto gone = std::make_shared<platform::Window>();
  const auto orphan = OVHostDisplay::displayWithWindow(gone);
  // Once the test drops its reference, the display answers NoWindow, so it does not keep the
  // window alive.
  gone.reset();
  EXPECT_EQ(orphan->render(buffer.bytes.data(), 8, 8, 32), OVHostDisplayResult::NoWindow);
  EXPECT_FALSE(orphan->sendPointer(OVHostPointerPhase::Press, {1, 1}));
}

TEST_F(OVHostDisplayTest, PointerEventsOutsideTheWindowOrWithoutAPressAreIgnoredAndADragOffAButtonDoesNotWorkIt) {
  auto button = std::make_shared<platform::Button>();
  button->setFrame(Rect(10, 10, 100, 40));
  int pressed = 0;
  // The count goes up only on a release inside the button after a press inside it.
  button->addAction(platform::kControlEventTouchUpInside,
                    [&](platform::Control&, const platform::Event*) { ++pressed; });
  window_->addSubview(button);
  // NaN and infinity test locations that are not points on the window.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect bounds = window_->bounds();

  struct Ignored {
    const char* name;
    OVHostPointerPhase phase;
    Point location;
  };
  const Ignored ignored[] = {
      {"move without a press", OVHostPointerPhase::Move, {20, 20}},
      {"release without a press", OVHostPointerPhase::Release, {20, 20}},
      {"press left of the window", OVHostPointerPhase::Press, {-1, 20}},
      {"press below the window", OVHostPointerPhase::Press, {20, bounds.maxY() + 5}},
      {"press at no number", OVHostPointerPhase::Press, {nan, 20}},
      {"press at infinity", OVHostPointerPhase::Press, {std::numeric_limits<double>::infinity(), 20}},
  };
  for (const Ignored& event : ignored) {
    // Each of these events is refused with false and reaches no view.
    EXPECT_FALSE(display_->sendPointer(event.phase, event.location)) << event.name;
  }
  EXPECT_EQ(pressed, 0);

  // Pressed on the button, let go far outside the window: the touch ends
  // there and the button is not worked.
  EXPECT_TRUE(display_->sendPointer(OVHostPointerPhase::Press, {20, 20}));
  // The release far outside the window still ends the touch that the press began, but outside the
  // button, so no press is counted.
  display_->sendPointer(OVHostPointerPhase::Release, {-500, -500});
  DisplayAdTestWorld::settle();
  EXPECT_EQ(pressed, 0);
  // A release that is not a point still ends the touch under way.
  EXPECT_TRUE(display_->sendPointer(OVHostPointerPhase::Press, {20, 20}));
  // A release at NaN ends the touch under way, as the refused release after it shows.
  display_->sendPointer(OVHostPointerPhase::Release, {nan, nan});
  EXPECT_FALSE(display_->sendPointer(OVHostPointerPhase::Release, {20, 20})) << "nothing under way any more";
  EXPECT_EQ(pressed, 0);

  EXPECT_TRUE(display_->sendPointer(OVHostPointerPhase::Press, {20, 20}));
  // A release one point away from the press, still inside the 100 x 40 button, is a tap on it.
  EXPECT_TRUE(display_->sendPointer(OVHostPointerPhase::Release, {21, 21}));
  DisplayAdTestWorld::settle();
  EXPECT_EQ(pressed, 1);
}

// The host's window is the screen full-screen ads lay out on, in the
// orientation its shape says.
TEST_F(OVHostDisplayTest, TheHostsWindowBecomesTheMainScreen) {
  struct Case {
    Rect frame;
    platform::InterfaceOrientation orientation;
  };
  // A window taller than it is wide is Portrait, a wider one is LandscapeRight, and a square one
  // is Portrait. The origin (40, 30) is dropped: the screen's bounds start at 0, 0 with the
  // window's size.
  const Case cases[] = {
      {Rect(0, 0, 375, 812), platform::InterfaceOrientation::Portrait},
      {Rect(40, 30, 900, 500), platform::InterfaceOrientation::LandscapeRight},
      {Rect(0, 0, 400, 400), platform::InterfaceOrientation::Portrait},
  };
  for (const auto& [frame, orientation] : cases) {
    SCOPED_TRACE(::testing::Message() << frame);
    const auto window = std::make_shared<platform::Window>(frame);
    const auto display = OVHostDisplay::displayWithWindow(window);
    // Making a display is enough for the main screen and the ad screen sizes to take the window's
    // size.
    EXPECT_EQ(platform::Screen::main()->bounds(), Rect(0, 0, frame.width(), frame.height()));
    EXPECT_EQ(OVAdScreen::sizeInOrientation(), frame.size);
    EXPECT_EQ(OVAdScreen::size(), frame.size);
    EXPECT_EQ(platform::Application::shared()->statusBarOrientation(), orientation);
  }
}

// While the display exists the screen follows the host's window as the host
// resizes it, in the orientation its new shape says.
TEST_F(OVHostDisplayTest, TheMainScreenFollowsTheWindowsSize) {
  const auto window = std::make_shared<platform::Window>(Rect(0, 0, 375, 812));
  const auto display = OVHostDisplay::displayWithWindow(window);
  struct Case {
    Rect frame;
    platform::InterfaceOrientation orientation;
  };
  const Case cases[] = {
      {Rect(0, 0, 414, 896), platform::InterfaceOrientation::Portrait},
      {Rect(10, 10, 896, 414), platform::InterfaceOrientation::LandscapeRight},
      {Rect(0, 0, 320, 480), platform::InterfaceOrientation::Portrait},
  };
  for (const auto& [frame, orientation] : cases) {
    SCOPED_TRACE(::testing::Message() << frame);
    // Each new frame changes the screen's bounds, sizes and orientation with no further call, for
    // as long as the display exists.
    window->setFrame(frame);
    EXPECT_EQ(platform::Screen::main()->bounds(), Rect(0, 0, frame.width(), frame.height()));
    EXPECT_EQ(OVAdScreen::size(), frame.size);
    EXPECT_EQ(platform::Application::shared()->statusBarOrientation(), orientation);
  }
}

// The full-screen units with their own views (their pages the test's
// fakes), each shown over the root in the host's window, which the host
// resizes from 375x812 to 414x896: before the show, or while it shows.
class OVHostDisplayFullScreenTest : public OVHostDisplayTest {
 protected:
  ~OVHostDisplayFullScreenTest() override {
    // The rewarded video's layer ends on the rendering thread: its
    // teardown is waited for.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // The header says the first call's flag decides for good, so this gets the process's shared
    // thread whatever flag is passed. Its blocks run in order, so once this block has run, the
    // layer teardown queued before it has finished.
    QNVRenderingThread::renderingThreadAllowingAppInactivePlayback(false)->performBlock([drained] { *drained = true; });
    // The main loop runs until the block has set the flag, for at most 10 seconds.
    platform::MainLoop::instance().runUntil([&] { return drained->load(); }, 10.0);
  }

  // A part of the unit that keeps to a corner of the screen.
  enum class Corner { TopLeft, TopRight, BottomRight };
  struct Shown {
    std::shared_ptr<platform::ViewController> controller;
    // What fills the screen: the page, the video.
    std::shared_ptr<platform::View> filling;
    std::shared_ptr<platform::View> cornered;
    // None of the units sets a corner, so each cornered part is checked against the top right; a
    // null `cornered` skips the corner check.
    Corner corner = Corner::TopRight;
  };
  struct Unit {
    const char* name;
    std::function<Shown()> show;
  };

  std::shared_ptr<platform::View> lastPage() const {
    // The view of the newest fake content container, that is, the page the unit showed last, or
    // null if none was made.
    return containers_->containers.empty() ? nullptr : containers_->containers.back()->getView();
  }
  std::shared_ptr<OVAdViewControllerProxy> rootProxy() const {
    return OVAdViewControllerProxy::proxyWithViewController(root_);
  }
  static std::shared_ptr<OVRewardedVideoAdDataModel> rewardedModel() {
    // The metadata the rewarded video and end-card units are built from.
    return OVRewardedVideoAdDataModel::initWithMetadata(platform::Value(platform::Dictionary{
        {"ct", "ct-resize"},
        {"video_url", "https://cdn.plexora.test/v.mp4"},
        {"skippable_seconds", 0.5},
        {"end_card_markup", "<a href='ovad://close'>x</a>"}}));
  }

  std::shared_ptr<FakeContentContainer::Made> containers_ = std::make_shared<FakeContentContainer::Made>();
  // Fake content containers are installed for the fixture's whole life, and the ones made are
  // collected in `containers_`.
  FakeContentContainer::Maker::Scope containerScope_ = FakeContentContainer::install(containers_);
};

TEST_F(OVHostDisplayFullScreenTest, AFullScreenUnitLaysOutAtTheSizeOfTheResizedWindow) {
  const Unit units[] = {
      {"interstitial HTML",
       [this] {
         const auto internal = OVInterstitialDisplayAdInternal::initWithPlacementID(
             "resize", platform::Dictionary{{"ct", "ct-resize"}, {"markup", "<p>ad</p>"}}, nullptr);
         root_->present(internal, false);
         return Shown{internal, lastPage(), nullptr};
       }},
      {"interstitial video",
       [this] {
         const auto internal = OVInterstitialVideoAdInternal::initWithPlacementID(
             "resize",
             platform::Dictionary{{"ct", "ct-resize"},
                                  {"video", platform::Dictionary{{"videoURL", "https://cdn.plexora.test/v.mp4"}}}},
             nullptr);
         // The interstitial video is loaded before it is presented, so its content view and close
         // button exist to be checked.
         internal->loadAd();
         root_->present(internal, false);
         const auto content = std::dynamic_pointer_cast<OVInterstitialVideoAdDefaultContentView>(internal->contentView());
         return Shown{internal, content, content ? content->closeButtonView() : nullptr};
       }},
      {"rewarded video",
       [this] {
         const auto internal =
             OVRewardedVideoAdVideoInternal::initWithPlacementID("resize", rewardedModel(), 0, rootProxy(), nullptr);
         root_->present(internal, false);
         const auto view = std::dynamic_pointer_cast<OVRewardedVideoAdEngineView>(internal->videoView());
         return Shown{internal, view ? view->videoView() : nullptr, view ? view->skipButtonView() : nullptr};
       }},
      {"rewarded end card",
       [this] {
         const auto internal =
             OVRewardedVideoAdEndCardInternal::initWithPlacementID("resize", rewardedModel(), 0, rootProxy());
         internal->showAdFromRootViewController(root_, false);
         return Shown{internal, lastPage(), nullptr};
       }},
      {"full-screen native video",
       [this] {
         const auto renderer = std::make_shared<FakeMediaViewDefaultVideoRenderer>();
         root_->view()->addSubview(renderer);
         const auto controller = OVAdDefaultFullscreenVideoController::initWithVideoRenderer(renderer, "Install now");
         root_->present(controller, false);
         return Shown{controller, renderer, controller->callToActionButton()};
       }},
  };
  const Rect before(0, 0, 375, 812);
  const Rect after(0, 0, 414, 896);
  for (const Unit& unit : units) {
    // Each unit is shown twice: once after the window is resized, and once before the resize, with
    // the resize happening while it shows.
    for (const bool whileShown : {false, true}) {
      SCOPED_TRACE(::testing::Message() << unit.name << (whileShown ? ", resized while shown" : ", resized before"));
      // The earlier round left the window at 414 x 896, so each round starts again at the first
      // size.
      window_->setFrame(before);
      // The display is made at the first size, so the screen starts there and then follows the
      // resize.
      const auto display = OVHostDisplay::displayWithWindow(window_);
      if (!whileShown) window_->setFrame(after);
      const Shown shown = unit.show();
      ASSERT_TRUE(shown.controller);
      DisplayAdTestWorld::settle();
      if (whileShown) {
        ASSERT_EQ(shown.controller->view()->frame(), before) << "shown at the window's first size";
        window_->setFrame(after);
      }
      // Laying out the window and then settling carries the new size down to the presented
      // controller's views before they are measured.
      window_->layoutIfNeeded();
      DisplayAdTestWorld::settle();

      EXPECT_EQ(platform::Screen::main()->bounds(), after);
      EXPECT_EQ(shown.controller->view()->convertRectToView(shown.controller->view()->bounds(), nullptr), after);
      ASSERT_TRUE(shown.filling);
      EXPECT_EQ(shown.filling->convertRectToView(shown.filling->bounds(), nullptr), after);
      // A part kept to the right must end past the old right edge of 375 but within 414, which
      // shows it moved with the window instead of staying put or overflowing. A part kept to the
      // top must start within 20 of the top.
      if (shown.cornered) {
        const Rect place = shown.cornered->convertRectToView(shown.cornered->bounds(), nullptr);
        const bool right = shown.corner != Corner::TopLeft;
        const bool top = shown.corner != Corner::BottomRight;
        if (right) {
          EXPECT_GT(place.maxX(), before.maxX()) << place;
          EXPECT_LE(place.maxX(), after.maxX()) << place;
        } else {
          EXPECT_LT(place.minX(), 20.0) << place;
        }
        if (top) {
          EXPECT_LT(place.minY(), 20.0) << place;
        } else {
          EXPECT_GT(place.maxY(), before.maxY()) << place;
          EXPECT_LE(place.maxY(), after.maxY()) << place;
        }
      }
      // Each unit is dismissed so that the root is free to present the next unit.
      shown.controller->dismiss(false);
      DisplayAdTestWorld::settle();
    }
  }
}

}  // namespace
}  // namespace plexora::testing

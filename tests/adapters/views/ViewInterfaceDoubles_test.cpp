// Each interface's factory answers null until its maker is installed, then
// what the maker makes: here the doubles other tests use in place of the
// real views, browsers and controllers.
#include <gtest/gtest.h>

#include <memory>

#include "adapters/views/contentcontainer/OVAdContentContainer.h"
#include "platform/ui/UITest.h"
#include "support/doubles/FakeBrowser.h"
#include "support/doubles/FakeContentContainer.h"
#include "support/doubles/FakeNativeAdViews.h"
#include "support/doubles/FakeVideoViews.h"

namespace plexora {
namespace {

using ViewInterfaceDoublesTest = platform::testing::UITest;

// One object plays both the container's delegate and its navigation policy. It counts each
// callback in a public field that starts at zero, so a test can read how often the container
// double reached it.
class RecordingOwner final : public OVAdContentContainerDelegate, public OVAdViewNavigationPolicy {
 public:
  void adDidLoad() override { ++loads; }
  void adWillLogImpression() override { ++impressions; }
  // The error is ignored; only the number of failures is kept.
  void adDidFailToLoadWithError(const platform::Error& error) override { ++failures; }
  // Counts every link it is asked about and always answers true, so any link that gets this far
  // counts as handled.
  bool processRequestURL(const platform::URL& url, const std::shared_ptr<OVAdDataModel>& adDataModel,
                         const platform::Value& extraData) override {
    ++links;
    return true;
  }
  // The last test sets this flag through setModalViewPresenting to make the container double
  // refuse a tap.
  bool isModalViewPresenting() const override { return modal; }
  void setModalViewPresenting(bool presenting) override { modal = presenting; }
  void ensureViewabilityValidation() override { ++validations; }

  int loads = 0;
  int impressions = 0;
  int failures = 0;
  int links = 0;
  int validations = 0;
  bool modal = false;
};

// No maker is installed in this test, so the factory answers null even when given a zero frame and
// null arguments.
TEST_F(ViewInterfaceDoublesTest, AFactoryWithoutAMakerAnswersNull) {
  EXPECT_EQ(OVAdBodyView::initWithFrame({}, nullptr, nullptr), nullptr);
}

TEST_F(ViewInterfaceDoublesTest, InstalledDoublesAreWhatTheFactoriesMake) {
  // Each list records, in order, every fake its maker builds. Each install result is kept in a
  // named local until the test ends, so all makers stay in place while the factories below are
  // called.
  auto stores = testing::makeMadeList<testing::FakeStoreProductViewController>();
  auto carousels = testing::makeMadeList<testing::FakeMultiProductView>();
  auto blurred = testing::makeMadeList<testing::FakeBlurredImageView>();
  auto bodies = testing::makeMadeList<testing::FakeBodyView>();
  auto renderers = testing::makeMadeList<testing::FakeMediaViewDefaultVideoRenderer>();
  auto fullscreens = testing::makeMadeList<testing::FakeFullscreenVideoController>();
  auto interstitials = testing::makeMadeList<testing::FakeInterstitialVideoAdContentView>();
  auto instreams = testing::makeMadeList<testing::FakeInstreamAdContentView>();
  auto controllers = testing::makeMadeList<testing::FakeVideoAdController>();
  auto rewarded = testing::makeMadeList<testing::FakeRewardedVideoAdView>();
  auto endCards = testing::makeMadeList<testing::FakeRewardedVideoAdEndView>();
  auto storeScope = testing::FakeStoreProductViewController::install(stores);
  auto carouselScope = testing::FakeMultiProductView::install(carousels);
  auto blurredScope = testing::FakeBlurredImageView::install(blurred);
  auto bodyScope = testing::FakeBodyView::install(bodies);
  auto rendererScope = testing::FakeMediaViewDefaultVideoRenderer::install(renderers);
  auto fullscreenScope = testing::FakeFullscreenVideoController::install(fullscreens);
  auto interstitialScope = testing::FakeInterstitialVideoAdContentView::install(interstitials);
  auto instreamScope = testing::FakeInstreamAdContentView::install(instreams);
  auto controllerScope = testing::FakeVideoAdController::install(controllers);
  auto rewardedScope = testing::FakeRewardedVideoAdView::install(rewarded);
  auto endCardScope = testing::FakeRewardedVideoAdEndView::install(endCards);

  // Each factory's result must be the last entry of its list, which means the factory returned the
  // fake its maker just built.
  const auto store = OVStoreProductViewController::create();
  EXPECT_EQ(store, stores->back());
  const auto carousel = OVAdMultiProductView::create();
  EXPECT_EQ(carousel, carousels->back());
  const auto blurredView = OVAdBlurredImageView::create();
  EXPECT_EQ(blurredView, blurred->back());
  // The frame given to the factory, 0, 0, 10, 20, must come back unchanged from the fake's
  // frame().
  const auto body = OVAdBodyView::initWithFrame(platform::Rect(0, 0, 10, 20), nullptr, nullptr);
  EXPECT_EQ(body, bodies->back());
  EXPECT_EQ(body->frame(), platform::Rect(0, 0, 10, 20));
  const auto renderer = OVMediaViewDefaultVideoRenderer::create();
  EXPECT_EQ(renderer, renderers->back());
  // The renderer made just above is passed in. The fake keeps the call-to-action text "Install" so
  // it can be read back.
  const auto fullscreen = OVAdFullscreenVideoController::initWithVideoRenderer(renderer, "Install");
  EXPECT_EQ(fullscreen, fullscreens->back());
  EXPECT_EQ(fullscreens->back()->callToAction, "Install");
  const auto interstitial = OVInterstitialVideoAdContentView::create();
  EXPECT_EQ(interstitial, interstitials->back());
  const auto contentView = OVInstreamAdContentView::create();
  EXPECT_EQ(contentView, instreams->back());
  // The content view made above is passed to the controller, and the controller must report that
  // same object back.
  const auto controller = OVVideoAdController::initWithContentView(contentView);
  EXPECT_EQ(controller, controllers->back());
  EXPECT_EQ(controller->contentView(), contentView);
  // The fake keeps the arguments it was made with, so the viewability of 50 can be read back from
  // its record.
  const auto rewardedView = OVRewardedVideoAdView::initWithPlacementID("p", nullptr, 50, nullptr);
  EXPECT_EQ(rewardedView, rewarded->back());
  EXPECT_EQ(rewarded->back()->arguments.minViewability, 50);
  // Only identity is checked here, so zero viewability and an empty last argument are enough.
  const auto endCard = OVRewardedVideoAdEndView::initWithPlacementID("p", nullptr, 0, nullptr, {});
  EXPECT_EQ(endCard, endCards->back());
}

TEST_F(ViewInterfaceDoublesTest, TheContainerDoubleTalksToItsOwnerTheWayAPageWould) {
  // Made holds one entry per call in matching positions: the container built, and the
  // forceUIWebView flag it was asked for.
  auto made = std::make_shared<testing::FakeContentContainer::Made>();
  auto scope = testing::FakeContentContainer::install(made);
  auto owner = std::make_shared<RecordingOwner>();
  // The true here is the forceUIWebView argument, so it shows up at index 0 of the recorded flags.
  // The owner becomes the container's parent.
  const auto container = OVAdCreateContentContainer(owner, true, {320, 50}, kOVAdSize320x50);
  ASSERT_EQ(made->containers.size(), 1u);
  EXPECT_EQ(container, made->containers[0]);
  EXPECT_EQ(made->forceUIWebView[0], true);
  EXPECT_EQ(container->parent(), owner);
  EXPECT_EQ(container->adSizeType(), kOVAdSize320x50);
  // The callbacks below reach the owner only through this delegate.
  container->setDelegate(owner);

  // finishLoad plays a page's finished load on the double. The owner should hear one load and one
  // validation request.
  made->containers[0]->finishLoad();
  EXPECT_EQ(owner->loads, 1);
  EXPECT_EQ(owner->validations, 1);
  EXPECT_FALSE(container->logImpression()) << "not before the page is ready";
  // Once the page is marked ready, each call answers true, but the owner hears of the impression
  // only once.
  made->containers[0]->setImpressionReady(true);
  EXPECT_TRUE(container->logImpression());
  EXPECT_TRUE(container->logImpression());
  EXPECT_EQ(owner->impressions, 1);

  // parse gives a value that may be empty; it is dereferenced because this literal is expected to
  // parse.
  const auto link = *platform::URL::parse("ovad://close");
  // The tap is passed to the owner, which answers true. After the modal flag is set, the double
  // refuses the tap without asking the owner, so the count stays at 1.
  EXPECT_TRUE(made->containers[0]->tapLink(link));
  owner->setModalViewPresenting(true);
  EXPECT_FALSE(made->containers[0]->tapLink(link));
  EXPECT_EQ(owner->links, 1);
}

}  // namespace
}  // namespace plexora

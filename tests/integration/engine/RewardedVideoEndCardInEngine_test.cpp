// The rewarded video's end card in the real web engine: its markup loads
// with the bridge and the activation command run, an ordinary link in the
// page is a click that opens outside the application, and the page's
// "ovad://close" link runs through the command processor and closes the
// card. Real clock and main loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapters/OVRewardedVideoAdDataModel.h"
#include "adapters/views/contentcontainer/OVAdWebKitContentContainer.h"
#include "adapters/views/video/OVRewardedVideoAdWebEndView.h"
#include "integration/engine/BannerInEngineFixture.h"
#include "internal/browser/OVAdViewControllerProxy.h"
#include "platform/ui/Application.h"
#include "support/EngineWaits.h"
#include "util/OVAdScreen.h"

namespace plexora::testing {
namespace {

constexpr const char* kEndCardToken = "ct-end-card-engine";
constexpr const char* kMarkup =
    "<html><body style='margin:0'>"
    "<a id='shop' href='https://shop.plexora.test/end'>Shop</a> "
    "<a id='close' href='ovad://close'>Close</a>"
    "<script>window.started = false; function start() { window.started = true; }</script>"
    "</body></html>";

// Turns each end-view delegate callback into a string in the order they arrive, so one vector
// comparison checks both which callbacks came and their order; a failure carries its error's
// description.
class Recorder final : public OVRewardedVideoAdEndViewDelegate {
 public:
  void rewardedVideoAdEndViewClicked(const std::shared_ptr<OVRewardedVideoAdEndView>&) override {
    messages.push_back("click");
  }
  void rewardedVideoAdEndViewWillClose(const std::shared_ptr<OVRewardedVideoAdEndView>&) override {
    messages.push_back("close");
  }
  void rewardedVideoAdEndView(const std::shared_ptr<OVRewardedVideoAdEndView>&, const platform::Error& error) override {
    messages.push_back("fail " + error.localizedDescription());
  }
  std::vector<std::string> messages;
};

using RewardedVideoEndCardInEngineTest = BannerInEngineFixture;

TEST_F(RewardedVideoEndCardInEngineTest, TheCardRunsItsMarkupCountsALinkAsAClickAndClosesOnItsCommand) {
  // The metadata holds the client token, the markup the card loads and the activation command it
  // runs once the page is up.
  const auto model = OVRewardedVideoAdDataModel::initWithMetadata(platform::Value(
      platform::Dictionary{{"ct", kEndCardToken}, {"end_card_markup", kMarkup}, {"activation_command", "start();"}}));
  const auto recorder = std::make_shared<Recorder>();
  // Placement "rewarded", the model, 0, a proxy for the fixture's root controller, and portrait
  // orientation.
  const auto card = OVRewardedVideoAdWebEndView::initWithPlacementID(
      "rewarded", model, 0, OVAdViewControllerProxy::proxyWithViewController(root_),
      platform::InterfaceOrientation::Portrait);
  // The delegate is set first, so it is in place before anything the card shows can report.
  card->setDelegate(recorder);
  card->setFrameOnShow(OVAdScreen::boundsInOrientation());
  card->setupNotification();
  window_->addSubview(card);

  // The cast yields null unless the card's content is the web-engine container; the assert stops
  // the test there rather than dereferencing it.
  const auto container = std::dynamic_pointer_cast<OVAdWebKitContentContainer>(card->contentContainer());
  ASSERT_TRUE(container);
  // Runs the real main loop until the page's bridge reports it is initialized; window.started is
  // read only after that.
  ASSERT_TRUE(waitFor([&] { return container->isJavascriptAdControlInitialized(); }));
  const auto started = evaluate(*container->webView(), "window.started === true");
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->toBool()) << "the activation command ran";

  // A click on the ordinary link must reach the delegate as a click and leave the shop address as
  // the last URL the application was asked to open.
  evaluate(*container->webView(), "document.getElementById('shop').click();");
  ASSERT_TRUE(waitFor([&] { return !recorder->messages.empty(); }));
  EXPECT_EQ(recorder->messages, std::vector<std::string>{"click"});
  const auto& opened = platform::Application::shared()->openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().absoluteString(), "https://shop.plexora.test/end");

  // The close link's command must report the close after the click, release the content container
  // and leave the card with no subviews.
  evaluate(*container->webView(), "document.getElementById('close').click();");
  ASSERT_TRUE(waitFor([&] { return recorder->messages.size() > 1; }));
  EXPECT_EQ(recorder->messages, (std::vector<std::string>{"click", "close"}));
  EXPECT_FALSE(card->contentContainer());
  EXPECT_TRUE(card->subviews().empty());
}

}  // namespace
}  // namespace plexora::testing

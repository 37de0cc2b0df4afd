// The rewarded ad's checks on the host's calls, on a loaded ad from the
// loopback server, and a shown ad that the host lets go of.
#include "plexora/OVRewardedVideoAd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RewardedVideoAdTestSupport.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Exception.h"

namespace plexora::testing {
namespace {

using RewardedVideoAdCallsTest = RewardedVideoAdTest;

// The reason of the exception `call` throws; "" when it throws none.
template <typename Call>
std::string nameAndReasonOf(Call&& call) {
  try {
    call();
  } catch (const platform::Exception& exception) {
    return exception.name() + ": " + exception.reason();
  }
  return "";
}

TEST_F(RewardedVideoAdCallsTest, AnAdLoadsOnceAndShowsOnlyOnceLoadedFromARootController) {
  answer("once", rewardedData());
  const auto ad = OVRewardedVideoAd::initWithPlacementID("once");
  EXPECT_FALSE(ad->isInitialized());
  EXPECT_EQ(nameAndReasonOf([&] { ad->showAdFromRootViewController(root_); }),
            "InvalidOperationException: Ad not Loaded");
  EXPECT_EQ(ad->showCount(), 0u);

  const auto loaded = loadedAd("once", "u", "coins", 1);
  EXPECT_TRUE(loaded->isInitialized());
  EXPECT_TRUE(loaded->isReady());
  EXPECT_EQ(nameAndReasonOf([&] { loaded->loadAd(); }),
            "InvalidOperationException: OVRewardedVideoAd loadAd can only be called once");
  EXPECT_EQ(nameAndReasonOf([&] { loaded->showAdFromRootViewController(nullptr); }),
            "NSInvalidArgumentException: rootViewController cannot be nil");
  // The first show presents nothing (the video cannot play any more); a
  // second one raises all the same.
  videoView()->adValid = false;
  EXPECT_FALSE(loaded->showAdFromRootViewController(root_, false));
  EXPECT_EQ(loaded->showCount(), 1u);
  EXPECT_EQ(nameAndReasonOf([&] { loaded->showAdFromRootViewController(root_, false); }),
            "InvalidOperationException: showAdFromRootViewController may only be called once");
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_FALSE(platform::Application::shared()->isStatusBarHidden());
}

TEST_F(RewardedVideoAdCallsTest, TheRewardDataKeepsWhatTheHostGave) {
  EXPECT_FALSE(OVRewardedVideoAd::init()->rewardData()->userID());
  const auto ad = OVRewardedVideoAd::initWithPlacementID("p", "user", "coins");
  EXPECT_EQ(ad->placementID(), "p");
  EXPECT_EQ(ad->rewardData()->userID(), "user");
  EXPECT_EQ(ad->rewardData()->currency(), "coins");
  EXPECT_EQ(ad->rewardData()->amount(), 0);
}

// The host may drop its ad once shown: the ad plays on and takes itself
// off screen however it ends, with or without its end card, a watched
// video's reward still reaches the server, every event of it is still
// logged, and a delegate the host still holds hears the rest of the ad.
// The ad goes once it has ended.
TEST_F(RewardedVideoAdCallsTest, AShownAdTheHostReleasedStillEndsAndLeavesTheScreen) {
  using Messages = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* placement;
    std::string data;
    enum class End { Watched, Failed, LeftTheApplication } end;
    bool endCard;
    std::size_t rewards;
    Messages messages;
  };
  const std::string endCard = R"(,"end_card_markup":"<p>card</p>")";
  const Messages watched = {"complete", "will-close", "did-close", "reward-ok"};
  const Case cases[] = {
      {"watched, no end card", "released-watched", rewardedData(), Case::End::Watched, false, 1, watched},
      {"watched, then the end card closed", "released-card", rewardedData(endCard), Case::End::Watched, true, 1,
       watched},
      {"the video failed", "released-failed", rewardedData(), Case::End::Failed, false, 0,
       {"error", "will-close", "did-close"}},
      // The ad closes unrewarded, and logs its close.
      {"the user left the application", "released-left", rewardedData(R"(,"context_switch":"close")"),
       Case::End::LeftTheApplication, false, 0, {"will-close", "did-close"}},
  };
  std::size_t rewardsBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.placement, c.data);
    auto ad = loadedAd(c.placement, "user-9", "coins", 1);
    ASSERT_TRUE(show(ad));
    delegate_->messages.clear();
    const std::size_t closeEventsBefore = world_.loggedEvents("close", "ct-rw").size();
    const std::weak_ptr<OVRewardedVideoAd> released = ad;
    ad.reset();
    EXPECT_FALSE(released.expired()) << "the ad keeps itself while it shows";
    ASSERT_NE(root_->presentedViewController(), nullptr);

    const auto video = videoView();
    video->delegate()->rewardedVideoViewDidLoad(video->self());
    switch (c.end) {
      case Case::End::Watched:
        video->delegate()->rewardedVideoViewEnded(video->self(), true, 15.0);
        break;
      case Case::End::Failed:
        video->delegate()->rewardedVideoView(video->self(), platform::Error("QNVPlayer", 12));
        break;
      case Case::End::LeftTheApplication:
        video->delegate()->rewardedVideoViewContextSwitch(video->self());
        break;
    }
    DisplayAdTestWorld::settle();
    finishTransitions();
    if (c.endCard) {
      ASSERT_TRUE(endView());
      ASSERT_TRUE(endView()->delegate()) << "the end card is shown and heard";
      endView()->delegate()->rewardedVideoAdEndViewWillClose(endView()->self());
      DisplayAdTestWorld::settle();
      finishTransitions();
    }
    EXPECT_EQ(root_->presentedViewController(), nullptr) << "nothing is left on screen";
    EXPECT_FALSE(platform::Application::shared()->isStatusBarHidden());
    EXPECT_TRUE(DisplayAdTestWorld::waitFor([&] { return rewardRequests().size() == rewardsBefore + c.rewards; }));
    rewardsBefore = rewardRequests().size();
    EXPECT_TRUE(DisplayAdTestWorld::waitFor([&] {
      DisplayAdTestWorld::settle();
      return delegate_->messages.size() >= c.messages.size() && released.expired();
    })) << "the ad goes once it has ended";
    EXPECT_EQ(delegate_->messages, c.messages);
    if (c.end == Case::End::LeftTheApplication) {
      world_.clock().advance(0.5);
      EXPECT_TRUE(DisplayAdTestWorld::waitFor(
          [&] { return world_.loggedEvents("close", "ct-rw").size() > closeEventsBefore; }));
    }
  }
}

}  // namespace
}  // namespace plexora::testing

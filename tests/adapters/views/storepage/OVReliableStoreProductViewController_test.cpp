/*
 * Tests the reliable store page controller against a fake sheet that holds each load until the
 * test answers it, so the timing of attempts, successes, failures and the timeout are all driven
 * by hand. The fixture puts a root controller in a key window and installs a sheet maker that
 * records every sheet the controller asks for. It also collects each call of the reliable load's
 * completion in a shared vector. advance moves the test clock and then runs the main queue, so any
 * timer that has fallen due fires before the next expectation. The tests show attempts 1.5 seconds
 * apart, at most three, and a timeout 20 seconds after the load.
 */
#include "adapters/views/storepage/OVReliableStoreProductViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UITest.h"
#include "platform/ui/Window.h"
#include "platform/web/StoreProductSheet.h"

namespace plexora {
namespace {

using platform::Value;

// A store sheet that keeps its load for the test to answer.
class FakeStoreProductSheet final : public platform::StoreProductSheet {
 public:
  // Keeps the parameters and the completion instead of answering, so the test decides when and how
  // this attempt ends.
  void loadProductWithParameters(const Value& parameters, LoadCompletion completion) override {
    loadParameters = parameters;
    completion_ = std::move(completion);
  }
  void answer(bool loaded, std::optional<platform::Error> error = std::nullopt) {
    // std::exchange empties the stored completion before calling it, so a second answer to the
    // same sheet does nothing.
    if (auto completion = std::exchange(completion_, nullptr)) completion(loaded, error);
  }
  // The user pressed the sheet's done button.
  void pressDone() { finish(); }
  // The sheet counts as on screen while some controller presents it.
  bool isPresented() const { return presentingViewController() != nullptr; }

  Value loadParameters;

 private:
  LoadCompletion completion_;
};

// Counts didFinish calls so tests can check the delegate is told exactly once, or not at all.
class RecordingStoreDelegate final : public OVStoreProductViewControllerDelegate {
 public:
  void productViewControllerDidFinish(const std::shared_ptr<OVStoreProductViewController>&) override { ++finished; }
  int finished = 0;
};

// One recorded call of the reliable load's completion.
struct ReliableStoreProductViewControllerCompletion {
  bool loaded;
  std::optional<platform::Error> error;
};

class OVReliableStoreProductViewControllerTest : public platform::testing::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = makeKeyWindow();
    window_->setRootViewController(root_);
    runMainQueue();
    store_->setDelegate(delegate_);
  }
  void TearDown() override {
    // Releases the controller first and drains the queue, so calls it scheduled run out before the
    // UI test environment is torn down.
    store_.reset();
    runMainQueue();
    UITest::TearDown();
  }

  void advance(double seconds) {
    clock_->advance(seconds);
    runMainQueue();
  }
  void load() {
    // The completion captures the vector's shared pointer, not the fixture, so an answer arriving
    // late still has somewhere to write.
    const auto completions = completions_;
    store_->reliablyLoadProductWithParameters(Value(platform::Dictionary{{"id", "123"}}),
                                              [completions](bool loaded, const std::optional<platform::Error>& error) {
                                                completions->push_back({loaded, error});
                                              });
    // The first attempt starts on a later turn of the main queue, so this run is what creates
    // sheet 0.
    runMainQueue();
  }
  // Presents the store page over the root, as the command processor does.
  void presentStore() {
    ASSERT_TRUE(root_->present(store_, true));
    // Waits out the present transition so the controller counts as on screen.
    advance(platform::ViewController::kTransitionSeconds);
  }
  // at() throws for an attempt that never started, so a missing sheet fails the test instead of
  // reading past the end.
  std::shared_ptr<FakeStoreProductSheet> sheet(std::size_t index) const { return sheets_->at(index); }

  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<platform::ViewController> root_ = std::make_shared<platform::ViewController>();
  std::shared_ptr<std::vector<std::shared_ptr<FakeStoreProductSheet>>> sheets_ =
      std::make_shared<std::vector<std::shared_ptr<FakeStoreProductSheet>>>();
  // sheets_ grows by one per attempt, so its size is the number of attempts started.
  platform::ScopedStoreProductSheetMaker sheetMaker_{[sheets = sheets_] {
    auto sheet = std::make_shared<FakeStoreProductSheet>();
    sheets->push_back(sheet);
    return sheet;
  }};
  std::shared_ptr<RecordingStoreDelegate> delegate_ = std::make_shared<RecordingStoreDelegate>();
  std::shared_ptr<OVReliableStoreProductViewController> store_ =
      std::make_shared<OVReliableStoreProductViewController>();
  std::shared_ptr<std::vector<ReliableStoreProductViewControllerCompletion>> completions_ =
      std::make_shared<std::vector<ReliableStoreProductViewControllerCompletion>>();
};

// create() must hand back the reliable controller, which the cast checks.
TEST_F(OVReliableStoreProductViewControllerTest, TheDefaultStorePageIsThisController) {
  EXPECT_NE(std::dynamic_pointer_cast<OVReliableStoreProductViewController>(OVStoreProductViewController::create()),
            nullptr);
}

TEST_F(OVReliableStoreProductViewControllerTest, AStoreThatNeverAnswersTimesOutAfterThreeOverlappingAttempts) {
  load();
  EXPECT_EQ(sheets_->size(), 1u) << "the first attempt starts on the next turn";
  EXPECT_EQ(sheet(0)->loadParameters, Value(platform::Dictionary{{"id", "123"}}));
  EXPECT_EQ(sheet(0)->supportedInterfaceOrientations(), platform::kInterfaceOrientationMaskPortrait);
  advance(1.49);
  EXPECT_EQ(sheets_->size(), 1u);
  advance(0.01);
  EXPECT_EQ(sheets_->size(), 2u);
  advance(1.5);
  EXPECT_EQ(sheets_->size(), 3u);
  EXPECT_EQ(store_->loadAttemptCount(), 3);
  advance(16.99);
  EXPECT_TRUE(completions_->empty());
  advance(0.01);
  ASSERT_EQ(completions_->size(), 1u);
  EXPECT_FALSE(completions_->front().loaded);
  ASSERT_TRUE(completions_->front().error.has_value());
  // A timeout is reported as code 0 with the fixed timeout description.
  EXPECT_EQ(completions_->front().error->code(), 0);
  EXPECT_EQ(completions_->front().error->localizedDescription(), kOVStoreProductTimeoutDescription);
  EXPECT_EQ(store_->attemptsInProgress(), 0u);

  // Once timed out, a sheet's success neither produces a second completion nor counts as a
  // success.
  sheet(1)->answer(true);
  advance(30);
  EXPECT_EQ(completions_->size(), 1u) << "answers after the timeout are ignored";
  EXPECT_EQ(sheets_->size(), 3u);
  EXPECT_FALSE(store_->loadWasSuccessful());
}

TEST_F(OVReliableStoreProductViewControllerTest, ALaterAttemptThatLoadsFirstIsKept) {
  presentStore();
  load();
  advance(1.5);
  ASSERT_EQ(sheets_->size(), 2u);
  sheet(1)->answer(true);
  runMainQueue();
  ASSERT_EQ(completions_->size(), 1u);
  EXPECT_TRUE(completions_->front().loaded);
  // Attempts are numbered from 1, so the second sheet is attempt 2.
  EXPECT_EQ(store_->loadAttemptThatSucceeded(), 2);
  EXPECT_EQ(store_->storeKitController(), sheet(1));
  EXPECT_EQ(store_->attemptsInProgress(), 0u);
  advance(25);
  EXPECT_EQ(sheets_->size(), 2u) << "no third attempt, no timeout";
  EXPECT_EQ(completions_->size(), 1u);
  // The store was already presented, so the winning sheet goes up over it at once and the
  // controller hides its own navigation bar.
  EXPECT_EQ(store_->presentedViewController(), sheet(1)) << "already on screen: shown at once";
  EXPECT_TRUE(store_->navigationBarView()->isHidden());
}

// Attempt 1 fails at 0.5 s and attempt 2 starts at once; attempt 3 follows 1.5 s after attempt 2,
// at 2.0 s. The third failing while the second still loads does not end the load. The completion
// carries the error of the last failure to arrive, code 2, not that of the last attempt.
TEST_F(OVReliableStoreProductViewControllerTest, AFailedAttemptStartsTheNextAtOnceAndTheLastFailureEndsTheLoad) {
  load();
  advance(0.5);
  sheet(0)->answer(false, platform::Error("store", 1));
  runMainQueue();
  EXPECT_EQ(sheets_->size(), 2u) << "without waiting out the pause";
  advance(1.49);
  EXPECT_EQ(sheets_->size(), 2u) << "the pause counts from the attempt that replaced it";
  advance(0.01);
  ASSERT_EQ(sheets_->size(), 3u);
  sheet(2)->answer(false, platform::Error("store", 3));
  runMainQueue();
  EXPECT_TRUE(completions_->empty()) << "the second attempt is still loading";
  sheet(1)->answer(false, platform::Error("store", 2));
  runMainQueue();
  ASSERT_EQ(completions_->size(), 1u);
  EXPECT_FALSE(completions_->front().loaded);
  EXPECT_EQ(completions_->front().error->code(), 2) << "the last error";
  advance(25);
  EXPECT_EQ(completions_->size(), 1u);
}

TEST_F(OVReliableStoreProductViewControllerTest, TheLoadedPageIsShownOnceLoadedAndOnScreenInEitherOrder) {
  for (const bool loadsFirst : {true, false}) {
    SCOPED_TRACE(loadsFirst);
    sheets_->clear();
    // A fresh controller each round, with sheets_ cleared, so sheet(0) is this round's first
    // attempt.
    store_ = std::make_shared<OVReliableStoreProductViewController>();
    load();
    if (loadsFirst) {
      sheet(0)->answer(true);
      runMainQueue();
      EXPECT_EQ(store_->presentedViewController(), nullptr);
      presentStore();
    } else {
      presentStore();
      EXPECT_EQ(store_->presentedViewController(), nullptr);
      sheet(0)->answer(true);
      runMainQueue();
    }
    EXPECT_EQ(store_->presentedViewController(), sheet(0));
    runMainQueue();
    // Takes the store down so the next round presents it from a root that shows nothing.
    ASSERT_TRUE(root_->dismiss(false));
    runMainQueue();
  }
}

TEST_F(OVReliableStoreProductViewControllerTest, CancelBeforeTheLoadTellsTheDelegateAndShowsNothing) {
  presentStore();
  load();
  // Cancelling while the load is pending tells the delegate at once and never shows a sheet.
  store_->didPressCancel();
  EXPECT_EQ(delegate_->finished, 1);
  EXPECT_EQ(store_->presentedViewController(), nullptr);
}

TEST_F(OVReliableStoreProductViewControllerTest, TheSheetsDoneButtonClosesItThenTellsTheDelegate) {
  presentStore();
  load();
  sheet(0)->answer(true);
  runMainQueue();
  ASSERT_TRUE(sheet(0)->isPresented());
  // The delegate is told only after the sheet's dismissal finishes on the main queue, and then the
  // controller drops its sheet.
  sheet(0)->pressDone();
  EXPECT_EQ(delegate_->finished, 0) << "told once the sheet is gone";
  runMainQueue();
  EXPECT_FALSE(sheet(0)->isPresented());
  EXPECT_EQ(delegate_->finished, 1);
  EXPECT_EQ(store_->storeKitController(), nullptr);
}

TEST_F(OVReliableStoreProductViewControllerTest, GoingAwayEndsLoadingWithoutAttemptsOrCompletion) {
  presentStore();
  load();
  advance(1.0);
  // Dismissing the page while attempt 1 loads stops the retry and the timeout. A later answer from
  // that sheet is dropped, and timeSpent keeps the time the page was up.
  ASSERT_TRUE(root_->dismiss(true));
  advance(platform::ViewController::kTransitionSeconds);
  EXPECT_GT(store_->timeSpent(), 0.0);
  sheet(0)->answer(true);
  advance(25);
  EXPECT_EQ(sheets_->size(), 1u) << "no attempt after the page went away";
  EXPECT_TRUE(completions_->empty());
  EXPECT_EQ(store_->presentedViewController(), nullptr);
}

TEST_F(OVReliableStoreProductViewControllerTest, DismissingThePageWithItsSheetUpEndsItToo) {
  presentStore();
  load();
  sheet(0)->answer(true);
  runMainQueue();
  ASSERT_TRUE(sheet(0)->isPresented());
  advance(2.0);
  ASSERT_TRUE(root_->dismiss(false));
  runMainQueue();
  EXPECT_FALSE(sheet(0)->isPresented());
  // Measured from the successful load to the dismissal: the 2.0 seconds advanced between them.
  EXPECT_NEAR(store_->timeSpentAfterLoad(), 2.0, 1e-6);
  EXPECT_EQ(store_->storeKitController(), nullptr);
}

// The controller holds its delegate weakly: dropping the fixture's pointer frees it, and a cancel
// afterwards must run with no delegate.
TEST_F(OVReliableStoreProductViewControllerTest, TheDelegateIsNotKeptAlive) {
  std::weak_ptr<RecordingStoreDelegate> weakDelegate = delegate_;
  delegate_.reset();
  EXPECT_TRUE(weakDelegate.expired());
  presentStore();
  store_->didPressCancel();
}

// Timers and queued calls hold the controller weakly, so releasing it frees it and stops further
// attempts and the completion.
TEST_F(OVReliableStoreProductViewControllerTest, ReleasingTheControllerStopsItsAttempts) {
  load();
  std::weak_ptr<OVReliableStoreProductViewController> weakStore = store_;
  store_.reset();
  EXPECT_TRUE(weakStore.expired()) << "pending calls do not keep it";
  advance(25);
  EXPECT_EQ(sheets_->size(), 1u);
  EXPECT_TRUE(completions_->empty());
}

}  // namespace
}  // namespace plexora

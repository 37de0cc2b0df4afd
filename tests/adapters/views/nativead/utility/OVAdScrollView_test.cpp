// The paging strip: where the pager, the cells and the edge gradients sit,
// how the pager slides as the strip pages (back to the left edge on the
// first page), which frames it refuses, how cells are made, found and
// replaced, and where touches beside the pager go.
#include "adapters/views/nativead/utility/OVAdScrollView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "adapters/OVAdDataModel.h"
#include "adapters/views/nativead/OVGradientView.h"
#include "adapters/views/nativead/utility/OVAdTouchPassthroughView.h"
#include "platform/foundation/Exception.h"
#include "platform/ui/UITest.h"

namespace plexora::testing {
namespace {

using platform::Rect;

// An infinite extent, used below to check that the strip keeps working with a frame of unbounded
// width.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kAdScrollViewNaN = std::numeric_limits<double>::quiet_NaN();

// A cell that keeps the data it was handed once placed.
class RecordingCell final : public platform::View, public OVAdScrollViewCell {
 public:
  // Each hand-off is appended, so a test can check that every cell was given exactly one item, and
  // that it was its own.
  void updateCellWithData(const std::shared_ptr<OVAdDataModel>& data) override { handed.push_back(data); }
  std::vector<std::shared_ptr<OVAdDataModel>> handed;
};

// Built on UITest, whose runMainQueue and clock_ let the fade test below step time by hand.
class OVAdScrollViewTest : public platform::testing::UITest {
 protected:
  // Each call to OVAdDataModel::create gives a distinct model, so lookups by data can tell the
  // items apart; a count of 0 gives empty data.
  static OVAdScrollView::Data dataOf(std::size_t count) {
    OVAdScrollView::Data data;
    for (std::size_t index = 0; index < count; ++index) data.push_back(OVAdDataModel::create());
    return data;
  }

  // A strip of `count` cells whose provider counts the cells it makes.
  std::shared_ptr<OVAdScrollView> stripOf(std::size_t count, Rect frame = Rect(0, 0, 300, 200)) {
    auto strip = OVAdScrollView::create();
    // With animation off, frame and alpha changes land at once, so the checks right after setFrame
    // or pageTo read final values without running the clock.
    strip->setAnimationEnabled(false);
    strip->setData(dataOf(count));
    // The provider ignores the cell data and index it is given. It only bumps made_, which lets
    // tests tell whether the strip rebuilt its cells.
    strip->setChildViewProvider([this](const OVAdScrollView::CellData&, std::uint64_t) {
      ++made_;
      return std::make_shared<RecordingCell>();
    });
    // Set last, because laying out the frame is what builds the cells: the data and the provider
    // must already be in place, or the strip throws, as the provider test shows.
    strip->setFrame(frame);
    return strip;
  }

  // Moves the content offset directly, without a drag, and only along x; the strip's ratio, pager
  // position and gradients are read back right after.
  static void pageTo(const OVAdScrollView& strip, double offset) {
    strip.scrollView()->setContentOffset({offset, 0});
  }

  int made_ = 0;
};

// Two layouts differing only in the vertical inset, traced from the square side down to the cell
// origin and the content width.
TEST_F(OVAdScrollViewTest, PagerCellsAndContentFollowTheSquareSide) {
  struct Case {
    double yInset;
    Rect pager;
    Rect cell2;
    double contentWidth;
  };
  // With yInset 10 the height left is 200 - 2 * 10 = 180, so the page is 188, the pager sits at y
  // 10, cell 2 starts at 2 * 188 = 376, and the content is 16 + 752 = 768.
  const Case cases[] = {
      // side = min(300, 200): pages of 208 (200 + 8); 16 + 4 * 208.
      {0, Rect(0, 0, 208, 200), Rect(416, 0, 200, 200), 848},
      // side = min(300, 200 - 20).
      {10, Rect(0, 10, 188, 180), Rect(376, 0, 180, 180), 16 + 4 * 188},
  };
  for (const Case& c : cases) {
    auto strip = OVAdScrollView::create();
    strip->setYInset(c.yInset);
    strip->setData(dataOf(4));
    strip->setChildViewProvider([](const auto&, std::uint64_t) { return std::make_shared<RecordingCell>(); });
    strip->setFrame(Rect(0, 0, 300, 200));
    const auto pager = strip->scrollView();
    EXPECT_EQ(pager->frame(), c.pager) << c.yInset;
    const auto cells = strip->cellViews();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[2]->frame(), c.cell2) << c.yInset;
    EXPECT_EQ(cells[2]->superview(), pager);
    EXPECT_EQ(cells[2]->contentMode(), platform::ContentMode::ScaleAspectFit);
    EXPECT_DOUBLE_EQ(pager->contentSize().width, c.contentWidth) << c.yInset;
    // The hit-test container always spans the whole strip frame, whatever the pager's width.
    EXPECT_EQ(strip->hitTestView()->frame(), Rect(0, 0, 300, 200));
  }
}

TEST_F(OVAdScrollViewTest, ThePagerSlidesWithTheProgressAndTheGradientsFollow) {
  // Four pages of 208 in a 300-wide strip: 624 to travel, 92 to slide.
  const auto strip = stripOf(4);
  const auto left = strip->leftGradientView();
  const auto right = strip->rightGradientView();
  struct Step {
    double offset;
    double pagerX;
    double leftAlpha;
    double rightAlpha;
  };
  // Trace: ratio = offset / 624, and pager x = ratio * 92. So 312 gives 0.5 and 46, and 31.2 gives
  // 0.05 and 4.6. Offset 31.2 is still inside the first 208-wide page, so the left gradient stays
  // hidden there. The right gradient hides only at full travel (624). The offset-0 step comes
  // after 624, to show the return from the far end.
  const Step steps[] = {
      {312, 46, 0.15, 0.15},
      {624, 92, 0.15, 0.0},
      // Back on the first page the pager returns to the left edge.
      {0, 0, 0.0, 0.15},
      {31.2, 4.6, 0.0, 0.15},
  };
  for (const Step& step : steps) {
    pageTo(*strip, step.offset);
    EXPECT_NEAR(strip->ratio(), step.offset / 624, 1e-9) << step.offset;
    EXPECT_NEAR(strip->scrollView()->frame().origin.x, step.pagerX, 1e-9) << step.offset;
    EXPECT_DOUBLE_EQ(left->alpha(), step.leftAlpha) << step.offset;
    EXPECT_DOUBLE_EQ(right->alpha(), step.rightAlpha) << step.offset;
  }
  // Both gradients are 32 wide and sit at the strip's edges: 300 - 32 = 268.
  EXPECT_EQ(left->frame(), Rect(0, 0, 32, 200));
  EXPECT_EQ(right->frame(), Rect(268, 0, 32, 200));
}

// With one cell the travel is 208 - 208 = 0, so the ratio is 0 / 0. Paging by 50 is then expected
// to leave the pager at x 0.
TEST_F(OVAdScrollViewTest, NothingToPageThroughLeavesThePagerAndShowsWhatItShould) {
  // One cell: nothing to divide by; the pager stays and both gradients show.
  const auto one = stripOf(1);
  EXPECT_TRUE(std::isnan(one->ratio()));
  EXPECT_DOUBLE_EQ(one->paddingTotal(), 0.0);
  pageTo(*one, 50);
  EXPECT_DOUBLE_EQ(one->scrollView()->frame().origin.x, 0.0);
  EXPECT_DOUBLE_EQ(one->leftGradientView()->alpha(), 0.15);
  EXPECT_DOUBLE_EQ(one->rightGradientView()->alpha(), 0.15);

  // No cells: progress 0, the left gradient hides and the right one shows.
  const auto none = stripOf(0);
  // Zero cells is expected to give a ratio of exactly 0, not NaN, so the strip counts as sitting
  // on its first page.
  EXPECT_DOUBLE_EQ(none->ratio(), 0.0);
  EXPECT_DOUBLE_EQ(none->leftGradientView()->alpha(), 0.0);
  EXPECT_DOUBLE_EQ(none->rightGradientView()->alpha(), 0.15);
}

// The right gradient is shown mid-travel (offset 312). A wider frame must move it to 400 - 32 =
// 368 straight away, with its alpha unchanged.
TEST_F(OVAdScrollViewTest, AGradientAlreadyShownMovesAtOnce) {
  const auto strip = stripOf(4);
  pageTo(*strip, 312);
  const auto right = strip->rightGradientView();
  ASSERT_DOUBLE_EQ(right->alpha(), 0.15);
  strip->setFrame(Rect(0, 0, 400, 200));
  EXPECT_DOUBLE_EQ(right->alpha(), 0.15);
  EXPECT_EQ(right->frame(), Rect(368, 0, 32, 200));
}

TEST_F(OVAdScrollViewTest, FramesWithoutANormalValueAreRefusedAndOddOnesDoNotBreakIt) {
  const auto strip = stripOf(3);
  const int before = made_;
  // A zero size, a subnormal width (1e-310) and a negative-zero origin are each tried through both
  // setFrame and setBounds. Refusal means no cells are made and the frame stays at 300 by 200.
  for (const Rect& refused : {Rect(0, 0, 0, 0), Rect(0, 0, 1e-310, 0), Rect(-0.0, 0, 0, 0)}) {
    strip->setFrame(refused);
    strip->setBounds(refused);
  }
  EXPECT_EQ(made_, before) << "nothing rebuilt";
  EXPECT_EQ(strip->frame(), Rect(0, 0, 300, 200));

  // Accepted however odd: the strip rebuilds and stays usable.
  for (const Rect& odd :
       {Rect(0, 0, kInf, 200), Rect(kAdScrollViewNaN, kAdScrollViewNaN, 300, 200), Rect(0, 0, 300, kAdScrollViewNaN),
        Rect(0, 0, -300, 200), Rect(0, 0, 1e308, 1e308), Rect(0, 0, 300, 1)}) {
    // Infinite, NaN, negative, huge and 1-high frames are all accepted: the three cells must
    // survive a rebuild and a page. The ratio is read only to exercise it, since its value may be
    // anything here.
    strip->setFrame(odd);
    EXPECT_EQ(strip->count(), 3u);
    pageTo(*strip, 100);
    (void)strip->ratio();
  }
  // A NaN horizontal inset must not stop a later normal frame from laying out and paging.
  strip->setXInset(kAdScrollViewNaN);
  strip->setFrame(Rect(0, 0, 300, 200));
  pageTo(*strip, 10);
  EXPECT_EQ(strip->count(), 3u);
}

TEST_F(OVAdScrollViewTest, EveryAcceptedFrameMakesNewCellsAndDebugModeRebuildsOnlyOnChange) {
  const auto strip = stripOf(2);
  const auto first = strip->cellViews();
  EXPECT_EQ(made_, 2);
  // Any accepted frame, even one that only widens the strip, replaces all cells: 2 made at first,
  // 4 after this frame.
  strip->setFrame(Rect(0, 0, 320, 200));
  EXPECT_EQ(made_, 4);
  for (const auto& old : first) EXPECT_FALSE(old->superview()) << "an old cell left the pager";
  EXPECT_NE(strip->cellViews()[0], first[0]);

  // Turning debug mode off when it is already off makes nothing. Turning it on rebuilds once (6
  // cells made) and sets the pager's debug background. Setting it on again rebuilds nothing.
  strip->setDebugMode(false);
  EXPECT_EQ(made_, 4);
  strip->setDebugMode(true);
  EXPECT_EQ(made_, 6);
  EXPECT_EQ(strip->scrollView()->backgroundColor(), (platform::Color{0.5, 0, 0, 0.5}));
  strip->setDebugMode(true);
  EXPECT_EQ(made_, 6);
}

TEST_F(OVAdScrollViewTest, CellsGetTheirDataAndAreFoundByIt) {
  const auto strip = stripOf(3);
  const auto& data = strip->data();
  const auto cells = strip->cellViews();
  for (std::size_t index = 0; index < cells.size(); ++index) {
    const auto cell = std::dynamic_pointer_cast<RecordingCell>(cells[index]);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->handed, (std::vector<std::shared_ptr<OVAdDataModel>>{data[index]}));
    // The lookups must work both ways: from data to index and view, and from a raw cell pointer
    // back to its data.
    EXPECT_EQ(strip->indexForData(data[index]), index);
    EXPECT_EQ(strip->viewForData(data[index]), cells[index]);
    EXPECT_EQ(strip->nativeAdForView(cells[index].get()), data[index]);
  }
  const auto stranger = OVAdDataModel::create();
  EXPECT_EQ(strip->indexForData(stranger), OVAdScrollView::kNotFound);
  EXPECT_FALSE(strip->viewForData(stranger));
  // A page index past the three cells must leave the cells in place.
  strip->loadPage(7);
  EXPECT_EQ(strip->count(), 3u);
}

TEST_F(OVAdScrollViewTest, ACellWithoutAProviderIsRefusedWithTheReason) {
  const auto strip = OVAdScrollView::create();
  strip->setData(dataOf(1));
  // The exception comes out of setFrame, because that is where the strip asks the provider for the
  // one cell.
  try {
    strip->setFrame(Rect(0, 0, 300, 200));
    FAIL() << "no exception";
  } catch (const platform::Exception& exception) {
    EXPECT_EQ(exception.name(), platform::kInternalInconsistencyException);
    EXPECT_EQ(exception.reason(), "No child view provider was created for this view.");
  }
  // Without data nothing asks for a cell.
  EXPECT_NO_THROW(OVAdScrollView::create()->setFrame(Rect(0, 0, 300, 200)));
}

TEST_F(OVAdScrollViewTest, LoadingCellsFadesTheOldOnesOutBeforeReplacingThem) {
  auto data = dataOf(2);
  int made = 0;
  // A local counter is needed because this strip is built through createWithCellData rather than
  // stripOf, and its animation stays on.
  const auto strip = OVAdScrollView::createWithCellData(data, [&made](const auto&, std::uint64_t) {
    ++made;
    return std::make_shared<RecordingCell>();
  });
  runMainQueue();
  EXPECT_EQ(made, 0) << "cells come once the fade has run";
  // Cells appear only after the clock passes 0.5 s and the main queue runs; the new cells then end
  // at full alpha.
  clock_->advance(0.5);
  runMainQueue();
  ASSERT_EQ(strip->count(), 2u);
  const auto old = strip->cellViews();
  EXPECT_DOUBLE_EQ(old[0]->alpha(), 1.0) << "faded in";

  strip->loadCells();
  // The old cells drop to alpha 0 at once but are still counted. They are replaced only after
  // another 0.5 s, when made reaches 4 and loading has ended.
  EXPECT_DOUBLE_EQ(old[0]->alpha(), 0.0);
  EXPECT_EQ(strip->count(), 2u);
  clock_->advance(0.5);
  runMainQueue();
  EXPECT_EQ(made, 4);
  EXPECT_FALSE(strip->isLoading());
  EXPECT_NE(strip->cellViews()[0], old[0]);
}

TEST_F(OVAdScrollViewTest, TouchesBesideThePagerGoToThePager) {
  const auto strip = stripOf(2);
  const auto container = strip->hitTestView();
  const auto pager = strip->scrollView();
  // Beside the 208-wide pager, on the container itself.
  EXPECT_EQ(container->hitTest({250, 100}, nullptr), pager);
  // On a cell the cell keeps the touch.
  EXPECT_EQ(container->hitTest({100, 100}, nullptr), strip->cellViews()[0]);
  // At x 250 the point is past the 208-wide pager but inside the 300-wide strip, so the container
  // hands the touch to the pager. At x 350 the point is outside the strip, so nothing takes it.
  EXPECT_FALSE(container->hitTest({350, 100}, nullptr));
}

// Forwards what the pager's delegate hears.
class RecordingScrollDelegate final : public OVAdScrollViewDelegate {
 public:
  // Counts scroll and settle callbacks, so the test can check that they were forwarded and how
  // often.
  void scrollViewDidScroll(platform::ScrollView&) override { ++scrolled; }
  void scrollViewDidEndDecelerating(platform::ScrollView&) override { ++settled; }
  int scrolled = 0;
  int settled = 0;
};

TEST_F(OVAdScrollViewTest, ScrollCallbacksReachTheDelegateAfterThePagerSlid) {
  const auto strip = stripOf(4);
  const auto delegate = std::make_shared<RecordingScrollDelegate>();
  strip->setDelegate(delegate);
  // A drag on the pager must reach the delegate: at least one scroll, exactly one end of
  // deceleration, and the pager slid right of x 0.
  strip->scrollView()->drag({300, 0}, {1, 0});
  EXPECT_GT(delegate->scrolled, 0);
  EXPECT_EQ(delegate->settled, 1);
  EXPECT_GT(strip->scrollView()->frame().origin.x, 0.0);
}

}  // namespace
}  // namespace plexora::testing

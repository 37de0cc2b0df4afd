// The platform's store sheet: the product's web page in the engine (a
// scriptable double here) as the user sees it, and the errors of parameters
// that name no product.
#include "platform/web/StoreProductSheet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/views/storepage/OVReliableStoreProductViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UITest.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewRendering.h"
#include "support/doubles/ScriptableWebView.h"

namespace plexora {
namespace {

using platform::Dictionary;
using platform::Value;

class StoreProductSheetTest : public platform::testing::UITest {
 protected:
  // The page address template is static state shared by all sheets. Resetting it to empty keeps
  // one test's address out of the next, and empty is the no-address case.
  void TearDown() override {
    platform::StoreProductSheet::setProductPageURLTemplate("");
    UITest::TearDown();
  }
  // Loads and answers what the sheet said, or none while it has not.
  std::optional<std::pair<bool, std::optional<platform::Error>>> load(
      const std::shared_ptr<platform::StoreProductSheet>& sheet, const Value& parameters) {
    // Shared so the completion can write after the call returns. It stays empty if the sheet has
    // not answered once the main queue has run.
    auto answer = std::make_shared<std::optional<std::pair<bool, std::optional<platform::Error>>>>();
    sheet->loadProductWithParameters(parameters, [answer](bool loaded, const std::optional<platform::Error>& error) {
      *answer = std::make_pair(loaded, error);
    });
    runMainQueue();
    return *answer;
  }

  std::vector<std::shared_ptr<testing::ScriptableWebView>> webViews_;
  // Records every web view a sheet makes into webViews_ for as long as the fixture lives.
  platform::ScopedWebViewMaker webViewMaker_ = testing::ScriptableWebView::install(webViews_);
};

TEST_F(StoreProductSheetTest, TheProductsPageLoadsInTheEngine) {
  // {id} is replaced by the product id. A string and an integer id give the same address, and
  // other keys such as "at" are left out of it.
  platform::StoreProductSheet::setProductPageURLTemplate("https://store.test/product/{id}?from=ad");
  for (const Value& identifier : {Value("123456"), Value(std::int64_t{123456})}) {
    webViews_.clear();
    const auto sheet = platform::StoreProductSheet::make();
    // No answer yet: the sheet waits for the engine to finish the page.
    EXPECT_FALSE(load(sheet, Value(Dictionary{{"id", identifier}, {"at", "token"}})).has_value());
    ASSERT_EQ(webViews_.size(), 1u);
    ASSERT_EQ(webViews_.front()->loads.size(), 1u);
    EXPECT_EQ(webViews_.front()->loads.front().baseURL, "https://store.test/product/123456?from=ad");
    webViews_.front()->finishLoad();
    // The engine's callbacks come on the main queue; the double's at once.
  }
}

// Drawn as on screen: the product's page fills the sheet below a bar whose
// Done stands out from it, whether the page began loading before the
// sheet's view was made or after.
TEST_F(StoreProductSheetTest, TheSheetDrawsTheProductsPageBelowItsDoneBar) {
  // The page is drawn in pure red, and page is that colour in 8-bit channels.
  constexpr platform::Color kPageColor{1.0, 0.0, 0.0, 1.0};
  const platform::Pixel page{255, 0, 0, 255};
  const platform::Pixel white{255, 255, 255, 255};
  platform::StoreProductSheet::setProductPageURLTemplate("data:text/html,<p>{id}</p>");
  for (const bool viewFirst : {false, true}) {
    SCOPED_TRACE(viewFirst ? "view made before the load" : "load before the view");
    webViews_.clear();
    const auto sheet = platform::StoreProductSheet::make();
    // Making the view before the load covers the path where the web view is created after the
    // sheet's view exists.
    if (viewFirst) sheet->view();
    sheet->loadProductWithParameters(Value(Dictionary{{"id", "42"}}),
                                     [](bool, const std::optional<platform::Error>&) {});
    ASSERT_EQ(webViews_.size(), 1u);
    const auto webView = webViews_.front();
    EXPECT_EQ(webView->loads.front().baseURL, "data:text/html,<p>42</p>");
    // Gives the engine an 8 by 8 red image as the page's drawn contents.
    webView->frame = platform::Image::create(8, 8, 1.0, kPageColor);
    webView->finishLoad();

    const auto root = sheet->view();
    const platform::Rect bounds = root->bounds();
    const auto picture = platform::renderView(*root, bounds, 1.0);
    ASSERT_TRUE(picture);
    const auto width = static_cast<std::uint32_t>(bounds.width());
    const auto height = static_cast<std::uint32_t>(bounds.height());
    // Samples just below the 44-point bar at the left edge, the centre, and the bottom-right
    // corner.
    for (const auto& [x, y] : {std::pair{0u, 44u}, std::pair{width / 2, height / 2}, std::pair{width - 1, height - 1}}) {
      EXPECT_EQ(picture->pixel(x, y), page) << "the page at " << x << ", " << y;
    }
    // The bar is drawn across the top, and its title in a colour of its own.
    const platform::Pixel bar = picture->pixel(width - 1, 2);
    EXPECT_NE(bar, white);
    EXPECT_NE(bar, page);
    // Row 43 is the bar's last row, so the bar runs the full 44 points.
    EXPECT_EQ(picture->pixel(width / 2, 43), bar);
    std::size_t titlePixels = 0;
    for (std::uint32_t y = 0; y < 44; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const platform::Pixel pixel = picture->pixel(x, y);
        // A pixel unlike the bar whose blue beats its red by more than 60 counts as part of the
        // Done title.
        if (pixel != bar && pixel.blue > pixel.red + 60) ++titlePixels;
      }
    }
    EXPECT_GT(titlePixels, 20u) << "the Done title is drawn";
    // The page is laid out at the sheet's size, at the screen's pixels.
    const double scale = platform::Screen::main()->scale();
    // The web view is sized in device pixels. At scale 2, a 320 by 480 sheet gives 640 by (480 -
    // 44) × 2 = 872.
    EXPECT_EQ(webView->frameWidth, static_cast<std::uint32_t>(bounds.width() * scale));
    EXPECT_EQ(webView->frameHeight, static_cast<std::uint32_t>((bounds.height() - 44) * scale));
  }
}

TEST_F(StoreProductSheetTest, ParametersThatNameNoProductFail) {
  platform::StoreProductSheet::setProductPageURLTemplate("https://store.test/product/{id}");
  // Each case fails: not a dictionary, no id, an id of the wrong type (bool, fractional, array),
  // an empty id, or one holding path or query characters.
  const Value cases[] = {
      Value("123"),
      Value(Dictionary{}),
      Value(Dictionary{{"id", true}}),
      Value(Dictionary{{"id", 12.5}}),
      Value(Dictionary{{"id", Value(platform::Array{Value("1")})}}),
      Value(Dictionary{{"id", ""}}),
      Value(Dictionary{{"id", "12/../admin"}}),
      Value(Dictionary{{"id", "12?x=1"}}),
  };
  for (const Value& parameters : cases) {
    const auto answer = load(platform::StoreProductSheet::make(), parameters);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->first);
    ASSERT_TRUE(answer->second.has_value());
    EXPECT_EQ(answer->second->code(), platform::kStoreProductSheetErrorInvalidParameters);
  }
  // Rejected parameters fail before any web view is made.
  EXPECT_TRUE(webViews_.empty());
}

TEST_F(StoreProductSheetTest, WithoutAPageAddressTheLoadFails) {
  // TearDown left the template empty, so the load fails with NoPageAddress.
  const auto answer = load(platform::StoreProductSheet::make(), Value(Dictionary{{"id", "123"}}));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->first);
  EXPECT_EQ(answer->second->code(), platform::kStoreProductSheetErrorNoPageAddress);
}

TEST_F(StoreProductSheetTest, APageLoadAndItsFailureReachTheCompletion) {
  platform::StoreProductSheet::setProductPageURLTemplate("https://store.test/{id}");
  auto answers = std::make_shared<std::vector<bool>>();
  const auto sheet = platform::StoreProductSheet::make();
  sheet->loadProductWithParameters(
      Value(Dictionary{{"id", "1"}}),
      [answers](bool loaded, const std::optional<platform::Error>&) { answers->push_back(loaded); });
  const auto failing = platform::StoreProductSheet::make();
  failing->loadProductWithParameters(
      Value(Dictionary{{"id", "2"}}),
      [answers](bool loaded, const std::optional<platform::Error>&) { answers->push_back(loaded); });
  ASSERT_EQ(webViews_.size(), 2u);
  webViews_[0]->finishLoad();
  webViews_[1]->failLoad(platform::Error(platform::kWebViewErrorDomain, 7), true);
  // Finishing the first view a second time must not call its completion again.
  webViews_[0]->finishLoad();
  // Answers come in the order the engine finished: the first sheet loaded, the second failed.
  EXPECT_EQ(*answers, (std::vector<bool>{true, false})) << "each completion runs once";
}

// The sheet rejects these parameters on the spot. All three attempts therefore fail within one
// queue run, and the reliable load ends with the sheet's error.
TEST_F(StoreProductSheetTest, ReliableLoadingOfParametersOfWrongTypesEndsWithTheSheetsError) {
  platform::StoreProductSheet::setProductPageURLTemplate("https://store.test/{id}");
  auto store = std::make_shared<OVReliableStoreProductViewController>();
  auto errors = std::make_shared<std::vector<std::optional<platform::Error>>>();
  store->reliablyLoadProductWithParameters(
      Value(Dictionary{{"id", Value(Dictionary{})}}),
      [errors](bool, const std::optional<platform::Error>& error) { errors->push_back(error); });
  runMainQueue();
  ASSERT_EQ(errors->size(), 1u) << "three failed attempts, without waiting for the pause or the timeout";
  EXPECT_EQ(store->loadAttemptCount(), 3);
  EXPECT_EQ(errors->front()->code(), platform::kStoreProductSheetErrorInvalidParameters);
}

}  // namespace
}  // namespace plexora

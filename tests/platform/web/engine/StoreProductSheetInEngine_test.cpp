// The store sheet in the real engine: the product's page, here a data: page
// of one colour, is what the user sees below the sheet's Done bar.
#include "platform/web/StoreProductSheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewRendering.h"
#include "web/engine/WebEngineTestSupport.h"

namespace plexora::platform {
namespace {

using testing::waitFor;

// <body style="margin:0;background:rgb(200,30,60)">{id}</body>, escaped.
constexpr const char* kProductPageTemplate =
    "data:text/html,%3Cbody%20style%3D%22margin%3A0%3Bbackground%3Argb(200%2C30%2C60)%22%3E{id}%3C%2Fbody%3E";
// Opaque version of the page template's body background, so a match means the page itself is
// showing.
constexpr Pixel kPageColor{200, 30, 60, 255};

class StoreProductSheetInEngineTest : public ::testing::Test {
 protected:
  // Resets the template after each test, so later tests do not inherit this data page.
  ~StoreProductSheetInEngineTest() override { StoreProductSheet::setProductPageURLTemplate(""); }
};

TEST_F(StoreProductSheetInEngineTest, TheProductsPageIsDrawnBelowTheDoneBar) {
  StoreProductSheet::setProductPageURLTemplate(kProductPageTemplate);
  const auto sheet = StoreProductSheet::make();
  const auto root = sheet->view();
  std::optional<bool> loaded;
  // The "id" parameter fills {id} in the template; the callback records whether the load
  // succeeded.
  sheet->loadProductWithParameters(Value(Dictionary{{"id", "42"}}),
                                   [&loaded](bool result, const std::optional<Error>&) { loaded = result; });
  ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
  ASSERT_TRUE(*loaded);

  const Rect bounds = root->bounds();
  // Rendering at scale 1.0 makes pixel coordinates equal the view's units. The sample column is
  // the middle, and the sample row is two pixels above the bottom edge.
  const auto middle = static_cast<std::uint32_t>(bounds.width() / 2);
  const auto low = static_cast<std::uint32_t>(bounds.height() - 2);
  std::shared_ptr<Image> picture;
  // Drawing can lag the load callback, so the view is rendered again until the bottom sample shows
  // the page.
  ASSERT_TRUE(waitFor([&] {
    picture = renderView(*root, bounds, 1.0);
    return picture && picture->pixel(middle, low) == kPageColor;
  })) << "the page never showed";
  EXPECT_EQ(picture->pixel(middle, static_cast<std::uint32_t>(bounds.height() / 2)), kPageColor);
  // Row 2 lies under the Done bar: it must be neither the page's colour nor plain white.
  EXPECT_NE(picture->pixel(middle, 2), kPageColor) << "the bar lies over the top";
  EXPECT_NE(picture->pixel(middle, 2), (Pixel{255, 255, 255, 255})) << "the bar is drawn";
}

}  // namespace
}  // namespace plexora::platform

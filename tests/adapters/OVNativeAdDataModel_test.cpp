/*
 * Tests how OVNativeAdDataModel reads native-ad JSON metadata: the validity rules, defaults for
 * missing or mistyped keys, numeric ranges, star ratings, image records, carousel cards, switches,
 * links and style. Metadata comes from kValidNativeAd, either as is or with one top-level key
 * replaced or removed by validNativeAdWith. Building a model also writes configuration, so every
 * test runs inside the fixture, which points the caches directory at a temporary directory for the
 * test's lifetime.
 */
#include "adapters/OVNativeAdDataModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "adapters/OVNativeAdMultiProductDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "plexora/OVAdImage.h"
#include "plexora/OVNativeAdViewAttributes.h"
#include "support/ParsedJson.h"
#include "support/TempDir.h"
#include "util/OVAdUtility.h"

namespace plexora {
namespace {

using platform::Value;

// The smallest metadata that passes isValid: a token, a title, a call to action and a cover image
// with a url.
constexpr const char* kValidNativeAd = R"({"ct":"ct-1","title":"Boots","call_to_action":"Shop",
  "image":{"url":"https://cdn.plexora.test/cover.jpg","width":1200,"height":628}})";

using testing::json;

// The valid ad with `key` set to the JSON `value` (or removed for none).
std::shared_ptr<OVNativeAdDataModel> validNativeAdWith(const std::string& key, const std::optional<std::string>& value) {
  Value data = json(kValidNativeAd);
  if (value) {
    data.set(key, json(*value));
  } else {
    data.erase(key);
  }
  return OVNativeAdDataModel::initWithMetadata(data);
}

// Making a model installs the feature configuration, which is saved in a
// caches directory of the test's own.
class OVNativeAdDataModelTest : public ::testing::Test {
 protected:
  OVNativeAdDataModelTest() { platform::setCachesDirectory(caches_.path().string()); }
  ~OVNativeAdDataModelTest() override {
    // Waits for queued work first, because the TempDir member is destroyed only after this body
    // runs. Any pending save therefore lands while the caches path still names that directory.
    platform::DispatchQueue::settle();
    platform::setCachesDirectory("");
  }

  testing::TempDir caches_;
};

TEST_F(OVNativeAdDataModelTest, ValidityNeedsTokenTitleCallToActionAndACoverWithALocation) {
  EXPECT_TRUE(OVNativeAdDataModel::initWithMetadata(json(kValidNativeAd))->isValid());
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  // The broken cases cover keys that are absent, empty, of the wrong type, and a cover given as a
  // bare string instead of a record.
  for (const Case& broken : {Case{"ct", std::nullopt}, Case{"title", std::nullopt}, Case{"title", R"("")"},
                             Case{"call_to_action", std::nullopt}, Case{"call_to_action", "[1]"},
                             Case{"image", std::nullopt}, Case{"image", R"({"url":""})"},
                             Case{"image", R"({"url":42})"}, Case{"image", R"("https://cdn.plexora.test/c.jpg")"}}) {
    EXPECT_FALSE(validNativeAdWith(broken.key, broken.value)->isValid())
        << broken.key << " = " << broken.value.value_or("(removed)");
  }
  // Nothing else is needed.
  EXPECT_TRUE(validNativeAdWith("icon", R"({"width":3})")->isValid());
  // A mistyped optional key such as a string star_rating does not make the ad invalid.
  EXPECT_TRUE(validNativeAdWith("star_rating", R"("five")")->isValid());
}

TEST_F(OVNativeAdDataModelTest, MissingOrMistypedKeysKeepTheirDefaults) {
  // No key here has a usable type. The string "yes" for manual_imp reads as false, and the text
  // "soon" leaves the delay at 4, whereas the string "1" for fully_clickable in a later test reads
  // as true.
  const auto model = OVNativeAdDataModel::initWithMetadata(json(R"({"title":null,"body":{"a":1},
    "manual_imp":"yes","snapshot_log_delay_second":"soon","carousel":"none","native_ui_config":[1]})"));
  EXPECT_FALSE(model->title());
  EXPECT_FALSE(model->body());
  EXPECT_FALSE(model->manualImpressionEnabled());
  EXPECT_EQ(model->snapshotDelayPostInSecond(), 4);
  EXPECT_EQ(model->snapshotCompressionQuality(), 0.0);
  EXPECT_EQ(model->adChoicesText(), "AdChoices");
  EXPECT_EQ(model->adViewAttributes(), nullptr);
  // videoAutoplayEnabled is an optional. EXPECT_FALSE here checks that it holds no value, not that
  // it holds false.
  EXPECT_FALSE(model->videoAutoplayEnabled()) << "unstated, not false";
  EXPECT_TRUE(model->multiProductAdContent().empty());
  EXPECT_EQ(model->starRating(), OVAdStarRating());
  // Metadata that is not a dictionary still yields a model, and that model is invalid.
  EXPECT_FALSE(OVNativeAdDataModel::initWithMetadata(Value("not a dictionary"))->isValid());
}

TEST_F(OVNativeAdDataModelTest, SnapshotQualityIsAPercentFromZeroToAHundred) {
  struct Case {
    const char* value;
    double quality;
  };
  // The value is a percentage divided by 100: 70 gives 0.7, and the text "55" gives 0.55. Anything
  // outside 0 to 100, such as 101, -1 or 1e300, falls back to 0.
  for (const Case& c : {Case{"100", 1.0}, Case{"70", 0.7}, Case{"0", 0.0}, Case{"101", 0.0}, Case{"-1", 0.0},
                        Case{R"("55")", 0.55}, Case{"1e300", 0.0}}) {
    EXPECT_DOUBLE_EQ(validNativeAdWith("snapshot_compress_quality", c.value)->snapshotCompressionQuality(), c.quality)
        << c.value;
  }
}

TEST_F(OVNativeAdDataModelTest, StarRatingIsReadOnlyFromADictionaryOfNumbers) {
  struct Case {
    const char* value;
    OVAdStarRating rating;
  };
  // Only a dictionary is read. Numeric text such as "3.5" converts, a missing or non-numeric part
  // becomes 0, and a bare number gives {0,0}. Negative values are kept as they are.
  for (const Case& c : {Case{R"({"value":4.5,"scale":5})", {4.5, 5}}, Case{R"({"value":"3.5"})", {3.5, 0}},
                        Case{R"({"value":"high","scale":[5]})", {0, 0}}, Case{"4.5", {0, 0}},
                        Case{R"({"value":-7,"scale":5})", {-7, 5}}}) {
    EXPECT_EQ(validNativeAdWith("star_rating", c.value)->starRating(), c.rating) << c.value;
  }
}

TEST_F(OVNativeAdDataModelTest, ImageRecordsNeedALocationAndKeepTheirRoleAndSize) {
  // The icon height "64" is text and still reads as 64. The cover width 99999999999 does not fit
  // in 32 bits and is clamped to 2147483647, while its missing height is 0.
  const auto model = OVNativeAdDataModel::initWithMetadata(json(R"({"ct":"ct-1",
    "icon":{"url":"https://cdn.plexora.test/icon.png","width":128,"height":"64"},
    "image":{"url":"https://cdn.plexora.test/cover.jpg","width":99999999999},
    "ad_choices_icon":{"width":20,"height":20}})"));
  ASSERT_TRUE(model->icon());
  EXPECT_EQ(model->icon()->type(), kOVAdImageTypeIcon);
  EXPECT_EQ(model->icon()->width(), 128);
  EXPECT_EQ(model->icon()->height(), 64);
  ASSERT_TRUE(model->image());
  EXPECT_EQ(model->image()->type(), kOVAdImageTypeCover);
  EXPECT_EQ(model->image()->width(), 2147483647) << "sizes are 32-bit";
  EXPECT_EQ(model->image()->height(), 0);
  EXPECT_EQ(model->adChoicesIcon(), nullptr) << "an ad-choices icon without a location makes no image";

  const auto withAdChoices =
      validNativeAdWith("ad_choices_icon", R"({"url":"https://cdn.plexora.test/ac.png","width":20,"height":20})");
  ASSERT_TRUE(withAdChoices->adChoicesIcon());
  EXPECT_EQ(withAdChoices->adChoicesIcon()->type(), kOVAdImageTypeOther);
  EXPECT_EQ(validNativeAdWith("icon", R"({"width":128})")->icon(), nullptr);
}

TEST_F(OVNativeAdDataModelTest, CarouselCardsSkipNonDictionariesKeepInvalidCardsAndCarryTheParentsToken) {
  // Of the five carousel entries, only the two dictionaries become cards. The string, the number
  // and the null are skipped, and the card without an image is kept even though it is invalid. The
  // parent's token "ct-1" replaces the card's own "own".
  const auto model = validNativeAdWith("carousel", R"(["card", {"title":"No image","ct":"own"},
    {"title":"Full","image":{"url":"https://cdn.plexora.test/1.jpg"},"ovad_command":"ovad://close"}, 7, null])");
  const auto& cards = model->multiProductAdContent();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]->title(), "No image");
  EXPECT_FALSE(cards[0]->isValid());
  EXPECT_TRUE(cards[1]->isValid());
  EXPECT_EQ(cards[1]->image()->type(), kOVAdImageTypeCover);
  EXPECT_EQ(cards[1]->commandURL()->absoluteString(), "ovad://close");
  for (const auto& card : cards) EXPECT_EQ(card->inlineClientToken(), "ct-1");

  // Without a parent token a card keeps its own.
  Value data = json(R"({"carousel":[{"ct":"own"}]})");
  EXPECT_EQ(OVNativeAdDataModel::initWithMetadata(data)->multiProductAdContent()[0]->inlineClientToken(), "own");
}

TEST_F(OVNativeAdDataModelTest, SwitchesLinksAndStyleAreRead) {
  // Switches accept 1, true and "1" alike.
  const auto model = OVNativeAdDataModel::initWithMetadata(json(R"({"ct":"ct-1","manual_imp":1,
    "enable_view_log":1,"enable_snapshot_log":true,"snapshot_log_delay_second":2,"fully_clickable":"1",
    "video_url":"https://cdn.plexora.test/v.mp4","video_autoplay_enabled":false,
    "ad_choices_link_url":"https://www.plexora.test/ac","ad_choices_text":"Why this ad",
    "ovad_command":"ovad://open_link?url=x","native_ui_config":{"title_text_color":"#FF8000"}})"));
  EXPECT_TRUE(model->manualImpressionEnabled());
  EXPECT_TRUE(model->viewJSONLoggingEnabled());
  EXPECT_TRUE(model->viewSnapshotLoggingEnabled());
  EXPECT_EQ(model->snapshotDelayPostInSecond(), 2);
  EXPECT_TRUE(model->fullyClickable());
  EXPECT_EQ(model->videoURL()->absoluteString(), "https://cdn.plexora.test/v.mp4");
  EXPECT_EQ(model->videoAutoplayEnabled(), std::optional<bool>(false));
  EXPECT_EQ(model->adChoicesLinkURL()->absoluteString(), "https://www.plexora.test/ac");
  EXPECT_EQ(model->adChoicesText(), "Why this ad");
  EXPECT_EQ(model->commandURL()->absoluteString(), "ovad://open_link?url=x");
  ASSERT_TRUE(model->adViewAttributes());
  // "#FF8000" reads as hex pairs scaled by 255, so FF gives 1.0, 80 gives 128/255 and 00 gives 0.
  // Alpha is set to 1.0.
  EXPECT_EQ(model->adViewAttributes()->titleColor, (platform::Color{1.0, 128.0 / 255.0, 0.0, 1.0}));
  EXPECT_EQ(validNativeAdWith("native_ui_config", "{}")->adViewAttributes(), nullptr) << "an empty style makes none";
}

TEST_F(OVNativeAdDataModelTest, MegabytesOfTextAreKeptWhole) {
  // The title is 4 MiB, that is 4194304 characters, and is checked for length so that no
  // truncation goes unnoticed.
  const std::string title(4 * 1024 * 1024, 'x');
  Value data = json(kValidNativeAd);
  data.set("title", title);
  const auto model = OVNativeAdDataModel::initWithMetadata(data);
  EXPECT_EQ(model->title()->size(), title.size());
  EXPECT_TRUE(model->isValid());
}

}  // namespace
}  // namespace plexora

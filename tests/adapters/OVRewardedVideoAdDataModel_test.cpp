/*
 * Tests how OVRewardedVideoAdDataModel reads rewarded-video JSON metadata: validity, defaults, the
 * compression-quality range, flat keys, image records, and replacing the shared configuration.
 * validRewardedAdWith builds a model from kValidRewardedAd with one top-level key replaced or
 * removed. The fixture gives each test its own caches directory. On teardown it waits for queued
 * work and empties the shared configuration, so no test's configuration reaches the next one.
 */
#include "adapters/OVRewardedVideoAdDataModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "plexora/OVAdImage.h"
#include "support/ParsedJson.h"
#include "support/TempDir.h"
#include "util/OVAdConfigManager.h"
#include "util/OVAdUtility.h"

namespace plexora {
namespace {

using platform::Value;

// The smallest metadata that passes isValid: a token and a video location.
constexpr const char* kValidRewardedAd = R"({"ct":"ct-1","video_url":"http://127.0.0.1/video.mp4"})";

using testing::json;

std::shared_ptr<OVRewardedVideoAdDataModel> validRewardedAdWith(const std::string& key, const std::optional<std::string>& value) {
  Value data = json(kValidRewardedAd);
  if (value) {
    data.set(key, json(*value));
  } else {
    data.erase(key);
  }
  return OVRewardedVideoAdDataModel::initWithMetadata(data);
}

// Making a model may install and save a configuration: it goes to a caches
// directory of the test's own.
class OVRewardedVideoAdDataModelTest : public ::testing::Test {
 protected:
  OVRewardedVideoAdDataModelTest() { platform::setCachesDirectory(caches_.path().string()); }
  ~OVRewardedVideoAdDataModelTest() override {
    platform::DispatchQueue::settle();
    // The configuration manager is a shared instance that outlives each test. Loading an empty
    // dictionary here stops one test's configuration from leaking into the next.
    OVAdConfigManager::sharedManager()->loadConfigurationFromDictionary(platform::Dictionary{});
    platform::setCachesDirectory("");
  }

  testing::TempDir caches_;
};

TEST_F(OVRewardedVideoAdDataModelTest, ValidityNeedsTheTokenAndAVideoLocation) {
  EXPECT_TRUE(OVRewardedVideoAdDataModel::initWithMetadata(json(kValidRewardedAd))->isValid());
  // A video location that is absent, empty or a number all count as missing.
  EXPECT_FALSE(validRewardedAdWith("video_url", std::nullopt)->isValid());
  EXPECT_FALSE(validRewardedAdWith("video_url", R"("")")->isValid());
  EXPECT_FALSE(validRewardedAdWith("video_url", "12")->isValid());
  EXPECT_FALSE(validRewardedAdWith("ct", std::nullopt)->isValid());
  // A null Value yields no model at all, not an invalid one.
  EXPECT_EQ(OVRewardedVideoAdDataModel::initWithMetadata(Value()), nullptr);
}

TEST_F(OVRewardedVideoAdDataModelTest, DefaultsOfAbsentKeys) {
  const auto model = OVRewardedVideoAdDataModel::initWithMetadata(json(kValidRewardedAd));
  EXPECT_EQ(model->adChoicesText(), "AdChoices");
  // Here autoplay defaults to true as a plain bool, unlike the native model's optional.
  EXPECT_TRUE(model->videoAutoplayEnabled());
  EXPECT_FALSE(model->fullyClickable());
  EXPECT_EQ(model->snapshotDelayPostInSecond(), 4);
  EXPECT_EQ(model->snapshotCompressionQuality(), 0.0);
  EXPECT_FALSE(model->skippableSeconds().has_value());
  EXPECT_EQ(model->starRating(), (OVAdStarRating{0.0, 0}));
  EXPECT_EQ(model->image(), nullptr);
  EXPECT_EQ(model->adChoicesIcon(), nullptr);
  EXPECT_FALSE(model->markup().has_value());
}

TEST_F(OVRewardedVideoAdDataModelTest, CompressionQualityIsAPercentWithinZeroToHundred) {
  const struct {
    const char* value;
    double quality;
  } cases[] = {{"85", 0.85}, {"0", 0.0}, {"100", 1.0}, {"150", 0.0}, {"-1", 0.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(validRewardedAdWith("snapshot_compress_quality", c.value)->snapshotCompressionQuality(), c.quality)
        << c.value;
  }
}

TEST_F(OVRewardedVideoAdDataModelTest, ReadsTheFlatKeys) {
  // The json delimiter is needed because "go()" contains a close parenthesis followed by a quote,
  // which would end a plain raw string early.
  Value data = json(R"json({"ct":"ct-1","video_url":"http://127.0.0.1/v.mp4","title":"T","body":"B",
    "call_to_action":"Install","star_rating":{"value":4.5,"scale":5},"icon":{"url":"http://127.0.0.1/i.png"},
    "image":{"url":"http://127.0.0.1/c.jpg","width":640,"height":360},"skippable_seconds":5,
    "end_card_markup":"<p>end</p>","activation_command":"go()","context_switch":"restart",
    "video_autoplay_enabled":false,"fully_clickable":true,"ovad_command":"ovad://click"})json");
  const auto model = OVRewardedVideoAdDataModel::initWithMetadata(data);
  EXPECT_EQ(model->title(), "T");
  EXPECT_EQ(model->body(), "B");
  EXPECT_EQ(model->callToAction(), "Install");
  EXPECT_EQ(model->starRating(), (OVAdStarRating{4.5, 5}));
  ASSERT_TRUE(model->iconURL().has_value());
  EXPECT_EQ(model->iconURL()->absoluteString(), "http://127.0.0.1/i.png");
  ASSERT_NE(model->image(), nullptr);
  EXPECT_EQ(model->image()->width(), 640);
  EXPECT_EQ(model->image()->type(), kOVAdImageTypeCover);
  EXPECT_EQ(model->skippableSeconds(), 5.0);
  EXPECT_EQ(model->markup(), "<p>end</p>");
  EXPECT_EQ(model->activationCommand(), "go()");
  EXPECT_EQ(model->contextSwitch(), "restart");
  EXPECT_FALSE(model->videoAutoplayEnabled());
  EXPECT_TRUE(model->fullyClickable());
  ASSERT_TRUE(model->commandURL().has_value());
  EXPECT_EQ(model->commandURL()->scheme(), "ovad");
  // The model keeps the metadata it was given, unchanged.
  EXPECT_EQ(model->metadata(), data);
}

TEST_F(OVRewardedVideoAdDataModelTest, ImagesWithoutALocation) {
  // A cover without a url produces no image. An ad-choices icon without a url is kept instead,
  // with no url and its size intact.
  EXPECT_EQ(validRewardedAdWith("image", R"({"width":10,"height":10})")->image(), nullptr);
  const auto icon = validRewardedAdWith("ad_choices_icon", R"({"width":16,"height":16})")->adChoicesIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->url().has_value());
  EXPECT_EQ(icon->width(), 16);
}

TEST_F(OVRewardedVideoAdDataModelTest, FeatureConfigurationAsJSONTextReplacesTheConfiguration) {
  auto manager = OVAdConfigManager::sharedManager();
  manager->loadConfigurationFromDictionary(json(R"({"old_key":1})"));
  // The configuration arrives as JSON text inside a string. Once parsed, it replaces the whole
  // configuration, so old_key disappears.
  validRewardedAdWith("feature_config", R"("{\"visible_area_percentage\": 80}")");
  EXPECT_FALSE(manager->objectForKeyedSubscript("old_key").has_value());
  EXPECT_EQ(manager->objectForKeyedSubscript("visible_area_percentage"), Value(80));

  // Text that does not parse leaves the current configuration as it was.
  validRewardedAdWith("feature_config", R"("{\"visible_area")");
  EXPECT_EQ(manager->objectForKeyedSubscript("visible_area_percentage"), Value(80));
}

}  // namespace
}  // namespace plexora

// The adapter registry: which class serves a network identifier and
// placement type, and which classes it refuses.
#include "adapters/OVAdAdapterManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/OVAdAdapterManagerClassTable.h"
#include "support/doubles/FakeDisplayAdAdapter.h"

namespace plexora {
namespace {

using testing::FakeDisplayAdAdapter;
using Strings = std::vector<std::string>;

// Ordered by placement type 1 to 5, so index type − 1 gives a type's own class: type 3 gives index
// 2, "OVPXNativeAdAdapter".
const Strings kBuiltInClassNames = {"OVPXBannerAdAdapter", "OVPXInterstitialAdAdapter", "OVPXNativeAdAdapter",
                                    "OVPXRewardedVideoAdAdapter", "OVPXInstreamAdAdapter"};

// Linked under an adapter's name but no adapter.
struct NonAdapterClass {};

// Registers fakes and non-adapters under chosen class names for one test. TearDown removes the
// non-adapter names.
class OVAdAdapterManagerTest : public ::testing::Test {
 protected:
  // Registers a fake under `className` until the test ends.
  void link(const std::string& className) { installations_.push_back(FakeDisplayAdAdapter::install(className, made_)); }

  // Registers a class that is no adapter under `className` until the test
  // ends.
  void linkNonAdapter(const std::string& className) {
    // Refuses a name already in the class table, so TearDown never removes a class this fixture
    // did not add. On failure the ASSERT returns early and the name is not recorded.
    ASSERT_EQ(OVAdAdapterClassTable::classNamed(className), nullptr);
    OVAdAdapterClassTable::registerClass<NonAdapterClass>(className);
    nonAdapters_.push_back(className);
  }

  // Links a fake for each of the five built-in class names, in placement-type order.
  void linkBuiltIns() {
    for (const auto& name : kBuiltInClassNames) {
      link(name);
    }
  }

  // Removes only the non-adapter names this test added, listed in nonAdapters_.
  void TearDown() override {
    for (const auto& name : nonAdapters_) {
      OVAdAdapterClassTable::unregisterClass(name);
    }
  }

  // Shared record handed to every installed fake. It lets a test see how many adapters were
  // constructed and which ones.
  std::shared_ptr<FakeDisplayAdAdapter::Made> made_ = std::make_shared<FakeDisplayAdAdapter::Made>();

 private:
  // The installations made by link().
  std::vector<std::unique_ptr<FakeDisplayAdAdapter::Installation>> installations_;
  // Names to unregister in TearDown.
  Strings nonAdapters_;
};

TEST_F(OVAdAdapterManagerTest, RegisteredAdaptersAreTheFourNetworksInOrder) {
  // Registry order is fixed: PX, ADMOB, INMOBI, YAHOO.
  EXPECT_EQ(OVAdAdapterManager::registeredAdapters(), (Strings{"PX", "ADMOB", "INMOBI", "YAHOO"}));
}

// Builds "OV" + identifier + the placement type's word + "AdAdapter", with the identifier left
// exactly as given. So "admob" gives "OVadmobBannerAdAdapter" and "" gives
// "OVInterstitialAdAdapter". Types 0, 6 and −1 give no name.
TEST_F(OVAdAdapterManagerTest, ClassNamesFollowThePlacementTypesPatternWithTheIdentifierAsItStands) {
  struct Case {
    std::string adapterId;
    std::int64_t placementType;
    std::optional<std::string> className;
  };
  const std::vector<Case> cases = {
      {"ADMOB", 1, "OVADMOBBannerAdAdapter"},
      {"ADMOB", 2, "OVADMOBInterstitialAdAdapter"},
      {"INMOBI", 3, "OVINMOBINativeAdAdapter"},
      {"YAHOO", 4, "OVYAHOORewardedVideoAdAdapter"},
      {"PX", 5, "OVPXInstreamAdAdapter"},
      {"admob", 1, "OVadmobBannerAdAdapter"},
      {"", 2, "OVInterstitialAdAdapter"},
      {"ADMOB", 0, std::nullopt},
      {"ADMOB", 6, std::nullopt},
      {"ADMOB", -1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OVAdAdapterManager::classNameForId(c.adapterId, c.placementType), c.className)
        << c.adapterId << " type " << c.placementType;
  }
}

// For each type 1 to 5 the map holds only PX and that type's class name.
TEST_F(OVAdAdapterManagerTest, BuiltInClassesNameTheOwnAdapterForTypesOneToFiveOnly) {
  for (std::int64_t type = 1; type <= 5; ++type) {
    EXPECT_EQ(OVAdAdapterManager::builtInClassesForPlacementType(type),
              (std::map<std::string, std::string>{{"PX", kBuiltInClassNames[type - 1]}}))
        << "type " << type;
  }
  // Types outside 1 to 5 give an empty map.
  EXPECT_TRUE(OVAdAdapterManager::builtInClassesForPlacementType(0).empty());
  EXPECT_TRUE(OVAdAdapterManager::builtInClassesForPlacementType(6).empty());
}

TEST_F(OVAdAdapterManagerTest, TheOwnNativeAdapterIsFoundForTypeThreeAndNothingForTypeSix) {
  // classForId finds only linked classes, so the fakes go in first.
  linkBuiltIns();
  const auto nativeClass = OVAdAdapterManager::classForId("PX", 3);
  ASSERT_NE(nativeClass, nullptr);
  EXPECT_EQ(nativeClass->name(), "OVPXNativeAdAdapter");
  // Type 6 is outside 1 to 5, so no class name is formed and nothing is found. Type 0 fares the
  // same below.
  EXPECT_EQ(OVAdAdapterManager::classForId("PX", 6), nullptr);
  EXPECT_EQ(OVAdAdapterManager::classForId("PX", 0), nullptr);
}

// Links nothing first, so the five built-in adapters must already be in the class table as the
// test binary stands.
TEST_F(OVAdAdapterManagerTest, EveryOwnAdapterIsLinkedIn) {
  struct Linked {
    std::int64_t placementType;
    const char* className;
    std::optional<std::string> network;  // the in-stream adapter names none
  };
  for (const Linked& linked :
       {Linked{1, "OVPXBannerAdAdapter", "PX"}, Linked{2, "OVPXInterstitialAdAdapter", "PX"},
        Linked{3, "OVPXNativeAdAdapter", "PX"}, Linked{4, "OVPXRewardedVideoAdAdapter", "PX"},
        Linked{5, "OVPXInstreamAdAdapter", std::nullopt}}) {
    const auto adapterClass = OVAdAdapterManager::classForId("PX", linked.placementType);
    ASSERT_NE(adapterClass, nullptr) << linked.className;
    EXPECT_EQ(adapterClass->name(), linked.className);
    // Builds a real instance and checks its class name and network.
    const auto adapter = OVAdAdapterManager::adapterInstanceForId("PX", linked.placementType);
    ASSERT_NE(adapter, nullptr) << linked.className;
    EXPECT_EQ(adapter->className(), linked.className);
    // Types 1 to 4 report "PX"; the type-5 adapter reports none.
    EXPECT_EQ(adapter->getAdNetwork(), linked.network);
    EXPECT_EQ(OVAdAdapterManager::availableAdaptersForPlacementType(linked.placementType), Strings{"PX"});
  }
}

TEST_F(OVAdAdapterManagerTest, AnOutsideClassIsFoundOnlyWhenLinkedAndDerivedFromTheBase) {
  EXPECT_EQ(OVAdAdapterManager::classForId("ADMOB", 2), nullptr) << "not linked";

  // The ADMOB interstitial name now resolves to a class that is not an adapter.
  linkNonAdapter("OVADMOBInterstitialAdAdapter");
  EXPECT_NE(OVAdAdapterClassTable::classNamed("OVADMOBInterstitialAdAdapter"), nullptr);
  // The table finds the name, but classForId still returns null because the class does not derive
  // from the adapter base.
  EXPECT_EQ(OVAdAdapterManager::classForId("ADMOB", 2), nullptr) << "linked but no adapter";
  EXPECT_EQ(OVAdAdapterManager::adapterInstanceForId("ADMOB", 2), nullptr);
  // A rejected class is not offered, so only PX remains.
  EXPECT_EQ(OVAdAdapterManager::availableAdaptersForPlacementType(2), Strings{"PX"}) << "the own one only";

  // Once a real fake adapter is linked under the same name, the lookup succeeds.
  link("OVADMOBInterstitialAdAdapter");
  const auto interstitialClass = OVAdAdapterManager::classForId("ADMOB", 2);
  ASSERT_NE(interstitialClass, nullptr);
  EXPECT_EQ(interstitialClass->name(), "OVADMOBInterstitialAdAdapter");
  // Linking one placement type's class does not make the same network's other types available.
  EXPECT_EQ(OVAdAdapterManager::classForId("ADMOB", 1), nullptr) << "only the interstitial class is linked";
}

TEST_F(OVAdAdapterManagerTest, AnIdentifierOutsideTheRegistryIsStillLookedUpByItsName) {
  // ACME is not in the registry, yet classForId still forms "OVACMEBannerAdAdapter" and finds it.
  link("OVACMEBannerAdAdapter");
  const auto bannerClass = OVAdAdapterManager::classForId("ACME", 1);
  ASSERT_NE(bannerClass, nullptr);
  EXPECT_EQ(bannerClass->name(), "OVACMEBannerAdAdapter");
  // The offered list comes only from registered identifiers, so ACME is left out.
  EXPECT_EQ(OVAdAdapterManager::availableAdaptersForPlacementType(1), Strings{"PX"})
      << "only registered identifiers are offered";
}

TEST_F(OVAdAdapterManagerTest, AvailableAdaptersAreTheOwnOnesForTypesOneToFiveWithNoOutsideAdapterLinked) {
  linkBuiltIns();
  for (std::int64_t type = 1; type <= 5; ++type) {
    EXPECT_EQ(OVAdAdapterManager::availableAdaptersForPlacementType(type), Strings{"PX"}) << "type " << type;
  }
  // Types 0 and 6 get no adapters at all.
  EXPECT_TRUE(OVAdAdapterManager::availableAdaptersForPlacementType(0).empty());
  EXPECT_TRUE(OVAdAdapterManager::availableAdaptersForPlacementType(6).empty());
}

TEST_F(OVAdAdapterManagerTest, AvailableAdaptersFollowTheRegistryOrderNotTheLinkOrder) {
  linkBuiltIns();
  // YAHOO is linked before ADMOB, to show that link order does not decide the list.
  link("OVYAHOONativeAdAdapter");
  link("OVADMOBNativeAdAdapter");
  // The INMOBI native name holds a non-adapter, so INMOBI must be left out.
  linkNonAdapter("OVINMOBINativeAdAdapter");
  // The list follows the registry order PX, ADMOB, INMOBI, YAHOO, without INMOBI. Banner type 1
  // still offers only PX.
  EXPECT_EQ(OVAdAdapterManager::availableAdaptersForPlacementType(3), (Strings{"PX", "ADMOB", "YAHOO"}));
  EXPECT_EQ(OVAdAdapterManager::availableAdaptersForPlacementType(1), Strings{"PX"});
}

TEST_F(OVAdAdapterManagerTest, AnInstanceIsANewAdapterOfTheFoundClassWithoutADelegate) {
  link("OVADMOBBannerAdAdapter");
  const auto first = OVAdAdapterManager::adapterInstanceForId("ADMOB", 1);
  const auto second = OVAdAdapterManager::adapterInstanceForId("ADMOB", 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each call builds a new adapter, so the two pointers differ.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->delegate(), nullptr);
  // The shared record saw exactly two constructions, and the first one recorded is the first
  // instance returned.
  ASSERT_EQ(made_->adapters.size(), 2u);
  EXPECT_EQ(made_->adapters[0], first);
}

}  // namespace
}  // namespace plexora

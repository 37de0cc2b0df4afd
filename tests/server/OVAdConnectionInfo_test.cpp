/*
 * Checks how connection info derives a connection type, a category, a cellular name and a
 * reachability status from the reachability flags and radio technology in a fake device profile.
 * Each test installs the fake through a scoped provider and rewrites the profile with connect
 * before calling the static queries, so every query reads whatever profile was set last.
 */
#include "server/OVAdConnectionInfo.h"

#include <gtest/gtest.h>

#include "platform/device/NetworkReachability.h"
#include "util/FakeDeviceProvider.h"

namespace plexora {
namespace {

class OVAdConnectionInfoTest : public ::testing::Test {
 protected:
  // Either value may be nullopt: no flags means they could not be read, and no technology means no
  // radio is reported.
  void connect(std::optional<std::uint32_t> flags, std::optional<std::string> technology) {
    provider_->updateProfile([&](platform::DeviceProfile& profile) {
      profile.reachabilityFlags = flags;
      profile.radioAccessTechnology = technology;
    });
  }

  std::shared_ptr<testing::FakeDeviceProvider> provider_ = std::make_shared<testing::FakeDeviceProvider>();
  // Declared after provider_, so the fake exists before it is installed; the installation lasts as
  // long as the fixture.
  platform::ScopedDeviceProvider scopedProvider_{provider_};
};

// Reachable over the cellular network: only with both flags does the radio technology decide the
// type.
constexpr std::uint32_t kCellular = platform::kReachabilityFlagReachable | platform::kReachabilityFlagIsWWAN;

// Reachable without the cellular flag is wifi, type 1, whatever radio is reported. On cellular the
// technology name picks the type, and a bare name without the system prefix matches as well; an
// unlisted name, a missing radio, zero flags or unreadable flags all give 0.
TEST_F(OVAdConnectionInfoTest, CurrentConnectionTypeAndCategory) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> flags;
    std::optional<std::string> technology;
    std::int64_t type;
    std::int64_t category;
  } cases[] = {
      {"wifi", platform::kReachabilityFlagReachable, std::nullopt, 1, 1},
      {"wifi ignores the radio", platform::kReachabilityFlagReachable, "CTRadioAccessTechnologyLTE", 1, 1},
      {"LTE", kCellular, "CTRadioAccessTechnologyLTE", 12, 4},
      {"HSDPA", kCellular, "CTRadioAccessTechnologyHSDPA", 5, 3},
      {"Edge", kCellular, "CTRadioAccessTechnologyEdge", 3, 2},
      {"GPRS", kCellular, "CTRadioAccessTechnologyGPRS", 2, 2},
      {"WCDMA", kCellular, "CTRadioAccessTechnologyWCDMA", 4, 2},
      {"HSUPA", kCellular, "CTRadioAccessTechnologyHSUPA", 6, 3},
      {"CDMA1x", kCellular, "CTRadioAccessTechnologyCDMA1x", 7, 3},
      {"EV-DO 0", kCellular, "CTRadioAccessTechnologyCDMAEVDORev0", 8, 3},
      {"EV-DO A", kCellular, "CTRadioAccessTechnologyCDMAEVDORevA", 9, 3},
      {"EV-DO B", kCellular, "CTRadioAccessTechnologyCDMAEVDORevB", 10, 3},
      {"eHRPD", kCellular, "CTRadioAccessTechnologyeHRPD", 11, 3},
      {"bare name", kCellular, "LTE", 12, 4},
      {"unlisted technology", kCellular, "CTRadioAccessTechnologyNRNSA", 0, 0},
      {"cellular without a radio", kCellular, std::nullopt, 0, 0},
      {"no network", 0u, "CTRadioAccessTechnologyLTE", 0, 0},
      {"flags unreadable", std::nullopt, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    connect(c.flags, c.technology);
    EXPECT_EQ(OVAdConnectionInfo::currentConnection(), c.type) << c.name;
    EXPECT_EQ(OVAdConnectionInfo::currentConnectionCategory(), c.category) << c.name;
  }
}

TEST_F(OVAdConnectionInfoTest, CellularConnectionNameLosesTheSystemPrefix) {
  // The name loses the system prefix, and is absent when no radio is known.
  connect(kCellular, "CTRadioAccessTechnologyLTE");
  EXPECT_EQ(OVAdConnectionInfo::currentCellularConnection(), "LTE");
  connect(kCellular, std::nullopt);
  EXPECT_FALSE(OVAdConnectionInfo::currentCellularConnection());
}

TEST_F(OVAdConnectionInfoTest, TheFirstListedTechnologyTheTextContainsWins) {
  // GPRS wins though LTE comes first in the text, so the order of the searched list decides, not
  // the position in the text; matching is case-sensitive, so lte gives 0.
  EXPECT_EQ(OVAdConnectionInfo::typeFromString("LTE+GPRS"), 2);
  EXPECT_EQ(OVAdConnectionInfo::typeFromString("lte"), 0);
  EXPECT_EQ(OVAdConnectionInfo::typeFromString(""), 0);
  EXPECT_EQ(OVAdConnectionInfo::typeFromString(std::nullopt), 0);
}

TEST_F(OVAdConnectionInfoTest, CategoryOfEveryType) {
  // Indexed by type: 0 gives 0, 1 gives 1, 2 to 4 give 2, 5 to 11 give 3 and 12 gives 4; anything
  // outside 0 to 12 gives 0.
  const std::int64_t categories[] = {0, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4};
  for (std::int64_t type = 0; type <= 12; ++type) {
    EXPECT_EQ(OVAdConnectionInfo::categoryForType(type), categories[type]) << type;
  }
  EXPECT_EQ(OVAdConnectionInfo::categoryForType(-1), 0);
  EXPECT_EQ(OVAdConnectionInfo::categoryForType(13), 0);
}

// Not reachable gives 0 whatever else is set, and reachable cellular gives 2 even when a
// connection is required. Otherwise a required connection gives 0 unless it starts on traffic or
// on demand without needing the user: reachable|required|onDemand gives 1, adding
// interventionRequired makes it 0. Intervention alone, with no connection required, changes
// nothing.
TEST_F(OVAdConnectionInfoTest, ReachabilityStatusOfFlags) {
  const std::uint32_t reachable = platform::kReachabilityFlagReachable;
  const std::uint32_t required = platform::kReachabilityFlagConnectionRequired;
  const struct {
    const char* name;
    std::uint32_t flags;
    std::uint64_t status;
  } cases[] = {
      {"nothing", 0u, 0},
      {"cellular flag alone", platform::kReachabilityFlagIsWWAN, 0},
      {"reachable", reachable, 1},
      {"reachable cellular", reachable | platform::kReachabilityFlagIsWWAN, 2},
      {"cellular needing a connection", reachable | platform::kReachabilityFlagIsWWAN | required, 2},
      {"connection required", reachable | required, 0},
      {"on traffic", reachable | required | platform::kReachabilityFlagConnectionOnTraffic, 1},
      {"on demand", reachable | required | platform::kReachabilityFlagConnectionOnDemand, 1},
      {"on demand needing the user",
       reachable | required | platform::kReachabilityFlagConnectionOnDemand |
           platform::kReachabilityFlagInterventionRequired,
       0},
      {"on traffic needing the user but no connection required",
       reachable | platform::kReachabilityFlagConnectionOnTraffic | platform::kReachabilityFlagInterventionRequired, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OVAdConnectionInfo::statusForReachabilityFlags(c.flags), c.status) << c.name;
    // The same flags read through the device profile must give the same status; unreadable flags
    // give 0.
    connect(c.flags, std::nullopt);
    EXPECT_EQ(OVAdConnectionInfo::currentReachabilityStatus(), c.status) << c.name;
  }
  connect(std::nullopt, std::nullopt);
  EXPECT_EQ(OVAdConnectionInfo::currentReachabilityStatus(), 0u);
}

}  // namespace
}  // namespace plexora

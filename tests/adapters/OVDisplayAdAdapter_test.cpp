// The display-ad adapter base: the operations a subclass must override
// raise, naming the subclass; the others do nothing; the delegate is held
// weakly.
#include "adapters/OVDisplayAdAdapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Exception.h"
#include "support/doubles/FakeDisplayAdAdapter.h"

namespace plexora {
namespace {

using platform::Dictionary;

// Overrides nothing, like an outside adapter that forgot its operations.
class OVTESTBannerAdAdapter : public OVDisplayAdAdapter {
 public:
  using OVDisplayAdAdapter::OVDisplayAdAdapter;
};

namespace nested {
// Declared inside a namespace and as a template so that className() can be checked for dropping
// both the namespace and the template argument list.
template <typename T>
class OVTESTTemplateAdAdapter : public OVDisplayAdAdapter {};
}  // namespace nested

// Records every report it receives. Each callback appends the sending adapter to reports, so the
// vector's size equals the number of reports delivered. The click URL, the player-handles flag and
// the last error code are also kept for later checks.
class RecordingDisplayDelegate : public OVDisplayAdAdapterDelegate {
 public:
  void adapterDidClick(const std::shared_ptr<OVDisplayAdAdapter>& adapter, const std::optional<platform::URL>& url,
                       bool playerHandles) override {
    reports.push_back(adapter);
    clickURL = url;
    clickPlayerHandles = playerHandles;
  }
  void adapterDidLoad(const std::shared_ptr<OVDisplayAdAdapter>& adapter) override { reports.push_back(adapter); }
  void adapter(const std::shared_ptr<OVDisplayAdAdapter>& adapter, const platform::Error& error) override {
    reports.push_back(adapter);
    errorCode = error.code();
  }
  void adapterWillLogImpression(const std::shared_ptr<OVDisplayAdAdapter>& adapter) override {
    reports.push_back(adapter);
  }

  std::vector<std::shared_ptr<OVDisplayAdAdapter>> reports;
  std::optional<platform::URL> clickURL;
  bool clickPlayerHandles = false;
  std::int64_t errorCode = 0;
};

// Pairs the operation name expected inside the exception reason with a call that triggers that
// operation on any adapter.
struct RaisingCase {
  const char* operation;
  std::function<void(OVDisplayAdAdapter&)> call;
};

// Built once as a function-local static. Both startAdFromRootViewController overloads expect the
// same name, so the reason text does not tell the two overloads apart. Null and empty arguments
// are enough because only the raise is checked.
const std::vector<RaisingCase>& raisingCases() {
  static const std::vector<RaisingCase> cases = {
      {"loadAdData",
       [](OVDisplayAdAdapter& adapter) { adapter.loadAdData({}, kOVAdSize320x50, 1, "placement", nullptr, nullptr); }},
      {"startAdFromRootViewController",
       [](OVDisplayAdAdapter& adapter) { adapter.startAdFromRootViewController(nullptr); }},
      {"startAdFromRootViewController",
       [](OVDisplayAdAdapter& adapter) { adapter.startAdFromRootViewController(nullptr, false); }},
      {"onImpressionWithExtraData", [](OVDisplayAdAdapter& adapter) { adapter.onImpressionWithExtraData({}, {}); }},
      {"onClickForViewController", [](OVDisplayAdAdapter& adapter) { adapter.onClickForViewController(nullptr, {}); }},
  };
  return cases;
}

// Runs every case against one adapter. ADD_FAILURE is non-fatal, so one operation that does not
// raise does not stop the others from being checked. Only platform::Exception is caught, so any
// other exception type escapes and fails the test. For loadAdData on the banner adapter, the
// expected reason is "[OVTESTBannerAdAdapter loadAdData:] not implemented."
void expectRaises(OVDisplayAdAdapter& adapter, const std::string& className) {
  for (const auto& c : raisingCases()) {
    try {
      c.call(adapter);
      ADD_FAILURE() << c.operation << " did not raise";
    } catch (const platform::Exception& exception) {
      EXPECT_EQ(exception.name(), platform::kInternalInconsistencyException) << c.operation;
      EXPECT_EQ(exception.reason(), "[" + className + " " + c.operation + ":] not implemented.");
    }
  }
}

// The reason names the dynamic class, not OVDisplayAdAdapter, even though the call goes through a
// base reference.
TEST(OVDisplayAdAdapterTest, OperationsASubclassMustOverrideRaiseNamingTheSubclass) {
  OVTESTBannerAdAdapter adapter;
  expectRaises(adapter, "OVTESTBannerAdAdapter");
}

TEST(OVDisplayAdAdapterTest, TheBaseItselfRaisesUnderItsOwnName) {
  OVDisplayAdAdapter adapter;
  expectRaises(adapter, "OVDisplayAdAdapter");
}

// The expected name is the bare class name, with neither nested:: nor <std::vector<std::string>>.
TEST(OVDisplayAdAdapterTest, ClassNamesCarryNeitherNamespacesNorTemplateArguments) {
  nested::OVTESTTemplateAdAdapter<std::vector<std::string>> adapter;
  EXPECT_EQ(adapter.className(), "OVTESTTemplateAdAdapter");
}

// Operations outside raisingCases are optional: they neither throw nor produce an ad network, a
// view or native data.
TEST(OVDisplayAdAdapterTest, OptionalOperationsDoNothing) {
  OVTESTBannerAdAdapter adapter;
  EXPECT_EQ(adapter.getAdNetwork(), std::nullopt);
  EXPECT_NO_THROW(adapter.registerViewForInteraction(nullptr, nullptr));
  EXPECT_NO_THROW(adapter.unregisterView());
  EXPECT_NO_THROW(adapter.onImpressionMissWithExtraData(Dictionary{{"vrc", 2}}, {}));
  EXPECT_EQ(adapter.adView(), nullptr);
  EXPECT_EQ(adapter.nativeAdData(), nullptr);
}

TEST(OVDisplayAdAdapterTest, TheDelegateIsHeldWeakly) {
  auto delegate = std::make_shared<RecordingDisplayDelegate>();
  OVTESTBannerAdAdapter adapter(delegate);
  EXPECT_EQ(adapter.delegate(), delegate);

  auto replacement = std::make_shared<RecordingDisplayDelegate>();
  adapter.setDelegate(replacement);
  EXPECT_EQ(adapter.delegate(), replacement);

  // Dropping the last strong reference to the current delegate makes delegate() return nullptr.
  // The first delegate is still alive at this point but has already been replaced.
  replacement.reset();
  EXPECT_EQ(adapter.delegate(), nullptr) << "the adapter must not keep the controller alive";
}

// The adapter is made with make_shared so that it can report itself as a shared_ptr. That is why
// each recorded pointer must equal adapter.
TEST(OVDisplayAdAdapterTest, ReportsNameTheAdapterThatSendsThem) {
  auto delegate = std::make_shared<RecordingDisplayDelegate>();
  auto adapter = std::make_shared<testing::FakeDisplayAdAdapter>(delegate);
  adapter->finishLoad();
  adapter->failLoad(platform::Error("domain", 1001));
  adapter->click(platform::URL::parse("https://example.com/landing"), true);
  adapter->logImpression();
  adapter->finishClick();  // optional: the default ignores it

  // Four reports come from five calls because RecordingDisplayDelegate does not override the
  // finish-click callback. ASSERT stops the test here so the loop never runs over a wrong count.
  ASSERT_EQ(delegate->reports.size(), 4u);
  for (const auto& reported : delegate->reports) {
    EXPECT_EQ(reported, adapter);
  }
  EXPECT_EQ(delegate->errorCode, 1001);
  ASSERT_TRUE(delegate->clickURL);
  EXPECT_EQ(delegate->clickURL->absoluteString(), "https://example.com/landing");
  EXPECT_TRUE(delegate->clickPlayerHandles);
}

}  // namespace
}  // namespace plexora

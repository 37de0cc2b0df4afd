// A manifest that names a URL no request can be made for (a newline written
// into a segment's or an initialization's text, a BaseURL or a template with
// a port no URL has, an escape that is none), or, handed over without its
// URL, segments with relative texts and nothing to form their URLs
// against: the asset's load answers with the reader's refusal, which quotes
// the text, no soft assertion is raised on the way, and once the host lets
// the asset go nothing of it stays alive.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/qnv/QNVExpectedSoftAssertions.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/QNVMediaPresentationDescription.h"

namespace plexora::testing {
namespace {

struct UnformedUrlCase {
  const char* name;
  const char* shape;
  // A text of the shape's manifest and what it is made; none to take the
  // manifest as it stands.
  std::string from;
  std::string to;
  // What the refusal says, the text quoted up to its newline.
  std::string description;
  // The manifest is handed to the asset, without its URL, rather than
  // served.
  bool inlined = false;
};

class QNVDashAssetUnformedUrlTest : public DashPlayerFixture {
 protected:
  QNVDashAssetUnformedUrlTest() : DashPlayerFixture("dash-unformed-url") {}

  // Serves the shape's files, its manifest with the case's text replaced;
  // answers that manifest.
  std::string serveRewritten(const UnformedUrlCase& c) {
    serve(c.shape);
    std::string manifest = fileText(dashDir() + "/" + c.shape + "/manifest.mpd");
    if (!c.from.empty()) {
      const size_t at = manifest.find(c.from);
      EXPECT_NE(at, std::string::npos) << c.from;
      if (at != std::string::npos) manifest.replace(at, c.from.size(), c.to);
    }
    server_.on(manifestPath(c), testserver::Response::text(200, manifest));
    return manifest;
  }

  static std::string manifestPath(const UnformedUrlCase& c) {
    return "/dash/" + std::string(c.shape) + "/manifest.mpd";
  }

  // Makes the asset, for the manifest at its URL or for `manifest` alone,
  // and starts its load; answers whether the load handler ran before the
  // wait gave up.
  bool load(const UnformedUrlCase& c, const std::string& manifest) {
    asset_ = c.inlined ? QNVDashAsset::initWithConfig(playbackConfig(), manifest, std::nullopt, nullptr)
                       : QNVDashAsset::initWithConfig(playbackConfig(), "",
                                                      platform::URL::parse(server_.url(manifestPath(c))), nullptr);
    asset_->resourceLoader()->setDelegate(fetcher_, platform::DispatchQueue::global(), std::string("dash-video"),
                                          std::nullopt, std::nullopt);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    asset_->loadValuesAsynchronouslyForKeys({"duration"}, [answered] { answered->store(true); });
    return waitUntil([&] { return answered->load(); });
  }
};

TEST_F(QNVDashAssetUnformedUrlTest, TheLoadIsRefusedQuotingTheTextAndNothingStaysAlive) {
  const UnformedUrlCase cases[] = {
      {"template media", "template", "media=\"seg-0-$Time$.m4s\"", "media=\"seg-0-$Time$.m4s?x=&#10;y\"",
       "SegmentTemplate @media \"seg-0-$Time$.m4s?x=\" forms no URL: SegmentTemplate in Representation id=\"0\""},
      {"template initialization", "template", "initialization=\"init-0.m4s\"",
       "initialization=\"init-0.m4s?x=&#10;y\"",
       "SegmentTemplate @initialization \"init-0.m4s?x=\" forms no URL: SegmentTemplate in Representation "
       "id=\"0\""},
      {"template BaseURL", "template", "<SegmentTemplate timescale=\"15360\" initialization=\"init-0.m4s\"",
       "<BaseURL>http://127.0.0.1:99999/dash/</BaseURL>"
       "<SegmentTemplate timescale=\"15360\" initialization=\"init-0.m4s\"",
       "BaseURL \"http://127.0.0.1:99999/dash/\" forms no URL: BaseURL in Representation id=\"0\""},
      {"SegmentBase BaseURL", "base", "<BaseURL>rep-0.mp4</BaseURL>", "<BaseURL>rep-0.mp4?x=%zz</BaseURL>",
       "BaseURL \"rep-0.mp4?x=%zz\" forms no URL: BaseURL in Representation id=\"0\""},
      {"SegmentList media", "switch_list", "<SegmentURL media=\"seg-0-2.m4s\" />",
       "<SegmentURL media=\"seg-0-2.m4s?x=&#10;y\" />",
       "SegmentURL @media \"seg-0-2.m4s?x=\" forms no URL: SegmentURL in Representation id=\"0\""},
      {"SegmentList initialization", "switch_list", "<Initialization sourceURL=\"init-0.m4s\" />",
       "<Initialization sourceURL=\"init-0.m4s?x=&#10;y\" />",
       "Initialization@sourceURL \"init-0.m4s?x=\" forms no URL: SegmentList in Representation id=\"0\""},
      // Absolute texts that are no URL, never joined to the manifest's
      // folder.
      {"absolute template media", "template", "media=\"seg-0-$Time$.m4s\"",
       "media=\"http://127.0.0.1:99999/V300/$Time$.m4s\"",
       "SegmentTemplate @media \"http://127.0.0.1:99999/V300/$Time$.m4s\" forms no URL: SegmentTemplate in "
       "Representation id=\"0\""},
      {"absolute template initialization", "template", "initialization=\"init-0.m4s\"",
       "initialization=\"http://127.0.0.1:99999/V300/init-0.m4s\"",
       "SegmentTemplate @initialization \"http://127.0.0.1:99999/V300/init-0.m4s\" forms no URL: SegmentTemplate "
       "in Representation id=\"0\""},
      {"SegmentBase without a BaseURL", "base", "<BaseURL>rep-0.mp4</BaseURL>", "",
       "SegmentBase without a BaseURL forms no URL: SegmentBase in Representation id=\"0\""},
      // Handed over without the manifest's URL.
      {"inline template under a BaseURL that is no URL", "template",
       "<SegmentTemplate timescale=\"15360\" initialization=\"init-0.m4s\"",
       "<BaseURL>http://h:99999/v/</BaseURL><SegmentTemplate timescale=\"15360\" initialization=\"init-0.m4s\"",
       "BaseURL \"http://h:99999/v/\" forms no URL: BaseURL in Representation id=\"0\"", true},
      {"inline SegmentBase BaseURL that is no URL", "base", "<BaseURL>rep-0.mp4</BaseURL>",
       "<BaseURL>http://[::1/v.mp4</BaseURL>",
       "BaseURL \"http://[::1/v.mp4\" forms no URL: BaseURL in Representation id=\"0\"", true},
      {"inline template without a base", "template", "", "",
       "SegmentTemplate @initialization \"init-0.m4s\" forms no URL without a BaseURL or the manifest's URL: "
       "SegmentTemplate in Representation id=\"0\"",
       true},
      // A whole URL needs no base; the relative text beside it does.
      {"inline template of a whole initialization and a relative media", "template", "initialization=\"init-0.m4s\"",
       "initialization=\"http://h.test/init-0.m4s\"",
       "SegmentTemplate @media \"seg-0-$Time$.m4s\" forms no URL without a BaseURL or the manifest's URL: "
       "SegmentTemplate in Representation id=\"0\"",
       true},
      // A relative BaseURL has nothing to resolve it against either: the
      // relative texts it would serve form no URL.
      {"inline template under a relative BaseURL", "template",
       "<SegmentTemplate timescale=\"15360\" initialization=\"init-0.m4s\"",
       "<BaseURL>seg/</BaseURL><SegmentTemplate timescale=\"15360\" initialization=\"init-0.m4s\"",
       "BaseURL \"seg/\" forms no URL: BaseURL in Representation id=\"0\"", true},
      {"inline SegmentBase with a relative BaseURL", "base", "", "",
       "BaseURL \"rep-0.mp4\" forms no URL: BaseURL in Representation id=\"0\"", true},
  };
  for (const UnformedUrlCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string manifest = serveRewritten(c);
    const size_t requestsBefore = server_.requests().size();
    std::vector<std::string> assertionReasons;
    {
      QNVExpectedSoftAssertions assertions;
      // Bounded: a load that never answers fails the row rather than the run.
      const bool answered = load(c, manifest);
      EXPECT_TRUE(answered) << "the load never answered";
      onQueue([&] {
        std::optional<platform::Error> loading;
        EXPECT_EQ(asset_->statusOfValueForKey("duration", &loading), kQNVKeyValueStatusFailed);
        ASSERT_TRUE(loading);
        const platform::Value* causeDomain = loading->userInfo().find("domain");
        const platform::Value* causeCode = loading->userInfo().find("code");
        ASSERT_NE(causeDomain, nullptr);
        ASSERT_NE(causeCode, nullptr);
        EXPECT_EQ(causeDomain->asString(), kQNVMpdErrorDomain);
        EXPECT_EQ(causeCode->asInteger(), kQNVMpdErrorUnformedUrl);
        ASSERT_TRUE(asset_->error());
        const std::string description = asset_->error()->localizedDescription();
        EXPECT_NE(description.find(c.description), std::string::npos) << description;
        EXPECT_EQ(description.find('\n'), std::string::npos) << description;
      });
      assertionReasons = assertions.reasons();
    }
    for (const std::string& reason : assertionReasons) ADD_FAILURE() << "soft assertion: " << reason;

    std::weak_ptr<QNVDashAsset> asset = asset_;
    std::weak_ptr<QNVDashPlaylistData> playlist;
    onQueue([&] {
      playlist = asset_->playlistData();
      asset_.reset();
    });
    EXPECT_TRUE(waitUntil([&] { return asset.expired() && playlist.expired(); }))
        << "alive after release: asset " << !asset.expired() << ", playlist data " << !playlist.expired();
    // Nothing but the manifest was asked for.
    const std::vector<testserver::RecordedRequest> requests = server_.requests();
    for (size_t i = requestsBefore; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].path, manifestPath(c)) << "fetched";
    }
  }
}

}  // namespace
}  // namespace plexora::testing

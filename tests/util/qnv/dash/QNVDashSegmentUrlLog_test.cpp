// Segment URLs in log lines: a template's initialization and media texts
// are manifest text, and the URLs formed from them reach the log only as
// the messages quote manifest text, at most 64 bytes, however long the
// template. Through the asset and the library's fetcher over loopback, so
// that every line a segment's request leaves is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "util/RuntimeTestSupport.h"
#include "util/qnv/dash/DashPlayerFixture.h"

namespace plexora::testing {
namespace {

// A query far longer than any quote keeps (within what the server reads of
// a request line), which the server ignores.
const std::string kSegmentUrlLogPadding = std::string(4000, 'p');

class QNVDashSegmentUrlLogTest : public DashPlayerFixture {
 protected:
  QNVDashSegmentUrlLogTest() : DashPlayerFixture("dash-segment-url-log") {}
};

TEST_F(QNVDashSegmentUrlLogTest, LongTemplateUrlsAreBoundedInLogLines) {
  serve("template");
  std::string manifest = fileText(dashDir() + "/template/manifest.mpd");
  for (const std::string text : {"init-0.m4s", "seg-0-$Time$.m4s", "init-2.m4s", "seg-2-$Time$.m4s"}) {
    const std::string attribute = "\"" + text + "\"";
    const size_t at = manifest.find(attribute);
    ASSERT_NE(at, std::string::npos) << text;
    manifest.replace(at, attribute.size(), "\"" + text + "?pad=" + kSegmentUrlLogPadding + "\"");
  }
  server_.on("/dash/template/manifest.mpd", testserver::Response::text(200, manifest));

  RuntimeLogCapture log;
  loadAsset("/dash/template/manifest.mpd");
  // Whether the fetcher logged a completed request whose URL holds `name`.
  const auto fetched = [&log](const std::string& name) {
    for (const std::string& line : log.lines()) {
      if (line.find("HTTP complete") != std::string::npos && line.find(name) != std::string::npos) return true;
    }
    return false;
  };
  {
    PlayingDashPlayer playing(asset_);
    // Played until each track's last segment came.
    ASSERT_TRUE(waitUntil([&] {
      clock_->advance(1.0 / 60);
      return fetched("/seg-0-15360.m4s?pad=p") && fetched("/seg-2-44032.m4s?pad=p");
    }));
  }
  onQueue([this] { asset_.reset(); });

  // Every line that shows a URL formed from the template is bounded.
  EXPECT_TRUE(fetched("/init-0.m4s?pad=p"));
  size_t longest = 0;
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(kSegmentUrlLogPadding.substr(0, 65)), std::string::npos)
        << "unbounded (" << line.size() << " bytes): " << line.substr(0, 200);
    longest = std::max(longest, line.size());
  }
  EXPECT_LT(longest, 1024U);
}

}  // namespace
}  // namespace plexora::testing

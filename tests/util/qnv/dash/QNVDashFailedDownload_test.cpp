// One download of a DASH presentation that the server fails, served by the
// loopback server: a switch's initialization segment (404, 500, or the
// connection closed after half the body), a media segment (404) or a
// template whose URLs lead nowhere (404). The item fails once: one failure
// notice, whose error keeps the fetcher's domain and code and names the
// request's URL and the server's status or the transport's error; a long
// URL, a CDN's, by its start and its file name. A file the server answers
// whole but cut short (a switch's initialization segment, a video or an
// audio segment cut to half, a media segment cut inside its fragment
// header or before it, after its type box, the first of its track among
// them) fails the asset's parse instead: its error keeps the asset's
// domain and code, and names the URL and the bytes received of those the
// file's boxes declare. Nothing the owner does to the failed item
// afterwards (a seek, play, pause) reaches the server or posts another
// notice. Through the asset as its player drives it, and through the
// engine's player.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLError.h"
#include "testserver/RangeFile.h"
#include "util/qnv/asset/QNVMp4AtomManager.h"
#include "util/qnv/dash/DashAssetUnitFixture.h"
#include "util/qnv/dash/DashMediaBytes.h"
#include "util/qnv/dash/DashPlayerFixture.h"
#include "util/qnv/dash/DashSteppedPlayback.h"
#include "util/qnv/dash/QNVDashAsset.h"
#include "util/qnv/player/QNVPlayer.h"

namespace plexora {
namespace {

using testing::NotificationRecorder;
using testing::onQueue;
using testing::waitUntil;
using testserver::RangeFault;

constexpr const char* kFailedShape = "ladder_template";
// Link speeds (bit/s) at which a selector using half of the speed takes
// the smallest rung ("2", 80 kbit/s) and the largest ("0", 400 kbit/s).
constexpr double kSmallestRungLink = 200'000;
constexpr double kLargestRungLink = 1'000'000;
constexpr double kFailedUsedShareOfLink = 0.5;
// Into the second segment (2 s to 4 s), the first the largest rung holds.
constexpr double kSeekIntoTheSwitch = 3.0;
// Clock time allowed for the fault to come, well past the media.
constexpr double kFaultAllowance = 10.0;
// Real time in which a request the owner's calls started would reach the
// server over loopback.
constexpr auto kQuietTime = std::chrono::milliseconds(400);

// The first video segment in the smallest rung, every later one in the
// largest: the second segment switches, and the largest rung's
// initialization segment is fetched for it. A rung is chosen just before
// its segment is first requested. Called on the server's threads and the
// media-state queue.
class SwitchAfterTheFirstSegment final : public QNVBandwidthProvider {
 public:
  void videoSegmentRequested() { videoSegmentRequested_.store(true); }
  int64_t downloadBandwidthQuality() const override { return 3; }
  double downloadBandwidthEstimateBitsPerSecond() const override {
    return videoSegmentRequested_.load() ? kLargestRungLink : kSmallestRungLink;
  }
  double downloadLatencyInSecond() const override { return 0.0; }
  int64_t currentReachabilityState() const override { return kQNVReachabilityWiFi; }

 private:
  std::atomic<bool> videoSegmentRequested_{false};
};

// How the faulty file is stored, and answered whole as stored.
enum class StoredCut {
  kWhole,
  kInsideFragmentHeader,
  // At the fragment header's start: the segment's type box alone.
  kBeforeFragmentHeader,
};

struct FailedDownloadCase {
  const char* name;
  // The file the server fails, and how; none for the template case.
  const char* faulty;
  RangeFault fault;
  // The manifest's text replaced by another, when given.
  const char* manifestText;
  std::string manifestReplacement;
  // The request that fails, under the shape's folder, and what its error
  // holds: the domain and code, and the status or the transport's error
  // (none for a file cut short, whose error names the bytes received).
  std::string failedFile;
  const char* domain;
  int64_t code;
  const char* named;
  StoredCut storedCut = StoredCut::kWhole;
};

// A folder under the shape's, every file served there too: a CDN's long
// path, which makes a segment's URL longer than an error quotes whole.
const std::string kFailedLongFolder = "cdn-edge-cache/v1/tenant-0042/presentations/ladder-template/video";

const FailedDownloadCase kFailedDownloadCases[] = {
    {"switch_init_404", "init-0.m4s", RangeFault::kNotFound, nullptr, "", "init-0.m4s",
     platform::kURLErrorDomain, platform::kURLErrorBadServerResponse, "HTTP status 404"},
    {"switch_init_500", "init-0.m4s", RangeFault::kServerError, nullptr, "", "init-0.m4s",
     platform::kURLErrorDomain, platform::kURLErrorBadServerResponse, "HTTP status 500"},
    {"switch_init_closed_mid_body", "init-0.m4s", RangeFault::kDropMidBody, nullptr, "", "init-0.m4s",
     platform::kURLErrorDomain, platform::kURLErrorNetworkConnectionLost, "The network connection was lost."},
    {"media_segment_404", "seg-0-30720.m4s", RangeFault::kNotFound, nullptr, "", "seg-0-30720.m4s",
     platform::kURLErrorDomain, platform::kURLErrorBadServerResponse, "HTTP status 404"},
    // The smallest rung's template leads to a folder the server lacks:
    // every segment of it is a 404, the first one met.
    {"template_url_404", nullptr, RangeFault::kNone, "media=\"seg-2-$Time$.m4s\"", "media=\"gone/seg-2-$Time$.m4s\"",
     "gone/seg-2-0.m4s", platform::kURLErrorDomain, platform::kURLErrorBadServerResponse, "HTTP status 404"},
    // Answered whole, the Content-Length saying half of the file.
    {"switch_init_cut_short", "init-0.m4s", RangeFault::kTruncated, nullptr, "", "init-0.m4s",
     kQNVAssetLoadingError, kQNVAssetLoadingErrorParseFailed, nullptr},
    {"video_segment_cut_short", "seg-0-30720.m4s", RangeFault::kTruncated, nullptr, "", "seg-0-30720.m4s",
     kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr},
    {"audio_segment_cut_short", "seg-3-88064.m4s", RangeFault::kTruncated, nullptr, "", "seg-3-88064.m4s",
     kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr},
    // Stored cut inside the fragment header: no frame of it is ever read.
    // The first media segments of the play leave their track without a
    // single frame.
    {"video_segment_cut_in_fragment_header", "seg-0-30720.m4s", RangeFault::kNone, nullptr, "",
     "seg-0-30720.m4s", kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr,
     StoredCut::kInsideFragmentHeader},
    {"first_video_segment_cut_in_fragment_header", "seg-2-0.m4s", RangeFault::kNone, nullptr, "", "seg-2-0.m4s",
     kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr, StoredCut::kInsideFragmentHeader},
    {"first_audio_segment_cut_in_fragment_header", "seg-3-0.m4s", RangeFault::kNone, nullptr, "", "seg-3-0.m4s",
     kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr, StoredCut::kInsideFragmentHeader},
    // Stored as its type box alone, ending at a box boundary: the next
    // segment's frames would be read in its place.
    {"first_video_segment_cut_before_fragment_header", "seg-2-0.m4s", RangeFault::kNone, nullptr, "",
     "seg-2-0.m4s", kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr,
     StoredCut::kBeforeFragmentHeader},
    {"third_video_segment_cut_before_fragment_header", "seg-0-61440.m4s", RangeFault::kNone, nullptr, "",
     "seg-0-61440.m4s", kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr,
     StoredCut::kBeforeFragmentHeader},
    {"first_audio_segment_cut_before_fragment_header", "seg-3-0.m4s", RangeFault::kNone, nullptr, "",
     "seg-3-0.m4s", kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr,
     StoredCut::kBeforeFragmentHeader},
    // The largest rung's segments under a CDN's long path: the error keeps
    // the URL's start and its file name.
    {"long_url_segment_cut_short", "seg-0-30720.m4s", RangeFault::kTruncated, "media=\"seg-0-$Time$.m4s\"",
     "media=\"" + kFailedLongFolder + "/seg-0-$Time$.m4s\"", kFailedLongFolder + "/seg-0-30720.m4s",
     kQNVAssetLoadingError, kQNVAssetLoadingErrorUnparsedMoofs, nullptr},
    {"long_url_segment_404", "seg-0-30720.m4s", RangeFault::kNotFound, "media=\"seg-0-$Time$.m4s\"",
     "media=\"" + kFailedLongFolder + "/seg-0-$Time$.m4s\"", kFailedLongFolder + "/seg-0-30720.m4s",
     platform::kURLErrorDomain, platform::kURLErrorBadServerResponse, "HTTP status 404"},
};

// The longest URL an error quotes whole; a longer one keeps this much of
// its start, at least.
constexpr size_t kLongestQuotedUrl = 64;
constexpr size_t kQuotedUrlStartAtLeast = 20;

// A media segment stored cut at or inside its fragment header: the bytes
// kept (none or half of that header's), and where the bytes kept say the
// segment ends at least: the header's end, or a box header past the last
// box kept.
struct FragmentHeaderCut {
  size_t kept;
  size_t declaredEnd;
};

constexpr size_t kBoxHeaderSize = 8;

FragmentHeaderCut fragmentHeaderCut(const std::string& file, StoredCut cut) {
  const std::vector<uint8_t> bytes = testing::readDashMedia(std::string(kFailedShape) + "/" + file);
  const size_t moof = testing::findBox(bytes, "moof");
  EXPECT_LT(moof + kBoxHeaderSize, bytes.size()) << file << " holds a fragment header";
  if (moof + kBoxHeaderSize >= bytes.size()) return {0, 0};
  // Something before the fragment header, so the body is not empty.
  EXPECT_GT(moof, 0U) << file << " starts with its fragment header";
  if (cut == StoredCut::kBeforeFragmentHeader) return {moof, moof + kBoxHeaderSize};
  const size_t size = (size_t{bytes[moof]} << 24) | (size_t{bytes[moof + 1]} << 16) | (size_t{bytes[moof + 2]} << 8) |
                      size_t{bytes[moof + 3]};
  return {moof + size / 2, moof + size};
}

// What the error of a file cut short names: the bytes received of those
// the boxes received declare. A file cut to half keeps its last box's
// header, which reaches to the file's end.
std::string cutShortText(const FailedDownloadCase& c) {
  if (c.storedCut != StoredCut::kWhole) {
    const FragmentHeaderCut cut = fragmentHeaderCut(c.faulty, c.storedCut);
    return "received " + std::to_string(cut.kept) + " of " + std::to_string(cut.declaredEnd) + " bytes";
  }
  const auto size =
      static_cast<size_t>(std::filesystem::file_size(testing::dashDir() + "/" + kFailedShape + "/" + c.faulty));
  return "received " + std::to_string(size / 2) + " of " + std::to_string(size) + " bytes";
}

class QNVDashFailedDownloadTest : public testing::DashPlayerFixture,
                                  public ::testing::WithParamInterface<FailedDownloadCase> {
 protected:
  QNVDashFailedDownloadTest() : DashPlayerFixture("dash-failed-download-test") {}
  ~QNVDashFailedDownloadTest() override {
    onQueue([this] {
      failures_.reset();
      warnings_.reset();
    });
  }

  // Every file of the shape, the case's one failing, its manifest as the
  // case has it; the video segments are told to the link.
  void serveCase(const FailedDownloadCase& c) {
    for (const auto& entry : std::filesystem::directory_iterator(testing::dashDir() + "/" + kFailedShape)) {
      const std::string name = entry.path().filename().string();
      std::string bytes = testing::fileText(entry.path().string());
      if (name == "manifest.mpd" && c.manifestText) {
        const size_t at = bytes.find(c.manifestText);
        ASSERT_NE(at, std::string::npos) << c.manifestText;
        bytes.replace(at, std::string(c.manifestText).size(), c.manifestReplacement);
      }
      testserver::RangeFileOptions options;
      if (c.faulty && name == c.faulty) {
        options.fault = c.fault;
        if (c.storedCut != StoredCut::kWhole) bytes.resize(fragmentHeaderCut(name, c.storedCut).kept);
      }
      auto answer = testserver::serveRangeFile(std::make_shared<const std::string>(std::move(bytes)), options);
      if (name.starts_with("seg-") && !name.starts_with("seg-3-")) {
        answer = [link = link_, inner = std::move(answer)](const testserver::RecordedRequest& request) {
          link->videoSegmentRequested();
          return inner(request);
        };
      }
      server_.on(std::string("/dash/") + kFailedShape + "/" + kFailedLongFolder + "/" + name, answer);
      server_.on(std::string("/dash/") + kFailedShape + "/" + name, std::move(answer));
    }
  }

  // Makes the asset with the owner's observers in place and loads it.
  void loadSwitchingAsset() {
    QNVDashAssetConfig config = testing::playbackConfig();
    config.fetchBufferSizeInSeconds = 3.0;
    config.abrSelectorType = kQNVAbrSelectorTypeBandwidth;
    config.abrSelectorBandwidthFraction = kFailedUsedShareOfLink;
    config.enableVodMidstreamSwitch = true;
    config.enableLiveMidstreamSwitch = true;
    config.ignorePrefetchQualitySelection = true;
    asset_ = QNVDashAsset::initWithConfig(config, "", platform::URL::parse(server_.url(manifestPath())), link_);
    asset_->resourceLoader()->setDelegate(fetcher_, platform::DispatchQueue::global(), std::string("dash-video"),
                                          std::nullopt, std::nullopt);
    onQueue([this] {
      failures_ = std::make_unique<NotificationRecorder>(kAVPlayerItemFailedToPlayToEndTimeNotification, asset_.get());
      warnings_ = std::make_unique<NotificationRecorder>(kQNVAssetWarning, asset_.get());
    });
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    asset_->loadValuesAsynchronouslyForKeys({"duration"}, [loaded] { loaded->store(true); });
    ASSERT_TRUE(waitUntil([&] { return loaded->load(); }));
  }

  static std::string manifestPath() { return std::string("/dash/") + kFailedShape + "/manifest.mpd"; }

  size_t failureCount() const {
    size_t count = 0;
    onQueue([&] { count = failures_->received.size(); });
    return count;
  }
  size_t warningCount() const {
    size_t count = 0;
    onQueue([&] { count = warnings_->received.size(); });
    return count;
  }

  // The requests the server has seen, once no more came for a while (or
  // after a few rounds of them, for an item that never stops asking).
  size_t quietRequestCount() const {
    constexpr int kRounds = 10;
    size_t count = server_.requests().size();
    for (int round = 0; round < kRounds; ++round) {
      QNVMediaStateQueue()->sync([] {});
      std::this_thread::sleep_for(kQuietTime);
      const size_t now = server_.requests().size();
      if (now == count) break;
      count = now;
    }
    return count;
  }

  // What the server was asked for after the first `count` requests.
  std::string requestedAfter(size_t count) const {
    std::string paths;
    const auto requests = server_.requests();
    for (size_t index = count; index < requests.size(); ++index) paths += requests[index].path + " ";
    return paths;
  }

  // The one failure notice's error: the fetcher's domain and code, the URL
  // and the status or the transport's error named; the asset's error.
  void expectTheOneFailureNamesTheRequest(const FailedDownloadCase& c) {
    onQueue([&] {
      ASSERT_EQ(failures_->received.size(), 1U);
      const platform::Value* posted = failures_->received[0].userInfo.find(kAVPlayerItemFailedToPlayToEndTimeErrorKey);
      ASSERT_NE(posted, nullptr);
      const std::optional<platform::Error> error = QNVErrorFromValue(*posted);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain(), c.domain);
      EXPECT_EQ(error->code(), c.code);
      const std::string description = error->localizedDescription();
      const std::string url = server_.url(std::string("/dash/") + kFailedShape + "/" + c.failedFile);
      const std::string named = c.named ? c.named : cutShortText(c);
      if (url.size() <= kLongestQuotedUrl) {
        EXPECT_NE(description.find(url), std::string::npos) << description << " does not name " << url;
      } else {
        // Bounded, yet telling the request from the others.
        EXPECT_EQ(description.find(url), std::string::npos) << description << " quotes " << url << " whole";
        const std::string start = url.substr(0, kQuotedUrlStartAtLeast);
        const std::string file = url.substr(url.rfind('/'));
        EXPECT_NE(description.find(start), std::string::npos) << description << " does not start " << start;
        EXPECT_NE(description.find(file), std::string::npos) << description << " does not name " << file;
      }
      EXPECT_NE(description.find(named), std::string::npos) << description << " does not name " << named;
      EXPECT_EQ(asset_->status(), kQNVAssetStatusFailed);
      EXPECT_EQ(asset_->error(), error);
    });
  }

  std::shared_ptr<SwitchAfterTheFirstSegment> link_ = std::make_shared<SwitchAfterTheFirstSegment>();
  std::unique_ptr<NotificationRecorder> failures_;
  std::unique_ptr<NotificationRecorder> warnings_;
};

// The asset as its player drives it: the playback time moving on until the
// fault, then a seek into the switch, the time set there, a pause and a
// resume.
TEST_P(QNVDashFailedDownloadTest, TheAssetFailsOnceAndFetchesNothingAfter) {
  const FailedDownloadCase& c = GetParam();
  serveCase(c);
  loadSwitchingAsset();
  double played = 0;
  ASSERT_TRUE(waitUntil([&] {
    if (played < kFaultAllowance) played += testing::kDisplayTick;
    onQueue([&] { asset_->updatePlaybackTime(testing::secondsAsMediaTime(played)); });
    return failureCount() > 0;
  })) << "no failure; requested: "
      << requestedAfter(0);
  const size_t requests = quietRequestCount();
  expectTheOneFailureNamesTheRequest(c);
  const size_t warnings = warningCount();

  bool sought = true;
  onQueue([&] {
    sought = asset_->seekToPosition(testing::secondsAsMediaTime(kSeekIntoTheSwitch));
    asset_->updatePlaybackTime(testing::secondsAsMediaTime(kSeekIntoTheSwitch));
    asset_->playbackPauseRequested(kQNVPauseReasonRequested);
    asset_->playbackStarted();
    asset_->updatePlaybackTime(testing::secondsAsMediaTime(kSeekIntoTheSwitch + 1.0));
  });
  EXPECT_FALSE(sought) << "a failed item has nowhere to seek to";
  EXPECT_EQ(quietRequestCount(), requests) << "fetched after the failure: " << requestedAfter(requests);
  EXPECT_EQ(failureCount(), 1U);
  EXPECT_EQ(warningCount(), warnings);
}

// The engine's player playing the asset until the fault, then seeking into
// the switch, pausing and playing on: the owner hears of the failure once.
TEST_P(QNVDashFailedDownloadTest, ThePlayerFailsOnceAndFetchesNothingAfter) {
  const FailedDownloadCase& c = GetParam();
  serveCase(c);
  loadSwitchingAsset();
  testing::SteppedDashPlayback playback(asset_, *clock_);
  ASSERT_TRUE(testing::stepUntil(playback, kFaultAllowance, [&] { return failureCount() > 0; }))
      << "no failure; requested: " << requestedAfter(0);
  const size_t requests = quietRequestCount();
  expectTheOneFailureNamesTheRequest(c);
  const size_t warnings = warningCount();

  EXPECT_FALSE(playback.seek(kSeekIntoTheSwitch)) << "a failed item has nowhere to seek to";
  playback.pause();
  playback.play();
  playback.step(1.0);
  EXPECT_EQ(quietRequestCount(), requests) << "fetched after the failure: " << requestedAfter(requests);
  EXPECT_EQ(failureCount(), 1U);
  EXPECT_EQ(warningCount(), warnings);
}

INSTANTIATE_TEST_SUITE_P(Faults, QNVDashFailedDownloadTest, ::testing::ValuesIn(kFailedDownloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

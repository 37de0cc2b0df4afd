// The audio of MP4 files at the edges of its edits, through the engine's
// player, layer and audio queue on the manual clock: from the file through
// the local MP4 asset and over the loopback server through the remote one.
// After the start and after every seek the audio comes from the packet
// playing at the landing to the end of the audio's edits, each edit's media
// at that edit's place on the timeline, with no hole but the empty edits,
// and the two assets give the same span. What the audio queue played is
// placed on the timeline by its packets, found in the file by their bytes,
// and through the edits; where the queue played it must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/URL.h"
#include "support/MediaOracle.h"
#include "util/qnv/asset/QNVLocalMp4Asset.h"
#include "util/qnv/asset/RemoteMp4Fixture.h"
#include "util/qnv/audio/QNVAudioQueue.h"
#include "util/qnv/dash/DashSteppedPlayback.h"

namespace plexora {
namespace {

using testing::SteppedDashPlayback;

// The clips' AAC: 44.1 kHz, 1024 frames a packet.
constexpr double kEditsAacRate = 44100;
constexpr int64_t kEditsAacPacketFrames = 1024;
constexpr double kEditsAacPacketSeconds = kEditsAacPacketFrames / kEditsAacRate;
// How far a span's end may stray: the packet cut at the edits' end is heard
// to the whole sample.
constexpr double kEditsSpanSlack = 1.5 / kEditsAacRate;
// How far the queue may play a buffer from where the ones before it put the
// timeline: the owner's times, rounded to whole samples.
constexpr double kEditsPlacementSlack = 3.0 / kEditsAacRate;
// The clock's step: a tenth of the audio queue's buffering ahead, so each
// buffer is refilled long before it would run dry.
constexpr double kEditsClockStep = 0.1;

// A stretch of audio without a hole, in media seconds.
struct AudioSpan {
  double start = 0;
  double end = 0;
};

void PrintTo(const AudioSpan& span, std::ostream* out) { *out << "[" << span.start << ", " << span.end << ") s"; }

// Plays on for `played` of clock time, or to the item's end (the last play
// of a row), after a seek to `seekTo` or, without one, from where the play
// stands (the start, for the first).
struct AudioPlay {
  std::optional<double> seekTo;
  double played = 0;
  // Where the audio ends: the end of its edits; none when the play stops
  // before.
  std::optional<double> heardTo;
};

// One edit of the audio, as scripts/make-test-media.sh makes the clip: the
// media time it starts at, in 44.1 kHz units (-1 for an empty edit), and
// its duration.
struct AudioEdit {
  int64_t mediaTime = 0;
  double seconds = 0;
};

struct AudioEditsCase {
  const char* name;
  const char* clip;
  // The audio's edits in order, the first at 0 on the timeline.
  std::vector<AudioEdit> edits;
  // The streams' durations as ffprobe presents them through the edits.
  double videoSeconds;
  double audioSeconds;
  std::vector<AudioPlay> plays;
};

void PrintTo(const AudioEditsCase& row, std::ostream* out) { *out << row.name; }

// The audio given after one landing, on the timeline, and the landing;
// what of it the edits do not show, or the queue played elsewhere than
// the buffers before it put the timeline.
struct AudioAfterLanding {
  std::vector<AudioSpan> given;
  double landing = 0;
  // Where the player stood when the play stopped.
  double stoppedAt = 0;
  std::vector<std::string> misplaced;
};

// Where an edit lies, in media samples and on the timeline.
struct PlacedEdit {
  int64_t mediaStart = 0;
  int64_t mediaEnd = 0;
  double at = 0;
};

std::vector<PlacedEdit> placedEdits(const std::vector<AudioEdit>& edits) {
  std::vector<PlacedEdit> placed;
  double at = 0;
  for (const AudioEdit& edit : edits) {
    if (edit.mediaTime >= 0) {
      placed.push_back(
          {edit.mediaTime, edit.mediaTime + static_cast<int64_t>(std::llround(edit.seconds * kEditsAacRate)), at});
    }
    at += edit.seconds;
  }
  return placed;
}

// The empty edits' stretches of the timeline.
std::vector<AudioSpan> emptyEdits(const std::vector<AudioEdit>& edits) {
  std::vector<AudioSpan> empty;
  double at = 0;
  for (const AudioEdit& edit : edits) {
    if (edit.mediaTime < 0) empty.push_back({at, at + edit.seconds});
    at += edit.seconds;
  }
  return empty;
}

// Where the audio heard by `time` ends: there, or where the empty edit
// that holds it starts.
double heardBy(const std::vector<AudioEdit>& edits, double time) {
  for (const AudioSpan& empty : emptyEdits(edits)) {
    if (empty.start <= time && time < empty.end) return empty.start;
  }
  return time;
}

// The first time at or after `landing` that an edit shows media.
double firstShownFrom(const std::vector<AudioEdit>& edits, double landing) {
  for (const PlacedEdit& edit : placedEdits(edits)) {
    const double end = edit.at + static_cast<double>(edit.mediaEnd - edit.mediaStart) / kEditsAacRate;
    if (landing < end) return std::max(landing, edit.at);
  }
  return landing;
}

// The clip's audio packets as the file stores them, in order: ffprobe's
// sizes and positions with the edit list ignored (through it ffprobe leaves
// out a packet before the edit), the bytes read from the file.
std::vector<std::vector<uint8_t>> fileAudioPackets(const std::string& path) {
  const std::vector<uint8_t> listing = testing::commandOutput(
      "ffprobe -v error -ignore_editlist 1 -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 '" + path +
      "'");
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::istringstream lines(std::string(listing.begin(), listing.end()));
  std::vector<std::vector<uint8_t>> packets;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    size_t position = 0;
    size_t size = 0;
    if (std::sscanf(line.c_str(), "%zu,%zu", &size, &position) != 2 || position > bytes.size() ||
        size > bytes.size() - position) {
      ADD_FAILURE() << "ffprobe listed " << line;
      return {};
    }
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(position);
    packets.emplace_back(first, first + static_cast<std::ptrdiff_t>(size));
  }
  return packets;
}

class QNVMp4AssetAudioEditsPlaybackTest : public testing::RemoteMp4Fixture,
                                          public ::testing::WithParamInterface<AudioEditsCase> {
 protected:
  // Per play, the audio the queue began to play after the landing, each
  // buffer at the time its first packet is presented at.
  std::vector<AudioAfterLanding> audioOfEachPlay(const std::shared_ptr<QNVAssetForPlayer>& item, const void* sender,
                                                 const AudioEditsCase& row) {
    const std::vector<std::vector<uint8_t>> packets = fileAudioPackets(testing::testMediaPath(row.clip));
    auto audio = QNVAudioQueue::create();
    testing::PostedCount ends(platform::kAVPlayerItemDidPlayToEndTimeNotification, sender);
    SteppedDashPlayback playback(item, *clock_, audio);
    std::vector<AudioAfterLanding> heard;
    for (const AudioPlay& play : row.plays) {
      const size_t before = playedBuffers(*audio).size();
      const int endsBefore = ends.count.load();
      if (play.seekTo) EXPECT_TRUE(playback.seek(*play.seekTo)) << "seek to " << *play.seekTo;
      AudioAfterLanding after;
      after.landing = playback.now();
      EXPECT_TRUE(playOn(playback, after.landing + play.played, [&] { return ends.count.load() > endsBefore; }))
          << "plays on to " << after.landing + play.played;
      after.stoppedAt = playback.now();
      const auto buffers = playedBuffers(*audio);
      std::optional<double> queueOffset;
      for (size_t index = before; index < buffers.size(); ++index) {
        const auto& buffer = buffers[index];
        if (buffer.frames == 0 || buffer.packets.empty()) continue;
        const auto packet = std::find(packets.begin(), packets.end(), buffer.packets.front());
        if (packet == packets.end()) {
          ADD_FAILURE() << "a packet played that the file does not hold";
          continue;
        }
        const int64_t mediaTime = (packet - packets.begin()) * kEditsAacPacketFrames + buffer.trimmedFrames;
        // Where the buffers before it ended, or the landing for the first.
        const double expected = after.given.empty() ? after.landing : after.given.back().end;
        const std::optional<double> start =
            onTimeline(row, mediaTime, static_cast<int64_t>(buffer.frames), expected, after);
        if (!start) continue;
        after.given.push_back({*start, *start + static_cast<double>(buffer.frames) / kEditsAacRate});
        // The queue plays each buffer at the time its owner gives it, so
        // audio in its place on the timeline keeps one distance to the
        // queue's own time throughout a play.
        const double offset = buffer.startSampleTime / kEditsAacRate - *start;
        if (!queueOffset) queueOffset = offset;
        if (std::abs(offset - *queueOffset) > kEditsPlacementSlack) {
          after.misplaced.push_back("media " + std::to_string(static_cast<double>(mediaTime) / kEditsAacRate) +
                                    " s, of timeline " + std::to_string(*start) + " s, played " +
                                    std::to_string(offset - *queueOffset) + " s off");
        }
      }
      after.given = merged(std::move(after.given));
      heard.push_back(std::move(after));
    }
    return heard;
  }

  // Where the edits show `frames` of media from `mediaTime` (44.1 kHz
  // units); none, with the reason in `after`, where they show not all of
  // it. Media before the first edit, at 0, lies before 0 (the encoder's
  // priming, or the packet the edit starts inside). Of edits that show the
  // same media, the one that places it nearest to `expected`: audio that
  // comes from the wrong showing then plays off its place.
  static std::optional<double> onTimeline(const AudioEditsCase& row, int64_t mediaTime, int64_t frames,
                                          double expected, AudioAfterLanding& after) {
    const std::vector<PlacedEdit> edits = placedEdits(row.edits);
    const auto slack = static_cast<int64_t>(std::ceil(kEditsSpanSlack * kEditsAacRate));
    const auto placed = [mediaTime](const PlacedEdit& edit) {
      return edit.at + static_cast<double>(mediaTime - edit.mediaStart) / kEditsAacRate;
    };
    const PlacedEdit* showing = nullptr;
    for (const PlacedEdit& edit : edits) {
      if (mediaTime < edit.mediaStart - slack || mediaTime >= edit.mediaEnd) continue;
      if (showing == nullptr || std::abs(placed(edit) - expected) <= std::abs(placed(*showing) - expected)) {
        showing = &edit;
      }
    }
    if (showing == nullptr && !edits.empty() && edits.front().at == 0 && mediaTime < edits.front().mediaStart) {
      showing = &edits.front();
    }
    const auto seconds = [](int64_t media) { return std::to_string(static_cast<double>(media) / kEditsAacRate); };
    if (showing == nullptr) {
      after.misplaced.push_back("media " + seconds(mediaTime) + " s, which no edit shows");
      return std::nullopt;
    }
    if (mediaTime + frames > showing->mediaEnd + slack) {
      after.misplaced.push_back("media " + seconds(mediaTime) + " s to " + seconds(mediaTime + frames) +
                                " s, past its edit's end at " + seconds(showing->mediaEnd) + " s");
    }
    return placed(*showing);
  }

  // Steps the clock until the player's time reaches `target` or the item
  // `ended`, waiting in real time while it stands still for want of data.
  template <typename Ended>
  static bool playOn(SteppedDashPlayback& playback, double target, Ended ended) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kRemoteWait;
    for (double time = playback.now(); time < target - 1e-6 && !ended();) {
      playback.step(std::min(kEditsClockStep, target - time));
      const double moved = playback.now();
      if (moved <= time) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      time = moved;
    }
    return true;
  }

  static std::vector<platform::AudioOutputQueue::PlayedBuffer> playedBuffers(QNVAudioQueue& audio) {
    std::vector<platform::AudioOutputQueue::PlayedBuffer> buffers;
    QNVMediaStateQueue()->sync([&] {
      if (auto output = audio.outputQueue()) buffers = output->playedBuffers();
    });
    return buffers;
  }

  static std::vector<AudioSpan> merged(std::vector<AudioSpan> spans) {
    std::sort(spans.begin(), spans.end(), [](const AudioSpan& a, const AudioSpan& b) { return a.start < b.start; });
    std::vector<AudioSpan> runs;
    for (const AudioSpan& span : spans) {
      if (!runs.empty() && span.start <= runs.back().end + kEditsSpanSlack) {
        runs.back().end = std::max(runs.back().end, span.end);
      } else {
        runs.push_back(span);
      }
    }
    return runs;
  }

  static std::shared_ptr<QNVLocalMp4Asset> localAsset(const std::string& clip) {
    auto asset = QNVLocalMp4Asset::initWithLocalURL(*platform::URL::fromFilePath(testing::testMediaPath(clip)), false,
                                                    false, {});
    asset->loadValuesAsynchronouslyForKeys({"duration"}, [] {});
    return asset;
  }
};

// The clips as ffprobe presents them through their edit lists.
TEST_P(QNVMp4AssetAudioEditsPlaybackTest, ClipIsShapedAsMade) {
  const AudioEditsCase& row = GetParam();
  const std::vector<uint8_t> probed =
      testing::commandOutput("ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 '" +
                             testing::testMediaPath(row.clip) + "'");
  std::istringstream lines(std::string(probed.begin(), probed.end()));
  std::vector<std::pair<std::string, double>> streams;
  for (std::string line; std::getline(lines, line);) {
    char type[16] = {};
    double seconds = 0;
    if (std::sscanf(line.c_str(), "%15[a-z],%lf", type, &seconds) == 2) streams.emplace_back(type, seconds);
  }
  ASSERT_EQ(streams.size(), 2U) << std::string(probed.begin(), probed.end());
  EXPECT_EQ(streams[0].first, "video");
  EXPECT_NEAR(streams[0].second, row.videoSeconds, 1e-3);
  EXPECT_EQ(streams[1].first, "audio");
  EXPECT_NEAR(streams[1].second, row.audioSeconds, 1e-3);
}

// Each clip's first audio edit starts at 0 on the timeline: the earliest
// packet the local asset gives starts less than a packet before 0 (the one
// playing at 0, or the encoder's priming, which ends there and prepares the
// decoder). Every later edit's media is heard at that edit's place, from
// its start on, and nothing the edits do not show is heard. A play that
// stops before the edits' end has heard its audio up to where it stopped.
TEST_P(QNVMp4AssetAudioEditsPlaybackTest, AudioComesFromEachLandingToTheEditsEnd) {
  const AudioEditsCase& row = GetParam();
  const auto localItem = localAsset(row.clip);
  const auto local = audioOfEachPlay(localItem, localItem.get(), row);
  auto asset = remoteAsset(row.clip);
  ASSERT_EQ(load(asset), 1);
  const auto remote = audioOfEachPlay(asset, asset.get(), row);
  ASSERT_EQ(local.size(), row.plays.size());
  ASSERT_EQ(remote.size(), row.plays.size());

  const std::vector<AudioSpan> empty = emptyEdits(row.edits);
  for (size_t index = 0; index < row.plays.size(); ++index) {
    const AudioPlay& play = row.plays[index];
    SCOPED_TRACE("play " + std::to_string(index) +
                 (play.seekTo ? " after a seek to " + std::to_string(*play.seekTo) : ""));
    const double shownFrom = firstShownFrom(row.edits, local[index].landing);
    for (const auto& [name, audio] : {std::pair{"local", local[index]}, std::pair{"remote", remote[index]}}) {
      EXPECT_TRUE(audio.misplaced.empty()) << name << " played " << ::testing::PrintToString(audio.misplaced);
      ASSERT_FALSE(audio.given.empty()) << name << " gave no audio";
      EXPECT_LE(audio.given.front().start, shownFrom + kEditsSpanSlack) << name << ": heard from the landing";
      // The audio stops only where the timeline shows nothing.
      for (size_t span = 1; span < audio.given.size(); ++span) {
        const AudioSpan hole{audio.given[span - 1].end, audio.given[span].start};
        EXPECT_TRUE(std::any_of(empty.begin(), empty.end(),
                                [&](const AudioSpan& edit) {
                                  return edit.start <= hole.start + kEditsSpanSlack &&
                                         hole.end <= edit.end + kEditsSpanSlack;
                                }))
            << name << " gave " << ::testing::PrintToString(audio.given) << ": a hole outside the empty edits";
      }
      if (play.heardTo) {
        EXPECT_NEAR(audio.given.back().end, *play.heardTo, kEditsSpanSlack) << name << ": to the edits' end";
      } else {
        EXPECT_GE(audio.given.back().end, heardBy(row.edits, audio.stoppedAt) - kEditsSpanSlack)
            << name << " gave " << ::testing::PrintToString(audio.given) << ": heard up to where the play stopped, "
            << audio.stoppedAt;
      }
    }
    // The local asset alone is held to this: the remote asset's first play
    // hands out the packet before the one playing at 0 as well (placed
    // before 0, it passes late and is never heard).
    EXPECT_GT(local[index].given.front().start, -kEditsAacPacketSeconds - kEditsSpanSlack)
        << "local: nothing from before the edit";
    EXPECT_NEAR(local[index].landing, remote[index].landing, kEditsSpanSlack) << "the assets land alike";
    // At 0 the local asset gives the encoder's priming as well, which ends
    // at 0: a packet earlier.
    if (play.seekTo) {
      EXPECT_NEAR(local[index].given.front().start, remote[index].given.front().start,
                  kEditsAacPacketSeconds + kEditsSpanSlack);
    }
    if (play.heardTo) EXPECT_NEAR(local[index].given.back().end, remote[index].given.back().end, kEditsSpanSlack);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, QNVMp4AssetAudioEditsPlaybackTest,
    ::testing::Values(
        AudioEditsCase{"AudioEditEndsBeforeTheAudio",
                       "audio_edit_6s_of_8s.mp4",
                       {{44100, 6.0}},
                       8.0,
                       6.0,
                       {{std::nullopt, 6.5, 6.0}, {2.0, 0.3, std::nullopt}, {5.9, 0.5, 6.0}, {5.5, 1.0, 6.0}}},
        AudioEditsCase{
            "BothEditsEndBeforeTheMedia",
            "edits_end_6s_of_8s.mp4",
            {{1024, 6.0}},
            6.0,
            6.0,
            {{std::nullopt, 0.5, std::nullopt}, {5.5, 0.3, std::nullopt}, {0.0, 0.5, std::nullopt}, {5.0, 2.0, 6.0}}},
        AudioEditsCase{
            "CutAtItsHead",
            "copy_cut_1s.mp4",
            {{45124, 7.0}},
            7.0,
            7.0,
            {{std::nullopt, 0.3, std::nullopt}, {0.0, 0.5, std::nullopt}, {0.001, 0.5, std::nullopt}, {6.5, 1.0, 7.0}}},
        AudioEditsCase{"AudioShorterThanTheVideo",
                       "audio_0_77s_of_1_2s.mp4",
                       {{1024, 0.77}},
                       1.2,
                       0.77,
                       {{0.72, 0.2, 0.77}, {0.12, 0.8, 0.77}, {0.76, 0.3, 0.77}, {0.0, 2.0, 0.77}}},
        // Media 0 to 3 s at 0, media 5 to 8 s at 3 s: a seek to 4.0 sounds
        // media 6.0.
        AudioEditsCase{"TwoEditsWithAGap",
                       "audio_two_edits_gap.mp4",
                       {{1024, 3.0}, {221524, 3.0}},
                       6.0,
                       6.0,
                       {{std::nullopt, 5.0, std::nullopt},
                        {4.0, 0.5, std::nullopt},
                        {2.8, 0.6, std::nullopt},
                        {5.5, 1.0, 6.0}}},
        // Media 0 to 2 s at 0, nothing for 1 s, media 4 to 6 s at 3 s.
        AudioEditsCase{"EditsAroundAnEmptyEdit",
                       "audio_edits_around_empty.mp4",
                       {{1024, 2.0}, {-1, 1.0}, {177424, 2.0}},
                       5.0,
                       5.0,
                       {{std::nullopt, 4.5, std::nullopt}, {1.5, 2.0, std::nullopt}, {0.5, 5.0, 5.0}}},
        // The same 2 s of media twice, at 0 and at 2 s, its audio a rising
        // tone interleaved with noisy video that comes in several ranges.
        // ffprobe counts the media once: the video's 2 s, the audio's with
        // its priming packet. Through the join, a seek into the second
        // showing, one back into the first and on through the join again,
        // one to the join: each to a key frame, where both assets land.
        AudioEditsCase{"SameMediaTwice",
                       "same_media_twice_audio.mp4",
                       {{1024, 2.0}, {1024, 2.0}},
                       2.0,
                       2.02322,
                       {{std::nullopt, 2.6, std::nullopt},
                        {3.0, 0.5, std::nullopt},
                        {1.0, 1.6, std::nullopt},
                        {2.0, 2.5, 4.0}}},
        // Media 2 to 3 s at 0, nothing for 1 s, media 0 to 1 s at 2 s.
        AudioEditsCase{"EditsOutOfMediaOrder",
                       "audio_edits_out_of_media_order.mp4",
                       {{89224, 1.0}, {-1, 1.0}, {1024, 1.0}},
                       3.0,
                       3.0,
                       {{std::nullopt, 2.5, std::nullopt}, {0.5, 1.0, std::nullopt}, {2.5, 1.0, 3.0}}}),
    [](const ::testing::TestParamInfo<AudioEditsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plexora

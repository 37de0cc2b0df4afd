// Edited movies through the system player kit, on the manual clock: clips
// whose pictures spell their frame number, edited every way ffmpeg and
// editors edit them, from a file and from the loopback server with and
// without byte ranges. Every frame slot of the presentation shows the
// picture its edit puts there, at its time; nothing from a cut part; one
// end at the presentation's end, no failure; seeks into an edit and into
// an empty edit, pause and resume; and, for two of them, play to the end
// at twice the speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/GStreamerPlayer.h"
#include "platform/media/GStreamerPlayerKit.h"
#include "platform/media/GStreamerPlayerLayer.h"
#include "platform/media/Mp4EditList.h"
#include "platform/media/SystemPlayerSeekWait.h"
#include "support/NumberedClips.h"
#include "support/PostedCount.h"
#include "support/PromptCall.h"
#include "testserver/RangeFile.h"
#include "testserver/TestServer.h"

namespace plexora::platform {
namespace {

constexpr double kEditedFramesPerSecond = plexora::testing::kNumberedClipFramesPerSecond;
constexpr double kEditedFrameSeconds = 1.0 / kEditedFramesPerSecond;
// GStreamer and the loopback server work on threads of their own, which a
// loaded machine may hold up: every wait is bounded by this, never more.
constexpr double kEditedWaitSeconds = 60.0;
// A frame slot moves the clock at most this many times, waiting this long
// (real time) after each for the frame.
constexpr int kEditedClockAttempts = 20;
constexpr double kEditedAttemptSeconds = 0.2;
// A frame stands at its time to within this (an edit's first frame stands
// a microsecond into it).
constexpr double kEditedTimeTolerance = 1e-3;
// How long (real time) a paused player is watched for a picture that moves.
constexpr double kEditedPausedLookSeconds = 0.5;

std::string editedMediaPath(const std::string& name) { return std::string(PLEXORA_TEST_MEDIA_DIR) + "/" + name; }

std::string editedFileBytes(const std::string& name) {
  std::ifstream file(editedMediaPath(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool editedWaitFor(const std::function<bool()>& done) {
  return MainLoop::instance().runUntil(done, kEditedWaitSeconds);
}

// An edit as the clip's script writes it, in seconds: its duration, and
// where in the media it starts counted from the media's first frame; -1 for
struct EditedSpan {
  double duration;
  double media;
};

struct EditedClip {
  const char* name;
  std::vector<EditedSpan> edits;
  // Where the presentation ends when not at the edits' end: where the
  // movie header says, or before an edit with no media to show.
  double end = 0;
};

enum class EditedSource { kFile, kServerWithRanges, kServerWithoutRanges, kServerWithoutLength };

const char* editedSourceName(EditedSource source) {
  switch (source) {
    case EditedSource::kFile:
      return "File";
    case EditedSource::kServerWithRanges:
      return "ServerWithRanges";
    case EditedSource::kServerWithoutRanges:
      return "ServerWithoutRanges";
    case EditedSource::kServerWithoutLength:
      return "ServerWithoutLength";
  }
  return "";
}

// A row's name: the clip's without its extension and underscores, then
// the source's.
std::string editedRowName(const EditedClip& clip, EditedSource source) {
  std::string name = clip.name;
  name = name.substr(0, name.find('.'));
  name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
  return name + editedSourceName(source);
}

void PrintTo(const EditedClip& clip, std::ostream* out) { *out << clip.name; }

const EditedClip kEditedClips[] = {
    {"numbered_source.mp4", {{4.0, 0.0}}},
    // ffmpeg's cut from 1.2 s: its media starts at the key frame at 1.0 s.
    {"numbered_head_trimmed.mp4", {{2.8, 0.2}}},
    {"numbered_one_edit_inside.mp4", {{2.5, 0.3}}},
    {"numbered_two_edits_gap.mp4", {{1.0, 0.0}, {1.0, 2.0}}},
    {"numbered_three_edits.mp4", {{0.8, 0.2}, {0.7, 1.5}, {0.8, 2.7}}},
    {"numbered_empty_first.mp4", {{0.5, -1}, {2.0, 1.0}}},
    {"numbered_empty_between.mp4", {{1.0, 0.0}, {0.5, -1}, {1.0, 2.0}}},
    {"numbered_media_twice.mp4", {{1.0, 0.0}, {1.0, 0.0}}},
    // Pictures alone: three short edits, the third back in the media.
    {"numbered_silent_short_edits.mp4", {{0.8, 0.2}, {0.6, 2.1}, {0.5, 1.0}}},
};
constexpr std::size_t kSilentShortEdits = 8;

// `count` edits of `duration` each, the first from `media`, each next one
// `step` further into the media.
std::vector<EditedSpan> editedEvery(int count, double duration, double media, double step) {
  std::vector<EditedSpan> edits;
  for (int edit = 0; edit < count; ++edit) edits.push_back({duration, media + edit * step});
  return edits;
}

const EditedClip kManyEditClips[] = {
    {"numbered_contiguous_edits.mp4", editedEvery(1500, 0.002, 0.5, 0.002)},
    {"numbered_many_edits.mp4", editedEvery(15, 0.1, 0.0, 0.2)},
    // Half a second of media six times over.
    {"numbered_looped_six_times.mp4", editedEvery(6, 0.5, 0.0, 0.0)},
};

// Ten seconds with 48 kHz sound and edits of 3 s: the second from 5 s, or
// the first 3 s again.
const EditedClip kTenSecondClips[] = {
    {"numbered_ten_two_edits.mp4", {{3.0, 0.0}, {3.0, 5.0}}},
    {"numbered_ten_twice.mp4", {{3.0, 0.0}, {3.0, 0.0}}},
};

class GStreamerEditedMovieTest : public ::testing::TestWithParam<std::tuple<EditedClip, EditedSource>> {
 protected:
  void SetUp() override {
    const EditedClip& clip = std::get<0>(GetParam());
    media_ = plexora::testing::numberedClip(editedMediaPath(clip.name));
    // The file's shape: the edits its script wrote, as the file states them.
    const std::vector<Mp4Edit>& stated = media_.edits;
    ASSERT_EQ(stated.size(), clip.edits.size());
    for (size_t edit = 0; edit < stated.size(); ++edit) {
      SCOPED_TRACE("edit " + std::to_string(edit));
      EXPECT_NEAR(static_cast<double>(stated[edit].durationNanoseconds) / 1e9, clip.edits[edit].duration, 1e-3);
      if (clip.edits[edit].media < 0) {
        EXPECT_EQ(stated[edit].mediaTimeNanoseconds, Mp4Edit::kEmpty);
      } else {
        EXPECT_NEAR(static_cast<double>(stated[edit].mediaTimeNanoseconds) / 1e9 - media_.mediaStart,
                    clip.edits[edit].media, 1e-3);
      }
    }
    for (const auto& edit : clip.edits) duration_ += edit.duration;
    if (clip.end > 0) duration_ = clip.end;

    server_.start();
    auto bytes = std::make_shared<const std::string>(editedFileBytes(clip.name));
    testserver::Response whole;
    whole.headers = {{"Content-Type", "video/mp4"}};
    whole.body = *bytes;
    server_.on("/ranges.mp4", testserver::serveRangeFile(bytes));
    server_.on("/whole.mp4", whole);
    testserver::Response unstated = whole;
    unstated.lengthUnstated = true;
    server_.on("/unstated.mp4", unstated);
  }

  void TearDown() override {
    layer_.reset();
    player_.reset();
    item_.reset();
    DispatchQueue::settle();
  }

  void open() {
    const EditedClip& clip = std::get<0>(GetParam());
    URL url = *URL::fromFilePath(editedMediaPath(clip.name));
    if (std::get<1>(GetParam()) == EditedSource::kServerWithRanges) url = *URL::parse(server_.url("ranges.mp4"));
    if (std::get<1>(GetParam()) == EditedSource::kServerWithoutRanges) url = *URL::parse(server_.url("whole.mp4"));
    if (std::get<1>(GetParam()) == EditedSource::kServerWithoutLength) url = *URL::parse(server_.url("unstated.mp4"));
    GStreamerPlayerKit kit;
    item_ = std::dynamic_pointer_cast<GStreamerPlayerItem>(kit.makePlayerItem(kit.makeURLAsset(url)));
    ASSERT_NE(item_, nullptr);
    player_ = std::dynamic_pointer_cast<GStreamerPlayer>(kit.makePlayer(item_));
    ASSERT_NE(player_, nullptr);
    layer_ = std::dynamic_pointer_cast<GStreamerPlayerLayer>(kit.makePlayerLayer());
    ASSERT_NE(layer_, nullptr);
    layer_->setPlayer(player_);
    // From the server, once the whole clip is buffered: no stall comes
    // between two frames.
    const bool fromServer = std::get<1>(GetParam()) != EditedSource::kFile;
    ASSERT_TRUE(editedWaitFor([&] {
      return item_->status() != SystemPlayerItemStatus::kUnknown && (!fromServer || item_->isPlaybackBufferFull());
    }));
    ASSERT_EQ(item_->status(), SystemPlayerItemStatus::kReadyToPlay)
        << (item_->error() ? item_->error()->localizedDescription() : "");
  }

  // Moves the clock to just past `time`, waits until the layer shows a
  // frame from then on, and answers that it stands at `time` and is the
  // frame the edits put there. The clock moves by what the player's time
  // lacks (over the rate it plays at), again while no frame comes: a play
  // that reaches GStreamer after the clock moved starts its time from there.
  void expectSlot(double time) {
    const auto expected = plexora::testing::numberedClipFrameAt(media_, time);
    if (!expected) return;
    SCOPED_TRACE("at " + std::to_string(time) + " s");
    const auto reached = [&] {
      const auto shown = layer_->presentedTime();
      return shown && shown->seconds() > time - kEditedTimeTolerance;
    };
    for (int attempt = 0; attempt < kEditedClockAttempts && !reached(); ++attempt) {
      const double now = player_->currentTime().seconds();
      const double rate = player_->rate() > 0 ? player_->rate() : 1.0;
      if (time + kEditedTimeTolerance > now) clock_->advance((time + kEditedTimeTolerance - now) / rate);
      MainLoop::instance().runUntil(reached, kEditedAttemptSeconds);
    }
    ASSERT_TRUE(editedWaitFor(reached));
    const auto shown = layer_->presentedTime();
    EXPECT_NEAR(shown->seconds(), time, kEditedTimeTolerance);
    // The time told never runs ahead of the pictures shown.
    EXPECT_LE(player_->currentTime().seconds(), shown->seconds() + kEditedFrameSeconds);
    const auto image = layer_->presentedImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(plexora::testing::numberedClipFrameNumber(*image), *expected);
  }

  // Every frame slot from `from` on until the first that fails.
  void expectSlotsFrom(double from, double to) {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int partsBefore = result->total_part_count();
    for (double slot = std::ceil(from * kEditedFramesPerSecond - 1e-6); slot * kEditedFrameSeconds < to - 1e-6 &&
                                                                   result->total_part_count() == partsBefore;
         ++slot) {
      expectSlot(slot * kEditedFrameSeconds);
    }
  }

  void expectOneEndAtTheEnd(plexora::testing::Posted& ended, plexora::testing::Posted& failed) {
    clock_->advance(0.5);
    EXPECT_TRUE(editedWaitFor([&] { return ended.count.load() + failed.count.load() > 0; }));
    clock_->advance(1.0);
    DispatchQueue::settle();
    EXPECT_EQ(ended.count.load(), 1);
    EXPECT_EQ(failed.count.load(), 0);
    EXPECT_FALSE(item_->error().has_value()) << item_->error()->localizedDescription();
    EXPECT_NEAR(player_->currentTime().seconds(), duration_, kEditedTimeTolerance);
  }

  void playsEveryFrameToOneEnd() {
    ASSERT_NO_FATAL_FAILURE(open());
    plexora::testing::Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
    plexora::testing::Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
    EXPECT_NEAR(item_->duration().seconds(), duration_, kEditedTimeTolerance);
    player_->play();
    expectSlotsFrom(0, duration_);
    expectOneEndAtTheEnd(ended, failed);
  }

  // Each frame at its presentation time while the clock moves by the
  // time over the rate, and one end.
  void playsEveryFrameAtRate(float rate) {
    ASSERT_NO_FATAL_FAILURE(open());
    plexora::testing::Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
    plexora::testing::Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
    player_->setRate(rate);
    EXPECT_EQ(player_->rate(), rate);
    ASSERT_TRUE(editedWaitFor([&] { return !item_->isSeeking(); }));
    expectSlotsFrom(0, duration_ / 2);
    const double before = player_->currentTime().seconds();
    clock_->advance(0.1);
    EXPECT_NEAR(player_->currentTime().seconds() - before, 0.1 * rate, kEditedTimeTolerance);
    expectSlotsFrom(before + 0.1 * rate + kEditedFrameSeconds / 2, duration_);
    expectOneEndAtTheEnd(ended, failed);
  }

  void release() {
    layer_.reset();
    player_.reset();
    item_.reset();
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ScopedClock scopedClock_{clock_};
  testserver::TestServer server_;
  plexora::testing::NumberedClip media_;
  double duration_ = 0;
  std::shared_ptr<GStreamerPlayerItem> item_;
  std::shared_ptr<GStreamerPlayer> player_;
  std::shared_ptr<GStreamerPlayerLayer> layer_;
};

TEST_P(GStreamerEditedMovieTest, ShowsEveryFrameItsEditsPutAtItsTimeAndEndsOnceAtTheEnd) {
  playsEveryFrameToOneEnd();
}

// Many edits, each joined to the one before in the media, each its own
// seek, or the same media again and again: every frame they show, at its
// time, and one end.
class GStreamerManyEditsTest : public GStreamerEditedMovieTest {};

TEST_P(GStreamerManyEditsTest, ShowsEveryFrameItsEditsPutAtItsTimeAndEndsOnceAtTheEnd) { playsEveryFrameToOneEnd(); }

// Presentations that end before their edits do: where the movie header
// says, before an edit whose media starts past the media's end, or where
// the media ends inside the last edit. Every frame up to there, and one
// end there.
class GStreamerPresentationCutShortTest : public GStreamerEditedMovieTest {};

TEST_P(GStreamerPresentationCutShortTest, EndsOnceWhereTheHeaderOrTheMediaEnds) { playsEveryFrameToOneEnd(); }

// The player's calls while the pipeline seeks from edit to edit: each
// returns at once, paused or playing, at an edit's end or in its middle.
class GStreamerEditStepCallsTest : public GStreamerEditedMovieTest {};

TEST_P(GStreamerEditStepCallsTest, PlayPauseAndReleaseReturnPromptlyWhateverTheStepsAreDoing) {
  using plexora::testing::expectPromptCall;
  ASSERT_NO_FATAL_FAILURE(open());
  plexora::testing::Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
  plexora::testing::Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
  // Before the first play, paused into the second edit (the rest of it
  // prerolls into the queues): its picture, then a play.
  ASSERT_NO_FATAL_FAILURE(plexora::testing::seekAndWait(*player_, 1.1, kEditedWaitSeconds));
  expectSlot(1.1);
  expectPromptCall("play() after a paused seek into a short edit", [&] { player_->play(); });
  expectSlotsFrom(1.1, duration_);
  expectOneEndAtTheEnd(ended, failed);

  // Played to 0.3 s and paused, then the same seek and a play.
  ASSERT_NO_FATAL_FAILURE(plexora::testing::seekAndWait(*player_, 0, kEditedWaitSeconds));
  player_->play();
  expectSlotsFrom(0, 0.3);
  expectPromptCall("pause() in the first edit", [&] { player_->pause(); });
  ASSERT_NO_FATAL_FAILURE(plexora::testing::seekAndWait(*player_, 1.1, kEditedWaitSeconds));
  expectPromptCall("play() after a seek from a pause", [&] { player_->play(); });
  // A pause two frames before the second edit's end, and a play.
  expectSlotsFrom(1.1, 1.4 - 2 * kEditedFrameSeconds);
  expectPromptCall("pause() before an edit's end", [&] { player_->pause(); });
  clock_->advance(0.2);
  DispatchQueue::settle();
  expectPromptCall("play() before an edit's end", [&] { player_->play(); });
  expectSlotsFrom(1.4 - kEditedFrameSeconds, 1.6);
  // Paused in the middle of the last edit, then released.
  expectPromptCall("pause() in the last edit", [&] { player_->pause(); });
  clock_->advance(0.2);
  expectPromptCall("the release of a paused item", [&] { release(); });
}

TEST_P(GStreamerEditStepCallsTest, ReleasesPromptlyAtAnyMomentOfThePlay) {
  using plexora::testing::expectPromptCall;
  // Around each edit's end, and in their middles; every other one paused.
  const double moments[] = {0.0, 0.4, 0.77, 0.8, 0.83, 1.1, 1.37, 1.4, 1.43, 1.85};
  for (std::size_t index = 0; index < std::size(moments); ++index) {
    const double moment = moments[index];
    SCOPED_TRACE("at " + std::to_string(moment) + " s");
    ASSERT_NO_FATAL_FAILURE(open());
    player_->play();
    expectSlotsFrom(0, moment);
    if (index % 2 == 1) expectPromptCall("pause()", [&] { player_->pause(); });
    expectPromptCall("the release", [&] { release(); });
    DispatchQueue::settle();
  }
}

TEST_P(GStreamerEditedMovieTest, SeeksPausesAndResumesOnThePresentationsTimeline) {
  ASSERT_NO_FATAL_FAILURE(open());
  plexora::testing::Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
  plexora::testing::Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
  const auto& edits = std::get<0>(GetParam()).edits;
  // Into the last edit, a third of the way in, paused: its frame at once.
  double lastStart = duration_ - edits.back().duration;
  const double into = lastStart + std::round(edits.back().duration / 3 * kEditedFramesPerSecond) * kEditedFrameSeconds;
  ASSERT_NO_FATAL_FAILURE(plexora::testing::seekAndWait(*player_, into, kEditedWaitSeconds));
  EXPECT_NEAR(player_->currentTime().seconds(), into, kEditedTimeTolerance);
  ASSERT_TRUE(editedWaitFor([&] {
    const auto shown = layer_->presentedTime();
    return shown && std::abs(shown->seconds() - into) < kEditedTimeTolerance;
  }));
  expectSlot(into);
  // Played a little, paused: neither the time nor the picture moves.
  player_->play();
  expectSlotsFrom(into, into + 6 * kEditedFrameSeconds);
  player_->pause();
  const double pausedAt = player_->currentTime().seconds();
  clock_->advance(0.3);
  DispatchQueue::settle();
  EXPECT_NEAR(player_->currentTime().seconds(), pausedAt, kEditedTimeTolerance);
  // Paused, the picture due then stays: the sink holds the next frame
  // ready, which is not shown before its time.
  MainLoop::instance().runUntil([] { return false; }, kEditedPausedLookSeconds);
  ASSERT_TRUE(layer_->presentedTime().has_value());
  EXPECT_LE(layer_->presentedTime()->seconds(), pausedAt + kEditedTimeTolerance);
  const auto due = plexora::testing::numberedClipFrameAt(media_, pausedAt);
  ASSERT_TRUE(due.has_value());
  ASSERT_NE(layer_->presentedImage(), nullptr);
  EXPECT_EQ(plexora::testing::numberedClipFrameNumber(*layer_->presentedImage()), *due);
  // Resumed: on from there to the end.
  player_->play();
  expectSlotsFrom(pausedAt + kEditedFrameSeconds / 2, duration_);
  expectOneEndAtTheEnd(ended, failed);

  // Back to the start and into each edit's middle in turn, an empty
  // edit's included: the picture there is the edits' (none new in an empty
  // edit until the next edit's first frame), and play goes on from it.
  double start = 0;
  for (const auto& edit : edits) {
    const double middle = start + std::round(edit.duration / 2 * kEditedFramesPerSecond) * kEditedFrameSeconds;
    SCOPED_TRACE("seek to " + std::to_string(middle));
    ended.count = 0;
    ASSERT_NO_FATAL_FAILURE(plexora::testing::seekAndWait(*player_, middle, kEditedWaitSeconds));
    EXPECT_NEAR(player_->currentTime().seconds(), middle, kEditedTimeTolerance);
    player_->play();
    expectSlotsFrom(middle, std::min(duration_, start + edit.duration + 4 * kEditedFrameSeconds));
    player_->pause();
    start += edit.duration;
  }
}

// At twice and half the speed: each frame at its presentation time while
// the clock moves by the time over the rate, and one end.
class GStreamerEditedMovieAtDoubleSpeedTest : public GStreamerEditedMovieTest {};

TEST_P(GStreamerEditedMovieAtDoubleSpeedTest, ShowsEveryFrameAtItsTimeAndEndsOnceAtTheEnd) {
  playsEveryFrameAtRate(2.0f);
}

class GStreamerEditedMovieAtHalfSpeedTest : public GStreamerEditedMovieTest {};

TEST_P(GStreamerEditedMovieAtHalfSpeedTest, ShowsEveryFrameAtItsTimeAndEndsOnceAtTheEnd) {
  playsEveryFrameAtRate(0.5f);
}

// A server that states no length (neither a length nor chunks: the body
// ends with the connection) is read as a stream that cannot seek, with the
// demuxer's own reading of the edits. The item turns ready with the movie's
// duration, answers a seek with no and stays where it stood, and playback
// comes to one outcome: the end, or a failure that tells where the data
// ran out. A plain clip plays every frame at its time.
class GStreamerStreamedMovieTest : public GStreamerEditedMovieTest {};

TEST_P(GStreamerStreamedMovieTest, TurnsReadyCannotSeekAndComesToOneOutcome) {
  ASSERT_NO_FATAL_FAILURE(open());
  plexora::testing::Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item_.get());
  plexora::testing::Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item_.get());
  EXPECT_NEAR(item_->duration().seconds(), duration_, kEditedTimeTolerance);
  bool answered = false;
  bool finished = true;
  player_->seekToTime(MediaTime::make(1, 1), [&](bool done) {
    answered = true;
    finished = done;
  });
  ASSERT_TRUE(editedWaitFor([&] { return answered; }));
  EXPECT_FALSE(finished);
  EXPECT_NEAR(player_->currentTime().seconds(), 0, kEditedTimeTolerance);
  player_->play();
  if (std::string(std::get<0>(GetParam()).name) == "numbered_source.mp4") {
    expectSlotsFrom(0, duration_);
    expectOneEndAtTheEnd(ended, failed);
    return;
  }
  for (double played = 0; played < duration_ + 1 && ended.count.load() + failed.count.load() == 0;
       played += kEditedAttemptSeconds) {
    clock_->advance(kEditedAttemptSeconds);
    MainLoop::instance().runUntil([&] { return ended.count.load() + failed.count.load() > 0; }, kEditedAttemptSeconds);
  }
  clock_->advance(1.0);
  DispatchQueue::settle();
  EXPECT_EQ(ended.count.load() + failed.count.load(), 1);
  if (failed.count.load() > 0) {
    ASSERT_TRUE(item_->error().has_value());
    EXPECT_EQ(item_->error()->code(), kGStreamerPlayerErrorDataEnded) << item_->error()->localizedDescription();
  } else {
    EXPECT_NEAR(player_->currentTime().seconds(), duration_, kEditedTimeTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UnstatedLength, GStreamerStreamedMovieTest,
    // A plain clip; one edit inside the media, which the demuxer ends where
    // the movie's duration falls on the media's timeline; two edits with a
    // gap, of which it plays the whole media up to the movie's duration.
    ::testing::Values(std::make_tuple(kEditedClips[0], EditedSource::kServerWithoutLength),
                      std::make_tuple(kEditedClips[2], EditedSource::kServerWithoutLength),
                      std::make_tuple(kEditedClips[3], EditedSource::kServerWithoutLength)),
    [](const ::testing::TestParamInfo<std::tuple<EditedClip, EditedSource>>& info) {
      return editedRowName(std::get<0>(info.param), std::get<1>(info.param));
    });

INSTANTIATE_TEST_SUITE_P(
    EditedClips, GStreamerEditedMovieTest,
    ::testing::Combine(::testing::ValuesIn(kEditedClips),
                       ::testing::Values(EditedSource::kFile, EditedSource::kServerWithRanges,
                                         EditedSource::kServerWithoutRanges)),
    [](const ::testing::TestParamInfo<std::tuple<EditedClip, EditedSource>>& info) {
      return editedRowName(std::get<0>(info.param), std::get<1>(info.param));
    });

// The rows' names: the clip's and the source's.
std::string editedRow(const ::testing::TestParamInfo<std::tuple<EditedClip, EditedSource>>& info) {
  return editedRowName(std::get<0>(info.param), std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(ManyEdits, GStreamerManyEditsTest,
                         ::testing::Combine(::testing::ValuesIn(kManyEditClips),
                                            ::testing::Values(EditedSource::kFile, EditedSource::kServerWithRanges)),
                         editedRow);

INSTANTIATE_TEST_SUITE_P(
    EditedClips, GStreamerPresentationCutShortTest,
    ::testing::Combine(::testing::Values(EditedClip{"numbered_edit_past_media_end.mp4", {{1.0, 2.0}, {1.0, 5.0}}, 1.0},
                                         EditedClip{"numbered_header_short.mp4",
                                                    {{0.8, 0.2}, {0.7, 1.5}, {0.8, 2.7}},
                                                    2.0},
                                         EditedClip{"numbered_edit_runs_past_media_end.mp4",
                                                    {{1.0, 0.0}, {1.0, 3.5}},
                                                    1.5}),
                       ::testing::Values(EditedSource::kFile, EditedSource::kServerWithRanges)),
    editedRow);

INSTANTIATE_TEST_SUITE_P(EditedClips, GStreamerEditStepCallsTest,
                         ::testing::Combine(::testing::Values(kEditedClips[kSilentShortEdits]),
                                            ::testing::Values(EditedSource::kFile, EditedSource::kServerWithRanges)),
                         editedRow);

INSTANTIATE_TEST_SUITE_P(
    EditedClips, GStreamerEditedMovieAtHalfSpeedTest,
    // Two edits with a gap and the media shown twice, from a file; three
    // edits from the server with byte ranges.
    ::testing::Values(std::make_tuple(kEditedClips[3], EditedSource::kFile),
                      std::make_tuple(kEditedClips[7], EditedSource::kFile),
                      std::make_tuple(kEditedClips[4], EditedSource::kServerWithRanges)),
    editedRow);

INSTANTIATE_TEST_SUITE_P(
    EditedClips, GStreamerEditedMovieAtDoubleSpeedTest,
    // Two edits with a gap between, from a file; an empty edit between two,
    // from the server without byte ranges.
    ::testing::Values(std::make_tuple(kEditedClips[3], EditedSource::kFile),
                      std::make_tuple(kEditedClips[6], EditedSource::kServerWithoutRanges)),
    [](const ::testing::TestParamInfo<std::tuple<EditedClip, EditedSource>>& info) {
      return editedRowName(std::get<0>(info.param), std::get<1>(info.param));
    });

// Edits of 3 s over a longer media with 48 kHz sound, at the rate played
// at from the start, from a file and the server.
const auto kTenSecondRows = ::testing::Combine(::testing::ValuesIn(kTenSecondClips),
                                               ::testing::Values(EditedSource::kFile, EditedSource::kServerWithRanges));
INSTANTIATE_TEST_SUITE_P(TenSeconds, GStreamerEditedMovieTest, kTenSecondRows, editedRow);
INSTANTIATE_TEST_SUITE_P(TenSeconds, GStreamerEditedMovieAtHalfSpeedTest, kTenSecondRows, editedRow);
INSTANTIATE_TEST_SUITE_P(TenSeconds, GStreamerEditedMovieAtDoubleSpeedTest, kTenSecondRows, editedRow);

// Two hundred edits of a millisecond, each elsewhere in the media, far
// shorter than a frame: from a file and from the server, the item fails
// at once as an edit it cannot play, and never turns ready.
TEST(GStreamerUnplayableEditsTest, EditsFarShorterThanAFrameFailTheItemOnce) {
  const auto clock = std::make_shared<ManualClock>();
  ScopedClock scopedClock(clock);
  testserver::TestServer server;
  server.start();
  const char* const clip = "numbered_millisecond_edits.mp4";
  server.on("/ranges.mp4",
            testserver::serveRangeFile(std::make_shared<const std::string>(editedFileBytes(clip))));
  for (const URL& url : {*URL::fromFilePath(editedMediaPath(clip)), *URL::parse(server.url("ranges.mp4"))}) {
    SCOPED_TRACE(url.absoluteString());
    GStreamerPlayerKit kit;
    const auto item = std::dynamic_pointer_cast<GStreamerPlayerItem>(kit.makePlayerItem(kit.makeURLAsset(url)));
    ASSERT_NE(item, nullptr);
    const auto player = kit.makePlayer(item);
    plexora::testing::Posted failed(kAVPlayerItemFailedToPlayToEndTimeNotification, item.get());
    plexora::testing::Posted ended(kAVPlayerItemDidPlayToEndTimeNotification, item.get());
    int statusChanges = 0;
    const auto observation = item->addObserver([&](const std::string& key) {
      if (key == kSystemPlayerItemStatusKey) ++statusChanges;
    });
    ASSERT_TRUE(editedWaitFor([&] { return item->status() != SystemPlayerItemStatus::kUnknown; }));
    player->play();
    clock->advance(1.0);
    DispatchQueue::settle();
    EXPECT_EQ(item->status(), SystemPlayerItemStatus::kFailed);
    EXPECT_EQ(statusChanges, 1);
    ASSERT_TRUE(item->error().has_value());
    EXPECT_EQ(item->error()->domain(), kGStreamerPlayerErrorDomain);
    EXPECT_EQ(item->error()->code(), kGStreamerPlayerErrorEditUnplayable) << item->error()->localizedDescription();
    EXPECT_EQ(failed.count.load() + ended.count.load(), 0) << "it never was ready to play";
    item->removeObserver(observation);
  }
}

}  // namespace
}  // namespace plexora::platform

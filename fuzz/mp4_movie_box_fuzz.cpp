// Feeds arbitrary bytes, as the start of an MP4 file, to the movie box
// collector the system player puts on the demuxer's input, in pieces of
// any size offered in any order (some twice), with the file's length known
// or not; then reads edit lists from what it gathered and from the bytes
// themselves, hides the edit lists of both, and walks the steps the edits
// would be played in, placing each track's segment. Every call must come
// back (a hang shows as a timeout), a gathered movie box must be one of
// the file's own stretches of bytes, a box with its edits hidden keeps its
// size, and the steps move on through the presentation.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/media/Mp4EditChain.h"
#include "platform/media/Mp4EditHiding.h"
#include "platform/media/Mp4EditList.h"
#include "platform/media/Mp4EditSegment.h"
#include "platform/media/Mp4MovieBoxCollector.h"

using namespace plexora::platform;

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "mp4_movie_box_fuzz: %s\n", what);
  std::abort();
}

// The steps the system player would seek through: from the start, each
// next one later on the presentation's timeline and inside it, each
// track's media within the step's seek.
void checkChain(const Mp4MovieEdits& movie) {
  const auto chain = Mp4EditChain::of(movie);
  require(!chain || !Mp4EditChain::unplayable(movie), "a chain of edits too fine to play");
  if (!chain) return;
  require(chain->duration() > 0, "a chain with nothing to present");
  std::optional<Mp4EditStep> step = chain->stepFrom(0);
  std::int64_t before = -1;
  for (; step; step = chain->next(*step)) {
    require(step->presentationStart > before, "a step that does not move on");
    require(step->presentationStart < chain->duration() || step->last, "a step past the presentation");
    before = step->presentationStart;
    for (std::size_t track = 0; track < step->tracks.size(); ++track) {
      const Mp4EditSegment segment = placeMp4EditSegment(*step, track, step->presentationStart, 0.5, 1000);
      require(segment.stop == Mp4TrackSpan::kToTheEnd || segment.start <= segment.stop,
              "a segment that stops before it starts");
    }
    for (const Mp4TrackSpan& span : step->tracks) {
      if (!span.shows) continue;
      require(span.mediaStart >= step->mediaStart(), "a track's media before its step's seek");
      require(span.mediaStop == Mp4TrackSpan::kToTheEnd || span.mediaStop >= span.mediaStart,
              "a track's media that ends before it starts");
    }
  }
  const Mp4EditStep end = chain->stepFrom(chain->duration());
  require(end.last, "the end is not the last step");
}

void checkEdits(std::span<const std::uint8_t> movieBox) {
  const auto movie = readMp4MovieEdits(movieBox);
  if (!movie) return;
  for (const Mp4TrackEdits& track : movie->tracks) {
    for (const Mp4Edit& edit : track.edits) {
      require(edit.durationNanoseconds >= 0, "an edit of negative duration");
      require(edit.mediaTimeNanoseconds >= Mp4Edit::kEmpty, "a media time before the empty mark");
    }
  }
  checkChain(*movie);
}

// The copy a demuxer would be handed, its edits read once more.
void checkHiding(std::span<const std::uint8_t> movieBox) {
  const auto hidden = hideMp4EditLists(movieBox);
  if (!hidden) return;
  require(hidden->size() == movieBox.size(), "a movie box whose size changed with its edits hidden");
  checkEdits(*hidden);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const bool lengthKnown = provider.ConsumeBool();
  const auto pieceCount = provider.ConsumeIntegralInRange<std::size_t>(1, 16);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < pieceCount; ++i) cuts.push_back(provider.ConsumeIntegral<std::uint16_t>());
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < 2 * pieceCount; ++i) order.push_back(provider.ConsumeIntegral<std::uint8_t>());
  const std::vector<std::uint8_t> file = provider.ConsumeRemainingBytes<std::uint8_t>();
  const std::span<const std::uint8_t> bytes(file);

  // The pieces: the file cut at the chosen offsets.
  for (std::size_t& cut : cuts) cut = file.empty() ? 0 : cut % (file.size() + 1);
  cuts.push_back(0);
  cuts.push_back(file.size());
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) pieces.emplace_back(cuts[i], cuts[i + 1] - cuts[i]);

  Mp4MovieBoxCollector collector;
  if (lengthKnown) collector.setFileLength(file.size());
  // Any order, some pieces offered twice, then all in order as a demuxer
  // that reads the file through would.
  for (const std::size_t pick : order) {
    const auto& [at, count] = pieces[pick % pieces.size()];
    collector.take(at, bytes.subspan(at, count));
  }
  for (const auto& [at, count] : pieces) collector.take(at, bytes.subspan(at, count));

  const std::span<const std::uint8_t> movieBox = collector.movieBox();
  require(movieBox.empty() || collector.isWhole(), "a movie box handed out before it is whole");
  if (collector.isWhole()) {
    require(movieBox.size() <= Mp4MovieBoxCollector::kMaxMovieBoxBytes, "a movie box past the bound");
    require(std::search(bytes.begin(), bytes.end(), movieBox.begin(), movieBox.end()) != bytes.end(),
            "a movie box that is none of the file's bytes");
    checkEdits(movieBox);
    checkHiding(movieBox);
  }
  checkEdits(bytes);
  checkHiding(bytes);
  return 0;
}

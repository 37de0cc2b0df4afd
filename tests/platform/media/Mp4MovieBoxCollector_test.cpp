#include "platform/media/Mp4MovieBoxCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace plexora::platform {
namespace {

constexpr std::uint64_t kLargestLength = std::numeric_limits<std::uint64_t>::max();

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A box with a 64-bit length field stating `length`, its payload zeros up
// to `payload` bytes (what the file actually holds of it).
void appendLargeBox(std::vector<std::uint8_t>& bytes, const char* type, std::uint64_t length, std::size_t payload) {
  appendBigEndian(bytes, 1, 4);
  bytes.insert(bytes.end(), type, type + 4);
  appendBigEndian(bytes, length, 8);
  bytes.insert(bytes.end(), payload, 0);
}

void appendBox(std::vector<std::uint8_t>& bytes, const char* type, std::size_t payload) {
  appendBigEndian(bytes, 8 + payload, 4);
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), payload, 0);
}

// Heads whose lengths cannot be followed. Each is offered whole, then again
// in pieces: every call must come back, and the collector must give up.
TEST(Mp4MovieBoxCollectorTest, LengthsThatWrapOrRunPastTheFileEndTheReading) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> head;
    std::uint64_t fileLength = kLargestLength;
  };
  std::vector<Case> cases;
  {
    // 32 + (2^64 - 32): the next box's offset wraps back to 0, onto the
    // first box again.
    Case wrap{"lengths adding up to 2^64", {}};
    appendLargeBox(wrap.head, "free", 32, 16);
    appendLargeBox(wrap.head, "free", kLargestLength - 31, 64);
    appendBox(wrap.head, "moov", 8);
    cases.push_back(wrap);
  }
  {
    // Wrapping onto an offset inside the boxes already read.
    Case back{"a length wrapping back inside the head", {}};
    appendLargeBox(back.head, "free", 32, 16);
    appendLargeBox(back.head, "free", kLargestLength - 15, 64);
    appendBox(back.head, "moov", 8);
    cases.push_back(back);
  }
  {
    Case past{"a box running past the file", {}};
    appendBox(past.head, "ftyp", 8);
    appendLargeBox(past.head, "mdat", 1u << 20, 64);
    past.fileLength = past.head.size() + 1000;
    cases.push_back(past);
  }
  {
    Case movie{"a movie box running past the file", {}};
    appendBox(movie.head, "ftyp", 8);
    appendBox(movie.head, "moov", 64);
    movie.fileLength = movie.head.size() - 8;
    cases.push_back(movie);
  }
  {
    Case movie{"a movie box whose length wraps", {}};
    appendBox(movie.head, "ftyp", 8);
    appendLargeBox(movie.head, "moov", kLargestLength - 15, 64);
    cases.push_back(movie);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {c.head.size(), std::size_t{1}, std::size_t{7}}) {
      Mp4MovieBoxCollector collector;
      collector.setFileLength(c.fileLength);
      for (std::size_t at = 0; at < c.head.size() && !collector.hasGivenUp(); at += piece) {
        const std::size_t count = std::min(piece, c.head.size() - at);
        EXPECT_FALSE(collector.take(at, std::span<const std::uint8_t>(c.head).subspan(at, count)));
      }
      EXPECT_TRUE(collector.hasGivenUp()) << "pieces of " << piece;
      EXPECT_TRUE(collector.hasFoundDamage()) << "pieces of " << piece;
      EXPECT_TRUE(collector.movieBox().empty());
    }
  }
}

// Within the file's length, boxes are followed to the movie box as before.
TEST(Mp4MovieBoxCollectorTest, BoxesWithinTheFileLengthAreFollowed) {
  std::vector<std::uint8_t> file;
  appendBox(file, "ftyp", 8);
  appendLargeBox(file, "mdat", 16 + 100, 100);
  appendBox(file, "moov", 24);
  Mp4MovieBoxCollector collector;
  collector.setFileLength(file.size());
  EXPECT_TRUE(collector.take(0, file));
  EXPECT_FALSE(collector.hasGivenUp());
  EXPECT_EQ(collector.movieBox().size(), 32u);
}

// A box that runs to the end of the file, or a movie box too large to
// gather, ends the reading without saying the file is damaged.
TEST(Mp4MovieBoxCollectorTest, WhatItDoesNotGatherIsNoDamage) {
  std::vector<std::uint8_t> toTheEnd;
  appendBox(toTheEnd, "ftyp", 8);
  appendBigEndian(toTheEnd, 0, 4);
  toTheEnd.insert(toTheEnd.end(), {'m', 'd', 'a', 't'});
  std::vector<std::uint8_t> tooLarge;
  appendLargeBox(tooLarge, "moov", Mp4MovieBoxCollector::kMaxMovieBoxBytes + 1, 64);
  for (const auto* head : {&toTheEnd, &tooLarge}) {
    Mp4MovieBoxCollector collector;
    EXPECT_FALSE(collector.take(0, *head));
    EXPECT_TRUE(collector.hasGivenUp());
    EXPECT_FALSE(collector.hasFoundDamage());
  }
}

}  // namespace
}  // namespace plexora::platform

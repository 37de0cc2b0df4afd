/*
 * Checks that the value library's property list writer and reader agree. Binary output starts with
 * the bplist00 magic and reads back equal, keeping dictionary key order at every level. XML input
 * is read as well. Values the format cannot hold, and malformed or truncated input, give
 * std::nullopt rather than a partial result. Nesting beyond kMaxNesting is refused both when
 * writing and when reading, and random byte flips must not crash the reader. Small helpers turn
 * text into Bytes, wrap an XML body in the plist header, and list a dictionary's keys in iteration
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/value/Value.h"

namespace plexora::platform {
namespace {

// Copies each character of the text into the buffer unchanged, with no terminator added.
Bytes propertyListBytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Puts the standard XML declaration, doctype and plist element around body, so each case supplies
// only the inner markup.
Bytes xmlPlist(std::string_view body) {
  return propertyListBytesOf(std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                         R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" )"
                                         R"("http://www.apple.com/DTDs/PropertyList-1.0.dtd">)"
                                         "<plist version=\"1.0\">") +
                             std::string(body) + "</plist>");
}

// Precondition: value holds a dictionary. Keys come out in the dictionary's own iteration order,
// which the tests compare against insertion order.
std::vector<std::string> keysOf(const Value& value) {
  std::vector<std::string> keys;
  for (const auto& [key, element] : value.asDictionary()) keys.push_back(key);
  return keys;
}

TEST(PropertyListTest, BinaryRoundTripKeepsKindsAndOrder) {
  // Keys are deliberately not sorted ("zeta" first, and "b" before "a" inside "nested"), so the
  // key checks prove that insertion order survives. The int64 extremes cover the widest integers.
  // 2.0 must stay a real rather than become an integer. The text holds two- and four-byte UTF-8
  // sequences.
  const Value original = Dictionary{
      {"zeta", 1},
      {"neg", -5},
      {"min", std::numeric_limits<int64_t>::min()},
      {"max", std::numeric_limits<int64_t>::max()},
      {"real", 0.1},
      {"whole", 2.0},
      {"yes", true},
      {"no", false},
      {"text", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
      {"empty", ""},
      {"data", Bytes{0, 1, 0xFF}},
      {"noData", Bytes{}},
      {"list", Array{1, "two", Array{}, Dictionary{}}},
      {"nested", Dictionary{{"b", 1}, {"a", 2}}},
  };
  const auto binary = toBinaryPropertyList(original);
  ASSERT_TRUE(binary);
  // Precondition: the output has at least eight bytes, or the slice would read past the end.
  EXPECT_EQ(std::string(binary->begin(), binary->begin() + 8), "bplist00");

  const auto back = parsePropertyList(*binary);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, original);
  // The order of keys is checked apart from equality, at the top level and one level down.
  EXPECT_EQ(keysOf(*back), keysOf(original));
  EXPECT_EQ(keysOf(*back->find("nested")), (std::vector<std::string>{"b", "a"}));
}

TEST(PropertyListTest, TopLevelScalarsRoundTrip) {
  for (const Value& value : {Value(7), Value("s"), Value(1.5), Value(true), Value(Bytes{9})}) {
    const auto binary = toBinaryPropertyList(value);
    ASSERT_TRUE(binary);
    EXPECT_EQ(parsePropertyList(*binary), value);
  }
}

TEST(PropertyListTest, ValuesTheFormatCannotCarryGiveNone) {
  // The cases are a null value, a null inside a dictionary and deep in an array, a NUL inside a
  // string, a byte that is not valid UTF-8, and a NUL inside a key.
  const Value cases[] = {
      Value(),
      Value(Dictionary{{"a", 1}, {"gap", nullptr}}),
      Value(Array{1, Array{nullptr}}),
      Value(std::string("a\0b", 3)),  // would be cut at the NUL
      Value(std::string("\xFF")),
      Value(Dictionary{{std::string("k\0", 2), 1}}),
  };
  for (const Value& value : cases) EXPECT_EQ(toBinaryPropertyList(value), std::nullopt);
}

TEST(PropertyListTest, ReadsXml) {
  // A date is read as a real number of seconds from the format's reference moment, so the date
  // here becomes 60.0. The base64 text AAH/ gives the bytes 0, 1, 0xFF, and &amp; is unescaped to
  // &.
  const auto parsed = parsePropertyList(xmlPlist(
      "<dict><key>b</key><integer>-3</integer><key>a</key><real>2.5</real>"
      "<key>t</key><true/><key>s</key><string>x &amp; y</string>"
      "<key>d</key><data>AAH/</data><key>l</key><array><integer>1</integer></array>"
      "<key>when</key><date>2001-01-01T00:01:00Z</date></dict>"));
  ASSERT_TRUE(parsed);
  const Value expected = Dictionary{{"b", -3},         {"a", 2.5},          {"t", true},   {"s", "x & y"},
                                    {"d", Bytes{0, 1, 0xFF}}, {"l", Array{1}}, {"when", 60.0}};
  EXPECT_EQ(*parsed, expected);
  EXPECT_EQ(keysOf(*parsed), (std::vector<std::string>{"b", "a", "t", "s", "d", "l", "when"}));
}

TEST(PropertyListTest, MalformedInputGivesNone) {
  // The truncated cases below are cut from a real binary list: one keeps half its bytes, the other
  // drops only the last byte.
  const Bytes valid = *toBinaryPropertyList(Value(Dictionary{{"key", Array{1, "two"}}}));
  const Bytes cases[] = {
      {},
      propertyListBytesOf("garbage"),
      propertyListBytesOf("bplist00"),
      Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2)),
      Bytes(valid.begin(), valid.end() - 1),
      propertyListBytesOf(R"({"json":1})"),
      xmlPlist("<dict><integer>1</integer><integer>2</integer></dict>"),
      xmlPlist("<dict><string>not a key</string><integer>1</integer></dict>"),
      xmlPlist("<dict><key>a</key><key>b</key><integer>1</integer></dict>"),
      xmlPlist("<array><integer>1</integer>"),
      xmlPlist("<unknown/>"),
      xmlPlist("<string>\xFF</string>"),
      propertyListBytesOf("<plist><string>unclosed"),
  };
  // The index is printed, because the byte cases have no names of their own.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(parsePropertyList(cases[i]), std::nullopt) << "case " << i;
}

// Depth 0 gives the plain integer 1; depth 3 gives [[[1]]].
Value nestedArrays(size_t depth) {
  Value value = 1;
  for (size_t i = 0; i < depth; ++i) value = Array{value};
  return value;
}

TEST(PropertyListTest, NestingIsBoundedBothWays) {
  const auto xml = [](size_t depth) {
    std::string body;
    for (size_t i = 0; i < depth; ++i) body += "<array>";
    body += "<integer>1</integer>";
    for (size_t i = 0; i < depth; ++i) body += "</array>";
    return xmlPlist(body);
  };
  // Exactly kMaxNesting levels are accepted and one more is refused. The 200000-level case must
  // also be refused rather than read in full.
  EXPECT_EQ(parsePropertyList(xml(kMaxNesting)), nestedArrays(kMaxNesting));
  EXPECT_EQ(parsePropertyList(xml(kMaxNesting + 1)), std::nullopt);
  // libplist would read this much and then overflow the stack freeing it.
  EXPECT_EQ(parsePropertyList(xml(200000)), std::nullopt);

  const auto binary = toBinaryPropertyList(nestedArrays(kMaxNesting));
  ASSERT_TRUE(binary);
  EXPECT_EQ(parsePropertyList(*binary), nestedArrays(kMaxNesting));
  // The writer refuses one level past the limit, so no deeper binary can be produced here.
  EXPECT_EQ(toBinaryPropertyList(nestedArrays(kMaxNesting + 1)), std::nullopt);
}

TEST(PropertyListTest, CorruptedBinaryNeverCrashes) {
  const Bytes valid = *toBinaryPropertyList(
      Value(Dictionary{{"key", Array{1, "two", 3.5, Bytes{1, 2}}}, {"other", Dictionary{{"x", true}}}}));
  // Flip every byte in turn; any answer is fine as long as nothing breaks.
  for (size_t i = 0; i < valid.size(); ++i) {
    // Three masks: low bit, high bit, and all bits. Each starts from a fresh copy of valid, so the
    // flips never accumulate, and the parse result is ignored.
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      Bytes corrupted = valid;
      corrupted[i] ^= flip;
      (void)parsePropertyList(corrupted);
    }
  }
}

}  // namespace
}  // namespace plexora::platform

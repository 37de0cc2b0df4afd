/*
 * These tests cover the OVAdUtility conversions: JSON text to Value and back, and binary property
 * lists both ways. They also cover attemptRecoveryOfObject coercing a value to a wanted class,
 * isStringEmpty, and colorWithInteger. Log output is counted through SettingsTestEnvironment, so
 * the tests can check which failures write a line and which stay quiet.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plexora/OVAdSettings.h"
#include "util/SettingsTestEnvironment.h"
#include "util/OVAdUtility.h"

namespace plexora {
namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

TEST(OVAdUtilityConversionTest, JSONTextReadsIntoValuesAndFragmentsAreAllowed) {
  EXPECT_EQ(OVAdUtility::getObjectFromJSONString(R"({"b":[1,"x"],"a":null})"),
            Value(Dictionary{{"b", Array{1, "x"}}, {"a", nullptr}}));
  // Top-level fragments such as a bare number or string are accepted, not only objects and arrays.
  EXPECT_EQ(OVAdUtility::getObjectFromJSONString("5"), Value(5));
  EXPECT_EQ(OVAdUtility::getObjectFromJSONString("\"s\""), Value("s"));
}

TEST(OVAdUtilityConversionTest, TextThatIsNoJSONGivesNoneWithoutALine) {
  testing::SettingsTestEnvironment environment;
  OVAdSettings::setLogLevel(6);
  // These are empty text, an unclosed brace, a trailing comma, a bare word and a stray byte. Each
  // gives nullopt and writes no conversion line, even at log level 6.
  for (const char* text : {"", "{", "{\"a\":1,}", "not json", "\xFF"}) {
    EXPECT_EQ(OVAdUtility::getObjectFromJSONString(text), std::nullopt) << text;
  }
  EXPECT_EQ(environment.count("Attempted to convert"), 0U);
}

TEST(OVAdUtilityConversionTest, ValuesWriteAsCompactJSON) {
  // The output keeps the dictionary's insertion order, with z before a, and has no whitespace.
  EXPECT_EQ(OVAdUtility::getJSONStringFromObject(Value(Dictionary{{"z", 1}, {"a", Array{true, "x"}}})),
            R"({"z":1,"a":[true,"x"]})");
}

TEST(OVAdUtilityConversionTest, AnObjectJSONCannotHoldGivesNoneAndADebugLine) {
  testing::SettingsTestEnvironment environment;
  OVAdSettings::setLogLevel(5);
  EXPECT_EQ(OVAdUtility::getJSONStringFromObject(Value(Dictionary{{"blob", platform::Bytes{0xAB, 0x01}}})),
            std::nullopt);
  // The debug line shows the dictionary in a property-list style, with the bytes written as hex in
  // angle brackets.
  EXPECT_EQ(environment.count("<debug>] Attempted to convert invalid object {blob = <ab01>; } to JSON"), 1U);
}

TEST(OVAdUtilityConversionTest, PropertyListsRoundTripAndRefuseWhatTheyCannotHold) {
  const Value configuration(Dictionary{{"enabled", true}, {"limit", 20}, {"name", "x"}, {"list", Array{1.5}}});
  const auto data = OVAdUtility::getPropertyListFromObject(configuration);
  ASSERT_TRUE(data);
  // The result is a binary property list, and the first eight bytes are its header.
  EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
  EXPECT_EQ(OVAdUtility::getObjectFromPropertyList(*data), configuration);

  // Null has no property-list form, so writing it gives nullopt.
  EXPECT_EQ(OVAdUtility::getPropertyListFromObject(Value(Dictionary{{"gap", nullptr}})), std::nullopt);
  // A correct header followed by bad bytes is still refused, as is empty data.
  const platform::Bytes garbage{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF, 0x00};
  EXPECT_EQ(OVAdUtility::getObjectFromPropertyList(garbage), std::nullopt);
  EXPECT_EQ(OVAdUtility::getObjectFromPropertyList(platform::Bytes{}), std::nullopt);
}

struct RecoveryCase {
  const char* name;
  Value object;
  OVAdValueClass wanted;
  std::optional<Value> expected;
};

// Numbers and booleans become text, with true as "1", and numeric text becomes a number.
// Dictionaries become JSON text, and one that JSON cannot hold becomes an empty string rather than
// nothing. Arrays never become text, and text never becomes a dictionary.
TEST(OVAdUtilityConversionTest, RecoveryFollowsTheValueTextRules) {
  const RecoveryCase cases[] = {
      {"null", Value(), OVAdValueClass::String, std::nullopt},
      {"number as text", Value(42), OVAdValueClass::String, Value("42")},
      {"true as text", Value(true), OVAdValueClass::String, Value("1")},
      {"double as text", Value(0.1), OVAdValueClass::String, Value("0.1")},
      {"text as number", Value("42"), OVAdValueClass::Number, Value(42)},
      {"word as number", Value("abc"), OVAdValueClass::Number, std::nullopt},
      {"text as text", Value("x"), OVAdValueClass::String, Value("x")},
      {"number as number", Value(5), OVAdValueClass::Number, Value(5)},
      {"dictionary as text", Value(Dictionary{{"a", 1}}), OVAdValueClass::String, Value(R"({"a":1})")},
      {"unwritable dictionary as text", Value(Dictionary{{"a", platform::Bytes{1}}}), OVAdValueClass::String,
       Value("")},
      {"array as text", Value(Array{1}), OVAdValueClass::String, std::nullopt},
      {"array as array", Value(Array{1}), OVAdValueClass::Array, Value(Array{1})},
      {"text as dictionary", Value("{}"), OVAdValueClass::Dictionary, std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(OVAdUtility::attemptRecoveryOfObject(testCase.object, testCase.wanted), testCase.expected)
        << testCase.name;
  }
}

TEST(OVAdUtilityConversionTest, OnlyANonEmptyStringIsNotEmpty) {
  EXPECT_TRUE(OVAdUtility::isStringEmpty(Value()));
  EXPECT_TRUE(OVAdUtility::isStringEmpty(Value("")));
  // A non-string counts as empty, while a single space counts as content.
  EXPECT_TRUE(OVAdUtility::isStringEmpty(Value(5)));
  EXPECT_FALSE(OVAdUtility::isStringEmpty(Value(" ")));
}

TEST(OVAdUtilityConversionTest, ColorComponentsComeFromTheirBytes) {
  // The top byte is alpha, followed by red, green and blue, each divided by 255. Zero equals a
  // default-constructed OVAdColor.
  EXPECT_EQ(colorWithInteger(0x80FF0000), (OVAdColor{.red = 1.0, .green = 0.0, .blue = 0.0, .alpha = 128 / 255.0}));
  EXPECT_EQ(colorWithInteger(0xFF336699),
            (OVAdColor{.red = 0x33 / 255.0, .green = 0x66 / 255.0, .blue = 0x99 / 255.0, .alpha = 1.0}));
  EXPECT_EQ(colorWithInteger(0), OVAdColor{});
}

}  // namespace
}  // namespace plexora

// The value of a JSON text a test wrote, failing the test when it does not
// parse.
//
// Thread safety: called on the test's thread, which records the failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/value/Value.h"
#include "util/OVAdUtility.h"

namespace plexora::testing {

inline platform::Value json(const std::string& text) {
  auto value = OVAdUtility::getObjectFromJSONString(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(platform::Value());
}

}  // namespace plexora::testing

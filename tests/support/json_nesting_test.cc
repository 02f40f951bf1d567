/*
 * Pins how nesting depth is counted and where the limit falls.
 */
#include "support/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace nurlo::JsonNesting {
namespace {

std::string nested(size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

TEST(JsonNesting, CountsArraysAndObjectsButNothingInStrings) {
  EXPECT_EQ(depth("{}", 256), 1u);
  // The path through a opens object, array, object, array, hence 4; c reaches only 2.
  EXPECT_EQ(depth(R"({"a":[{"b":[]}],"c":{}})", 256), 4u);
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_EQ(depth(R"(["[[[", "\"[[[", {"k\\":"]]]]"}])", 256), 2u);
  // The count ends one past the limit, however deep the text.
  EXPECT_EQ(depth(nested(100000), 300), 301u);
  EXPECT_TRUE(within(nested(128), 128));
  EXPECT_FALSE(within(nested(129), 128));
}

}  // namespace
}  // namespace nurlo::JsonNesting

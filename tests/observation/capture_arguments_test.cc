/*
 * Checks how a tool call's arguments become a screenshot request, with fractions cut off where the
 * field is a whole number and a negative or non-finite number refused by a message that names its
 * key.
 */
#include "observation/capture_arguments.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(CaptureArguments, ReadsTheRequestAndRefusesUnusableNumbers) {
  auto request = CaptureArguments::read(
      ToolArguments(mcp::Value{{"display", 1.9}, {"windowId", 4}, {"x", 10}, {"y", 2.5}, {"width", 30}, {"height", 40},
                               {"maxWidth", 800.7}, {"quality", 0.5}, {"app", "Books"}}),
      "window");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->scope, "window");
  EXPECT_EQ(request->displayIndex, 1);
  EXPECT_EQ(request->windowId, 4);
  EXPECT_EQ(request->y, 2.5);
  EXPECT_EQ(request->maxWidth, 800);
  EXPECT_EQ(request->app, "Books");
  EXPECT_EQ(CaptureArguments::read(ToolArguments(std::nullopt), "display")->scope, "display");

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double value;
  };
  // Both halves of the rule are tried: -1 and -0.25 are finite but below 0, while NaN would slip
  // past a plain value < 0 test, since comparisons with it are false.
  for (const Case& c : {Case{"x", -1}, Case{"y", inf}, Case{"width", nan}, Case{"height", -0.25}, Case{"maxWidth", -inf}}) {
    auto refused = CaptureArguments::read(ToolArguments(mcp::Value{{c.name, c.value}}), "display");
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), std::string(c.name) + " must be a finite number of 0 or more.");
  }
}

}  // namespace
}  // namespace nurlo

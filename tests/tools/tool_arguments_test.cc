/*
 * Pins how ToolArguments reads a call's JSON arguments by name and kind. A value of another kind
 * counts as absent: the optional readers return nullopt and boolean returns the caller's fallback.
 * Further tests cover who owns the JSON when a reader borrows or copies it, and the limits at
 * which a number stops being usable.
 */
#include "tools/tool_arguments.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

namespace nurlo {
namespace {

using nlohmann::json;

TEST(ToolArguments, ReadsEachKindAndTreatsOtherKindsAsAbsent) {
  // In nlohmann's brace syntax a list whose items are all pairs starting with a string becomes an
  // object, so "xy" is an object with an extra member, while "pair" is an array.
  ToolArguments args(json{{"s", "hi"},
                          {"empty", ""},
                          {"i", 12},
                          {"f", 12.9},
                          {"neg", -3.5},
                          {"digits", "42"},
                          {"null", nullptr},
                          {"t", true},
                          {"pair", {1, 2.5}},
                          {"xy", {{"x", 3}, {"y", 4}, {"z", 9}}},
                          {"three", {1, 2, 3}},
                          {"points", json::array({{1, 2}, "no", {{"x", 5}, {"y", 6}}})},
                          {"texts", json::array({"a", 1, "b"})}});
  EXPECT_EQ(args.text("s"), "hi");
  EXPECT_EQ(args.text("empty"), "");
  EXPECT_EQ(args.text("i"), std::nullopt);
  EXPECT_EQ(args.number("i"), 12.0);
  EXPECT_EQ(args.number("digits"), std::nullopt);
  EXPECT_EQ(args.number("null"), std::nullopt);
  // Fractions are cut towards zero, so -3.5 gives -3 where rounding down would give -4.
  EXPECT_EQ(args.wholeNumber("f"), 12);
  EXPECT_EQ(args.wholeNumber("neg"), -3);
  EXPECT_EQ(args.wholeNumber("digits"), std::nullopt);
  EXPECT_TRUE(args.boolean("t", false));
  // "s" holds text, so the result is the fallback, not a reading of "hi".
  EXPECT_TRUE(args.boolean("s", true));
  EXPECT_FALSE(args.boolean("missing", false));
  EXPECT_EQ(args.point("pair"), (ToolPoint{1, 2.5}));
  EXPECT_EQ(args.point("xy"), (ToolPoint{3, 4}));
  // An array must hold exactly two numbers to be a point, whereas the object form above ignores
  // its extra "z".
  EXPECT_EQ(args.point("three"), std::nullopt);
  // Unusable entries are dropped one by one; the rest keep their order, and both point forms may
  // be mixed.
  EXPECT_EQ(args.pointList("points"), (std::vector<ToolPoint>{{1, 2}, {5, 6}}));
  EXPECT_EQ(args.textList("texts"), (std::vector<std::string>{"a", "b"}));
}

TEST(ToolArguments, WithoutAMapEveryArgumentIsAbsent) {
  for (const auto& raw : {std::optional<json>(), std::optional<json>(json::array({1}))}) {
    ToolArguments args(raw);
    EXPECT_EQ(args.text("s"), std::nullopt);
    EXPECT_EQ(args.number("n"), std::nullopt);
    EXPECT_TRUE(args.boolean("b", true));
  }
}

// A call's arguments are read where they are; a copy of arguments kept by
// their reader reads its own.
TEST(ToolArguments, BorrowedArgumentsAreReadInPlaceAndCopiesStandAlone) {
  const std::optional<json> call = json{{"s", "hi"}, {"n", 2}};
  const ToolArguments borrowed = ToolArguments::borrowing(call);
  // The borrowing reader points into the optional itself, so call must outlive it.
  EXPECT_EQ(borrowed.raw(), &*call);
  EXPECT_EQ(borrowed.text("s"), "hi");
  EXPECT_EQ(ToolArguments(borrowed).number("n"), 2);
  for (const auto& raw : {std::optional<json>(), std::optional<json>(json::array({1}))}) {
    EXPECT_FALSE(ToolArguments::borrowing(raw).present());
  }

  auto kept = std::make_unique<ToolArguments>(json{{"s", "kept"}});
  const ToolArguments copy(*kept);
  // Destroying the source first shows that the copy holds its own JSON and does not point into the
  // original.
  kept.reset();
  EXPECT_EQ(copy.text("s"), "kept");
}

// Numbers no tool could use are absent rather than converted.
TEST(ToolArguments, UnusableNumbersCountAsMissing) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    json value;
    std::optional<double> number;
    std::optional<int64_t> whole;
  };
  // The whole-number range is that of int64_t: -2^63 fits, 2^63 is one too many. The int64_t
  // maximum must come back exact, which a detour through double would prevent, since it rounds up
  // to 2^63.
  const Case cases[] = {
      {infinity, std::nullopt, std::nullopt},
      {-infinity, std::nullopt, std::nullopt},
      {1e300, 1e300, std::nullopt},
      {-1e300, -1e300, std::nullopt},
      {9223372036854775808.0, 9223372036854775808.0, std::nullopt},  // 2^63
      {-9223372036854775808.0, -9223372036854775808.0, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<uint64_t>::max(), 18446744073709551615.0, std::nullopt},
      {std::numeric_limits<int64_t>::max(), 9223372036854775807.0, std::numeric_limits<int64_t>::max()},
      {-0.5, -0.5, 0},
  };
  for (const auto& c : cases) {
    ToolArguments args(json{{"n", c.value}});
    EXPECT_EQ(args.number("n"), c.number) << c.value.dump();
    EXPECT_EQ(args.wholeNumber("n"), c.whole) << c.value.dump();
  }
  ToolArguments points(json{{"p", {infinity, 1}}});
  // One infinite coordinate makes the whole point absent.
  EXPECT_EQ(points.point("p"), std::nullopt);
}

}  // namespace
}  // namespace nurlo

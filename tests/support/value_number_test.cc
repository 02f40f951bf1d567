/*
 * Checks that numberValue reads JSON integers and floats as doubles and gives nothing for other
 * types, even the string "3" or true.
 */
#include "support/value_number.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nurlo {
namespace {

TEST(ValueNumber, OnlyJsonNumbersRead) {
  struct Case {
    nlohmann::json value;
    std::optional<double> expected;
  };
  // The largest unsigned value, 2^64 - 1, has no exact double; both sides round to 2^64 and so
  // compare equal.
  const Case cases[] = {
      {3, 3.0},
      {-7, -7.0},
      {2.5, 2.5},
      {nlohmann::json(18446744073709551615ull), 18446744073709551615.0},
      {"3", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {nlohmann::json::array({1}), std::nullopt},
      {nlohmann::json::object({{"n", 1}}), std::nullopt},
      {nlohmann::json::binary({1, 2}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(numberValue(c.value), c.expected) << c.value.dump();
}

}  // namespace
}  // namespace nurlo

#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nurlo {
namespace {

TEST(JsonText, CompactEscapesSlashesAndSortsKeys) {
  nlohmann::json value = {{"b", "a/b"}, {"a", {1, 2.5, true, nullptr}}, {"c", nlohmann::json::object()}};
  EXPECT_EQ(JsonText::compact(value), R"({"a":[1,2.5,true,null],"b":"a\/b","c":{}})");
}

TEST(JsonText, CompactKeepsTheInsertionOrderOfOrderedObjects) {
  nlohmann::ordered_json value;
  value["zeta"] = "a/b";
  value["alpha"] = nlohmann::ordered_json::array({1.5, "x"});
  value["mid"] = {{"y", 1}, {"b", 2}};
  EXPECT_EQ(JsonText::compact(value), R"({"zeta":"a\/b","alpha":[1.5,"x"],"mid":{"y":1,"b":2}})");
}

TEST(JsonText, PrettyUsesSpaceColonSpace) {
  nlohmann::json value = {{"name", "x/y"}, {"steps", {1, {{"k", "v"}}}}, {"empty", nlohmann::json::array()}};
  EXPECT_EQ(JsonText::pretty(value),
            "{\n  \"empty\" : [],\n  \"name\" : \"x\\/y\",\n  \"steps\" : [\n    1,\n    {\n      \"k\" : \"v\"\n    }\n  ]\n}");
}

TEST(JsonText, KeepsUnicodeAndEscapesControls) {
  nlohmann::json value = {{"t", "é▸\n\"q\""}};
  EXPECT_EQ(JsonText::compact(value), "{\"t\":\"é▸\\n\\\"q\\\"\"}");
}

}  // namespace
}  // namespace nurlo

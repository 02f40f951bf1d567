/*
 * Pins the JSON built by the small helpers that tool declarations are made of. Comparing dumped
 * text shows that no extra member slips in; its keys come out in alphabetical order, not in the
 * order they were set.
 */
#include "tools/tool_schema.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(ToolSchema, EmptySchemaHasAllThreeMembers) {
  EXPECT_EQ(schema({}, {}).dump(), R"({"properties":{},"required":[],"type":"object"})");
}

TEST(ToolSchema, RequiredKeepsItsOrderAndNamesNotAmongTheProperties) {
  // A required name without a property is kept, not dropped or refused, so checking for such names
  // is left to the caller.
  auto built = schema({{"b", numberType()}, {"a", stringType()}}, {"b", "missing", "a"});
  EXPECT_EQ(built["required"], (mcp::Value{"b", "missing", "a"}));
  EXPECT_EQ(built["properties"], (mcp::Value{{"a", {{"type", "string"}}}, {"b", {{"type", "number"}}}}));
}

TEST(ToolSchema, PropertySchemasCarryOnlyWhatTheTypeNeeds) {
  EXPECT_EQ(enumOf({"left", "right"}).dump(), R"({"enum":["left","right"],"type":"string"})");
  EXPECT_EQ(arrayOf(stringType()).dump(), R"({"items":{"type":"string"},"type":"array"})");
  EXPECT_EQ(pointType().dump(), R"({"properties":{"x":{"type":"number"},"y":{"type":"number"}},"type":"object"})");
}

TEST(ToolSchema, DeclarationSetsOnlyNameDescriptionAndSchema) {
  auto declared = tool("x", "Does x.", {{"a", booleanType()}}, {"a"});
  EXPECT_EQ(declared.name, "x");
  EXPECT_EQ(declared.description, "Does x.");
  EXPECT_FALSE(declared.title.has_value());
  EXPECT_FALSE(declared.annotations.has_value());
  EXPECT_EQ(declared.inputSchema, schema({{"a", booleanType()}}, {"a"}));
}

}  // namespace
}  // namespace nurlo

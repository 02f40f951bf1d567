#include "mcp/types.h"

#include <gtest/gtest.h>

#include "support/json_text.h"

namespace nurlo::mcp {
namespace {

// A tool result's wire text is written without building its value, so it
// must read byte for byte as the value's own wire text.
TEST(McpTypes, ResultWireTextIsTheValuesWireText) {
  CallToolResult structured = CallToolResult::makeText("a/b\n\"é\" 😀");
  structured.structuredContent = Value{{"z", 1.5}, {"a", {nullptr, true, "x/y"}}, {"m", Value::object()}};
  CallToolResult meta = CallToolResult::makeText("ok");
  meta.isError = false;
  meta.meta = Value{{"nurlo.record", "r/1"}, {"progressToken", 3}};
  CallToolResult mixed;
  mixed.content = {Content::makeImage("iVBOR/+=", "image/png"), Content::makeText(""), Content::makeText("\x01\xff")};
  mixed.isError = true;
  const CallToolResult cases[] = {
      CallToolResult{},  CallToolResult::makeText("Waited 0.0s"), CallToolResult::makeText("refused", true),
      structured,        meta,                                    mixed,
  };
  for (const CallToolResult& result : cases) {
    std::string wire = "[";
    appendWire(wire, result);
    EXPECT_EQ(wire, "[" + JsonText::wire(Value(result))) << JsonText::wire(Value(result));
  }
}

}  // namespace
}  // namespace nurlo::mcp

/*
 * Wraps plain text as tool-call results; the work's outcome picks the success or failure builder,
 * and its no-change flag and confirmation are then copied onto the result.
 */
#include "tools/text_result.h"

namespace nurlo::TextResult {

mcp::CallToolResult ok(std::string text) {
  mcp::CallToolResult result = mcp::CallToolResult::makeText(std::move(text));
  // Set by hand because makeText gets no error argument here, and success must state its flag too.
  result.isError = false;
  return result;
}

mcp::CallToolResult fail(std::string text) { return mcp::CallToolResult::makeText(std::move(text), true); }

mcp::CallToolResult of(ToolText answer) {
  mcp::CallToolResult result = answer.succeeded() ? ok(std::move(answer.text)) : fail(std::move(answer.text));
  result.changedNothing = answer.changedNothing;
  result.confirmation = std::move(answer.confirmation);
  return result;
}


}  // namespace nurlo::TextResult

/*
 * Turns tool arguments into calls on the accessibility services and wraps what they return; a
 * missing required argument ends the call before any service runs.
 */
#include "server/accessibility_tool_branches.h"

#include "accessibility/ax_inspection.h"
#include "accessibility/element_search.h"
#include "accessibility/menu_invocation.h"
#include "server/text_result.h"

namespace nurlo::AccessibilityToolBranches {

mcp::CallToolResult inspectApplication(const ToolArguments& arguments) {
  // The nurlo:: prefix is needed: unqualified, the name would find this namespace's own function,
  // which takes ToolArguments.
  return TextResult::ok(nurlo::inspectApplication(arguments.text("name")));
}

mcp::CallToolResult inspectWindow(const ToolArguments& arguments) {
  auto windowId = arguments.wholeNumber("windowId");
  if (!windowId) return TextResult::fail("windowId is required (from inspect_application)");
  return TextResult::ok(nurlo::inspectWindow(*windowId));
}

mcp::CallToolResult findElement(const ToolArguments& arguments) {
  auto windowId = arguments.wholeNumber("windowId");
  ElementQuery query;
  // A missing titleMatch and an unrecognised one both end up as contains, so a misspelt mode gives
  // no error.
  query.titleMatch = titleMatchFrom(arguments.text("titleMatch").value_or("contains")).value_or(TitleMatch::contains);
  query.role = arguments.text("role");
  query.title = arguments.text("title");
  query.identifier = arguments.text("identifier");
  return TextResult::ok(nurlo::findElement(windowId, query));
}

mcp::CallToolResult invokeMenu(const ToolArguments& arguments) {
  auto menu = arguments.text("menu");
  auto item = arguments.text("item");
  // Both are checked before they are dereferenced below; app may be absent and is passed on as it
  // is.
  if (!menu || !item) return TextResult::fail("menu and item are required");
  return TextResult::ok(nurlo::invokeMenu(arguments.text("app"), *menu, *item));
}

}  // namespace nurlo::AccessibilityToolBranches

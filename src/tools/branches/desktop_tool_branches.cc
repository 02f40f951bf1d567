/*
 * Connects tool names to the application, window and Shortcuts functions of the enclosing
 * namespace. The four application tools share one argument lookup, and moving and resizing share
 * one frame function. Where a branch insists on an argument, the answer is a typed invalid-input
 * error and the tool is not called; other window arguments are passed on as they came, absent ones
 * included. Nothing is remembered between calls.
 */
#include "tools/branches/desktop_tool_branches.h"

#include <functional>
#include <optional>
#include <string>

#include "accessibility/window_focus.h"
#include "capabilities/app_tools.h"
#include "capabilities/shortcut_tools.h"
#include "capabilities/window_tools.h"
#include "security/mcp_tool_error.h"
#include "system/app_resolution.h"
#include "tools/text_result.h"

namespace nurlo::DesktopToolBranches {
namespace {

// Gives the refusal an error code next to its message, which a plain failure text would not carry.
mcp::CallToolResult invalid(std::string message) {
  return MCPToolError{MCPToolError::Code::invalidInput, std::move(message), {}}.result();
}

// Holds the lookup for launch, activate, hide and quit, so the four cannot drift apart; the tool
// is passed in as a function. When both arguments are given, name wins and bundleId is not read.
mcp::CallToolResult byApplication(const ToolArguments& arguments,
                                  const std::function<ToolText(const std::string&)>& tool) {
  auto chosen = arguments.text("name");
  if (!chosen) chosen = arguments.text("bundleId");
  if (!chosen) return invalid("name or bundleId is required");
  return TextResult::of(tool(*chosen));
}

}  // namespace

mcp::CallToolResult appsList(const ToolArguments&, std::stop_token) { return TextResult::of(nurlo::appsList()); }

mcp::CallToolResult appsLaunch(const ToolArguments& arguments, std::stop_token) {
  return byApplication(arguments, launchApp);
}

mcp::CallToolResult appsActivate(const ToolArguments& arguments, std::stop_token) {
  return byApplication(arguments, nurlo::appsActivate);
}

mcp::CallToolResult appsHide(const ToolArguments& arguments, std::stop_token) {
  return byApplication(arguments, nurlo::appsHide);
}

mcp::CallToolResult appsQuit(const ToolArguments& arguments, std::stop_token) {
  return byApplication(arguments, nurlo::appsQuit);
}

mcp::CallToolResult windowsList(const ToolArguments& arguments, std::stop_token) {
  // Without app the absent value itself is passed, leaving the choice of windows to the tool.
  return TextResult::of(nurlo::windowsList(arguments.text("app")));
}

mcp::CallToolResult windowsFocus(const ToolArguments& arguments, std::stop_token stop) {
  auto windowId = arguments.wholeNumber("windowId");
  if (!windowId) return invalid("windowId is required");
  return TextResult::of(focusWindow(*windowId, stop));
}

mcp::CallToolResult windowsMove(const ToolArguments& arguments, std::stop_token) {
  auto windowId = arguments.wholeNumber("windowId");
  auto x = arguments.number("x");
  auto y = arguments.number("y");
  // Move and resize are halves of one call: each fills its own two values and leaves the other
  // pair empty. A move with only x set to 10 passes 10 and three absent values.
  return TextResult::of(windowsSetFrame(windowId, x, y, std::nullopt, std::nullopt));
}

mcp::CallToolResult windowsResize(const ToolArguments& arguments, std::stop_token) {
  auto windowId = arguments.wholeNumber("windowId");
  auto width = arguments.number("width");
  auto height = arguments.number("height");
  return TextResult::of(windowsSetFrame(windowId, std::nullopt, std::nullopt, width, height));
}

mcp::CallToolResult windowsMinimize(const ToolArguments& arguments, std::stop_token) {
  return TextResult::of(nurlo::windowsMinimize(arguments.wholeNumber("windowId")));
}

mcp::CallToolResult windowsClose(const ToolArguments& arguments, std::stop_token stop) {
  // Closing takes the stop token along, while minimizing runs without it.
  return TextResult::of(nurlo::windowsClose(arguments.wholeNumber("windowId"), stop));
}

mcp::CallToolResult shortcutsList(const ToolArguments&, std::stop_token) {
  return TextResult::of(nurlo::shortcutsList());
}

mcp::CallToolResult shortcutsRun(const ToolArguments& arguments, std::stop_token) {
  auto name = arguments.text("name");
  if (!name) return invalid("name is required");
  // A missing input stays absent and is not turned into an empty text, so the tool can tell the
  // two apart.
  return TextResult::of(nurlo::shortcutsRun(*name, arguments.text("input")));
}

}  // namespace nurlo::DesktopToolBranches

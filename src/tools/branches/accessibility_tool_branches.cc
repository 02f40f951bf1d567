/*
 * Maps each tool call onto a service of the same purpose in the enclosing namespace. Identifiers a
 * service cannot do without are tested here, so a call lacking one fails before the desktop is
 * touched; optional ones are passed on as absent for the service to deal with. Results come back
 * either as a ready text or as an ActionOutcome, which answer converts. No state is kept between
 * calls, and a stop token goes on to the services that press, set, scroll, wait, focus or
 * navigate.
 */
#include "tools/branches/accessibility_tool_branches.h"

#include <algorithm>

#include "accessibility/ax_inspection.h"
#include "accessibility/element_press.h"
#include "accessibility/element_scroll.h"
#include "accessibility/desktop_inspection.h"
#include "accessibility/element_search.h"
#include "accessibility/element_value.h"
#include "accessibility/element_wait.h"
#include "accessibility/menu_invocation.h"
#include "accessibility/window_diff.h"
#include "input/pointer_input.h"
#include "accessibility/window_focus.h"
#include "accessibility/window_navigation.h"
#include "tools/text_result.h"

namespace nurlo::AccessibilityToolBranches {
namespace {

// Limits in seconds, applied by clamping and not by refusal: a time-out of 0 waits 0.3 and one of
// 1000 waits 300.
constexpr double kShortestWait = 0.3;
constexpr double kLongestWait = 300;
constexpr double kDefaultWait = 10;

// Shared by findElement and waitForElement, so a query that finds an element in one means the same
// in the other. Filters that were not given stay absent.
ElementQuery queryFrom(const ToolArguments& arguments) {
  ElementQuery query;
  // Two fallbacks lead to contains: the first for a missing argument, the second for a word
  // titleMatchFrom does not know.
  query.titleMatch = titleMatchFrom(arguments.text("titleMatch").value_or("contains")).value_or(TitleMatch::contains);
  query.role = arguments.text("role");
  query.title = arguments.text("title");
  query.identifier = arguments.text("identifier");
  return query;
}

// For the services that return an ActionOutcome; its outcome travels with the message, so a press
// that failed is not turned into a plain success text here.
mcp::CallToolResult answer(ActionOutcome outcome) {
  return TextResult::of({std::move(outcome.message), outcome.outcome});
}

}  // namespace

mcp::CallToolResult inspectApplication(const ToolArguments& arguments) {
  return TextResult::of(nurlo::inspectApplication(arguments.text("name")));
}

mcp::CallToolResult inspectWindow(const ToolArguments& arguments) {
  auto windowId = arguments.wholeNumber("windowId");
  if (!windowId) return TextResult::fail("windowId is required (from inspect_application)");
  // The nurlo:: prefix is needed where branch and service share a name: without it, lookup would
  // stop at the branch itself.
  return TextResult::of(nurlo::inspectWindow(*windowId));
}

mcp::CallToolResult findElement(const ToolArguments& arguments) {
  // windowId is optional here, unlike in inspectWindow, and is handed on as absent.
  return TextResult::of(nurlo::findElement(arguments.wholeNumber("windowId"), queryFrom(arguments)));
}

mcp::CallToolResult invokeMenu(const ToolArguments& arguments) {
  auto menu = arguments.text("menu");
  auto item = arguments.text("item");
  if (!menu || !item) return TextResult::fail("menu and item are required");
  return TextResult::of(nurlo::invokeMenu(arguments.text("app"), *menu, *item));
}

mcp::CallToolResult pressElement(const ToolArguments& arguments, std::stop_token stop) {
  auto id = arguments.wholeNumber("elementId");
  if (!id) return TextResult::fail("elementId is required");
  // Unless the call says otherwise, the press is verified and is not escalated.
  return answer(nurlo::pressElement(*id, arguments.boolean("verify", true), arguments.boolean("escalate", false), stop));
}

mcp::CallToolResult setValue(const ToolArguments& arguments, std::stop_token stop) {
  auto id = arguments.wholeNumber("elementId");
  auto value = arguments.text("value");
  // Only presence is tested, so an empty value passes and can be used to set an element to empty
  // text.
  if (!id || !value) return TextResult::fail("elementId and value are required");
  return answer(nurlo::setElementValue(*id, *value, arguments.boolean("submit", false), stop));
}

mcp::CallToolResult scrollElement(const ToolArguments& arguments, std::stop_token stop) {
  auto id = arguments.wholeNumber("elementId");
  if (!id) return TextResult::fail("elementId is required");
  // Cut like the Scroll tool's amounts, so the text reports what was sent.
  const double dx = std::clamp(arguments.number("dx").value_or(0), -PointerInput::kLongestScroll,
                               PointerInput::kLongestScroll);
  const double dy = std::clamp(arguments.number("dy").value_or(0), -PointerInput::kLongestScroll,
                               PointerInput::kLongestScroll);
  return answer(nurlo::scrollElement(*id, dx, dy, stop));
}

// The token is part of the signature but is not passed on, so a cancellation does not reach the
// comparison from here.
mcp::CallToolResult diffWindow(const ToolArguments& arguments, std::stop_token) {
  auto windowId = arguments.wholeNumber("windowId");
  if (!windowId) return TextResult::fail("windowId is required (from inspect_application)");
  return TextResult::of(nurlo::diffWindow(*windowId));
}

mcp::CallToolResult waitForElement(const ToolArguments& arguments, std::stop_token stop) {
  ElementWait wait;
  // The lower limit is applied first and the upper one last; a missing time-out takes the default
  // before either.
  wait.timeoutSeconds = std::min(std::max(arguments.number("timeout").value_or(kDefaultWait), kShortestWait), kLongestWait);
  wait.windowId = arguments.wholeNumber("windowId");
  wait.query = queryFrom(arguments);
  return TextResult::of(nurlo::waitForElement(wait, stop));
}

mcp::CallToolResult inspectDesktop(const ToolArguments& arguments) {
  const std::string text = arguments.text("section").value_or("all");
  auto section = desktopSectionFrom(text);
  // An unknown section is refused and quoted back, unlike an unknown titleMatch, which falls back
  // silently; only a missing section means "all".
  if (!section) return TextResult::fail("Unknown section \"" + text + "\". Use all, menubar, dock, desktop or overlays.");
  return TextResult::of(nurlo::inspectDesktop(*section));
}

mcp::CallToolResult focusWindow(const ToolArguments& arguments, std::stop_token stop) {
  auto windowId = arguments.wholeNumber("windowId");
  if (!windowId) return TextResult::fail("windowId is required (from inspect_application)");
  // The same service stands behind windowsFocus in the desktop branches; the two differ in how
  // they answer a missing windowId.
  return TextResult::of(nurlo::focusWindow(*windowId, stop));
}

mcp::CallToolResult navigate(const ToolArguments& arguments, std::stop_token stop) {
  auto windowId = arguments.wholeNumber("windowId");
  auto url = arguments.text("url");
  // The address is tested for presence alone and goes to navigateWindow as the caller wrote it.
  if (!windowId || !url) return TextResult::fail("windowId and url are required");
  return TextResult::of(navigateWindow(*windowId, *url, stop));
}

}  // namespace nurlo::AccessibilityToolBranches

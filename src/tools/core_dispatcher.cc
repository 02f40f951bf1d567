/*
 * Resolves one tool call by name in three steps: a check against the active configuration, a
 * lookup in a fixed table of core tools, then the typed router. Each of the two lookups hands back
 * an empty value when it doesn't know the name, which is what passes control on, while a filled
 * value ends the call at once. The table's names are plain strings that have to match the ones
 * declared in core_tools.cc. The table is the only state kept here; it is built once and then only
 * read.
 */
#include "tools/core_dispatcher.h"

#include <string>
#include <vector>

#include "config/server_config.h"
#include "tools/branches/accessibility_tool_branches.h"
#include "tools/branches/cursor_demo.h"
#include "tools/branches/input_tool_branches.h"
#include "tools/branches/observation_tool_branches.h"
#include "tools/branches/read_text_branch.h"
#include "tools/branches/system_tool_branches.h"
#include "tools/text_result.h"
#include "tools/tool_branch_table.h"
#include "tools/typed_tool_router.h"

namespace nurlo {

namespace {

// The core tools; each family fills its own rows.
const ToolBranchTable& coreTools() {
  // Built on the first call and constant afterwards; the language makes that first construction
  // thread-safe. Branches that take the stop token are stored directly, while the lambdas adapt
  // branches that take only arguments and drop the token, so cancellation does not reach those
  // through this table. A new row needs the same spelling as its declaration: a declared name with
  // no row here falls through to the typed router.
  static const ToolBranchTable table = {
      {"inspect_application", [](const ToolArguments& arguments, std::stop_token) { return AccessibilityToolBranches::inspectApplication(arguments); }},
      {"inspect_desktop", [](const ToolArguments& arguments, std::stop_token) { return AccessibilityToolBranches::inspectDesktop(arguments); }},
      {"inspect_window", [](const ToolArguments& arguments, std::stop_token) { return AccessibilityToolBranches::inspectWindow(arguments); }},
      {"find_element", [](const ToolArguments& arguments, std::stop_token) { return AccessibilityToolBranches::findElement(arguments); }},
      {"press_element", AccessibilityToolBranches::pressElement},
      {"set_value", AccessibilityToolBranches::setValue},
      {"scroll_element", AccessibilityToolBranches::scrollElement},
      {"read_text", ReadTextBranch::readText},
      {"focus_window", AccessibilityToolBranches::focusWindow},
      {"navigate", AccessibilityToolBranches::navigate},
      {"diff_window", AccessibilityToolBranches::diffWindow},
      {"wait_for_element", AccessibilityToolBranches::waitForElement},
      {"invoke_menu", [](const ToolArguments& arguments, std::stop_token) { return AccessibilityToolBranches::invokeMenu(arguments); }},
      {"Click", InputToolBranches::click},
      {"Move", InputToolBranches::move},
      {"Drag", InputToolBranches::drag},
      {"Type", InputToolBranches::type},
      {"Shortcut", InputToolBranches::shortcut},
      {"Scroll", InputToolBranches::scroll},
      {"App", [](const ToolArguments& arguments, std::stop_token) { return SystemToolBranches::app(arguments); }},
      {"Shell", SystemToolBranches::shell},
      {"fetch_url", SystemToolBranches::fetchUrl},
      {"notify", [](const ToolArguments& arguments, std::stop_token) { return SystemToolBranches::notify(arguments); }},
      {"create_space", SystemToolBranches::createSpace},
      {"Screenshot", [](const ToolArguments& arguments, std::stop_token) { return ObservationToolBranches::screenshot(arguments); }},
      {"Snapshot", [](const ToolArguments& arguments, std::stop_token) { return SystemToolBranches::snapshot(arguments); }},
      {"Wait", SystemToolBranches::wait},
      {"cursor_demo", CursorDemo::play},
  };
  return table;
}

}  // namespace

// The order of the steps decides precedence: exclusion beats both lookups, and a core tool beats a
// typed tool of the same name. The context goes unchanged to whichever lookup runs.
mcp::CallToolResult executeTool(const mcp::CallToolParams& call, const ToolCallContext& context) {
  // Holding the shared pointer for the whole call keeps this configuration alive and makes the
  // check and the message below read the same object.
  const std::shared_ptr<const ServerConfig> config = sharedActiveConfig();
  // Tested before either lookup, so an excluded name is refused whether it belongs to a core tool
  // or a typed one, and no branch has run yet.
  if (config->isExcluded(call.name)) {
    return TextResult::fail("The " + call.name + " tool is disabled in this server's configuration (" + config->source +
                            "). Ask the person running the server to re-enable it.");
  }
  // A filled result means the name was handled, even if that result reports a failure, so a failed
  // core tool is not tried again by the typed router.
  if (auto result = coreTools().run(call, context)) return std::move(*result);
  if (auto result = dispatchTypedTool(call, context)) return std::move(*result);
  // Reached only when the name is not excluded and both lookups came back empty.
  return TextResult::fail("Unknown tool: " + call.name);
}

}  // namespace nurlo

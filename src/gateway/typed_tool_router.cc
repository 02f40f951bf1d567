/*
 * Finds the branch behind a typed tool's name and runs it with the call's arguments and stop
 * token. The lookup scans one table and has three outcomes: a row with a branch answers what the
 * branch returns, a row whose branch is empty answers an unsupported-operation error, and a name
 * in no row answers nothing. The caller can so tell a name unknown here from a known tool that
 * failed.
 */
#include "gateway/typed_tool_router.h"

#include <functional>
#include <string>
#include <vector>

#include "capabilities/system_info.h"
#include "security/mcp_tool_error.h"
#include "server/text_result.h"
#include "server/tool_arguments.h"

namespace nurlo {

namespace {

using Branch = std::function<mcp::CallToolResult(const ToolArguments&, std::stop_token)>;

struct TypedTool {
  const char* name;
  Branch branch;  // empty while the implementation is not built
};

// An argument the branch cannot do without.
[[maybe_unused]] mcp::CallToolResult invalidInput(std::string message) {
  return MCPToolError{MCPToolError::Code::invalidInput, std::move(message), {}}.result();
}

// The typed tools in the order their names are compared; two names may share
// one branch. Each subsystem fills its own rows.
const std::vector<TypedTool>& typedTools() {
  // Built on the first call and kept from then on, so the reference handed out stays valid. The
  // scan takes the first matching name, so a second row with the same name would never be reached.
  static const std::vector<TypedTool> table = {
      {"files_list", {}},
      {"files_search", {}},
      {"files_read", {}},
      {"files_write", {}},
      {"files_copy", {}},
      {"files_move", {}},
      {"files_rename", {}},
      {"files_create_directory", {}},
      {"files_trash", {}},
      {"files_metadata", {}},
      {"apps_list", {}},
      {"apps_launch", {}},
      {"apps_activate", {}},
      {"apps_hide", {}},
      {"apps_quit", {}},
      {"windows_list", {}},
      {"windows_focus", {}},
      {"windows_move", {}},
      {"windows_resize", {}},
      {"windows_minimize", {}},
      {"windows_close", {}},
      {"shortcuts_list", {}},
      {"shortcuts_run", {}},
      {"system_info", [](const ToolArguments&, std::stop_token) { return TextResult::ok(systemInfo()); }},
      {"ocr_region", {}},
      {"listen_to_audio", {}},
      {"workflow_start_recording", {}},
      {"workflow_stop_recording", {}},
      {"workflow_list", {}},
      {"workflow_search", {}},
      {"workflow_inspect", {}},
      {"workflow_preview", {}},
      {"workflow_result", {}},
      {"workflow_history", {}},
      {"workflow_validate", {}},
      {"workflow_run", {}},
      {"workflow_rename", {}},
      {"workflow_edit", {}},
      {"workflow_delete", {}},
      {"adapter_invoke", {}},
      {"cleanup_preview", {}},
      {"cleanup_apply", {}},
  };
  return table;
}

}  // namespace

std::optional<mcp::CallToolResult> dispatchTypedTool(const mcp::CallToolParams& call, std::stop_token stop) {
  for (const TypedTool& tool : typedTools()) {
    if (call.name != tool.name) continue;
    // Calling an empty std::function throws std::bad_function_call, so this test must come before
    // the call. A name such as files_list ends here with an error result, not an empty optional.
    if (!tool.branch) {
      return MCPToolError{MCPToolError::Code::unsupportedOperation,
                          "The " + call.name + " tool is not available in this build.", {}}
          .result();
    }
    return tool.branch(ToolArguments(call.arguments), stop);
  }
  return std::nullopt;
}

}  // namespace nurlo

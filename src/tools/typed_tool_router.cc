/*
 * Runs typed tool calls through one fixed table of names and branches. A branch reads the
 * arguments it needs, calls its subsystem and returns a finished result; the short ones are
 * lambdas in the table itself. A branch written against the stop token alone is adapted by its
 * row, while one that needs the session or the judged places takes the whole context. A name
 * without a row gives no result, which keeps an unknown tool apart from one that failed.
 */
#include "tools/typed_tool_router.h"

#include <string>
#include <vector>

#include "adapters/adapter_registry.h"
#include "capabilities/audio_listening.h"
#include "capabilities/cleanup_tools.h"
#include "capabilities/system_info.h"
#include "observation/text_recognition_tool.h"
#include "security/mcp_tool_error.h"
#include "tools/branches/desktop_tool_branches.h"
#include "tools/branches/file_tool_branches.h"
#include "tools/branches/workflow_tool_branches.h"
#include "tools/text_result.h"
#include "tools/tool_branch_table.h"

namespace nurlo {

namespace {

// The adapter reads its own arguments from the whole map.
mcp::CallToolResult adapterInvoke(const ToolArguments& arguments, const ToolCallContext& context) {
  auto app = arguments.text("app");
  auto operation = arguments.text("operation");
  // A value that is not a string counts as missing here, so {"app": 5, "operation": "tabs"} is
  // refused. An empty string is present and passes on to the adapter registry.
  if (!app || !operation) {
    return MCPToolError{MCPToolError::Code::invalidInput, "app and operation are required", {}}.result();
  }
  // Both optionals were checked above, so they can be dereferenced. The judged places go along
  // because they belong to this call's policy decision and can't be found in the arguments.
  return AdapterRegistry::invoke(*app, *operation, arguments, context.judgedPlaces);
}

// The typed tools; two names may share one branch. Each subsystem fills its
// own rows.
const ToolBranchTable& typedTools() {
  // Built in place on the first call and kept for the process, as the table can't be copied and
  // its index points into its own rows. The names must match those declared in typed_tools.cc: a
  // tool declared there without a row here could be listed but would find no branch. That file's
  // header declares another typedTools() in the enclosing namespace; including it here would make
  // the call below ambiguous.
  static const ToolBranchTable table = {
      {"files_list", FileToolBranches::list},
      {"files_search", FileToolBranches::search},
      {"files_read", FileToolBranches::read},
      {"files_write", FileToolBranches::write},
      {"files_copy", FileToolBranches::copy},
      {"files_move", FileToolBranches::move},
      {"files_rename", FileToolBranches::move},
      {"files_create_directory", FileToolBranches::createDirectory},
      {"files_trash", FileToolBranches::trash},
      {"files_metadata", FileToolBranches::metadata},
      {"apps_list", DesktopToolBranches::appsList},
      {"apps_launch", DesktopToolBranches::appsLaunch},
      {"apps_activate", DesktopToolBranches::appsActivate},
      {"apps_hide", DesktopToolBranches::appsHide},
      {"apps_quit", DesktopToolBranches::appsQuit},
      {"windows_list", DesktopToolBranches::windowsList},
      {"windows_focus", DesktopToolBranches::windowsFocus},
      {"windows_move", DesktopToolBranches::windowsMove},
      {"windows_resize", DesktopToolBranches::windowsResize},
      {"windows_minimize", DesktopToolBranches::windowsMinimize},
      {"windows_close", DesktopToolBranches::windowsClose},
      {"shortcuts_list", DesktopToolBranches::shortcutsList},
      {"shortcuts_run", DesktopToolBranches::shortcutsRun},
      {"system_info", [](const ToolArguments&, std::stop_token) { return TextResult::ok(systemInfo()); }},
      {"ocr_region", [](const ToolArguments& arguments, std::stop_token) { return ocrTool(arguments); }},
      {"listen_to_audio",
       [](const ToolArguments& arguments, std::stop_token stop) {
         // Absent arguments are passed on as empty optionals, so this row sets no defaults.
         // TextResult::of keeps the failure flag that a plain ok() would lose.
         return TextResult::of(listenToSystemAudio(arguments.number("seconds"), arguments.text("locale"), stop));
       }},
      {"workflow_start_recording", WorkflowToolBranches::startRecording},
      {"workflow_stop_recording", WorkflowToolBranches::stopRecording},
      {"workflow_list", WorkflowToolBranches::list},
      {"workflow_search", WorkflowToolBranches::search},
      {"workflow_inspect", WorkflowToolBranches::inspect},
      {"workflow_preview", WorkflowToolBranches::inspect},
      {"workflow_result", WorkflowToolBranches::result},
      {"workflow_history", WorkflowToolBranches::history},
      {"workflow_validate", WorkflowToolBranches::validate},
      {"workflow_run", WorkflowToolBranches::run},
      {"workflow_rename", WorkflowToolBranches::rename},
      {"workflow_edit", WorkflowToolBranches::edit},
      {"workflow_delete", WorkflowToolBranches::remove},
      {"adapter_invoke", adapterInvoke},
      {"cleanup_preview",
       [](const ToolArguments& arguments, std::stop_token) {
         return TextResult::of(cleanupPreview(arguments.text("categories")));
       }},
      {"cleanup_apply",
       [](const ToolArguments& arguments, const ToolCallContext& context) {
         // Takes the whole context because applying needs the session as well as the stop token;
         // the preview row above needs neither.
         return TextResult::of(cleanupApply(arguments.text("categories"), context.sessionID, context.stop));
       }},
  };
  return table;
}

}  // namespace

std::optional<mcp::CallToolResult> dispatchTypedTool(const mcp::CallToolParams& call,
                                                     const ToolCallContext& context) {
  // The branch reads the arguments inside call without a copy, so call must stay alive until this
  // returns. The name has to match a row exactly, including its case.
  return typedTools().run(call, context);
}

}  // namespace nurlo

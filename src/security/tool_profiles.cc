/*
 * Holds one fixed row of facts per tool and serves the rows in table order or by tool name. The
 * rows are written once as a literal table and kept in a vector; the first request by name copies
 * them into a hash map keyed by the tool's name. Both collections live in function-local statics,
 * so no setup call is needed, and later calls only read what the first one built.
 */
#include "security/tool_profiles.h"

#include <algorithm>

namespace nurlo {

// Just the row's declared list counts: one capability never implies another, and the opt-in field
// isn't consulted. Click declares input and coordinateInput, so both give true; Type declares
// input alone, so asking for coordinateInput runs to the end of the list and gives false. An empty
// list gives false for any capability.
bool ToolProfile::hasCapability(ToolCapability capability) const {
  return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

namespace ToolProfiles {
namespace {

using enum RiskLevel;
using enum ToolCapability;

constexpr bool yes = true;
constexpr bool no = false;
// Typed like the opt-in field it fills. A row that needs an opt-in writes a capability in that
// column instead, which converts to a filled optional, as shell does in the Shell row.
constexpr std::optional<ToolCapability> none = std::nullopt;

// Each row fills ToolProfile by position, so its values must follow the struct's field order. The
// four flags after the capabilities are all bool: two swapped ones still compile and silently
// change what the row says. In the risk column, reversible is the RiskLevel value; the separate
// flag of that meaning is the seventh column. Risk doesn't settle confirmation either: Screenshot
// is sensitive with no, files_write is dataChanging with yes. cleanup_apply is destructive with
// no, but it is the row that sets staged verification.
std::vector<ToolProfile> buildList() {
  // Columns: name, title, risk, capabilities, confirmation normally required, reads user content, reversible,
  // affects external parties, status label, opt-in capability, staged verification.
  return {
    {"inspect_application", "Inspect application", readOnly, {accessibility}, no, yes, yes, no, "👀 Looking at the screen", none, no},
    {"inspect_desktop", "Inspect desktop", readOnly, {accessibility}, no, yes, yes, no, "🖥️ Looking at the desktop", none, no},
    {"inspect_window", "Inspect window", readOnly, {accessibility}, no, yes, yes, no, "👀 Looking at the screen", none, no},
    {"find_element", "Find element", readOnly, {accessibility}, no, yes, yes, no, "🔍 Looking for an element", none, no},
    {"press_element", "Press element", dataChanging, {accessibility}, no, no, no, no, "👆 Pressing", none, no},
    {"set_value", "Set value", dataChanging, {accessibility}, no, yes, no, no, "✏️ Filling in a field", none, no},
    {"scroll_element", "Scroll element", reversible, {accessibility}, no, no, yes, no, "📜 Scrolling", none, no},
    {"read_text", "Read text", readOnly, {accessibility}, no, yes, yes, no, "📖 Reading", none, no},
    {"focus_window", "Focus window", reversible, {windows, accessibility}, no, no, yes, no, "🪟 Switching window", none, no},
    {"navigate", "Navigate", externalImpact, {accessibility, network}, yes, no, no, yes, "🌐 Opening a page", none, no},
    {"diff_window", "Diff window", readOnly, {accessibility}, no, yes, yes, no, "🔄 Checking what changed", none, no},
    {"wait_for_element", "Wait for element", readOnly, {accessibility}, no, no, yes, no, "⏳ Waiting for the screen", none, no},
    {"invoke_menu", "Invoke menu", dataChanging, {accessibility}, no, no, no, no, "📋 Using the menu", none, no},
    {"Click", "Click", dataChanging, {input, coordinateInput}, no, no, no, no, "🖱️ Clicking", none, no},
    {"Move", "Move pointer", reversible, {input, coordinateInput}, no, no, yes, no, "➡️ Moving", none, no},
    {"Drag", "Drag", dataChanging, {input, coordinateInput}, no, no, no, no, "✍️ Dragging", none, no},
    {"Type", "Type", dataChanging, {input}, no, yes, no, no, "⌨️ Typing", none, no},
    {"Shortcut", "Shortcut", dataChanging, {input}, no, no, no, no, "⌨️ Pressing keys", none, no},
    {"Scroll", "Scroll", reversible, {input, coordinateInput}, no, no, yes, no, "📜 Scrolling", none, no},
    {"App", "Open application", dataChanging, {apps}, no, no, no, no, "🚀 Opening an app", none, no},
    {"Shell", "Run shell command", sensitive, {shell}, yes, no, no, no, "⚙️ Running a command", shell, no},
    {"fetch_url", "Fetch URL", externalImpact, {network}, yes, yes, no, yes, "🌐 Reading a page", none, no},
    {"notify", "Notify", reversible, {system}, no, no, yes, no, "🔔 Sending a notification", none, no},
    {"create_space", "Create desktop space", dataChanging, {system}, no, no, no, no, "🗂️ Making a new desktop", none, no},
    {"Screenshot", "Screenshot", sensitive, {screenshot}, no, yes, no, no, "📸 Taking a screenshot", none, no},
    {"Snapshot", "Snapshot", readOnly, {accessibility}, no, yes, yes, no, "👀 Looking at the screen", none, no},
    {"Wait", "Wait", readOnly, {system}, no, no, yes, no, "⏳ Waiting", none, no},
    {"cursor_demo", "Cursor demo", readOnly, {system}, no, no, yes, no, "👋 Saying hello", none, no},
    {"listen_to_audio", "Listen to audio", sensitive, {audio}, yes, yes, no, no, "🎧 Listening", audio, no},
    {"ocr_region", "OCR region", sensitive, {screenshot}, yes, yes, no, no, "🔤 Reading the screen", none, no},
    {"files_list", "List files", readOnly, {files}, no, yes, yes, no, "📁 Listing files", none, no},
    {"files_search", "Search files", readOnly, {files}, no, yes, yes, no, "🔎 Searching files", none, no},
    {"files_read", "Read file", readOnly, {files}, no, yes, yes, no, "📄 Reading a file", none, no},
    {"files_write", "Write file", dataChanging, {files}, yes, no, no, no, "💾 Writing a file", none, no},
    {"files_copy", "Copy file", dataChanging, {files}, no, no, no, no, "📄 Copying a file", none, no},
    {"files_move", "Move file", dataChanging, {files}, yes, no, no, no, "📦 Moving a file", none, no},
    {"files_rename", "Rename file", dataChanging, {files}, yes, no, no, no, "✏️ Renaming a file", none, no},
    {"files_create_directory", "Create directory", dataChanging, {files}, no, no, no, no, "📁 Creating a folder", none, no},
    {"files_trash", "Move to Trash", destructive, {files}, yes, no, no, no, "🗑️ Moving to Trash", none, no},
    {"files_metadata", "File metadata", readOnly, {files}, no, no, yes, no, "ℹ️ Reading file info", none, no},
    {"apps_list", "List applications", readOnly, {apps}, no, no, yes, no, "🚀 Listing apps", none, no},
    {"apps_launch", "Launch application", dataChanging, {apps}, no, no, no, no, "🚀 Opening an app", none, no},
    {"apps_activate", "Activate application", reversible, {apps}, no, no, yes, no, "🚀 Switching app", none, no},
    {"apps_hide", "Hide application", reversible, {apps}, no, no, yes, no, "🫥 Hiding an app", none, no},
    {"apps_quit", "Quit application", dataChanging, {apps}, yes, no, no, no, "🚪 Quitting an app", none, no},
    {"windows_list", "List windows", readOnly, {windows, accessibility}, no, yes, yes, no, "🪟 Listing windows", none, no},
    {"windows_focus", "Focus window", reversible, {windows}, no, no, yes, no, "🪟 Switching window", none, no},
    {"windows_move", "Move window", reversible, {windows}, no, no, yes, no, "🪟 Moving a window", none, no},
    {"windows_resize", "Resize window", reversible, {windows}, no, no, yes, no, "🪟 Resizing a window", none, no},
    {"windows_minimize", "Minimize window", reversible, {windows}, no, no, yes, no, "🪟 Minimizing", none, no},
    {"windows_close", "Close window", dataChanging, {windows}, yes, no, no, no, "🪟 Closing a window", none, no},
    {"shortcuts_list", "List Shortcuts", readOnly, {shortcuts}, no, no, yes, no, "⚡ Listing shortcuts", none, no},
    {"shortcuts_run", "Run Shortcut", externalImpact, {shortcuts}, yes, no, no, yes, "⚡ Running a shortcut", none, no},
    {"system_info", "System information", readOnly, {system}, no, no, yes, no, "ℹ️ Checking this Mac", none, no},
    {"workflow_start_recording", "Start workflow recording", reversible, {workflow}, no, no, yes, no, "⏺ Recording a workflow", none, no},
    {"workflow_stop_recording", "Stop workflow recording", reversible, {workflow}, no, no, yes, no, "⏹ Stopping recording", none, no},
    {"workflow_list", "List workflows", readOnly, {workflow}, no, no, yes, no, "📋 Listing workflows", none, no},
    {"workflow_search", "Search workflows", readOnly, {workflow}, no, yes, yes, no, "🔎 Searching workflows", none, no},
    {"workflow_result", "Read workflow result", readOnly, {workflow}, no, yes, yes, no, "📊 Reading a workflow result", none, no},
    {"workflow_history", "Read workflow run history", readOnly, {workflow}, no, yes, yes, no, "🕘 Reading a workflow's past runs", none, no},
    {"workflow_inspect", "Inspect workflow", readOnly, {workflow}, no, no, yes, no, "📋 Reading a workflow", none, no},
    {"workflow_preview", "Preview workflow", readOnly, {workflow}, no, no, yes, no, "👀 Previewing a workflow", none, no},
    {"workflow_validate", "Validate workflow", readOnly, {workflow}, no, no, yes, no, "✅ Validating a workflow", none, no},
    {"workflow_run", "Run workflow", dataChanging, {workflow}, yes, no, no, no, "▶️ Running a workflow", none, no},
    {"workflow_rename", "Rename workflow", dataChanging, {workflow}, no, no, no, no, "✏️ Renaming a workflow", none, no},
    {"workflow_edit", "Edit workflow step", dataChanging, {workflow}, no, no, no, no, "✏️ Editing a workflow", none, no},
    {"workflow_delete", "Delete workflow", destructive, {workflow}, yes, no, no, no, "🗑️ Deleting a workflow", none, no},
    {"adapter_invoke", "Application adapter", dataChanging, {adapter}, yes, yes, no, no, "🔌 Using an app adapter", none, no},
    {"cleanup_preview", "Preview disk cleanup", readOnly, {files, system}, no, yes, yes, no, "🧹 Scanning this Mac", none, no},
    {"cleanup_apply", "Clean up disk", destructive, {files, system}, no, no, no, no, "🧹 Cleaning this Mac", none, yes},
  };
}

}  // namespace

const std::vector<ToolProfile>& list() {
  // Built on the first call; the language runs this initializer once even when several threads
  // arrive together. The returned reference stays valid until static objects are destroyed at
  // exit, so callers needn't copy the vector to keep using it.
  static const std::vector<ToolProfile> rows = buildList();
  return rows;
}

// The map holds its own copies of the rows and has no defined iteration order; code that needs the
// table's order must walk list() instead.
const std::unordered_map<std::string, ToolProfile>& all() {
  // Running this lambda calls list(), so the first use of the map builds the vector too. The two
  // statics depend on each other in this direction only; list() must not call back into all().
  static const std::unordered_map<std::string, ToolProfile> byName = [] {
    std::unordered_map<std::string, ToolProfile> map;
    // emplace keeps the entry already there: were two rows to share a name, list() would still
    // show both, but lookups by name would see only the first. A new row therefore needs a name of
    // its own, where a difference in letter case is enough.
    for (const auto& row : list()) map.emplace(row.name, row);
    return map;
  }();
  return byName;
}

std::optional<ToolProfile> find(const std::string& name) {
  const auto& rows = all();
  auto it = rows.find(name);
  // An unknown name must stay distinguishable from a row: a default-constructed ToolProfile reads
  // as readOnly with no confirmation and no opt-in, so returning one here would give an unknown
  // tool the mildest profile.
  if (it == rows.end()) return std::nullopt;
  // Copies the strings and the capability list as well, so a caller may change its result without
  // touching the shared table.
  return it->second;
}

}  // namespace ToolProfiles
}  // namespace nurlo

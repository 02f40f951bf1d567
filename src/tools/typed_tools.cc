/*
 * Declares the typed tools as a client sees them: a name, a description and an input schema for
 * each. Nothing here runs a tool; the router finds the branch by name, so a name must be spelled
 * the same in both places. The list is built once and shared by its readers: the catalogue, which
 * filters it and adds titles and hints, and the look-ups of required and accepted arguments.
 * Configuration plays no part at this stage, so a tool that is switched off is still declared.
 */
#include "tools/typed_tools.h"

#include "tools/tool_schema.h"

namespace nurlo {
namespace {

// Each entry: name, description, properties in declaration order, required names in order.
std::vector<mcp::Tool> declare() {
  // A short name for the function that assembles a declaration, to keep the rows readable. It has
  // no default arguments, so each row spells out all four parts: a first {} stands for no
  // properties and a second for no required names.
  const auto& t = tool;
  // Shared by the four tools whose only argument is a path: files_list, files_create_directory,
  // files_trash and files_metadata. A property added here would appear in all four, so a tool that
  // needs one more argument gets its own list, as files_read does for maxBytes. Each schema
  // receives its own copy of the properties, so sharing the list ties nothing together afterwards.
  const PropertyList path = {{"path", stringType()}};
  // The required names are not checked against the properties, so a misspelt one would be demanded
  // by requiredArguments yet denied by takesArgument. Only plain requirements are expressed:
  // apps_launch takes a name or a bundleId, and since neither is needed by itself, both stay
  // optional. In the same way workflow_edit requires only step, so {"step": 2} satisfies its
  // schema without naming a workflow. Limits given in a description, such as the 50 runs kept for
  // workflow_history, are text for the reader; the schema does not enforce them, and they must be
  // changed together with the implementation.
  return {
    t("listen_to_audio",
      "Listen to system audio and transcribe speech on-device. Opt-in via QORVEL_AUDIO=1. Audio is deleted "
      "after transcription and never uploaded.",
      {{"seconds", numberType()}, {"locale", stringType()}},
      {}),
    t("ocr_region",
      "Run on-device Vision OCR on a window, app, display or region. Returns text with confidence and bounding "
      "boxes. Images are not kept.",
      {{"windowId", numberType()}, {"scope", stringType()}, {"app", stringType()}, {"x", numberType()},
       {"y", numberType()}, {"width", numberType()}, {"height", numberType()}, {"locale", stringType()}},
      {}),
    t("files_list",
      "List files in a directory. Paths are canonicalized; protected locations are refused.",
      path,
      {"path"}),
    t("files_search",
      "Search file names under a directory.",
      {{"path", stringType()}, {"query", stringType()}},
      {"path", "query"}),
    t("files_read",
      "Read a text file. Binary files are refused. Size is capped.",
      {{"path", stringType()}, {"maxBytes", numberType()}},
      {"path"}),
    t("files_write",
      "Atomically write a text file. Overwrite requires overwrite: true and confirmation.",
      {{"path", stringType()}, {"content", stringType()}, {"overwrite", booleanType()}},
      {"path", "content"}),
    t("files_copy",
      "Copy a file.",
      {{"from", stringType()}, {"to", stringType()}},
      {"from", "to"}),
    t("files_move",
      "Move a file.",
      {{"from", stringType()}, {"to", stringType()}},
      {"from", "to"}),
    t("files_rename",
      "Rename a file (same as move).",
      {{"from", stringType()}, {"to", stringType()}},
      {"from", "to"}),
    t("files_create_directory",
      "Create a directory.",
      path,
      {"path"}),
    t("files_trash",
      "Move a file or folder to Trash. Permanent deletion is not offered.",
      path,
      {"path"}),
    t("files_metadata",
      "Read size, type and modification date for a path.",
      path,
      {"path"}),
    t("apps_list",
      "List running regular applications with bundle identifiers.",
      {},
      {}),
    t("apps_launch",
      "Launch an application by name or bundle identifier.",
      {{"name", stringType()}, {"bundleId", stringType()}},
      {}),
    t("apps_activate",
      "Activate a running application.",
      {{"name", stringType()}, {"bundleId", stringType()}},
      {}),
    t("apps_hide",
      "Hide a running application.",
      {{"name", stringType()}, {"bundleId", stringType()}},
      {}),
    t("apps_quit",
      "Ask an application to quit.",
      {{"name", stringType()}, {"bundleId", stringType()}},
      {}),
    t("windows_list",
      "List windows for an app (or the frontmost app).",
      {{"app", stringType()}},
      {}),
    t("windows_focus",
      "Focus a window by id from inspect_application.",
      {{"windowId", numberType()}},
      {"windowId"}),
    t("windows_move",
      "Move a window.",
      {{"windowId", numberType()}, {"x", numberType()}, {"y", numberType()}},
      {"windowId"}),
    t("windows_resize",
      "Resize a window.",
      {{"windowId", numberType()}, {"width", numberType()}, {"height", numberType()}},
      {"windowId"}),
    t("windows_minimize",
      "Minimize a window.",
      {{"windowId", numberType()}},
      {"windowId"}),
    t("windows_close",
      "Close a window.",
      {{"windowId", numberType()}},
      {"windowId"}),
    t("shortcuts_list",
      "List macOS Shortcuts.",
      {},
      {}),
    t("shortcuts_run",
      "Run a named Shortcut. Treated as externally impactful.",
      {{"name", stringType()}, {"input", stringType()}},
      {"name"}),
    t("system_info",
      "Safe read-only snapshot: macOS version, architecture, displays, battery, frontmost app, permission "
      "flags. No serial numbers.",
      {},
      {}),
    t("workflow_start_recording",
      "Start recording a semantic workflow.",
      {{"name", stringType()}},
      {}),
    t("workflow_stop_recording",
      "Stop recording and save the workflow locally.",
      {},
      {}),
    t("workflow_list",
      "List saved workflows.",
      {},
      {}),
    t("workflow_search",
      "Find saved workflows by name, id, tool, element title or argument value. Every word in the query is "
      "looked for separately, so they can be given in any order and roughly spelled; best match first. Lists "
      "the matching steps with their numbers, which is what workflow_edit and workflow_delete take.",
      {{"query", stringType()}},
      {"query"}),
    t("workflow_inspect",
      "Inspect a saved workflow.",
      {{"id", stringType()}, {"name", stringType()}},
      {}),
    t("workflow_preview",
      "Preview a workflow before running it.",
      {{"id", stringType()}, {"name", stringType()}},
      {}),
    t("workflow_validate",
      "Validate a workflow against the current tool set.",
      {{"id", stringType()}, {"name", stringType()}},
      {}),
    t("workflow_run",
      "Run a workflow. Every step is re-checked against current policy. Ends with the workflow's result: the "
      "output of its result step, which is the pinned one or the last step that reads content.",
      {{"id", stringType()}, {"name", stringType()}},
      {}),
    t("workflow_result",
      "Read what a workflow found out the last time it ran, without running it again.",
      {{"id", stringType()}, {"name", stringType()}},
      {}),
    t("workflow_history",
      "Read a workflow's past runs, newest first: when each ran, whether it finished, what set it off and what "
      "it returned. Up to 50 are kept. Defaults to the last 3.",
      {{"id", stringType()}, {"name", stringType()}, {"limit", numberType()}},
      {}),
    t("workflow_rename",
      "Rename a workflow.",
      {{"id", stringType()}, {"name", stringType()}},
      {"id", "name"}),
    t("workflow_edit",
      "Change one recorded step: set or clear an argument (a folder, a date, a time, a URL), change its "
      "timeout, move it, or pin it as the step whose output is the workflow's result. Step numbers are the "
      "ones workflow_inspect prints. An argument recorded as [redacted N] is stored in plain text once you set "
      "it.",
      {{"id", stringType()}, {"name", stringType()}, {"step", numberType()},
       {"action", enumOf({"set", "unset", "move", "result"})}, {"key", stringType()}, {"value", stringType()},
       {"timeout", numberType()}, {"waitFor", stringType()}, {"expect", stringType()}, {"to", numberType()}},
      {"step"}),
    t("workflow_delete",
      "Delete a saved workflow, or just one step of it when step is given.",
      {{"id", stringType()}, {"name", stringType()}, {"step", numberType()}},
      {}),
    t("adapter_invoke",
      "Higher-level Finder, Safari, Terminal, System Settings or Chromium-browser operation. Falls back to "
      "Accessibility when the adapter cannot help.\n\n"
      "PREFER THIS FOR BROWSER WORK. app "
      "chrome|brave|edge|chromium drives the browser through its scripting interface instead of the window "
      "server, so it works on a background window, an inactive tab, another Space or an occluded window, and "
      "it never takes focus or moves the cursor — the user can keep typing somewhere else while it runs. "
      "Operations: tabs, info, navigate (url, newTab), text (limit), eval (js), click (selector), type "
      "(selector, text, submit), scroll (dx, dy, selector), find (selector), reload, back, forward, close_tab. "
      "Say which tab with match (substring of its URL or title — survives the user reordering tabs) or "
      "tab/window indexes; the default is the front window's active tab. JavaScript operations need \"Allow "
      "JavaScript from Apple Events\" (View ▸ Developer in Chrome); the rest do not.",
      {{"app", enumOf({"finder", "safari", "terminal", "settings", "chrome", "brave", "edge", "chromium"})},
       {"operation", stringType()}, {"path", stringType()}, {"from", stringType()}, {"to", stringType()},
       {"url", stringType()}, {"pane", stringType()}, {"profile", stringType()}, {"selector", stringType()},
       {"text", stringType()}, {"js", stringType()}, {"match", stringType()}, {"tab", numberType()},
       {"window", numberType()}, {"dx", numberType()}, {"dy", numberType()}, {"limit", numberType()},
       {"submit", booleanType()}, {"newTab", booleanType()}},
      {"app", "operation"}),
    t("cleanup_preview",
      "Scan reclaimable disk space in known caches (Homebrew, Xcode DerivedData, npm/pip/yarn/SwiftPM, Trash, "
      "Docker unused data). Read-only. Does not delete anything. Then call cleanup_apply, which asks in the "
      "Nurlo app with the sizes before changing the disk.",
      {{"categories", stringType()}},
      {}),
    t("cleanup_apply",
      "Scan reclaimable caches, then pause for a last-step confirmation in the Nurlo app showing each location "
      "and size. Nothing is deleted until the user allows that exact plan. Deny leaves the disk unchanged. "
      "Never sudo, never wipes ~/Library/Caches wholesale, never touches Docker volumes.",
      {{"categories", stringType()}},
      {}),
  };
}

}  // namespace

// Returns a reference because callers depend on one lasting list: the catalogue takes its address
// to walk the core and typed tools in one loop, which a list returned by value would not allow.
// Callers that change a tool, as the catalogue does when it adds a title, have to copy it first.
const std::vector<mcp::Tool>& typedTools() {
  // Built on the first call, once even when several threads arrive together, and constant from
  // then on. That matters because the catalogue's look-ups of names, required arguments and
  // properties are themselves built only once from this list and would not notice a later change.
  // The order of the rows is kept too: the catalogue lists the core tools first and then these as
  // declared, leaving out those that are excluded or not opted in.
  static const std::vector<mcp::Tool> tools = declare();
  return tools;
}

}  // namespace nurlo

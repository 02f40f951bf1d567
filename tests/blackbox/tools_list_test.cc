// tools/list as clients see it: our own pipe client for the exact wire form,
// and the official SDK client for schema validation.
#include <gtest/gtest.h>

#include "testing/nurlo_process.h"
#include "testing/build_paths.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// The 68 tools listed when no opt-in switch is set, compared as a whole, so order counts as much
// as content. Shell and listen_to_audio are left out for that reason. A new default tool goes in
// at its place here, and the counts and indexes in tools_list_config_test.cc move with it.
const std::vector<std::string> kDefaultTools = {
    "inspect_application", "inspect_desktop", "inspect_window", "find_element", "press_element", "set_value",
    "scroll_element", "read_text", "focus_window", "navigate", "diff_window", "wait_for_element", "invoke_menu",
    "Click", "Move", "Drag", "Type", "Shortcut", "Scroll", "App", "fetch_url", "notify", "create_space",
    "Screenshot", "Snapshot", "Wait", "cursor_demo", "ocr_region", "files_list", "files_search", "files_read",
    "files_write", "files_copy", "files_move", "files_rename", "files_create_directory", "files_trash",
    "files_metadata", "apps_list", "apps_launch", "apps_activate", "apps_hide", "apps_quit", "windows_list",
    "windows_focus", "windows_move", "windows_resize", "windows_minimize", "windows_close", "shortcuts_list",
    "shortcuts_run", "system_info", "workflow_start_recording", "workflow_stop_recording", "workflow_list",
    "workflow_search", "workflow_inspect", "workflow_preview", "workflow_validate", "workflow_run",
    "workflow_result", "workflow_history", "workflow_rename", "workflow_edit", "workflow_delete", "adapter_invoke",
    "cleanup_preview", "cleanup_apply"};

// Keeps order and duplicates, so comparing the result with kDefaultTools also catches a tool
// listed twice. Each entry must have a name, as a lookup in a const json does not create a missing
// member.
std::vector<std::string> names(const json& tools) {
  std::vector<std::string> out;
  for (const auto& tool : tools) out.push_back(tool["name"]);
  return out;
}

// Goes through the full opening of a session and then asks for the list, so it is called once for
// each worker.
json listTools(NurloProcess& worker) {
  worker.request("initialize", initializeParams());
  // A notification has no id and gets no answer, which is why it is sent without waiting; request
  // would wait for a reply that does not come.
  worker.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  json reply = worker.request("tools/list");
  // A cursor would mean that more pages follow and that the tools returned here are only the
  // first. The check is not fatal because gtest allows fatal ones only in functions that return
  // void.
  EXPECT_FALSE(reply["result"].contains("nextCursor"));
  return reply["result"]["tools"];
}

// Checks the list as a whole first and then the shape of each entry, so a tool that lacks a member
// is found wherever it stands.
TEST(ToolsList, FreshHomeListsSixtyEightToolsInOrderEachComplete) {
  NurloProcess worker({});
  json tools = listTools(worker);
  EXPECT_EQ(names(tools), kDefaultTools);
  for (const auto& tool : tools) {
    // Adds the tool's name to each failure in this pass of the loop, which would otherwise not
    // tell which of the 68 it was.
    SCOPED_TRACE(tool["name"].get<std::string>());
    std::set<std::string> members;
    for (const auto& [key, value] : tool.items()) members.insert(key);
    // Comparing whole sets finds a member too many as well as one that is missing.
    EXPECT_EQ(members, (std::set<std::string>{"name", "title", "description", "inputSchema", "annotations"}));
    EXPECT_EQ(tool["annotations"]["title"], tool["title"]);
    // The title and the four hints below, and nothing else.
    EXPECT_EQ(tool["annotations"].size(), 5u);
    for (const char* hint : {"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}) {
      EXPECT_TRUE(tool["annotations"][hint].is_boolean()) << hint;
    }
    const json& schema = tool["inputSchema"];
    // Exactly type, properties and required, so an extra schema keyword on one tool fails here.
    EXPECT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema["type"], "object");
    EXPECT_TRUE(schema["properties"].is_object());
    EXPECT_TRUE(schema["required"].is_array());
  }
}

// Takes single tools out of the list to check what the general test can't: the values of hints, an
// exact schema and characters that JSON has to escape or encode.
TEST(ToolsList, WireFormKeepsTextsAndHints) {
  NurloProcess worker({});
  json tools = listTools(worker);
  // Returns a copy of the entry, or null if there is none; a lookup in that null gives null again,
  // so a missing tool shows up as a failed comparison.
  auto find = [&](const std::string& name) {
    for (const auto& tool : tools) {
      if (tool["name"] == name) return tool;
    }
    // Spelled out as json() because both returns of the lambda must have the same type for it to
    // be deduced.
    return json();
  };
  // Objects compare by content, so the order of the members in this text does not matter.
  EXPECT_EQ(find("inspect_application")["annotations"],
            json::parse(R"({"title":"Inspect application","readOnlyHint":true,"destructiveHint":false,
                            "idempotentHint":true,"openWorldHint":false})"));
  EXPECT_EQ(find("Screenshot")["annotations"]["destructiveHint"], true);
  EXPECT_EQ(find("navigate")["annotations"]["openWorldHint"], true);
  // A tool without arguments still sends properties as an empty object and required as an empty
  // array, not null or nothing.
  EXPECT_EQ(find("apps_list")["inputSchema"], json::parse(R"({"type":"object","properties":{},"required":[]})"));
  std::string adapter = find("adapter_invoke")["description"];
  // The blank line between the paragraphs must arrive as two real newlines after decoding.
  EXPECT_NE(adapter.find("cannot help.\n\nPREFER THIS FOR BROWSER WORK."), std::string::npos);
  // The small triangle lies outside ASCII and must come through the wire unchanged.
  EXPECT_NE(adapter.find("(View \u25B8 Developer in Chrome)"), std::string::npos);
}

TEST(ToolsList, OfficialSdkClientListsTheToolsWithoutValidationError) {
  TempDir home;
  // No switches are passed to the script and the home is new, so the worker it starts should list
  // the default tools.
  auto result = runNurlo({.args = {"node", std::string(nurlo::testing::testSourceDir()) + "/blackbox/sdk_list_tools.mjs",
                                   nurlo::testing::npmDir(), nurlo::testing::nurloBinary()},
                          .home = home.path(),
                          .binary = "/usr/bin/env"});
  ASSERT_TRUE(result.status.exited && result.status.code == 0) << result.err;
  json tools = json::parse(result.out);
  // The SDK client must end up with the same names in the same order as the pipe client in the
  // first test.
  EXPECT_EQ(names(tools), kDefaultTools);
  EXPECT_EQ(tools[0]["annotations"]["readOnlyHint"], true);
  EXPECT_EQ(tools[0]["title"], "Inspect application");
}

}  // namespace
}  // namespace nurlo::testing

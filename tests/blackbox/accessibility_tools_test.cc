// The accessibility tools as a client calls them over stdio, on a scene
// given to the worker at start-up.
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

const char* kScene = R"json({
  "applications": [
    {"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
     "windows": [
       {"key": "doc", "title": "Letter", "frame": [0.6, 25.9, 800, 600.4], "main": true, "children": [
         {"role": "AXButton", "title": "Open Recent File", "frame": [10, 40, 150, 24]},
         {"role": "AXButton", "title": "Open File…", "frame": [10, 70, 150, 24]},
         {"role": "AXButton", "title": "Open Recent", "frame": [10, 100, 150, 24]},
         {"role": "AXButton", "title": "Open", "frame": [10, 130, 150, 24]},
         {"role": "AXButton", "title": "Close", "frame": [10, 160, 150, 24]},
         {"role": "AXTextField", "title": "Résumé", "identifier": "resume", "value": "draft", "frame": [200, 40, 200, 24]},
         {"key": "status", "role": "AXStaticText", "title": "idle", "frame": [200, 80, 200, 20]}]},
       {"key": "palette", "title": "Palette", "frame": [820, 40, 200, 300]}],
     "menus": [{"title": "File",
                "on": {"AXCancel": [{"set": "AXTitle", "target": "status", "value": "menu cancelled"}]},
                "items": [{"title": "Close Palette", "onPress": [{"remove": "palette"}]}]}]},
    {"pid": 802, "bundleId": "com.example.Idle", "name": "Idle"}]})json";

class AccessibilityTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(scene.file("scene.json")) << kScene;
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = {{"NURLO_SCENE", scene.file("scene.json")}}});
    worker->request("initialize", initializeParams());
  }

  ToolReply call(const std::string& name, json arguments = json::object()) {
    return callTool(*worker, name, std::move(arguments));
  }

  TempDir scene;
  std::unique_ptr<NurloProcess> worker;
};

const std::string kWindowLines =
    "3: AXButton \"Open Recent File\" actions=[AXPress]\n"
    "4: AXButton \"Open File…\" actions=[AXPress]\n"
    "5: AXButton \"Open Recent\" actions=[AXPress]\n"
    "6: AXButton \"Open\" actions=[AXPress]\n"
    "7: AXButton \"Close\" actions=[AXPress]\n"
    "8: AXTextField \"Résumé\" value=\"draft\" identifier=resume";

TEST_F(AccessibilityTools, InspectsAnApplicationAndItsWindow) {
  ToolReply app = call("inspect_application", {{"name", "writer"}});
  EXPECT_FALSE(app.isError);
  EXPECT_EQ(app.text,
            "Writer (pid 801) windows:\n"
            "1: \"Letter\" [main] at (0, 25) 800x600\n"
            "2: \"Palette\" at (820, 40) 200x300");
  EXPECT_EQ(call("inspect_application", {{"name", "Idle"}}).text, "Idle (pid 802) has no AX-visible windows.");

  ToolReply window = call("inspect_window", {{"windowId", 1}});
  EXPECT_FALSE(window.isError);
  EXPECT_EQ(window.text, kWindowLines);
  EXPECT_EQ(call("inspect_window", {{"windowId", 2}}).text, "No interactive elements found under element 2.");

  ToolReply missing = call("inspect_window");
  EXPECT_TRUE(missing.isError);
  EXPECT_EQ(missing.text, "windowId is required (from inspect_application)");
}

TEST_F(AccessibilityTools, InvokesMenusAndExplainsStaleAndUnknownWindowIds) {
  call("inspect_application");
  ToolReply invoked = call("invoke_menu", {{"app", "WRITER"}, {"menu", "file"}, {"item", "close palette"}});
  EXPECT_EQ(invoked.text, "Invoked file > close palette via the Accessibility API. Real cursor was not moved.");
  EXPECT_EQ(call("inspect_window", {{"windowId", 2}}).text,
            "Element 2 is STALE: it was registered earlier, but the app has since destroyed it \u2014 a re-render, a "
            "navigation, or a closed menu will all do that. Call inspect_application again to get a current id.");
  EXPECT_EQ(call("inspect_window", {{"windowId", 99}}).text,
            "No element registered with id 99. Call inspect_application first.");

  EXPECT_EQ(call("invoke_menu", {{"menu", "FILE"}, {"item", "Print"}}).text,
            "Opened \"FILE\" but no item named \"Print\" was found.");
  // The scene saw the menu cancelled.
  ToolReply status =
      call("find_element", {{"role", "AXStaticText"}, {"title", "menu cancelled"}, {"titleMatch", "exact"}});
  EXPECT_NE(status.text.find(": AXStaticText \"menu cancelled\""), std::string::npos) << status.text;

  EXPECT_EQ(call("invoke_menu", {{"menu", "Edit"}, {"item", "Undo"}}).text, "No top-level menu named \"Edit\".");
  ToolReply missing = call("invoke_menu", {{"menu", "File"}});
  EXPECT_TRUE(missing.isError);
  EXPECT_EQ(missing.text, "menu and item are required");
}

TEST_F(AccessibilityTools, FindsElementsExactlyLooselyAndRanked) {
  EXPECT_EQ(call("inspect_window", {{"windowId", 1}}).text, "No element registered with id 1. Call inspect_application first.");
  call("inspect_application");
  call("inspect_window", {{"windowId", 1}});

  EXPECT_EQ(call("find_element", {{"title", "resume"}, {"titleMatch", "exact"}}).text,
            "8: AXTextField \"Résumé\" value=\"draft\" identifier=resume");
  EXPECT_EQ(call("find_element", {{"windowId", 1}, {"title", "open recent"}}).text,
            "3: AXButton \"Open Recent File\" actions=[AXPress]\n5: AXButton \"Open Recent\" actions=[AXPress]");
  EXPECT_EQ(call("find_element", {{"title", "open recent file"}, {"titleMatch", "fuzzy"}}).text,
            "Ranked candidates (best match first):\n"
            "3: AXButton \"Open Recent File\" actions=[AXPress]\n"
            "4: AXButton \"Open File…\" actions=[AXPress]\n"
            "5: AXButton \"Open Recent\" actions=[AXPress]\n"
            "6: AXButton \"Open\" actions=[AXPress]");
  // A capitalised mode is not a mode: contains.
  EXPECT_EQ(call("find_element", {{"title", "OPEN FILE"}, {"titleMatch", "FUZZY"}}).text,
            "4: AXButton \"Open File…\" actions=[AXPress]");
  ToolReply none = call("find_element", {{"title", "zebra"}});
  EXPECT_FALSE(none.isError);
  EXPECT_EQ(none.text, "No matching elements found.");
  EXPECT_EQ(call("find_element", {{"windowId", 77}}).text,
            "No window to search -- pass windowId (from inspect_application), or ensure an app is frontmost.");
}

TEST_F(AccessibilityTools, SnapshotListsTheFocusedWindowsCentres) {
  ToolReply snapshot = call("Snapshot", {{"unrelated", true}});
  EXPECT_FALSE(snapshot.isError);
  EXPECT_EQ(snapshot.text,
            "Focused Window: Letter\n\n"
            "0: AXButton \"Open Recent File\" at (85, 77)\n"
            "1: AXButton \"Open File…\" at (85, 107)\n"
            "2: AXButton \"Open Recent\" at (85, 137)\n"
            "3: AXButton \"Open\" at (85, 167)\n"
            "4: AXButton \"Close\" at (85, 197)\n"
            "5: AXTextField \"Résumé\" at (300, 77)");
}

TEST(AccessibilityToolsOverHTTP, InspectApplicationAnswersAnHTTPClient) {
  TempDir scene;
  std::ofstream(scene.file("scene.json")) << kScene;
  const int port = freeLocalPort();
  NurloProcess worker(NurloProcess::Options{.args = {"--transport", "http", "--port", std::to_string(port)},
                                            .env = {{"NURLO_SCENE", scene.file("scene.json")}}});
  ASSERT_TRUE(worker.waitForStderr("Listening on http://")) << worker.stderrText();
  HTTPTestClient client("127.0.0.1", port);
  auto post = [&](const json& message, const std::optional<std::string>& session) {
    HTTPTestRequest request{"POST", "/mcp", mcpPostHeaders(port), message.dump()};
    if (session) request.headers.emplace_back("MCP-Session-Id", *session);
    return client.exchange(request);
  };
  auto initialized =
      post({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", initializeParams()}}, std::nullopt);
  ASSERT_TRUE(initialized);
  const std::string session = initialized->header("MCP-Session-Id").value_or("");
  ASSERT_FALSE(session.empty()) << initialized->body;
  auto answer = post({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                      {"params", {{"name", "inspect_application"}, {"arguments", {{"name", "com.example.writer"}}}}}},
                     session);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(answer->json()["result"]["content"][0]["text"],
            "Writer (pid 801) windows:\n"
            "1: \"Letter\" [main] at (0, 25) 800x600\n"
            "2: \"Palette\" at (820, 40) 200x300");
}

}  // namespace
}  // namespace nurlo::testing

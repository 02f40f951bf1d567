// The application, window and Shortcuts tools as a client calls them over
// stdio, against a scene of the simulated desktop and a stand-in for the
// system's shortcuts command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Zebra's first window closes itself when pressed; its second closes only by
// Cmd+W and holds a button that removes itself when pressed; its third can be neither pressed nor raised. Stubborn turns down
// every request to quit, Gadget has no bundle identifier and Helper is not a
// Dock application.
const char* kScene = R"json({
  "applications": [
    {"pid": 901, "bundleId": "com.example.zebra", "name": "Zebra", "frontmost": true,
     "windows": [
       {"title": "Notes", "frame": [0, 30, 400, 300], "main": true, "actions": ["AXRaise", "AXPress"],
        "onPress": [{"remove": "self"}]},
       {"title": "Draft", "frame": [420, 30, 400, 300], "children": [
         {"role": "AXButton", "title": "Discard", "frame": [10, 10, 80, 24], "actions": ["AXPress"],
          "onPress": [{"remove": "self"}]}]},
       {"title": "Pinned", "frame": [840, 30, 200, 200], "actions": []}]},
    {"pid": 902, "bundleId": "com.example.apple", "name": "apple"},
    {"pid": 903, "name": "Gadget"},
    {"pid": 904, "bundleId": "com.example.stubborn", "name": "Stubborn", "quit": "refuse"},
    {"pid": 905, "bundleId": "com.example.helper", "name": "Helper", "policy": "accessory"}],
  "installed": [{"path": "/System/Applications/Calculator.app", "bundleId": "com.apple.calculator",
                 "name": "Calculator"}]})json";

// Records its arguments one a line, then lists the Shortcuts of list.txt or
// runs one.
const char* kFakeShortcuts = R"sh(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/args.log"
case "$1" in
  list) cat "$here/list.txt" 2>/dev/null || true ;;
  run) printf 'done' ;;
esac
)sh";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AppWindowTools : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder.file("shortcuts")) << kFakeShortcuts;
    fs::permissions(folder.file("shortcuts"), fs::perms::owner_all);
    json scene = json::parse(kScene);
    scene["commandLineTools"] = {{"/usr/bin/shortcuts", folder.file("shortcuts")}};
    std::ofstream(folder.file("scene.json")) << scene.dump();
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{
        .env = {{"NURLO_SCENE", folder.file("scene.json")}, {"QORVEL_CONFIRM", "allow"}}});
    worker->request("initialize", initializeParams());
  }

  ToolReply call(const std::string& name, json arguments = json::object()) {
    return callTool(*worker, name, std::move(arguments));
  }
  std::string text(const std::string& name, json arguments = json::object()) {
    ToolReply reply = call(name, std::move(arguments));
    EXPECT_FALSE(reply.isError) << name << ": " << reply.text;
    return reply.text;
  }
  // The text of an answer that says the tool did not do what was asked.
  std::string failure(const std::string& name, json arguments = json::object()) {
    ToolReply reply = call(name, std::move(arguments));
    EXPECT_TRUE(reply.isError) << name << ": " << reply.text;
    return reply.text;
  }

  TempDir folder;
  std::unique_ptr<NurloProcess> worker;
};

TEST_F(AppWindowTools, ListsActivatesHidesAndQuitsApplications) {
  EXPECT_EQ(text("apps_list"),
            "Gadget\tbundle=\tpid=903\n"
            "Stubborn\tbundle=com.example.stubborn\tpid=904\n"
            "Zebra\tbundle=com.example.zebra\tpid=901 [front]\n"
            "apple\tbundle=com.example.apple\tpid=902");
  EXPECT_EQ(text("apps_activate", {{"name", "gadget"}}), "Activated Gadget (pid 903).");
  EXPECT_EQ(text("apps_activate", {{"name", 5}, {"bundleId", "COM.EXAMPLE.ZEBRA"}}),
            "Activated Zebra (com.example.zebra).");
  EXPECT_EQ(failure("apps_activate", {{"name", "nosuch"}}), "No running application matching \"nosuch\".");
  EXPECT_EQ(text("apps_hide", {{"bundleId", "com.example.apple"}}), "Hid apple.");
  EXPECT_EQ(failure("apps_quit", {{"name", "Stubborn"}}), "Stubborn refused to quit.");
  EXPECT_EQ(text("apps_quit", {{"name", "apple"}}), "Asked apple to quit.");
  EXPECT_EQ(text("apps_list").find("apple"), std::string::npos);

  for (const char* tool : {"apps_launch", "apps_activate", "apps_hide", "apps_quit"}) {
    ToolReply refused = call(tool, {{"bundleId", 7}});
    EXPECT_TRUE(refused.isError) << tool;
    EXPECT_TRUE(refused.text.starts_with("Invalid input: name or bundleId is required\n\n")) << refused.text;
  }
  EXPECT_EQ(text("apps_launch", {{"name", "Calculator"}, {"bundleId", "com.example.none"}}), "Launched Calculator");
}

// A real application's name is short: one longer than a path may be is
// refused before it is resolved, asked about or recorded, under whichever
// argument names the application; the longest allowed name is looked for,
// and "name" naming something else is left alone.
TEST_F(AppWindowTools, AnApplicationsNameIsBoundedAsAPathIs) {
  const std::string longest(65536, 'N');
  const std::string over = longest + "N";
  const std::pair<const char*, const char*> named[] = {
      {"apps_quit", "name"},       {"apps_activate", "name"}, {"apps_launch", "name"}, {"apps_hide", "name"},
      {"App", "name"},             {"inspect_application", "name"}, {"windows_list", "app"},
      {"Type", "app"},
  };
  for (const auto& [tool, key] : named) {
    SCOPED_TRACE(tool);
    json arguments = {{key, over}};
    if (std::string(tool) == "Type") arguments["text"] = "x";
    const std::string refused = failure(tool, arguments);
    EXPECT_EQ(refused.substr(0, std::min<size_t>(refused.find("\n\n"), 200)), std::string("Invalid input: ") + key +
                                            " is longer than 65536 bytes; give the application's name as it shows, "
                                            "or its bundle identifier.");
    arguments[key] = longest;
    EXPECT_EQ(call(tool, arguments).text.find("is longer than"), std::string::npos);
  }
  EXPECT_EQ(call("shortcuts_run", {{"name", over}}).text.find("is longer than"), std::string::npos);
}

TEST_F(AppWindowTools, MovesResizesAndMinimisesRegisteredWindows) {
  EXPECT_EQ(text("windows_list", {{"app", "Zebra"}}),
            "Zebra (pid 901) windows:\n"
            "1: \"Notes\" [main] at (0, 30) 400x300\n"
            "2: \"Draft\" at (420, 30) 400x300\n"
            "3: \"Pinned\" at (840, 30) 200x200");
  EXPECT_EQ(failure("windows_move"), "No element registered with id -1. Call inspect_application first.");
  EXPECT_EQ(failure("windows_minimize", {{"windowId", "2"}}), "No element registered with id -1. Call inspect_application first.");
  // Half a pair changes nothing and still answers.
  EXPECT_EQ(text("windows_move", {{"windowId", 2}, {"x", 10}}), "Updated frame of window 2.");
  EXPECT_EQ(text("windows_resize", {{"windowId", 2}, {"height", 10}}), "Updated frame of window 2.");
  EXPECT_EQ(text("windows_move", {{"windowId", 2.9}, {"x", 10}, {"y", 40}}), "Updated frame of window 2.");
  EXPECT_EQ(text("windows_resize", {{"windowId", 2}, {"width", 300}, {"height", 250}}), "Updated frame of window 2.");
  EXPECT_EQ(text("windows_minimize", {{"windowId", 3}}), "Minimized window 3.");
  EXPECT_EQ(text("windows_list", {{"app", "zebra"}}),
            "Zebra (pid 901) windows:\n"
            "1: \"Notes\" [main] at (0, 30) 400x300\n"
            "2: \"Draft\" at (10, 40) 300x250\n"
            "3: \"Pinned\" [minimized] at (840, 30) 200x200");
  EXPECT_EQ(text("windows_focus", {{"windowId", 2}}),
            "Window 2 raised and its app (pid 901) verified frontmost. Keyboard/mouse events will now reach it.");
  ToolReply missing = call("windows_focus", {{"windowId", "2"}});
  EXPECT_TRUE(missing.isError);
  EXPECT_TRUE(missing.text.starts_with("Invalid input: windowId is required\n\n")) << missing.text;
}

TEST_F(AppWindowTools, ClosesByPressOrByACheckedCmdWAndNeverAnotherWindow) {
  text("windows_list", {{"app", "Zebra"}});
  // Draft is behind Notes: it is raised first, so Cmd+W closes Draft alone.
  EXPECT_EQ(text("windows_close", {{"windowId", 2}}), "Posted Cmd+W to pid 901 to close window 2.");
  // Pinned cannot come forward, so Cmd+W would close Notes instead.
  EXPECT_EQ(failure("windows_close", {{"windowId", 3}}), "Could not close window 3.");
  EXPECT_EQ(text("windows_list", {{"app", "Zebra"}}),
            "Zebra (pid 901) windows:\n"
            "1: \"Notes\" [main] at (0, 30) 400x300\n"
            "3: \"Pinned\" at (840, 30) 200x200");
  EXPECT_EQ(text("windows_close", {{"windowId", 1}}), "Closed window 1.");
  EXPECT_TRUE(failure("windows_move", {{"windowId", 1}, {"x", 5}, {"y", 5}}).starts_with("Element 1 is STALE: "));
  EXPECT_EQ(failure("windows_close"), "No element registered with id -1. Call inspect_application first.");
}

// Every element has an id, so a window tool given a button's id must refuse
// rather than move, minimise or press it and report the window as done.
TEST_F(AppWindowTools, RefuseAnIdThatIsNoWindowAndLeaveTheElementAlone) {
  text("windows_list", {{"app", "Zebra"}});
  text("inspect_window", {{"windowId", 2}});
  const std::string found = text("find_element", {{"windowId", 2}, {"title", "Discard"}, {"titleMatch", "exact"}});
  ASSERT_TRUE(found.ends_with(": AXButton \"Discard\" actions=[AXPress]")) << found;
  const int64_t button = std::stoll(found.substr(0, found.find(':')));
  const std::string expected = "Element " + std::to_string(button) +
                               " is AXButton \u201cDiscard\u201d, not a window. Window ids come from "
                               "inspect_application (or windows_list): call it and use a window's id.";
  const json calls[] = {
      {"windows_move", {{"x", 5}, {"y", 5}}},        {"windows_resize", {{"width", 5}, {"height", 5}}},
      {"windows_minimize", json::object()},          {"windows_close", json::object()},
      {"windows_focus", json::object()}};
  for (const json& each : calls) {
    json arguments = each[1];
    arguments["windowId"] = button;
    EXPECT_EQ(failure(each[0], arguments), expected) << each[0];
  }
  EXPECT_EQ(text("find_element", {{"windowId", 2}, {"title", "Discard"}, {"titleMatch", "exact"}}), found);
}

TEST_F(AppWindowTools, RunsAndListsShortcutsThroughTheSystemCommand) {
  EXPECT_EQ(text("shortcuts_list"), "No Shortcuts found.");
  EXPECT_EQ(readFile(folder.file("args.log")), "list\n");
  std::ofstream(folder.file("list.txt")) << "Morning\nEvening\n";
  EXPECT_EQ(text("shortcuts_list"), "Morning\nEvening\n");

  EXPECT_EQ(text("shortcuts_run", {{"name", "x"}}), "Shortcut \"x\" exited 0.\ndone");
  EXPECT_EQ(readFile(folder.file("args.log")), "run\nx\n");
  EXPECT_EQ(text("shortcuts_run", {{"name", "-h"}, {"input", "hello"}}), "Shortcut \"-h\" exited 0.\ndone");
  EXPECT_EQ(readFile(folder.file("args.log")), "run\n-i\nhello\n--\n-h\n");

  ToolReply missing = call("shortcuts_run", {{"input", "hello"}});
  EXPECT_TRUE(missing.isError);
  EXPECT_TRUE(missing.text.starts_with("Invalid input: name is required\n\n")) << missing.text;
}

}  // namespace
}  // namespace nurlo::testing

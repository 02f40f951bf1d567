// Whether a tool's answer is marked as an error, as a client reads it: for
// each tool a call that cannot do what it asks and one that can, on a scene
// of the simulated desktop. The answers' texts and the audit lines are
// checked elsewhere; here only the flag.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "testing/audit_lines.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Save changes the window when pressed; Dead takes the press and changes
// nothing. Palette closes when pressed.
const char* kScene = R"json({
  "displays": [{"frame": [0, 0, 1440, 900]}],
  "applications": [
    {"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
     "windows": [
       {"title": "Letter", "frame": [0, 30, 800, 600], "main": true, "children": [
         {"role": "AXButton", "title": "Save", "frame": [10, 40, 100, 24], "onPress": {"retitle": "Saved"}},
         {"role": "AXButton", "title": "Dead", "frame": [10, 70, 100, 24]},
         {"role": "AXTextField", "title": "Name", "value": "", "frame": [200, 40, 200, 24]},
         {"role": "AXStaticText", "title": "Greeting", "value": "Hello there", "frame": [200, 80, 200, 20]},
         {"role": "AXScrollArea", "title": "Feed", "contentHeight": 1000, "frame": [300, 120, 250, 200],
          "children": [{"role": "AXButton", "title": "Post 1", "frame": [300, 120, 250, 30]}]}]},
       {"title": "Palette", "frame": [820, 40, 200, 300], "actions": ["AXRaise", "AXPress"],
        "onPress": [{"remove": "self"}]}],
     "menus": [{"title": "File", "items": [{"title": "New"}]}]},
    {"pid": 802, "bundleId": "com.example.Idle", "name": "Idle"}],
  "installed": [{"path": "/System/Applications/Calculator.app", "bundleId": "com.apple.calculator",
                 "name": "Calculator"}]})json";

// Lists one Shortcut; running "Broken" fails.
const char* kFakeShortcuts = R"sh(#!/bin/sh
case "$1" in
  list) printf 'Tidy\n' ;;
  run) [ "$2" = "Broken" ] && exit 1; printf 'done' ;;
esac
)sh";

// One call and the flag its answer must carry. The rows are data only: placeholders in the
// arguments stand for values known once the worker runs, and the test fills them in just before
// each call.
struct Row {
  // Goes out unchanged as the name in tools/call, so case counts: Click and Shell begin with a
  // capital, files_read does not.
  const char* tool;
  // The two placeholders differ in how they treat quotes. An element placeholder is replaced
  // together with both its quotes, so the id arrives as a JSON number; "$HOME" loses only its
  // opening quote and gets it back with the path, so the rest of the string, such as /notes.txt,
  // stays attached.
  const char* arguments;  // JSON; "$Title" is the id of the element of that title, "$HOME" the home folder
  // Compared with the answer's isError member, where a missing member counts as false.
  bool isError;
};

// In order: later rows find what earlier ones left (files, a recording).
const Row kRows[] = {
    {"inspect_application", R"({"name": "Nowhere"})", true},
    {"inspect_application", R"({"name": "Writer"})", false},
    {"inspect_window", R"({"windowId": 999})", true},
    {"inspect_window", R"({"windowId": 1})", false},
    {"inspect_desktop", R"({"section": "attic"})", true},
    {"inspect_desktop", R"({"section": "overlays"})", false},
    {"find_element", R"({"windowId": 999, "title": "Save"})", true},
    {"find_element", R"({"windowId": 1, "title": "Save"})", false},
    {"find_element", R"({"windowId": 1, "title": "Nothing like it"})", false},
    {"press_element", R"({"elementId": 999})", true},
    {"press_element", R"({"elementId": "$Dead"})", true},
    {"press_element", R"({"elementId": "$Save"})", false},
    {"set_value", R"({"elementId": 999, "value": "x"})", true},
    {"set_value", R"({"elementId": "$Name", "value": "Ada"})", false},
    {"scroll_element", R"({"elementId": 999, "dy": 40})", true},
    // Already at the top: scrolling further up moves nothing.
    {"scroll_element", R"({"elementId": "$Feed", "dy": 40})", true},
    {"scroll_element", R"({"elementId": "$Feed", "dy": -144})", false},
    {"read_text", R"({"elementId": 999})", true},
    {"read_text", R"({"elementId": "$Greeting"})", false},
    {"diff_window", R"({"windowId": 999})", true},
    {"diff_window", R"({"windowId": 1})", false},
    {"wait_for_element", R"({"windowId": 1, "title": "Never there", "timeout": 0.3})", true},
    {"wait_for_element", R"({"windowId": 1, "title": "Name"})", false},
    {"invoke_menu", R"({"app": "Writer", "menu": "Edit", "item": "Copy"})", true},
    {"invoke_menu", R"({"app": "Writer", "menu": "File", "item": "New"})", false},
    {"navigate", R"({"windowId": 1, "url": "javascript:history.back"})", true},
    {"focus_window", R"({"windowId": 999})", true},
    {"focus_window", R"({"windowId": 1})", false},
    {"Click", R"({"x": 5, "y": 5, "app": "Nowhere"})", true},
    {"Click", R"({"x": 700, "y": 500})", false},
    {"Move", R"({"x": 5, "y": 5, "app": "Nowhere"})", true},
    {"Move", R"({"x": 700, "y": 500})", false},
    {"Drag", R"({"from": [1, 1], "to": [5, 5], "app": "Nowhere"})", true},
    {"Drag", R"({"from": [700, 500], "to": [710, 510]})", false},
    {"Type", R"({"text": "a", "app": "Nowhere"})", true},
    {"Type", R"({"text": "a"})", false},
    {"Shortcut", R"({"keys": ["cmd", "nosuchkey"]})", true},
    {"Shortcut", R"({"keys": ["cmd", "c"]})", false},
    {"Scroll", R"({"dy": 10, "app": "Nowhere", "x": 5, "y": 5})", true},
    {"Scroll", R"({"dy": 10})", false},
    {"App", R"({"name": "Nowhere"})", true},
    {"App", R"({"name": "Calculator"})", false},
    {"Shell", R"({"command": "exit 3"})", true},
    {"Shell", R"({"command": "true"})", false},
    {"fetch_url", R"({"url": "ftp://example.com/"})", true},
    {"notify", R"({"message": "hi", "sound": "Nowhere"})", true},
    {"notify", R"({"message": "hi"})", false},
    {"create_space", R"({"openDelay": 0.2})", true},
    {"Snapshot", "{}", false},
    {"Wait", R"({"seconds": 0})", false},
    {"files_list", R"({"path": "$HOME/missing"})", true},
    {"files_list", R"({"path": "$HOME"})", false},
    {"files_write", R"({"path": "$HOME/notes.txt", "content": "hello"})", false},
    {"files_write", R"({"path": "$HOME/notes.txt", "content": "again"})", true},
    {"files_search", R"({"path": "$HOME/missing", "query": "notes"})", true},
    {"files_search", R"({"path": "$HOME", "query": "notes"})", false},
    {"files_search", R"({"path": "$HOME", "query": "nothing of the kind"})", false},
    {"files_read", R"({"path": "$HOME/missing.txt"})", true},
    {"files_read", R"({"path": "$HOME/notes.txt"})", false},
    {"files_metadata", R"({"path": "$HOME/missing.txt"})", true},
    {"files_metadata", R"({"path": "$HOME/notes.txt"})", false},
    {"files_copy", R"({"from": "$HOME/missing.txt", "to": "$HOME/copy.txt"})", true},
    {"files_copy", R"({"from": "$HOME/notes.txt", "to": "$HOME/copy.txt"})", false},
    {"files_move", R"({"from": "$HOME/missing.txt", "to": "$HOME/moved.txt"})", true},
    {"files_move", R"({"from": "$HOME/copy.txt", "to": "$HOME/moved.txt"})", false},
    {"files_rename", R"({"from": "$HOME/missing.txt", "to": "$HOME/renamed.txt"})", true},
    {"files_rename", R"({"from": "$HOME/moved.txt", "to": "$HOME/renamed.txt"})", false},
    {"files_create_directory", R"({"path": "$HOME/notes.txt/inner"})", true},
    {"files_create_directory", R"({"path": "$HOME/folder"})", false},
    {"files_trash", R"({"path": "$HOME/missing.txt"})", true},
    {"files_trash", R"({"path": "$HOME/renamed.txt"})", false},
    {"files_read", R"({"path": "/etc/shadow"})", true},
    {"apps_list", "{}", false},
    {"apps_launch", R"({"name": "Nowhere"})", true},
    {"apps_launch", R"({"name": "Calculator"})", false},
    {"apps_activate", R"({"name": "Nowhere"})", true},
    {"apps_activate", R"({"name": "Writer"})", false},
    {"apps_hide", R"({"name": "Nowhere"})", true},
    {"apps_hide", R"({"name": "Idle"})", false},
    {"apps_quit", R"({"name": "Nowhere"})", true},
    {"apps_quit", R"({"name": "Idle"})", false},
    {"windows_list", R"({"app": "Nowhere"})", true},
    {"windows_list", R"({"app": "Writer"})", false},
    {"windows_focus", R"({"windowId": 999})", true},
    {"windows_focus", R"({"windowId": 1})", false},
    {"windows_move", R"({"windowId": 999, "x": 10, "y": 40})", true},
    {"windows_move", R"({"windowId": 1, "x": 10, "y": 40})", false},
    {"windows_resize", R"({"windowId": 999, "width": 500, "height": 400})", true},
    {"windows_resize", R"({"windowId": 1, "width": 700, "height": 500})", false},
    {"windows_minimize", R"({"windowId": 999})", true},
    {"windows_close", R"({"windowId": 999})", true},
    {"windows_close", R"({"windowId": 2})", false},
    {"shortcuts_list", "{}", false},
    {"shortcuts_run", R"({"name": "Broken"})", true},
    {"shortcuts_run", R"({"name": "Tidy"})", false},
    {"system_info", "{}", false},
    {"listen_to_audio", R"({"seconds": 1})", true},
    {"ocr_region", R"({"windowId": 999})", true},
    {"adapter_invoke", R"({"app": "finder", "operation": "reveal", "path": "$HOME/missing.txt"})", true},
    {"adapter_invoke", R"({"app": "finder", "operation": "list", "path": "$HOME"})", false},
    {"adapter_invoke", R"({"app": "safari", "operation": "fly"})", true},
    {"cleanup_preview", "{}", false},
    {"workflow_stop_recording", "{}", true},
    {"workflow_start_recording", R"({"name": "Flags"})", false},
    {"workflow_stop_recording", "{}", false},
    {"workflow_list", "{}", false},
    {"workflow_search", R"({"query": "nothing of the kind"})", false},
    {"workflow_inspect", R"({"name": "Nowhere"})", true},
    {"workflow_inspect", R"({"name": "Flags"})", false},
    {"workflow_preview", R"({"name": "Nowhere"})", true},
    {"workflow_validate", R"({"name": "Nowhere"})", true},
    {"workflow_validate", R"({"name": "Flags"})", false},
    {"workflow_result", R"({"name": "Nowhere"})", true},
    {"workflow_result", R"({"name": "Flags"})", false},
    {"workflow_history", R"({"name": "Nowhere"})", true},
    {"workflow_history", R"({"name": "Flags"})", false},
    {"workflow_edit", R"({"name": "Nowhere", "step": 1, "key": "k", "value": "v"})", true},
    {"workflow_edit", R"({"name": "Flags", "step": 1, "key": "k", "value": "v"})", true},
    {"workflow_rename", R"({"id": "Nowhere", "name": "Renamed"})", true},
    {"workflow_run", R"({"name": "Nowhere"})", true},
    {"workflow_delete", R"({"name": "Nowhere"})", true},
    {"workflow_delete", R"({"name": "Flags"})", false},
};

// Works on its own copy of the text and puts in the values one name after another, in the map's
// sorted order. With "$Save" (quotes included) mapped to 7, {"elementId": "$Save"} becomes
// {"elementId": 7}. A name that does not occur changes nothing. Names must not be empty, since an
// empty one is found at every position and the inner loop would not end.
std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
  // A later name is also searched for in text that an earlier one put in, so no value should
  // contain another placeholder.
  for (const auto& [name, value] : values) {
    // The search goes on behind the inserted value, not at its start, so a value that contains its
    // own name is not replaced again and again.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  }
  return text;
}

// Prepares a scene and a shell script to answer for the shortcuts program, starts one worker on
// them, collects the element ids and then plays the rows against that same worker. State carries
// over from row to row: notes.txt is written, copied to copy.txt, moved to moved.txt, renamed to
// renamed.txt and then trashed, so taking out or moving one row can break those after it.
TEST(ToolOutcomeFlags, AFailingAndASucceedingCallOfEachTool) {
  // Holds the scene and the script apart from the home folder, so that they do not turn up in what
  // the files rows list and search there.
  TempDir folder;
  TempDir home;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before its permissions are set and before anything runs it.
  std::ofstream(folder.file("shortcuts")) << kFakeShortcuts;
  // A file written through a stream has no execute bit, and without one the script could not be
  // started as a program. This sets read, write and execute for the owner and nothing for others.
  fs::permissions(folder.file("shortcuts"), fs::perms::owner_all);
  // The scene is parsed rather than written out as it stands because the script's path lies in a
  // temporary folder and is known only now.
  json scene = json::parse(kScene);
  // The nested braces make a JSON object with one member, which leads from the usual path of the
  // program to the script. The rows on "Tidy" and "Broken" depend on it.
  scene["commandLineTools"] = {{"/usr/bin/shortcuts", folder.file("shortcuts")}};
  std::ofstream(folder.file("scene.json")) << scene.dump();
  // The scene file has to be complete by now, since the worker gets its path at the start. Shell
  // is an opt-in tool, so its two rows need QORVEL_SHELL; the row with "exit 3" would otherwise
  // not test a failing command.
  NurloProcess worker({.env = {{"NURLO_SCENE", folder.file("scene.json")},
                               {"QORVEL_CONFIRM", "allow"},
                               {"QORVEL_SHELL", "1"}},
                       .home = home.path()});
  // The protocol wants initialize before other requests, so no tool is called ahead of it.
  worker.request("initialize", initializeParams());

  // The home folder, and element ids by title as find_element hands them out.
  std::map<std::string, std::string> values = {{"\"$HOME", "\"" + home.path()}};
  // Takes values by reference: ids added to the map further down are seen by calls made after
  // that, though the lambda is defined first.
  auto call = [&](const std::string& tool, const std::string& arguments) {
    // The placeholders are filled in while the arguments are still text, because putting a number
    // where a quoted string stood is easy there. Only the finished text is parsed, and a mistake
    // in a row's JSON throws here.
    json reply = worker.request("tools/call", {{"name", tool}, {"arguments", json::parse(replaced(arguments, values))}});
    // An answer with a protocol error has no result, so at() throws and the test fails. Such an
    // error therefore can't pass for a tool answer with isError set.
    return reply.at("result");
  };
  // Window ids come from inspect_application, so this call goes before the first find_element. The
  // searches below and many rows count on 1 being the window that holds these elements.
  call("inspect_application", R"({"name": "Writer"})");
  // The role is given along with the title so that the search settles on one kind of element. Each
  // title here becomes a placeholder name; a row that uses a new "$Title" needs its title added to
  // this map.
  for (const auto& [title, role] : std::map<std::string, std::string>{{"Save", "AXButton"},
                                                                      {"Dead", "AXButton"},
                                                                      {"Name", "AXTextField"},
                                                                      {"Greeting", "AXStaticText"},
                                                                      {"Feed", "AXScrollArea"}}) {
    const json found = call("find_element", json{{"windowId", 1}, {"title", title}, {"role", role}}.dump());
    // Kept in a named variable because the match object holds iterators into the string, which
    // must outlive it.
    const std::string text = found.at("content").at(0).at("text");
    std::smatch id;
    // An answer with a hit starts with the id and a colon, so a text beginning "12:" gives 12. The
    // check is fatal because without an id the rows could not be filled in; the message shows the
    // title and the answer instead.
    ASSERT_TRUE(std::regex_search(text, id, std::regex(R"(^(\d+):)"))) << title << ": " << text;
    // The key includes both quotes, which is what turns the quoted placeholder into a bare number
    // in the arguments.
    values["\"$" + title + "\""] = id[1].str();
  }

  // Order matters in both directions: workflow_stop_recording must fail before the recording
  // "Flags" is started and succeed after it, and files_write must fail only the second time, when
  // notes.txt exists.
  for (const Row& each : kRows) {
    json result = call(each.tool, each.arguments);
    // A mismatch does not end the loop, so one run reports each row that is off. The message adds
    // the tool, its arguments as written in the table and the answer's text, since the row number
    // alone would say little.
    EXPECT_EQ(result.value("isError", false), each.isError)
        << each.tool << " " << each.arguments << ": " << result.at("content").at(0).value("text", "");
  }
}

}  // namespace
}  // namespace nurlo::testing

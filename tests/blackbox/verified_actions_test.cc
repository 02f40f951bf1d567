// The verified element actions as a client calls them over stdio, on a scene
// given to the worker at start-up: what each answers, what it posted (read
// back from the desktop's event log) and what the audit recorded.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Rebuild throws the window away and makes a new one with the same Save
// button, as an application re-rendering its window does.
const char* kScene = R"json({
  "displays": [{"frame": [0, 0, 1440, 900]}],
  "applications": [
    {"pid": 801, "bundleId": "com.example.Prefs", "name": "Prefs", "frontmost": true,
     "windows": [
       {"title": "Network", "frame": [100, 100, 600, 400], "main": true, "children": [
         {"role": "AXCheckBox", "title": "Wi-Fi", "value": 0, "frame": [20, 40, 100, 20],
          "onPress": {"toggle": "AXValue"}},
         {"role": "AXButton", "title": "Save", "frame": [20, 80, 100, 20], "onPress": {"retitle": "Saved"}},
         {"role": "AXButton", "title": "Broken", "actions": [], "frame": [20, 120, 100, 20]},
         {"role": "AXButton", "title": "Rebuild", "frame": [20, 160, 100, 20],
          "onPress": [
            {"target": "app", "add": [{"title": "Network", "frame": [100, 100, 600, 400], "children": [
              {"role": "AXButton", "title": "Save", "frame": [20, 80, 100, 20], "onPress": {"retitle": "Saved"}}]}]},
            {"remove": "window"}]},
         {"role": "AXList", "title": "Files", "frame": [20, 200, 200, 100], "children": [
           {"role": "AXStaticText", "value": "report.pdf", "frame": [20, 200, 200, 20]}]},
         {"role": "AXScrollArea", "title": "Feed", "contentHeight": 1000, "frame": [300, 40, 250, 200], "children": [
           {"role": "AXButton", "title": "Post 1", "frame": [300, 40, 250, 30]},
           {"role": "AXButton", "title": "Post 2", "frame": [300, 80, 250, 30]}]}]}]}]})json";

// Gives each test its own folder, worker and event log. A test acts through call, takes ids from
// idOf or found, and then reads what the action left behind through events and audited. It starts
// in the "prefer" mode; one that needs another calls start again before it looks up ids.
class VerifiedActions : public ::testing::Test {
 protected:
  void SetUp() override { start("prefer"); }

  // Writes the scene, replaces the worker and brings the fixture up to date with it: the events so
  // far are skipped and the window text is read anew. Ids taken before a second start belong to
  // the old worker and must not be used after it.
  void start(const std::string& background) {
    std::ofstream(dir.file("scene.json")) << kScene;
    // Ends the old worker before the new one is made. Assigning alone would build the new one
    // first, and both would be running on the same scene and event log for a while.
    worker.reset();
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = {{"NURLO_SCENE", dir.file("scene.json")},
                                                                          {"NURLO_EVENT_LOG", dir.file("events.jsonl")},
                                                                          {"QORVEL_BACKGROUND", background},
                                                                          {"QORVEL_CONFIRM", "allow"}}});
    worker->request("initialize", initializeParams());
    // Its result is dropped on purpose; the call only moves seen to the end of the log, so a test
    // sees nothing but its own events.
    events();
    // Window ids are handed out here, so this has to come before inspect_window. It also pins the
    // window's origin at (100, 100), from which the screen positions in the tests follow.
    ASSERT_EQ(call("inspect_application", {{"name", "Prefs"}}).text,
              "Prefs (pid 801) windows:\n1: \"Network\" [main] at (100, 100) 600x400");
    // A picture of the window at the start, which idOf searches. It is not refreshed when an
    // action changes the window.
    window = call("inspect_window", {{"windowId", 1}}).text;
  }

  // Without arguments it sends an empty object, which is how the tests reach the messages about
  // missing arguments.
  ToolReply call(const std::string& name, json arguments = json::object()) {
    return callTool(*worker, name, std::move(arguments));
  }

  // The id inspect_window gave the element titled `title`.
  int64_t idOf(const std::string& title) {
    // The blank and both quotes are part of the search, so only a full title matches: "Save" does
    // not hit "Saved".
    const auto at = window.find(" \"" + title + "\"");
    EXPECT_NE(at, std::string::npos) << title;
    // Goes back to the start of the line the title is on, because the id stands there. The first
    // line has no newline before it and starts at 0.
    const auto line = window.rfind('\n', at);
    // stoll stops at the first character that is not a digit, so a line starting "3: AXButton"
    // gives 3.
    return std::stoll(window.substr(line == std::string::npos ? 0 : line + 1));
  }

  // The events posted since the last call, in order.
  std::vector<json> events() {
    // Reads the whole log each time and returns the tail. If the file does not exist yet, the list
    // is simply empty.
    std::ifstream file(dir.file("events.jsonl"));
    std::vector<json> all;
    std::string line;
    while (std::getline(file, line)) all.push_back(json::parse(line));
    // With seen at 1 and three lines in the file, the last two are returned. The minimum guards
    // against a log shorter than before, where the start would lie beyond the end.
    std::vector<json> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
  }

  // The last audit record of the tool; the log is written in the background.
  json audited(const std::string& tool) {
    // Bounds the polling: if no record turns up in ten seconds, the result is null and the
    // caller's comparison fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      // Opened again on each round, so that lines added since the last look are read.
      std::ifstream file(fs::path(worker->home()) / ".nurlo/audit/audit.jsonl");
      json last;
      std::string line;
      // Goes through to the end, so a later record of the tool replaces an earlier one.
      while (std::getline(file, line))
        if (json record = json::parse(line); record.value("tool", "") == tool) last = record;
      // A record that is already there ends the wait at once, so this fits the first call of a
      // tool on a worker; after a second call it could still return the first record.
      if (!last.is_null() || std::chrono::steady_clock::now() > deadline) return last;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The id find_element gives the element of that role and title.
  int64_t found(const std::string& role, const std::string& title) {
    // The answer begins with the id of the first hit. Text that does not start with a number makes
    // stoll throw, which fails the test.
    return std::stoll(call("find_element", {{"role", role}, {"title", title}}).text);
  }

  // Declared before the worker and therefore destroyed after it, so the scene and the log still
  // exist while the process ends.
  TempDir dir;
  std::unique_ptr<NurloProcess> worker;
  std::string window;
  // The number of log lines already handed out by events, not of those still to come.
  size_t seen = 0;
};

// Walks through a baseline's life: the first diff captures one, the second compares with it and
// finds nothing, and the press then changes one element for the third to report.
TEST_F(VerifiedActions, DiffWindowShowsWhatAVerifiedPressChanged) {
  // The six match the check box and the five buttons of the scene, the two posts among them; the
  // list, its text and the scroll area are not counted.
  EXPECT_EQ(call("diff_window", {{"windowId", 1}}).text,
            "NO BASELINE EXISTED for this window — nothing was compared; this call only captured one (6 interactive "
            "elements). Note: press_element, set_value, navigate, scroll_element and Scroll capture a baseline "
            "automatically before acting, so diff_window called right after them WILL show that action's changes.");
  EXPECT_EQ(call("diff_window", {{"windowId", 1}}).text,
            "No AX changes in window 1 since the last baseline (6 interactive elements).");

  const std::string wifi = std::to_string(idOf("Wi-Fi"));
  ToolReply pressed = call("press_element", {{"elementId", idOf("Wi-Fi")}});
  EXPECT_FALSE(pressed.isError);
  EXPECT_EQ(pressed.text, "Pressed element " + wifi +
                              " via AXPress, and VERIFIED it: the window's accessibility tree changed. Real cursor was "
                              "not moved.");
  EXPECT_TRUE(events().empty());  // nothing posted, the pointer untouched
  json record = audited("press_element");
  EXPECT_EQ(record["verification"], "verified");
  EXPECT_EQ(record["fallbackUsed"], false);

  // A changed value is reported as one element gone and another come, not as an edit. The position
  // is the middle of the box on the screen: 100 + 20 + 50 = 170 and 100 + 40 + 10 = 150.
  EXPECT_EQ(call("diff_window", {{"windowId", 1}}).text,
            "Changes in window 1 since the last baseline:\n"
            "Appeared:\n"
            "+ AXCheckBox \"Wi-Fi\" checked=true near (170, 150)\n"
            "Disappeared:\n"
            "- AXCheckBox \"Wi-Fi\" checked=false near (170, 150)");
  EXPECT_EQ(call("diff_window").text, "windowId is required (from inspect_application)");
  EXPECT_TRUE(call("diff_window").isError);
}

// Broken has no actions at all, so the press has to go by way of a click posted to the process.
// The scene gives it no reaction either, which leaves only the real cursor, and strict mode
// refuses that.
TEST_F(VerifiedActions, StrictModeRefusesTheRealCursorAfterAPostedClickChangedNothing) {
  // Must come before idOf, which reads the window text that start has just renewed.
  start("strict");
  const std::string broken = std::to_string(idOf("Broken"));
  ToolReply reply = call("press_element", {{"elementId", idOf("Broken")}});
  EXPECT_TRUE(reply.isError);
  // Only the start of the message is compared; what follows is left open.
  EXPECT_TRUE(reply.text.starts_with("fallback_used: true — element " + broken +
                                     " does not expose AXPress, and a click posted to its process changed nothing "
                                     "either. Refused: every focus-free route failed, and finishing would have to "
                                     "bring that window forward and click it with the real cursor"))
      << reply.text;
  auto posted = events();
  // One click is a press and a release, and nothing more may be posted after the refusal.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["kind"], "down");
  EXPECT_EQ(posted[1]["kind"], "up");
  for (const auto& event : posted) {
    EXPECT_EQ(event["pid"], 801);
    // The middle of the button on the screen: 100 + 20 + 50 = 170 across and 100 + 120 + 10 = 230
    // down.
    EXPECT_EQ(event["x"], 170.0);
    EXPECT_EQ(event["y"], 230.0);
  }
  // The posted click already counts as a fallback, although the call as a whole was refused.
  EXPECT_EQ(audited("press_element")["fallbackUsed"], true);
  EXPECT_EQ(call("press_element").text, "elementId is required");
}

TEST_F(VerifiedActions, ScrollElementPostsWheelEventsToTheProcessAndVerifies) {
  const std::string feed = std::to_string(found("AXScrollArea", "Feed"));
  // The content is 1000 high in an area of 200, so there is room to scroll 144 down from the top.
  ToolReply reply = call("scroll_element", {{"elementId", found("AXScrollArea", "Feed")}, {"dy", -144}});
  // The wheel events go to the middle of the area: 100 + 300 + 125 = 525 and 100 + 40 + 100 = 240.
  EXPECT_EQ(reply.text, "Scrolled element " + feed +
                            " (dx=0.0, dy=-144.0); posted directly to pid 801 at (525, 240), and VERIFIED it: the "
                            "window's accessibility tree changed. Real cursor was not moved.");
  auto posted = events();
  ASSERT_EQ(posted.size(), 3u);
  for (const auto& event : posted) {
    EXPECT_EQ(event["type"], "scroll");
    EXPECT_EQ(event["pid"], 801);
  }
  EXPECT_EQ(audited("scroll_element")["verification"], "verified");
  // The scroll moved the posts: diff_window right after shows it.
  EXPECT_NE(call("diff_window", {{"windowId", 1}}).text.find("Disappeared:\n- AXButton \"Post 1\""), std::string::npos);
}

// An empty value is the risky case: on an element that can't be set directly, typing it would
// amount to select-all and delete. The test checks that neither a key nor a click was posted and
// that the list still has its entry.
TEST_F(VerifiedActions, SetValueOnAListIsRefusedWithoutDeletingAnything) {
  const std::string files = std::to_string(found("AXList", "Files"));
  ToolReply reply = call("set_value", {{"elementId", found("AXList", "Files")}, {"value", ""}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text, "Element " + files +
                            " does not expose AXSetValue, and it is not a text field, text area, combo box or search "
                            "field, so its value was NOT set: typing over it after select-all and delete could destroy "
                            "its contents.");
  EXPECT_TRUE(events().empty());
  EXPECT_NE(call("find_element", {{"role", "AXStaticText"}, {"title", "report.pdf"}}).text.find("report.pdf"),
            std::string::npos);
  // A missing value is turned down before the element is looked at, while the empty string above
  // counted as a value and got as far as the role.
  EXPECT_EQ(call("set_value", {{"elementId", found("AXList", "Files")}}).text, "elementId and value are required");
}

TEST_F(VerifiedActions, WaitForElementFindsTimesOutAndStopsForTheEmergencyStop) {
  // The title is in small letters and the scene has "Wi-Fi", so the match ignores case. This local
  // variable hides the fixture's method of the same name for the rest of the test.
  ToolReply found = call("wait_for_element", {{"title", "wi-fi"}});
  EXPECT_TRUE(found.text.starts_with("Found after 0.")) << found.text;
  EXPECT_NE(found.text.find("s:\n" + std::to_string(idOf("Wi-Fi")) + ": AXCheckBox \"Wi-Fi\" checked=false"),
            std::string::npos)
      << found.text;

  // A timeout of 0 still gives a short wait, and the answer reports the 0.3 s that applied and not
  // the 0 that was asked for.
  ToolReply timedOut = call("wait_for_element", {{"windowId", 1}, {"role", "AXSlider"}, {"timeout", 0}});
  EXPECT_TRUE(timedOut.isError);
  EXPECT_EQ(timedOut.text, "Timed out after 0.3s waiting for element (role=AXSlider, title=any, identifier=any).");

  // A long wait, ended by the emergency stop another process raised.
  worker->send({{"jsonrpc", "2.0"}, {"id", 900}, {"method", "tools/call"},
                {"params", {{"name", "wait_for_element"}, {"arguments", {{"role", "AXSlider"}, {"timeout", 120}}}}}});
  // Gives the worker time to take up the call, so that the stop arrives in the middle of the wait
  // and not before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto started = std::chrono::steady_clock::now();
  fs::create_directories(fs::path(worker->home()) / ".nurlo/runtime");
  // The stop is raised through a file in the worker's home, which is how a separate process can
  // reach it while the call is still open.
  std::ofstream(fs::path(worker->home()) / ".nurlo/runtime/emergency-stop") << "stop\n";
  // Messages without an id or with another one are skipped until the answer to 900 arrives, since
  // the call was sent without waiting for its reply.
  std::optional<json> reply;
  while (!reply || !reply->contains("id") || (*reply)["id"] != 900) reply = worker->readMessage(std::chrono::seconds(20));
  // Well below the 120 s the call asked for, so an answer within this time can't come from the
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::string said = (*reply)["result"]["content"][0]["text"];
  EXPECT_EQ(said, "Waiting was cancelled.");
}

// Takes an id from the first window, lets the application replace that window and then presses by
// the old id. The press must land on the Save button of the new window.
TEST_F(VerifiedActions, AStaleIdIsFoundAgainAfterTheWindowWasRecreated) {
  // Read from the text captured at the start, so it stands for the button in the window that is
  // about to go.
  const int64_t save = idOf("Save");
  EXPECT_NE(call("press_element", {{"elementId", idOf("Rebuild")}}).text.find("VERIFIED"), std::string::npos);
  // The old window is gone; the application shows a new one.
  EXPECT_NE(call("inspect_window", {{"windowId", 1}}).text.find("is STALE"), std::string::npos);

  ToolReply reply = call("press_element", {{"elementId", save}});
  // The answer names the id the caller gave, even though the element behind it is a new one.
  EXPECT_EQ(reply.text, "Pressed element " + std::to_string(save) +
                            " via AXPress, and VERIFIED it: the window's accessibility tree changed. Real cursor was "
                            "not moved.");
  const std::string app = call("inspect_application", {{"name", "Prefs"}}).text;
  // The first line is a heading and the line after it starts with the window's id. The old window
  // is gone, so this first entry is the new one.
  const int64_t fresh = std::stoll(app.substr(app.find('\n') + 1));
  // Save is retitled when pressed, so finding "Saved" in the new window shows that the press took
  // effect there.
  EXPECT_NE(call("inspect_window", {{"windowId", fresh}}).text.find("AXButton \"Saved\""), std::string::npos);
  // set_value does not recover: it reports the stale id.
  EXPECT_NE(call("set_value", {{"elementId", save}, {"value", "x"}}).text.find("is STALE"), std::string::npos);
}

}  // namespace
}  // namespace nurlo::testing

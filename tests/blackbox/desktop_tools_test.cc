// focus_window, navigate, inspect_desktop, create_space, notify and App as a
// client calls them over stdio, against scenes of the simulated desktop:
// what each answer says, and what was posted or run to earn it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Virtual key codes as the event log reports them in its keyCode field; the tests count Delete
// presses and look for Escape by these numbers.
constexpr uint16_t kDeleteKey = 51;
constexpr uint16_t kEscapeKey = 53;

// A browser whose address bar completes "example.com" inline and whose
// pages carry consent banners; an editor that comes forward; a viewer that
// declines to; the system's own processes with status items, a Dock that
// shows Mission Control, Finder's desktop and an open Spotlight.
json desktopScene() {
  // The press results tell the buttons apart afterwards. The three losing buttons would rename
  // themselves PRESSED, while the longest title, "Accept all cookies", removes the whole group
  // through its key "banner". A page with neither PRESSED nor a banner therefore means that the
  // right button was pressed and no other.
  json banner = {{"key", "banner"},
                 {"role", "AXGroup"},
                 {"children",
                  {{{"role", "AXButton"}, {"title", "Reject all"}, {"frame", {20, 500, 120, 30}},
                    {"onPress", {{{"retitle", "PRESSED"}}}}},
                   {{"role", "AXButton"}, {"title", "Don't accept all"}, {"frame", {150, 500, 140, 30}},
                    {"onPress", {{{"retitle", "PRESSED"}}}}},
                   {{"role", "AXButton"}, {"title", "Accept all"}, {"frame", {300, 500, 120, 30}},
                    {"onPress", {{{"retitle", "PRESSED"}}}}},
                   {{"role", "AXButton"}, {"title", "Accept all cookies"}, {"frame", {430, 500, 160, 30}},
                    {"onPress", {{{"remove", "banner"}}}}}}}};
  // Neither title here is a consent, though "Don't accept all" contains the words "accept all", so
  // matching on those words alone would pick it wrongly.
  json refusalsOnly = {{"role", "AXGroup"},
                       {"children",
                        {{{"role", "AXButton"}, {"title", "Reject all"}, {"frame", {20, 500, 120, 30}}},
                         {{"role", "AXButton"}, {"title", "Don't accept all"}, {"frame", {150, 500, 140, 30}}}}}};
  // Typing "example.com" gets completed to "example.com/", which is what the Delete key has to
  // undo. The first page sets its own address, so the bar ends up reading "example.com/" although
  // the slash was never typed; the second page sets none, and the bar keeps the URL as given.
  json browser = {
      {"pid", 820}, {"bundleId", "com.example.browser"}, {"name", "Browser"}, {"frontmost", true},
      {"windows",
       {{{"title", "New Tab"}, {"frame", {0, 25, 1200, 800}}, {"main", true},
         {"children",
          {{{"role", "AXTextField"}, {"description", "Address and search bar"}, {"frame", {100, 10, 800, 28}},
            {"addressBar",
             {{"completions", {"example.com/", "refusals.example/"}},
              {"pages",
               {{"example.com", {{"address", "example.com/"}, {"title", "Example Domain"}, {"children", {banner}}}},
                {"refusals.example", {{"title", "Refusals"}, {"children", {refusalsOnly}}}}}}}}}}}}}}};
  // Browsers behind a sheet that swallows every key: one whose bar takes an
  // accessibility write and AXConfirm, one whose bar shows a written value
  // but ignores AXConfirm, one whose bar takes no write at all.
  auto sheeted = [](int pid, const std::string& name, json bar, json field) {
    // Both json arguments arrive by value, so these edits stay local. The bar has to be complete
    // before it goes into the field, because the assignment copies it and a later swallowKeys
    // would not reach the scene.
    field["role"] = "AXTextField";
    field["frame"] = {10, 10, 500, 28};
    bar["swallowKeys"] = true;
    field["addressBar"] = bar;
    return json{{"pid", pid}, {"name", name},
                {"windows", {{{"title", name + " start"}, {"frame", {0, 25, 600, 400}}, {"children", {field}}}}}};
  };
  // Each bar can be recognised by a different attribute: identifier here, placeholder in mixed
  // case for Deaf, title for Locked, and description in the main browser. Giving two of them the
  // same attribute would lose coverage of how the bar is found.
  json sheet = sheeted(821, "Sheet", json::object(), {{"identifier", "urlField"}});
  json deaf = sheeted(822, "Deaf", {{"ignoresConfirm", true}}, {{"placeholder", "SEARCH OR ENTER website name"}});
  // An empty settable list leaves no attribute that can be written, so with the keys swallowed as
  // well the bar stays empty.
  json locked = sheeted(823, "Locked", json::object(), {{"title", "Location bar"}, {"settable", json::array()}});
  json icons = json::array();
  // 200 icons exceed the 150 rows that inspect_desktop prints. Each sits one point lower than the
  // one before, so a row's coordinates also prove which icon it belongs to.
  for (int i = 0; i < 200; ++i)
    icons.push_back({{"role", "AXImage"}, {"title", "File " + std::to_string(i)}, {"frame", {1300, 40 + i, 64, 64}}});
  // Two script entries overlap: a script holding the long escaped text also contains "display
  // notification". The specific one stands first and answers with status 3, which makes correct
  // escaping visible in the reply; other notifications get the general entry.
  return {
      {"applications",
       {browser,
        sheet,
        deaf,
        locked,
        {{"pid", 830}, {"bundleId", "com.example.editor"}, {"name", "Editor"},
         {"windows", {{{"title", "Draft"}, {"frame", {200, 100, 400, 300}}}}}},
        {{"pid", 831}, {"bundleId", "com.example.viewer"}, {"name", "Viewer"}, {"activation", "decline"},
         {"windows", {{{"title", "Photo"}, {"frame", {300, 100, 400, 300}}}}}},
        {{"pid", 840}, {"bundleId", "com.apple.controlcenter"}, {"name", "Control Centre"}, {"policy", "accessory"},
         {"extras",
          {{{"description", "Wi-Fi"}, {"frame", {1300, 0, 30, 24}}}, {{"frame", {1340, 0, 30, 24}}}}}},
        {{"pid", 841}, {"policy", "accessory"}, {"extras", {{{"frame", {1380, 0, 30, 24}}}}}},
        {{"pid", 842}, {"bundleId", "com.apple.Spotlight"}, {"name", "Spotlight"}, {"policy", "accessory"},
         {"windows", {{{"title", ""}, {"frame", {400, 200, 600, 60}}}}}},
        {{"pid", 300}, {"bundleId", "com.apple.dock"}, {"name", "Dock"}, {"policy", "accessory"},
         {"missionControl", {{"spaces", 2}, {"limit", 3}}},
         {"elements",
          {{{"role", "AXList"},
            {"frame", {400, 850, 640, 50}},
            {"children",
             {{{"role", "AXDockItem"}, {"title", "Finder"}, {"frame", {410, 854, 44, 44}}},
              {{"role", "AXDockItem"}, {"title", "Browser"}, {"frame", {460, 854, 44, 44}}}}}}}}},
        {{"pid", 400}, {"bundleId", "com.apple.finder"}, {"name", "Finder"},
         {"elements", {{{"role", "AXScrollArea"}, {"frame", {0, 25, 1440, 875}}, {"children", icons}}}}}}},
      {"installed",
       {{{"path", "/System/Applications/Mission Control.app"}, {"bundleId", "com.apple.exposelauncher"},
         {"name", "Mission Control"}},
        {{"path", "/System/Applications/Calculator.app"}, {"bundleId", "com.apple.calculator"},
         {"name", "Calculator"}}}},
      {"scripts",
       {{{"contains", "display notification \"say \\\"hi\\\" \\\\ now\\nbye\" with title \"nurlo\" sound name \"glass\""},
         {"output", "escaped as expected"},
         {"status", 3}},
        {{"contains", "display notification"}, {"output", "ran"}}}}};
}

// GoogleTest builds a new fixture for every test, so each one gets its own directory, event log
// and worker, and spaces added or pages opened in one test do not carry over to the next.
class DesktopTools : public ::testing::Test {
 protected:
  // SetUp has already called this once by the time a test body runs. A test that needs other
  // settings calls it again, which rewrites the scene and replaces the worker; window ids must
  // then be fetched anew from the new process.
  void start(std::map<std::string, std::string> env = {}) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the worker is started and given its path.
    std::ofstream(dir.file("scene.json")) << desktopScene().dump();
    // These assignments come after the caller's map, so they win over entries with the same names.
    env["NURLO_SCENE"] = dir.file("scene.json");
    env["NURLO_EVENT_LOG"] = dir.file("events.jsonl");
    env["QORVEL_CONFIRM"] = "allow";
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = env});
    // The handshake has to come before the first tool call, so it is done here and tests can call
    // tools at once.
    worker->request("initialize", initializeParams());
  }

  void SetUp() override { start(); }

  // Leaving out the arguments sends an empty object, which is how the tests reach the "is
  // required" answers.
  ToolReply call(const std::string& name, json arguments = json::object()) {
    return callTool(*worker, name, std::move(arguments));
  }

  // The id inspect_application hands out for the application's first window.
  int64_t windowOf(const std::string& app) {
    std::smatch match;
    // The match refers into this string, so it must be a named variable that outlives the search;
    // a temporary would leave match[1] dangling.
    const std::string text = call("inspect_application", {{"name", app}}).text;
    // The pattern needs a line break before the digits, so the reply's first line can never supply
    // the id. Without a match the result is -1, and the test then fails on the reply to that id.
    if (!std::regex_search(text, match, std::regex("\n(\\d+): "))) return -1;
    return std::stoll(match[1]);
  }

  // The key downs posted since the last call.
  std::vector<json> keyDowns() {
    // Reads the log from the top each time and skips the lines already seen. If the log does not
    // exist yet, the stream fails to open and the result is empty. Tests also call this and drop
    // the result, to set a starting point so that earlier events are not counted.
    std::ifstream file(dir.file("events.jsonl"));
    std::vector<json> downs;
    std::string line;
    for (size_t index = 0; std::getline(file, line); ++index) {
      if (index < seen) continue;
      json event = json::parse(line);
      // An event without a down member compares as null and is left out, as are key releases and
      // events of other types.
      if (event["type"] == "key" && event["down"] == true) downs.push_back(event);
    }
    // The first stream has reached its end, so a new one counts from the start. It counts lines of
    // every type, not just key downs, because the skip above works on line numbers.
    std::ifstream again(dir.file("events.jsonl"));
    seen = 0;
    while (std::getline(again, line)) ++seen;
    return downs;
  }

  // Members are destroyed in reverse order, so the worker goes before the directory that holds its
  // scene and log. Keep dir declared first.
  TempDir dir;
  std::unique_ptr<NurloProcess> worker;
  // Number of log lines already consumed by keyDowns.
  size_t seen = 0;
};

// Editor has no activation setting and comes forward; Viewer is set to decline. The same call must
// therefore report success for one and an error for the other, rather than trusting that raising
// the window was enough.
TEST_F(DesktopTools, FocusWindowVerifiesTheFrontmostApplication) {
  const int64_t draft = windowOf("Editor");
  EXPECT_EQ(call("focus_window", {{"windowId", draft}}).text,
            "Window " + std::to_string(draft) +
                " raised and its app (pid 830) verified frontmost. Keyboard/mouse events will now reach it.");

  const int64_t photo = windowOf("Viewer");
  ToolReply declined = call("focus_window", {{"windowId", photo}});
  EXPECT_TRUE(declined.isError);
  EXPECT_EQ(declined.text, "Raised window " + std::to_string(photo) +
                               " within its app, but pid 831 did NOT become frontmost within 1s (macOS may have "
                               "declined activation). Prefer pid-targeted tools (Type/Shortcut with windowId/app) "
                               "which don't need OS focus.");

  // A windowId sent as a string counts as missing, even when it holds digits.
  ToolReply missing = call("focus_window", {{"windowId", "7"}});
  EXPECT_TRUE(missing.isError);
  EXPECT_EQ(missing.text, "windowId is required (from inspect_application)");
}

TEST_F(DesktopTools, NavigateRemovesTheInlineCompletionAndAcceptsTheBestCookieButton) {
  const int64_t window = windowOf("Browser");
  // Sets the starting point, so the count below covers navigate alone.
  keyDowns();
  ToolReply navigated = call("navigate", {{"windowId", window}, {"url", "example.com"}});
  EXPECT_FALSE(navigated.isError);
  EXPECT_EQ(navigated.text, "Navigated window " + std::to_string(window) +
                                " to example.com. The address bar now reads \"example.com/\". Real cursor and OS "
                                "focus were not touched. Auto-accepted cookies (Accept all cookies).");
  std::vector<json> downs = keyDowns();
  int deletes = 0;
  for (const json& down : downs) {
    // Every key must be aimed at the browser's process, which backs the reply's claim that OS
    // focus was not touched. The loop variable is const, so pid and keyCode must exist in each
    // event; indexing a const json object by an absent key is undefined.
    EXPECT_EQ(down["pid"], 820) << down.dump();
    deletes += down["keyCode"] == kDeleteKey;
  }
  // One press is enough to drop the completion: "example.com/" goes back to the "example.com" that
  // was asked for.
  EXPECT_EQ(deletes, 1);
  // Only the winning button was pressed: the others would have retitled themselves.
  std::string page = call("inspect_window", {{"windowId", window}}).text;
  EXPECT_EQ(page.find("PRESSED"), std::string::npos) << page;
  // The search is case sensitive and would match both "Accept all" and "Accept all cookies", so
  // finding neither shows that the banner is gone.
  EXPECT_EQ(page.find("Accept all"), std::string::npos) << page;
  EXPECT_NE(call("inspect_application", {{"name", "Browser"}}).text.find("\"Example Domain\""), std::string::npos);

  // Refusals and negations alone are never pressed.
  ToolReply refusals = call("navigate", {{"windowId", window}, {"url", "https://www.Refusals.example/start"}});
  // The URL comes back with its capital letter and path intact, and the exact comparison also
  // proves that no sentence about accepted cookies was added.
  EXPECT_EQ(refusals.text, "Navigated window " + std::to_string(window) +
                               " to https://www.Refusals.example/start. The address bar now reads "
                               "\"https://www.Refusals.example/start\". Real cursor and OS focus were not touched.");
  EXPECT_EQ(call("inspect_window", {{"windowId", window}}).text.find("PRESSED"), std::string::npos);
}

TEST_F(DesktopTools, NavigateRefusesAddressesThatAreNotWebAddressesBeforeTypingAnything) {
  const int64_t window = windowOf("Browser");
  keyDowns();
  // The cases vary what a simple prefix check would miss: mixed case, a leading space, and schemes
  // with no slashes after the colon.
  for (const std::string url : {"javascript:alert(1)", "JavaScript:alert(1)", " file:///etc/passwd", "data:text/html,x"}) {
    ToolReply refused = call("navigate", {{"windowId", window}, {"url", url}});
    EXPECT_TRUE(refused.isError) << url;
    EXPECT_TRUE(refused.text.starts_with("Refused: navigate types only http and https addresses")) << refused.text;
  }
  EXPECT_TRUE(keyDowns().empty());
  // A url that is not a string gets the same answer as an absent one.
  EXPECT_EQ(call("navigate", {{"windowId", window}, {"url", 5}}).text, "windowId and url are required");
}

TEST_F(DesktopTools, NavigateFallsBackToTheBarsValueAndConfirmsOnlyANewPage) {
  // Kept as text for building the expected replies, and turned back into a number for the call,
  // since a string windowId is refused.
  const std::string sheet = std::to_string(windowOf("Sheet"));
  EXPECT_EQ(call("navigate", {{"windowId", std::stoll(sheet)}, {"url", "https://example.org/a"}}).text,
            "Navigated window " + sheet +
                " to https://example.org/a through the address bar's accessibility value; AXConfirm was accepted, and "
                "Return was posted to pid 821 as well, because address bars accept AXConfirm without acting on it. "
                "It now reads \"https://example.org/a\". Real cursor and OS focus were not touched.");

  const std::string deaf = std::to_string(windowOf("Deaf"));
  // The bar does show the written address, so its value cannot serve as proof. The unchanged
  // title, "Deaf" plus " start" from the scene, is what keeps navigate from claiming success.
  EXPECT_EQ(call("navigate", {{"windowId", std::stoll(deaf)}, {"url", "https://example.org"}}).text,
            "Wrote https://example.org into the address bar of window " + deaf +
                "; AXConfirm was accepted, and Return was posted to pid 822 as well, because address bars accept "
                "AXConfirm without acting on it. But the page did not change: the window's title still reads \"Deaf "
                "start\", so the navigation is not confirmed. Call focus_window on " + deaf + " and try again.");

  const std::string locked = std::to_string(windowOf("Locked"));
  // Neither keys nor a written value get through, so the bar still reads as empty and the reply
  // says so instead of reporting a navigation.
  EXPECT_EQ(call("navigate", {{"windowId", std::stoll(locked)}, {"url", "https://example.org"}}).text,
            "Tried to navigate window " + locked +
                " to https://example.org, but after about 4s the address bar still reads \"\". Something is "
                "swallowing the keystrokes: a modal sheet, a full screen space, or an app ignoring background key "
                "events. Call focus_window on " + locked + " and try again.");
}

TEST_F(DesktopTools, NavigateLeavesBannersAloneWhenThePreferenceIsOff) {
  // Replaces the worker from SetUp, as the preference is passed through the environment of a new
  // process.
  start({{"QORVEL_AUTO_ACCEPT_COOKIES", "no"}});
  const int64_t window = windowOf("Browser");
  ToolReply navigated = call("navigate", {{"windowId", window}, {"url", "example.com"}});
  // With cookies accepted, a further sentence would follow this one, so the check on the ending
  // shows that none was.
  EXPECT_TRUE(navigated.text.ends_with("Real cursor and OS focus were not touched.")) << navigated.text;
  EXPECT_NE(call("inspect_window", {{"windowId", window}}).text.find("Accept all cookies"), std::string::npos);
}

TEST_F(DesktopTools, InspectDesktopReportsItsFourSectionsInOrder) {
  ToolReply all = call("inspect_desktop");
  EXPECT_FALSE(all.isError);
  const auto menu = all.text.find("Menu bar extras (press_element opens one):\n");
  // The leading blank line is part of the search, so it also fixes how sections are separated.
  const auto dock = all.text.find("\n\nDock (2 items; press_element launches or reveals one, and AXShowMenu opens its "
                                  "context menu):\n");
  const auto desktop = all.text.find("\n\nDesktop items (200; press_element selects, and a double Click opens):\n");
  const auto overlays =
      all.text.find("\n\nSystem overlays currently open (each id is a window id for inspect_window):\n");
  EXPECT_EQ(menu, 0u) << all.text;
  EXPECT_TRUE(menu < dock && dock < desktop && desktop < overlays) << all.text;

  std::string extras = call("inspect_desktop", {{"section", "menubar"}}).text;
  // Positions are centres: the frame {1300, 0, 30, 24} gives 1300 + 15 = 1315 and 0 + 12 = 12.
  EXPECT_TRUE(std::regex_search(extras, std::regex("\n\\d+: AXMenuBarItem \"Wi-Fi\" at \\(1315, 12\\) owner=Control Centre")))
      << extras;
  // This item has no description, so it takes its application's name; the next one belongs to a
  // process without a name either, and falls back to "(unnamed)" and the pid.
  EXPECT_TRUE(std::regex_search(extras, std::regex("\n\\d+: AXMenuBarItem \"Control Centre\" at \\(1355, 12\\) owner=Control Centre")))
      << extras;
  EXPECT_TRUE(std::regex_search(extras, std::regex("\n\\d+: AXMenuBarItem \"\\(unnamed\\)\" at \\(1395, 12\\) owner=pid 841")))
      << extras;

  std::string icons = call("inspect_desktop", {{"section", "desktop"}}).text;
  EXPECT_TRUE(icons.starts_with("Desktop items (200;")) << icons;
  // A heading and 150 rows make 151 lines with no trailing break, hence 150 line breaks. The
  // heading still gives the full 200.
  EXPECT_EQ(std::count(icons.begin(), icons.end(), '\n'), 150);
  // The last row shown, index 149: x is 1300 + 32 = 1332 and y is 40 + 149 + 32 = 221.
  EXPECT_NE(icons.find("AXImage \"File 149\" at (1332, 221)"), std::string::npos);
  EXPECT_EQ(icons.find("File 150"), std::string::npos);

  std::string overlayText = call("inspect_desktop", {{"section", "overlays"}}).text;
  // regex_match has to cover the whole text, so a second overlay or a trailing line would fail.
  // Spotlight's empty title is printed as "(untitled)".
  EXPECT_TRUE(std::regex_match(overlayText,
                               std::regex("System overlays currently open \\(each id is a window id for "
                                          "inspect_window\\):\nSpotlight \u2014 \\d+: \"\\(untitled\\)\"")))
      << overlayText;

  // A section of the wrong type is not an error; the answer begins as it does when none is given.
  std::string dockText = call("inspect_desktop", {{"section", 7}}).text;
  EXPECT_TRUE(dockText.starts_with("Menu bar extras")) << dockText;

  // A string is compared exactly, so a capital letter is enough to make it unknown.
  ToolReply bad = call("inspect_desktop", {{"section", "Menubar"}});
  EXPECT_TRUE(bad.isError);
  EXPECT_EQ(bad.text, "Unknown section \"Menubar\". Use all, menubar, dock, desktop or overlays.");
}

TEST_F(DesktopTools, CreateSpaceCountsTheSpacesAndClosesMissionControl) {
  keyDowns();
  // The scene starts with two spaces and allows three, so this call uses up the last free one and
  // the next call meets the limit.
  EXPECT_EQ(call("create_space", {{"openDelay", 0}}).text, "Created a desktop space: 2 -> 3.");
  std::vector<json> downs = keyDowns();
  // ASSERT stops the test here, because indexing an empty vector below would be undefined.
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0]["keyCode"], kEscapeKey);
  // A null pid means that Escape was not aimed at a particular process, unlike the keys navigate
  // posts.
  EXPECT_TRUE(downs[0]["pid"].is_null());

  // The scene's limit is three spaces; Mission Control stays open without closeAfter.
  EXPECT_EQ(call("create_space", {{"openDelay", 0}, {"closeAfter", false}}).text,
            "Pressed the add-desktop button but the space count did not change (3 before and after). macOS refuses "
            "silently at its space limit, and AXPress reporting success only means the action was accepted.");
  EXPECT_TRUE(keyDowns().empty());
}

TEST_F(DesktopTools, NotifyQuotesTheTextAndRefusesUnknownSounds) {
  ToolReply unknown = call("notify", {{"message", "hi"}, {"sound", "Klaxon"}});
  EXPECT_TRUE(unknown.isError);
  EXPECT_EQ(unknown.text,
            "Unknown sound \"Klaxon\". Available: Basso, Blow, Bottle, Frog, Funk, Glass, Hero, Morse, Ping, Pop, "
            "Purr, Sosumi, Submarine, Tink.");

  // The scene answers status 3 only to the script with these exact escapes.
  EXPECT_EQ(call("notify", {{"message", "say \"hi\" \\ now\nbye"}, {"sound", "glass"}}).text,
            "Notification failed (status 3): escaped as expected");
  // The title differs from the default "nurlo", so the general script entry answers and the post
  // succeeds. The reply shows the title's quotes without escapes, which belong in the script only.
  EXPECT_EQ(call("notify", {{"message", "done"}, {"title", "A \"quoted\" title"}, {"subtitle", ""}}).text,
            "Posted a notification titled \"A \"quoted\" title\". Note it is delivered under the identity of the app "
            "hosting this server, so it will not appear at all if notifications are turned off for that app in "
            "System Settings.");
  EXPECT_EQ(call("notify").text, "message is required");
}

TEST_F(DesktopTools, AppLaunchesInstalledApplicationsAndNamesTheMissingOnes) {
  // Calculator is listed as installed but not among the running applications, so it has to be
  // launched; the next name is in neither list.
  EXPECT_EQ(call("App", {{"name", "Calculator"}}).text, "Launched Calculator");
  EXPECT_EQ(call("App", {{"name", "Nowhere Studio"}}).text, "Could not find application: Nowhere Studio");
  ToolReply missing = call("App");
  EXPECT_TRUE(missing.isError);
  EXPECT_EQ(missing.text, "name is required");
}

}  // namespace
}  // namespace nurlo::testing

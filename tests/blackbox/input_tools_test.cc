// The input tools as a client calls them over stdio, on a scene given to the
// worker at start-up, with every posted event read back from the desktop's
// event log.
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Writer in front of Notes; what the user does is added per test.
const char* kScene = R"json({
  "displays": [{"frame": [0, 0, 1440, 900]}],
  "pointer": [5, 5],
  "applications": [
    {"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true, "focus": "body",
     "windows": [
       {"title": "Letter", "frame": [100, 100, 800, 600], "main": true, "children": [
         {"role": "AXButton", "title": "Save", "frame": [150, 80, 100, 30]},
         {"key": "body", "role": "AXTextArea", "frame": [10, 140, 780, 400]}]}]},
    {"pid": 802, "bundleId": "com.example.Notes", "name": "Notes",
     "windows": [{"title": "Note", "frame": [950, 100, 400, 300], "children": [
       {"role": "AXGroup", "description": "Pinned", "frame": [0, 30, 400, 270]}]}]}]})json";

// Runs one worker per test on a scene file and an event log in a folder of its own. A test calls a
// tool with call(), checks the reply text, then takes what was posted with events(), which hands
// out each logged event once. An empty events() after a refused call therefore proves that the
// call posted nothing.
class InputTools : public ::testing::Test {
 protected:
  // Every test begins with an idle user and background mode "prefer". A test that needs something
  // else calls start() again, which replaces this worker.
  void SetUp() override { start(); }

  // `user` is the scene's "userInput" list; `background` the mode's word.
  void start(const std::string& user = "[]", const std::string& background = "prefer") {
    std::string scene = kScene;
    // Position 1 is just behind the opening brace of kScene, so the scene becomes {"userInput":
    // [], "displays": ... The trailing comma is needed because other members follow. `user` must
    // be valid JSON, as it is pasted in unchecked.
    scene.insert(1, "\"userInput\": " + user + ",");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the worker that reads it is started.
    std::ofstream(dir.file("scene.json")) << scene;
    // The old worker goes first. Assigning alone would start the new process while the old one
    // still existed, with both using the same event log.
    worker.reset();
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = {{"NURLO_SCENE", dir.file("scene.json")},
                                                                          {"NURLO_EVENT_LOG", dir.file("events.jsonl")},
                                                                          {"QORVEL_BACKGROUND", background},
                                                                          {"QORVEL_CONFIRM", "allow"}}});
    worker->request("initialize", initializeParams());
    // Called for its side effect: it moves `seen` past whatever the log already holds, so that a
    // test's first events() returns just what the test caused.
    events();
  }

  ToolReply call(const std::string& name, json arguments = json::object()) {
    return callTool(*worker, name, std::move(arguments));
  }

  // The events posted since the last call, in order.
  std::vector<json> events() {
    // The whole log is read again on each call, and a file that does not exist yet simply gives no
    // lines. With `seen` at 4 and 14 lines in the log, the last 10 are returned.
    std::ifstream file(dir.file("events.jsonl"));
    std::vector<json> all;
    std::string line;
    while (std::getline(file, line)) all.push_back(json::parse(line));
    // The min keeps the start inside the vector should the log hold fewer lines than were seen
    // before, for instance after a restart.
    std::vector<json> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
  }

  // Declared before `worker`, so destroyed after it: the folder with the scene and the log
  // outlives the process that uses them.
  TempDir dir;
  std::unique_ptr<NurloProcess> worker;
  // Number of log lines already handed out by events().
  size_t seen = 0;
};

TEST_F(InputTools, PlainDoubleClickWithTheRealCursor) {
  // Frames of children count from their window's corner. Writer's window is at (100, 100) and Save
  // at (150, 80) in it, 100 by 30, so on screen Save covers x 250 to 350 and y 180 to 210, and
  // (300, 195) is its middle.
  ToolReply reply = call("Click", {{"x", 300}, {"y", 195}, {"clicks", 2}, {"human", false}});
  EXPECT_FALSE(reply.isError);
  EXPECT_EQ(reply.text,
            "Clicked (300.0, 195.0) button=left clicks=2, with the real cursor. Element under the point: AXButton "
            "\"Save\". If that is not what you intended to click, verify with diff_window or find_element before "
            "continuing.");
  auto posted = events();
  ASSERT_EQ(posted.size(), 4u);
  std::vector<int> states;
  for (const auto& event : posted) {
    // A null pid marks an event that went through the real cursor and was not posted to one
    // process.
    EXPECT_EQ(event["pid"], nullptr);
    EXPECT_EQ(event["x"], 300.0);
    EXPECT_EQ(event["y"], 195.0);
    states.push_back(event["clickState"].get<int>());
  }
  // Down and up of the first click carry 1, those of the second carry 2; that count is what makes
  // the pair a double click and not two single ones.
  EXPECT_EQ(states, (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(posted[0]["kind"], "down");
  EXPECT_EQ(posted[1]["kind"], "up");

  // The real pointer stayed there: a human move starts from it.
  reply = call("Move", {{"x", 600}, {"y", 500}});
  EXPECT_EQ(reply.text, "Moved to (600.0, 500.0) — moved the real cursor. Traced a curved, human-timed path, so hover "
                        "states along the route fired.");
  posted = events();
  // A jump would be a single event, so more than ten show that the pointer travelled along a path.
  ASSERT_GT(posted.size(), 10u);
  // The first step is taken a moment into the path, within a point of its start.
  EXPECT_NEAR(posted.front()["x"].get<double>(), 300, 1);
  EXPECT_NEAR(posted.front()["y"].get<double>(), 195, 1);
  EXPECT_EQ(posted.back()["x"], 600.0);
  EXPECT_EQ(posted.back()["y"], 500.0);
}

// QORVEL_HUMAN turns the human path off only with a word for off; any other
// word, or none, leaves the pointer travelling along it.
TEST(InputToolsHumanSwitch, OnlyAWordForOffMovesInOneStep) {
  // Letter case does not matter ("OFF", "No"), but the word is not trimmed: " no" with its leading
  // space is not a word for off. Neither an empty value nor a number other than 0 turns the path
  // off.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"", true},     {"1", true},     {"maybe", true}, {"2", true},  {" no", true},
      {"0", false},         {"false", false}, {"OFF", false}, {"No", false},
  };
  for (const auto& [word, human] : cases) {
    SCOPED_TRACE(word ? "\"" + *word + "\"" : "absent");
    TempDir dir;
    std::ofstream(dir.file("scene.json")) << kScene;
    std::map<std::string, std::string> env = {{"NURLO_SCENE", dir.file("scene.json")},
                                              {"NURLO_EVENT_LOG", dir.file("events.jsonl")},
                                              {"QORVEL_CONFIRM", "allow"}};
    // For the absent case the variable is not passed at all, which is a different input from the
    // empty string tested next to it.
    if (word) env["QORVEL_HUMAN"] = *word;
    NurloProcess worker({.env = env});
    worker.request("initialize", initializeParams());
    ToolReply reply = callTool(worker, "Move", {{"x", 600}, {"y", 500}});
    EXPECT_FALSE(reply.isError) << reply.text;
    // The reply and the log are checked separately, so a reply that claims one kind of move while
    // the other was made fails.
    EXPECT_EQ(reply.text.find("human-timed path") != std::string::npos, human) << reply.text;
    std::ifstream log(dir.file("events.jsonl"));
    size_t posted = 0;
    for (std::string line; std::getline(log, line);) ++posted;
    // A human path is stepped every few milliseconds for most of a second.
    if (human) {
      EXPECT_GT(posted, 5u);
    } else {
      EXPECT_EQ(posted, 1u);
    }
  }
}

TEST_F(InputTools, ClickToAnAppLeavesTheRealCursorAndNamesThePid) {
  // The application is found whatever the letter case of its name. The point lies in the Pinned
  // group, which begins 30 below the top of Notes' window and so covers x 950 to 1350 and y 130 to
  // 400 on screen.
  ToolReply reply = call("Click", {{"x", 1000}, {"y", 150}, {"app", "notes"}, {"button", "right"}, {"human", false}});
  EXPECT_EQ(reply.text,
            "Clicked (1000.0, 150.0) button=right clicks=1, posted directly to pid 802. Real cursor was not moved. "
            "Element under the point: AXGroup \"Pinned\". If that is not what you intended to click, verify with "
            "diff_window or find_element before continuing.");
  for (const auto& event : events()) {
    EXPECT_EQ(event["pid"], 802);
    EXPECT_EQ(event["button"], "right");
  }
  reply = call("Click", {{"x", 1}, {"y", 2}, {"app", "Nowhere"}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text, "No running application matching \"Nowhere\".");
  reply = call("Click", {{"x", 1}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text, "x and y are required numbers");
  // The click's own events were taken by the loop above, so this covers both refused calls:
  // neither an unknown application nor a missing y leads to a posted event.
  EXPECT_TRUE(events().empty());
}

TEST_F(InputTools, ShortcutsPressDownsThenUpsWithTheirFlags) {
  ToolReply reply = call("Shortcut", {{"keys", {"Cmd", "C"}}});
  EXPECT_FALSE(reply.isError);
  EXPECT_EQ(reply.text, "Pressed Cmd+C at global keyboard focus.");
  auto posted = events();
  ASSERT_EQ(posted.size(), 4u);
  // Keys go down in the order given and come up in reverse, so the modifier is held for the whole
  // of the other key's press.
  const std::pair<int, bool> order[] = {{55, true}, {8, true}, {8, false}, {55, false}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posted[i]["keyCode"], order[i].first);
    EXPECT_EQ(posted[i]["down"], order[i].second);
    // The flags are the same on all four events, even on the modifier's own release.
    EXPECT_EQ(posted[i]["flags"], 0x100000);
  }

  // One unknown key refuses the whole chord before anything is pressed; otherwise cmd could be
  // left held down.
  reply = call("Shortcut", {{"keys", {"cmd", "f5"}}, {"app", "Writer"}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text, "Unknown key in [\"cmd\", \"f5\"]. Supported: letters, digits, cmd/shift/option/ctrl, tab, "
                        "return, space, delete, escape, arrows.");
  // The keys must come as a list; a single string such as "cmd+c" is not split up.
  reply = call("Shortcut", {{"keys", "cmd+c"}});
  EXPECT_EQ(reply.text, "keys is required, e.g. [\"cmd\",\"c\"]");
  EXPECT_TRUE(events().empty());

  reply = call("Shortcut", {{"keys", {"escape"}}, {"app", "Notes"}, {"hold", 0.25}});
  EXPECT_EQ(reply.text, "Pressed escape directly in pid 802. Held for 0.25s before release.");
  posted = events();
  ASSERT_EQ(posted.size(), 2u);
  // The log's "t" is in seconds, so the gap between down and up shows that the key was really held
  // and that the reply does not merely say so.
  EXPECT_GE(posted[1]["t"].get<double>() - posted[0]["t"].get<double>(), 0.25);
}

TEST_F(InputTools, TypingSendsOneEventPairPerScalar) {
  // e with a combining acute accent, then an emoji outside the BMP: two characters.
  ToolReply reply = call("Type", {{"text", "e\u0301\U0001F44D"}, {"app", "Writer"}, {"submit", true}});
  EXPECT_FALSE(reply.isError);
  EXPECT_EQ(reply.text, "Typed 2 characters directly into pid 801. Then pressed Return.");
  auto posted = events();
  // Three scalars make three down and up pairs, which is 6 events, and Return adds 2. The reply
  // counts 2 characters, since the accent belongs to the e before it.
  ASSERT_EQ(posted.size(), 8u);
  // UTF-16 code units. U+0301 is 769. U+1F44D lies beyond 16 bits and becomes the surrogate pair
  // 55357, 56397, which must travel in one event, as half a pair is no character.
  const json units[] = {json::array({101}), json::array({769}), json::array({55357, 56397})};
  for (size_t i = 0; i < 3; ++i) {
    // Pair i sits at 2i (down) and 2i + 1 (up). The text is carried by the units while the key
    // code stays 0, so typing does not depend on a key existing for the character.
    EXPECT_EQ(posted[2 * i]["units"], units[i]);
    EXPECT_EQ(posted[2 * i]["keyCode"], 0);
    EXPECT_EQ(posted[2 * i]["down"], true);
    EXPECT_EQ(posted[2 * i + 1]["down"], false);
    EXPECT_EQ(posted[2 * i]["pid"], 801);
  }
  // Return comes seventh, after all the text, and is sent as a real key code because `submit` asks
  // for a key press and not for a character.
  EXPECT_EQ(posted[6]["keyCode"], 36);
  EXPECT_EQ(call("Type", json::object()).text, "text is required");
}

TEST_F(InputTools, ScrollAtTheRealCursorOrAimedAtAnApp) {
  ToolReply reply = call("Scroll", {{"dy", 100}});
  EXPECT_EQ(reply.text, "Scrolled dx=0.0 dy=100.0 at the real cursor's position");
  auto posted = events();
  // A scroll of 100 is split into three wheel events, the first of 33, while the scroll of -20
  // further down fits in one.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0]["wheel1"], 33);
  // With no point given the event carries no position, so it acts wherever the real cursor is.
  EXPECT_FALSE(posted[0].contains("x"));

  reply = call("Scroll", {{"dy", -20}, {"app", "Writer"}, {"x", 300}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text, "x and y are required when app is given (the app hit-tests the scroll at that point)");
  EXPECT_TRUE(events().empty());

  // Over the desktop, where no window is, the effect cannot be verified.
  reply = call("Scroll", {{"dy", -20}, {"app", "Writer"}, {"x", 50}, {"y", 850}});
  // (50, 850) is left of and below both windows: Writer covers x 100 to 900 and y 100 to 700, and
  // Notes starts at x 950. With no window to compare before and after, the reply admits that it
  // cannot tell.
  EXPECT_EQ(reply.text, "Scrolled dx=0.0 dy=-20.0 at (50.0, 850.0); posted directly to pid 801 at (50, 850). The "
                        "effect could not be verified (no containing window) — confirm with diff_window. Real cursor "
                        "was not moved.");
  posted = events();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["pid"], 801);
}

// A scroll posted to Notes changes nothing there, so only the real cursor is
// left: strict mode refuses and touches nothing more.
TEST_F(InputTools, StrictModeRefusesTheRealCursorRoute) {
  // Replaces the worker that SetUp() started in "prefer" mode.
  start("[]", "strict");
  ToolReply reply = call("Scroll", {{"dy", -20}, {"app", "Notes"}, {"x", 1000}, {"y", 200}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text,
            "Scrolled dx=0.0 dy=-20.0 at (1000.0, 200.0); fallback_used: false — A scroll posted to pid 802 at (1000, "
            "200) changed nothing. Refused: every focus-free route failed, and finishing would have to move the real "
            "cursor onto that point to hit-test a wheel gesture, which takes the frontmost application and the real "
            "cursor away from you. background mode is \"strict\", so nothing was done. Either retry when you are "
            "not using the machine, call focus_window on the target first if you do want it brought forward, or set "
            "policy.background to \"prefer\" in ~/.nurlo/config.json (or QORVEL_BACKGROUND=prefer) to let "
            "fallbacks borrow focus and hand it straight back.");
  auto posted = events();
  // The one event is the attempt posted to Notes itself. Had the real cursor been used after all,
  // there would be a second event with a null pid.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["pid"], 802);
}

// Under prefer, the fallback waits for a gap in the user's typing (here the
// user types for the first eight seconds), borrows the real cursor, and gives
// the pointer and the frontmost position back.
TEST_F(InputTools, PreferModeWaitsForTheUserAndPutsFocusBack) {
  // A key press every 0.1 s from the start until second 8, so the scroll below is called while the
  // user is still typing.
  start(R"([{"from": 0, "every": 0.1, "until": 8, "key": 4}])");
  ToolReply reply = call("Scroll", {{"dy", -20}, {"app", "Notes"}, {"x", 1000}, {"y", 200}});
  // Still an error although the fallback ran: neither scroll changed anything in the window, and
  // the caller must not take it for done.
  EXPECT_TRUE(reply.isError);
  // Ends right before the number of milliseconds, so that the count can be read at prefix.size();
  // stoi stops at the "ms" that follows.
  const std::string prefix =
      "Scrolled dx=0.0 dy=-20.0 at (1000.0, 200.0); fallback_used: true — a scroll posted to pid 802 at (1000, 200) "
      "changed nothing, so the real cursor was briefly repositioned there, a HID wheel gesture was posted, and the "
      "cursor was put back Waited ";
  EXPECT_TRUE(reply.text.starts_with(prefix)) << reply.text;
  EXPECT_TRUE(reply.text.ends_with(
      "ms for a gap in your own typing first. Writer was frontmost before and has been put back., and the window's "
      "accessibility tree is still unchanged. Likely causes: the point is not over a scrollable region, the control "
      "under it eats wheel events, or the scroller's effect is invisible to Accessibility (a canvas)."))
      << reply.text;
  const int waited = std::stoi(reply.text.substr(prefix.size()));
  // The wait must be a real one of at least a second, yet stay far shorter than the eight seconds
  // for which the user types.
  EXPECT_GE(waited, 1000);
  EXPECT_LE(waited, 2500);
  auto posted = events();
  // First the scroll posted to Notes, then the fallback's wheel event through the real cursor at
  // the same point.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1]["pid"], nullptr);
  EXPECT_EQ(posted[1]["x"], 1000.0);

  // The real pointer is back where the user left it: a human move starts there.
  call("Move", {{"x", 700}, {"y", 700}});
  posted = events();
  ASSERT_FALSE(posted.empty());
  // (5, 5) is the pointer position in kScene. Had the cursor not been put back, this path would
  // start near (1000, 200).
  EXPECT_NEAR(posted.front()["x"].get<double>(), 5, 1);
  EXPECT_NEAR(posted.front()["y"].get<double>(), 5, 1);
}

TEST_F(InputTools, DragsNeedTwoPointsAndStayOnTheDisplays) {
  // The second point's x is not a number, which spoils the path. The valid `from` and `to` beside
  // it are not used in its place: dragging along a line the caller did not mean could move the
  // wrong thing.
  ToolReply reply = call("Drag", {{"path", json::array({{{"x", 10}, {"y", 10}}, {{"x", "a"}}})},
                              {"from", {{"x", 1}, {"y", 1}}}, {"to", {{"x", 9}, {"y", 9}}}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text, "Drag needs either from and to (each {x, y}), or a path of at least two {x, y} points.");
  EXPECT_TRUE(events().empty());

  reply = call("Drag", {{"from", {{"x", 10.7}, {"y", 20.2}}}, {"to", {{"x", 1e12}, {"y", 60}}}, {"human", false},
                        {"app", "Writer"}});
  // Coordinates lose their fraction, so (10.7, 20.2) becomes (10, 20). The display is 1440 wide
  // and starts at 0, so an x of 1e12 is brought back to its last column, 1439.
  EXPECT_EQ(reply.text, "Dragged straight from (10, 20) to (1439, 60) with the left button held, posted directly to "
                        "pid 801. Real cursor was not moved. Verify the result with diff_window or Screenshot: a drag "
                        "has no accessibility-level confirmation.");
  auto posted = events();
  // The number of steps must follow the shortened distance of 1429 points and not the 1e12 asked
  // for, which would all but never end.
  EXPECT_LT(posted.size(), 700u);
  // The button must be released at the end, or the application would go on dragging.
  EXPECT_EQ(posted.back()["kind"], "up");

  // A path may mix [x, y] pairs with {x, y} objects. The reply names the first and last points,
  // cut to whole numbers, and gives the number of points for the rest.
  reply = call("Drag", {{"path", json::array({json::array({10.7, 20.2}), {{"x", 30}, {"y", 40}}, {{"x", 50.9}, {"y", 60}}})},
                        {"human", false}});
  EXPECT_EQ(reply.text, "Dragged through 3 points, (10, 20) to (50, 60) with the left button held, with the real "
                        "cursor, which needs the target window focused to receive it. Verify the result with "
                        "diff_window or Screenshot: a drag has no accessibility-level confirmation.");
}

// The user's emergency-stop chord, pressed while a long text is being typed,
// ends the typing at once and says how far it got.
TEST_F(InputTools, EmergencyStopEndsALongType) {
  start(R"([{"at": 1.5, "key": 53, "flags": ["control", "option", "shift"]}])");
  // Long enough that typing is still going on when the chord comes at 1.5 s; a short text would be
  // finished before it.
  const std::string text(20000, 'a');
  ToolReply reply = call("Type", {{"text", text}});
  EXPECT_TRUE(reply.isError);
  EXPECT_TRUE(reply.text.starts_with("The emergency stop ended typing after ")) << reply.text;
  EXPECT_TRUE(reply.text.ends_with(" of 20000 characters; the rest was not typed.")) << reply.text;
  // The count stands right behind the fixed beginning of the reply, and stoul stops at the space
  // after it.
  const size_t typed = std::stoul(reply.text.substr(std::string("The emergency stop ended typing after ").size()));
  EXPECT_LT(typed, 20000u);
  // Two events for each character reported: the count in the reply is exact, and the stop did not
  // fall between a key's down and its up, which would leave the key held.
  EXPECT_EQ(events().size(), 2 * typed);
}

}  // namespace
}  // namespace nurlo::testing

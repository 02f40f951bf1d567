/*
 * Runs a table of tools through executeTool with a stop token that has already fired, once with
 * the emergency stop off and once with it on. Each row holds the reply expected for either cause,
 * and each reply must be marked as an error. The element registry, the emergency stop and the main
 * queue are shared by the process, so the test looks up its element ids at run time and puts the
 * stop back at the end.
 */
#include "tools/core_dispatcher.h"

#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessibility/element_registry.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "security/emergency_stop.h"
#include "support/main_queue.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

// A call whose stop fired names the emergency stop only when the stop is on;
// otherwise the client cancelled it (notifications/cancelled, a closed
// connection, a time-out), and it says that.
TEST(CoreDispatcher, AStoppedCallSaysWhatStoppedIt) {
  // Declared first and so destroyed last: the temporary home stays in place until the simulated
  // desktop's scope has ended.
  testing::ScopedHome home;
  // The list's content is 600 high in a frame of 100, which leaves it room to scroll.
  auto desktop = SimulatedDesktop::fromSceneText(R"({"displays": [{"frame": [0, 0, 800, 600]}],
    "applications": [{"pid": 31, "bundleId": "com.example.Notes", "name": "Notes", "frontmost": true,
      "windows": [{"title": "Note", "frame": [0, 0, 400, 300], "children": [
        {"key": "inert", "role": "AXButton", "title": "Inert", "frame": [10, 10, 80, 20]},
        {"key": "list", "role": "AXScrollArea", "title": "List", "contentHeight": 600, "frame": [10, 40, 160, 100]}]}]}]})",
                                                 std::make_shared<VirtualClock>())
                     .value();
  ScopedPlatform scope(desktop);
  // The ids come from a registry shared by the process, so they cannot be written into the table.
  // They are kept as text for the expected messages and turned back into numbers for the
  // arguments.
  const std::string inert = std::to_string(ElementRegistry::shared().registerElement(desktop->element("inert")));
  const std::string list = std::to_string(ElementRegistry::shared().registerElement(desktop->element("list")));

  struct Case {
    std::string tool;
    nlohmann::json arguments;
    std::string byStop;
    std::string byCancellation;
  };
  // The wording depends on how far a call got: the press leaves its effect unchecked,
  // scroll_element reports the scroll it made before the stop took hold, and the drag says nothing
  // was dragged. "héllo" counts as 5 characters although it takes 6 bytes in UTF-8. Scroll has two
  // rows, one without a target and one with an application and a point.
  const std::vector<Case> cases = {
      {"press_element",
       {{"elementId", std::stoll(inert)}},
       "The emergency stop ended the press of element " + inert + " before its effect was checked.",
       "The press of element " + inert + " was cancelled before its effect was checked."},
      {"scroll_element",
       {{"elementId", std::stoll(list)}, {"dy", 3}},
       "Scrolled element " + list +
           " (dx=0.0, dy=3.0); The emergency stop ended the scroll before the real cursor was borrowed.",
       "Scrolled element " + list + " (dx=0.0, dy=3.0); The scroll was cancelled before the real cursor was borrowed."},
      {"Scroll",
       {{"dy", 3}},
       "The emergency stop ended the scroll before it finished.",
       "The scroll was cancelled before it finished."},
      {"Scroll",
       {{"dy", 3}, {"app", "Notes"}, {"x", 50}, {"y", 60}},
       "The emergency stop ended the scroll before it finished.",
       "The scroll was cancelled before it finished."},
      {"Click",
       {{"x", 20}, {"y", 15}, {"human", false}},
       "The emergency stop ended the click at (20, 15) before it finished; no button was left held down.",
       "The click at (20, 15) was cancelled before it finished; no button was left held down."},
      {"Move",
       {{"x", 20}, {"y", 15}, {"human", false}},
       "The emergency stop ended the move before it reached (20, 15).",
       "The move was cancelled before it reached (20, 15)."},
      {"Drag",
       {{"from", {{"x", 20}, {"y", 15}}}, {"to", {{"x", 90}, {"y", 15}}}, {"human", false}},
       "The emergency stop ended the drag before the button went down; nothing was dragged.",
       "The drag was cancelled before the button went down; nothing was dragged."},
      {"Type",
       {{"text", "héllo"}},
       "The emergency stop ended typing after 0 of 5 characters; the rest was not typed.",
       "Typing was cancelled after 0 of 5 characters; the rest was not typed."},
      {"Shortcut",
       {{"keys", {"cmd", "c"}}},
       "The emergency stop cut cmd+c short; every key that went down was released.",
       "The shortcut cmd+c was cancelled before it finished; every key that went down was released."},
  };
  std::stop_source cancelled;
  // The stop is requested before any call begins, so the outcome does not depend on timing, and
  // one context can serve every call in both passes.
  cancelled.request_stop();
  ToolCallContext context;
  context.stop = cancelled.get_token();
  // The pass without the emergency stop has to run first: once tripped, the stop stays on until
  // the reset below, and the cancellation replies could no longer be seen.
  for (bool stopTripped : {false, true}) {
    if (stopTripped) EmergencyStop::shared().trip("test");
    for (const Case& c : cases) {
      const mcp::CallToolResult result = executeTool({c.tool, c.arguments, std::nullopt}, context);
      // The arguments are printed as well as the tool name, because the name alone does not tell
      // the two Scroll rows apart.
      EXPECT_EQ(result.text(), stopTripped ? c.byStop : c.byCancellation) << c.tool << " " << c.arguments.dump();
      EXPECT_EQ(result.isError, true) << c.tool;
    }
  }
  // Left on, the stop would reach later tests in the same process. The checks above do not end the
  // test when they fail, so a mismatch still leads to this reset.
  EmergencyStop::shared().resetFromUserInterface();
  // Runs what is still queued while the simulated desktop and the temporary home are in place.
  MainQueue::drain();
}

}  // namespace
}  // namespace nurlo

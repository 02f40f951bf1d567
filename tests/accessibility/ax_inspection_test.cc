// Application and window inspection, menus, hit tests, the keyboard target
// and the web-content switch, on the simulated desktop.
#include "accessibility/ax_inspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "accessibility/ax_attributes.h"

#include "accessibility/element_registry.h"
#include "accessibility/hit_test.h"
#include "accessibility/keyboard_target.h"
#include "accessibility/menu_invocation.h"
#include "accessibility/web_ax_enabler.h"
#include "cursor/agent_cursor.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "support/main_queue.h"
#include "testing/counting_accessibility.h"

namespace nurlo {
namespace {

// The fractional frame of the main window is deliberate input for the rounding and centre checks.
// Frames of its children are relative to it: the Send button, at 220, 40 in the window, covers
// 220.6 to 280.6 across and 65.9 to 89.9 down on the screen. Pressing "Save As…" writes "saved"
// into the name field, which leaves a trace a test can read. Bare has neither windows nor menus.
const char* kScene = R"json({
  "applications": [
    {"pid": 740, "name": "Editor", "bundleId": "test.editor", "frontmost": true,
     "windows": [
       {"key": "main", "title": "Draft", "frame": [0.6, 25.9, 800, 600.4], "main": true, "children": [
         {"key": "name", "role": "AXTextField", "title": "Name", "frame": [10, 40, 200, 24]},
         {"role": "AXButton", "title": "Send", "frame": [220, 40, 60, 24]}]},
       {"title": "", "document": "/Users/me/report.txt", "frame": [900, 0, 300, 200]},
       {"title": "", "frame": [900, 300, 300, 200], "minimized": true}],
     "menus": [{"key": "file-menu", "title": "File", "items": [{"title": "Save As…", "key": "save-as",
                 "frame": [10, 24, 160, 22], "onPress": [{"set": "AXValue", "target": "name", "value": "saved"}]}]}]},
    {"pid": 741, "name": "Bare"}]})json";

// Members are made in this order because each needs the one before: the desktop runs on the clock,
// and the scope installs the desktop. The element registry and the agent cursor are shared across
// tests, so ids and queued work may carry over from earlier ones.
struct InspectionDesktop : ::testing::Test {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::fromSceneText(kScene, clock).value();
  ScopedPlatform scope{desktop};

  // Replaces the leading id of a line with "#", as ids depend on what was registered before: "12:
  // AXButton" becomes "#: AXButton". A heading such as "Editor (pid 740) windows:" does not start
  // with a digit and is kept.
  static std::vector<std::string> linesWithoutIds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With <= rather than <, a text ending in a newline gives a last empty line, so a stray one
    // shows up in the comparison.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Finding ": " first also proves the line is not empty before its first character is read.
      // The cast is needed because isdigit is undefined for negative char values.
      if (auto colon = line.find(": "); colon != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0]))) line = "#" + line.substr(colon);
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }
};

// Coordinates are cut, not rounded: 25.9 prints as 25. A window without a title shows its document
// path, and without either "(untitled)".
TEST_F(InspectionDesktop, ListsWindowsWithTitlesFlagsAndTruncatedGeometry) {
  std::string text = inspectApplication(std::string("EDITOR")).text;
  EXPECT_EQ(linesWithoutIds(text), (std::vector<std::string>{
                                       "Editor (pid 740) windows:",
                                       "#: \"Draft\" [main] at (0, 25) 800x600",
                                       "#: \"/Users/me/report.txt\" at (900, 0) 300x200",
                                       "#: \"(untitled)\" [minimized] at (900, 300) 300x200",
                                   }));
  EXPECT_EQ(inspectApplication(std::string("Bare")), "Bare (pid 741) has no AX-visible windows.");
  EXPECT_EQ(inspectApplication(std::string("Nobody")), ToolText::failed("No matching running application found."));
  // Comparing the raw text, ids included, shows that listing the same windows again reuses their
  // ids.
  EXPECT_EQ(inspectApplication(std::nullopt).text, text) << "the frontmost application, same ids";
}

// Two different failures: an id whose element has since gone is stale, and an id never handed out
// is unknown. Each has its own message, and both tell the caller to inspect the application again
// or first.
TEST_F(InspectionDesktop, InspectsAWindowByIdAndExplainsStaleAndUnknownIds) {
  const int64_t window = ElementRegistry::shared().registerElement(desktop->element("main"));
  EXPECT_EQ(linesWithoutIds(inspectWindow(window).text),
            (std::vector<std::string>{"#: AXTextField \"Name\"", "#: AXButton \"Send\" actions=[AXPress]"}));
  const int64_t button = ElementRegistry::shared().registerElement(desktop->element("name"));
  desktop->destroyElement("name");
  EXPECT_TRUE(inspectWindow(button).text.starts_with("Element " + std::to_string(button) + " is STALE"))
      << inspectWindow(button).text;
  EXPECT_FALSE(inspectWindow(button).succeeded());
  EXPECT_NE(inspectWindow(button).text.find("Call inspect_application again"), std::string::npos);
  // 2 to the power 41 is far above what a test run registers, so it stands for an unknown id.
  EXPECT_EQ(inspectWindow(int64_t{1} << 41),
            ToolText::failed("No element registered with id " + std::to_string(int64_t{1} << 41) +
                             ". Call inspect_application first."));
}

TEST_F(InspectionDesktop, InvokesMenuItemsIgnoringCaseAndClosesTheMenuWhenNoneMatches) {
  // An application name that matches nothing is no failure here, unlike in inspectApplication: the
  // menu of the frontmost Editor is used. The answer repeats the caller's spelling, not the
  // menu's.
  EXPECT_EQ(invokeMenu(std::string("not running"), "file", "save as…"),
            "Invoked file > save as… via the Accessibility API. Real cursor was not moved.");
  // The item's press action wrote this, so the item was really pressed and not just reported.
  EXPECT_EQ(axValueString(desktop->element("name")), "saved");

  EXPECT_EQ(invokeMenu(std::nullopt, "File", "Print"),
            ToolText::failed("Opened \"File\" but no item named \"Print\" was found."));
  // A failed search has already opened the menu; left open, it would stay in the user's way.
  const auto& selected = desktop->copyAttributeValue(desktop->element("file-menu"), "AXSelected");
  EXPECT_EQ(selected, AXResult<AXValue>(AXValue(false))) << "the opened menu was cancelled";
  EXPECT_EQ(invokeMenu(std::nullopt, "View", "Zoom"), ToolText::failed("No top-level menu named \"View\"."));
  EXPECT_EQ(invokeMenu(std::string("Bare"), "File", "Save"), ToolText::failed("Bare has no accessible menu bar."));
}

// The first point lies inside the Send button's screen frame. The second is right of and below all
// three windows, where the description says so in words and the label is nullopt.
TEST_F(InspectionDesktop, HitTestsDescribeWhatLiesUnderAPoint) {
  EXPECT_EQ(describeElementAt({240, 75}), "AXButton \"Send\"");
  EXPECT_EQ(elementLabelAt({240, 75}), "Send");
  EXPECT_EQ(describeElementAt({1400, 850}), "unknown (no AX element at that point)");
  EXPECT_EQ(elementLabelAt({1400, 850}), std::nullopt);
}

// Element beats window, and window beats application name: with the Editor's window and "Bare"
// both given, process 740 is chosen, not 741. A target carries either a process or an error, or
// neither when nothing was asked for.
TEST_F(InspectionDesktop, KeyboardTargetTakesTheFirstGivenOfElementWindowAndApplication) {
  const int64_t field = ElementRegistry::shared().registerElement(desktop->element("name"));
  const int64_t window = ElementRegistry::shared().registerElement(desktop->element("main"));
  EXPECT_EQ(resolveKeyboardTarget(field, window, std::nullopt), (KeyboardTarget{740, std::nullopt}));
  // Resolving by element also gives that element the keyboard focus, a side effect the returned
  // target does not show.
  EXPECT_EQ(desktop->copyAttributeValue(desktop->element("name"), "AXFocused"), AXResult<AXValue>(AXValue(true)));
  EXPECT_EQ(resolveKeyboardTarget(std::nullopt, window, std::string("Bare")), (KeyboardTarget{740, std::nullopt}));
  EXPECT_EQ(resolveKeyboardTarget(std::nullopt, std::nullopt, std::string("bare")), (KeyboardTarget{741, std::nullopt}));
  EXPECT_EQ(resolveKeyboardTarget(std::nullopt, std::nullopt, std::string("Ghost")),
            (KeyboardTarget{std::nullopt, "No running application matching \"Ghost\"."}));
  // An empty application name counts as none given, so the result is an empty target and not an
  // error.
  EXPECT_EQ(resolveKeyboardTarget(std::nullopt, std::nullopt, std::string("")), KeyboardTarget{});
  auto unknown = resolveKeyboardTarget(int64_t{1} << 42, std::nullopt, std::nullopt);
  EXPECT_NE(unknown.error.value_or("").find("Call inspect_window or find_element first."), std::string::npos);
}

// Each expected point differs from the one before, so a call that failed to move the cursor would
// be caught by the position left over from the previous call.
TEST_F(InspectionDesktop, TheAgentCursorGoesWhereInspectionTheKeyboardAndMenusPoint) {
  // Work an earlier test left queued lands here first.
  MainQueue::drain();
  // Counted after the drain, so that captions from leftover work fall before this mark and are
  // skipped in the comparison at the end.
  const size_t earlierCaptions = desktop->simulatedOverlay().captionHistory().size();
  const int64_t field = ElementRegistry::shared().registerElement(desktop->element("name"));
  const int64_t window = ElementRegistry::shared().registerElement(desktop->element("main"));
  // Each call leaves the agent's point at the centre of what it aimed at last.
  auto expectPointAfter = [](const char* call, Point expected) {
    SCOPED_TRACE(call);
    // Cursor moves are queued on the main queue; read before draining, the point would still be
    // the old one.
    MainQueue::drain();
    const Point point = AgentCursor::shared().point();
    EXPECT_NEAR(point.x, expected.x, 1e-9);
    EXPECT_NEAR(point.y, expected.y, 1e-9);
  };
  // Half the size added to the screen origin: 0.6 + 400 and 25.9 + 300.2 for the window. The field
  // adds its place in the window: 0.6 + 10 + 100 and 25.9 + 40 + 12.
  const Point windowCentre{400.6, 326.1}, fieldCentre{110.6, 77.9};
  (void)inspectWindow(window);
  expectPointAfter("inspect_window", windowCentre);
  (void)resolveKeyboardTarget(field, std::nullopt, std::nullopt);
  expectPointAfter("keyboard target by element", fieldCentre);
  (void)resolveKeyboardTarget(std::nullopt, window, std::nullopt);
  expectPointAfter("keyboard target by window", windowCentre);
  (void)invokeMenu(std::nullopt, "File", "Print");
  // "Print" does not exist, so the cursor gets no further than the menu's title.
  expectPointAfter("the top-level menu", {36, 12});
  (void)invokeMenu(std::nullopt, "File", "Save As…");
  // The centre of the item's frame, which is already in screen coordinates: 10 + 80 and 24 + 11.
  expectPointAfter("the menu item", {90, 35});
  const auto captions = desktop->simulatedOverlay().captionHistory();
  // The menu call that found no item still leaves its caption, while the window and keyboard calls
  // add none.
  EXPECT_EQ(std::vector(captions.begin() + static_cast<ptrdiff_t>(earlierCaptions), captions.end()),
            (std::vector<std::optional<std::string>>{"📋 File ▸ Print", "📋 File ▸ Save As…"}));
}

// The first call for a process makes two accessibility requests and takes 0.08 seconds of virtual
// time; the second must add neither.
TEST_F(InspectionDesktop, WebContentIsSwitchedOnOncePerProcess) {
  testing::CountingAccessibility counting(*desktop);
  // The counter is declared before the platform that refers to it, so it is destroyed after it.
  ScopedPlatform counted(std::make_shared<testing::AccessibilityOverridePlatform>(desktop, counting));
  // A fresh enabler rather than a shared one, so no earlier test can have switched process 740 on
  // already.
  WebAXEnabler enabler;
  const auto start = clock->now();
  enabler.enable(740);
  EXPECT_EQ(counting.requests(), 2);
  EXPECT_NEAR(clock->secondsSince(start), 0.08, 1e-9);
  enabler.enable(740);
  EXPECT_EQ(counting.requests(), 2);
  EXPECT_NEAR(clock->secondsSince(start), 0.08, 1e-9);
}

}  // namespace
}  // namespace nurlo

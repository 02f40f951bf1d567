/*
 * Checks how a window's content is turned into text signatures and how two such snapshots are
 * compared. The first tests work on hand-made elements and a local store; the fixture then drives
 * a simulated panel through autoBaseline, awaitWindowChange and diffWindow, which use the shared
 * store. A baseline has to be taken before an action for its effect to be seen, and each
 * diffWindow call on a live window leaves a new baseline behind, so the order of calls in these
 * tests matters.
 */
#include "accessibility/window_snapshot.h"

#include <gtest/gtest.h>

#include "accessibility/element_registry.h"
#include "accessibility/window_diff.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo::testing {
namespace {

// The frame is 20 by 10, so the centre is (x + 10, y + 5), and that centre is what the signature
// rounds. An origin of (-25, -15) has its centre at (-15, -10) and reads as (-10, -10). Without a
// value the signature has no checked part.
AXElementInfo row(std::string title, double x, double y, std::optional<std::string> value = std::nullopt) {
  AXElementInfo info;
  info.role = "AXCheckBox";
  info.title = std::move(title);
  info.value = std::move(value);
  info.frame = {{x, y}, {20, 10}};
  return info;
}

TEST(ElementSignature, PositionsOnATenPointGrid) {
  // The centre is (1237.5, 44), cut down to (1230, 40): coordinates are truncated to tens, not
  // rounded to the nearest ten.
  AXElementInfo wifi = row("Wi-Fi", 1227.5, 39, "1");
  EXPECT_EQ(elementSignature(wifi), "AXCheckBox \"Wi-Fi\" checked=true near (1230, 40)");
  wifi.identifier = "wifi";
  EXPECT_EQ(elementSignature(wifi), "AXCheckBox \"Wi-Fi\" checked=true identifier=wifi near (1230, 40)");

  const AXElementInfo base = row("Sound", 100, 100);  // centre (110, 105)
  // The base centre (110, 105) falls in cell (110, 100). Moving to (104, 103) gives (114, 108),
  // still that cell; (96, 100) gives x = 106 and so cell 100; (100, 105) gives y = 110, the next
  // cell down.
  struct {
    AXElementInfo moved;
    bool same;
  } cases[] = {
      {row("Sound", 104, 103), true},     // 4 points right, 3 down: the same cell
      {row("Sound", 96, 100), false},     // across the grid line at x = 110
      {row("Sound", 100, 105), false},    // across y = 110
      {row("Sounds", 100, 100), false},   // only the title changed
      {row("Sound", 100, 100, "1"), false},  // only the state changed
  };
  for (const auto& c : cases)
    EXPECT_EQ(elementSignature(c.moved) == elementSignature(base), c.same) << elementSignature(c.moved);
  // Truncation is toward zero on both sides of the origin.
  EXPECT_EQ(elementSignature(row("Left", -25, -15)), "AXCheckBox \"Left\" near (-10, -10)");
}

TEST(WindowSnapshotStore, ComparesAgainstTheLastBaselineAndReplacesIt) {
  auto desktop = SimulatedDesktop::fromSceneText(
                     R"({"applications": [{"pid": 7, "windows": [{"key": "w", "title": "W"}]}]})",
                     std::make_shared<VirtualClock>())
                     .value();
  AXElement window = desktop->element("w");
  WindowSnapshotStore store;
  auto first = store.compareAndUpdate(window, {"b", "c"});
  // With nothing to compare against, the result says so through hadBaseline and leaves both lists
  // empty, instead of reporting b and c as added.
  EXPECT_FALSE(first.hadBaseline);
  EXPECT_TRUE(first.added.empty() && first.removed.empty());
  auto second = store.compareAndUpdate(window, {"a", "c", "\u00e9", "z"});
  EXPECT_TRUE(second.hadBaseline);
  // The entry c is in both snapshots and so in neither list. The accented letter comes after z
  // because the order goes by bytes, and its UTF-8 form starts with a byte above the ASCII range.
  EXPECT_EQ(second.added, (std::vector<std::string>{"a", "z", "\u00e9"}));
  EXPECT_EQ(second.removed, (std::vector<std::string>{"b"}));
  EXPECT_EQ(store.baseline(window), (WindowSnapshot{"a", "c", "\u00e9", "z"}));
}

class WindowChange : public ::testing::Test {
 protected:
  // Pressing wifi flips its value at once, while pressing rename changes the window title 0.01 s
  // later on the virtual clock. The tests thus have both an immediate and a delayed change.
  void SetUp() override {
    desktop = SimulatedDesktop::fromSceneText(R"({"applications": [{"pid": 7, "name": "Panel", "frontmost": true,
        "windows": [{"key": "w", "title": "Panel", "frame": [0, 0, 400, 300], "children": [
          {"key": "wifi", "role": "AXCheckBox", "title": "Wi-Fi", "value": 0, "frame": [10, 10, 80, 20],
           "onPress": {"toggle": "AXValue"}},
          {"key": "rename", "role": "AXButton", "title": "Rename", "frame": [10, 40, 80, 20],
           "onPress": {"target": "window", "retitle": "Renamed", "after": 0.01}}]}]}]})",
                                              clock)
                  .value();
    // diffWindow and awaitWindowChange are given no desktop; installing this one as the platform
    // is what leads them to it.
    scope = std::make_unique<ScopedPlatform>(desktop);
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  // Declared last and so destroyed first, which ends the platform scope while the fixture still
  // holds the desktop.
  std::unique_ptr<ScopedPlatform> scope;
};

TEST_F(WindowChange, TheChangePollSeesATitleChangeDuringThePoll) {
  AXElement window = desktop->element("w");
  auto baseline = autoBaseline(desktop->element("rename"));
  ASSERT_TRUE(baseline);
  EXPECT_EQ(baseline->window, window);
  EXPECT_EQ(WindowSnapshotStore::shared().baseline(window), baseline->snapshot);
  // With nothing pressed yet, the poll gives up and returns false. This also shows that the
  // baseline matches the window, so the later true result comes from the press.
  EXPECT_FALSE(awaitWindowChange(window, baseline->snapshot));
  // The window retitles itself 10 ms after the press: the elements stay the same.
  ASSERT_TRUE(desktop->performAction(desktop->element("rename"), "AXPress"));
  EXPECT_TRUE(awaitWindowChange(window, baseline->snapshot));
  // An element outside any window gives no baseline.
  EXPECT_FALSE(autoBaseline(desktop->applicationElement(7)));
}

TEST_F(WindowChange, AStopEndsTheChangePollAtOnce) {
  std::stop_source stop;
  stop.request_stop();
  const auto before = clock->now();
  // Even against a baseline that differs, a stopped poll claims no change.
  EXPECT_FALSE(awaitWindowChange(desktop->element("w"), {}, stop.get_token()));
  // The virtual clock has not moved, so the poll returned before its first wait.
  EXPECT_EQ(clock->now(), before);
}

TEST_F(WindowChange, DiffWindowTexts) {
  // The registry is shared across the process and hands out the id, so the expected texts are
  // built from it instead of a fixed number.
  const int64_t id = ElementRegistry::shared().registerElement(desktop->element("w"));
  const std::string window = std::to_string(id);
  EXPECT_EQ(diffWindow(id),
            "NO BASELINE EXISTED for this window — nothing was compared; this call only captured one (2 interactive "
            "elements). Note: press_element, set_value, navigate, scroll_element and Scroll capture a baseline "
            "automatically before acting, so diff_window called right after them WILL show that action's changes.");
  // The first call stored the baseline, so this one has something to compare with and finds no
  // difference.
  EXPECT_EQ(diffWindow(id), "No AX changes in window " + window + " since the last baseline (2 interactive elements).");
  ASSERT_TRUE(desktop->performAction(desktop->element("wifi"), "AXPress"));
  // The checked state is part of the signature, so a toggle shows as one entry gone and another
  // one appeared. The centre is (10 + 40, 10 + 10) = (50, 20).
  EXPECT_EQ(diffWindow(id), "Changes in window " + window +
                                " since the last baseline:\n"
                                "Appeared:\n"
                                "+ AXCheckBox \"Wi-Fi\" checked=true near (50, 20)\n"
                                "Disappeared:\n"
                                "- AXCheckBox \"Wi-Fi\" checked=false near (50, 20)");
  desktop->destroyElement("rename");
  // Wi-Fi is not listed again because the previous call replaced the baseline with the toggled
  // state.
  EXPECT_EQ(diffWindow(id), "Changes in window " + window +
                                " since the last baseline:\n"
                                "Disappeared:\n"
                                "- AXButton \"Rename\" near (50, 50)");

  desktop->destroyElement("w");
  // The id is still known after its window is gone, so the answer explains a stale element. An id
  // that was not handed out gets the plain "No element registered" text instead.
  EXPECT_EQ(diffWindow(id), ToolText::failed(ElementRegistry::shared().explainMissing(id, "inspect_application")));
  EXPECT_NE(diffWindow(id).text.find("STALE"), std::string::npos);
  EXPECT_EQ(diffWindow(999'999),
            ToolText::failed("No element registered with id 999999. Call inspect_application first."));
}

}  // namespace
}  // namespace nurlo::testing

/*
 * Checks the text report that inspectDesktop writes for the menu bar extras, the Dock, the desktop
 * and the system overlays. Each test loads a list of simulated applications, which installs the
 * desktop that the report is read from, and then compares the wording. The cases are missing or
 * empty sections and a scan that runs out of time.
 */
#include "accessibility/desktop_inspection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo {
namespace {

using nlohmann::json;

struct DesktopInspectionTest : ::testing::Test {
  // Can be called again within a test: the new desktop replaces the old one, and the clock carries
  // on.
  void load(const json& applications) {
    desktop = SimulatedDesktop::fromSceneText(json{{"applications", applications}}.dump(), clock).value();
    scope.emplace(desktop);
  }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  std::optional<ScopedPlatform> scope;
};

TEST_F(DesktopInspectionTest, SaysWhatIsMissingInEverySection) {
  // The Dock runs but has no items, and Finder has an empty scroll area, so both are reported as
  // empty and not as absent.
  load({{{"pid", 300}, {"bundleId", "com.apple.dock"}},
        {{"pid", 400}, {"bundleId", "com.apple.finder"}, {"elements", {{{"role", "AXScrollArea"}}}}}});
  EXPECT_EQ(inspectDesktop(DesktopSection::all),
            "Menu bar extras: none found. The status icons belong to their owning apps, and an app only exposes them "
            "once it has finished launching.\n\n"
            "Dock: no AXDockItem elements found. If the Dock is hidden, reveal it first.\n\n"
            "Desktop: the desktop surface is present but empty.\n\n"
            "System overlays: none open. Spotlight, Control Centre, Notification Centre, Launchpad and Mission "
            "Control each own a window only while they are showing.");
  // With no applications at all, the wording changes from nothing found to not running.
  load(json::array());
  EXPECT_EQ(inspectDesktop(DesktopSection::dock), "Dock: the Dock process is not running.");
  EXPECT_EQ(inspectDesktop(DesktopSection::desktop), "Desktop: Finder is not running.");
}

TEST_F(DesktopInspectionTest, StopsTheMenuBarScanAtItsDeadline) {
  // Each request to these applications takes a second; the scan is checked
  // only between applications.
  json applications = json::array();
  // At one request each, four applications would take 4 seconds and fit the 5 second budget. The
  // scan is cut short because an application needs more than one.
  for (int i = 0; i < 4; ++i)
    applications.push_back({{"pid", 500 + i},
                            {"name", "Slow " + std::to_string(i)},
                            {"latency", 1.0},
                            {"extras", {{{"description", "Item " + std::to_string(i)}, {"frame", {10, 0, 20, 20}}}}}});
  load(applications);
  const std::string report = inspectDesktop(DesktopSection::menubar).text;
  // What was collected before the deadline is still reported, with the notice at the end.
  EXPECT_NE(report.find("\"Item 0\""), std::string::npos) << report;
  EXPECT_EQ(report.find("\"Item 3\""), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\n[Scan stopped at the 5s budget, so this list may be incomplete. A slow-to-answer "
                               "app is the usual cause.]"))
      << report;
}

}  // namespace
}  // namespace nurlo

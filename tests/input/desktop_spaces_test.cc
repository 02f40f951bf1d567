/*
 * Drives DesktopSpaces::createDesktopSpace on a simulated desktop and checks its reply text, the
 * virtual time it takes and the events it posts. A test first calls load, which builds a scene
 * from JSON and installs it through scope; the call under test takes no desktop argument and
 * relies on that.
 */
#include "input/desktop_spaces.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo {
namespace {

using nlohmann::json;

struct DesktopSpacesTest : ::testing::Test {
  void load(const json& dock) {
    json scene = {{"applications", {dock}},
                  {"installed",
                   {{{"path", "/System/Applications/Mission Control.app"}, {"bundleId", "com.apple.exposelauncher"}}}}};
    desktop = SimulatedDesktop::fromSceneText(scene.dump(), clock).value();
    // A second load in one test ends the earlier scope before the new one begins. The clock is
    // shared and runs on.
    scope.emplace(desktop);
  }
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  // Declared last, so it is destroyed before the desktop it was given.
  std::optional<ScopedPlatform> scope;
};

TEST_F(DesktopSpacesTest, FindsTheButtonByItsLabelWhenNoIdentifierSaysSo) {
  load({{"pid", 300},
        {"bundleId", "com.apple.dock"},
        {"missionControl",
         {{"spaces", 4}, {"addButton", {{"identifier", "mc.other"}, {"title", "Add Space"}}}}}});
  const auto start = clock->now();
  EXPECT_EQ(DesktopSpaces::createDesktopSpace(false, 0.05), "Created a desktop space: 4 -> 5.");
  // The open delay never goes below 0.2 s; the press is given 0.9 s.
  EXPECT_GE(clock->secondsSince(start), 1.1);
  EXPECT_TRUE(desktop->postedEvents().empty()) << "nothing is posted without closeAfter";
}

TEST_F(DesktopSpacesTest, ExplainsAMissingDockOrButton) {
  load({{"pid", 300}, {"bundleId", "com.example.other"}});
  EXPECT_EQ(DesktopSpaces::createDesktopSpace(true, 0.2),
            ToolText::failed("The Dock process is not running, so Mission Control cannot be opened."));
  load({{"pid", 300}, {"bundleId", "com.apple.dock"}});
  EXPECT_TRUE(DesktopSpaces::createDesktopSpace(true, 0.2)
                  .text.starts_with("Opened Mission Control but could not find the add-desktop button"));
  // Only the second desktop is counted, as load replaced the first. Escape is posted even though
  // no button was found.
  EXPECT_EQ(desktop->postedEvents().size(), 2u) << "Escape down and up";
}

}  // namespace
}  // namespace nurlo

// The tool groups: the fixed table and when a group counts as on.
#include "ui/screens/deck_tool_group.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace nurlo::ui {
namespace {

kit::ToolDescriptor tool(const char* name, bool enabled = true) {
  kit::ToolDescriptor descriptor;
  descriptor.name = name;
  descriptor.isEnabled = enabled;
  return descriptor;
}

TEST(DeckToolGroup, FourGroupsInTableOrderWithDistinctTitles) {
  const auto& groups = DeckToolGroup::all();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].title, "Screenshot");
  EXPECT_EQ(groups[1].title, "Mouse & Keyboard");
  EXPECT_EQ(groups[2].title, "Apps & Files");
  EXPECT_EQ(groups[3].title, "Shell");
  EXPECT_EQ(groups[0].detail, "See and read what's on screen");
  EXPECT_EQ(groups[1].symbol, "computermouse");
  EXPECT_EQ(groups[3].members, (std::vector<std::string>{"shell", "run_command"}));
  std::set<std::string> ids;
  for (const auto& group : groups) ids.insert(group.id());
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(&DeckToolGroup::all(), &groups);  // built once and shared
}

TEST(DeckToolGroup, OnWhenAnEnabledToolNameContainsAFragmentInAnyCase) {
  struct Case {
    const char* label;
    std::vector<kit::ToolDescriptor> tools;
    std::array<bool, 4> on;  // Screenshot, Mouse & Keyboard, Apps & Files, Shell
  };
  const Case cases[] = {
      {"no tools", {}, {false, false, false, false}},
      {"none enabled", {tool("Screenshot", false), tool("click", false)}, {false, false, false, false}},
      {"only Screenshot", {tool("Screenshot")}, {true, false, false, false}},
      {"Shell present but off", {tool("Shell", false), tool("Click")}, {false, true, false, false}},
      {"only inspect_application", {tool("inspect_application")}, {true, false, true, false}},
      {"App and apps_list", {tool("App"), tool("apps_list")}, {false, false, true, false}},
      {"RUN_COMMAND", {tool("RUN_COMMAND")}, {false, false, false, true}},
      {"duplicates", {tool("hotkey"), tool("hotkey")}, {false, true, false, false}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(DeckToolGroup::all()[i].isEnabled(c.tools), c.on[i]) << c.label << " / " << DeckToolGroup::all()[i].title;
    }
  }
}

}  // namespace
}  // namespace nurlo::ui

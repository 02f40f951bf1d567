// The Tools tab: group tints over the service's tools and the catalogue as
// the service gives it.
#include "ui/screens/tools_screen_model.h"

#include <gtest/gtest.h>

#include "support/main_queue.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/recording_agent_service.h"

namespace nurlo::ui {
namespace {

// The summary is built from the name, so a test can tell that a catalogue row took both from the
// same tool.
kit::ToolDescriptor tool(const char* name, kit::RiskLevel risk, bool enabled) {
  kit::ToolDescriptor descriptor;
  descriptor.name = name;
  descriptor.summary = std::string("About ") + name;
  descriptor.risk = risk;
  descriptor.isEnabled = enabled;
  return descriptor;
}

// Reduces the group rows to their on or off flags in display order, so a single comparison covers
// all of them.
std::vector<bool> groupsOn(const ToolsScreenModel& model) {
  std::vector<bool> on;
  for (const auto& row : model.groups()) on.push_back(row.enabled);
  return on;
}

TEST(ToolsScreenModel, GroupsFollowTheServicesToolsAtEveryRead) {
  RecordingAgentService service;
  // The model is built while the service has no tools and is never rebuilt, so the later
  // expectations hold only if each read asks the service again.
  ToolsScreenModel model(service);
  EXPECT_EQ(groupsOn(model), (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(model.catalog().empty());

  // One tool can light more than one group: inspect_application alone turns on the first and the
  // third.
  service.toolList = {tool("inspect_application", kit::RiskLevel::low, true)};
  EXPECT_EQ(groupsOn(model), (std::vector<bool>{true, false, true, false}));
  // A tool that is present but disabled does not light its group, so the flags stay as they were.
  service.toolList.push_back(tool("Shell", kit::RiskLevel::high, false));
  EXPECT_EQ(groupsOn(model), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(model.groups()[3].group.title, "Shell");
}

TEST(ToolsScreenModel, CatalogKeepsOrderAndOffToolsWithUpperCaseTags) {
  RecordingAgentService service;
  // The order is neither alphabetical nor by risk, so any sorting in the model would show. zeta is
  // disabled and must still be listed.
  service.toolList = {tool("zeta", kit::RiskLevel::high, false), tool("alpha", kit::RiskLevel::low, true),
                      tool("mid", kit::RiskLevel::medium, true)};
  ToolsScreenModel model(service);
  const auto rows = model.catalog();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "zeta");
  EXPECT_EQ(rows[0].summary, "About zeta");
  EXPECT_EQ(rows[0].tag, "HIGH");
  EXPECT_EQ(rows[1].tag, "LOW");
  EXPECT_EQ(rows[2].tag, "MEDIUM");

  // The colours are compared with the theme's own fields and not with fixed values, so a changed
  // palette does not break the test, but a risk level mapped to the wrong role does.
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const DeckTheme theme(scheme);
    EXPECT_EQ(ToolsScreenModel::tagColor(kit::RiskLevel::low, theme), theme.textSecondary);
    EXPECT_EQ(ToolsScreenModel::tagColor(kit::RiskLevel::medium, theme), theme.warn);
    EXPECT_EQ(ToolsScreenModel::tagColor(kit::RiskLevel::high, theme), theme.bad);
    EXPECT_EQ(ToolsScreenModel::groupTint(true, theme), theme.accent);
    EXPECT_EQ(ToolsScreenModel::groupTint(false, theme), theme.textTertiary);
  }
}

TEST(ToolsScreenModel, PreviewHasThreeGroupsOnAndSixTools) {
  MockAgentService service(kit::AgentStatus::acting);
  ToolsScreenModel model(service);
  // These values come from the mock's own sample tools, so a change to those samples has to be
  // matched here.
  EXPECT_EQ(groupsOn(model), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(model.catalog().size(), 6u);
  // Runs what is waiting on the main queue while the service and the model still exist.
  MainQueue::drain();
}

}  // namespace
}  // namespace nurlo::ui

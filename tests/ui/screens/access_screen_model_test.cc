// The Access tab's folder rows and capability rows, and the three calls.
#include "ui/screens/access_screen_model.h"

#include <gtest/gtest.h>

#include "ui/mock/mock_agent_service.h"
#include "ui/mock/preview_samples.h"
#include "ui/scripted_agent_service.h"

namespace nurlo::ui {
namespace {

using Strings = std::vector<std::string>;
using K = kit::FolderRule::Kind;
using Row = AccessScreenModel::FolderRow;

// The capability rows under test depend on a tool's name, risk and enabled flag, so the
// descriptor's other fields keep their defaults.
kit::ToolDescriptor tool(std::string name, kit::RiskLevel risk, bool enabled) {
  kit::ToolDescriptor descriptor;
  descriptor.name = std::move(name);
  descriptor.risk = risk;
  descriptor.isEnabled = enabled;
  return descriptor;
}

TEST(AccessScreenModel, FolderRowsShowHomeAsTildeAndTheRulesMeaning) {
  ScriptedAgentService service;
  // The home itself becomes "~" and a folder below it "~/Documents", but "/Users/anabel/x" stays
  // whole: it shares the letters of "/Users/ana" without lying under it. Documents is listed under
  // both kinds to show that neither rule hides the other.
  service.folderList = {
      {"/Users/ana", K::allowed, true, "ignored for an allowed rule"},
      {"/Users/ana/Documents", K::protected_, false, std::nullopt},
      {"/Users/ana/Documents", K::allowed, false, std::nullopt},
      {"/Users/anabel/x", K::protected_, true, "Credentials."},
      {"/etc", K::allowed, true, std::nullopt},
  };
  AccessScreenModel model(service, "/Users/ana");
  // The id joins "a:" or "p:" to the full path, so the two Documents rows stay distinct although
  // both show "~/Documents". The last field follows the rule's kind and not its own flag: the
  // first rule carries true and gives false, the second carries false and gives true. A protected
  // rule shows its own reason when it has one and the stock sentence otherwise.
  const std::vector<Row> expected{
      {"a:/Users/ana", "folder", SystemColor::secondary, "~", "Allowed while AI is working", false},
      {"p:/Users/ana/Documents", "lock.shield.fill", SystemColor::orange, "~/Documents",
       "Never accessible. Protected by Nurlo.", true},
      {"a:/Users/ana/Documents", "folder", SystemColor::secondary, "~/Documents", "Allowed while AI is working", false},
      {"p:/Users/anabel/x", "lock.shield.fill", SystemColor::orange, "/Users/anabel/x", "Credentials.", true},
      {"a:/etc", "folder", SystemColor::secondary, "/etc", "Allowed while AI is working", false},
  };
  EXPECT_EQ(model.folderRows(), expected);
}

TEST(AccessScreenModel, CapabilitiesListHighRiskToolsAndThreeNamesExactly) {
  ScriptedAgentService service;
  using R = kit::RiskLevel;
  // Shell and Delete files get in by high risk, Click and Screenshot by name in spite of a lower
  // one. Type is medium and not a listed name, and lowercase "screenshot" fails the exact match,
  // so both drop out. Shell is listed twice and gives two rows.
  service.toolList = {tool("Screenshot", R::medium, true), tool("screenshot", R::medium, true),
                      tool("Shell", R::high, false),       tool("Type", R::medium, true),
                      tool("Delete files", R::high, true), tool("Click", R::low, true),
                      tool("Shell", R::high, false)};
  AccessScreenModel model(service, "/home/u");
  const std::vector<AccessScreenModel::CapabilityRow> expected{
      {"Screenshot", "Available", SystemColor::secondary}, {"Shell", "Off", SystemColor::orange},
      {"Delete files", "Available", SystemColor::secondary}, {"Click", "Available", SystemColor::secondary},
      {"Shell", "Off", SystemColor::orange}};
  EXPECT_EQ(model.capabilityRows(), expected);
}

TEST(AccessScreenModel, EmptyListsGiveNoRowsAndButtonsCallTheService) {
  ScriptedAgentService service;
  AccessScreenModel model(service, "/home/u");
  EXPECT_TRUE(model.folderRows().empty());
  EXPECT_TRUE(model.capabilityRows().empty());
  EXPECT_TRUE(model.permissions().empty());
  kit::SystemPermission ax;
  ax.id = "ax";
  model.requestPermission(ax);
  model.openSettings(ax);
  model.openConfigFolder();
  // The whole list is compared, so reading the empty rows and permissions above must not have
  // called anything that the service records.
  EXPECT_EQ(service.calls, (Strings{"requestSystemPermission ax", "openSystemSettings ax", "openConfigFolder"}));
}

TEST(AccessScreenModel, PreviewServiceShowsItsRulesAndCapabilities) {
  MockAgentService service(kit::AgentStatus::acting);
  AccessScreenModel model(service, PreviewSamples::home());
  const auto rows = model.folderRows();
  // Stops the test here on a wrong count, since rows[0] and rows[4] are read next.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].path, "~");
  EXPECT_EQ(rows[4].caption, "Never accessible. Protected by Nurlo.");
  Strings names;
  for (const auto& row : model.capabilityRows()) names.push_back(row.name);
  EXPECT_EQ(names, (Strings{"Click", "Screenshot", "Shell"}));
  EXPECT_EQ(model.permissions().size(), 3u);
}

}  // namespace
}  // namespace nurlo::ui

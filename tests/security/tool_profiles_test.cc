/*
 * Pins the contents of the tool catalogue and the text forms of its two enums, so that an edit to
 * a row, a name or the enum order shows up as a failing expectation. The catalogue is read three
 * ways: as an ordered list, as a map keyed by tool name, and through a lookup that yields an empty
 * optional for an unknown name. Tests about groups of tools filter the ordered list with a
 * predicate, while tests about single rows go through the lookup. The tests share no mutable state
 * and can run in any order.
 */
#include "security/tool_profiles.h"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nurlo {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Names come back in catalogue order, so the ElementsAre checks below pin the order of the
// matching tools as well as which ones match.
std::vector<std::string> namesWhere(const std::function<bool(const ToolProfile&)>& keep) {
  std::vector<std::string> names;
  for (const auto& row : ToolProfiles::list()) {
    if (keep(row)) names.push_back(row.name);
  }
  return names;
}

TEST(ToolProfiles, SeventyRowsInCatalogueOrderEachNameOnce) {
  const auto& rows = ToolProfiles::list();
  // Fatal on purpose: the front, back and index reads below need a list of this length.
  ASSERT_EQ(rows.size(), 70u);
  EXPECT_EQ(rows.front().name, "inspect_application");
  // Indexes 27 and 28 are neighbours, so a row inserted or removed ahead of them shifts both and
  // fails here even if the total still comes to 70.
  EXPECT_EQ(rows[27].name, "cursor_demo");
  EXPECT_EQ(rows[28].name, "listen_to_audio");
  EXPECT_EQ(rows.back().name, "cleanup_apply");
  EXPECT_EQ(ToolProfiles::all().size(), 70u);
  for (const auto& row : rows) {
    // Together with the equal sizes, this ties list and map: two differing rows under one name
    // could not both equal the single entry stored for it.
    EXPECT_EQ(ToolProfiles::all().at(row.name), row);
    EXPECT_FALSE(row.title.empty()) << row.name;
    EXPECT_NE(row.statusLabel.find(' '), std::string::npos) << row.name;
  }
}

TEST(ToolProfiles, LookupIsExactAndCaseSensitive) {
  EXPECT_EQ(ToolProfiles::find("shell"), std::nullopt);
  auto shell = ToolProfiles::find("Shell");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->title, "Run shell command");
  EXPECT_EQ(shell->risk, RiskLevel::sensitive);
  EXPECT_EQ(shell->requiresOptIn, ToolCapability::shell);
  EXPECT_EQ(ToolProfiles::find(""), std::nullopt);
}

// The six counts add up to the catalogue size, 26 + 13 + 21 + 3 + 3 + 4 = 70, so adding a tool
// means raising one of them along with the size checked above.
TEST(ToolProfiles, RiskCountsFollowTheScale) {
  std::map<RiskLevel, int> counts;
  for (const auto& row : ToolProfiles::list()) ++counts[row.risk];
  EXPECT_EQ(counts[RiskLevel::readOnly], 26);
  EXPECT_EQ(counts[RiskLevel::reversible], 13);
  EXPECT_EQ(counts[RiskLevel::dataChanging], 21);
  EXPECT_EQ(counts[RiskLevel::externalImpact], 3);
  EXPECT_EQ(counts[RiskLevel::destructive], 3);
  EXPECT_EQ(counts[RiskLevel::sensitive], 4);
}

TEST(ToolProfiles, InvariantsOtherComponentsRelyOn) {
  EXPECT_THAT(namesWhere([](const ToolProfile& p) { return p.requiresOptIn.has_value(); }),
              ElementsAre("Shell", "listen_to_audio"));
  EXPECT_EQ(ToolProfiles::find("listen_to_audio")->requiresOptIn, ToolCapability::audio);
  EXPECT_THAT(namesWhere([](const ToolProfile& p) { return p.stagedVerification; }), ElementsAre("cleanup_apply"));
  EXPECT_THAT(namesWhere([](const ToolProfile& p) { return p.hasCapability(ToolCapability::screenshot); }),
              ElementsAre("Screenshot", "ocr_region"));
  EXPECT_THAT(
      namesWhere([](const ToolProfile& p) { return p.hasCapability(ToolCapability::coordinateInput); }),
      ElementsAre("Click", "Move", "Drag", "Scroll"));
  EXPECT_THAT(namesWhere([](const ToolProfile& p) { return p.hasCapability(ToolCapability::apps); }),
              ElementsAre("App", "apps_list", "apps_launch", "apps_activate", "apps_hide", "apps_quit"));
  EXPECT_THAT(namesWhere([](const ToolProfile& p) { return p.affectsExternal; }),
              ElementsAre("navigate", "fetch_url", "shortcuts_run"));
}

// Vectors compare element by element, so the order of capabilities within a row counts too:
// windows before accessibility does not equal the reverse.
TEST(ToolProfiles, MultiCapabilityRows) {
  const std::pair<const char*, std::vector<ToolCapability>> cases[] = {
      {"focus_window", {ToolCapability::windows, ToolCapability::accessibility}},
      {"windows_list", {ToolCapability::windows, ToolCapability::accessibility}},
      {"navigate", {ToolCapability::accessibility, ToolCapability::network}},
      {"cleanup_preview", {ToolCapability::files, ToolCapability::system}},
      {"cleanup_apply", {ToolCapability::files, ToolCapability::system}},
  };
  for (const auto& [name, capabilities] : cases) {
    EXPECT_EQ(ToolProfiles::find(name)->capabilities, capabilities) << name;
  }
}

TEST(ToolProfiles, TitlesAndLabelsKeepTheirCharacters) {
  // The escapes spell out U+FE0F, a variation selector that is invisible in an editor; a label
  // without it would look much the same but compare unequal.
  EXPECT_EQ(ToolProfiles::find("inspect_desktop")->statusLabel, "\U0001F5A5\uFE0F Looking at the desktop");
  EXPECT_EQ(ToolProfiles::find("workflow_history")->statusLabel, "🕘 Reading a workflow's past runs");
  EXPECT_EQ(ToolProfiles::find("ocr_region")->title, "OCR region");
  EXPECT_EQ(ToolProfiles::find("cleanup_apply")->statusLabel, "🧹 Cleaning this Mac");
}

TEST(RiskLevel, OrderedLowestFirst) {
  EXPECT_LT(RiskLevel::destructive, RiskLevel::sensitive);
  EXPECT_LT(RiskLevel::readOnly, RiskLevel::reversible);
  EXPECT_GE(RiskLevel::externalImpact, RiskLevel::dataChanging);
  EXPECT_GT(RiskLevel::dataChanging, RiskLevel::reversible);
}

TEST(RiskLevel, TextRoundTripAndUnknownText) {
  // The levels are listed by hand, so a new one has to be added here to be covered.
  for (auto risk : {RiskLevel::readOnly, RiskLevel::reversible, RiskLevel::dataChanging, RiskLevel::externalImpact,
                    RiskLevel::destructive, RiskLevel::sensitive}) {
    EXPECT_EQ(riskLevelFrom(toString(risk)), risk);
  }
  EXPECT_EQ(toString(RiskLevel::externalImpact), "externalImpact");
  EXPECT_EQ(riskLevelFrom("high"), std::nullopt);
  EXPECT_EQ(riskLevelFrom("ReadOnly"), std::nullopt);
}

TEST(ToolCapability, TextRoundTripAndUnknownText) {
  EXPECT_EQ(toolCapabilityFrom("coordinateInput"), ToolCapability::coordinateInput);
  EXPECT_EQ(toString(ToolCapability::network), "network");
  // Walks the numeric values from 0 through network, which relies on the enumerators being
  // contiguous and network staying last; one placed after it would not be visited.
  for (int i = 0; i <= static_cast<int>(ToolCapability::network); ++i) {
    auto capability = static_cast<ToolCapability>(i);
    EXPECT_EQ(toolCapabilityFrom(toString(capability)), capability);
  }
  // Capitalised, this is a tool's name; the capability's text is lower case, and neither lookup
  // accepts the other's spelling.
  EXPECT_EQ(toolCapabilityFrom("Shell"), std::nullopt);
  EXPECT_EQ(toolCapabilityFrom("coordinate_input"), std::nullopt);
}

}  // namespace
}  // namespace nurlo

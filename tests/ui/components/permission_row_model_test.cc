/*
 * Checks the words, tints and button states that a permission row and a risk badge derive from
 * their inputs. A table case fills in a SystemPermission, the row model is built from it, and its
 * fields are read back.
 */
#include "ui/components/permission_row_model.h"

#include <gtest/gtest.h>

#include "ui/components/risk_badge_model.h"

namespace nurlo::ui {
namespace {

using State = kit::SystemPermission::State;

TEST(PermissionRowModel, StatesWordsColoursAndButtons) {
  struct Case {
    State state;
    bool required;
    bool hasURL;
    std::string word;
    Tint tint;
    bool buttons;
    bool settingsEnabled;
  };
  // Buttons show for any state here but granted, while the settings flag follows the URL alone,
  // even on a granted row with no buttons. Denied is orange only when the permission is required;
  // an optional one stays secondary.
  const Case cases[] = {
      {State::granted, true, true, "Granted", SystemColor::green, false, true},
      {State::granted, false, false, "Granted", SystemColor::green, false, false},
      {State::denied, true, true, "Not granted", SystemColor::orange, true, true},
      {State::denied, false, false, "Not granted", SystemColor::secondary, true, false},
      {State::notRequested, false, true, "Not requested", SystemColor::secondary, true, true},
  };
  for (const auto& c : cases) {
    kit::SystemPermission permission;
    permission.name = "Screen Recording";
    permission.why = "For screenshots.";
    permission.without = "no screenshots.";
    permission.state = c.state;
    permission.isRequired = c.required;
    // Left unset otherwise, which is what turns the settings flag off.
    if (c.hasURL) permission.settingsURL = "x-apple.systempreferences:x";
    const PermissionRowModel row(permission);
    SCOPED_TRACE(c.word);
    EXPECT_EQ(row.stateWord, c.word);
    EXPECT_EQ(row.stateTint, c.tint);
    EXPECT_EQ(row.showsButtons, c.buttons);
    EXPECT_EQ(row.settingsEnabled, c.settingsEnabled);
    EXPECT_EQ(row.requiredWord, c.required ? "Required" : "Optional");
    EXPECT_EQ(row.withoutLine, "Without it: no screenshots.");
    // Name, state and reason are joined into one spoken label; the "without" text is left to its
    // own line.
    EXPECT_EQ(row.accessibleLabel, "Screen Recording, " + c.word + ". For screenshots.");
  }
}

// The badge shows the level in capitals, while its accessible label spells it in lower case after
// "Risk:".
TEST(RiskBadgeModel, WordsAndTints) {
  const RiskBadgeModel high(kit::RiskLevel::high);
  EXPECT_EQ(high.text, "HIGH");
  EXPECT_EQ(high.accessibleLabel, "Risk: high");
  EXPECT_EQ(high.tint, Tint{SystemColor::red});
  EXPECT_EQ(RiskBadgeModel(kit::RiskLevel::medium).text, "MEDIUM");
  EXPECT_EQ(RiskBadgeModel(kit::RiskLevel::low).accessibleLabel, "Risk: low");
}

}  // namespace
}  // namespace nurlo::ui

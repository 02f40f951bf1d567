/*
 * Builds rows from hand-made permissions and checks the words, colours and buttons each one
 * offers, with lambdas counting the calls its buttons make. One helper fills in the same name and
 * reasons throughout, so the rows differ only in state, requirement and settings address. Widgets
 * are looked up by object name, so renaming one in the row makes its lookup return null here.
 */
#include "ui/widgets/permission_row.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "ui/widgets/support/widget_lookup.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {
namespace {

using State = kit::SystemPermission::State;

kit::SystemPermission permission(State state, bool required, bool withURL) {
  kit::SystemPermission p;
  p.id = "screen";
  p.name = "Screen Recording";
  p.symbolName = "rectangle.inset.filled";
  p.isRequired = required;
  p.state = state;
  p.why = "Screen Recording is used only when you or your assistant takes a screenshot.";
  p.without = "an agent reads the accessibility tree instead.";
  if (withURL) p.settingsURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  return p;
}

TEST(PermissionRowWidget, DeniedOptionalOffersBothWaysAndSettingsNeedsAnAddress) {
  int requests = 0;
  int settingsOpened = 0;
  PermissionRow row(permission(State::denied, false, false), [&] { ++requests; }, [&] { ++settingsOpened; });
  auto* state = row.findChild<TintLabel*>("stateWord");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->text(), "Not granted");
  EXPECT_EQ(row.findChild<SymbolLabel*>("permissionIcon")->color(), QColor(0x6E, 0x6E, 0x73));  // secondary, not orange
  EXPECT_EQ(state->color(), TintLabel::inkFor(Rgb::fromHex(0x6E6E73), false));
  auto* cont = row.findChild<QPushButton*>("continue");
  auto* settings = row.findChild<QPushButton*>("openSettings");
  ASSERT_TRUE(cont && settings);
  EXPECT_TRUE(cont->isEnabled());
  // The callback is supplied but the permission carries no settings address, and the missing
  // address alone keeps the button disabled.
  EXPECT_FALSE(settings->isEnabled());
  cont->click();
  EXPECT_EQ(requests, 1);
  // The name joins title, state word and reason in that order; the text in `without` is no part of
  // it.
  EXPECT_EQ(row.accessibleName(),
            "Screen Recording, Not granted. Screen Recording is used only when you or your assistant takes a screenshot.");

  // The request callback is left empty, since only the settings button is clicked on this row.
  PermissionRow withAddress(permission(State::notRequested, false, true), {}, [&] { ++settingsOpened; });
  withAddress.findChild<QPushButton*>("openSettings")->click();
  EXPECT_EQ(settingsOpened, 1);
}

TEST(PermissionRowWidget, GrantedShowsAllowedAndNoButtons) {
  PermissionRow row(permission(State::granted, true, true));
  EXPECT_TRUE(testing::labelWithText(row, "Allowed"));
  EXPECT_TRUE(testing::buttonTitles(row).isEmpty());
}

}  // namespace
}  // namespace nurlo::ui

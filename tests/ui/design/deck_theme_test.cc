/*
 * Checks the deck's palette for each scheme, the choice between a light and a dark value, and the
 * path from an agent status through its tone to a colour. The expected colours are written as hex
 * or read from the theme under test.
 */
#include "ui/design/deck_theme.h"

#include <gtest/gtest.h>

#include "kit/agent_status.h"
#include "ui/design/brand.h"

namespace nurlo::ui {
namespace {

TEST(DeckTheme, PickTakesOneOfTheTwoValuesWhole) {
  // The first value is for light and the second for dark. Each byte is divided by 255, so FB gives
  // 251/255, and opacity is 1.
  EXPECT_EQ(DeckTheme::pick(0xFFFBF5, 0x141022, false), (Rgb{1.0, 251 / 255.0, 245 / 255.0, 1}));
  EXPECT_EQ(DeckTheme::pick(0xFFFBF5, 0x141022, true), Rgb::fromHex(0x141022));
  // The top byte is not an opacity.
  EXPECT_EQ(DeckTheme::pick(0x80FFFBF5, 0, false), Rgb::fromHex(0xFFFBF5));
}

TEST(DeckTheme, SchemesGiveTheirOwnPalette) {
  const DeckTheme dark(ColorScheme::dark);
  const DeckTheme light(ColorScheme::light);
  EXPECT_TRUE(dark.isDark);
  EXPECT_EQ(dark.accent, Rgb::fromHex(0x4ADEFF));
  EXPECT_FALSE(light.isDark);
  EXPECT_EQ(light.accent, Rgb::fromHex(0x0FA8CF));
  EXPECT_EQ(light.windowBackground(), (LinearGradient{Rgb::fromHex(0xF3EEE6), Rgb::fromHex(0xE6E0D6)}));
}

TEST(DeckTheme, TonesOfEveryStatus) {
  const DeckTheme theme(ColorScheme::light);
  struct Case {
    kit::AgentStatus status;
    AgentStatusTone tone;
    Rgb color;
  };
  using enum kit::AgentStatus;
  // Three working states share the live tone. Failed, blocked and emergency stopped give warn, the
  // same as waiting, so none of the statuses listed takes the theme's bad colour.
  const Case cases[] = {
      {offline, AgentStatusTone::neutral, theme.textSecondary},
      {ready, AgentStatusTone::good, theme.good},
      {observing, AgentStatusTone::live, theme.accent},
      {acting, AgentStatusTone::live, theme.accent},
      {verifying, AgentStatusTone::live, theme.accent},
      {waiting, AgentStatusTone::warn, theme.warn},
      {paused, AgentStatusTone::warn, theme.warn},
      {confirmationRequired, AgentStatusTone::warn, theme.warn},
      {blocked, AgentStatusTone::warn, theme.warn},
      {failed, AgentStatusTone::warn, theme.warn},
      {emergencyStopped, AgentStatusTone::warn, theme.warn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kit::toString(c.status)));
    EXPECT_EQ(deckTone(c.status), c.tone);
    EXPECT_EQ(theme.tint(deckTone(c.status)), c.color);
  }
}

TEST(Brand, ShortAndProductNameAgree) { EXPECT_EQ(Brand::shortName, Brand::productName); }

}  // namespace
}  // namespace nurlo::ui

#include "ui/components/button_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/design/contrast.h"

namespace nurlo::ui {
namespace {

double worst(const ButtonLook& look) {
  double ratio = 21;
  for (Rgb ground : look.grounds) ratio = std::min(ratio, contrastRatio(look.ink, ground));
  return ratio;
}

TEST(Contrast, RatiosFollowTheGuidelinesFormula) {
  EXPECT_NEAR(contrastRatio(Rgb{0, 0, 0, 1}, Rgb{1, 1, 1, 1}), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(Rgb::fromHex(0x777777), Rgb::fromHex(0x777777)), 1.0, 1e-9);
  // The dark appearance's Stop as it was drawn: white on its red.
  EXPECT_NEAR(contrastRatio(Rgb{1, 1, 1, 1}, DeckTheme(ColorScheme::dark).bad), 2.77, 0.01);
  // A shade is taken only as far as it must go.
  const Rgb ground = Rgb::fromHex(0xF7F1E8);
  const Rgb ink = readableOn(Rgb::fromHex(0x0FA8CF), {ground});
  EXPECT_GE(contrastRatio(ink, ground), kTextContrast);
  EXPECT_LT(contrastRatio(ink, ground), kTextContrast + 0.3);
  EXPECT_EQ(readableOn(Rgb::fromHex(0x1C1630), {ground}), Rgb::fromHex(0x1C1630));
}

// Every title of every button style reads at 4.5:1 on what lies behind it,
// in both appearances and with each tint Live's buttons take; a disabled
// deck button shows no fill and the tertiary text.
TEST(ButtonLookTest, EveryTitleReadsOnItsGroundInBothAppearances) {
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const DeckTheme theme(scheme);
    for (ButtonStyle style : kAllButtonStyles) {
      for (Rgb tint : {theme.good, theme.warn, theme.bad, theme.accent}) {
        const ButtonLook look = buttonLook(style, theme, tint);
        const std::string where = std::string(theme.isDark ? "dark" : "light") + " style " +
                                  std::to_string(static_cast<int>(style));
        ASSERT_FALSE(look.grounds.empty()) << where;
        EXPECT_GE(worst(look), kTextContrast) << where;
      }
    }
    const ButtonLook off = buttonLook(ButtonStyle::glassProminent, theme, theme.good, false);
    EXPECT_FALSE(off.fill.has_value());
    EXPECT_EQ(off.ink, theme.textTertiary);
    EXPECT_TRUE(buttonLook(ButtonStyle::glassProminent, theme, theme.good).fill.has_value());
  }
}

// The focus ring marks its control at 3:1 on every ground of the window.
TEST(Contrast, TheFocusRingShowsOnEveryGround) {
  for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const DeckTheme theme(scheme);
    const Rgb ring = focusRingColor(theme);
    for (int layers = 0; layers <= 2; ++layers) {
      const Grounds grounds = deckGrounds(theme, layers);
      EXPECT_GE(contrastRatio(ring, grounds.top), kMarkContrast) << layers;
      EXPECT_GE(contrastRatio(ring, grounds.bottom), kMarkContrast) << layers;
    }
    for (Rgb ground : {theme.panel, theme.card, theme.chip}) EXPECT_GE(contrastRatio(ring, ground), kMarkContrast);
  }
}

}  // namespace
}  // namespace nurlo::ui

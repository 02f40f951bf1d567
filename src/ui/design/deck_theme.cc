/*
 * Fills the palette from pairs of light and dark hex values, choosing one side of each pair by the
 * scheme. Tones map onto colours already chosen, so they follow the appearance without a test of
 * their own.
 */
#include "ui/design/deck_theme.h"

#include <utility>

namespace nurlo::ui {

// The other initialisers read isDark, so it has to stay the first member declared; members are
// initialised in declaration order, not in the order written here.
DeckTheme::DeckTheme(ColorScheme scheme)
    : isDark(scheme == ColorScheme::dark),
      windowTop(pick(0xF3EEE6, 0x1C1830, isDark)),
      windowBottom(pick(0xE6E0D6, 0x08070D, isDark)),
      panel(pick(0xFFFBF5, 0x141022, isDark)),
      panelStroke(pick(0xD9D0C4, 0x2A243C, isDark)),
      card(pick(0xF7F1E8, 0x1A1628, isDark)),
      cardStroke(pick(0xE4DACE, 0x322C44, isDark)),
      textPrimary(pick(0x1C1630, 0xF4F0FF, isDark)),
      textSecondary(pick(0x6B6478, 0xA39BB8, isDark)),
      textTertiary(pick(0x9A93A6, 0x6F688A, isDark)),
      accent(pick(0x0FA8CF, 0x4ADEFF, isDark)),
      chip(pick(0xEFE8DC, 0x241E34, isDark)),
      good(pick(0x1F9D55, 0x4ADE80, isDark)),
      warn(pick(0xC27803, 0xFBBF24, isDark)),
      bad(pick(0xDC2626, 0xF87171, isDark)),
      violet(pick(0x7C3AED, 0xC4B5FD, isDark)) {}

Rgb DeckTheme::pick(uint32_t light, uint32_t dark, bool isDark) { return Rgb::fromHex(isDark ? dark : light); }

Rgb DeckTheme::tint(AgentStatusTone tone) const {
  switch (tone) {
    case AgentStatusTone::neutral: return textSecondary;
    case AgentStatusTone::good: return good;
    case AgentStatusTone::warn: return warn;
    case AgentStatusTone::live: return accent;
  }
  // A new tone needs a case above, as reaching this point is undefined.
  std::unreachable();
}

}  // namespace nurlo::ui

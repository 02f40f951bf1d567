// The kit's button styles and the colours each draws its title in, in
// either appearance: every enabled title reads at 4.5:1 on what lies behind
// it (a theme colour that does not is taken darker, or lighter on dark, just
// as far as it must); a disabled deck button loses its fill and its tint, so
// it reads as off.
#pragma once

#include <optional>
#include <vector>

#include "ui/design/deck_theme.h"
#include "ui/design/rgb.h"

namespace nurlo::ui {

enum class ButtonStyle {
  bordered,        // a standard push button: the system's primary text on the card colour
  link,            // a title alone on the window's backdrop, in the accent: a card's grants, a permission's settings
  panelAction,     // a panel header's button: the theme's accent on the card colour
  glass,           // a deck button on glass in a glass panel, in its tint: Live's Pause
  glassProminent,  // a deck button filled with its tint: Live's Start and Stop
  tab,             // a tab bar button, not selected: secondary text at 0.78 on the bar's glass
  tabSelected,     // the selected tab: primary text on its pill
  quiet,           // a flat secondary action in tertiary text on glass: Flows' "Delete flow"
  destructive,     // a destructive title on the card colour: "Delete account…"
};

inline constexpr ButtonStyle kAllButtonStyles[] = {
    ButtonStyle::bordered,       ButtonStyle::link, ButtonStyle::panelAction, ButtonStyle::glass,
    ButtonStyle::glassProminent, ButtonStyle::tab,  ButtonStyle::tabSelected, ButtonStyle::quiet,
    ButtonStyle::destructive};

struct ButtonLook {
  std::optional<Rgb> fill;  // the button's own fill; none: the style's surface
  Rgb ink;                  // the title's (and its symbol's) colour, opaque
  std::vector<Rgb> grounds;  // what the title is read against
};

// `tint` is the glass styles' colour (Live's good, warn or bad).
ButtonLook buttonLook(ButtonStyle style, const DeckTheme& theme, Rgb tint = {}, bool enabled = true);

}  // namespace nurlo::ui

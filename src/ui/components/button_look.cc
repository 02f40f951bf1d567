/*
 * Picks for each style a wanted title colour and the grounds it lies on, then has readableOn fit
 * the colour to those grounds and, last, swaps in the tertiary text when disabled. A case must set
 * both ink and grounds before that shared tail runs. Only a disabled glassProminent returns early,
 * which leaves its fill empty.
 */
#include "ui/components/button_look.h"

#include "ui/components/deck_tab_bar_model.h"
#include "ui/design/contrast.h"
#include "ui/design/system_color.h"

namespace nurlo::ui {

namespace {

// Both colours are passed on so that the title is fitted to the top and the bottom, not just to
// one of them.
std::vector<Rgb> both(Grounds grounds) { return {grounds.top, grounds.bottom}; }

}  // namespace

ButtonLook buttonLook(ButtonStyle style, const DeckTheme& theme, Rgb tint, bool enabled) {
  const bool dark = theme.isDark;
  ButtonLook look;
  switch (style) {
    case ButtonStyle::bordered:
      look.grounds = {theme.card};
      look.ink = systemColor(SystemColor::primary, dark);
      break;
    case ButtonStyle::link:
      look.grounds = both(deckGrounds(theme, 0));
      look.ink = systemColor(SystemColor::accent, dark);
      break;
    case ButtonStyle::panelAction:
      look.grounds = {theme.card};
      look.ink = theme.accent;
      break;
    case ButtonStyle::glass:
      look.grounds = both(deckGrounds(theme, 2));
      look.ink = tint;
      break;
    case ButtonStyle::glassProminent: {
      if (!enabled) {
        // Off: the plain glass, its title in the tertiary text.
        look.grounds = both(deckGrounds(theme, 2));
        look.ink = theme.textTertiary;
        return look;
      }
      // Made opaque so that the contrast below is measured on the tint itself, with nothing
      // showing through.
      look.fill = tint.withOpacity(1);
      look.grounds = {*look.fill};
      // White where it reads on the tint; the theme's darkest text where the
      // tint is light (the dark appearance's tints, the light one's green).
      const Rgb white{1, 1, 1, 1};
      look.ink = contrastRatio(white, *look.fill) >= kTextContrast ? white
                                                                   : (dark ? theme.windowBottom : theme.textPrimary);
      break;
    }
    case ButtonStyle::tab: {
      look.grounds = both(deckGrounds(theme, 2));
      // The ink has to be opaque, so the see-through text is flattened onto the top ground first;
      // readableOn then takes the bottom one into account too.
      look.ink = over(theme.textSecondary.withOpacity(tabButtonLook(false).opacity), look.grounds.front());
      break;
    }
    case ButtonStyle::tabSelected: {
      const Grounds bar = deckGrounds(theme, 2);
      const Rgb pill = theme.chip.withOpacity(0.9);
      // The pill lets a little of the bar through, so its top and bottom differ and both count as
      // grounds.
      look.grounds = {over(pill, bar.top), over(pill, bar.bottom)};
      look.ink = theme.textPrimary;
      break;
    }
    case ButtonStyle::quiet:
      look.grounds = both(deckGrounds(theme, 1));
      look.ink = theme.textTertiary;
      break;
    case ButtonStyle::destructive:
      look.grounds = {theme.card};
      look.ink = systemColor(SystemColor::red, dark);
      break;
  }
  look.ink = readableOn(look.ink, look.grounds);
  // Comes after readableOn, so the tertiary text is used as the theme gives it.
  if (!enabled) look.ink = theme.textTertiary;
  return look;
}

}  // namespace nurlo::ui

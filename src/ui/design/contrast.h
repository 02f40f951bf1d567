// How well one colour reads on another: the relative luminance and the
// contrast ratio of the web's accessibility guidelines (WCAG 2), what a
// translucent colour shows over a ground, and the nearest shade of a colour
// that reaches a wanted ratio.
#pragma once

#include <initializer_list>
#include <span>

#include "ui/design/deck_theme.h"
#include "ui/design/rgb.h"

namespace nurlo::ui {

// The least ratio for text, and for what marks a control (a focus ring).
inline constexpr double kTextContrast = 4.5;
inline constexpr double kMarkContrast = 3.0;

// Of the colour's opaque components.
double relativeLuminance(Rgb color);
// From 1 (the same) to 21 (black on white), whichever is lighter.
double contrastRatio(Rgb a, Rgb b);
// The opaque colour `color` shows over `ground` at its opacity.
Rgb over(Rgb color, Rgb ground);

// `ink` when it reaches `ratio` on every ground; otherwise `ink` mixed in
// small steps towards black (on light grounds) or white (on dark ones) up to
// the first mix that does. Opaque.
Rgb readableOn(Rgb ink, std::span<const Rgb> grounds, double ratio = kTextContrast);
inline Rgb readableOn(Rgb ink, std::initializer_list<Rgb> grounds, double ratio = kTextContrast) {
  return readableOn(ink, std::span<const Rgb>(grounds.begin(), grounds.size()), ratio);
}

// What the deck's glass shows, `layers` of it over the backdrop, at the
// backdrop's two ends (its top-leading and bottom-trailing colours).
struct Grounds {
  Rgb top;
  Rgb bottom;
};
Grounds deckGrounds(const DeckTheme& theme, int layers);

// The edge of a field one types into: the theme's card stroke, taken as far
// as it must to mark the field at 3:1 on every ground of the deck a field
// stands on (the backdrop and one or two layers of glass) and on its own
// fill.
Rgb fieldEdgeColor(const DeckTheme& theme);

// The ring around the control with the keyboard focus: the desktop's accent,
// which reads at 3:1 on every ground of either appearance.
Rgb focusRingColor(const DeckTheme& theme);

}  // namespace nurlo::ui

// Light or dark appearance of a widget, read from its palette the way the
// desktop's semantic colours follow it; the palettes tests and the main
// window set for either; and the look the application gives every window.
#pragma once

#include <QPalette>

#include "ui/design/deck_theme.h"

class QWidget;

namespace nurlo::ui {

ColorScheme colorScheme(const QWidget& widget);
// The appearance a palette stands for: dark when its window colour is.
ColorScheme schemeOf(const QPalette& palette);
QPalette paletteFor(ColorScheme scheme);

// The application's look in that appearance: the Fusion style, the kit's
// body font and the deck's palette, so every window it opens (the main
// window, its sheets, alerts, the onboarding) shares one set of colours;
// and the ring around whichever control has the keyboard focus.
// The application calls it once with the desktop's appearance; the render
// program and the tests call it for the appearance they draw.
void applyAppearance(ColorScheme scheme);

}  // namespace nurlo::ui

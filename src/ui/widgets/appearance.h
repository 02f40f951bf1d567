// Light or dark appearance of a widget, read from its palette the way the
// desktop's semantic colours follow it; and the palettes tests and the main
// window set for either.
#pragma once

#include <QPalette>

#include "ui/design/deck_theme.h"

class QWidget;

namespace nurlo::ui {

ColorScheme colorScheme(const QWidget& widget);
QPalette paletteFor(ColorScheme scheme);

}  // namespace nurlo::ui

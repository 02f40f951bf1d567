#include "ui/design/surface_style.h"

namespace nurlo::ui {

namespace {
// Asked at every use, as the look could change with the system; no system
// this builds for offers the glass material.
bool glassAvailable() { return false; }
}  // namespace

SurfaceStyle currentSurfaceStyle() { return glassAvailable() ? SurfaceStyle::glass : SurfaceStyle::translucent; }

DeckButtonStyle deckButtonStyle(bool prominent) {
  if (!glassAvailable()) return DeckButtonStyle::bordered;
  return prominent ? DeckButtonStyle::glassProminent : DeckButtonStyle::glass;
}

}  // namespace nurlo::ui

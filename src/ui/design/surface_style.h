// How deck surfaces and their buttons look on the running system. The glass
// material of the newest desktop releases has no counterpart here, so the
// run-time test always answers the earlier look: a translucent fill with a
// hairline over the backdrop, and bordered buttons.
#pragma once

namespace nurlo::ui {

enum class SurfaceStyle { glass, translucent };
enum class DeckButtonStyle { glass, glassProminent, bordered };

SurfaceStyle currentSurfaceStyle();
DeckButtonStyle deckButtonStyle(bool prominent);

}  // namespace nurlo::ui

// The emergency stop's chord on the application's own display. The
// application serves and owns an X display: there it grabs
// Control-Option-Shift-Escape on the display's root window, so the chord
// trips the stop whichever window has the focus.
#pragma once

namespace nurlo::AppStopChord {

// Starts watching the X display that DISPLAY names, for the life of the
// process. Without one (no display, or Wayland alone) nothing is watched;
// when the display refuses the grab, one line says why.
void install();

}  // namespace nurlo::AppStopChord

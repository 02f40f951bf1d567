// Raising a top-level window with the keyboard, as a card needs whenever it
// is shown or brought back: where no window manager keeps a dialog above its
// parent, nothing else puts it there.
#pragma once

class QWidget;

namespace nurlo::ui {

// Raises the shown window and activates it. On X it also takes the focus at
// the display's current time (once it is on screen, for a window just
// shown): Qt's own request carries the time of the last event it saw, which
// the display ignores once another client has taken the focus since.
void raiseWithKeyboard(QWidget* window);

}  // namespace nurlo::ui

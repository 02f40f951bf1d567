// Raising a top-level window with the keyboard, as a card needs whenever it
// is shown or brought back, and giving the keyboard back when a window
// closes: where no window manager keeps a dialog above its parent, or hands
// the focus on when a window goes, nothing else does either.
#pragma once

#include <vector>

class QWidget;

namespace nurlo::ui {

// Raises the shown window above the others; nothing where there is no
// display to show it on. The window kept on top (below) is raised again over
// it.
void raise(QWidget* window);

// Keeps the window above every other window of the application, whatever
// the window manager, or where there is none: whenever the application
// shows or raises another window while this one is shown, this one is
// raised over it, with the keyboard, once that window is on the screen. One
// window at a time; the last one given.
void keepOnTop(QWidget* window);

// Raises the shown window and gives it the keyboard.
void raiseWithKeyboard(QWidget* window);

// Activates the shown window. On X it also takes the focus at the display's
// current time (once it is on screen, for a window just shown): Qt's own
// request carries the time of the last event it saw, which the display
// ignores once another client has taken the focus since.
void giveKeyboard(QWidget* window);

// Whether a window on the screen that another program made has the keyboard
// now: a person at work there, whom a window coming up must not take it
// from (on a Mac the system declines such an activation). False where the
// display cannot tell, and where no window, or one of the application's,
// has it.
bool keyboardWithAnotherProgram();

// Asks for the person's attention to the shown window, which did not take
// the keyboard: the window manager's urgency and "demands attention" marks
// (a task bar draws them), until it is active; nothing where there is no
// display to show it on.
void askAttention(QWidget* window);
// The window is active: the marks go.
void attentionGiven(QWidget* window);

// Gives the keyboard to the application's shown window now on top, and in
// it to the control that had it before, as a window that closes must:
// where no window manager hands the focus on, it would stay with no window.
void giveKeyboardBack();

// Whether no other window lies over the shown window's middle or over half
// of it or more; true where the display cannot tell.
bool uncovered(QWidget* window);

// The application's shown windows (popups aside), the one on top first; in
// no particular order where the display cannot tell.
std::vector<QWidget*> shownWindowsTopDown();

// The application's shown windows above that one, from the lowest up; none
// where the display cannot tell.
std::vector<QWidget*> shownAbove(QWidget* window);

// Brings a minimized window back on the screen as it was before; nothing
// for one that is not minimized.
void restoreMinimized(QWidget* window);

// Whether a window manager runs on the display; false where there is none
// to tell.
bool windowManaged();

// Has a window manager keep the shown window above its shown owner, however
// the owner comes up (a click, Alt+Tab, the application's own raise).
void keepAbove(QWidget* window, QWidget* owner);

}  // namespace nurlo::ui

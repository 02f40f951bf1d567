// Giving a window of an X display the keyboard. A client asks for the focus
// with the time of the last event it saw, and the display ignores a request
// older than its last change of focus: once another client took the focus,
// a window brought back without an event of its own (by a screen reader's
// press, or a question arriving) would stay without the keyboard.
#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace nurlo::XWindowFocus {

// Gives the mapped window the focus at the display's current time, through
// the connection that made it, so the request follows the window's own; and
// asks a window manager, if one runs, to activate it as a user's action.
// Does nothing when libxcb cannot be loaded.
void give(xcb_connection_t* connection, uint32_t window);

// Who has the display's keyboard now.
enum class Holder {
  // No window a person types in: none, the pointer's, the root, or one not
  // on the screen (a window manager's own holder when no window is active).
  nobody,
  // A window this connection made.
  thisClient,
  // A window on the screen that another program made.
  anotherClient,
};

// Nothing when libxcb cannot be loaded or the display does not answer.
std::optional<Holder> holder(xcb_connection_t* connection);

}  // namespace nurlo::XWindowFocus

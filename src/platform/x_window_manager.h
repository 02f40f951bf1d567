// What an X display's window manager, if one runs, knows of the
// application's windows. Where none runs, nothing keeps one window above
// another or takes the keyboard from a window that went under another: the
// application does that itself, and must know when it is on its own.
#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace nurlo::XWindowManager {

// Whether a window manager manages the display's first screen (it owns the
// screen's WM_S0 selection). False when libxcb cannot be loaded.
bool running(xcb_connection_t* connection);

// Tells a window manager that the window belongs to its owner
// (WM_TRANSIENT_FOR), which it then keeps above the owner however the owner
// is raised. The display forgets it when the window is mapped anew by a
// toolkit that clears it, so it is set each time the window shows.
void setOwner(xcb_connection_t* connection, uint32_t window, uint32_t owner);

// Sets or clears the window's urgency (WM_HINTS' urgency flag), by which a
// window manager and a task bar draw a person's eye to a window that wants
// them without its taking the keyboard; the rest of its hints stay.
void setUrgent(xcb_connection_t* connection, uint32_t window, bool urgent);

}  // namespace nurlo::XWindowManager

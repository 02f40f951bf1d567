// Whether a pointer button is down on an X display now, by the display's
// own account: the application's picture of it, built from the events it has
// taken, is late by whatever it has not taken yet.
#pragma once

#include <optional>

struct xcb_connection_t;

namespace nurlo::XPointerButtons {

// Whether the first (left) button is down, asked of the display through the
// connection; nothing when it cannot be asked (no libxcb, no connection, no
// answer).
std::optional<bool> firstDown(xcb_connection_t* connection);

}  // namespace nurlo::XPointerButtons

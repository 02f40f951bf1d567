// Where windows of an X display lie in its stack. With no window manager the
// display's order is the only truth of what is on top: a window raised by
// another client buries one that still holds the keyboard, and nothing tells
// the window so.
#pragma once

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace nurlo::XWindowStacking {

// Those windows from the top of the stack down, each placed by the window the
// display stacks (its frame, where a window manager frames it); a window the
// display does not know is left out. Empty when libxcb cannot be loaded.
std::vector<uint32_t> topDown(xcb_connection_t* connection, const std::vector<uint32_t>& windows);

// Whether another mapped window lies above the window and over its middle
// or over half of it or more. Menus and tooltips, which the display maps
// unmanaged over what they belong to, do not count, nor does a panel along
// the screen's edge that a tall window reaches under. False when it cannot
// be known.
bool covered(xcb_connection_t* connection, uint32_t window);

}  // namespace nurlo::XWindowStacking

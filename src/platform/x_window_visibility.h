// Whether an X window can be seen at all. The display tells a client that
// asks when a window of its becomes wholly covered and when it shows again,
// but the toolkit does not ask: the window stays "exposed" to it under any
// other window, and whatever animates in it goes on drawing unseen.
#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace nurlo::XWindowVisibility {

// Asks the display, on the connection that made the window, to report its
// changes of visibility too, keeping every event already asked for. Does
// nothing when libxcb cannot be loaded.
void watch(xcb_connection_t* connection, uint32_t window);

struct Change {
  uint32_t window = 0;
  bool whollyCovered = false;
};

// The change an event of the display reports, when it is one of visibility.
std::optional<Change> change(const void* event);

}  // namespace nurlo::XWindowVisibility

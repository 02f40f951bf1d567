/*
 * Turns on visibility events for a window with watch(), after which change() picks them out of the
 * connection's events and reduces each to covered or not.
 */
#include "platform/x_window_visibility.h"

#include <cstdlib>

#include "support/xcb_library.h"

namespace nurlo::XWindowVisibility {

void watch(xcb_connection_t* connection, uint32_t window) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return;
  auto* attributes =
      xcb->get_window_attributes_reply(connection, xcb->get_window_attributes(connection, window), nullptr);
  if (!attributes) return;
  // Setting the mask replaces this client's whole selection on the window, so the new bit is added
  // to what it had.
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  const bool asked = mask == attributes->your_event_mask;
  std::free(attributes);
  if (asked) return;
  xcb->change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
  xcb->flush(connection);
}

std::optional<Change> change(const void* event) {
  const auto* generic = static_cast<const xcb_generic_event_t*>(event);
  // Clears the mark of an event sent by a client, so such an event counts too; event must not be
  // null.
  if ((generic->response_type & ~0x80) != XCB_VISIBILITY_NOTIFY) return std::nullopt;
  const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(event);
  return Change{visibility->window, visibility->state == XCB_VISIBILITY_FULLY_OBSCURED};
}

}  // namespace nurlo::XWindowVisibility

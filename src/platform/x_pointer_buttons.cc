/*
 * Asks the display for the pointer's state on its first screen's root and waits for the reply, so
 * each call costs a round trip; the reply is freed here.
 */
#include "platform/x_pointer_buttons.h"

#include <cstdlib>

#include "support/xcb_library.h"

namespace nurlo::XPointerButtons {

std::optional<bool> firstDown(xcb_connection_t* connection) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return std::nullopt;
  const xcb_window_t root = xcb->setup_roots_iterator(xcb->get_setup(connection)).data->root;
  auto* reply = xcb->query_pointer_reply(connection, xcb->query_pointer(connection, root), nullptr);
  if (!reply) return std::nullopt;
  const bool down = (reply->mask & XCB_BUTTON_MASK_1) != 0;
  std::free(reply);
  return down;
}

}  // namespace nurlo::XPointerButtons

#include "platform/x_window_focus.h"

#include "support/xcb_library.h"

namespace nurlo::XWindowFocus {

void give(xcb_connection_t* connection, uint32_t window) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return;
  xcb->set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  xcb->flush(connection);
}

}  // namespace nurlo::XWindowFocus

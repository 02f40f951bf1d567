#include "platform/x_window_focus.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "support/xcb_library.h"

namespace nurlo::XWindowFocus {

namespace {

// Atoms keep their number for the life of the display, and the application
// has the one display.
std::atomic<uint32_t> activeWindowAtom{0};

uint32_t activeWindow(const XcbLibrary& xcb, xcb_connection_t* connection) {
  if (uint32_t known = activeWindowAtom.load()) return known;
  constexpr const char* name = "_NET_ACTIVE_WINDOW";
  auto* reply = xcb.intern_atom_reply(
      connection, xcb.intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return 0;
  const uint32_t atom = reply->atom;
  std::free(reply);
  activeWindowAtom = atom;
  return atom;
}

}  // namespace

void give(xcb_connection_t* connection, uint32_t window) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return;
  xcb->set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
  // A window manager that keeps windows from taking the focus out of turn
  // hands it on when asked as a user's pager asks (source 2), with the
  // window raised; with none, nobody hears the request.
  if (uint32_t atom = activeWindow(*xcb, connection)) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom;
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_window_t root = xcb->setup_roots_iterator(xcb->get_setup(connection)).data->root;
    xcb->send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&message));
  }
  xcb->flush(connection);
}

std::optional<Holder> holder(xcb_connection_t* connection) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return std::nullopt;
  auto* focus = xcb->get_input_focus_reply(connection, xcb->get_input_focus(connection), nullptr);
  if (!focus) return std::nullopt;
  const uint32_t window = focus->focus;
  std::free(focus);
  const xcb_setup_t* setup = xcb->get_setup(connection);
  const xcb_window_t root = xcb->setup_roots_iterator(setup).data->root;
  if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root) return Holder::nobody;
  // Every id a client makes lies in the range the display gave its
  // connection.
  if ((window & ~setup->resource_id_mask) == setup->resource_id_base) return Holder::thisClient;
  auto* attributes =
      xcb->get_window_attributes_reply(connection, xcb->get_window_attributes(connection, window), nullptr);
  if (!attributes) return Holder::nobody;  // gone since
  const bool shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attributes);
  return shown ? Holder::anotherClient : Holder::nobody;
}

}  // namespace nurlo::XWindowFocus

#include "support/xcb_library.h"

#include "support/system_library.h"

namespace nurlo {

const std::expected<XcbLibrary, std::string>& XcbLibrary::shared() {
  static const std::expected<XcbLibrary, std::string> loaded =
      SystemLibrary::load<XcbLibrary>("libxcb.so.1", [](SymbolBinder& bind, XcbLibrary& xcb) {
        bind(xcb.allow_events, "xcb_allow_events");
        bind(xcb.connect, "xcb_connect");
        bind(xcb.connection_has_error, "xcb_connection_has_error");
        bind(xcb.disconnect, "xcb_disconnect");
        bind(xcb.flush, "xcb_flush");
        bind(xcb.get_file_descriptor, "xcb_get_file_descriptor");
        bind(xcb.get_keyboard_mapping, "xcb_get_keyboard_mapping");
        bind(xcb.get_keyboard_mapping_keysyms, "xcb_get_keyboard_mapping_keysyms");
        bind(xcb.get_keyboard_mapping_keysyms_length, "xcb_get_keyboard_mapping_keysyms_length");
        bind(xcb.get_keyboard_mapping_reply, "xcb_get_keyboard_mapping_reply");
        bind(xcb.get_setup, "xcb_get_setup");
        bind(xcb.grab_key_checked, "xcb_grab_key_checked");
        bind(xcb.poll_for_event, "xcb_poll_for_event");
        bind(xcb.request_check, "xcb_request_check");
        bind(xcb.screen_next, "xcb_screen_next");
        bind(xcb.set_input_focus, "xcb_set_input_focus");
        bind(xcb.setup_roots_iterator, "xcb_setup_roots_iterator");
      });
  return loaded;
}

}  // namespace nurlo

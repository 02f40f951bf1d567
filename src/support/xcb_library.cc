/*
 * Looks up libxcb's functions by name at run time and keeps their addresses in one table, so
 * callers reach xcb through pointers. The first call to shared() does the loading; the outcome,
 * table or error text, then stays for the life of the process. Callers must check which of the two
 * they hold before using a member.
 */
#include "support/xcb_library.h"

#include "support/system_library.h"

namespace nurlo {

const std::expected<XcbLibrary, std::string>& XcbLibrary::shared() {
  // A function-local static is initialised once even when several threads arrive together. A
  // failure is kept as well, so later calls return the same error without another try.
  static const std::expected<XcbLibrary, std::string> loaded =
      SystemLibrary::load<XcbLibrary>("libxcb.so.1", [](SymbolBinder& bind, XcbLibrary& xcb) {
        // The compiler cannot tell whether a name and a member belong together; a mismatched pair
        // would call one function through another's type.
        bind(xcb.allow_events, "xcb_allow_events");
        bind(xcb.change_property, "xcb_change_property");
        bind(xcb.change_window_attributes, "xcb_change_window_attributes");
        bind(xcb.connect, "xcb_connect");
        bind(xcb.connection_has_error, "xcb_connection_has_error");
        bind(xcb.disconnect, "xcb_disconnect");
        bind(xcb.flush, "xcb_flush");
        bind(xcb.get_file_descriptor, "xcb_get_file_descriptor");
        bind(xcb.get_geometry, "xcb_get_geometry");
        // A _reply function takes the cookie its request returned and waits for the server's
        // answer, which the caller must free.
        bind(xcb.get_geometry_reply, "xcb_get_geometry_reply");
        bind(xcb.get_input_focus, "xcb_get_input_focus");
        bind(xcb.get_input_focus_reply, "xcb_get_input_focus_reply");
        bind(xcb.get_keyboard_mapping, "xcb_get_keyboard_mapping");
        // The keysyms pointer leads into the reply, so it is valid only until that reply is freed.
        bind(xcb.get_keyboard_mapping_keysyms, "xcb_get_keyboard_mapping_keysyms");
        bind(xcb.get_keyboard_mapping_keysyms_length, "xcb_get_keyboard_mapping_keysyms_length");
        bind(xcb.get_keyboard_mapping_reply, "xcb_get_keyboard_mapping_reply");
        bind(xcb.get_property, "xcb_get_property");
        bind(xcb.get_property_reply, "xcb_get_property_reply");
        bind(xcb.get_property_value, "xcb_get_property_value");
        bind(xcb.get_property_value_length, "xcb_get_property_value_length");
        bind(xcb.get_selection_owner, "xcb_get_selection_owner");
        bind(xcb.get_selection_owner_reply, "xcb_get_selection_owner_reply");
        bind(xcb.get_setup, "xcb_get_setup");
        bind(xcb.get_window_attributes, "xcb_get_window_attributes");
        bind(xcb.get_window_attributes_reply, "xcb_get_window_attributes_reply");
        bind(xcb.grab_key_checked, "xcb_grab_key_checked");
        bind(xcb.intern_atom, "xcb_intern_atom");
        bind(xcb.intern_atom_reply, "xcb_intern_atom_reply");
        bind(xcb.poll_for_event, "xcb_poll_for_event");
        bind(xcb.query_pointer, "xcb_query_pointer");
        bind(xcb.query_pointer_reply, "xcb_query_pointer_reply");
        bind(xcb.query_tree, "xcb_query_tree");
        bind(xcb.query_tree_children, "xcb_query_tree_children");
        bind(xcb.query_tree_children_length, "xcb_query_tree_children_length");
        bind(xcb.query_tree_reply, "xcb_query_tree_reply");
        // Collects the error of a checked request such as grab_key_checked.
        bind(xcb.request_check, "xcb_request_check");
        bind(xcb.screen_next, "xcb_screen_next");
        bind(xcb.send_event, "xcb_send_event");
        bind(xcb.set_input_focus, "xcb_set_input_focus");
        bind(xcb.setup_roots_iterator, "xcb_setup_roots_iterator");
      });
  return loaded;
}

}  // namespace nurlo

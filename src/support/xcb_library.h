// libxcb, loaded on first use: the functions the application calls on its X
// display (its watch of the emergency stop's chord, the keyboard given to a
// window), as a table. A worker, which has no display of its own, never
// maps it.
#pragma once

#include <xcb/xcb.h>

#include <expected>
#include <string>

namespace nurlo {

// Named after the xcb functions without their `xcb_` prefix; add a member
// (and its line in the .cc) for each further function a caller needs.
struct XcbLibrary {
  decltype(&::xcb_allow_events) allow_events;
  decltype(&::xcb_change_property) change_property;
  decltype(&::xcb_change_window_attributes) change_window_attributes;
  decltype(&::xcb_connect) connect;
  decltype(&::xcb_connection_has_error) connection_has_error;
  decltype(&::xcb_disconnect) disconnect;
  decltype(&::xcb_flush) flush;
  decltype(&::xcb_get_file_descriptor) get_file_descriptor;
  decltype(&::xcb_get_geometry) get_geometry;
  decltype(&::xcb_get_geometry_reply) get_geometry_reply;
  decltype(&::xcb_get_input_focus) get_input_focus;
  decltype(&::xcb_get_input_focus_reply) get_input_focus_reply;
  decltype(&::xcb_get_keyboard_mapping) get_keyboard_mapping;
  decltype(&::xcb_get_keyboard_mapping_keysyms) get_keyboard_mapping_keysyms;
  decltype(&::xcb_get_keyboard_mapping_keysyms_length) get_keyboard_mapping_keysyms_length;
  decltype(&::xcb_get_keyboard_mapping_reply) get_keyboard_mapping_reply;
  decltype(&::xcb_get_property) get_property;
  decltype(&::xcb_get_property_reply) get_property_reply;
  decltype(&::xcb_get_property_value) get_property_value;
  decltype(&::xcb_get_property_value_length) get_property_value_length;
  decltype(&::xcb_get_selection_owner) get_selection_owner;
  decltype(&::xcb_get_selection_owner_reply) get_selection_owner_reply;
  decltype(&::xcb_get_setup) get_setup;
  decltype(&::xcb_get_window_attributes) get_window_attributes;
  decltype(&::xcb_get_window_attributes_reply) get_window_attributes_reply;
  decltype(&::xcb_grab_key_checked) grab_key_checked;
  decltype(&::xcb_intern_atom) intern_atom;
  decltype(&::xcb_intern_atom_reply) intern_atom_reply;
  decltype(&::xcb_poll_for_event) poll_for_event;
  decltype(&::xcb_query_pointer) query_pointer;
  decltype(&::xcb_query_pointer_reply) query_pointer_reply;
  decltype(&::xcb_query_tree) query_tree;
  decltype(&::xcb_query_tree_children) query_tree_children;
  decltype(&::xcb_query_tree_children_length) query_tree_children_length;
  decltype(&::xcb_query_tree_reply) query_tree_reply;
  decltype(&::xcb_request_check) request_check;
  decltype(&::xcb_screen_next) screen_next;
  decltype(&::xcb_send_event) send_event;
  decltype(&::xcb_set_input_focus) set_input_focus;
  decltype(&::xcb_setup_roots_iterator) setup_roots_iterator;

  // The loaded table, or why libxcb could not be loaded; loads on the first
  // call, from any thread.
  static const std::expected<XcbLibrary, std::string>& shared();
};

}  // namespace nurlo

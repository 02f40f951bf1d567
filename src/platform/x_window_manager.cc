/*
 * Talks to the display about window management through libxcb: running() reads who owns a
 * selection, while setOwner() and setUrgent() write properties on a window and flush, so the
 * requests leave at once. The functions keep no state between calls, and each does nothing, or
 * answers false, without libxcb or a connection.
 */
#include "platform/x_window_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/xcb_library.h"

namespace nurlo::XWindowManager {

namespace {

// Makes the atom if the display has none of that name yet (only-if-exists is 0), so 0 here means
// the request failed.
uint32_t atom(const XcbLibrary& xcb, xcb_connection_t* connection, const char* name) {
  auto* reply = xcb.intern_atom_reply(
      connection, xcb.intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return 0;
  const uint32_t found = reply->atom;
  std::free(reply);
  return found;
}

}  // namespace

bool running(xcb_connection_t* connection) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return false;
  const uint32_t selection = atom(*xcb, connection, "WM_S0");
  if (selection == 0) return false;
  auto* reply = xcb->get_selection_owner_reply(connection, xcb->get_selection_owner(connection, selection), nullptr);
  if (!reply) return false;
  const bool owned = reply->owner != XCB_NONE;
  std::free(reply);
  return owned;
}

void setOwner(xcb_connection_t* connection, uint32_t window, uint32_t owner) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return;
  xcb->change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                       &owner);
  xcb->flush(connection);
}

void setUrgent(xcb_connection_t* connection, uint32_t window, bool urgent) {
  const auto& xcb = XcbLibrary::shared();
  if (!xcb || !connection) return;
  // WM_HINTS: nine 32-bit fields, the first its flags; the urgency flag is
  // bit 8 (ICCCM 4.1.2.4).
  constexpr uint32_t kFields = 9;
  constexpr uint32_t kUrgency = 1u << 8;
  // Zeros stand in for fields the window has not set: a property of eight fields fills 32 of the
  // 36 bytes and leaves the last field zero.
  uint32_t hints[kFields] = {};
  auto* reply = xcb->get_property_reply(
      connection, xcb->get_property(connection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kFields), nullptr);
  if (reply) {
    const int length = xcb->get_property_value_length(reply);
    if (reply->format == 32 && length > 0) {
      std::memcpy(hints, xcb->get_property_value(reply), std::min<size_t>(static_cast<size_t>(length), sizeof hints));
    }
    std::free(reply);
  }
  // With no property yet the flags stay 0, so clearing writes nothing, while setting writes 256.
  const uint32_t flags = urgent ? hints[0] | kUrgency : hints[0] & ~kUrgency;
  if (reply && flags == hints[0]) return;
  hints[0] = flags;
  xcb->change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kFields,
                       hints);
  xcb->flush(connection);
}

}  // namespace nurlo::XWindowManager

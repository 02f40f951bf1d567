#include "platform/x_server_time.h"

#include <xcb/xcb.h>

namespace nurlo::XServerTime {

std::optional<std::uint32_t> stampOf(const void* xcbEvent) {
  if (!xcbEvent) return std::nullopt;
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  // The top bit marks an event sent by another client, whose stamp is that
  // client's word, not the display's.
  if (event->response_type != XCB_PROPERTY_NOTIFY) return std::nullopt;
  const auto time = static_cast<const xcb_property_notify_event_t*>(xcbEvent)->time;
  if (time == XCB_CURRENT_TIME) return std::nullopt;
  return time;
}

}  // namespace nurlo::XServerTime

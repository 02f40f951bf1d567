// The display's own clock, read off the events it stamps that are no input:
// an application that has had no key or click yet still hears of its
// windows' properties changing, each change stamped when the display made it.
#pragma once

#include <cstdint>
#include <optional>

namespace nurlo::XServerTime {

// The display's time (milliseconds) on an xcb event that carries one and is
// no input event: a property's change. Nothing for any other event.
std::optional<std::uint32_t> stampOf(const void* xcbEvent);

}  // namespace nurlo::XServerTime

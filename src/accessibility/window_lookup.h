// The live window behind an id that inspect_application or windows_list
// handed out. The registry gives ids to every element, so an id alone does
// not say it names a window: a button's id would otherwise be "moved" or
// "closed" (pressed) and reported as done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/ax_element.h"

namespace nurlo {

// The window, or a sentence for the client: the registry's explanation of an
// absent, unknown or stale id, or what the element is when it is no window.
std::variant<AXElement, std::string> lookUpWindow(std::optional<int64_t> windowId);

}  // namespace nurlo

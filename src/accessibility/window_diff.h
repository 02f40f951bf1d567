// The body of diff_window: what appeared in and disappeared from a window
// since its last baseline, which the call then replaces.
#pragma once

#include <cstdint>
#include <string>

namespace nurlo {

// The window id is an element id handed out by inspect_application.
std::string diffWindow(int64_t windowId);

}  // namespace nurlo

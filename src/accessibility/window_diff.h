// The body of diff_window: what appeared in and disappeared from a window
// since its last baseline, which the call then replaces.
#pragma once

#include <cstdint>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// The window id is an element id handed out by inspect_application.
ToolText diffWindow(int64_t windowId);

}  // namespace nurlo

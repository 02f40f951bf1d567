// Bringing a registered window to the real front, and checking that its
// application really became frontmost (the system may decline).
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// Raises the window, makes it main, activates its application and checks up
// to 20 times, 50 ms apart, that the application is frontmost. The answer
// says which happened; an unknown or stale id gets the registry's
// explanation. Also the body of windows_focus.
ToolText focusWindow(int64_t windowId, std::stop_token stop = {});

}  // namespace nurlo

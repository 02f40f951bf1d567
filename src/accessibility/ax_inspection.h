// What inspect_application and inspect_window tell a client: the windows of
// an application with their ids, and the interactive elements of a window
// with theirs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// The application by name or bundle identifier (the frontmost one when
// absent or empty): a heading and one line per window, each window
// registered so its id can be used later.
ToolText inspectApplication(const std::optional<std::string>& nameOrBundleId);

// The described rows of the window (or any registered element) with this id,
// or the registry's explanation when the id is stale or unknown.
ToolText inspectWindow(int64_t id);

}  // namespace nurlo

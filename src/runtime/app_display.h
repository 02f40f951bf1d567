// Whether the application has a screen to show its windows on. Without one it
// still serves MCP: Qt is sent to its offscreen platform and the user is told.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nurlo::AppDisplay {

using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// A display exists when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set
// and not empty.
bool available(const Lookup& environment);

// Checks this process's environment; without a display it sets
// QT_QPA_PLATFORM to "offscreen" and writes the one line that says so.
void prepare();

// False once prepare() found no display: the windows exist but nobody sees
// them, so no question can be answered in them.
bool windowsShown();

}  // namespace nurlo::AppDisplay

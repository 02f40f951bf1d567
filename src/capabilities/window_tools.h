// The window tools: list an application's windows, and move, resize,
// minimise or close a window by the id inspect_application handed out.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// inspect_application's answer for the application (the frontmost when absent).
ToolText windowsList(const std::optional<std::string>& app);

// Moves only when both x and y are given, resizes only when both width and
// height are; answers "Updated frame of window N." either way.
ToolText windowsSetFrame(std::optional<int64_t> windowId, std::optional<double> x, std::optional<double> y,
                            std::optional<double> width, std::optional<double> height);

ToolText windowsMinimize(std::optional<int64_t> windowId);

// Presses the window's own close action; failing that, raises the window and
// sends Cmd+W to its process, but only once the window is that process's
// focused window, so the keystroke never closes another one.
ToolText windowsClose(std::optional<int64_t> windowId, std::stop_token stop = {});

}  // namespace nurlo

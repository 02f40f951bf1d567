// The caption the agent cursor shows while a tool call runs, chosen from the
// tool name and the call's arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/types.h"

namespace nurlo {

// None for a tool without a caption (an unknown name). Never fails.
std::optional<std::string> statusLabel(std::string_view tool, const std::optional<mcp::Value>& args);

// A key combination in the platform's key symbols, in the order given:
// {"cmd", "s"} gives "⌘S".
std::string prettyShortcut(const std::vector<std::string>& keys);

}  // namespace nurlo

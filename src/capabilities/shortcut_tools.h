// The Shortcuts tools: list the user's Shortcuts and run one by name, through
// the system's shortcuts command.
#pragma once

#include <optional>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// The command's list, "No Shortcuts found." when it is empty, or
// "Could not list Shortcuts: …" when the command fails.
ToolText shortcutsList();

// "Shortcut \"name\" exited N.\n" and the command's output, whatever N is.
ToolText shortcutsRun(const std::string& name, const std::optional<std::string>& input);

}  // namespace nurlo

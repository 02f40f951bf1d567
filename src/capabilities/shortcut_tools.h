// The Shortcuts tools: list the user's Shortcuts and run one by name, through
// the system's shortcuts command.
#pragma once

#include <optional>
#include <string>

namespace nurlo {

// The command's list, "No Shortcuts found." when it is empty, or
// "Could not list Shortcuts: …" when the command fails.
std::string shortcutsList();

// "Shortcut \"name\" exited N.\n" and the command's output, whatever N is.
std::string shortcutsRun(const std::string& name, const std::optional<std::string>& input);

}  // namespace nurlo

// How a command text runs: through the Z shell or as an AppleScript.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nurlo {

enum class CommandMode { shell, osascript };

// "shell" or "osascript".
std::string commandModeText(CommandMode mode);
// The mode of exactly "shell" or "osascript"; none for any other text.
std::optional<CommandMode> parseCommandMode(std::string_view text);

}  // namespace nurlo

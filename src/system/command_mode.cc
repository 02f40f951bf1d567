/*
 * Turns a command mode into its text and back; both functions must use the same spellings for the
 * round trip.
 */
#include "system/command_mode.h"

namespace nurlo {

std::string commandModeText(CommandMode mode) { return mode == CommandMode::shell ? "shell" : "osascript"; }

std::optional<CommandMode> parseCommandMode(std::string_view text) {
  if (text == "shell") return CommandMode::shell;
  if (text == "osascript") return CommandMode::osascript;
  return std::nullopt;
}

}  // namespace nurlo

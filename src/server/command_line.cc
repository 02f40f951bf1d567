/*
 * Sorts arguments into one outcome: help or version anywhere wins, then a subcommand in first
 * place, then options.
 */
#include "server/command_line.h"

namespace nurlo {

std::string usageText() { return "Usage: nurlo [options]"; }

Invocation parseInvocation(const std::vector<std::string>& args, const ServerConfig& base) {
  ServerConfig config = base;
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") return {Invocation::Help{usageText()}};
    if (arg == "--version" || arg == "-v") return {Invocation::Version{}};
  }
  if (!args.empty() && args.front() == "reload") return {Invocation::Reload{}};
  if (!args.empty() && args.front() == "uninstall") return {Invocation::Uninstall{}};
  // Later arguments are not examined after a subcommand, so "install x" still installs.
  if (!args.empty() && args.front() == "install") return {Invocation::Install{config}};
  for (const auto& arg : args) {
    // Accepted without changing the configuration; any other argument fails.
    if (arg == "--app-stdio") continue;
    return {Invocation::Failure{"unknown option " + arg}};
  }
  return {Invocation::Serve{config}};
}

}  // namespace nurlo

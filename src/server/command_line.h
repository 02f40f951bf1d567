// The worker's command line: subcommands and options over a base configuration.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "server/server_config.h"

namespace nurlo {

struct Invocation {
  struct Serve { ServerConfig config; };
  struct Install { ServerConfig config; };
  struct Help { std::string text; };
  struct Failure { std::string message; };
  struct Uninstall {};
  struct Reload {};
  struct Version {};
  std::variant<Serve, Install, Help, Failure, Uninstall, Reload, Version> outcome;
};

// Parses the arguments (without the program path) over the base configuration.
Invocation parseInvocation(const std::vector<std::string>& args, const ServerConfig& base);

// The usage text printed by --help.
std::string usageText();

}  // namespace nurlo

// The worker's command line: subcommands and options over a base configuration.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/server_config.h"

namespace nurlo {

struct Invocation {
  struct Serve {
    ServerConfig config;
    // The options given that only HTTP uses, in the order first given, when
    // the server speaks stdio: they change nothing, which the entry says.
    std::vector<std::string> ignoredHTTPOptions;
    // The configuration file the settings were read from: the one --config
    // names, else the one the environment names or the default one.
    std::string configFile;
    // What gave the endpoint: `--endpoint`, or the key in that file.
    std::string endpointSetBy;
    // An HTTP server's --ip-allowlist named no entry: every address may
    // connect, which the entry says.
    bool emptyAllowlistGiven = false;
  };
  struct Install { ServerConfig config; };
  struct Help { std::string text; };
  struct Failure { std::string message; };
  struct Uninstall {};
  struct Reload {};
  struct Version {};
  std::variant<Serve, Install, Help, Failure, Uninstall, Reload, Version> outcome;
};

// Parses the arguments (without the program path) over the base
// configuration. "--config FILE" replaces the base with the defaults, that
// file and the process environment. Writes nothing itself.
Invocation parseInvocation(const std::vector<std::string>& args, const ServerConfig& base);

// Refuses an HTTP set-up that would expose the machine or names an incomplete
// or missing TLS pair; none when the configuration may serve.
std::optional<std::string> validateSettings(const ServerConfig& config);

// The text printed by --help, without a final line feed.
const std::string& usage();

}  // namespace nurlo

#include "config/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "config/endpoint_words.h"
#include "config/ip_allowlist_entry.h"
#include "support/file_io.h"
#include "support/user_paths.h"

namespace nurlo {

namespace {

Invocation failure(std::string message) { return {Invocation::Failure{std::move(message)}}; }

// An optional sign and decimal digits only, within 1...65535.
std::optional<int64_t> portNumber(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

bool isLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

bool existsOnDisk(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

enum class Subcommand { install, uninstall, reload };

// What only an HTTP server reads: given to a stdio one, each was meant for
// a server it is not.
const std::set<std::string> kHTTPOnlyOptions = {"--host",         "--port",         "--endpoint",
                                                 "--auth-key",     "--ip-allowlist", "--ssl-certfile",
                                                 "--ssl-keyfile",  "--allow-insecure-remote"};

}  // namespace

std::optional<std::string> validateSettings(const ServerConfig& config) {
  if (config.transport == TransportKind::stdio) return std::nullopt;
  if (!isLoopback(config.host) && !config.hasAuthKey() && !config.allowInsecureRemote) {
    return "Refusing to bind " + config.host +
           " without --auth-key. This server can click anything and run any command, so an open port is full "
           "control of the machine. Pass --auth-key, or --allow-insecure-remote if the network is genuinely "
           "trusted.";
  }
  if (config.certFile.has_value() != config.keyFile.has_value()) {
    return "--ssl-certfile and --ssl-keyfile must be given together.";
  }
  for (const auto& path : {config.certFile, config.keyFile}) {
    if (path && !existsOnDisk(*path)) return "No such file: " + *path;
  }
  return std::nullopt;
}

Invocation parseInvocation(const std::vector<std::string>& arguments, const ServerConfig& base) {
  std::vector<std::string> args = arguments;
  ServerConfig config = base;
  std::string configFile = ServerConfig::configURL();

  // The configuration file comes first, so every other option applies over
  // it wherever it stands. Only the first "--config" names it: a second is
  // an unknown argument, met in its turn among the others.
  if (auto at = std::find(args.begin(), args.end(), "--config"); at != args.end()) {
    if (at + 1 == args.end()) return failure("--config needs a path.");
    // Named as given, which is what the person who gave it recognises; a
    // relative path is read from the current folder.
    std::string path = UserPaths::expandTilde(*(at + 1));
    auto contents = FileIO::read(path);
    if (!contents) return failure("Could not read config file at " + path + ".");
    // The base was read from the same environment, whose mistakes were said then.
    config = ServerConfig::parse(contents, path, processEnvironment(), /*environmentSaid=*/true);
    // The file named here is this process's configuration; the one the
    // environment names still holds the switches the app changes.
    config.protectConfigurationFile(path);
    config.protectConfigurationFile(ServerConfig::configURL());
    configFile = path;
    args.erase(at, at + 2);
  }

  std::optional<Subcommand> subcommand;
  bool tlsOption = false;
  bool endpointGiven = false;
  bool allowlistGivenEmpty = false;
  std::vector<std::string> httpOptions;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (kHTTPOnlyOptions.contains(arg) && std::ranges::find(httpOptions, arg) == httpOptions.end()) {
      httpOptions.push_back(arg);
    }
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") return {Invocation::Help{usage()}};
    if (arg == "--version" || arg == "-v") return {Invocation::Version{}};
    if (arg == "install" || arg == "uninstall" || arg == "reload") {
      if (subcommand) return failure("Give at most one subcommand.");
      subcommand = arg == "install" ? Subcommand::install
                   : arg == "uninstall" ? Subcommand::uninstall
                                        : Subcommand::reload;
    } else if (arg == "--transport") {
      auto text = value();
      if (!text) return failure("--transport needs a value.");
      auto kind = transportKindFrom(*text);
      if (!kind) return failure("Unknown transport \"" + *text + "\". Use stdio or http.");
      config.transport = *kind;
    } else if (arg == "--host") {
      auto text = value();
      if (!text) return failure("--host needs a value.");
      config.host = *text;
    } else if (arg == "--port") {
      auto text = value();
      auto port = text ? portNumber(*text) : std::nullopt;
      if (!port) return failure("--port needs a number between 1 and 65535.");
      config.port = *port;
    } else if (arg == "--endpoint") {
      auto text = value();
      if (!text) return failure("--endpoint needs a value.");
      config.endpoint = text->starts_with('/') ? *text : "/" + *text;
      endpointGiven = true;
    } else if (arg == "--auth-key") {
      auto text = value();
      if (!text) return failure("--auth-key needs a value.");
      config.authKey = *text;
    } else if (arg == "--ip-allowlist") {
      auto text = value();
      if (!text) return failure("--ip-allowlist needs a value.");
      config.ipAllowlist = ServerConfig::splitList(*text);
      // An empty list restricts nothing, as the file's does; the entry says so.
      allowlistGivenEmpty = config.ipAllowlist.empty();
      // A mistyped entry matches nobody: served, it would refuse its own
      // clients without a word.
      for (const std::string& entry : config.ipAllowlist) {
        if (!IPAllowlistEntry::parse(entry)) {
          return failure("\"" + entry +
                         "\" in --ip-allowlist is not an IP address or network. Give addresses such as 127.0.0.1 "
                         "or ::1, or networks such as 10.0.0.0/8, separated by commas.");
        }
      }
    } else if (arg == "--ssl-certfile") {
      auto text = value();
      if (!text) return failure("--ssl-certfile needs a path.");
      config.certFile = UserPaths::expandTilde(*text);
      tlsOption = true;
    } else if (arg == "--ssl-keyfile") {
      auto text = value();
      if (!text) return failure("--ssl-keyfile needs a path.");
      config.keyFile = UserPaths::expandTilde(*text);
      tlsOption = true;
    } else if (arg == "--allow-insecure-remote") {
      config.allowInsecureRemote = true;
    } else if (arg == "--app-stdio") {
      // Only chooses the process role, before parsing.
    } else {
      return failure("Unknown argument \"" + arg + "\". Run with --help for the list.");
    }
  }

  if (subcommand == Subcommand::uninstall) return {Invocation::Uninstall{}};
  if (subcommand == Subcommand::reload) return {Invocation::Reload{}};
  // A launch agent has no client on its standard input, so it always serves HTTP.
  if (subcommand == Subcommand::install) config.transport = TransportKind::http;
  // Half a TLS pair typed on the command line is a mistake whatever the
  // transport: over stdio it would otherwise be dropped without a word.
  if (tlsOption && config.certFile.has_value() != config.keyFile.has_value()) {
    return failure("--ssl-certfile and --ssl-keyfile must be given together.");
  }
  if (auto problem = validateSettings(config)) return failure(std::move(*problem));
  if (subcommand == Subcommand::install) return {Invocation::Install{std::move(config)}};
  const bool emptyAllowlistServed = allowlistGivenEmpty && config.transport == TransportKind::http;
  if (config.transport == TransportKind::http) httpOptions.clear();
  std::string endpointSetBy = endpointGiven ? "--endpoint" : EndpointWords::keyIn(configFile);
  return {Invocation::Serve{std::move(config), std::move(httpOptions), std::move(configFile),
                            std::move(endpointSetBy), emptyAllowlistServed}};
}

namespace {

// What the help says of the machine must be true where it runs: elsewhere than
// macOS nurlo drives its simulated desktop, and there is no launchd.
#if defined(__APPLE__)
constexpr const char* kWhatItIs = "an MCP server that controls your Mac.";
constexpr const char* kAgentNote = "";
#else
constexpr const char* kWhatItIs =
    "an MCP server that controls a desktop; on this system, the simulated one of docs/platform.md.";
constexpr const char* kAgentNote = " (macOS)";
#endif

}  // namespace

const std::string& usage() {
  static const std::string text =
      std::string("nurlo 0.3.0 \u2014 ") + kWhatItIs + "\n"
      "\n"
      "USAGE\n"
      "  nurlo [options]              Run the server (stdio by default).\n"
      "  nurlo install [options]      Install and start a launchd agent that runs at login" + kAgentNote + ".\n"
      "  nurlo uninstall              Stop and remove the launchd agent" + kAgentNote + ".\n"
      "  nurlo reload                 Restart every connected MCP worker (Cursor, Claude Desktop, \u2026)\n"
      "                                 so they pick up this build and config. Same as Restart MCP\n"
      "                                 in each client.\n"
      "\n"
      "OPTIONS\n"
      "  --transport stdio|http    stdio (default) is what an MCP client spawns directly.\n"
      "                            http serves streamable HTTP, so several clients can share\n"
      "                            one server instead of each spawning its own.\n"
      "  --host HOST               Bind address for http. Default 127.0.0.1.\n"
      "  --port PORT               Default 8000.\n"
      "  --endpoint PATH           Default /mcp.\n"
      "  --auth-key KEY            Require \"Authorization: Bearer KEY\" on every request.\n"
      "  --ip-allowlist LIST       Comma-separated addresses or CIDR ranges allowed to connect.\n"
      "  --ssl-certfile PATH       PEM certificate chain. Must be given with --ssl-keyfile.\n"
      "  --ssl-keyfile PATH        PEM private key.\n"
      "  --allow-insecure-remote   Permit binding a non-loopback address with no auth key.\n"
      "  --config PATH             Read settings from PATH instead of ~/.nurlo/config.json.\n"
      "  --help, --version\n"
      "\n"
      "Shell is off by default (QORVEL_SHELL=1 to enable). Emergency stop is\n"
      "Control-Option-Shift-Escape. See docs/SECURITY.md and docs/CONFIGURATION.md.";
  return text;
}

}  // namespace nurlo

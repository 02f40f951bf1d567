// The launch agent and the support folder.
#include "runtime/launch_agent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/server_config.h"
#include "support/file_io.h"
#include "support/user_paths.h"
#include "support/warn.h"
#include "system/process_runner.h"

namespace nurlo {

namespace {

std::string agentsDirectory() { return UserPaths::home() + "/Library/LaunchAgents"; }

std::string logDirectory() { return UserPaths::home() + "/.nurlo"; }

// The shell parses this text, which is how $(id -u) in the launchctl commands gets its value. A
// path placed in it must go through singleQuoted() first.
ProcessOutput runShell(const std::string& command) {
  return runProcess("/bin/zsh", {"-c", command}, std::nullopt, 10);
}

// A path inside single quotes for zsh; a quote in it closes, escapes, reopens.
std::string singleQuoted(const std::string& text) {
  // "it's" becomes 'it'\''s'. Nothing else needs escaping, since zsh expands nothing inside single
  // quotes.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Creates the log file private to the user (launchd only appends to it), and
// takes back a file that an earlier install left readable by others.
bool preparePrivateLog(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link under the log's name, so the mode change below cannot land
  // on another file. The mode given here counts only when the file is created, hence the fchmod
  // for one that already exists.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  // The close stands first in the test so that it runs even when fchmod failed.
  return ::close(fd) == 0 && ok;
}

// launchctl as the shell that runs it would find it.
bool hasLaunchctl() {
  const char* variable = std::getenv("PATH");
  const std::string folders = variable && *variable ? variable : "/usr/bin:/bin:/usr/sbin:/sbin";
  size_t start = 0;
  // Equality is allowed so that a trailing colon still yields its empty last field: in
  // "/usr/bin:", 9 characters long, the second round starts at 9, and only the next start, 10,
  // ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty field in PATH means the current folder.
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string candidate = folder + "/launchctl";
    struct stat info {};
    // The regular file test is needed because X_OK also succeeds on a folder that may be entered.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

void printReport(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

namespace LaunchAgent {

std::string plistPath() { return agentsDirectory() + "/" + kLabel + ".plist"; }

// Turns the configuration back into the command line the agent is started with. Transports other
// than http take none of the network options and stop after the first three arguments. The
// endpoint is left out when it is "/mcp", and the certificate options go in only as a pair. The
// auth key is not among the arguments: agentEnvironment() carries it.
std::vector<std::string> programArguments(const ServerConfig& config) {
  std::vector<std::string> args{executablePath(), "--transport", std::string(toString(config.transport))};
  if (config.transport != TransportKind::http) return args;
  args.insert(args.end(), {"--host", config.host, "--port", std::to_string(config.port)});
  if (config.endpoint != "/mcp") args.insert(args.end(), {"--endpoint", config.endpoint});
  if (!config.ipAllowlist.empty()) {
    // The whole list is one argument: entries a and b become "a,b".
    args.insert(args.end(), {"--ip-allowlist", fmt::format("{}", fmt::join(config.ipAllowlist, ","))});
  }
  if (config.certFile && config.keyFile) {
    args.insert(args.end(), {"--ssl-certfile", *config.certFile, "--ssl-keyfile", *config.keyFile});
  }
  if (config.allowInsecureRemote) args.push_back("--allow-insecure-remote");
  return args;
}

// Arguments can show up in a process listing, so the key goes through the environment instead. It
// still ends up as text in the property list, which is why installLaunchAgent() writes that file
// with mode 0600. An empty result makes plist() leave out the EnvironmentVariables section.
std::vector<std::pair<std::string, std::string>> agentEnvironment(const ServerConfig& config) {
  if (config.transport != TransportKind::http || !config.hasAuthKey()) return {};
  return {{"QORVEL_AUTH_KEY", *config.authKey}};
}

// Works on one character at a time, so the ampersands it adds are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Apply it once only, as a second pass would turn "&lt;" into "&amp;lt;".
std::string xmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Arguments, variables and the log folder are escaped here, so callers pass them raw. The label
// goes in as it stands and must hold no XML special characters.
std::string plist(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> lines{
      R"(<?xml version="1.0" encoding="UTF-8"?>)",
      R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
      R"(<plist version="1.0">)",
      "<dict>",
      "    <key>Label</key>",
      std::string("    <string>") + kLabel + "</string>",
      "    <key>ProgramArguments</key>",
      "    <array>",
  };
  // launchd hands each string over as one argument without a shell, so spaces need no quoting.
  for (const auto& argument : arguments) lines.push_back("        <string>" + xmlEscaped(argument) + "</string>");
  lines.push_back("    </array>");
  if (!environment.empty()) {
    lines.push_back("    <key>EnvironmentVariables</key>");
    lines.push_back("    <dict>");
    for (const auto& [name, value] : environment) {
      lines.push_back("        <key>" + xmlEscaped(name) + "</key>");
      lines.push_back("        <string>" + xmlEscaped(value) + "</string>");
    }
    lines.push_back("    </dict>");
  }
  const std::string logs = xmlEscaped(logDirectory());
  // RunAtLoad starts the agent as soon as it is loaded. KeepAlive has launchd start it again when
  // it exits, so ending it for good takes a bootout, not a kill.
  lines.insert(lines.end(), {
                                "    <key>RunAtLoad</key>",
                                "    <true/>",
                                "    <key>KeepAlive</key>",
                                "    <true/>",
                                "    <key>ProcessType</key>",
                                "    <string>Interactive</string>",
                                "    <key>StandardOutPath</key>",
                                "    <string>" + logs + "/server.log</string>",
                                "    <key>StandardErrorPath</key>",
                                "    <string>" + logs + "/server.error.log</string>",
                                "</dict>",
                                "</plist>",
                            });
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace LaunchAgent

// The files are written before launchctl is run, so a failed write leaves an agent that is already
// loaded undisturbed. A failed bootstrap comes after the bootout, and the new property list then
// stays on disk.
bool installLaunchAgent(const ServerConfig& config) {
  if (!hasLaunchctl()) {
    warn("install needs launchd's launchctl, which this system does not have; nothing was installed.");
    return false;
  }
  const std::string path = LaunchAgent::plistPath();
  const std::string logs = logDirectory();
  // The chain stops at the first failure, and each folder comes before the files in it. The logs
  // must exist before the bootstrap, or launchd would create them itself, not necessarily private
  // to the user.
  bool written = FileIO::ensureDirectory(logs, 0700) && preparePrivateLog(logs + "/server.log") &&
                 preparePrivateLog(logs + "/server.error.log") && FileIO::ensureDirectory(agentsDirectory(), 0755) &&
                 FileIO::writeAtomically(
                     path, LaunchAgent::plist(LaunchAgent::programArguments(config), LaunchAgent::agentEnvironment(config)),
                     0600);
  if (!written) {
    int error = errno;
    warn("Could not write " + path + ": " + (error ? std::strerror(error) : "unknown error"));
    return false;
  }
  // An agent still loaded under this label would make the bootstrap fail. The result is ignored
  // because on a first install there is nothing to unload.
  runShell(std::string("launchctl bootout gui/$(id -u)/") + LaunchAgent::kLabel);
  ProcessOutput bootstrap = runShell("launchctl bootstrap gui/$(id -u) " + singleQuoted(path));
  if (bootstrap.status != 0) {
    // The diagnostic is one line; launchctl ends its complaint with a line feed.
    std::string output = bootstrap.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    warn(fmt::format("launchctl bootstrap failed (status {}): {}", bootstrap.status, output));
    return false;
  }
  const std::string home = UserPaths::home();
  printReport(fmt::format(
      "Installed {}.\n"
      "\n"
      "  plist   {}\n"
      "  logs    {}/server.log and server.error.log\n"
      "  remove  nurlo uninstall\n"
      "\n"
      "IMPORTANT: an agent started by launchd inherits launchd's Accessibility permission, not your\n"
      "terminal's. Add the nurlo binary itself to System Settings > Privacy & Security >\n"
      "Accessibility, or every tool will fail with a permissions error.\n",
      LaunchAgent::kLabel, path, logs));
  return true;
}

bool uninstallLaunchAgent() {
  // Without launchd nothing can be loaded: only a property list copied here
  // from elsewhere could be there to remove.
  const bool launchd = hasLaunchctl();
  bool found = false;
  // Both labels are cleared, so an agent installed under the other one does not stay behind. Each
  // is unloaded before its file goes, and a bootout that finds nothing loaded is no error.
  for (const char* label : {LaunchAgent::kLabel, LaunchAgent::kLegacyLabel}) {
    if (launchd) runShell(std::string("launchctl bootout gui/$(id -u)/") + label);
    std::string path = agentsDirectory() + "/" + label + ".plist";
    if (FileIO::exists(path)) {
      found = true;
      FileIO::remove(path);
    }
  }
  // Either way the call succeeds, so uninstalling twice does no harm.
  if (!launchd && !found) {
    printReport(fmt::format("Nothing to remove: {} is not installed.\n", LaunchAgent::kLabel));
    return true;
  }
  printReport(fmt::format("Removed {}. Logs in {} were left alone.\n", LaunchAgent::kLabel, logDirectory()));
  return true;
}

// The agent's first program argument. The link gives an absolute path, so launchd need not search
// for the program; the bare name is only the fallback when the link cannot be read.
std::string executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return path.string();
  return "nurlo";
}

}  // namespace nurlo

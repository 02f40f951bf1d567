// Making configured clients start (or restart) the server: configure one
// client, repair and bring up every installed one on a reload, restart one,
// and open the Ollama bridge.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <thread>

#include "app/client_configurator/client_configurator.h"
#include "platform/platform.h"
#include "support/url_text.h"

namespace nurlo {
namespace {

constexpr const char* kMissingServer =
    "The QORVEL server executable is missing. Build it again with `cmake --build --preset release --target nurlo` "
    "in the nurlo folder and start the app from build/release, or put nurlo in ~/.local/bin.";
constexpr const char* kChatGPTHelp = "https://platform.openai.com/docs/mcp";

// Purely textual, so links are not resolved and the path need not exist.
// "/Applications/./Cursor.app/" becomes "/Applications/Cursor.app", and the size test keeps "/"
// from becoming empty.
std::string normalized(const std::string& path) {
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// Applications that have ended or carry no bundle path are passed over, so an empty result means
// that no running instance is known.
std::vector<RunningApplication> instancesOf(Workspace& workspace, const std::string& path) {
  std::vector<RunningApplication> instances;
  for (const RunningApplication& app : workspace.runningApplications()) {
    if (!app.terminated && app.bundlePath && normalized(*app.bundlePath) == normalized(path)) {
      instances.push_back(app);
    }
  }
  return instances;
}

// The owner of /proc/<pid> stands for the owner of the process. If the process is gone or /proc is
// not there, the answer is false and no signal is sent.
bool ownedByThisUser(pid_t pid) {
  struct stat info{};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

}  // namespace

// Writes first and brings up second, so that a client started here finds the new entry. Only a
// missing server or a failed write is an error; trouble in bringing the client up is just part of
// the returned text.
std::expected<std::string, ConfigError> ClientConfigurator::configure(const std::string& id, bool connected) const {
  auto binary = serverPath();
  if (!binary) return std::unexpected(ConfigError{kMissingServer});
  // Answered before `writeConfig` because this client has no file to write. The server check still
  // comes first, so a missing executable is reported for chatgpt too.
  if (id == "chatgpt") {
    workspace().openURL(kChatGPTHelp);
    return "ChatGPT requires a remote MCP endpoint (or Secure MCP Tunnel); local STDIO is not supported. nurlo "
           "serves HTTP (`nurlo --transport http`), but ChatGPT needs a remote https endpoint.";
  }
  auto written = writeConfig(id, *binary);
  if (!written) return written;
  const std::string brought = bringUp(id, connected);
  return brought.empty() ? *written : *written + " " + brought;
}

// The answer is a sentence for the user, and empty means there is nothing to tell: `configure` and
// `bringUpInstalledClients` then leave it out, while `restart` puts its own words in.
std::string ClientConfigurator::bringUp(const std::string& id, bool connected) const {
  if (id == "cursor") return connected ? "MCP worker will reconnect." : nudgeCursorMCP();
  // A connected Claude is left running; one that is not connected is asked to quit and opened
  // again.
  if (id == "claude-desktop") return launchGUI("/Applications/Claude.app", !connected);
  if (id == "claude-code") return "Starts nurlo when you open a Claude Code session.";
  if (id == "openclaw") return restartOpenClawGateway();
  if (id == "codex") return "Starts nurlo when you open a Codex session. Restart Codex if it is already running.";
  if (id == "ollama") return launchOllamaBridge(std::nullopt);
  if (id == "manual") return "Reconnect the client that uses ~/.nurlo/manual.mcp.json.";
  return "";
}

// One client's failure does not stop the rest: it adds a line and an entry in `errors`, and the
// loop goes on. A missing server ends the run with a single line and no entry, since it belongs to
// no one client.
ClientConfigurator::HealResult ClientConfigurator::healInstalledClients() const {
  HealResult result;
  auto binary = serverPath();
  if (!binary) {
    result.lines.push_back(kMissingServer);
    return result;
  }
  for (const std::string& id : stdioClientIDs()) {
    if (!isPresent(id)) continue;
    auto written = writeConfig(id, *binary);
    if (written) {
      result.lines.push_back(displayName(id) + ": " + *written);
    } else {
      result.lines.push_back(displayName(id) + ": " + written.error().message);
      // `clients` recognises a failure by this prefix, so the two must change together.
      result.errors[id] = "Error: " + written.error().message;
    }
  }
  if (workspace().fileExists("/Applications/ChatGPT.app")) {
    result.lines.push_back("ChatGPT: skipped — local STDIO is not supported.");
  }
  return result;
}

std::vector<std::string> ClientConfigurator::bringUpInstalledClients(const std::set<std::string>& connectedIDs) const {
  std::vector<std::string> present;
  // Presence is settled for all clients before the first is brought up, so nothing a launch
  // creates can add a client to this round.
  for (const std::string& id : stdioClientIDs())
    if (isPresent(id)) present.push_back(id);
  std::vector<std::string> lines;
  for (const std::string& id : present) {
    const std::string text = bringUp(id, connectedIDs.contains(id));
    if (!text.empty()) lines.push_back(displayName(id) + ": " + text);
  }
  return lines;
}

std::string ClientConfigurator::restart(const std::string& id, bool connected) const {
  const std::string text = bringUp(id, connected);
  // The text is empty when, for example, Claude.app is not installed: "Claude Desktop: nothing to
  // restart."
  return displayName(id) + ": " + (text.empty() ? "nothing to restart." : text);
}

// Opens Cursor when it is not running; otherwise ends its nurlo workers and leaves starting new
// ones to Cursor.
std::string ClientConfigurator::nudgeCursorMCP() const {
  const std::string cursor = "/Applications/Cursor.app";
  if (instancesOf(workspace(), cursor).empty()) return launchGUI(cursor, false);
  // This matches text anywhere in a command line, so unrelated processes can turn up; the filter
  // below has to run before any signal.
  std::vector<pid_t> workers = processIDs("extension-host nurlo");
  for (pid_t pid : processIDs("extension-host qorvel")) workers.push_back(pid);
  // Only our own user's workers, and never this process, whatever its
  // command line says.
  std::erase_if(workers, [&](pid_t pid) { return pid == settings_.ownPid || pid <= 1 || !ownedByThisUser(pid); });
  if (workers.empty()) {
    return "Cursor is open, but this window has no nurlo worker. Use Cursor → MCP: Restart Servers if it stays "
           "offline.";
  }
  for (pid_t pid : workers) ::kill(pid, SIGTERM);
  return "asked Cursor to restart its nurlo worker.";
}

// Empty when the application is not installed. Without `relaunch` a running instance is left
// alone; with it, the running ones are asked to quit before the path is opened.
std::string ClientConfigurator::launchGUI(const std::string& path, bool relaunch) const {
  Workspace& desktop = workspace();
  if (!desktop.fileExists(path)) return "";
  // Normalised first because a trailing slash would leave an empty file name;
  // "/Applications/Claude.app" gives "Claude".
  const std::string name = std::filesystem::path(normalized(path)).stem().string();
  if (relaunch) {
    for (const RunningApplication& app : instancesOf(desktop, path)) desktop.terminate(app.pid);
    // A steady clock keeps the wait right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + settings_.quitWait;
    // Looks every 150 ms and stops as soon as no instance is left. One that outlasts `quitWait`, 4
    // seconds by default, is not forced, and the open below goes ahead anyway.
    while (std::chrono::steady_clock::now() < deadline && !instancesOf(desktop, path).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  } else if (!instancesOf(desktop, path).empty()) {
    return "already running.";
  }
  auto opened = desktop.openApplication(path);
  if (!opened) return "could not open " + name + ": " + opened.error();
  return relaunch ? "relaunched." : "opened.";
}

std::string ClientConfigurator::restartOpenClawGateway() const {
  if (runClientCommand("openclaw", {"gateway", "restart"})) return "gateway restarted.";
  // Tried only after a failed restart, as when no gateway was running to be restarted; both
  // successes are told in the same words.
  if (runClientCommand("openclaw", {"gateway", "start"})) return "gateway restarted.";
  return "config is in place. Start OpenClaw if it is not already running.";
}

std::string ClientConfigurator::launchOllamaBridge(const std::optional<std::string>& model) const {
  // A bridge whose ollmcp was never given nurlo opens without nurlo's tools:
  // until ollmcp has it, a start sets the client up first, and one that could
  // not opens nothing and says only that, and what to do.
  std::string setUp;
  // The file's existence is the sign that set-up was done. A lookup that fails counts as absent,
  // so set-up runs again rather than being skipped.
  if (std::error_code error; !std::filesystem::exists(*configURL("ollama"), error)) {
    auto binary = serverPath();
    if (!binary) return kMissingServer;
    auto configured = upsertOllama(*binary);
    if (!configured) return configured.error().message;
    setUp = *configured + " ";
  }
  // The script is written before anything is opened, so a failed write starts neither Ollama nor
  // the bridge. On success `written` holds the model used, which the closing text names.
  auto written = writeOllamaBridge(sanitizedModel(model));
  if (!written) return written.error().message;
  // The result is dropped on purpose: without Ollama.app the script is still in place and the user
  // still learns how to run it.
  if (!ollamaRunning()) (void)launchGUI("/Applications/Ollama.app", false);
  const std::string script = homePath(".nurlo/ollama-bridge.command");
  workspace().openURL(URLText::fileURL(script));
  // Said as what was done and what to run: on this desktop no terminal
  // opens the script by itself. The command names it from the home folder
  // with a tilde, which a shell expands whole, so it pastes as it reads even
  // when the home folder's path has a space in it.
  return setUp + "wrote the bridge script " + script + " (ollmcp with " + *written +
         "). To chat, run `sh ~/.nurlo/ollama-bridge.command` in a terminal, type a sentence and press Enter. "
         "/tools lists Mac tools. /q quits.";
}

}  // namespace nurlo

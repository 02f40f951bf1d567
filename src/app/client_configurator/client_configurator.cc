// The catalogue of clients and what the set-up tells without changing
// anything: the server to write, where each client keeps its
// configuration, which clients are installed, configured and connected.
#include "app/client_configurator/client_configurator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/client_configurator/client_config_file.h"
#include "app/client_configurator/client_process.h"
#include "app/client_configurator/client_tool_output.h"
#include "app/client_configurator/codex_table.h"
#include "platform/platform.h"
#include "runtime/client_setup_recovery.h"
#include "support/file_io.h"
#include "support/user_paths.h"
#include "support/utf8_text.h"

namespace nurlo {
namespace {

// The pointers refer to string literals, so rows can be handed out by address for as long as the
// program runs.
struct CatalogueRow {
  const char* id;
  const char* name;
  const char* file;  // in the home folder; empty when the client has none
};

constexpr CatalogueRow kCatalogue[] = {
    {"cursor", "Cursor", ".cursor/mcp.json"},
    {"claude-desktop", "Claude Desktop", "Library/Application Support/Claude/claude_desktop_config.json"},
    {"claude-code", "Claude Code", ".claude.json"},
    {"openclaw", "OpenClaw", ".openclaw/openclaw.json"},
    {"codex", "Codex", ".codex/config.toml"},
    {"ollama", "Ollama", ".nurlo/ollama.mcp.json"},
    {"manual", "Manual", ".nurlo/manual.mcp.json"},
    {"chatgpt", "ChatGPT", ""},
};

// The order of the connections screen.
constexpr const char* kRowOrder[] = {"cursor", "codex", "ollama", "claude-desktop",
                                     "claude-code", "openclaw", "chatgpt", "manual"};

// Null for an unknown id; callers must check before using the row.
const CatalogueRow* catalogueRow(const std::string& id) {
  for (const auto& row : kCatalogue)
    if (id == row.id) return &row;
  return nullptr;
}

// stat follows links, so a link to an executable counts. Folders usually pass the X_OK test as
// well, which is why the regular-file test is needed.
bool isExecutableFile(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The error_code overload does not throw on a failed lookup: a path that cannot be examined reads
// as not existing.
bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Where /proc is not available this gives nothing, and `serverPath` goes on to its fixed folders.
std::optional<std::string> ownExecutable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

}  // namespace

// Built on the first call, once even when threads race for it, and kept until the program ends.
ClientConfigurator& ClientConfigurator::shared() {
  static ClientConfigurator instance([] {
    ClientConfiguratorSettings settings;
    settings.home = UserPaths::home();
    settings.runningExecutable = ownExecutable();
    return settings;
  }());
  return instance;
}

ClientConfigurator::ClientConfigurator(ClientConfiguratorSettings settings) : settings_(std::move(settings)) {
  // Zero means "not given". The real pid is needed because `nudgeCursorMCP` compares workers with
  // it before signalling.
  if (settings_.ownPid == 0) settings_.ownPid = ::getpid();
}

Workspace& ClientConfigurator::workspace() const {
  return settings_.workspace ? settings_.workspace() : platform().workspace();
}

std::string ClientConfigurator::homePath(const std::string& relative) const {
  return settings_.home + "/" + relative;
}

// ollama, manual and chatgpt are left out, so a reload neither rewrites nor brings them up. The
// order here is the order of the reload's lines.
const std::vector<std::string>& ClientConfigurator::stdioClientIDs() {
  static const std::vector<std::string> ids = {"cursor", "claude-desktop", "claude-code", "openclaw", "codex"};
  return ids;
}

// An unknown id is shown as it stands rather than as an empty name.
std::string ClientConfigurator::displayName(const std::string& id) {
  const CatalogueRow* row = catalogueRow(id);
  return row ? row->name : id;
}

std::optional<std::string> ClientConfigurator::serverPath() const {
  // The application is the server: its own executable comes first, while it
  // is still where it was started from.
  if (settings_.runningExecutable && isExecutableFile(*settings_.runningExecutable)) {
    return settings_.runningExecutable;
  }
  // Every nurlo location is tried before any qorvel one: nurlo in ~/.local/bin wins over qorvel in
  // /opt/homebrew/bin.
  for (const std::string& candidate :
       {std::string("/opt/homebrew/bin/nurlo"), std::string("/usr/local/bin/nurlo"), homePath(".local/bin/nurlo"),
        std::string("/opt/homebrew/bin/qorvel"), std::string("/usr/local/bin/qorvel"),
        homePath(".local/bin/qorvel")}) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> ClientConfigurator::serverArguments() const { return {}; }

// None for an unknown id and for chatgpt, whose file is empty in the catalogue. With home /home/a,
// cursor gives /home/a/.cursor/mcp.json. The file itself need not exist.
std::optional<std::string> ClientConfigurator::configURL(const std::string& id) const {
  const CatalogueRow* row = catalogueRow(id);
  if (!row || !*row->file) return std::nullopt;
  return homePath(row->file);
}

// No path, a failed read and bytes that are not UTF-8 all give the same empty text, so a caller
// cannot tell them from an empty file.
std::string ClientConfigurator::configText(const std::string& id) const {
  auto path = configURL(id);
  if (!path) return "";
  auto bytes = FileIO::read(*path);
  if (!bytes || !Utf8Text::isValid(*bytes)) return "";
  return *bytes;
}

// The home folder comes first here, unlike in `serverPath`, which starts with /opt/homebrew/bin.
std::optional<std::string> ClientConfigurator::knownCommand(const std::string& name) const {
  for (const std::string& folder : {homePath(".local/bin/"), std::string("/opt/homebrew/bin/"),
                                    std::string("/usr/local/bin/")}) {
    if (isExecutableFile(folder + name)) return folder + name;
  }
  return std::nullopt;
}

// Starts a login shell only when the fixed folders have nothing, because that runs the user's
// profile and can block for up to `lookupTimeout`. The name goes into the shell line unquoted, so
// it must remain a fixed word.
std::optional<std::string> ClientConfigurator::command(const std::string& name) const {
  if (auto known = knownCommand(name)) return known;
  // The names are fixed words of the program, never user input.
  auto outcome = ClientProcess::run({.executable = "/bin/zsh",
                                     .arguments = {"-lc", "command -v -- " + name},
                                     .environment = ClientProcess::environmentWithPath(
                                         std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin:/usr/sbin:/sbin"),
                                     .workingFolder = settings_.home,
                                     .timeout = settings_.lookupTimeout});
  if (!outcome || outcome->timedOut || outcome->status != 0) return std::nullopt;
  auto path = ClientToolOutput::commandPath(outcome->output);
  // For an alias, a function or a builtin, `command -v` prints something other than a file's path,
  // so the answer has to prove itself an executable file.
  if (!path || !isExecutableFile(*path)) return std::nullopt;
  return path;
}

// A configuration folder alone is enough for cursor, claude-desktop, openclaw and codex, even when
// the program is not found. Only claude-code and openclaw may fall back on the login shell, which
// makes those two checks the slow ones. manual is always present; chatgpt and unknown ids never
// are.
bool ClientConfigurator::isPresent(const std::string& id) const {
  Workspace& desktop = workspace();
  if (id == "cursor") return desktop.fileExists("/Applications/Cursor.app") || exists(homePath(".cursor"));
  if (id == "claude-desktop") {
    return desktop.fileExists("/Applications/Claude.app") || exists(homePath("Library/Application Support/Claude"));
  }
  if (id == "claude-code") return knownCommand("claude") || command("claude");
  if (id == "openclaw") return exists(homePath(".openclaw")) || command("openclaw");
  if (id == "codex") return knownCommand("codex") || exists(homePath(".codex"));
  if (id == "ollama") return knownCommand("ollama") || desktop.fileExists("/Applications/Ollama.app");
  return id == "manual";
}

// Follows the keys down from the root: {"mcp", "servers", "nurlo"} needs an object at each of the
// first two steps. Only the last key's existence counts, not its value, and an empty key path is
// true for any object or array. A missing, unreadable or unparsable file is false.
bool ClientConfigurator::contains(const std::vector<std::string>& keyPath, const std::optional<std::string>& file) {
  if (!file) return false;
  auto bytes = FileIO::read(*file);
  if (!bytes) return false;
  auto value = ClientConfigFile::parseJSON(*file, *bytes);
  if (!value || (!value->is_object() && !value->is_array())) return false;
  const nlohmann::json* current = &*value;
  for (const std::string& key : keyPath) {
    if (!current->is_object()) return false;
    auto member = current->find(key);
    if (member == current->end()) return false;
    current = &*member;
  }
  return true;
}

// Parses the file once and tests it for both server names, instead of walking one fixed key path
// as `contains` does.
bool ClientConfigurator::claudeCodeIsConfigured() const {
  const std::string path = homePath(".claude.json");
  auto bytes = FileIO::read(path);
  if (!bytes) return false;
  auto value = ClientConfigFile::parseJSON(path, *bytes);
  if (!value) return false;
  return ClientSetupRecovery::jsonContainsMCPServer("nurlo", *value) ||
         ClientSetupRecovery::jsonContainsMCPServer("qorvel", *value);
}

// Works on the raw text, without a TOML parser: finding the header is enough, and `hasEntry` is
// asked only when it is not found.
bool ClientConfigurator::codexIsConfigured() const {
  auto bytes = FileIO::read(homePath(".codex/config.toml"));
  if (!bytes || !Utf8Text::isValid(*bytes)) return false;
  return bytes->find(CodexTable::kHeader) != std::string::npos || CodexTable::hasEntry(*bytes);
}

// Each row takes the first source that applies: a live connection, then feedback, then the disk. A
// client that is connected and also has the feedback "Error: x" therefore shows "Connected now".
std::vector<kit::MCPClient> ClientConfigurator::clients(const std::map<std::string, std::string>& feedback,
                                                        const std::vector<std::string>& connectedClientNames) const {
  std::set<std::string> connected;
  for (const std::string& name : connectedClientNames) {
    // A name may be one the client reports or a bundle identifier, so both lookups are tried.
    // Names that match neither are dropped, and several that give one id count once.
    auto id = ClientSetupRecovery::clientIDForReportedName(name);
    if (!id) id = ClientSetupRecovery::clientIDForBundleIdentifier(name);
    if (id) connected.insert(*id);
  }

  auto configured = [&](const std::string& id) {
    // Takes the path by value because its last key is replaced for the second try: {"mcpServers",
    // "nurlo"} becomes {"mcpServers", "qorvel"}.
    auto inFile = [&](std::vector<std::string> path) {
      if (contains(path, configURL(id))) return true;
      path.back() = "qorvel";
      return contains(path, configURL(id));
    };
    if (id == "cursor" || id == "claude-desktop") return inFile({"mcpServers", "nurlo"});
    if (id == "openclaw") return inFile({"mcp", "servers", "nurlo"});
    if (id == "claude-code") return claudeCodeIsConfigured();
    if (id == "codex") return codexIsConfigured();
    // configURL holds a value here because both catalogue rows name a file; emptying either one
    // would make this dereference invalid.
    if (id == "ollama" || id == "manual") return exists(*configURL(id));
    return false;
  };

  std::vector<kit::MCPClient> rows;
  for (const char* rowID : kRowOrder) {
    const std::string id = rowID;
    kit::MCPClient row{id, displayName(id), "", kit::MCPClient::NotConfigured{}};
    if (connected.contains(id)) {
      row.detail = "Connected now";
      row.state = kit::MCPClient::Connected{};
    } else if (auto text = feedback.find(id); text != feedback.end()) {
      row.detail = text->second;
      // The "Error:" prefix is a contract with `healInstalledClients`, which writes it. Any other
      // feedback marks the row as configured without a look at the disk.
      if (text->second.starts_with("Error:")) row.state = kit::MCPClient::Error{text->second};
      else row.state = kit::MCPClient::ConfiguredOffline{};
    } else {
      // Asked only for rows with neither a connection nor feedback, which spares the others the
      // file reads.
      if (configured(id)) row.state = kit::MCPClient::ConfiguredOffline{};
      if (auto path = configURL(id)) {
        row.detail = *path;
      } else {
        // Only chatgpt gets here, being the one row without a file.
        row.detail = workspace().fileExists("/Applications/ChatGPT.app")
                         ? "Installed"
                         : "App not found — setup is still available";
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace nurlo

/*
 * Finds the configuration file, builds the process's starting configuration once, and holds the
 * active one that may change while the process runs. ServerConfig::shared() reads the file at
 * configURL(), parses it with the environment and adds the file to the protected paths. The active
 * configuration starts as a copy of that. It sits behind a mutex as a shared pointer to a const
 * object, which a change replaces rather than edits, and a counter rises with each change.
 */
#include "config/server_config.h"

#include <algorithm>
#include <atomic>

#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "security/app_identity.h"
#include "security/path_canonicalization.h"
#include "support/file_io.h"
#include "support/thread_annotations.h"
#include "support/user_paths.h"
#include "support/warn.h"

extern char** environ;

namespace nurlo {

std::string_view toString(TransportKind kind) { return kind == TransportKind::stdio ? "stdio" : "http"; }

std::optional<TransportKind> transportKindFrom(std::string_view text) {
  if (text == "stdio") return TransportKind::stdio;
  if (text == "http") return TransportKind::http;
  return std::nullopt;
}

PolicySettings::PolicySettings()
    : protectedApps(AppIdentity::defaultProtectedKeys().begin(), AppIdentity::defaultProtectedKeys().end()),
      allowedPaths{UserPaths::home()},
      protectedPaths(PathCanonicalization::defaultProtectedPaths()),
      shellDenylist{"rm", "dd", "mkfs", "diskutil", "launchctl", "sudo", "osascript"} {}

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view pair(*entry);
    // The first "=" ends the name, so "A=b=c" is A with the value "b=c"; an entry without one is
    // skipped.
    auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
  }
  return environment;
}

std::string ServerConfig::configURL() {
  if (const char* value = std::getenv("QORVEL_CONFIG"); value && *value) {
    std::string path = UserPaths::expandTilde(value);
    if (!path.starts_with('/')) {
      std::error_code error;
      auto current = std::filesystem::current_path(error);
      if (!error) path = (current / path).string();
    }
    return path;
  }
  return UserPaths::supportDirectory() + "/config.json";
}

const ServerConfig& ServerConfig::shared() {
  static const ServerConfig config = [] {
    UserPaths::migrateLegacySupportDirectory();
    std::string path = configURL();
    auto contents = FileIO::read(path);
    // A missing default file means no settings; a file named on purpose
    // that cannot be read drops its protected paths and policy, which the
    // user must hear of, as --config says of its own.
    const char* named = std::getenv("QORVEL_CONFIG");
    if (!contents && named && *named) {
      warn(fmt::format("Could not read the config file {} named by QORVEL_CONFIG, so none of its settings apply. "
                       "Fix the path or unset QORVEL_CONFIG.",
                       path));
    }
    ServerConfig parsed = parse(contents, path, processEnvironment());
    // Comes after parse(), which replaces the protected paths when the file lists its own.
    parsed.protectConfigurationFile(path);
    return parsed;
  }();
  return config;
}

void ServerConfig::protectConfigurationFile(const std::string& path) {
  if (path.empty()) return;
  const std::string written = PathCanonicalization::absoluteForm(path);
  const std::string resolved = PathCanonicalization::canonicalPath(path);
  const std::string state = PathCanonicalization::absoluteForm(UserPaths::supportDirectory());
  // Both forms must lie inside: a link in that folder to a file elsewhere still gets its target
  // protected.
  if (PathCanonicalization::isWithin(written, state, false) && PathCanonicalization::isWithin(resolved, state, false))
    return;
  // The home folder counts even when the configured allowed paths leave it out.
  std::vector<std::string> roots = policy.allowedPaths;
  roots.push_back(UserPaths::home());
  const auto folderOf = [](const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : file.substr(0, slash);
  };
  const auto add = [&](const std::string& rule) {
    if (std::find(policy.protectedPaths.begin(), policy.protectedPaths.end(), rule) == policy.protectedPaths.end())
      policy.protectedPaths.push_back(rule);
  };
  for (const std::string& file : {written, resolved}) {
    add(file);
    const std::string folder = folderOf(file);
    // With /srv/data allowed and home elsewhere, /srv/config.json adds only itself, as /srv holds
    // a root; /srv/conf/config.json adds the folder /srv/conf too.
    const bool holdsRoot = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
      return PathCanonicalization::isWithin(root, folder, false) ||
             PathCanonicalization::isWithin(PathCanonicalization::canonicalPath(root), folder, false);
    });
    if (!holdsRoot) add(folder);
  }
}

bool ServerConfig::isExcluded(std::string_view tool) const {
  return excludedTools.contains(std::string(tool));
}

void ServerConfig::warnAboutUnknownExclusions(const std::set<std::string>& known) const {
  std::vector<std::string> unmatched;
  for (const auto& name : excludedTools) {
    if (!known.contains(name)) unmatched.push_back(name);
  }
  if (unmatched.empty()) return;
  // std::set of std::string orders by bytes, which for UTF-8 is code-point order.
  warn(fmt::format(
      "These excluded tool names match nothing and are being ignored: {}. Tool names are case sensitive. "
      "Known tools: {}.",
      fmt::join(unmatched, ", "), fmt::join(known, ", ")));
}

namespace {

Mutex& activeMutex() {
  static Mutex mutex;
  return mutex;
}

// Replaced whole on every change, so a reader may keep what it was given.
std::shared_ptr<const ServerConfig>& activeStorage() REQUIRES(activeMutex()) {
  // First use calls ServerConfig::shared() with the lock held, so building that configuration must
  // not ask for the active one.
  static std::shared_ptr<const ServerConfig> config = std::make_shared<const ServerConfig>(ServerConfig::shared());
  return config;
}

// Raised under the mutex but read without it. Read it before the configuration: a change in
// between then shows as a new count next time, while the other order could miss it.
std::atomic<uint64_t> activeGeneration{0};

}  // namespace

ServerConfig activeConfig() { return *sharedActiveConfig(); }

std::shared_ptr<const ServerConfig> sharedActiveConfig() {
  MutexLock lock(activeMutex());
  return activeStorage();
}

void setActiveConfig(const ServerConfig& config) {
  std::shared_ptr<const ServerConfig> replaced = std::make_shared<const ServerConfig>(config);
  MutexLock lock(activeMutex());
  // The swap leaves the former configuration in `replaced`, which is declared before the lock and
  // so destroyed after its release; freeing it holds up no reader.
  activeStorage().swap(replaced);
  ++activeGeneration;
}

void updateActiveConfig(const std::function<void(ServerConfig&)>& change) {
  MutexLock lock(activeMutex());
  // Copy, change and store happen under one lock, so two updates cannot undo each other. If
  // `change` throws, the old configuration and the count stand. It must not call the functions
  // here that take this same lock.
  auto changed = std::make_shared<ServerConfig>(*activeStorage());
  change(*changed);
  activeStorage() = std::move(changed);
  ++activeGeneration;
}

uint64_t activeConfigGeneration() { return activeGeneration.load(); }

}  // namespace nurlo

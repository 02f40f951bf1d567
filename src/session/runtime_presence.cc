#include "session/runtime_presence.h"

#include "session/client_name.h"

#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "session/process_identity.h"
#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/user_paths.h"
#include "support/warn.h"

namespace nurlo::RuntimePresence {

namespace {

constexpr std::string_view kPrefix = "server-";
// A marker is the short line of JSON encode() writes (a client's name is cut
// to 100 characters). Whatever else takes a marker's name (a pipe nobody
// writes, a link to an endless device, a file someone filled) is not read
// as one: it would hang or swell every process that lists the markers, the
// application's Stop among them.
constexpr size_t kMarkerBytes = 4096;

const char* roleName(Role role) {
  switch (role) {
    case Role::stdio: return "stdio";
    case Role::http: return "http";
    case Role::application: return "app";
    case Role::unknown: break;
  }
  return nullptr;
}

Role roleNamed(const std::string& name) {
  for (Role role : {Role::stdio, Role::http, Role::application}) {
    if (name == roleName(role)) return role;
  }
  return Role::unknown;
}

// A reload restarts the workers whose clients start them again; an
// emergency stop ends every process that runs tools for a client.
bool signalledFor(const std::string& reason, Role role) {
  if (role == Role::stdio) return true;
  return role == Role::http && reason != "reload";
}

struct Entry {
  Server server;
  std::string path;
};

std::string ownMarkerPath() { return UserPaths::runtimeDirectory() + "/server-" + std::to_string(::getpid()); }

// An optional sign and one or more digits, within the 32-bit signed range.
std::optional<int32_t> readPid(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// A signal to 0, -1 or another negative id reaches a whole process group or
// every process of the user, and 1 is init: none of them is ever a worker.
bool addressesOneWorker(int32_t pid) { return pid > 1; }

// The marker this process last wrote, to write again where others look.
// Never destroyed: the thread that keeps it may look during the exit.
std::mutex& ownMarkerLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::optional<Server>& ownMarker() {
  static auto* marker = new std::optional<Server>;
  return *marker;
}

bool writeMarker(const Server& server) {
  // The folder is made by markRunning(); a marker written after it is gone
  // (or before it exists) is simply not written.
  if (!FileIO::exists(UserPaths::runtimeDirectory())) return false;
  return FileIO::writeAtomically(ownMarkerPath(), encode(server));
}

void markAs(const Server& server) {
  std::lock_guard guard(ownMarkerLock());
  ownMarker() = server;
  writeMarker(server);
}

bool keepMarker(bool makeFolder) {
  std::lock_guard guard(ownMarkerLock());
  if (!ownMarker()) return false;
  struct stat info {};
  if (::lstat(ownMarkerPath().c_str(), &info) == 0) return false;
  if (makeFolder) FileIO::ensureDirectory(UserPaths::runtimeDirectory());
  return writeMarker(*ownMarker());
}

std::vector<Entry> liveEntries(const std::string& folder) {
  std::vector<Entry> live;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    std::string path = it->path().string();
    if (auto writer = FileIO::temporaryWriter(name)) {
      // A marker on its way into place; left behind only by a writer that died.
      if (*writer > 1 && ::kill(*writer, 0) != 0 && errno == ESRCH) FileIO::remove(path);
      continue;
    }
    auto pid = readPid(std::string_view(name).substr(kPrefix.size()));
    if (!pid || !addressesOneWorker(*pid)) {
      FileIO::remove(path);
      continue;
    }
    if (::kill(*pid, 0) != 0) {
      const int probe = errno;
      if (probe == ESRCH) FileIO::remove(path);
      if (probe != EPERM) continue;
    }
    Server server{.pid = *pid};
    if (auto content = FileIO::readRegular(path, kMarkerBytes)) {
      if (auto decoded = decode(*content)) {
        server.clientName = decoded->clientName;
        server.role = decoded->role;
        server.windows = decoded->windows;
      }
    }
    live.push_back({std::move(server), std::move(path)});
  }
  return live;
}

}  // namespace

std::string encode(const Server& server) {
  nlohmann::json object = {{"pid", server.pid}};
  if (server.clientName) object["clientName"] = *server.clientName;
  if (const char* role = roleName(server.role)) object["role"] = role;
  if (!server.windows) object["windows"] = false;
  return JsonText::compact(object);
}

std::optional<Server> decode(const std::string& content) {
  auto object = JsonReader::read(content).value_or(nlohmann::json::value_t::discarded);
  if (!object.is_object()) return std::nullopt;
  auto pid = object.find("pid");
  if (pid == object.end() || !pid->is_number_integer()) return std::nullopt;
  if (pid->is_number_unsigned() ? pid->get<uint64_t>() > uint64_t{std::numeric_limits<int32_t>::max()}
                                : (pid->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                   pid->get<int64_t>() > std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  Server server{.pid = static_cast<int32_t>(pid->get<int64_t>())};
  if (auto name = object.find("clientName"); name != object.end()) {
    if (!name->is_string()) return std::nullopt;
    // A marker an older build wrote may hold a name as its client sent it.
    server.clientName = ClientName::stored(name->get_ref<const std::string&>());
  }
  if (auto role = object.find("role"); role != object.end() && role->is_string()) {
    server.role = roleNamed(role->get<std::string>());
  }
  if (auto windows = object.find("windows"); windows != object.end() && windows->is_boolean()) {
    server.windows = windows->get<bool>();
  }
  return server;
}

void markRunning(Role role) {
  FileIO::ensureDirectory(UserPaths::runtimeDirectory());
  markAs(Server{.pid = static_cast<int32_t>(::getpid()), .role = role});
}

void markApplicationRunning(bool windows) {
  FileIO::ensureDirectory(UserPaths::runtimeDirectory());
  markAs(Server{.pid = static_cast<int32_t>(::getpid()), .role = Role::application, .windows = windows});
}

bool keepApplicationMarker() { return keepMarker(true); }

bool keepOwnMarker() { return keepMarker(false); }

void markStopped() {
  std::lock_guard guard(ownMarkerLock());
  ownMarker().reset();
  FileIO::remove(ownMarkerPath());
}

void writeOwnMarker(const std::optional<std::string>& clientName) {
  markAs(Server{.pid = static_cast<int32_t>(::getpid()), .clientName = clientName, .role = Role::stdio});
}

std::vector<Server> runningServers() { return runningServers(UserPaths::runtimeDirectory()); }

std::vector<Server> runningServers(const std::string& folder) {
  std::vector<Server> servers;
  for (auto& entry : liveEntries(folder)) servers.push_back(std::move(entry.server));
  return servers;
}

std::vector<Server> reloadTargets(const std::vector<Server>& servers, int32_t excluded) {
  std::vector<Server> targets;
  for (const auto& server : servers) {
    if (server.pid != excluded) targets.push_back(server);
  }
  return targets;
}

std::string signalLine(const std::string& reason, const Server& target) {
  std::string line = fmt::format("{}: sending SIGTERM to MCP worker pid {}", reason, target.pid);
  if (target.clientName) line += fmt::format(" (client {})", *target.clientName);
  line += reason == "reload" ? " so its client can start a fresh process." : ".";
  return line;
}

std::vector<Server> signalWorkers(const std::string& reason) {
  return signalWorkers(reason, UserPaths::runtimeDirectory());
}

std::vector<Server> signalWorkers(const std::string& reason, const std::string& folder) {
  const auto self = static_cast<int32_t>(::getpid());
  std::vector<Server> signalled;
  for (const auto& entry : liveEntries(folder)) {
    const Server& target = entry.server;
    if (target.pid == self || !signalledFor(reason, target.role) || !addressesOneWorker(target.pid)) continue;
    switch (ProcessIdentity::classify(target.pid)) {
      case ProcessIdentity::Kind::other:
        // The worker is gone and its id now belongs to something else.
        FileIO::remove(entry.path);
        continue;
      case ProcessIdentity::Kind::unknown:
        continue;
      case ProcessIdentity::Kind::nurlo:
        break;
    }
    warn(signalLine(reason, target));
    ::kill(target.pid, SIGTERM);
    signalled.push_back(target);
  }
  return signalled;
}

std::string reloadSummary(const std::vector<Server>& servers) {
  if (servers.empty()) {
    return "No MCP clients are connected. The next time Cursor or another client starts Nurlo, it will use the "
           "current build and settings.";
  }
  std::string names;
  for (const auto& server : servers) {
    if (!names.empty()) names += ", ";
    if (server.clientName && !server.clientName->empty()) names += *server.clientName;
    else names += fmt::format("pid {}", server.pid);
  }
  return fmt::format(
      "Asked {} to reconnect ({} {}). Each client should spawn a fresh Nurlo process \u2014 the same as Restart MCP "
      "in Cursor.",
      names, servers.size(), servers.size() == 1 ? "worker" : "workers");
}

}  // namespace nurlo::RuntimePresence

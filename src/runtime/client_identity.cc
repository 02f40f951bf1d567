/*
 * Names the client behind a process by walking from it up through its parents. At each step id()
 * asks the table for a bundle identifier, then for an executable path, and moves on to the parent
 * only when neither names a client, so the nearest match wins. The walk sees processes only
 * through the ProcessTable interface, which SystemProcessTable fills from the live system.
 */
#include "runtime/client_identity.h"

#include <cstdio>
#include <set>

#include "platform/platform.h"
#include "runtime/client_setup_recovery.h"
#include "session/process_identity.h"
#include "support/file_io.h"
#include "support/unicode_text.h"

namespace nurlo::ClientIdentity {
namespace {

class SystemProcessTable final : public ProcessTable {
 public:
  std::optional<std::string> bundleIdentifier(int32_t pid) override {
    auto application = platform().workspace().runningApplication(pid);
    if (!application) return std::nullopt;
    return application->bundleIdentifier;
  }

  std::string executablePath(int32_t pid) override {
    return ProcessIdentity::executablePath(pid).value_or("");
  }

  // The fourth field of /proc/<pid>/stat; the second, the command name in
  // parentheses, may itself hold spaces and parentheses.
  std::optional<int32_t> parent(int32_t pid) override {
    auto stat = FileIO::read("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // In "42 (a) b) S 7" the last parenthesis closes the name, so the scan after it reads state S
    // and parent 7.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    int32_t parentPid = 0;
    char state = 0;
    if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &parentPid) != 2) return std::nullopt;
    return parentPid;
  }
};

bool namesOllamaBridge(const std::string& executablePath) {
  const std::string path = UnicodeText::lowercased(executablePath);
  return path.find("ollmcp") != std::string::npos || path.find("mcp-client-for-ollama") != std::string::npos;
}

}  // namespace

ProcessTable& systemProcessTable() {
  // Never destroyed, so the reference stays good even while other statics are torn down at exit.
  static SystemProcessTable* table = new SystemProcessTable();
  return *table;
}

std::optional<std::string> id(int32_t pid) { return id(pid, systemProcessTable()); }

std::optional<std::string> id(int32_t pid, ProcessTable& table) {
  if (pid < 2) return std::nullopt;
  std::set<int32_t> visited;
  int32_t current = pid;
  while (true) {
    if (!visited.insert(current).second) return std::nullopt;
    if (auto bundle = table.bundleIdentifier(current)) {
      // A bundle identifier that matches no rule does not end the walk; the path and then the
      // parents are still tried.
      if (auto client = ClientSetupRecovery::clientIDForBundleIdentifier(*bundle)) return client;
    }
    if (namesOllamaBridge(table.executablePath(current))) return "ollama";
    auto parent = table.parent(current);
    if (!parent || *parent < 2 || *parent == current) return std::nullopt;
    current = *parent;
  }
}

}  // namespace nurlo::ClientIdentity

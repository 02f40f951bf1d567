// Naming a worker's client from its ancestry: a made-up process tree for the
// walk's rules, and this machine's own processes for the /proc reading.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "runtime/client_identity.h"
#include "testing/temp_dir.h"

// POSIX leaves this declaration to the program; `posix_spawn` takes the child's environment as an
// argument, and CopiedSleeper passes on this process's own.
extern char** environ;

namespace nurlo {
namespace {

// One row of the made-up tree. The defaults mean unreadable: no bundle, an empty path, no parent.
struct FakeProcess {
  std::optional<std::string> bundle;
  std::string path;
  std::optional<int32_t> parent;  // none: unreadable
};

// Answers the walk from a map. A pid missing from the map reads as a process that can't be
// inspected, so a tree need only hold the pids that matter to its case.
class FakeTable final : public ClientIdentity::ProcessTable {
 public:
  explicit FakeTable(std::map<int32_t, FakeProcess> processes) : processes_(std::move(processes)) {}
  std::optional<std::string> bundleIdentifier(int32_t pid) override {
    ++reads;
    auto found = processes_.find(pid);
    return found == processes_.end() ? std::nullopt : found->second.bundle;
  }
  std::string executablePath(int32_t pid) override {
    ++reads;
    auto found = processes_.find(pid);
    return found == processes_.end() ? "" : found->second.path;
  }
  std::optional<int32_t> parent(int32_t pid) override {
    ++reads;
    auto found = processes_.find(pid);
    return found == processes_.end() ? std::nullopt : found->second.parent;
  }
  // Raised before the lookup, so a question about a pid that isn't in the map counts too.
  int reads = 0;

 private:
  std::map<int32_t, FakeProcess> processes_;
};

TEST(ClientIdentity, TheWalkNamesTheFirstKnownClientAbove) {
  struct Case {
    const char* what;
    std::map<int32_t, FakeProcess> tree;
    std::optional<std::string> client;
  };
  // Each tree is entered at 500, and pid 1 has no row because the walk must end there. In the
  // fourth case 500's path matches "ollama" while its parent 400 is a Claude bundle: the nearer
  // process wins, even though it matched by path and the other by bundle.
  const Case cases[] = {
      {"parent is Cursor's application",
       {{500, {std::nullopt, "/opt/nurlo", 400}}, {400, {"com.todesktop.x", "/Applications/Cursor", 1}}},
       "cursor"},
      {"an Ollama bridge two levels up, in capitals",
       {{500, {std::nullopt, "/opt/nurlo", 450}},
        {450, {std::nullopt, "/bin/sh", 440}},
        {440, {std::nullopt, "/usr/local/bin/OLLMCP", 1}}},
       "ollama"},
      {"the worker itself is the client",
       {{500, {"com.openai.chat", "/Applications/ChatGPT", 1}}},
       "chatgpt"},
      {"the worker's own bridge path is found before an application above",
       {{500, {std::nullopt, "/x/mcp-client-for-ollama/run", 400}}, {400, {"com.anthropic.claudefordesktop", "", 1}}},
       "ollama"},
      {"an unknown application is passed by",
       {{500, {"com.apple.Terminal", "/bin/zsh", 400}}, {400, {"com.anthropic.claude", "", 1}}},
       "claude-desktop"},
      {"a shell up to launchd names nothing",
       {{500, {std::nullopt, "/opt/nurlo", 450}}, {450, {std::nullopt, "/bin/zsh", 1}}},
       std::nullopt},
      {"an unreadable parent ends the walk",
       {{500, {std::nullopt, "/opt/nurlo", 450}}, {450, {std::nullopt, "/bin/zsh", std::nullopt}}},
       std::nullopt},
      {"a cycle ends the walk", {{500, {std::nullopt, "/a", 450}}, {450, {std::nullopt, "/b", 500}}}, std::nullopt},
      {"a process that is its own parent", {{500, {std::nullopt, "/a", 500}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeTable table(c.tree);
    EXPECT_EQ(ClientIdentity::id(500, table), c.client) << c.what;
  }
}

TEST(ClientIdentity, TheKernelAndInitAreNotAskedAbout) {
  // Pids 0 and 1 carry a bundle that would name "cursor" if it were read, and a parent to climb
  // to. For -4, which has no row, only the read count shows that nothing was asked.
  FakeTable table({{0, {"com.todesktop.x", "", 5}}, {1, {"com.todesktop.x", "", 5}}});
  for (int32_t pid : {0, 1, -4}) EXPECT_EQ(ClientIdentity::id(pid, table), std::nullopt) << pid;
  EXPECT_EQ(table.reads, 0);
}

// A copy of `sleep` started from the given folder, ended and reaped at scope end.
class CopiedSleeper {
 public:
  explicit CopiedSleeper(const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    path_ = folder + "/" + name;
    // A copy and not a link, because the kernel reports the resolved executable and a link would
    // show as the system's own `sleep`. `copy_file` throws when the target exists, so each sleeper
    // needs a fresh path.
    std::filesystem::copy_file("/bin/sleep", path_);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    // `sleep` gets 30 seconds, which bounds the child's life should the destructor never run.
    char* argv[] = {path_.data(), const_cast<char*>("30"), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  ~CopiedSleeper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

TEST(ClientIdentity, ProcIsReadForPathsAndParents) {
  testing::TempDir folder;
  CopiedSleeper bridge(folder.file("OllMCP-bridge"), "sleep");
  // In `/proc/<pid>/stat` the command name stands in parentheses before the parent's pid. A name
  // with its own `)`, `(` and space misleads a reader that stops at the first parenthesis or
  // splits on spaces.
  CopiedSleeper oddName(folder.file("bin"), "a) (b c");
  auto& table = ClientIdentity::systemProcessTable();
  EXPECT_EQ(ClientIdentity::id(bridge.pid()), "ollama");
  EXPECT_EQ(table.parent(oddName.pid()), ::getpid());
  EXPECT_EQ(table.executablePath(oddName.pid()), folder.file("bin") + "/a) (b c");
  EXPECT_EQ(ClientIdentity::id(oddName.pid()), std::nullopt);
  // Linux pids stay below 4,194,304, so no process can have this one.
  EXPECT_EQ(table.parent(999'999'999), std::nullopt);
}

}  // namespace
}  // namespace nurlo

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/client_configurator/client_setup_fixture.h"
#include "app/user_defaults.h"

namespace nurlo {
namespace {

using testing::ClientSetupTest;

constexpr const char* kMissingServer =
    "The QORVEL server executable is missing. Build it again with `cmake --build --preset release --target nurlo` "
    "in the nurlo folder and start the app from build/release, or put nurlo in ~/.local/bin.";

class ClientBringUp : public ClientSetupTest {
 protected:
  // A process whose command line a client's MCP worker would have.
  pid_t startWorker(const std::string& commandLine) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/bash", "bash", "-c", ("exec -a '" + commandLine + "' sleep 30").c_str(), nullptr);
      ::_exit(127);
    }
    children_.push_back(pid);
    // Until the child has its command line, a search of the processes sees
    // a copy of this test: a loaded machine can take long to run bash.
    const std::string shown = "/proc/" + std::to_string(pid) + "/cmdline";
    for (int i = 0; i < 3000; ++i) {
      std::ifstream file(shown);
      const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (text.find(commandLine) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
  }
  // How the child ended: the signal, or 0 when it is still running.
  int endingSignal(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  ~ClientBringUp() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::vector<pid_t> children_;
};

TEST_F(ClientBringUp, ConfigureJoinsTheWriterAndTheBringUp) {
  auto setup = configurator();
  EXPECT_EQ(setup.configure("cursor", false).error().message, kMissingServer);
  EXPECT_EQ(setup.configure("chatgpt", false).error().message, kMissingServer);
  installServer();
  EXPECT_EQ(setup.configure("chatgpt", false),
            "ChatGPT requires a remote MCP endpoint (or Secure MCP Tunnel); local STDIO is not supported. nurlo "
            "serves HTTP (`nurlo --transport http`), but ChatGPT needs a remote https endpoint.");
  EXPECT_EQ(desktop_->openedURLs().size(), 1u);
  EXPECT_FALSE(exists(".nurlo"));
  EXPECT_EQ(setup.configure("foo", false).error().message, "Unknown MCP client.");

  fakeTool("claude", "exit 0");
  EXPECT_EQ(setup.configure("claude-code", false),
            "config replaced. Starts nurlo when you open a Claude Code session.");
  EXPECT_EQ(setup.configure("openclaw", false),
            "config updated. config is in place. Start OpenClaw if it is not already running.");
  fakeTool("openclaw", "[ \"$1\" = gateway ] && [ \"$2\" = restart ] && exit 0; exit 1");
  EXPECT_EQ(setup.configure("openclaw", false), "config already current. gateway restarted.");
  // Claude Desktop is not installed: only the writer speaks.
  EXPECT_EQ(setup.configure("claude-desktop", false), "config updated.");
  EXPECT_EQ(setup.restart("claude-desktop", false), "Claude Desktop: nothing to restart.");
  EXPECT_EQ(setup.restart("chatgpt", false), "ChatGPT: nothing to restart.");
  EXPECT_EQ(setup.restart("codex", true),
            "Codex: Starts nurlo when you open a Codex session. Restart Codex if it is already running.");
}

TEST_F(ClientBringUp, ClaudeDesktopIsRelaunchedOnlyWhenNotConnected) {
  useScene(R"({"applications": [{"name": "Claude", "bundleId": "com.anthropic.claudefordesktop",
                                 "path": "/Applications/Claude.app"}]})");
  auto setup = configurator();
  EXPECT_EQ(setup.bringUp("claude-desktop", true), "already running.");
  const pid_t before = desktop_->runningApplications().at(0).pid;
  EXPECT_EQ(setup.bringUp("claude-desktop", false), "relaunched.");
  auto running = desktop_->runningApplications();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0].pid, before);
  EXPECT_EQ(running[0].bundlePath, "/Applications/Claude.app");
}

// Held while a test looks for Cursor's workers among every process of the
// user: another run of these tests on the machine at the same time would find
// this one's stand-in workers, and stop them. An abstract socket's name is
// given back when its holder ends, however it ends.
class MachineTurn {
 public:
  explicit MachineTurn(const std::string& name) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), std::min(name.size(), sizeof address.sun_path - 2));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    for (int i = 0; i < 6000; ++i) {
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~MachineTurn() { ::close(fd_); }
  MachineTurn(const MachineTurn&) = delete;
  MachineTurn& operator=(const MachineTurn&) = delete;

 private:
  int fd_;
};

TEST_F(ClientBringUp, CursorWorkersAreAskedToRestartButNeverThisProcess) {
  MachineTurn turn("nurlo-tests-cursor-workers");
  EXPECT_EQ(configurator().bringUp("cursor", false), "");  // neither installed nor running
  useScene(R"({"installed": [{"path": "/Applications/Cursor.app", "bundleId": "com.todesktop.x"}]})");
  EXPECT_EQ(configurator().bringUp("cursor", false), "opened.");
  EXPECT_EQ(configurator().bringUp("cursor", true), "MCP worker will reconnect.");
  EXPECT_EQ(configurator().bringUp("cursor", false),
            "Cursor is open, but this window has no nurlo worker. Use Cursor → MCP: Restart Servers if it stays "
            "offline.");

  const pid_t worker = startWorker("node extension-host nurlo");
  const pid_t self = startWorker("node extension-host qorvel");
  ownPid_ = self;
  EXPECT_EQ(configurator().bringUp("cursor", false), "asked Cursor to restart its nurlo worker.");
  EXPECT_EQ(endingSignal(worker), SIGTERM);
  EXPECT_EQ(endingSignal(self), 0);
}

TEST_F(ClientBringUp, HealAndBringUpCoverTheInstalledClients) {
  installServer();
  EXPECT_TRUE(configurator().healInstalledClients().lines.empty());
  useScene(R"({"installed": [{"path": "/Applications/ChatGPT.app"}, {"path": "/Applications/Claude.app"}]})");
  writeFile(".cursor/mcp.json", "[]");
  std::filesystem::create_directories(home_.file(".codex"));
  auto healed = configurator().healInstalledClients();
  const std::string cursorError = home_.file(".cursor/mcp.json") + " is not a JSON object.";
  EXPECT_EQ(healed.lines, (std::vector<std::string>{"Cursor: " + cursorError, "Claude Desktop: config updated.",
                                                    "Codex: config updated.",
                                                    "ChatGPT: skipped — local STDIO is not supported."}));
  EXPECT_EQ(healed.errors, (std::map<std::string, std::string>{{"cursor", "Error: " + cursorError}}));

  auto lines = configurator().bringUpInstalledClients({});
  // Cursor has a folder but no application to open: its bring-up says nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Claude Desktop: relaunched.",
                       "Codex: Starts nurlo when you open a Codex session. Restart Codex if it is already running."}));
}

TEST_F(ClientBringUp, TheOllamaBridgeOpensWithASafeModel) {
  installServer();
  fakeTool("ollmcp", "exit 0");
  useScene(R"({"installed": [{"path": "/Applications/Ollama.app", "bundleId": "com.electron.ollama"}]})");
  auto setup = configurator();
  const std::string script = home_.file(".nurlo/ollama-bridge.command");
  EXPECT_EQ(setup.configure("ollama", false),
            "wrote ~/.nurlo/ollama.mcp.json and added nurlo to ollmcp's servers. wrote the bridge script " + script +
                " (ollmcp with llama3.2:3b). To chat, run `sh ~/.nurlo/ollama-bridge.command` in a terminal, type a sentence and press Enter. /tools lists Mac tools. /q quits.");
  EXPECT_EQ(desktop_->openedURLs(),
            std::vector<std::string>{"file://" + home_.file(".nurlo/ollama-bridge.command")});
  EXPECT_TRUE(setup.ollamaRunning());

  UserDefaults(home_.path()).setString("qorvel.ollamaModel", "x;touch /tmp/p");
  EXPECT_EQ(setup.launchOllamaBridge(" ;; "),
            "wrote the bridge script " + script + " (ollmcp with xtouchtmpp). To chat, run `sh ~/.nurlo/ollama-bridge.command` in a terminal, type a sentence and press Enter. /tools lists Mac tools. /q quits.");
  EXPECT_TRUE(readFile(".nurlo/ollama-bridge.command").ends_with("\nexec ollmcp --model xtouchtmpp"));

  // A script that cannot be written is not opened.
  std::filesystem::remove(home_.file(".nurlo/ollama-bridge.command"));
  std::filesystem::create_directories(home_.file(".nurlo/ollama-bridge.command/x"));
  const std::string text = setup.launchOllamaBridge("m");
  EXPECT_TRUE(text.starts_with("Could not write ~/.nurlo/ollama-bridge.command: ")) << text;
  EXPECT_EQ(desktop_->openedURLs().size(), 2u);
}

// The row's Connect opens the bridge: a bridge whose ollmcp was never given
// nurlo has no tools, so a first start sets the client up before it opens.
TEST_F(ClientBringUp, TheBridgesFirstStartGivesOllmcpTheServerBeforeItOpens) {
  installServer();
  fakeTool("ollmcp", "exit 0");
  auto setup = configurator();
  const std::string text = setup.launchOllamaBridge("m");
  EXPECT_TRUE(text.starts_with("wrote ~/.nurlo/ollama.mcp.json and added nurlo to ollmcp's servers. wrote the "
                               "bridge script "))
      << text;
  EXPECT_TRUE(exists(".nurlo/ollama.mcp.json"));
  ASSERT_EQ(toolLog("ollmcp").size(), 1u);
  EXPECT_NE(toolLog("ollmcp")[0].find("[mcp] [add] [--scope] [user] [--transport] [stdio] [nurlo] [--] [" + bin() + "]"),
            std::string::npos)
      << toolLog("ollmcp")[0];
  EXPECT_EQ(desktop_->openedURLs(), std::vector<std::string>{"file://" + home_.file(".nurlo/ollama-bridge.command")});
  const auto rows = setup.clients({}, {});
  const auto row = std::ranges::find(rows, std::string("ollama"), &kit::MCPClient::id);
  ASSERT_NE(row, rows.end());
  EXPECT_FALSE(std::holds_alternative<kit::MCPClient::NotConfigured>(row->state));

  // Set up once: the next start (the row's Restart) only opens the bridge.
  EXPECT_TRUE(setup.launchOllamaBridge("m").starts_with("wrote the bridge script "));
  EXPECT_EQ(toolLog("ollmcp").size(), 1u);

  // Until ollmcp has nurlo, a start opens no bridge without nurlo's tools:
  // it says what happened and what to do, the row stays not set up, and the
  // next start asks ollmcp again.
  std::filesystem::remove(home_.file(".nurlo/ollama.mcp.json"));
  struct Case {
    const char* ollmcp;  // its script, or none installed
    std::string said;
    size_t asked;  // the adds ollmcp saw after two starts
  } cases[] = {
      {nullptr,
       "ollmcp is not installed or could not be found, so nurlo was not added to it. Install ollmcp "
       "(mcp-client-for-ollama), then press Connect again.",
       0},
      {"echo 'no such scope' >&2; exit 1",
       "ollmcp could not add nurlo: no such scope. Once ollmcp runs, press Connect again.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ollmcp ? c.ollmcp : "no ollmcp");
    std::filesystem::remove(home_.file(".local/bin/ollmcp"));
    std::filesystem::remove(home_.file("ollmcp.log"));
    if (c.ollmcp) fakeTool("ollmcp", c.ollmcp);
    const size_t opened = desktop_->openedURLs().size();
    for (int start = 0; start < 2; ++start) {
      EXPECT_EQ(setup.launchOllamaBridge("m"), c.said);
      const auto shown = setup.clients({}, {});
      const auto ollama = std::ranges::find(shown, std::string("ollama"), &kit::MCPClient::id);
      ASSERT_NE(ollama, shown.end());
      EXPECT_TRUE(std::holds_alternative<kit::MCPClient::NotConfigured>(ollama->state));
    }
    EXPECT_EQ(c.ollmcp ? toolLog("ollmcp").size() : 0u, c.asked);
    EXPECT_EQ(desktop_->openedURLs().size(), opened) << "a bridge without nurlo was opened";
    EXPECT_FALSE(exists(".nurlo/ollama.mcp.json"));
  }
}

}  // namespace
}  // namespace nurlo

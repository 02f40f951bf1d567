/*
 * Checks what the configurator finds out about the clients on a machine: the rows it lists with
 * their states and details, whether a client is present, where a tool's command lies and which
 * server executable to use. The tests set up files in the home folder, fake tools and a scene of
 * installed applications, then ask again. Many build a new configurator for each question, while
 * some keep one across changes to show that it looks afresh.
 */
#include <nlohmann/json.hpp>

#include "app/client_configurator/client_setup_fixture.h"

namespace nurlo {
namespace {

using kit::MCPClient;
using testing::ClientSetupTest;

class ClientDetection : public ClientSetupTest {};

TEST_F(ClientDetection, AFreshHomeListsEightRowsWithTheirFiles) {
  auto rows = configurator().clients({}, {});
  ASSERT_EQ(rows.size(), 8u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"cursor", ".cursor/mcp.json"},
      {"codex", ".codex/config.toml"},
      {"ollama", ".nurlo/ollama.mcp.json"},
      {"claude-desktop", "Library/Application Support/Claude/claude_desktop_config.json"},
      {"claude-code", ".claude.json"},
      {"openclaw", ".openclaw/openclaw.json"},
      {"chatgpt", ""},
      {"manual", ".nurlo/manual.mcp.json"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].first);
    EXPECT_EQ(rows[i].state, MCPClient::State(MCPClient::NotConfigured{})) << rows[i].id;
    // ChatGPT has no local configuration file, so its detail tells of the application instead and
    // is checked by itself below.
    if (!expected[i].second.empty()) {
      EXPECT_EQ(rows[i].detail, home_.file(expected[i].second));
    }
  }
  EXPECT_EQ(rows[6].name, "ChatGPT");
  EXPECT_EQ(rows[6].detail, "App not found — setup is still available");

  useScene(R"({"installed": [{"path": "/Applications/ChatGPT.app", "bundleId": "com.openai.chat"}]})");
  EXPECT_EQ(configurator().clients({}, {})[6].detail, "Installed");
}

TEST_F(ClientDetection, ConnectionsWinOverFeedbackAndFeedbackOverFiles) {
  writeFile(".cursor/mcp.json", R"({"mcpServers":{"nurlo":{"command":"x"}}})");
  // The first argument maps a client's id to the feedback of its last action, the second lists the
  // names under which clients are connected now. Claude Code has both, and its connection wins.
  auto rows = configurator().clients(
      {{"claude-code", "Configuring…"}, {"codex", "Error: x"}, {"openclaw", "error: x"}, {"cursor", ""}},
      {"Claude Code", "nobody", "Apple Intelligence", "com.todesktop.abc"});
  auto row = [&](const std::string& id) {
    return *std::ranges::find(rows, id, &MCPClient::id);
  };
  EXPECT_EQ(row("claude-code").detail, "Connected now");
  EXPECT_EQ(row("claude-code").state, MCPClient::State(MCPClient::Connected{}));
  EXPECT_EQ(row("cursor").state, MCPClient::State(MCPClient::Connected{}));
  EXPECT_EQ(row("codex").state, MCPClient::State(MCPClient::Error{"Error: x"}));
  EXPECT_EQ(row("codex").detail, "Error: x");
  // Only feedback that starts with a capital "Error" makes an error state. Other text, such as
  // this one in lower case, becomes the detail and the row counts as configured, though OpenClaw
  // has no file here.
  EXPECT_EQ(row("openclaw").state, MCPClient::State(MCPClient::ConfiguredOffline{}));
  EXPECT_EQ(row("openclaw").detail, "error: x");
  // The connected "Claude Code" must not be taken for Claude Desktop as well.
  EXPECT_EQ(row("claude-desktop").state, MCPClient::State(MCPClient::NotConfigured{}));
}

TEST_F(ClientDetection, ConfiguredStatesFollowTheFiles) {
  struct Case {
    std::string file, contents, id;
    bool configured;
  };
  // In the JSON files the key alone decides, under either name and whatever its value, even null
  // or 1, but it must sit in an object at the place that client uses: mcp.servers for OpenClaw,
  // mcpServers for the others, for Claude Code also inside a project. Codex's file is searched as
  // text, so a line behind a # counts too. For Ollama and the manual row an empty file is enough.
  const std::vector<Case> cases = {
      {".cursor/mcp.json", R"({"mcpServers":{"qorvel":null}})", "cursor", true},
      {".cursor/mcp.json", R"({"mcpServers":[]})", "cursor", false},
      {".cursor/mcp.json", R"({"mcpServers":{"other":{}}})", "cursor", false},
      {".cursor/mcp.json", "{", "cursor", false},
      {"Library/Application Support/Claude/claude_desktop_config.json", R"({"mcpServers":{"nurlo":1}})",
       "claude-desktop", true},
      {".openclaw/openclaw.json", R"({"mcp":{"servers":{"qorvel":{}}}})", "openclaw", true},
      {".openclaw/openclaw.json", R"({"mcpServers":{"nurlo":{}}})", "openclaw", false},
      {".claude.json", R"({"projects":{"/p":{"mcpServers":{"nurlo":{}}}}})", "claude-code", true},
      {".claude.json", R"({"mcp":{"servers":{"nurlo":{}}}})", "claude-code", false},
      {".codex/config.toml", "# [mcp_servers.nurlo]\n", "codex", true},
      {".codex/config.toml", "[mcp_servers.qorvel]\n", "codex", false},
      {".nurlo/ollama.mcp.json", "", "ollama", true},
      {".nurlo/manual.mcp.json", "", "manual", true},
  };
  for (const Case& c : cases) {
    writeFile(c.file, c.contents);
    auto rows = configurator().clients({}, {});
    auto row = *std::ranges::find(rows, c.id, &MCPClient::id);
    EXPECT_EQ(std::holds_alternative<MCPClient::ConfiguredOffline>(row.state), c.configured) << c.contents;
    EXPECT_EQ(row.detail, home_.file(c.file));
    // Without this a file would stay for the cases after it, and they would no longer start from a
    // home with nothing set up.
    std::filesystem::remove(home_.file(c.file));
  }
}

// The listing runs at every refresh of the dashboard: a file nested past
// what the set-up reads counts as not configured and ends no listing, however
// deep it goes; one at the bound is still read.
TEST_F(ClientDetection, FilesNestedPastTheBoundCountAsNotConfigured) {
  const auto arrays = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The text holds nurlo where each of these clients looks for it, and ahead of the deep part. A
  // row that is still not configured thus shows that the whole file was turned down, not that the
  // entry was absent.
  const std::string entry = R"({"mcpServers":{"nurlo":{}},"mcp":{"servers":{"nurlo":{}}},"a":)";
  struct Case {
    std::string file, id, contents;
    bool configured;
  };
  // The object around the arrays is a level of its own: 127 arrays make 128 levels, which are
  // read, and 128 arrays make 129, which are not.
  const std::vector<Case> cases = {
      {".claude.json", "claude-code", R"({"a":)" + arrays(100'000) + "}", false},
      {".claude.json", "claude-code", entry + arrays(200'000) + "}", false},
      {".claude.json", "claude-code", entry + arrays(127) + "}", true},
      {".claude.json", "claude-code", entry + arrays(128) + "}", false},
      {".cursor/mcp.json", "cursor", entry + arrays(100'000) + "}", false},
      {".cursor/mcp.json", "cursor", entry + arrays(127) + "}", true},
      {".openclaw/openclaw.json", "openclaw", entry + arrays(100'000) + "}", false},
  };
  for (const Case& c : cases) {
    writeFile(c.file, c.contents);
    auto rows = configurator().clients({}, {});
    ASSERT_EQ(rows.size(), 8u);
    auto row = *std::ranges::find(rows, c.id, &MCPClient::id);
    EXPECT_EQ(std::holds_alternative<MCPClient::ConfiguredOffline>(row.state), c.configured)
        << c.file << " " << c.contents.size();
    std::filesystem::remove(home_.file(c.file));
  }
}

TEST_F(ClientDetection, CommandsResolveInTheUserFoldersFirst) {
  auto setup = configurator();
  EXPECT_EQ(setup.command("claude"), std::nullopt);
  EXPECT_FALSE(setup.isPresent("claude-code"));
  fakeTool("claude", "exit 0");
  EXPECT_EQ(setup.knownCommand("claude"), home_.file(".local/bin/claude"));
  // The same object answered no before the tool was there, so a miss must not be remembered.
  EXPECT_TRUE(setup.isPresent("claude-code"));

  // The login shell finds what the user's own start-up files put on PATH.
  writeExecutable(home_.file("tools/openclaw"), "#!/bin/sh\nexit 0\n");
  writeFile(".zprofile", "export PATH=\"$HOME/tools:$PATH\"\n");
  // knownCommand looks only in a fixed set of folders and does not see the tools folder. command
  // goes on to ask the login shell, which reads .zprofile.
  EXPECT_EQ(setup.knownCommand("openclaw"), std::nullopt);
  EXPECT_EQ(setup.command("openclaw"), home_.file("tools/openclaw"));
}

TEST_F(ClientDetection, PresenceComesFromApplicationsFoldersAndTools) {
  auto setup = configurator();
  for (const char* id : {"cursor", "claude-desktop", "claude-code", "openclaw", "codex", "ollama", "chatgpt"}) {
    EXPECT_FALSE(setup.isPresent(id)) << id;
  }
  // The manual row stands for no application or tool, so it is present even in an empty home.
  EXPECT_TRUE(setup.isPresent("manual"));
  useScene(R"({"installed": [{"path": "/Applications/Claude.app"}, {"path": "/Applications/ChatGPT.app"},
                             {"path": "/Applications/Ollama.app"}]})");
  // For these three a configuration folder in the home is enough, with no application or command.
  // The other two in the loop below are found through the scene.
  std::filesystem::create_directories(home_.file(".cursor"));
  std::filesystem::create_directories(home_.file(".codex"));
  std::filesystem::create_directories(home_.file(".openclaw"));
  for (const char* id : {"cursor", "claude-desktop", "openclaw", "codex", "ollama"}) {
    EXPECT_TRUE(setup.isPresent(id)) << id;
  }
  // ChatGPT does not count as present even with its application in the scene, although its row
  // would then say "Installed".
  EXPECT_FALSE(setup.isPresent("chatgpt"));
  // An id with no display name of its own comes back unchanged.
  EXPECT_EQ(ClientConfigurator::displayName("apple-intelligence"), "apple-intelligence");
}

TEST_F(ClientDetection, TheServerIsTheRunningExecutableElseTheUserBin) {
  EXPECT_EQ(configurator().serverPath(), std::nullopt);
  installServer();
  EXPECT_EQ(configurator().serverPath(), bin());
  // Any executable that exists will do as the running one, and it wins over the installed server.
  ClientConfigurator fromApp({.home = home_.path(), .runningExecutable = "/bin/sh"});
  EXPECT_EQ(fromApp.serverPath(), "/bin/sh");
  // The running executable's path no longer exists, as after the app was moved, so the one in the
  // user's bin folder is used.
  ClientConfigurator moved({.home = home_.path(), .runningExecutable = home_.file("gone/nurlo")});
  EXPECT_EQ(moved.serverPath(), bin());
  EXPECT_TRUE(configurator().serverArguments().empty());
}

}  // namespace
}  // namespace nurlo

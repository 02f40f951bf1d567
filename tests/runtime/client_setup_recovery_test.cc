/*
 * Checks the helpers that recognise a client and repair its JSON settings when Nurlo is already
 * registered there. Names, bundle identifiers and refusal texts are matched as plain text, while
 * the JSON functions search, set or remove a named server in a parsed document and return their
 * result. Search and removal have to agree on what counts as an entry, so several tests run one on
 * the other's output. The last test runs them on a very deep document to hold both their stack use
 * and their time in check.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "runtime/client_setup_recovery.h"
#include "testing/cpu_time.h"

namespace nurlo {
namespace {

namespace csr = ClientSetupRecovery;
using nlohmann::json;

// Case and the choice of space, underscore or hyphen make no difference. Several names fit more
// than one rule and pin the order: "Cursor claude codex" is cursor, "codex openai" is codex and
// not chatgpt, and "claude-code via Claude" is claude-code because that rule comes before the
// plain Claude one.
TEST(ClientSetupRecovery, ReportedNamesMapToClientIDsFirstRuleWins) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Claude Code", "claude-code"},
      {"claude_code", "claude-code"},
      {"claude-code via Claude", "claude-code"},
      {"Claude", "claude-desktop"},
      {"claude-ai", "claude-desktop"},
      {"local_agent_mode", "claude-desktop"},
      {"codex openai", "codex"},
      {"OpenAI", "chatgpt"},
      {"Cursor claude codex", "cursor"},
      {"OLLMCP", "ollama"},
      {"ollama-bridge", "ollama"},
      {"aPPLE iNTELLIGENCE", "apple-intelligence"},
      {"apple_intelligence", "apple-intelligence"},
      {"Manual", "manual"},
      {"Open_Claw", "openclaw"},
      {"", std::nullopt},
      {"stdio", std::nullopt},
  };
  for (const auto& [name, id] : cases) {
    EXPECT_EQ(csr::clientIDForReportedName(name), id) << name;
  }
}

TEST(ClientSetupRecovery, BundleIdentifiersMapToClientIDs) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"com.todesktop.230313mzl4w4u92", "cursor"},
      {"com.Cursor.app", "cursor"},
      {"ai.openclaw.desk", "openclaw"},
      {"com.openai.chat", "chatgpt"},
      {"com.anthropic.claudefordesktop", "claude-desktop"},
      {"com.apple.Terminal", std::nullopt},
      // Underscores stay: "claude_code" is no bundle rule.
      {"dev.claude_code", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [identifier, id] : cases) {
    EXPECT_EQ(csr::clientIDForBundleIdentifier(identifier), id) << identifier;
  }
}

// The scopes are the ones the refusal mentions, whatever the case. A text that mentions none, even
// an empty one, yields local and user; project is cleared only when it is named.
TEST(ClientSetupRecovery, RefusalTextsNameTheScopesToClear) {
  using Scopes = std::vector<std::string>;
  const std::vector<std::pair<std::string, Scopes>> cases = {
      {"MCP server nurlo already exists in user config", {"user"}},
      {"already exists in local config; also defined in project", {"local", "project"}},
      {"Already exists (SCOPE LOCAL)", {"local"}},
      {"MCP server nurlo already exists", {"local", "user"}},
      {"", {"local", "user"}},
  };
  for (const auto& [text, scopes] : cases) EXPECT_EQ(csr::scopesToClear(text), scopes) << text;

  EXPECT_TRUE(csr::alreadyExists("Server ALREADY Exists in local config"));
  // The whole phrase "already exists" has to be there; a near form such as "already existed" must
  // not start a clean-up.
  EXPECT_FALSE(csr::alreadyExists("already existed"));
}

// The key alone decides, so a null value still counts as an entry. `mcp.servers` doesn't count
// here, although `mcpServerEntries` reads it, and an "mcpServers" that is an array has no named
// servers to find.
TEST(ClientSetupRecovery, ContainsFindsOnlyMcpServersObjectsAtAnyDepth) {
  const json nested = json::parse(R"({"projects":{"/a":{"mcpServers":{"nurlo":null}}}})");
  const json inArray = json::parse(R"({"list":[1,{"mcpServers":{"nurlo":{}}}]})");
  const json underMcpServers = json::parse(R"({"mcp":{"servers":{"nurlo":{"command":"x"}}}})");
  const json arrayServers = json::parse(R"({"mcpServers":[{"nurlo":{}}]})");
  EXPECT_TRUE(csr::jsonContainsMCPServer("nurlo", nested));
  EXPECT_TRUE(csr::jsonContainsMCPServer("nurlo", inArray));
  EXPECT_FALSE(csr::jsonContainsMCPServer("qorvel", nested));
  EXPECT_FALSE(csr::jsonContainsMCPServer("nurlo", underMcpServers));
  EXPECT_FALSE(csr::jsonContainsMCPServer("nurlo", arrayServers));
  EXPECT_FALSE(csr::jsonContainsMCPServer("nurlo", json("mcpServers")));
}

// An entry needs a text command, so the ones with command 7 and with "text" in place of an object
// are dropped. Arguments are all or nothing: `["ok", 3]` holds a number, so /bin/b comes back with
// an empty list and not with "ok" alone.
TEST(ClientSetupRecovery, EntriesComeFromBothPlacesAtAnyDepthWithCleanArguments) {
  const json document = json::parse(R"({
    "mcpServers": {"nurlo": {"command": "/bin/a", "args": ["--x"]}, "other": {"command": "z"}},
    "mcp": {"servers": {"nurlo": {"command": "/bin/b", "args": ["ok", 3]}}},
    "projects": [{"mcpServers": {"nurlo": {"command": "/bin/c"}}},
                 {"mcpServers": {"nurlo": {"command": 7}}},
                 {"mcpServers": {"nurlo": "text"}}]
  })");
  std::vector<csr::ServerEntry> entries = csr::mcpServerEntries("nurlo", document);
  // Sorted by command so that the test doesn't depend on the order in which the walk meets the
  // entries.
  std::ranges::sort(entries, {}, &csr::ServerEntry::command);
  const std::vector<csr::ServerEntry> expected = {
      {"/bin/a", {"--x"}}, {"/bin/b", {}}, {"/bin/c", {}}};
  EXPECT_EQ(entries, expected);
  EXPECT_TRUE(csr::mcpServerEntries("qorvel", document).empty());
}

// Objects missing along the path are created, and anything on it that isn't an object gives way to
// one, as the array under "mcp" and the text under "mcpServers" do. An empty path means the
// top-level "mcpServers". The old value of "nurlo" is replaced whole, not merged, while its
// neighbours stay.
TEST(ClientSetupRecovery, SettingAnEntryKeepsOtherMembersAndReplacesNonObjects) {
  const json entry = {{"command", "/bin/n"}, {"args", json::array()}};
  struct Case {
    json root;
    std::vector<std::string> path;
    json expected;
  };
  const std::vector<Case> cases = {
      {json::object(), {"mcp", "servers"}, {{"mcp", {{"servers", {{"nurlo", entry}}}}}}},
      {{{"mcp", json::array({1})}}, {"mcp", "servers"}, {{"mcp", {{"servers", {{"nurlo", entry}}}}}}},
      {{{"theme", "dark"}, {"mcpServers", {{"other", 1}, {"nurlo", 2}}}},
       {},
       {{"theme", "dark"}, {"mcpServers", {{"other", 1}, {"nurlo", entry}}}}},
      {{{"mcpServers", "text"}}, {"mcpServers"}, {{"mcpServers", {{"nurlo", entry}}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csr::settingMCPServer("nurlo", entry, c.path, c.root), c.expected) << c.root;
  }
}

TEST(ClientSetupRecovery, RemovingTakesTheNameOutOfEveryMcpServersObjectOnly) {
  const json document = json::parse(R"({
    "mcpServers": {"nurlo": 1},
    "keep": 5,
    "projects": {"/p": {"mcpServers": {"nurlo": 2, "other": 3}}},
    "list": [{"mcpServers": {"nurlo": 4}}, "x"],
    "mcp": {"servers": {"nurlo": 6}}
  })");
  // An "mcpServers" object emptied by the removal stays as `{}`, and the entry under `mcp.servers`
  // is left alone.
  const json expected = json::parse(R"({
    "mcpServers": {},
    "keep": 5,
    "projects": {"/p": {"mcpServers": {"other": 3}}},
    "list": [{"mcpServers": {}}, "x"],
    "mcp": {"servers": {"nurlo": 6}}
  })");
  EXPECT_EQ(csr::removingMCPServer("nurlo", document), expected);
  EXPECT_EQ(csr::removingMCPServer("nurlo", json(3)), json(3));
}

// Whatever the check finds, the removal takes out, wherever an "mcpServers"
// object sits: otherwise every set-up finds the entry again and rewrites the
// file.
TEST(ClientSetupRecovery, RemovingLeavesNothingTheCheckFinds) {
  struct Case {
    const char* before;
    const char* after;
  };
  // In the third case the outer "nurlo" holds another "mcpServers" with a "nurlo" of its own.
  // Erasing the outer one takes both, so the walk has to go on only into what remains, here "x".
  const std::vector<Case> cases = {
      {R"({"mcpServers": {"other": {"mcpServers": {"nurlo": 1}}}})",
       R"({"mcpServers": {"other": {"mcpServers": {}}}})"},
      {R"({"mcpServers": [{"mcpServers": {"nurlo": 1}}, 2]})", R"({"mcpServers": [{"mcpServers": {}}, 2]})"},
      {R"({"projects": {"/p": {"mcpServers": {"nurlo": {"mcpServers": {"nurlo": 2}},
                                            "x": {"env": [{"mcpServers": {"nurlo": 3, "y": 4}}]}}}}})",
       R"({"projects": {"/p": {"mcpServers": {"x": {"env": [{"mcpServers": {"y": 4}}]}}}}})"},
  };
  for (const Case& c : cases) {
    const json before = json::parse(c.before);
    // Without this the check after the removal would pass for a document that never held an entry.
    ASSERT_TRUE(csr::jsonContainsMCPServer("nurlo", before)) << c.before;
    const json after = csr::removingMCPServer("nurlo", before);
    EXPECT_EQ(after, json::parse(c.after)) << c.before;
    EXPECT_FALSE(csr::jsonContainsMCPServer("nurlo", after)) << c.before;
  }
}

// The walks take whatever depth the parser builds, one level at a time
// rather than by recursion, and the removal erases in place instead of
// copying what lies below each level: a chain of servers, each with an entry
// of ours and its own "mcpServers" holding the next, costs time in
// proportion to its length.
TEST(ClientSetupRecovery, WalksTakeAnyDepthInTimeInProportionToIt) {
  constexpr size_t kLevels = 50'000;
  std::string text;
  // Each round leaves two objects open, which the "}}" below closes. Two levels would give
  // `{"mcpServers":{"nurlo":{"command":"x"},"o":{"mcpServers":{"nurlo":{"command":"x"},"o":1}}}}`,
  // so there is one entry of ours per level.
  for (size_t i = 0; i < kLevels; ++i) text += R"({"mcpServers":{"nurlo":{"command":"x"},"o":)";
  text += "1";
  for (size_t i = 0; i < kLevels; ++i) text += "}}";
  json document = json::parse(text);
  // Parsing stays outside the measurement, since only the walks are held to the limit.
  const auto took = testing::threadCpuTime([&] {
    EXPECT_TRUE(csr::jsonContainsMCPServer("nurlo", document));
    EXPECT_EQ(csr::mcpServerEntries("nurlo", document).size(), kLevels);
    // Moved in so that the removal can work on this tree and not on a copy; the result is assigned
    // back before `document` is read again.
    document = csr::removingMCPServer("nurlo", std::move(document));
    EXPECT_FALSE(csr::jsonContainsMCPServer("nurlo", document));
    EXPECT_TRUE(csr::mcpServerEntries("nurlo", document).empty());
  });
  // A generous limit for linear work. Copying everything below each level would touch about 50,000
  // × 50,000 / 2, or 1.25 billion, levels.
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace nurlo

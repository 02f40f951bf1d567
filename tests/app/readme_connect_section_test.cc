// README.md's "Connect your client" section, held to the code it describes:
// each client's entry is what the Clients tab's Connect writes (or runs),
// and the lists of tools that ask are what policy decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/client_configurator/client_setup_fixture.h"
#include "config/server_config.h"
#include "security/policy_engine.h"
#include "security/tool_profiles.h"
#include "session/session_manager.h"
#include "testing/build_paths.h"
#include "testing/default_config_home_test.h"
#include "tools/tool_catalog.h"

namespace nurlo {
namespace {

using nlohmann::json;

// The path the README writes where Connect writes the running nurlo's.
constexpr const char* kShownBinary = "/path/to/nurlo/build/release/nurlo";

std::string readme() {
  std::ifstream in(std::string(testing::testSourceDir()) + "/../README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines under a heading, up to the next heading of its level or above.
std::vector<std::string> sectionLines(const std::vector<std::string>& all, const std::string& heading) {
  const size_t level = heading.find(' ');
  auto start = std::ranges::find(all, heading);
  EXPECT_NE(start, all.end()) << "README.md has no heading " << heading;
  if (start == all.end()) return {};
  std::vector<std::string> out;
  for (auto line = start + 1; line != all.end(); ++line) {
    size_t hashes = line->find_first_not_of('#');
    if (hashes != std::string::npos && hashes > 0 && hashes <= level && (*line)[hashes] == ' ') break;
    out.push_back(*line);
  }
  return out;
}

const std::vector<std::string>& connectSection() {
  static const std::vector<std::string> section = sectionLines(lines(readme()), "## Connect your client");
  return section;
}

// The code blocks (lines indented four spaces, kept together across their
// own blank lines) under a subheading of the section, in order.
std::vector<std::string> codeBlocks(const std::string& subheading) {
  std::vector<std::string> blocks;
  std::string block;
  for (const std::string& line : sectionLines(connectSection(), subheading)) {
    if (line.starts_with("    ")) {
      block += line.substr(4) + "\n";
    } else if (!line.empty() && !block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// The names in backquotes in the paragraph that follows the one beginning
// with the label.
std::set<std::string> namesAfter(const std::string& label) {
  const auto& section = connectSection();
  auto at = std::ranges::find_if(section, [&](const std::string& line) { return line.starts_with(label); });
  EXPECT_NE(at, section.end()) << "no paragraph begins with " << label;
  std::set<std::string> names;
  auto empty = [](const std::string& line) { return line.empty(); };
  at = std::find_if(at, section.end(), empty);
  at = std::find_if_not(at, section.end(), empty);
  for (auto line = at; line != section.end() && !line->empty(); ++line) {
    for (size_t open = line->find('`'); open != std::string::npos; open = line->find('`', open)) {
      size_t close = line->find('`', open + 1);
      if (close == std::string::npos) break;
      names.insert(line->substr(open + 1, close - open - 1));
      open = close + 1;
    }
  }
  return names;
}

// ---- The entries: what Connect writes, with the README's path for ours ----

class ReadmeConnect : public testing::ClientSetupTest {
 protected:
  std::string shown(std::string text) const {
    const std::string binary = bin();
    for (size_t at = text.find(binary); at != std::string::npos; at = text.find(binary, at)) {
      text.replace(at, binary.size(), kShownBinary);
    }
    return text;
  }
  std::string writtenFile(const std::string& relative) const { return shown(readFile(relative)); }
  // The arguments of a logged run of a fake tool: "FOLDER [ONE] [TWO]",
  // split where one bracket closes and the next opens (a JSON argument has
  // brackets of its own).
  std::vector<std::string> arguments(const std::string& logged) const {
    std::vector<std::string> words;
    size_t open = logged.find(" [");
    if (open == std::string::npos || !logged.ends_with("]")) return words;
    const std::string inner = logged.substr(open + 2, logged.size() - open - 3);
    size_t start = 0;
    for (size_t cut = inner.find("] ["); cut != std::string::npos; cut = inner.find("] [", start)) {
      words.push_back(shown(inner.substr(start, cut - start)));
      start = cut + 3;
    }
    words.push_back(shown(inner.substr(start)));
    return words;
  }
  std::vector<std::string> runOf(const std::string& tool, const std::vector<std::string>& prefix) const {
    for (const std::string& line : toolLog(tool)) {
      auto words = arguments(line);
      if (words.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), words.begin())) return words;
    }
    ADD_FAILURE() << tool << " never ran with those first arguments";
    return {};
  }
  static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
  }
};

TEST_F(ReadmeConnect, EachClientsEntryIsWhatConnectWrites) {
  installServer();
  fakeTool("claude", "exit 0");
  fakeTool("openclaw", "exit 0");
  fakeTool("ollmcp", "exit 0");
  fakeTool("ollama", "echo 'NAME ID SIZE MODIFIED'");  // no local models
  auto setup = configurator();
  // Ollama's Connect also starts the bridge, for the model picked beside it.
  for (const char* id : {"cursor", "codex", "claude-desktop", "claude-code", "openclaw", "manual", "ollama"}) {
    ASSERT_TRUE(setup.configure(id, false)) << id;
  }

  auto jsonBlock = [](const std::string& heading, size_t index = 0) {
    auto blocks = codeBlocks(heading);
    EXPECT_GT(blocks.size(), index) << heading;
    return blocks.size() > index ? json::parse(blocks[index], nullptr, false) : json();
  };
  EXPECT_EQ(jsonBlock("### Cursor"), json::parse(writtenFile(".cursor/mcp.json")));
  EXPECT_EQ(jsonBlock("### Claude Desktop"),
            json::parse(writtenFile("Library/Application Support/Claude/claude_desktop_config.json")));
  EXPECT_EQ(jsonBlock("### Manual"), json::parse(writtenFile(".nurlo/manual.mcp.json")));

  // A fresh file: the table after the empty line that would part it from
  // what was there.
  auto codex = codeBlocks("### Codex");
  ASSERT_FALSE(codex.empty());
  EXPECT_EQ("\n" + codex[0], writtenFile(".codex/config.toml"));

  auto claude = codeBlocks("### Claude Code");
  ASSERT_FALSE(claude.empty());
  auto add = runOf("claude", {"mcp", "add"});
  add.insert(add.begin(), "claude");
  EXPECT_EQ(words(claude[0]), add);

  // Ollama's: the entry it writes, ollmcp's command it runs, the bridge.
  auto ollama = codeBlocks("### Ollama");
  ASSERT_EQ(ollama.size(), 3u);
  EXPECT_EQ(json::parse(ollama[0], nullptr, false), json::parse(writtenFile(".nurlo/ollama.mcp.json")));
  auto ollmcpAdd = runOf("ollmcp", {"mcp", "add"});
  ollmcpAdd.insert(ollmcpAdd.begin(), "ollmcp");
  EXPECT_EQ(words(ollama[1]), ollmcpAdd);
  EXPECT_EQ(ollama[2], writtenFile(".nurlo/ollama-bridge.command") + "\n");

  // OpenClaw's own command carries the entry as one JSON argument.
  auto openclaw = codeBlocks("### OpenClaw and ChatGPT");
  ASSERT_FALSE(openclaw.empty());
  auto set = runOf("openclaw", {"mcp", "set", "nurlo"});
  ASSERT_EQ(set.size(), 4u);
  const std::string& shownCommand = openclaw[0];
  const std::string prefix = "openclaw mcp set nurlo '";
  ASSERT_TRUE(shownCommand.starts_with(prefix)) << shownCommand;
  ASSERT_TRUE(shownCommand.ends_with("'\n")) << shownCommand;
  EXPECT_EQ(json::parse(shownCommand.substr(prefix.size(), shownCommand.size() - prefix.size() - 2)),
            json::parse(set[3]));
}

// When OpenClaw's own command fails, Connect merges the entry the README
// shows into OpenClaw's file under mcp.servers.
TEST_F(ReadmeConnect, OpenClawsFallbackIsTheEntryShown) {
  installServer();
  fakeTool("openclaw", "exit 1");
  ASSERT_TRUE(configurator().configure("openclaw", false));
  auto blocks = codeBlocks("### OpenClaw and ChatGPT");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(json::parse(blocks[1], nullptr, false), json::parse(writtenFile(".openclaw/openclaw.json")));
}

// ---- The lists: what policy asks under the default configuration ----

// A desktop with an ordinary application (TextEdit) and a protected one
// (Mail), each with a plain element and a password field.
class TwoApplications : public TargetResolver {
 public:
  static AppIdentity textEdit() { return {"com.apple.TextEdit", "TextEdit", std::nullopt, 11}; }
  static AppIdentity mail() { return {"com.apple.mail", "Mail", std::nullopt, 12}; }
  enum Element : int64_t { plainField = 1, passwordField = 2, mailField = 3, mailPasswordField = 4 };

  explicit TwoApplications(AppIdentity front) : front_(std::move(front)) {}
  std::optional<AppIdentity> resolveApp(const std::optional<std::string>& text) override {
    if (!text || text->empty()) return front_;
    return *text == "Mail" ? mail() : textEdit();
  }
  std::optional<AppIdentity> frontmostApp() override { return front_; }
  std::optional<AppIdentity> appOfElement(int64_t id) override {
    return id == mailField || id == mailPasswordField ? mail() : textEdit();
  }
  bool isSecureElement(int64_t id) override { return id == passwordField || id == mailPasswordField; }
  std::optional<AppIdentity> appAtPoint(double, double) override { return front_; }
  bool isOnCaseInsensitiveVolume(const std::string&) override { return false; }

 private:
  AppIdentity front_;
};

class ReadmeAsks : public testing::DefaultConfigHomeTest {
 protected:
  void SetUp() override {
    DefaultConfigHomeTest::SetUp();
    // The defaults, with the two opt-in tools switched on so they are judged
    // too (the README says they are off until then).
    ServerConfig config;
    config.policy.shellEnabled = true;
    config.policy.audioEnabled = true;
    setActiveConfig(config);
  }

  // One call as a client would make it: the arguments its schema declares
  // among those that name a target, all aimed at one place. A file tool's
  // paths lie below the home folder: `file` is the one it names or copies
  // from, `other` a place beside it that it would copy or move to.
  struct Aim {
    AppIdentity front;
    std::string app;
    TwoApplications::Element element;
    std::string file;
    std::string other;
  };
  json argumentsFor(const mcp::Tool& tool, const Aim& aim) const {
    json arguments = json::object();
    const json& declared = tool.inputSchema.value("properties", json::object());
    const auto declares = [&](const char* key, const char* type) {
      return declared.contains(key) && declared[key].value("type", "") == type;
    };
    for (const char* key : {"app", "name"})
      if (declared.contains(key)) arguments[key] = aim.app;
    for (const char* key : {"elementId", "windowId"})
      if (declared.contains(key)) arguments[key] = static_cast<int64_t>(aim.element);
    for (const char* key : {"x", "y"})
      if (declared.contains(key)) arguments[key] = 10;
    for (const char* key : {"path", "from"})
      if (declares(key, "string")) arguments[key] = at(aim.file);
    if (declares("to", "string")) arguments["to"] = at(aim.other);
    return arguments;
  }
  bool asks(const mcp::Tool& tool, const Aim& aim) const {
    TwoApplications desktop(aim.front);
    auto context = PolicyEngine::context(tool.name, argumentsFor(tool, aim), desktop);
    EXPECT_TRUE(context) << tool.name;
    if (!context) return false;
    auto& sessions = SessionManager::shared();
    return PolicyEngine::evaluate(*context, sessions.snapshot(sessions.current())).confirmation() != nullptr;
  }
};

TEST_F(ReadmeAsks, TheListsOfToolsThatAskAreWhatPolicyDecides) {
  using Apps = TwoApplications;
  const Aim ordinary{Apps::textEdit(), "TextEdit", Apps::plainField, "Documents/notes.txt", "Documents/copy.txt"};
  const Aim inSomeCases[] = {
      {Apps::mail(), "Mail", Apps::mailField, "Documents/notes.txt", "Documents/copy.txt"},
      {Apps::textEdit(), "TextEdit", Apps::passwordField, "Documents/notes.txt", "Documents/copy.txt"},
      {Apps::mail(), "Mail", Apps::mailPasswordField, "Documents/notes.txt", "Documents/copy.txt"},
      // A hidden place of the home folder, and one protected outright,
      // which is refused rather than asked about.
      {Apps::textEdit(), "TextEdit", Apps::plainField, ".config/app/settings.json", ".config/app/copy.json"},
      {Apps::textEdit(), "TextEdit", Apps::plainField, ".ssh/id_ed25519", ".ssh/copy"},
  };
  std::set<std::string> always, sometimes, never;
  for (const mcp::Tool& tool : toolCatalog(activeConfig())) {
    // A tool that asks the user itself, in stages, asks on every call that
    // has something to ask about.
    if (asks(tool, ordinary) || ToolProfiles::find(tool.name)->stagedVerification) {
      always.insert(tool.name);
    } else if (std::ranges::any_of(inSomeCases, [&](const Aim& aim) { return asks(tool, aim); })) {
      sometimes.insert(tool.name);
    } else {
      never.insert(tool.name);
    }
  }
  EXPECT_EQ(always.size() + sometimes.size() + never.size(), allToolNames().size()) << "every tool judged";
  EXPECT_EQ(namesAfter("Asks before every call"), always);
  EXPECT_EQ(namesAfter("Asks only in some cases"), sometimes);
  EXPECT_EQ(namesAfter("Never asks"), never);
}

}  // namespace
}  // namespace nurlo

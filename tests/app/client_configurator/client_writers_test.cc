/*
 * Drives ClientConfigurator::writeConfig against a temporary home and checks what it answers and
 * what it leaves on disk. A test typically installs the fake server, seeds a client's file or a
 * fake tool, calls writeConfig with the client's id, and compares the answer, the file, its
 * backups and the tool's log. The home is shared by the steps of one test, so backups and log
 * lines add up: a count late in a test includes what earlier steps left. Refusals are checked as
 * closely as edits, since a refused file must keep its exact bytes and gain no backup.
 */
#include <nlohmann/json.hpp>

#include "app/client_configurator/client_setup_fixture.h"
#include "app/user_defaults.h"
#include "testing/cpu_time.h"
#include "testing/repeated_text.h"

namespace nurlo {
namespace {

using nlohmann::json;
using testing::ClientSetupTest;

// Adds JSON helpers to the fixture. Tests that compare parsed JSON ignore key order and spacing;
// those that promise untouched bytes compare readFile instead.
class ClientWriters : public ClientSetupTest {
 protected:
  // parse throws on text that is not JSON. A missing file reads as empty text, so it fails the
  // test here too.
  json fileJSON(const std::string& relative) const { return json::parse(readFile(relative)); }
  // `open` repeated, `inner`, then as many `close`: about `bytes` long.
  static std::string deep(const std::string& open, const std::string& inner, const std::string& close,
                          size_t bytes) {
    // The division rounds down and leaves inner out of the count: 200,000 bytes of "[" and "]"
    // make 100,000 levels, while "{"a":" with "}" takes six bytes a level and makes 33,333.
    const size_t levels = bytes / (open.size() + close.size());
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += open;
    text += inner;
    for (size_t i = 0; i < levels; ++i) text += close;
    return text;
  }
};

// Walks one Cursor file through creation, a repeat, a merge and two quick changes. A backup is due
// only when an existing file is changed, so neither creating the file nor finding it current
// leaves one.
TEST_F(ClientWriters, CursorIsMergedBesideAByteIdenticalBackup) {
  auto setup = configurator();
  const std::string binary = installServer();
  EXPECT_EQ(setup.writeConfig("cursor", binary), "config updated.");
  EXPECT_EQ(fileJSON(".cursor/mcp.json"),
            json::parse(R"({"mcpServers":{"nurlo":{"args":[],"command":")" + binary + R"(","type":"stdio"}}})"));
  EXPECT_TRUE(filesStartingWith(".cursor", "mcp.json.backup-").empty());
  EXPECT_EQ(setup.writeConfig("cursor", binary), "config already current.");
  EXPECT_TRUE(filesStartingWith(".cursor", "mcp.json.backup-").empty());

  // The other server and the theme must survive the merge, while the qorvel entry goes in the same
  // edit that adds nurlo. The mode is set to 0640 next, so that both the rewritten file and its
  // backup can be seen to carry it over.
  const std::string before = R"({"theme": 1, "mcpServers": {"other": {"command": "o"}, "qorvel": {"command": "old"}}})";
  writeFile(".cursor/mcp.json", before);
  ::chmod(home_.file(".cursor/mcp.json").c_str(), 0640);
  EXPECT_EQ(setup.writeConfig("cursor", binary), "config updated.");
  EXPECT_EQ(fileJSON(".cursor/mcp.json"),
            json::parse(R"({"theme":1,"mcpServers":{"other":{"command":"o"},
                            "nurlo":{"args":[],"command":")" + binary + R"(","type":"stdio"}}})"));
  auto backups = filesStartingWith(".cursor", "mcp.json.backup-");
  ASSERT_EQ(backups.size(), 1u);
  // Compared as text, not as parsed JSON: the backup has to be the earlier file itself, not a
  // rewritten equivalent.
  EXPECT_EQ(readFile(".cursor/" + backups[0]), before);
  EXPECT_EQ(modeOf(".cursor/" + backups[0]), 0640u);
  EXPECT_EQ(modeOf(".cursor/mcp.json"), 0640u);
  EXPECT_EQ(setup.writeConfig("cursor", binary), "config already current.");

  // Two changes within one second keep both earlier versions.
  EXPECT_EQ(setup.writeConfig("cursor", "/other/nurlo"), "config updated.");
  EXPECT_EQ(setup.writeConfig("cursor", binary), "config updated.");
  // One backup comes from the merge above and one from each of the two changes just made; the
  // answer "already current" between them added none.
  EXPECT_EQ(filesStartingWith(".cursor", "mcp.json.backup-").size(), 3u);
}

TEST_F(ClientWriters, FilesThatCannotBeReadOrParsedAreLeftAlone) {
  auto setup = configurator();
  const std::string path = home_.file(".cursor/mcp.json");
  struct Case {
    std::string contents, message;
  };
  // The first text is valid JSON of the wrong kind, an array with no place for mcpServers. The
  // second is empty, which is not taken for a file still to be created. The third holds the byte
  // 0xFF, which never occurs in UTF-8.
  const std::vector<Case> cases = {
      {"[1]", path + " is not a JSON object."},
      {"", path + " is not valid JSON, so it was left unchanged."},
      {"{\"a\": \"\xff\"}", path + " is not valid JSON, so it was left unchanged."},
  };
  for (const Case& c : cases) {
    writeFile(".cursor/mcp.json", c.contents);
    auto result = setup.writeConfig("cursor", "/bin/nurlo");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(readFile(".cursor/mcp.json"), c.contents);
  }
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);  // exists, but no file can be read there
  // A path that exists but cannot be read must not be treated like a missing file, or the set-up
  // would go on to write a new one in its place.
  auto unreadable = setup.writeConfig("cursor", "/bin/nurlo");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, path + " could not be read, so it was left unchanged.");
  EXPECT_EQ(filesStartingWith(".cursor", "mcp.json.backup-").size(), 0u);
  // An id the writers do not handle is refused with the same words, whether it names a real
  // product or nothing at all.
  EXPECT_EQ(setup.writeConfig("chatgpt", "/bin/nurlo").error().message, "Unknown MCP client.");
  EXPECT_EQ(setup.writeConfig("foo", "/bin/nurlo").error().message, "Unknown MCP client.");
}

// Codex keeps TOML, which is edited as text. A new file therefore starts with the blank line that
// sets the table off from whatever stands before it.
TEST_F(ClientWriters, CodexTableIsWrittenAndBackedUp) {
  auto setup = configurator();
  const std::string binary = installServer();
  EXPECT_EQ(setup.writeConfig("codex", binary), "config updated.");
  EXPECT_EQ(readFile(".codex/config.toml"), "\n[mcp_servers.nurlo]\ncommand = \"" + binary + "\"\nargs = []\n");
  EXPECT_EQ(setup.writeConfig("codex", binary), "config already current.");
  EXPECT_TRUE(filesStartingWith(".codex", "config.toml.backup-").empty());

  // Without a final line break the header would join the last line, so one break ends that line
  // and a second makes the blank line. The backup keeps the text without either.
  writeFile(".codex/config.toml", "model = \"o3\"");
  EXPECT_EQ(setup.writeConfig("codex", binary), "config updated.");
  EXPECT_EQ(readFile(".codex/config.toml"),
            "model = \"o3\"\n\n[mcp_servers.nurlo]\ncommand = \"" + binary + "\"\nargs = []\n");
  auto backups = filesStartingWith(".codex", "config.toml.backup-");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readFile(".codex/" + backups[0]), "model = \"o3\"");

  // A key of 250,000 parts, deeper than the parser can go, is never read.
  std::string deep = "a";
  // Starting at 1 counts the "a" already there, so the key has 250,000 parts, and the whole line
  // is about 500 kB.
  for (int i = 1; i < 250'000; ++i) deep += ".a";
  deep += " = 1\n";
  const std::string path = home_.file(".codex/config.toml");
  // In the first text 0xC3 announces a two-byte UTF-8 character, but 0x28 cannot continue one, so
  // the file counts as unreadable rather than as bad TOML. Both texts must also show as not
  // configured, without an error from codexIsConfigured.
  const struct {
    std::string text;
    std::string refusal;
  } unread[] = {
      {"model = \"\xc3\x28\"\n", path + " could not be read, so it was left unchanged."},
      {deep, path + " nests more than 128 levels deep, so it was left unchanged."},
  };
  for (const auto& file : unread) {
    writeFile(".codex/config.toml", file.text);
    EXPECT_FALSE(setup.codexIsConfigured());
    auto refused = setup.writeConfig("codex", binary);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, file.refusal);
    EXPECT_EQ(readFile(".codex/config.toml"), file.text);
  }
}

TEST_F(ClientWriters, CodexEntryIsFoundHoweverItIsWrittenAndABrokenFileIsLeftAlone) {
  auto setup = configurator();
  const std::string binary = installServer();
  // The entry is an inline table under [mcp_servers]. Appending a [mcp_servers.nurlo] table would
  // define it twice, so the values have to be replaced in place, with both comments kept.
  const std::string inlineEntry = "# keep\n[mcp_servers]\nnurlo = { command = \"/old\", args = [] } # mine\n";
  writeFile(".codex/config.toml", inlineEntry);
  EXPECT_TRUE(setup.codexIsConfigured());
  EXPECT_EQ(setup.writeConfig("codex", binary), "config updated.");
  EXPECT_EQ(readFile(".codex/config.toml"),
            "# keep\n[mcp_servers]\nnurlo = { command = \"" + binary + "\", args = [] } # mine\n");
  EXPECT_EQ(setup.writeConfig("codex", binary), "config already current.");

  const std::string path = home_.file(".codex/config.toml");
  // The header lacks its closing bracket. The name can still be seen in the text, but nothing may
  // be edited on the strength of that.
  const std::string broken = "[mcp_servers.nurlo\ncommand = \"/old\"\n";
  writeFile(".codex/config.toml", broken);
  auto refused = setup.writeConfig("codex", binary);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, path + " is not valid TOML, so it was left unchanged.");
  EXPECT_EQ(readFile(".codex/config.toml"), broken);

  // This is valid TOML, so the refusal differs: mcp_servers is a number and cannot hold an entry,
  // and the person is told what to set by hand.
  writeFile(".codex/config.toml", "mcp_servers = 3\n");
  refused = setup.writeConfig("codex", binary);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, path + " was left unchanged because its mcp_servers is not a table. "
                                            "Set nurlo's command and args in it by hand.");
  EXPECT_EQ(readFile(".codex/config.toml"), "mcp_servers = 3\n");
  EXPECT_EQ(filesStartingWith(".codex", "config.toml.backup-").size(), 1u);  // the first edit's only
}

// Covers two ways a rewrite could quietly do harm: replacing a link by a plain file, which would
// cut it off from the folder it points into, and rounding a number that belongs to another
// setting.
TEST_F(ClientWriters, LinkedFilesStayLinksAndNumbersAreNeverRewrittenInexactly) {
  auto setup = configurator();
  const std::string binary = installServer();
  writeFile("dotfiles/cursor/mcp.json", R"({"mcpServers": {"other": {"command": "o"}}})");
  std::filesystem::create_directories(home_.file(".cursor"));
  // A relative target is resolved from the folder that holds the link, so from .cursor this leads
  // to <HOME>/dotfiles/cursor/mcp.json.
  std::filesystem::create_symlink("../dotfiles/cursor/mcp.json", home_.file(".cursor/mcp.json"));
  EXPECT_EQ(setup.writeConfig("cursor", binary), "config updated.");
  EXPECT_TRUE(std::filesystem::is_symlink(home_.file(".cursor/mcp.json")));
  EXPECT_EQ(fileJSON("dotfiles/cursor/mcp.json"),
            json::parse(R"({"mcpServers":{"other":{"command":"o"},
                            "nurlo":{"args":[],"command":")" + binary + R"(","type":"stdio"}}})"));
  EXPECT_EQ(filesStartingWith("dotfiles/cursor", ".mcp.json").size(), 0u);  // no temporary left behind

  // Both numbers lie outside the 64-bit integers: the first is above 18446744073709551615, the
  // second below -9223372036854775808. The JSON library would hold them as doubles and lose
  // digits. The refusal names the link the client uses, not the file behind it.
  for (const std::string number : {"123456789012345678901234567890", "-99999999999999999999"}) {
    const std::string before = R"({"limit": )" + number + R"(, "mcpServers": {"nurlo": {"command": "old"}}})";
    writeFile("dotfiles/cursor/mcp.json", before);
    auto refused = setup.writeConfig("cursor", binary);
    ASSERT_FALSE(refused) << number;
    EXPECT_EQ(refused.error().message, home_.file(".cursor/mcp.json") + " holds the number " + number +
                                           ", which would not be written back exactly, so it was left unchanged.");
    EXPECT_EQ(readFile("dotfiles/cursor/mcp.json"), before);
  }
  // The largest unsigned 64-bit integer still fits and must be accepted. Passing through a double
  // would turn it into 18446744073709551616, so the digits are looked for in the written text.
  writeFile("dotfiles/cursor/mcp.json", R"({"limit": 18446744073709551615, "ratio": 0.1})");
  EXPECT_EQ(setup.writeConfig("cursor", binary), "config updated.");
  const std::string kept = readFile("dotfiles/cursor/mcp.json");
  EXPECT_NE(kept.find("\"limit\" : 18446744073709551615,"), std::string::npos) << kept;
}

// ollmcp's words stand inside a sentence of ours that tells the person what
// to do: shown raw, a direction override in them turned that sentence
// around, and a word of 300,000 letters widened the page past every button.
TEST_F(ClientWriters, OllmcpsWordsAreQuotedWithTheirMarksAndBounded) {
  auto setup = configurator();
  const std::string binary = installServer();
  const std::string before = "ollmcp could not add nurlo: ";
  const std::string after = " Once ollmcp runs, press Connect again.";
  // The body prints something and fails; quoted is what must stand between before and after.
  // Invisible characters are shown as their code points: the octal bytes 342 200 256 are U+202E
  // and 342 200 213 are U+200B. A long word keeps 400 letters, an ellipsis and its last 99, 500
  // characters in all. Long output keeps six lines and an ellipsis. A full stop is added unless
  // the quote ends in the ellipsis. The last body prints to standard output, the others to
  // standard error.
  struct Case {
    const char* name;
    std::string body;
    std::string quoted;
  } cases[] = {
      {"a direction override", R"(printf 'refused \342\200\256by policy' >&2; exit 1)",
       "refused \u27E8U+202E\u27E9by policy."},
      {"a word of 300,000 letters", "head -c 300000 /dev/zero | tr '\\0' W >&2; exit 1",
       std::string(400, 'W') + "\u2026" + std::string(99, 'W') + "."},
      {"a hundred lines", "seq 1 100 >&2; exit 1", "1\n2\n3\n4\n5\n6\n\u2026"},
      {"a hundred lines of zero-width spaces", R"(for i in $(seq 1 100); do printf '\342\200\213x\n'; done; exit 1)",
       "\u27E8U+200B\u27E9x\n\u27E8U+200B\u27E9x\n\u27E8U+200B\u27E9x\n\u27E8U+200B\u27E9x\n\u27E8U+200B\u27E9x\n"
       "\u27E8U+200B\u27E9x\n\u2026"},
  };
  for (const Case& c : cases) {
    fakeTool("ollmcp", c.body);
    const auto refused = setup.writeConfig("ollama", binary);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, before + c.quoted + after) << c.name;
    // A refusal must leave no snippet, because its presence stands for ollmcp having accepted
    // nurlo.
    EXPECT_FALSE(exists(".nurlo/ollama.mcp.json")) << c.name;
  }
}

TEST_F(ClientWriters, SnippetsAndTheOllamaBridge) {
  auto setup = configurator();
  const std::string binary = installServer();
  // Unlike Cursor's entry, the snippet has no type. The manual and the ollama client share this
  // same content.
  const json snippet = json::parse(R"({"mcpServers":{"nurlo":{"args":[],"command":")" + binary + R"("}}})");
  EXPECT_EQ(setup.writeConfig("manual", binary), "wrote ~/.nurlo/manual.mcp.json. Point any client at that snippet.");
  EXPECT_EQ(fileJSON(".nurlo/manual.mcp.json"), snippet);
  // The folder is made by the set-up itself and is open to its owner only.
  EXPECT_EQ(modeOf(".nurlo"), 0700u);
  EXPECT_EQ(setup.writeConfig("manual", binary), "config already current.");

  // What ollmcp answers is said; the snippet, the row's word that ollmcp
  // has nurlo, waits for its yes.
  fakeTool("ollmcp", "exit 3");
  // The fake prints nothing, so there are no words to quote and the exit status takes their place
  // in the sentence.
  const auto refused = setup.writeConfig("ollama", binary);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "ollmcp could not add nurlo: ollmcp exited with status 3. Once ollmcp runs, press Connect again.");
  EXPECT_FALSE(exists(".nurlo/ollama.mcp.json"));
  EXPECT_FALSE(exists(".nurlo/ollama-bridge.command"));
  EXPECT_EQ(toolLog("ollmcp"),
            std::vector<std::string>{home_.path() +
                                     " [mcp] [add] [--scope] [user] [--transport] [stdio] [nurlo] [--] [" + binary + "]"});
  // From here the tool agrees. The refusal had to come first: had the snippet been written
  // already, its absence after a refusal could not be checked.
  fakeTool("ollmcp", "exit 0");
  EXPECT_EQ(setup.writeConfig("ollama", binary),
            "wrote ~/.nurlo/ollama.mcp.json and added nurlo to ollmcp's servers.");
  EXPECT_EQ(fileJSON(".nurlo/ollama.mcp.json"), snippet);
  // The script is compared byte for byte. It extends PATH itself and changes to the home before
  // exec, so it does not depend on the environment it is started from.
  EXPECT_EQ(readFile(".nurlo/ollama-bridge.command"),
            "#!/bin/zsh\nexport PATH=\"$HOME/.local/bin:/opt/homebrew/bin:/usr/local/bin:$PATH\"\n"
            "cd \"$HOME\"\nexec ollmcp --model llama3.2:3b");
  EXPECT_EQ(modeOf(".nurlo/ollama-bridge.command"), 0755u);
  // The stored model is the one the bridge script names, so the two must change together. The
  // defaults are read back through a new UserDefaults on the same home.
  EXPECT_EQ(UserDefaults(home_.path()).string("qorvel.ollamaModel"), "llama3.2:3b");
  EXPECT_EQ(modeOf(".nurlo/defaults.json"), 0600u);
}

// Both names, nurlo and qorvel, are removed from each scope before the one add to the user scope:
// three scopes times two names plus the add make seven calls, in this order.
TEST_F(ClientWriters, ClaudeCodeIsReplacedThroughItsTool) {
  auto setup = configurator();
  const std::string binary = installServer();
  fakeTool("claude", "exit 0");
  EXPECT_EQ(setup.writeConfig("claude-code", binary), "config replaced.");
  const std::string at = home_.path();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(toolLog("claude"), (std::vector<std::string>{
                                   at + " [mcp] [remove] [nurlo] [--scope] [local]",
                                   at + " [mcp] [remove] [qorvel] [--scope] [local]",
                                   at + " [mcp] [remove] [nurlo] [--scope] [user]",
                                   at + " [mcp] [remove] [qorvel] [--scope] [user]",
                                   at + " [mcp] [remove] [nurlo] [--scope] [project]",
                                   at + " [mcp] [remove] [qorvel] [--scope] [project]",
                                   at + " [mcp] [add] [--scope] [user] [nurlo] [--] [" + binary + "]",
                               }));
}

TEST_F(ClientWriters, ClaudeCodeRecoversFromAnExistingEntryAndStripsLeftovers) {
  auto setup = configurator();
  const std::string binary = installServer();
  // The first add is refused; the second succeeds.
  fakeTool("claude",
           "case \"$2\" in add) if [ ! -e \"$HOME/added\" ]; then touch \"$HOME/added\";"
           " echo 'MCP server nurlo already exists in local config' >&2; exit 1; fi;; esac; exit 0");
  // The fake tool does not edit this file, so its entries survive the remove commands. They stand
  // in for leftovers that the set-up has to strip from the file itself, at the top and inside a
  // project.
  writeFile(".claude.json", R"({"keep": true, "mcpServers": {"nurlo": {"command": "old"}},
                              "projects": {"/p": {"mcpServers": {"qorvel": {"command": "older"}, "x": {}}}}})");
  EXPECT_EQ(setup.writeConfig("claude-code", binary), "config replaced.");
  auto log = toolLog("claude");
  // Six removes and the refused add are entries 0 to 6. The refusal speaks of the local config, so
  // entry 7 removes nurlo from the local scope and entry 8 adds it again.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[7], home_.path() + " [mcp] [remove] [nurlo] [--scope] [local]");
  EXPECT_EQ(log[8], home_.path() + " [mcp] [add] [--scope] [user] [nurlo] [--] [" + binary + "]");
  // Only the two names are taken out: the server x, the keep setting and the emptied mcpServers
  // objects remain.
  EXPECT_EQ(json::parse(readFile(".claude.json")),
            json::parse(R"({"keep": true, "mcpServers": {}, "projects": {"/p": {"mcpServers": {"x": {}}}}})"));
  // One backup per stripped name, even within one second.
  EXPECT_EQ(filesStartingWith(".", ".claude.json.backup-").size(), 2u);
}

TEST_F(ClientWriters, ANestedLeftoverIsStrippedOnceAndNotAtTheNextSetUp) {
  auto setup = configurator();
  const std::string binary = installServer();
  fakeTool("claude", "exit 0");
  // The leftover sits in an mcpServers object inside another server's entry, so looking only at
  // the top level and the projects would miss it.
  writeFile(".claude.json", R"({"mcpServers": {"other": {"command": "o", "mcpServers": {"nurlo": {"command": "old"}}}}})");
  EXPECT_EQ(setup.writeConfig("claude-code", binary), "config replaced.");
  EXPECT_EQ(json::parse(readFile(".claude.json")),
            json::parse(R"({"mcpServers": {"other": {"command": "o", "mcpServers": {}}}})"));
  // The first run left nothing to strip. If the second rewrote the file anyway, each set-up would
  // add a backup, and the count below would be 2.
  EXPECT_EQ(setup.writeConfig("claude-code", binary), "config replaced.");
  EXPECT_EQ(filesStartingWith(".", ".claude.json.backup-").size(), 1u);
}

// A client's JSON file nested past what the set-up reads is never parsed,
// walked or rewritten: setting the client up is refused (or, for Claude Code,
// whose clean-up is best effort, skipped) and the file stays as it was.
TEST_F(ClientWriters, FilesNestedPastTheBoundAreLeftUnchanged) {
  auto setup = configurator();
  const std::string binary = installServer();
  fakeTool("claude", "exit 0");
  // Gives empty arrays nested levels deep: arrays(2) is "[[]]".
  const auto arrays = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case {
    std::string file, id, contents;
  };
  // The text is left open after "a": so that each case can put its nesting there and close the
  // object with "}".
  const std::string servers = R"({"mcpServers":{"nurlo":{"command":"old"}},"a":)";
  // The second case marks the edge: 128 arrays inside the outer object make 129 levels, one more
  // than allowed. In the last one a level takes 32 bytes, so 100,000 bytes give 3,125 levels of
  // two objects each, 6,250 deep.
  const std::vector<Case> cases = {
      {".cursor/mcp.json", "cursor", R"({"a":)" + arrays(25'000) + "}"},
      {".cursor/mcp.json", "cursor", servers + arrays(128) + "}"},
      {"Library/Application Support/Claude/claude_desktop_config.json", "claude-desktop",
       servers + arrays(100'000) + "}"},
      {".openclaw/openclaw.json", "openclaw", servers + arrays(100'000) + "}"},
      {".claude.json", "claude-code", servers + arrays(100'000) + "}"},
      // Every level another server's own "mcpServers", each holding ours.
      {".claude.json", "claude-code", deep(R"({"mcpServers":{"nurlo":{},"o":)", "1", "}}", 100'000)},
  };
  for (const Case& c : cases) {
    writeFile(c.file, c.contents);
    const std::string folder = std::filesystem::path(c.file).parent_path().string();
    const std::string name = std::filesystem::path(c.file).filename().string();
    // Starts out as a success holding an empty string, which fails both branches below if it is
    // never assigned.
    std::expected<std::string, ConfigError> result;
    const auto took = testing::threadCpuTime([&] { result = setup.writeConfig(c.id, binary); });
    EXPECT_LT(took, std::chrono::seconds(5)) << c.file;
    // For Claude Code the tool does the registering, so the set-up still succeeds; only the
    // clean-up of the file is skipped.
    if (c.id == "claude-code") {
      EXPECT_EQ(result, "config replaced.");
    } else {
      ASSERT_FALSE(result) << c.file;
      EXPECT_EQ(result.error().message, home_.file(c.file) + " nests more than 128 levels deep, so it was left unchanged.");
    }
    EXPECT_EQ(readFile(c.file), c.contents) << c.file;
    // A file directly in the home has an empty parent path, which is looked up as ".".
    EXPECT_TRUE(filesStartingWith(folder.empty() ? "." : folder, name + ".backup-").empty()) << c.file;
  }
}

// Listing the clients and setting two up over files of one shape repeated to
// 200 kB costs time in proportion to them, whether a file is deep, wide or
// broken: the widest reads each file some ten times, about 4 s here under
// the sanitizers.
TEST_F(ClientWriters, SetUpCostsTimeInProportionToTheFile) {
  auto setup = configurator();
  const std::string binary = installServer();
  fakeTool("claude", "exit 0");
  // Three shapes are deep, two are wide with shallow nesting, one is a single long string and the
  // last is never closed. The string repeats an escaped quote followed by brackets: a scan that
  // took the quote for the end of the string would count those brackets as levels. The repeated
  // list items end in a comma, so a closing 1 keeps the array valid.
  const std::vector<std::string> files = {
      deep("[", "1", "]", 200'000),
      deep("{\"a\":", "1", "}", 200'000),
      deep(R"({"mcpServers":{"nurlo":{},"o":)", "1", "}}", 200'000),
      R"({"p":[)" + testing::repeatedTo(R"({"mcpServers":{"nurlo":{"command":"x"},"o":{"mcpServers":{"qorvel":{}}}}},)",
                                        200'000) + "1]}",
      R"({"p":[)" + testing::repeatedTo("[[[[1]]]],", 200'000) + "1]}",
      R"({"p":")" + testing::repeatedTo("\\\"[{", 200'000) + "\"}",
      testing::repeatedTo("[", 200'000),
  };
  for (const std::string& contents : files) {
    const auto took = testing::threadCpuTime([&] {
      // Both files are written anew for each shape, since the set-up may have changed what the
      // previous round left. The results are dropped because only the cost matters here.
      for (const char* file : {".cursor/mcp.json", ".claude.json"}) writeFile(file, contents);
      (void)setup.clients({}, {});
      (void)setup.writeConfig("cursor", binary);
      (void)setup.writeConfig("claude-code", binary);
    });
    // The first 60 characters are enough to tell the shapes apart without printing 200 kB.
    EXPECT_LT(took, std::chrono::seconds(20)) << contents.substr(0, 60);
  }
}

// A stray character outside a string is no TOML: the file is refused like any
// other the parser rejects, and shows as not configured.
TEST_F(ClientWriters, CodexFileWithAStrayCharacterIsRefusedAsNotTOML) {
  auto setup = configurator();
  const std::string binary = installServer();
  const std::string path = home_.file(".codex/config.toml");
  // The two bytes are a correct UTF-8 character, so the file reads without trouble and the refusal
  // comes from the parser. The second text has neither a key nor a line break.
  for (const std::string text : {"caf\xC3\xA9 = 1\n", "\xC3\xA9"}) {
    writeFile(".codex/config.toml", text);
    EXPECT_FALSE(setup.codexIsConfigured()) << text;
    auto refused = setup.writeConfig("codex", binary);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message, path + " is not valid TOML, so it was left unchanged.");
    EXPECT_EQ(readFile(".codex/config.toml"), text);
  }
}

TEST_F(ClientWriters, OpenClawFallsBackToItsFileWithoutItsTool) {
  auto setup = configurator();
  const std::string binary = installServer();
  // No openclaw tool has been made yet, so the entry is written to the file directly, creating it.
  EXPECT_EQ(setup.writeConfig("openclaw", binary), "config updated.");
  EXPECT_EQ(fileJSON(".openclaw/openclaw.json"),
            json::parse(R"({"mcp":{"servers":{"nurlo":{"command":")" + binary + R"(","args":[]}}}})"));

  // With the file gone, its absence at the end shows that the tool did the work and the fallback
  // was not used.
  std::filesystem::remove(home_.file(".openclaw/openclaw.json"));
  fakeTool("openclaw", "case \"$2\" in set) [ -e \"$HOME/set-once\" ] && exit 0; touch \"$HOME/set-once\";"
                       " echo 'Server already exists' >&2; exit 1;; esac; exit 0");
  EXPECT_EQ(setup.writeConfig("openclaw", binary), "config updated.");
  // Logged arguments are compared as text, so the order of the keys matters here, with args before
  // command, unlike in the parsed comparison above.
  const std::string entry = R"({"args":[],"command":")" + binary + R"("})";
  // The first set is refused because the server exists. Both unset and remove are then sent before
  // set is tried again, which the marker file set-once lets succeed.
  EXPECT_EQ(toolLog("openclaw"), (std::vector<std::string>{
                                     home_.path() + " [mcp] [set] [nurlo] [" + entry + "]",
                                     home_.path() + " [mcp] [unset] [nurlo]",
                                     home_.path() + " [mcp] [remove] [nurlo]",
                                     home_.path() + " [mcp] [set] [nurlo] [" + entry + "]",
                                 }));
  EXPECT_FALSE(exists(".openclaw/openclaw.json"));
}

}  // namespace
}  // namespace nurlo

/*
 * Pins the tool list that toolCatalog builds from a ServerConfig: which tools appear, at which
 * index, and with which titles and hints. Most tests pass a configuration made by the config
 * helper and look only at the names. The last two go through the process-wide active configuration
 * instead, so they save it first and put it back afterwards; without that, later tests would see
 * their changes.
 */
#include "tools/tool_catalog.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "config/server_config.h"
#include "support/json_text.h"

namespace nurlo {
namespace {

std::vector<std::string> names(const std::vector<mcp::Tool>& tools) {
  std::vector<std::string> out;
  for (const auto& tool : tools) out.push_back(tool.name);
  return out;
}

// Gives the index of a name, or -1 when it is not listed, so one comparison covers both place and
// absence.
ptrdiff_t position(const std::vector<std::string>& list, const std::string& name) {
  auto it = std::find(list.begin(), list.end(), name);
  return it == list.end() ? -1 : it - list.begin();
}

ServerConfig config(bool shell, bool audio, std::set<std::string> excluded = {}) {
  ServerConfig settings;
  settings.policy.shellEnabled = shell;
  settings.policy.audioEnabled = audio;
  settings.excludedTools = std::move(excluded);
  return settings;
}

// The reference points into the vector passed in, so callers must keep that vector in a variable.
// A missing name throws, which fails the test with the name in the message.
const mcp::Tool& find(const std::vector<mcp::Tool>& tools, const std::string& name) {
  auto it = std::find_if(tools.begin(), tools.end(), [&](const mcp::Tool& tool) { return tool.name == name; });
  if (it == tools.end()) throw std::runtime_error("not listed: " + name);
  return *it;
}

TEST(ToolCatalog, OptInToolsAreLeftOutByDefault) {
  auto listed = names(toolCatalog(config(false, false)));
  // 70 tools less the two opt-in ones. Shell would stand at 20 and listen_to_audio right after
  // cursor_demo, so their neighbours close up: fetch_url takes 20 and ocr_region 27.
  ASSERT_EQ(listed.size(), 68u);
  EXPECT_EQ(position(listed, "Shell"), -1);
  EXPECT_EQ(position(listed, "listen_to_audio"), -1);
  EXPECT_EQ(listed[19], "App");
  EXPECT_EQ(listed[20], "fetch_url");
  EXPECT_EQ(listed[26], "cursor_demo");
  EXPECT_EQ(listed[27], "ocr_region");
  EXPECT_EQ(listed.back(), "cleanup_apply");
}

TEST(ToolCatalog, SwitchesBringTheOptInToolsBackInTheirPlaces) {
  // The audio tool's index depends on the other switch: 27 with Shell absent, 28 once Shell takes
  // a place before it.
  const struct {
    bool shell, audio;
    size_t count;
    ptrdiff_t shellAt, audioAt;
  } cases[] = {
      {true, false, 69, 20, -1},
      {false, true, 69, -1, 27},
      {true, true, 70, 20, 28},
  };
  for (const auto& c : cases) {
    auto listed = names(toolCatalog(config(c.shell, c.audio)));
    EXPECT_EQ(listed.size(), c.count);
    EXPECT_EQ(position(listed, "Shell"), c.shellAt);
    EXPECT_EQ(position(listed, "listen_to_audio"), c.audioAt);
  }
  auto all = names(toolCatalog(config(true, true)));
  EXPECT_EQ(all[13], "Click");
  EXPECT_EQ(all[18], "Scroll");
  EXPECT_EQ(all[19], "App");
  EXPECT_EQ(all[21], "fetch_url");
  EXPECT_EQ(all[27], "cursor_demo");
}

TEST(ToolCatalog, ExclusionsAreExactAndCaseSensitive) {
  auto withoutClick = names(toolCatalog(config(true, true, {"Click"})));
  EXPECT_EQ(withoutClick.size(), 69u);
  EXPECT_EQ(position(withoutClick, "Click"), -1);
  // The tools after an excluded one move up by one, so Move takes over index 13.
  EXPECT_EQ(withoutClick[13], "Move");

  // A name in another case, a mere prefix and an unknown name exclude nothing, and none of them is
  // an error.
  EXPECT_EQ(toolCatalog(config(true, true, {"click", "Clic", "nothing"})).size(), 70u);
  EXPECT_EQ(allToolNames().size(), 70u);
  EXPECT_TRUE(allToolNames().contains("Click"));
  EXPECT_FALSE(allToolNames().contains("click"));
}

TEST(ToolCatalog, ExcludedOptInToolStaysAbsentWhateverItsSwitch) {
  auto listed = names(toolCatalog(config(true, true, {"Shell", "listen_to_audio"})));
  EXPECT_EQ(listed.size(), 68u);
  EXPECT_EQ(position(listed, "Shell"), -1);
  EXPECT_EQ(position(listed, "listen_to_audio"), -1);
}

TEST(ToolCatalog, TitlesAndHintsComeFromTheProfile) {
  auto tools = toolCatalog(config(true, true));
  const struct {
    const char* name;
    const char* title;
    // Same order as the hints in mcp::ToolAnnotations, which the comparison below fills by
    // position.
    bool readOnly, destructive, idempotent, openWorld;
  } cases[] = {
      {"inspect_application", "Inspect application", true, false, true, false},
      {"Screenshot", "Screenshot", false, true, false, false},
      {"Shell", "Run shell command", false, true, false, false},
      {"navigate", "Navigate", false, false, false, true},
      {"files_trash", "Move to Trash", false, true, false, false},
      {"Move", "Move pointer", false, false, false, false},
      {"files_write", "Write file", false, false, false, false},
      {"shortcuts_run", "Run Shortcut", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& tool = find(tools, c.name);
    EXPECT_EQ(tool.title, c.title);
    // Stops here when the annotations are missing, because the next line dereferences them.
    ASSERT_TRUE(tool.annotations);
    EXPECT_EQ(*tool.annotations, (mcp::ToolAnnotations{c.title, c.readOnly, c.destructive, c.idempotent,
                                                       c.openWorld}));
  }
}

TEST(ToolCatalog, EveryListedToolIsComplete) {
  for (const auto& tool : toolCatalog(config(true, true))) {
    SCOPED_TRACE(tool.name);
    // Converted to JSON to check the form that is sent: a hint left out because it is false would
    // fail the boolean check below.
    mcp::Value json = tool;
    EXPECT_TRUE(json["title"].is_string());
    EXPECT_EQ(json["annotations"]["title"], json["title"]);
    for (const char* hint : {"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}) {
      EXPECT_TRUE(json["annotations"][hint].is_boolean()) << hint;
    }
    EXPECT_EQ(json["inputSchema"].size(), 3u);
  }
}

TEST(ToolCatalog, ReadsTheActiveConfiguration) {
  ServerConfig saved = activeConfig();
  setActiveConfig(config(true, false, {"Wait"}));
  auto listed = names(toolCatalog());
  // Restored before the checks, so the shared configuration is back whatever they find.
  setActiveConfig(saved);
  // 70 less the audio tool, which is switched off, and Wait, which is excluded.
  EXPECT_EQ(listed.size(), 68u);
  EXPECT_NE(position(listed, "Shell"), -1);
  EXPECT_EQ(position(listed, "Wait"), -1);
}

std::string toolListText() {
  // The existing text shows that appendToolListText adds to the string and does not replace it.
  // The 7 below is the length of "prefix:".
  std::string text = "prefix:";
  appendToolListText(text);
  EXPECT_TRUE(text.starts_with("prefix:"));
  return text.substr(7);
}

TEST(ToolCatalog, TheListAnswerIsKeptUntilTheConfigurationChanges) {
  const ServerConfig original = activeConfig();
  const std::string first = toolListText();
  EXPECT_EQ(first, JsonText::wire(mcp::Value{{"tools", toolCatalog()}}));

  // The changes build on each other: the second row undoes the exclusion made by the first, and
  // the third flips Shell from whatever the original configuration had.
  const struct {
    const char* tool;
    std::function<void(ServerConfig&)> change;
    bool listed;
  } cases[] = {
      {"Click", [](ServerConfig& c) { c.excludedTools.insert("Click"); }, false},
      {"Click", [](ServerConfig& c) { c.excludedTools.clear(); }, true},
      {"Shell", [](ServerConfig& c) { c.policy.shellEnabled = !c.policy.shellEnabled; }, !original.policy.shellEnabled},
  };
  for (const auto& c : cases) {
    updateActiveConfig(c.change);
    const std::string text = toolListText();
    // Compared with a freshly built list, so text kept from before the change would show up here.
    EXPECT_EQ(text, JsonText::wire(mcp::Value{{"tools", toolCatalog()}})) << c.tool;
    // The quotes around the name keep a mention in a description or a longer tool name from
    // counting as a match.
    EXPECT_EQ(text.find("\"name\":\"" + std::string(c.tool) + "\"") != std::string::npos, c.listed) << c.tool;
  }
  setActiveConfig(original);
  // Going back to the original settings must bring back the same text, byte for byte.
  EXPECT_EQ(toolListText(), first);
}

}  // namespace
}  // namespace nurlo

// The application's tool calls through the gateway, and its questions about
// the tool set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "audit/audit_log.h"
#include "config/server_config.h"
#include "runtime/qorvel_app_bridge.h"
#include "session/session_manager.h"
#include "support/main_queue.h"
#include "testing/scoped_default_config.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

namespace Bridge = QORVELAppBridge;

// Sends calls through the bridge in a scoped home with a scoped default configuration, then checks
// both the text that comes back and the records the audit log left on disk. The two views together
// tell apart calls refused before they are recorded, calls recorded as denied and calls that ran.
// Sessions, the pause and the audit log are reached through shared state, so each test has to
// leave that state usable.
class BridgeToolsTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so work still queued on the main queue finishes while
  // the scoped home and configuration exist. Resuming first undoes the pause that one test sets.
  void TearDown() override {
    Bridge::resume();
    MainQueue::drain();
  }

  // The wait comes first because the records are read from disk, where one still being written
  // would be missed. The limit of 50 is well above the two calls a test records at most.
  static std::vector<AuditRecord> audited() {
    AuditLog::shared().waitUntilWritten();
    return AuditLog::shared().recentFromDisk(50);
  }

  testing::ScopedHome home;
  // Declared after the home, so it is set up after it and taken down before it.
  testing::ScopedDefaultConfig defaultConfig;
};

TEST_F(BridgeToolsTest, CallsRunInTheAssistantsOwnSessionAndLeaveTheCurrentOneAlone) {
  SessionManager::shared().start("Cursor");
  // The spaces around the object are accepted, and the record holds "{}" just as for the call
  // below that passes a built object.
  const std::string first = Bridge::callToolWithArgumentsJSON("system_info", " {} ");
  const std::string second = Bridge::callTool("system_info", nlohmann::json::object());
  EXPECT_TRUE(first.starts_with("macos=")) << first;
  EXPECT_EQ(SessionManager::shared().snapshot(SessionManager::shared().current()).clientName, "Cursor");

  const auto records = audited();
  ASSERT_EQ(records.size(), 2u);
  for (const AuditRecord& record : records) {
    EXPECT_EQ(record.client, "Apple Intelligence");
    EXPECT_EQ(record.tool, "system_info");
    EXPECT_EQ(record.arguments, "{}");
    EXPECT_EQ(record.policy, "allow");
  }
  // Both calls share one session, and it is not the current one, which still belongs to Cursor.
  EXPECT_EQ(records[0].sessionID, records[1].sessionID);
  EXPECT_NE(records[0].sessionID, SessionManager::shared().current()->id);
}

TEST_F(BridgeToolsTest, ArgumentsThatAreNotOneJSONObjectAreRefusedWithoutACall) {
  const std::string refusal = "Invalid input: arguments must be a JSON object.";
  // Deeper than a client's message may nest: refused before anything walks
  // it, in the words a client's transport uses.
  const std::string tooDeep = "Invalid input: the arguments nest more than 256 levels deep.";
  const std::string deep = "{\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  // 256 arrays inside the outer object make 257 levels, one past the limit.
  const std::string pastTheBound = "{\"x\":" + std::string(256, '[') + std::string(256, ']') + "}";
  const std::pair<std::string, std::string> texts[] = {
      {"[1]", refusal},         {"3", refusal},       {"\"{}\"", refusal},       {"nope", refusal},
      {"{\"a\":", refusal},     {"{\"a\":\"\xff\"}", refusal}, {deep, tooDeep}, {pastTheBound, tooDeep},
  };
  for (const auto& [text, answer] : texts) {
    EXPECT_EQ(Bridge::callToolWithArgumentsJSON("system_info", text), answer) << text.substr(0, 20);
  }
  // A built value can hold what JSON text cannot: NaN, infinity, or a string or key that is not
  // valid UTF-8. Such values get the same refusal as a value that is no object.
  const std::pair<nlohmann::json, std::string> tables[] = {
      {nlohmann::json::parse(deep), tooDeep},
      {nlohmann::json::parse(pastTheBound), tooDeep},
      {nlohmann::json::array(), refusal},
      {nlohmann::json{{"x", std::numeric_limits<double>::quiet_NaN()}}, refusal},
      {nlohmann::json{{"x", nlohmann::json::array({1.0, std::numeric_limits<double>::infinity()})}}, refusal},
      {nlohmann::json{{"x", std::string("\xc3")}}, refusal},
      {nlohmann::json{{std::string("k\xff"), 1}}, refusal},
  };
  for (const auto& [table, answer] : tables) EXPECT_EQ(Bridge::callTool("system_info", table), answer);
  // No record at all shows that the refusals come before the call is audited.
  EXPECT_TRUE(audited().empty());
}

TEST_F(BridgeToolsTest, RefusalsAndFailuresComeBackAsTheirMessage) {
  // The error result's text: the sentence, then the envelope a client parses.
  EXPECT_TRUE(Bridge::callTool("no_such_tool", nlohmann::json::object())
                  .starts_with("Unsupported: Unknown tool: no_such_tool\n\n{\"qorvel_error\""));
  Bridge::pause();
  EXPECT_TRUE(Bridge::callToolWithArgumentsJSON("system_info", "")
                  .starts_with("The user cancelled this action: The session is paused. Resume it from the Nurlo menu "
                               "bar.\n\n"));
  // Only the paused call is recorded; the unknown tool before it left nothing.
  ASSERT_EQ(audited().size(), 1u);
  EXPECT_EQ(audited()[0].policy, "deny");
}

TEST_F(BridgeToolsTest, ToolSetQuestions) {
  // Excluding a tool drops it from the catalog lines, while the list of names and the summaries
  // still include it.
  updateActiveConfig([](ServerConfig& config) { config.excludedTools = {"Click"}; });
  const auto names = Bridge::toolNames();
  EXPECT_EQ(names.size(), 70u);
  EXPECT_EQ(names.front(), "inspect_application");
  EXPECT_NE(std::find(names.begin(), names.end(), "Click"), names.end());

  const std::string lines = Bridge::toolCatalogLines();
  EXPECT_TRUE(lines.starts_with("inspect_application: Inspect application\ninspect_desktop: Inspect desktop\n"));
  // The leading newline ties the match to the start of a line, so the word inside another tool's
  // title would not count.
  EXPECT_EQ(lines.find("\nClick"), std::string::npos);
  EXPECT_NE(lines.find("\nsystem_info: System information\n"), std::string::npos);
  EXPECT_FALSE(lines.ends_with('\n'));

  struct Case {
    const char* name;
    std::optional<Bridge::ToolSummary> summary;
  };
  const Case cases[] = {
      {"focus_window", Bridge::ToolSummary{"Focus window", "reversible", "windows"}},
      {"navigate", Bridge::ToolSummary{"Navigate", "externalImpact", "accessibility"}},
      {"Click", Bridge::ToolSummary{"Click", "dataChanging", "input", false}},  // excluded above
      {"click", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Bridge::toolSummary(c.name), c.summary) << c.name;
  // What the configuration turns off by default reads as off.
  for (const char* off : {"listen_to_audio", "Shell"}) {
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(Bridge::toolSummary(off)) << off;
    EXPECT_FALSE(Bridge::toolSummary(off)->enabled) << off;
  }
  EXPECT_EQ(Bridge::version(), "0.3.0");
}

}  // namespace
}  // namespace nurlo

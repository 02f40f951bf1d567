// The player over a store of its own, with each step's call going through
// the real gateway to a tool runner of the test's own.
#include "workflow/workflow_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "gateway/tool_gateway.h"
#include "support/main_queue.h"
#include "security/emergency_stop.h"
#include "config/server_config.h"
#include "security/mcp_tool_error.h"
#include "tools/text_result.h"
#include "session/session_manager.h"
#include "testing/scoped_home.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

using Json = mcp::Value;

WorkflowStep step(std::string tool, std::map<std::string, std::string> arguments = {},
                  std::optional<ElementSelector> selector = std::nullopt) {
  WorkflowStep made;
  made.tool = std::move(tool);
  made.arguments = std::move(arguments);
  made.selector = std::move(selector);
  return made;
}

class WorkflowPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedConfig_ = activeConfig();
    ServerConfig config;
    config.policy.confirmationMode = ConfirmationMode::allow;
    config.policy.captureWorkflows = false;
    setActiveConfig(config);
    session = SessionManager::shared().start("player-test");
    services.store = &store;
    services.recover = [this](const ElementSelector& selector) -> std::optional<int64_t> {
      if (selector.title == "gone") return std::nullopt;
      return 31;
    };
    services.callTool = [this](const mcp::CallToolParams& call, const ToolCallContext& context) {
      return ToolGateway::run(call, context, [this](const mcp::CallToolParams& admitted, const ToolCallContext& inner) {
        calls.push_back(admitted);
        contexts.push_back(inner);
        if (onCall) {
          if (auto answer = onCall(admitted, calls.size())) return std::move(*answer);
        }
        return TextResult::ok(admitted.name + " done");
      });
    };
    services.emergencyStopActive = [] { return EmergencyStop::shared().isActive(); };
    services.workflowsChanged = [this] { ++changes; };
    services.requiredArguments = ToolGateway::requiredArguments;
  }
  void TearDown() override {
    if (EmergencyStop::shared().isActive()) EmergencyStop::shared().resetFromUserInterface();
    MainQueue::drain();
    setActiveConfig(savedConfig_);
  }

  void save(std::string name, std::vector<WorkflowStep> steps, std::optional<int64_t> resultStep = std::nullopt) {
    WorkflowDocument document;
    document.id = name + "-ID";
    document.name = std::move(name);
    document.steps = std::move(steps);
    document.resultStep = resultStep;
    ASSERT_TRUE(store.save(document).succeeded());
  }

  mcp::CallToolResult play(const std::string& reference, std::stop_token stop = {}) {
    calls.clear();
    contexts.clear();
    return WorkflowPlayer::play(reference, kit::WorkflowRunTrigger::client, {session->id, false, stop}, services);
  }

  std::vector<std::string> calledTools() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.name);
    return names;
  }

  testing::ScopedHome home;
  WorkflowStore store{home.file("flows")};
  std::shared_ptr<MCPSession> session;
  WorkflowPlayer::Services services;
  std::vector<mcp::CallToolParams> calls;
  std::vector<ToolCallContext> contexts;
  std::function<std::optional<mcp::CallToolResult>(const mcp::CallToolParams&, size_t)> onCall;
  int changes = 0;

 private:
  ServerConfig savedConfig_;
};

TEST_F(WorkflowPlayerTest, SkipUnlessResultStepsRunOnlyAsTheResult) {
  const std::string kSkipped = "\nStep 1 Click: Click done\nStep 3 Type: Type done\n\nResult (step 3 Type):\nType done";
  struct {
    std::optional<int64_t> resultStep;
    std::vector<std::string> called;
    std::string ending;
  } cases[] = {
      {std::nullopt, {"Click", "Type"}, kSkipped},
      {3, {"Click", "Type"}, kSkipped},
      {2, {"Click", "Screenshot", "Type"},
       "\nStep 1 Click: Click done\nStep 2 Screenshot: Screenshot done\nStep 3 Type: Type done\n\n"
       "Result (step 2 Screenshot):\nScreenshot done"},
  };
  for (const auto& c : cases) {
    save("W", {step("Click"), step("Screenshot"), step("Type")}, c.resultStep);
    auto result = play("W");
    EXPECT_EQ(result.isError, std::optional<bool>(false));
    EXPECT_EQ(calledTools(), c.called);
    const std::string text = result.text();
    EXPECT_TRUE(text.starts_with("Workflow \"W\" v1 (W-ID)\n1. Click\n2. Screenshot\n3. Type\n\nRunning 3 steps. Each "
                                 "step is re-checked against current policy; earlier approval is not reused unless a "
                                 "grant exists.\n"))
        << text;
    EXPECT_TRUE(text.ends_with(c.ending)) << text;
    // Every call is marked as a replay, in the caller's session.
    for (const auto& context : contexts) {
      EXPECT_TRUE(context.replaying);
      EXPECT_EQ(context.sessionID, session->id);
    }
  }
  auto runs = store.runs("W-ID");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].stepNumber, 2);
  EXPECT_EQ(runs[0].stepTool, "Screenshot");
  EXPECT_EQ(runs[0].trigger, kit::WorkflowRunTrigger::client);
  EXPECT_EQ(store.lastResult("W-ID")->text, "Screenshot done");
  EXPECT_EQ(changes, 3);
}

// A step with an argument its tool requires hidden at recording time stops
// the replay before any call; a hidden argument the tool can do without is
// left out, the others are decoded and their ids found again.
TEST_F(WorkflowPlayerTest, HiddenArgumentsStopTheReplayFirstAndTheOthersAreDecodedWithIdsFoundAgain) {
  const ElementSelector button{.role = "AXButton", .title = "OK"};
  save("H", {step("Click"), step("Type", {{"elementId", "7"}, {"text", "[redacted 4]"}}, button)});
  auto hidden = play("H");
  EXPECT_EQ(hidden.isError, std::optional<bool>(true));
  EXPECT_EQ(hidden.text(),
            "Step 2 (Type) needs text, which was hidden when it was recorded. Set it with workflow_edit "
            "{\"id\":\"H-ID\",\"step\":2,\"key\":\"text\",\"value\":\u2026} or in the Flows tab, then run again.");
  EXPECT_TRUE(calls.empty());

  save("W", {step("press_element", {{"elementId", "7"}, {"count", "2"}, {"on", "true"}, {"text", "[redacted 4]"}},
                  button),
             step("read_text", {{"elementId", "7"}}, button),
             step("scroll_element", {{"elementId", "7"}, {"windowId", "3"}}, button),
             step("press_element", {{"elementId", "7"}, {"windowId", "3"}}, ElementSelector{.title = "gone"}),
             step("files_write", {{"path", home.file("x")}, {"elementId", "7"}, {"list", "[1,\"a\"]"}})});
  auto result = play("W");
  EXPECT_EQ(result.isError, std::optional<bool>(false)) << result.text();
  ASSERT_EQ(calls.size(), 5u);
  const Json expected[] = {
      {{"elementId", 31.0}, {"count", 2.0}, {"on", true}},
      {{"elementId", 31.0}, {"windowId", 31.0}},  // read_text takes the window id too
      {{"elementId", 31.0}, {"windowId", 31.0}},  // a stored window id is replaced
      Json::object(),                              // not found again: no ids at all
      {{"path", home.file("x")}, {"list", Json::array({1, "a"})}},
  };
  for (size_t index = 0; index < calls.size(); ++index) {
    EXPECT_EQ(calls[index].arguments, expected[index]) << index;
  }
  EXPECT_TRUE(calls[0].arguments->at("elementId").is_number_float());
}

TEST_F(WorkflowPlayerTest, AReplayEndsAtAFailureAStopOrACancellation) {
  save("W", {step("Click"), step("Type"), step("press_element")});
  struct {
    const char* name;
    std::function<std::optional<mcp::CallToolResult>(const mcp::CallToolParams&, size_t)> onCall;
    bool cancelled;
    size_t calls;
    std::string outcome;
    std::optional<int64_t> stepNumber;
  } cases[] = {
      {"step 2 fails",
       [](const mcp::CallToolParams&, size_t count) -> std::optional<mcp::CallToolResult> {
         if (count == 2) return TextResult::fail("  it broke\n");
         return std::nullopt;
       },
       false, 2, "Step 2 Type failed:   it broke", 2},
      {"step 3 fails with a tool error, kept as its sentence",
       [](const mcp::CallToolParams&, size_t count) -> std::optional<mcp::CallToolResult> {
         if (count == 3) return MCPToolError{MCPToolError::Code::executionFailure, "The element is gone.", {}}.result();
         return std::nullopt;
       },
       false, 3, "Step 3 press_element failed: Execution failed: The element is gone.", 3},
      {"the emergency stop trips during step 2",
       [](const mcp::CallToolParams&, size_t count) -> std::optional<mcp::CallToolResult> {
         if (count == 2) EmergencyStop::shared().trip("test");
         return std::nullopt;
       },
       false, 2, "Stopped at step 3.", std::nullopt},
      {"cancelled before step 1", nullptr, true, 0, "Cancelled at step 1.", std::nullopt},
  };
  for (const auto& c : cases) {
    onCall = c.onCall;
    std::stop_source source;
    if (c.cancelled) source.request_stop();
    auto result = play("W", source.get_token());
    EXPECT_EQ(result.isError, std::optional<bool>(true)) << c.name;
    EXPECT_EQ(calls.size(), c.calls) << c.name;
    const std::string text = result.text();
    EXPECT_TRUE(text.ends_with("\n\nResult: did not finish:\n" + c.outcome)) << text;
    auto last = store.lastResult("W-ID");
    ASSERT_TRUE(last) << c.name;
    EXPECT_FALSE(last->succeeded);
    EXPECT_EQ(last->stepNumber, c.stepNumber) << c.name;
    EXPECT_EQ(last->text, c.outcome) << c.name;
    EXPECT_EQ(store.runs("W-ID").front().stepNumber, c.stepNumber) << c.name;
    if (EmergencyStop::shared().isActive()) EmergencyStop::shared().resetFromUserInterface();
  }
  EXPECT_EQ(store.runs("W-ID").size(), 4u);
}

TEST_F(WorkflowPlayerTest, AnEmptyWorkflowFinishesAndAnUnknownOneLeavesNothing) {
  save("E", {});
  auto result = play("E");
  EXPECT_EQ(result.isError, std::optional<bool>(false));
  EXPECT_EQ(result.text(),
            "Workflow \"E\" v1 (E-ID)\n\n\nRunning 0 steps. Each step is re-checked against current policy; earlier "
            "approval is not reused unless a grant exists.\n\nResult:\n");
  auto run = store.runs("E-ID");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_TRUE(run[0].succeeded);
  EXPECT_EQ(run[0].stepNumber, std::nullopt);
  EXPECT_EQ(run[0].text, "");

  auto missing = play("X");
  EXPECT_EQ(missing.isError, std::optional<bool>(true));
  EXPECT_TRUE(missing.text().starts_with("Execution failed: No workflow named X.\n\n")) << missing.text();
  EXPECT_FALSE(std::filesystem::exists(home.file("flows/runs/X.json")));
  EXPECT_FALSE(std::filesystem::exists(home.file("flows/results/X.json")));
  EXPECT_EQ(store.runs("E-ID").size(), 1u);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace nurlo

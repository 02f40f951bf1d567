// The player over a store of its own, with each step's call going through
// the real gateway to a tool runner of the test's own.
#include "workflow/workflow_player.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "accessibility/element_registry.h"
#include "gateway/tool_gateway.h"
#include "support/main_queue.h"
#include "security/emergency_stop.h"
#include "config/server_config.h"
#include "security/mcp_tool_error.h"
#include "tools/text_result.h"
#include "session/session_manager.h"
#include "support/file_io.h"
#include "testing/manual_clock.h"
#include "testing/scoped_home.h"
#include "workflow/workflow_recorder.h"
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

  mcp::CallToolResult play(const std::string& reference, std::stop_token stop = {},
                           kit::WorkflowRunTrigger trigger = kit::WorkflowRunTrigger::client) {
    calls.clear();
    contexts.clear();
    return WorkflowPlayer::play(reference, trigger, {session->id, false, stop}, services);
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

// What a client sent is what a replay sends again, however long or many its
// arguments. A value the recorder could not keep whole stops a replay that
// needs it before any call, and the count an older recorder kept in place of
// the arguments it dropped is not sent as one.
TEST_F(WorkflowPlayerTest, ARecordedCallIsReplayedWithTheArgumentsItHad) {
  ElementRegistry registry;
  testing::ManualClock clock;
  WorkflowRecorder recorder(store, registry, clock, [] { return WorkflowRecorder::Settings{}; });
  std::string text;  // ten kilobytes of lines, not all of them ASCII
  while (text.size() < 10 * 1024) text += "Zeile " + std::to_string(text.size()) + ": gr\u00FC\u00DFe \u2014 \U0001F600\n";
  Json many = {{"message", "m"}};
  for (int i = 0; i < 72; ++i) many[fmt::format("a{:02}", i)] = std::string(1000, 'v');
  const Json sent[] = {
      {{"message", text}, {"title", "Notes"}},
      many,
      {{"message", std::string(1'000'000, 'm')}, {"sound", "Glass"}, {"list", Json::array({1.5, "a", 2})}},
  };
  for (const Json& arguments : sent) {
    save("R", {recorder.step("notify", arguments)});
    auto result = play("R");
    EXPECT_EQ(result.isError, std::optional<bool>(false)) << result.text().substr(0, 300);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].arguments == arguments) << calls[0].arguments->size() << " arguments sent";
  }

  // More than one message can carry: the value past the bound is the one named.
  save("O", {step("Click"), recorder.step("notify", Json{{"a", std::string(3'000'000, 'a')},
                                                         {"message", std::string(2'000'000, 'm')}})});
  auto refused = play("O");
  EXPECT_EQ(refused.isError, std::optional<bool>(true));
  EXPECT_EQ(refused.text(),
            "Step 2 (notify) needs message, which was hidden when it was recorded. Set it with workflow_edit "
            "{\"id\":\"O-ID\",\"step\":2,\"key\":\"message\",\"value\":\u2026} or in the Flows tab, then run again.");
  EXPECT_TRUE(calls.empty());

  for (const char* count : {"[3 more arguments]", "[1 more argument]"}) {
    save("C", {step("notify", {{"message", "m"}, {"title", "Notes"}, {"\u2026", count}})});
    EXPECT_EQ(play("C").isError, std::optional<bool>(false)) << count;
    ASSERT_EQ(calls.size(), 1u) << count;
    EXPECT_EQ(calls[0].arguments, (Json{{"message", "m"}, {"title", "Notes"}})) << count;
  }
}

// A replay the files as they are now would refuse stops before its first
// call, in the Flows tab's words. A later step's place is judged ahead only
// while nothing before it may have changed what is there: earlier steps that
// only read, or file steps on other paths.
TEST_F(WorkflowPlayerTest, AReplayTheFilesWouldRefuseStopsBeforeItsFirstCall) {
  const std::string todo = home.file("notes/todo.txt");
  const std::string other = home.file("notes/other.txt");
  const std::string gone = home.file("notes/gone.txt");
  ASSERT_TRUE(FileIO::writeAtomically(todo, "old"));
  ASSERT_TRUE(FileIO::writeAtomically(other, "other"));
  std::filesystem::create_directory_symlink(home.file("notes"), home.file("link"));
  auto setup = activeConfig();
  setup.policy.shellEnabled = true;
  setActiveConfig(setup);

  const std::string overWrite =
      "would write over ~/notes/todo.txt, which already exists. Move or rename it, then run again.";
  struct {
    const char* name;
    std::vector<WorkflowStep> steps;
    std::optional<std::string> refusal;  // none: every step is called
  } cases[] = {
      {"a write over a file that exists", {step("files_write", {{"path", todo}, {"content", "new"}})},
       "Step 1 " + overWrite},
      {"the same write spelt with ~", {step("files_write", {{"path", "~/notes/todo.txt"}, {"content", "new"}})},
       "Step 1 " + overWrite},
      {"the same write through a linked folder", {step("files_write", {{"path", home.file("link/todo.txt")}})},
       "Step 1 " + overWrite},
      {"a write that may replace it", {step("files_write", {{"path", todo}, {"content", "new"}, {"overwrite", "true"}})},
       std::nullopt},
      {"a write of a new file", {step("files_write", {{"path", gone}, {"content", "new"}})}, std::nullopt},
      {"an earlier write elsewhere",
       {step("files_write", {{"path", home.file("notes/new.txt")}, {"content", "a"}}), step("files_read", {{"path", other}}),
        step("files_write", {{"path", todo}, {"content", "b"}})},
       "Step 3 " + overWrite},
      {"an earlier step trashes that very file",
       {step("files_trash", {{"path", todo}}), step("files_write", {{"path", todo}, {"content", "b"}})}, std::nullopt},
      {"an earlier step moves it away",
       {step("files_move", {{"from", todo}, {"to", home.file("done.txt")}}),
        step("files_write", {{"path", todo}, {"content", "b"}})},
       std::nullopt},
      {"an earlier step moves the folder holding it",
       {step("files_rename", {{"from", home.file("notes")}, {"to", home.file("old")}}),
        step("files_write", {{"path", todo}, {"content", "b"}})},
       std::nullopt},
      {"an earlier step moves the link its path goes through",
       {step("files_move", {{"from", home.file("link")}, {"to", home.file("link2")}}),
        step("files_write", {{"path", home.file("link/todo.txt")}, {"content", "b"}})},
       std::nullopt},
      {"an earlier Shell step", {step("Shell", {{"command", "echo hi"}}), step("files_write", {{"path", todo}})},
       std::nullopt},
      {"an earlier Shell step, then a write elsewhere and one over the file",
       {step("Shell", {{"command", "echo hi"}}), step("files_write", {{"path", home.file("notes/new.txt")}}),
        step("files_write", {{"path", todo}})},
       std::nullopt},
      {"a copy onto a file that exists", {step("files_copy", {{"from", other}, {"to", todo}})},
       "Step 1 would copy ~/notes/other.txt to ~/notes/todo.txt, which already exists. Move or rename it, then "
       "run again."},
      {"a move onto a file that exists",
       {step("files_create_directory", {{"path", home.file("made")}}), step("files_move", {{"from", other}, {"to", todo}})},
       "Step 2 would move ~/notes/other.txt to ~/notes/todo.txt, which already exists. Move or rename it, then "
       "run again."},
      {"a move of a file that is not there", {step("files_move", {{"from", gone}, {"to", home.file("x.txt")}})},
       "Step 1 would move ~/notes/gone.txt, which is not there. Put it back or delete step 1, then run again."},
      {"a copy of a file that is not there", {step("files_copy", {{"from", gone}, {"to", home.file("x.txt")}})},
       "Step 1 would copy ~/notes/gone.txt, which is not there. Put it back or delete step 1, then run again."},
      {"a file to the Trash that is not there", {step("files_trash", {{"path", gone}})},
       "Step 1 would put ~/notes/gone.txt in the Trash, but it is not there. Put it back or delete step 1, then run "
       "again."},
      {"a file read that is not there", {step("files_read", {{"path", gone}}), step("files_trash", {{"path", other}})},
       "Step 1 would read ~/notes/gone.txt, which is not there. Put it back or delete step 1, then run again."},
      // Two writes and a move, as made from Activity: the move's source is
      // the earlier write's, but where it lands is apart from both.
      {"a move onto a file that exists after writes elsewhere",
       {step("files_write", {{"path", home.file("notes/new.txt")}}), step("files_write", {{"path", gone}}),
        step("files_move", {{"from", gone}, {"to", todo}})},
       "Step 3 would move ~/notes/gone.txt to ~/notes/todo.txt, which already exists. Move or rename it, then "
       "run again."},
      {"a write that makes the file an earlier step moves",
       {step("files_write", {{"path", gone}, {"content", "a"}}), step("files_move", {{"from", gone}, {"to", home.file("moved.txt")}})},
       std::nullopt},
  };
  for (const auto& c : cases) {
    save("F", c.steps);
    const size_t runsBefore = store.runs("F-ID").size();
    auto result = play("F", {}, kit::WorkflowRunTrigger::manual);
    if (c.refusal) {
      EXPECT_EQ(result.isError, std::optional<bool>(true)) << c.name;
      EXPECT_EQ(result.text(), *c.refusal) << c.name;
      EXPECT_TRUE(calls.empty()) << c.name;
      // Recorded as a failed run, as any other.
      ASSERT_TRUE(store.lastResult("F-ID")) << c.name;
      EXPECT_EQ(store.lastResult("F-ID")->text, *c.refusal) << c.name;
      EXPECT_FALSE(store.lastResult("F-ID")->succeeded) << c.name;
    } else {
      std::vector<std::string> tools;
      for (const auto& made : c.steps) tools.push_back(made.tool);
      EXPECT_EQ(calledTools(), tools) << c.name << ": " << result.text();
    }
    EXPECT_EQ(store.runs("F-ID").size(), runsBefore + 1) << c.name;
  }
  EXPECT_EQ(FileIO::read(todo), std::optional<std::string>("old"));

  // A protected place is the policy's to speak of: whether something is
  // there is neither looked up nor told.
  ASSERT_TRUE(FileIO::writeAtomically(home.file(".ssh/config"), "Host *"));
  save("P", {step("files_write", {{"path", home.file(".ssh/config")}, {"content", "x"}}),
             step("files_write", {{"path", todo}, {"content", "x"}})});
  const std::string refused = play("P", {}, kit::WorkflowRunTrigger::manual).text();
  EXPECT_NE(refused.find("Step 1 files_write failed: Policy denied this action: "), std::string::npos) << refused;
  EXPECT_EQ(refused.find("would write over"), std::string::npos) << refused;
}

// The Flows tab points at what its user can change there; a client is told
// the workflow_edit that changes it.
TEST_F(WorkflowPlayerTest, TheFlowsTabAndAClientAreEachToldWhatTheyCanDo) {
  const std::string todo = home.file("todo.txt");
  ASSERT_TRUE(FileIO::writeAtomically(todo, "old"));
  save("H", {step("Click"), step("Type", {{"text", "[redacted 4]"}})});
  save("W", {step("files_write", {{"path", todo}, {"content", "new"}})});
  save("M", {step("files_move", {{"from", home.file("gone.txt")}, {"to", todo}})});
  struct {
    const char* flow;
    kit::WorkflowRunTrigger trigger;
    std::string refusal;
  } cases[] = {
      {"H", kit::WorkflowRunTrigger::manual,
       "Step 2's Text was hidden when recorded. Open step 2 below and fill it in, then run again."},
      {"H", kit::WorkflowRunTrigger::client,
       "Step 2 (Type) needs text, which was hidden when it was recorded. Set it with workflow_edit "
       "{\"id\":\"H-ID\",\"step\":2,\"key\":\"text\",\"value\":\u2026} or in the Flows tab, then run again."},
      {"W", kit::WorkflowRunTrigger::client,
       "Step 1 (files_write) would write over " + todo + ", which exists, and the step does not pass overwrite: true. "
       "Move that file away, or after the user confirms set overwrite with workflow_edit "
       "{\"id\":\"W-ID\",\"step\":1,\"key\":\"overwrite\",\"value\":\"true\"}, then run again."},
      {"W", kit::WorkflowRunTrigger::scheduled,
       "Step 1 (files_write) would write over " + todo + ", which exists, and the step does not pass overwrite: true. "
       "Move that file away, or after the user confirms set overwrite with workflow_edit "
       "{\"id\":\"W-ID\",\"step\":1,\"key\":\"overwrite\",\"value\":\"true\"}, then run again."},
      {"M", kit::WorkflowRunTrigger::client,
       "Step 1 (files_move) would move " + home.file("gone.txt") + ", which does not exist. Put it back, or set from "
       "with workflow_edit {\"id\":\"M-ID\",\"step\":1,\"key\":\"from\",\"value\":\u2026}, then run again."},
  };
  for (const auto& c : cases) {
    auto result = play(c.flow, {}, c.trigger);
    EXPECT_EQ(result.isError, std::optional<bool>(true)) << c.flow;
    EXPECT_EQ(result.text(), c.refusal) << c.flow;
    EXPECT_TRUE(calls.empty()) << c.flow;
    EXPECT_EQ(store.runs(std::string(c.flow) + "-ID").front().trigger, c.trigger) << c.flow;
  }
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

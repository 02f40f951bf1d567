// The application's workflow commands over a workflow folder in a fresh
// home: their replies, the argument edit, the change signal after each, and
// runs started from the application.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "audit/audit_log.h"
#include "config/server_config.h"
#include "runtime/qorvel_app_bridge.h"
#include "session/runtime_store.h"
#include "support/file_io.h"
#include "support/main_queue.h"
#include "testing/scoped_default_config.h"
#include "testing/scoped_home.h"
#include "workflow/workflow_files.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

namespace Bridge = QORVELAppBridge;

// Each test needs a process of its own (tests/CMakeLists.txt registers them so):
// the process's workflow store stays in the home of its first use.
class BridgeWorkflowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = RuntimeStore::shared().subscribe([this] { ++signals_; });
  }
  void TearDown() override {
    RuntimeStore::shared().unsubscribe(token_);
    MainQueue::drain();
  }

  // The change signals sent since the last call.
  int signals() {
    MainQueue::drain();
    return std::exchange(signals_, 0);
  }

  static WorkflowDocument threeSteps(const std::string& id) {
    WorkflowDocument doc;
    doc.id = id;
    doc.name = "Note";
    doc.createdAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    doc.steps = {WorkflowStep{.tool = "apps_launch", .arguments = {{"name", "Notes"}}},
                 WorkflowStep{.tool = "Type", .arguments = {{"text", "[redacted 27]"}}},
                 WorkflowStep{.tool = "Shortcut", .arguments = {{"keys", "cmd+s"}}}};
    return doc;
  }

  static void save(const WorkflowDocument& doc) {
    auto& store = WorkflowStore::shared();
    ASSERT_TRUE(store.withLock([&] { return store.save(doc); }).succeeded());
  }

  // Polls what runs off the caller's thread until it holds or 20 s pass.
  static bool eventually(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  testing::ScopedHome home;
  testing::ScopedDefaultConfig defaultConfig;

 private:
  RuntimeStore::Token token_ = 0;
  int signals_ = 0;
};

TEST_F(BridgeWorkflowsTest, AScheduleKindIsItsExactRawValue) {
  save(threeSteps("w"));
  EXPECT_EQ(Bridge::setWorkflowSchedule("w", "Daily", std::nullopt, std::nullopt), "Daily is not a schedule.");
  EXPECT_EQ(signals(), 0);
  EXPECT_FALSE(WorkflowStore::shared().load("w")->schedule);

  EXPECT_TRUE(Bridge::setWorkflowSchedule("w", "daily", std::nullopt, std::nullopt).starts_with("\"Note\" runs every"));
  EXPECT_EQ(signals(), 1);
  EXPECT_EQ(WorkflowStore::shared().load("w")->schedule->kind, kit::WorkflowScheduleKind::daily);
}

TEST_F(BridgeWorkflowsTest, SettingAnArgumentRepliesWithTheEdit) {
  save(threeSteps("w"));
  const std::string saved = "Saved workflow \"Note\" (3 steps) as w.";
  struct Case {
    int64_t step;
    std::string key;
    std::string reply;
  };
  const Case cases[] = {
      {4, "text", "There is no step 4; this workflow has 3 steps."},
      {0, "text", "There is no step 0; this workflow has 3 steps."},
      {2, "", "key is required when you pass a value."},
      {2, "text",
       saved + "\nstep 2 text: [redacted 27] -> hello\nThat argument was redacted at recording time. The new value "
               "is stored in plain text in the workflow file."},
      {2, "text", saved + "\nstep 2 text: hello -> hello"},
      {3, "delay", saved + "\nstep 3 delay: unset -> hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bridge::setWorkflowArgument("w", c.step, c.key, "hello"), c.reply) << c.step << c.key;
    EXPECT_EQ(signals(), 1);
  }
  const auto steps = WorkflowStore::shared().load("w")->steps;
  EXPECT_EQ(steps[1].arguments.at("text"), "hello");
  EXPECT_EQ(steps[2].arguments.at("delay"), "hello");

  WorkflowDocument empty = threeSteps("empty");
  empty.steps.clear();
  save(empty);
  EXPECT_EQ(Bridge::setWorkflowArgument("empty", 1, "k", "v"), "This workflow has no steps to edit.");
}

TEST_F(BridgeWorkflowsTest, AnArgumentEditThatCannotBeSavedSaysOnlyThat) {
  // The document lives under another file name, and the file its own id
  // names is blocked by a folder, so the save cannot replace it.
  const std::string root = home.path() + "/.nurlo/workflows";
  std::filesystem::create_directories(root + "/blocked.json/inside");
  ASSERT_TRUE(FileIO::writeAtomically(root + "/elsewhere.json", *WorkflowFiles::encodeSaved(threeSteps("blocked"))));

  const std::string reply = Bridge::setWorkflowArgument("blocked", 1, "name", "Mail");
  EXPECT_TRUE(reply.starts_with("Could not save workflow: ")) << reply;
  EXPECT_EQ(reply.find('\n'), std::string::npos) << reply;
  EXPECT_EQ(signals(), 1);
}

TEST_F(BridgeWorkflowsTest, EveryCommandSignalsEvenWhenItFails) {
  const std::string missing = "No workflow named nope.";
  const std::pair<std::function<std::string()>, std::string> commands[] = {
      {[] { return Bridge::renameWorkflow("nope", "x"); }, missing},
      {[] { return Bridge::deleteWorkflow("nope"); }, missing},
      {[] { return Bridge::setWorkflowArgument("nope", 1, "k", "v"); }, missing},
      {[] { return Bridge::moveWorkflowStep("nope", 1, 2); }, missing},
      {[] { return Bridge::deleteWorkflowStep("nope", 1); }, missing},
      {[] { return Bridge::setWorkflowSchedule("nope", "off", std::nullopt, std::nullopt); }, missing},
      {[] { return Bridge::mergeWorkflows({"nope"}, std::nullopt); }, "Pick at least two flows to merge."},
      {[] { return Bridge::createWorkflowFromActivity(std::nullopt, {}, {}, {}); }, "Select at least one action."},
      {[] { return Bridge::acceptPendingWorkflow("nope"); }, "No pending capture nope."},
      {[] { return Bridge::discardPendingWorkflow("nope"); }, "No pending capture nope."},
  };
  for (const auto& [command, reply] : commands) {
    EXPECT_EQ(command(), reply);
    EXPECT_EQ(signals(), 1) << reply;
  }
}

TEST_F(BridgeWorkflowsTest, TwoRunsLeaveTwoRecordsAndNothingCaptured) {
  const ServerConfig savedConfig = activeConfig();
  ServerConfig config = savedConfig;
  config.policy.confirmationMode = ConfirmationMode::allow;
  config.policy.captureWorkflows = true;
  setActiveConfig(config);

  const std::string file = home.path() + "/made.txt";
  WorkflowDocument doc = threeSteps("run");
  // The second run replaces what the first wrote: a write onto a file that exists fails.
  doc.steps = {
      WorkflowStep{.tool = "files_write", .arguments = {{"path", file}, {"content", "hi"}, {"overwrite", "true"}}}};
  save(doc);

  Bridge::runWorkflow("run");
  Bridge::runWorkflow("Note");
  auto& store = WorkflowStore::shared();
  eventually([&] { return store.runs("run").size() >= 2; });
  const auto runs = store.runs("run");
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_TRUE(run.succeeded) << run.text;
    EXPECT_EQ(run.trigger, kit::WorkflowRunTrigger::manual);
  }
  EXPECT_TRUE(std::filesystem::exists(file));

  // The same call outside a replay joins an automatic capture.
  Bridge::callTool("files_write", nlohmann::json{{"path", file}, {"content", "again"}});
  setActiveConfig(savedConfig);
  AuditLog::shared().waitUntilWritten();
  const auto records = AuditLog::shared().recentFromDisk(10);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].captureId, std::nullopt);
  EXPECT_EQ(records[1].captureId, std::nullopt);
  EXPECT_NE(records[2].captureId, std::nullopt);
  // Its pending file is written off the call's thread: wait for it, so
  // nothing is written once the home is gone.
  EXPECT_TRUE(eventually([&] { return !store.allPending().empty(); }));
}

}  // namespace
}  // namespace nurlo

// workflow_run as a client calls it over stdio, replaying workflow files
// left in a fresh home: every step through the gateway, under today's policy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/audit_lines.h"
#include "support/file_io.h"
#include "support/nurlo_process.h"
#include "support/temp_dir.h"
#include "support/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json step(const char* tool, json arguments = json::object()) {
  return {{"tool", tool}, {"arguments", arguments}, {"coordinateDependent", false}, {"timeout", 10}};
}

const std::string kRunning =
    "\n\nRunning %d steps. Each step is re-checked against current policy; earlier approval is not reused unless a "
    "grant exists.";

std::string running(int steps) {
  std::string text = kRunning;
  return text.replace(text.find("%d"), 2, std::to_string(steps));
}

class WorkflowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    worker = std::make_unique<NurloProcess>(
        NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
    worker->request("initialize", initializeParams());
  }

  void save(const std::string& id, const std::string& name, json steps, json extra = json::object()) {
    json document = {
        {"version", 1}, {"id", id}, {"name", name}, {"createdAt", "2025-03-02T09:30:00Z"}, {"steps", steps}};
    document.update(extra);
    ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/workflows/" + id + ".json"), document.dump(2)));
  }

  ToolReply run(const std::string& name) { return callTool(*worker, "workflow_run", {{"name", name}}); }

  TempDir home;
  std::unique_ptr<NurloProcess> worker;
};

TEST_F(WorkflowRunTest, AnEmptyWorkflowAnswersItsInspectionAndAnUnknownOneIsAnError) {
  save("E-ID", "Empty", json::array());
  ToolReply empty = run("Empty");
  EXPECT_FALSE(empty.isError);
  EXPECT_EQ(empty.text, callTool(*worker, "workflow_inspect", {{"name", "Empty"}}).text + running(0) + "\n\nResult:\n");
  EXPECT_TRUE(fs::exists(home.file(".nurlo/workflows/runs/E-ID.json")));

  ToolReply unknown = run("X");
  EXPECT_TRUE(unknown.isError);
  EXPECT_EQ(unknown.text,
            "Execution failed: No workflow named X.\n\n"
            R"({"qorvel_error":{"code":"executionFailure","message":"No workflow named X."}})");
  EXPECT_EQ(callTool(*worker, "workflow_history", {{"name", "Empty"}}).text.find("X"), std::string::npos);
  std::vector<std::string> runFiles;
  for (const auto& entry : fs::directory_iterator(home.file(".nurlo/workflows/runs")))
    runFiles.push_back(entry.path().filename().string());
  EXPECT_EQ(runFiles, std::vector<std::string>{"E-ID.json"});

  ToolReply missing = callTool(*worker, "workflow_run");
  EXPECT_TRUE(missing.isError);
  EXPECT_TRUE(missing.text.starts_with("Invalid input: id or name is required\n\n")) << missing.text;
}

TEST_F(WorkflowRunTest, StepsRunThroughTheGatewayAuditedButNeverCaptured) {
  const std::string folder = home.file("made");
  const json steps = json::array({step("files_create_directory", {{"path", folder}}), step("system_info"),
                                  step("files_write", {{"path", folder + "/a.txt"}, {"content", "hi"}})});
  struct {
    json extra;
    bool systemInfoRuns;
    std::string resultLabel;
  } cases[] = {
      {json::object(), false, "Result (step 3 files_write):\n"},
      {{{"resultStep", 2}}, true, "Result (step 2 system_info):\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    save("F-ID", "Files", steps, c.extra);
    ToolReply replayed = run("Files");
    EXPECT_FALSE(replayed.isError) << replayed.text;
    EXPECT_NE(replayed.text.find(running(3) + "\nStep 1 files_create_directory: "), std::string::npos) << replayed.text;
    EXPECT_EQ(replayed.text.find("\nStep 2 system_info: ") != std::string::npos, c.systemInfoRuns) << replayed.text;
    EXPECT_NE(replayed.text.find("\nStep 3 files_write: "), std::string::npos) << replayed.text;
    EXPECT_NE(replayed.text.find("\n\n" + c.resultLabel), std::string::npos) << replayed.text;
    EXPECT_EQ(FileIO::read(folder + "/a.txt"), std::optional<std::string>("hi"));
  }

  // The replayed calls are audited and none is captured; the client's next
  // call, after the replay, is captured again.
  EXPECT_FALSE(callTool(*worker, "files_create_directory", {{"path", folder + "/later"}}).isError);
  std::vector<json> audit;
  for (int attempt = 0; attempt < 100 && audit.size() < 8; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audit = auditLines(home.path());
  }
  ASSERT_EQ(audit.size(), 8u);
  std::vector<std::string> tools;
  for (const json& line : audit) tools.push_back(line.at("tool"));
  EXPECT_EQ(tools, (std::vector<std::string>{"files_create_directory", "files_write", "workflow_run",
                                             "files_create_directory", "system_info", "files_write", "workflow_run",
                                             "files_create_directory"}));
  for (size_t index = 0; index + 1 < audit.size(); ++index) EXPECT_FALSE(audit[index].contains("captureId")) << index;
  ASSERT_TRUE(audit.back().contains("captureId"));
  const std::string pending =
      home.file(".nurlo/workflows/pending/" + audit.back().at("captureId").get<std::string>() + ".json");
  for (int attempt = 0; attempt < 100 && !fs::exists(pending); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(pending));
  EXPECT_EQ(std::distance(fs::directory_iterator(home.file(".nurlo/workflows/pending")), fs::directory_iterator()), 1);
}

TEST_F(WorkflowRunTest, AReplayEndsAtTheFirstStepThatFails) {
  const std::string folder = home.file("made");
  save("S-ID", "Shell",
       json::array({step("files_create_directory", {{"path", folder}}), step("Shell", {{"command", "echo hi"}}),
                    step("files_create_directory", {{"path", folder + "/after"}})}));
  save("R-ID", "Redacted",
       json::array({step("files_write", {{"path", folder + "/s.txt"}, {"content", "[redacted 4]"}})}));
  save("N-ID", "Nested", json::array({step("workflow_run", {{"name", "Redacted"}})}));
  struct {
    const char* name;
    std::string failure;
  } cases[] = {
      // The shell is off: policy refuses the step and step 3 never runs.
      {"Shell", "Step 2 Shell failed: Policy denied this action: "},
      // The hidden content is left out, so the write lacks it.
      {"Redacted", "Step 1 files_write failed: Invalid input: path and content are required"},
      {"Nested", "Step 1 workflow_run failed: Execution failed: workflow_run cannot start a workflow during a replay."},
  };
  for (const auto& c : cases) {
    ToolReply replayed = run(c.name);
    EXPECT_TRUE(replayed.isError) << c.name;
    EXPECT_NE(replayed.text.find("\n\nResult: did not finish:\n" + c.failure), std::string::npos) << replayed.text;
  }
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(folder + "/after"));
  EXPECT_FALSE(fs::exists(folder + "/s.txt"));
  for (const char* id : {"S-ID", "R-ID", "N-ID"}) {
    EXPECT_TRUE(fs::exists(home.file(std::string(".nurlo/workflows/results/") + id + ".json"))) << id;
    EXPECT_TRUE(fs::exists(home.file(std::string(".nurlo/workflows/runs/") + id + ".json"))) << id;
  }
  const std::string result = callTool(*worker, "workflow_result", {{"name", "Shell"}}).text;
  EXPECT_NE(result.find("Step 2 Shell failed: "), std::string::npos) << result;
}

}  // namespace
}  // namespace nurlo::testing

// workflow_rename, workflow_edit and workflow_delete as a client calls them
// over stdio, on workflow files left in a fresh home folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "support/file_io.h"
#include "testing/app_presence.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

class WorkflowEditToolsTest : public ::testing::Test {
 protected:
  TempDir home;
  std::string root = home.file(".nurlo/workflows");
  std::unique_ptr<NurloProcess> worker;

  void SetUp() override {
    json steps = json::array();
    for (const char* tool : {"press_element", "type_text", "read_text"}) {
      steps.push_back({{"tool", tool}, {"arguments", json::object()}, {"coordinateDependent", false}, {"timeout", 10}});
    }
    steps[1]["arguments"] = {{"password", "[redacted 3]"}, {"field", "Login"}};
    write("W-ID.json", json({{"version", 1},
                             {"id", "W-ID"},
                             {"name", "W"},
                             {"createdAt", "2025-03-02T09:30:00Z"},
                             {"steps", steps}})
                           .dump(2));
    write("runs/W-ID.json", R"([{"at":"2025-03-02T10:00:00Z","succeeded":true,"trigger":"client","durationMs":5,"text":"x"}])");
    write("results/W-ID.json", R"({"workflowId":"W-ID","at":"2025-03-02T10:00:00Z","succeeded":true,"text":"x"})");
    worker = std::make_unique<NurloProcess>(
        NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
    worker->request("initialize", initializeParams());
  }

  void write(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(FileIO::writeAtomically(root + "/" + relative, bytes));
  }

  ToolReply call(const std::string& name, json arguments) { return callTool(*worker, name, std::move(arguments)); }

  std::string text(const std::string& name, json arguments) {
    ToolReply reply = call(name, std::move(arguments));
    EXPECT_FALSE(reply.isError) << reply.text;
    return reply.text;
  }

  // The text of an answer that says the edit was not made.
  std::string failure(const std::string& name, json arguments) {
    ToolReply reply = call(name, std::move(arguments));
    EXPECT_TRUE(reply.isError) << reply.text;
    return reply.text;
  }

  // The invalid-input message, without the advice that follows it.
  std::string refusal(const std::string& name, json arguments) {
    ToolReply reply = call(name, std::move(arguments));
    EXPECT_TRUE(reply.isError) << reply.text;
    const std::string lead = "Invalid input: ";
    EXPECT_TRUE(reply.text.starts_with(lead)) << reply.text;
    return reply.text.substr(lead.size(), reply.text.find('\n') - lead.size());
  }

  json saved() { return json::parse(*FileIO::read(root + "/W-ID.json")); }

  std::string tools() {
    std::string joined;
    const json document = saved();
    for (const json& step : document.at("steps")) joined += step.at("tool").get<std::string>() + " ";
    return joined;
  }
};

TEST_F(WorkflowEditToolsTest, StepEdits) {
  const std::string saveLine = "Saved workflow \"W\" (3 steps) as W-ID.";
  const std::string untouched = *FileIO::read(root + "/W-ID.json");
  EXPECT_EQ(failure("workflow_edit", {{"id", "W-ID"}, {"step", 1}, {"action", "move"}, {"to", 4}}),
            "There is no step 4; this workflow has 3 steps.");
  EXPECT_EQ(failure("workflow_edit", {{"name", "W"}, {"step", 1}, {"key", "k"}}),
            "Nothing to change. Pass key and value, or timeout, waitFor or expect.");
  EXPECT_EQ(failure("workflow_edit", {{"name", "W"}, {"step", 1}, {"value", "v"}}),
            "key is required when you pass a value.");
  EXPECT_EQ(failure("workflow_edit", {{"name", "W"}, {"step", 1}, {"action", "unset"}, {"key", "absent"}}),
            "Step 1 has no argument named absent.");
  EXPECT_EQ(*FileIO::read(root + "/W-ID.json"), untouched);

  EXPECT_EQ(text("workflow_edit", {{"name", "W"}, {"step", 3.7}, {"action", "move"}, {"to", 1}}),
            "Moved step 3 (read_text) to position 1.\n" + saveLine);
  EXPECT_EQ(tools(), "read_text press_element type_text ");
  EXPECT_EQ(text("workflow_edit", {{"name", "W"}, {"step", 1}, {"timeout", 2.5}}),
            saveLine + "\nstep 1 timeout: 10.0s -> 2.5s");
  EXPECT_EQ(saved()["steps"][0]["timeout"], 2.5);
  EXPECT_EQ(text("workflow_edit", {{"id", "W-ID"}, {"step", 3}, {"key", "password"}, {"value", "hunter2"}}),
            saveLine +
                "\nstep 3 password: [redacted 3] -> hunter2\n"
                "That argument was redacted at recording time. The new value is stored in plain text in the "
                "workflow file.");
  EXPECT_EQ(saved()["steps"][2]["arguments"]["password"], "hunter2");
  EXPECT_EQ(text("workflow_edit", {{"id", "W-ID"}, {"step", 2}, {"action", "result"}}),
            "Step 2 (press_element) is now the result of this workflow.\n" + saveLine);
  EXPECT_EQ(saved()["resultStep"], 2);
  EXPECT_EQ(text("workflow_edit", {{"id", "W-ID"}, {"step", 3}, {"action", "unset"}, {"key", "field"}}),
            "Removed field from step 3.\n" + saveLine);

  EXPECT_EQ(refusal("workflow_edit", {{"id", "W-ID"}, {"step", 1}, {"action", "SET"}}),
            "action must be set, unset, move or result, not SET");
  EXPECT_EQ(refusal("workflow_edit", {{"id", "W-ID"}, {"action", "nope"}}),
            "step is required; use workflow_inspect for the step numbers");
  EXPECT_EQ(refusal("workflow_edit", {{"step", 1}}), "id or name is required");
  EXPECT_EQ(refusal("workflow_edit", {{"id", "W-ID"}, {"step", 1}, {"action", "unset"}}),
            "key is required to unset an argument");
  EXPECT_EQ(refusal("workflow_edit", {{"id", "W-ID"}, {"step", 1}, {"action", "move"}, {"to", true}}),
            "to is required to move a step");
  EXPECT_EQ(failure("workflow_edit", {{"id", "Nope"}, {"step", 1}, {"key", "k"}, {"value", "v"}}),
            "No workflow named Nope.");
}

TEST_F(WorkflowEditToolsTest, RenameAndDelete) {
  EXPECT_EQ(text("workflow_rename", {{"id", "W-ID"}, {"name", "  New name "}}),
            "Saved workflow \"  New name \" (3 steps) as W-ID.");
  EXPECT_EQ(saved()["name"], "  New name ");
  EXPECT_EQ(refusal("workflow_rename", {{"name", "X"}}), "id and name are required");

  // A step that is no number deletes nothing at all.
  for (json step : {json("2"), json(nullptr), json::array()}) {
    EXPECT_EQ(refusal("workflow_delete", {{"id", "W-ID"}, {"step", step}}),
              "step must be a step number; leave step out to delete the whole workflow");
  }
  EXPECT_EQ(tools(), "press_element type_text read_text ");
  EXPECT_EQ(text("workflow_delete", {{"id", "W-ID"}, {"step", 2}}),
            "Removed step 2 (type_text). 2 steps left.\nSaved workflow \"  New name \" (2 steps) as W-ID.");
  EXPECT_EQ(tools(), "press_element read_text ");

  EXPECT_EQ(failure("workflow_delete", {{"name", "Nope"}}), "No workflow named Nope.");
  EXPECT_EQ(refusal("workflow_delete", json::object()), "id or name is required");
  EXPECT_EQ(text("workflow_delete", {{"id", "W-ID"}}), "Deleted workflow \"  New name \".");
  for (const char* file : {"W-ID.json", "runs/W-ID.json", "results/W-ID.json"}) {
    EXPECT_FALSE(std::filesystem::exists(root + "/" + file)) << file;
  }
}

// Deleting asks the user first, but only about a workflow that is there: a
// reference that names nothing is answered at once in the other workflow
// tools' words, and nobody is asked.
TEST(WorkflowDeleteOfNothing, IsAnsweredAtOnceAsTheOtherWorkflowToolsAnswer) {
  TempDir home;
  markAppRunning(home.path());  // a question would wait its full time for an answer
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", "prompt"}}, .home = home.path()});
  worker.request("initialize", initializeParams());
  for (const json& reference : {json{{"id", "../config"}}, json{{"name", "Nope"}}}) {
    json oneStep = reference;
    oneStep["step"] = 1;
    for (const json& arguments : {reference, oneStep}) {
      const auto started = std::chrono::steady_clock::now();
      ToolReply deleted = callTool(worker, "workflow_delete", arguments, std::chrono::seconds(120));
      const auto took = std::chrono::steady_clock::now() - started;
      ToolReply inspected = callTool(worker, "workflow_inspect", reference);
      EXPECT_TRUE(deleted.isError) << arguments.dump();
      EXPECT_EQ(deleted.text, inspected.text) << arguments.dump();
      EXPECT_TRUE(deleted.text.starts_with("No workflow named ")) << deleted.text;
      EXPECT_LT(took, std::chrono::seconds(10)) << arguments.dump() << " waited for an answer";
    }
  }
  std::error_code none;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.file(".nurlo/runtime/confirmations"), none),
                          std::filesystem::directory_iterator()),
            0)
      << "a question was asked";
}

TEST_F(WorkflowEditToolsTest, ADateNoTimePointHoldsIsRefusedAndNothingIsRewritten) {
  const std::string far =
      R"({"version":1,"id":"FAR","name":"Far","createdAt":"2263-01-01T00:00:00Z","steps":[]})";
  write("FAR.json", far);
  const std::string refused =
      "Workflow file FAR.json is corrupted: createdAt is a date out of range (the dates kept are "
      "1677-09-21T00:12:44Z to 2262-04-11T23:47:16Z): \"2263-01-01T00:00:00Z\"";
  EXPECT_EQ(call("workflow_rename", {{"id", "FAR"}, {"name", "Near"}}).text, refused);
  EXPECT_EQ(call("workflow_inspect", {{"id", "FAR"}}).text, refused);
  EXPECT_EQ(*FileIO::read(root + "/FAR.json"), far);
}

}  // namespace
}  // namespace nurlo::testing

// The read-only workflow tools as a client calls them over stdio, answering
// from workflow files left in a fresh home folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/file_io.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Sends initialize before handing the worker over, so that a test can go straight to its tool
// calls.
std::unique_ptr<NurloProcess> startWorker(const std::string& home) {
  auto worker = std::make_unique<NurloProcess>(NurloProcess::Options{.home = home});
  worker->request("initialize", initializeParams());
  return worker;
}

// The arguments are an empty object, since these tests look at a step's tool, selector and
// coordinate flag. A null selector adds no key.
json step(const char* tool, bool coordinate = false, json selector = nullptr) {
  json s = {{"tool", tool}, {"arguments", json::object()}, {"coordinateDependent", coordinate}, {"timeout", 10}};
  if (!selector.is_null()) s["selector"] = selector;
  return s;
}

// Builds one kept run that succeeded and was triggered by a client. Keys in extra are merged last,
// so they can add fields such as stepNumber or replace the defaults, as the failed manual run in
// the fixtures does.
json run(const char* at, int durationMs, const char* text, json extra = json::object()) {
  json r = {{"at", at}, {"succeeded", true}, {"trigger", "client"}, {"durationMs", durationMs}, {"text", text}};
  r.update(extra);
  return r;
}

class WorkflowToolsTest : public ::testing::Test {
 protected:
  TempDir home;
  // Its initializer reads home, so it has to stay declared after it: members are initialised in
  // the order of their declaration.
  std::string root = home.file(".nurlo/workflows");

  // The path is relative to the workflows folder, so "runs/..." and "results/..." reach the
  // folders beside the workflow files. A failed assertion leaves this helper but does not stop the
  // test that called it.
  void write(const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(FileIO::writeAtomically(root + "/" + relative, bytes));
  }

  void writeFixtures() {
    // One step for each form of line that workflow_inspect prints: coordinate-dependent, a
    // selector with role and title, a selector with a title alone, and no selector.
    json w = {{"version", 1},
              {"id", "W-ID"},
              {"name", "W"},
              {"createdAt", "2025-03-02T09:30:00Z"},
              {"steps",
               {step("Click", true), step("press_element", false, {{"role", "AXButton"}, {"title", "OK"}}),
                step("read_text", false, {{"title", "Body"}}), step("foo")}}};
    json older = {{"version", 1},
                  {"id", "OLD"},
                  {"name", "Older"},
                  {"createdAt", "2025-03-01T09:30:00Z"},
                  {"steps", json::array()}};
    write("W-ID.json", w.dump(2));
    write("OLD.json", older.dump());
    // The date is not in the ISO form of the other files, and that alone makes this file
    // unreadable.
    write("corrupt.json", R"({"version":1,"id":"C","name":"Corrupt","createdAt":"01/03/2025 09:30","steps":[]})");
    write("v2.json", R"({"version":2,"id":"V2","name":"Future","createdAt":"2025-03-03T09:30:00Z","steps":[]})");
    // The runs are stored newest first, which is also the order in which the history shows them.
    // Their durations and texts are chosen for the edge cases: outer blanks to trim, a text of
    // nothing but blanks, and a run of zero length.
    write("runs/W-ID.json",
          json::array({run("2025-03-02T10:00:03Z", 1234, "  third\n", {{"stepNumber", 3}, {"stepTool", "read_text"}}),
                       run("2025-03-02T10:00:02Z", 50, " \n \n"),
                       run("2025-03-02T10:00:01Z", 0, "first", {{"succeeded", false}, {"trigger", "manual"}})})
              .dump(2));
  }
};

TEST_F(WorkflowToolsTest, WithoutWorkflowsTheListSaysSo) {
  auto worker = startWorker(home.path());
  EXPECT_EQ(callTool(*worker, "workflow_list").text, "No saved workflows.");
  // An empty list is an ordinary answer, but asking for a workflow that does not exist is an
  // error.
  ToolReply missing = callTool(*worker, "workflow_inspect", {{"id", "nope"}});
  EXPECT_EQ(missing.text, "No workflow named nope.");
  EXPECT_TRUE(missing.isError);
}

TEST_F(WorkflowToolsTest, ListInspectAndPreview) {
  writeFixtures();
  auto worker = startWorker(home.path());
  ToolReply list = callTool(*worker, "workflow_list");
  EXPECT_FALSE(list.isError);
  // The corrupt and the version 2 file are skipped; newest first.
  EXPECT_EQ(list.text, "W-ID\tW\t4 steps\t1 coordinate-dependent\nOLD\tOlder\t0 steps\t0 coordinate-dependent");

  // The selector is printed as role, space, title. With no role the space stays, which gives
  // "selector= Body" for step 3.
  const std::string inspected =
      "Workflow \"W\" v1 (W-ID)\n1. Click [COORDINATE]\n2. press_element selector=AXButton OK\n"
      "3. read_text selector= Body\n4. foo";
  EXPECT_EQ(callTool(*worker, "workflow_inspect", {{"name", "W"}}).text, inspected);
  // The preview answers with the same text as the inspection, so a change to the format of one has
  // to keep the other in step.
  EXPECT_EQ(callTool(*worker, "workflow_preview", {{"id", "W-ID"}}).text, inspected);
  // The id wins over the name; a non-text id counts as absent.
  EXPECT_EQ(callTool(*worker, "workflow_inspect", {{"id", "W-ID"}, {"name", "Older"}}).text, inspected);
  // The number 5 is not taken as an id, so the name decides. With no steps the reply is the
  // heading and its line break.
  EXPECT_EQ(callTool(*worker, "workflow_inspect", {{"id", 5}, {"name", "Older"}}).text,
            "Workflow \"Older\" v1 (OLD)\n");
  // Asking for an unreadable file by its own name tells what is wrong with it.
  EXPECT_TRUE(callTool(*worker, "workflow_inspect", {{"name", "corrupt"}})
                  .text.starts_with("Workflow file corrupt.json is corrupted: createdAt"));
  // A file from a newer version is reported as such and not as corrupted, although the list leaves
  // out both kinds.
  EXPECT_EQ(callTool(*worker, "workflow_inspect", {{"id", "v2"}}).text,
            "Workflow is version 2, which this build cannot run.");

  // A limit says nothing about which workflow is meant, so each of these tools must refuse before
  // it looks for one.
  for (const char* tool :
       {"workflow_inspect", "workflow_preview", "workflow_result", "workflow_history", "workflow_validate"}) {
    ToolReply refused = callTool(*worker, tool, {{"limit", 2}});
    EXPECT_TRUE(refused.isError) << tool;
    EXPECT_TRUE(refused.text.starts_with("Invalid input: id or name is required\n\n")) << refused.text;
  }
}

TEST_F(WorkflowToolsTest, HistoryAndResult) {
  writeFixtures();
  auto worker = startWorker(home.path());
  // 1234 ms is shown as 1.2s, and the stored "  third\n" loses its outer blanks. The heading gives
  // the number shown and the number kept, so a limit of 1 reads "1 of 3".
  EXPECT_EQ(callTool(*worker, "workflow_history", {{"name", "W"}, {"limit", 1}}).text,
            "\"W\" \u2014 1 of 3 kept runs\n\n2025-03-02T10:00:03Z\tok\tclient\t1.2s step 3 read_text\nthird");
  // A run without a stepNumber has no step part after its duration. 50 ms rounds to 0.1s, 0 ms
  // gives 0.0s, and a text of blanks becomes "(no output)".
  const std::string all =
      "\"W\" \u2014 3 of 3 kept runs\n\n"
      "2025-03-02T10:00:03Z\tok\tclient\t1.2s step 3 read_text\nthird\n\n"
      "2025-03-02T10:00:02Z\tok\tclient\t0.1s\n(no output)\n\n"
      "2025-03-02T10:00:01Z\tfailed\tmanual\t0.0s\nfirst";
  EXPECT_EQ(callTool(*worker, "workflow_history", {{"name", "W"}}).text, all);
  // A limit above the number of kept runs shows what there is.
  EXPECT_EQ(callTool(*worker, "workflow_history", {{"name", "W"}, {"limit", 500}}).text, all);
  EXPECT_EQ(callTool(*worker, "workflow_history", {{"name", "W"}, {"limit", "1"}}).text, all);  // 3 when not a number
  // Zero is raised to one run, so the reply still shows the latest.
  EXPECT_TRUE(
      callTool(*worker, "workflow_history", {{"name", "W"}, {"limit", 0}}).text.starts_with("\"W\" \u2014 1 of 3"));
  // A fraction is cut down rather than rounded: 2.9 shows two runs.
  EXPECT_TRUE(
      callTool(*worker, "workflow_history", {{"name", "W"}, {"limit", 2.9}}).text.starts_with("\"W\" \u2014 2 of 3"));
  EXPECT_EQ(callTool(*worker, "workflow_history", {{"name", "Older"}}).text, "\"Older\" has not been run yet.");

  // The result comes from its own file under results. The three runs in the history do not count
  // here, so the reply still says the workflow has not been run.
  EXPECT_EQ(callTool(*worker, "workflow_result", {{"name", "W"}}).text, "\"W\" has not been run yet.");
  // Written while the worker is already running, and the next call must answer from it.
  write("results/W-ID.json", json({{"workflowId", "W-ID"},
                                   {"at", "2025-03-02T10:00:03Z"},
                                   {"succeeded", false},
                                   {"stepNumber", 3},
                                   {"text", "\n  Nothing found  \n"}})
                                 .dump());
  EXPECT_EQ(callTool(*worker, "workflow_result", {{"id", "W-ID"}}).text,
            "\"W\" failed at 2025-03-02T10:00:03Z from step 3 :\nNothing found");
  // Replaces the earlier result. With no stepNumber the reply has no "from step" part, and the
  // blank text turns into "(no output)".
  write("results/W-ID.json",
        json({{"workflowId", "W-ID"}, {"at", "2025-03-02T10:00:04Z"}, {"succeeded", true}, {"text", " "}}).dump());
  EXPECT_EQ(callTool(*worker, "workflow_result", {{"id", "W-ID"}}).text,
            "\"W\" finished at 2025-03-02T10:00:04Z:\n(no output)");
}

// A version below 1 is no version this system ever wrote: the file is
// corrupted, left out of the list and named as such when asked for.
// A negative version was never written by any build: the file is corrupted.
// Version 0, the oldest files', reads like version 1.
TEST_F(WorkflowToolsTest, ANegativeVersionIsACorruptedFile) {
  // The file name and the id inside agree, for example "V-1.json" and "V-1", so the later question
  // by id leads to that file.
  for (int version : {-1, -7, 0}) {
    const std::string id = "V" + std::to_string(version);
    write(id + ".json", json({{"version", version},
                              {"id", id},
                              {"name", "Low"},
                              {"createdAt", "2025-03-02T09:30:00Z"},
                              {"steps", json::array()}})
                            .dump());
  }
  // Dated a day before the others, which places it after V0 in the list.
  write("V1.json", R"({"version":1,"id":"V1","name":"One","createdAt":"2025-03-01T09:30:00Z","steps":[]})");
  auto worker = startWorker(home.path());
  EXPECT_EQ(callTool(*worker, "workflow_list").text,
            "V0\tLow\t0 steps\t0 coordinate-dependent\nV1\tOne\t0 steps\t0 coordinate-dependent");
  for (int version : {-1, -7}) {
    const std::string id = "V" + std::to_string(version);
    ToolReply inspected = callTool(*worker, "workflow_inspect", {{"id", id}});
    EXPECT_TRUE(inspected.isError) << id;
    // The message names the file and the number it holds, so the reader can tell which file to
    // mend.
    EXPECT_EQ(inspected.text, "Workflow file " + id + ".json is corrupted: version " + std::to_string(version) +
                                  " is negative; versions start at 0");
  }
}

TEST_F(WorkflowToolsTest, Validate) {
  writeFixtures();
  auto worker = startWorker(home.path());
  // Issues come in step order, one line each. press_element and read_text are known tools that do
  // not depend on coordinates, so they add none.
  EXPECT_EQ(callTool(*worker, "workflow_validate", {{"name", "W"}}).text,
            "Workflow \"W\" issues:\nClick depends on coordinates\nunknown tool foo");
  // A workflow without steps has nothing to object to and counts as valid.
  EXPECT_EQ(callTool(*worker, "workflow_validate", {{"name", "Older"}}).text, "Workflow \"Older\" is valid (0 steps).");
}

}  // namespace
}  // namespace nurlo::testing

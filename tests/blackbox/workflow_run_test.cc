// workflow_run as a client calls it over stdio, replaying workflow files
// left in a fresh home: every step through the gateway, under today's policy.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "support/file_io.h"
#include "testing/audit_lines.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds one step in the shape a saved workflow file holds. The document's tests vary just the
// tool and its arguments; the flag and the timeout stay fixed. A tool without arguments gets an
// empty object, not a null.
json step(const char* tool, json arguments = json::object()) {
  return {{"tool", tool}, {"arguments", arguments}, {"coordinateDependent", false}, {"timeout", 10}};
}

// Opens with a blank line because it follows the inspection text in a replay's reply. The %d is no
// printf format here: running() swaps it for the count.
const std::string kRunning =
    "\n\nRunning %d steps. Each step is re-checked against current policy; earlier approval is not reused unless a "
    "grant exists.";

// The constant is copied first, as replace() edits in place. The placeholder has to be in the
// text: without it find() gives npos and replace() throws. The noun is not adjusted to the count,
// so running(1) would read "Running 1 steps".
std::string running(int steps) {
  std::string text = kRunning;
  return text.replace(text.find("%d"), 2, std::to_string(steps));
}

// Gives each test a fresh home and a worker already past its handshake. Tests drop workflow files
// into that home with save() while the worker runs, then replay them by name with run().
class WorkflowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With "allow" nobody has to answer a confirmation, so a replay can go through unattended. The
    // tests further down that check whether anyone is asked start their worker with "prompt"
    // instead.
    worker = std::make_unique<NurloProcess>(
        NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
    worker->request("initialize", initializeParams());
  }

  // Writes the file under its id, so saving the same id again replaces the earlier document; the
  // loops below use that to start each case from a known state. A failed ASSERT in here returns
  // from save() alone, and the calling test carries on.
  void save(const std::string& id, const std::string& name, json steps, json extra = json::object()) {
    json document = {
        {"version", 1}, {"id", id}, {"name", name}, {"createdAt", "2025-03-02T09:30:00Z"}, {"steps", steps}};
    // Merged last, so a key in extra is added to the document or wins over the one set above.
    // {"resultStep", 2} is how the tests pin the step whose text becomes the result.
    document.update(extra);
    ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/workflows/" + id + ".json"), document.dump(2)));
  }

  // Looks the workflow up by name, so the names saved in one test have to differ from each other.
  ToolReply run(const std::string& name) { return callTool(*worker, "workflow_run", {{"name", name}}); }

  // Declared before the worker on purpose: members are destroyed in reverse order, so the worker
  // goes before the directory it works in.
  TempDir home;
  std::unique_ptr<NurloProcess> worker;
};

TEST_F(WorkflowRunTest, AnEmptyWorkflowAnswersItsInspectionAndAnUnknownOneIsAnError) {
  save("E-ID", "Empty", json::array());
  ToolReply empty = run("Empty");
  EXPECT_FALSE(empty.isError);
  // Equality pins the whole layout of a reply: the inspection text, the running notice, then the
  // result heading. With no steps, nothing stands between the notice and the heading, and nothing
  // follows it.
  EXPECT_EQ(empty.text, callTool(*worker, "workflow_inspect", {{"name", "Empty"}}).text + running(0) + "\n\nResult:\n");
  // A run of zero steps still counts as a run and leaves its file.
  EXPECT_TRUE(fs::exists(home.file(".nurlo/workflows/runs/E-ID.json")));

  ToolReply unknown = run("X");
  EXPECT_TRUE(unknown.isError);
  // The error comes twice in one reply: a sentence for people, then the same message as JSON with
  // its code.
  EXPECT_EQ(unknown.text,
            "Execution failed: No workflow named X.\n\n"
            R"({"qorvel_error":{"code":"executionFailure","message":"No workflow named X."}})");
  EXPECT_EQ(callTool(*worker, "workflow_history", {{"name", "Empty"}}).text.find("X"), std::string::npos);
  std::vector<std::string> runFiles;
  for (const auto& entry : fs::directory_iterator(home.file(".nurlo/workflows/runs")))
    runFiles.push_back(entry.path().filename().string());
  // Comparing the full listing shows that the unknown name left no run file of its own beside the
  // one from the empty workflow.
  EXPECT_EQ(runFiles, std::vector<std::string>{"E-ID.json"});

  ToolReply missing = callTool(*worker, "workflow_run");
  EXPECT_TRUE(missing.isError);
  EXPECT_TRUE(missing.text.starts_with("Invalid input: id or name is required\n\n")) << missing.text;
}

TEST_F(WorkflowRunTest, StepsRunThroughTheGatewayAuditedButNeverCaptured) {
  const std::string folder = home.file("made");
  // The middle step just looks something up, and whether it is replayed depends on whether its
  // text is wanted as the result.
  const json steps = json::array({step("files_create_directory", {{"path", folder}}), step("system_info"),
                                  step("files_write", {{"path", folder + "/a.txt"}, {"content", "hi"}})});
  // Without a pin the result is step 3 and system_info is left out of the replay; with resultStep
  // 2 it has to run, since its text is the answer. The notice says 3 steps both times, so it
  // counts the stored steps, not the ones that ran.
  struct {
    json extra;
    bool systemInfoRuns;
    std::string resultLabel;
  } cases[] = {
      {json::object(), false, "Result (step 3 files_write):\n"},
      {{{"resultStep", 2}}, true, "Result (step 2 system_info):\n"},
  };
  for (const auto& c : cases) {
    // The second case writes the same file again without passing overwrite, and a replay refuses
    // to write over a file that exists. Clearing the folder keeps that refusal out of this test.
    fs::remove_all(folder);
    save("F-ID", "Files", steps, c.extra);
    ToolReply replayed = run("Files");
    EXPECT_FALSE(replayed.isError) << replayed.text;
    EXPECT_NE(replayed.text.find(running(3) + "\nStep 1 files_create_directory: "), std::string::npos) << replayed.text;
    // Compares presence with the expected flag, so one line checks both that the step ran and that
    // it was skipped.
    EXPECT_EQ(replayed.text.find("\nStep 2 system_info: ") != std::string::npos, c.systemInfoRuns) << replayed.text;
    EXPECT_NE(replayed.text.find("\nStep 3 files_write: "), std::string::npos) << replayed.text;
    EXPECT_NE(replayed.text.find("\n\n" + c.resultLabel), std::string::npos) << replayed.text;
    EXPECT_EQ(FileIO::read(folder + "/a.txt"), std::optional<std::string>("hi"));
  }

  // The replayed calls are audited and none is captured; the client's next
  // call, after the replay, is captured again.
  EXPECT_FALSE(callTool(*worker, "files_create_directory", {{"path", folder + "/later"}}).isError);
  std::vector<json> audit;
  // Audit lines can land after the reply, so this waits up to 100 times 50 ms, five seconds. Eight
  // are due: two steps and the run itself from the first case, three and the run from the second,
  // and the client's call at the end.
  for (int attempt = 0; attempt < 100 && audit.size() < 8; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audit = auditLines(home.path());
  }
  ASSERT_EQ(audit.size(), 8u);
  std::vector<std::string> tools;
  for (const json& line : audit) tools.push_back(line.at("tool"));
  // A workflow_run line comes after the lines of its own steps, as the order here shows.
  // system_info appears once, from the case that pinned it.
  EXPECT_EQ(tools, (std::vector<std::string>{"files_create_directory", "files_write", "workflow_run",
                                             "files_create_directory", "system_info", "files_write", "workflow_run",
                                             "files_create_directory"}));
  // Stops one short of the end, because the last line is the client's own call, which does carry a
  // capture id. Both the replayed steps and the workflow_run lines have to be without one.
  for (size_t index = 0; index + 1 < audit.size(); ++index) EXPECT_FALSE(audit[index].contains("captureId")) << index;
  // Has to be an ASSERT: the next statement reads the id with at(), which throws when the key is
  // absent.
  ASSERT_TRUE(audit.back().contains("captureId"));
  const std::string pending =
      home.file(".nurlo/workflows/pending/" + audit.back().at("captureId").get<std::string>() + ".json");
  // The capture file is waited for separately, since the audit line naming it may be there first.
  for (int attempt = 0; attempt < 100 && !fs::exists(pending); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fs::exists(pending));
  // Exactly one pending entry, the client's call. A capture made from either replay would raise
  // the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.file(".nurlo/workflows/pending")), fs::directory_iterator()), 1);
}

TEST_F(WorkflowRunTest, AReplayEndsAtTheFirstStepThatFails) {
  // The three workflows share this folder and run in order. Just the first one creates it, so its
  // presence at the end shows that step 1 of "Shell" ran before step 2 was refused.
  const std::string folder = home.file("made");
  save("S-ID", "Shell",
       json::array({step("files_create_directory", {{"path", folder}}), step("Shell", {{"command", "echo hi"}}),
                    step("files_create_directory", {{"path", folder + "/after"}})}));
  save("R-ID", "Redacted",
       json::array({step("files_write", {{"path", folder + "/s.txt"}, {"content", "[redacted 4]"}})}));
  save("N-ID", "Nested", json::array({step("workflow_run", {{"name", "Redacted"}})}));
  // The failures come at two moments. "Shell" and "Nested" start and stop at a step, so their text
  // follows a "did not finish" heading; "Redacted" is turned down before its first step, and its
  // text has no such heading.
  struct {
    const char* name;
    std::string failure;
  } cases[] = {
      // The shell is off: policy refuses the step and step 3 never runs.
      {"Shell", "\n\nResult: did not finish:\nStep 2 Shell failed: Policy denied this action: "},
      // The hidden content cannot be replayed: nothing runs, and the answer says how to set it.
      {"Redacted",
       "Step 1 (files_write) needs content, which was hidden when it was recorded. Set it with workflow_edit "
       "{\"id\":\"R-ID\",\"step\":1,\"key\":\"content\",\"value\":\u2026} or in the Flows tab, then run again."},
      {"Nested",
       "\n\nResult: did not finish:\nStep 1 workflow_run failed: Execution failed: workflow_run cannot start a "
       "workflow during a replay."},
  };
  for (const auto& c : cases) {
    ToolReply replayed = run(c.name);
    EXPECT_TRUE(replayed.isError) << c.name;
    EXPECT_NE(replayed.text.find(c.failure), std::string::npos) << replayed.text;
  }
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(folder + "/after"));
  EXPECT_FALSE(fs::exists(folder + "/s.txt"));
  // A failed replay is still on record, with both a run and a result, even the one turned down
  // before its first step. A refusal by policy, tested next, leaves neither.
  for (const char* id : {"S-ID", "R-ID", "N-ID"}) {
    EXPECT_TRUE(fs::exists(home.file(std::string(".nurlo/workflows/results/") + id + ".json"))) << id;
    EXPECT_TRUE(fs::exists(home.file(std::string(".nurlo/workflows/runs/") + id + ".json"))) << id;
  }
  // The failure can be read again later from the stored result, not just from the reply to the
  // run.
  const std::string result = callTool(*worker, "workflow_result", {{"name", "Shell"}}).text;
  EXPECT_NE(result.find("Step 2 Shell failed: "), std::string::npos) << result;
}

// Policy speaks first: a workflow_run that policy refuses is answered with
// the refusal, whatever the workflow holds, and leaves no run behind.
TEST(WorkflowRunPolicy, PolicyRefusesTheRunBeforeItsHiddenArgumentsAreLookedAt) {
  // The refusals are compared as prefixes. The first one ends at the opening parenthesis, so what
  // the server puts inside it is left unchecked.
  struct {
    const char* name;
    const char* config;
    bool stopped;
    std::string refusal;
  } cases[] = {
      {"excluded", R"({"tools": {"exclude": ["workflow_run"]}})", false,
       "Policy denied this action: workflow_run is disabled in this server's configuration ("},
      {"denied by a rule", R"({"tools": {"deny": ["workflow_run"]}})", false,
       "Policy denied this action: workflow_run is denied by a per-tool rule.\n\n"},
      {"emergency stop", "{}", true,
       "Emergency stop is active: Reset it from the menu bar or with Control-Option-Shift-Escape. MCP tools cannot "
       "clear it.\n\n"},
  };
  for (const auto& c : cases) {
    // A new home for each case keeps one case's config or stop file from deciding the next.
    TempDir home;
    ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/config.json"), c.config));
    // The step carries a hidden text, so a run that looked at arguments before policy could answer
    // with the sentence about setting it. Getting the policy refusal instead shows which check
    // comes first.
    const json document = {{"version", 1},
                           {"id", "T-ID"},
                           {"name", "Typing"},
                           {"createdAt", "2025-03-02T09:30:00Z"},
                           {"steps", json::array({step("Type", {{"text", "[redacted 5]"}})})}};
    ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/workflows/T-ID.json"), document.dump()));
    if (c.stopped) {
      // The stop is in force before the worker starts, so the worker meets it from its first
      // request.
      ASSERT_TRUE(FileIO::writeAtomically(home.file(".nurlo/runtime/emergency-stop"), "stop\n"));
    }
    NurloProcess worker(NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "allow"}}, .home = home.path()});
    worker.request("initialize", initializeParams());

    ToolReply refused = callTool(worker, "workflow_run", {{"id", "T-ID"}});
    EXPECT_TRUE(refused.isError) << c.name;
    EXPECT_TRUE(refused.text.starts_with(c.refusal)) << c.name << ": " << refused.text;
    // Nothing was started, so neither a run nor a result may appear under the workflow's id.
    EXPECT_FALSE(fs::exists(home.file(".nurlo/workflows/runs/T-ID.json"))) << c.name;
    EXPECT_FALSE(fs::exists(home.file(".nurlo/workflows/results/T-ID.json"))) << c.name;
  }
}

// What workflow_validate says of a workflow is what its run does: a hidden
// argument the step's tool requires stops both with the same sentence; one
// the tool can do without (an optional one, or one it does not know) is left
// out of the replayed call, and so is one on a step the replay skips.
TEST_F(WorkflowRunTest, ValidateSaysWhatTheRunWouldSay) {
  const std::string folder = home.file("made");
  // The id in this sentence comes from the loop below, which saves each case under its name plus
  // "-ID": "R" becomes "R-ID". Renaming that case means changing this text too.
  const std::string needsContent =
      "Step 1 (files_write) needs content, which was hidden when it was recorded. Set it with workflow_edit "
      "{\"id\":\"R-ID\",\"step\":1,\"key\":\"content\",\"value\":\u2026} or in the Flows tab, then run again.";
  // validated is the full reply of workflow_validate. refusal is the full reply of the run, the
  // same sentence without the "issues" heading, or nothing when the run should finish.
  struct {
    const char* name;
    json steps;
    std::string validated;
    std::optional<std::string> refusal;  // none: the run finishes
    json extra = json::object();
  } cases[] = {
      {"R", json::array({step("files_write", {{"path", folder + "/r.txt"}, {"content", "[redacted 4]"}})}),
       "Workflow \"R\" issues:\n" + needsContent, needsContent},
      {"Note", json::array({step("files_create_directory", {{"path", folder + "/note"}, {"note", "[redacted 4]"}})}),
       "Workflow \"Note\" is valid (1 steps).", std::nullopt},
      {"Optional",
       json::array({step("files_write",
                         {{"path", folder + "/o.txt"}, {"content", "hi"}, {"overwrite", "[redacted 0]"}})}),
       "Workflow \"Optional\" is valid (1 steps).", std::nullopt},
      {"Skipped",
       json::array({step("files_search", {{"path", folder}, {"query", "[redacted 3]"}}),
                    step("files_create_directory", {{"path", folder + "/skipped"}})}),
       "Workflow \"Skipped\" is valid (2 steps).", std::nullopt, {{"resultStep", 2}}},
  };
  fs::create_directories(folder);
  for (const auto& c : cases) {
    // All four files stay in the home side by side, each under its own id, so no case replaces
    // another.
    save(std::string(c.name) + "-ID", c.name, c.steps, c.extra);
    EXPECT_EQ(callTool(*worker, "workflow_validate", {{"name", c.name}}).text, c.validated) << c.name;
    ToolReply replayed = run(c.name);
    // The optional doubles as the expected outcome: holding a sentence means the run must fail,
    // being empty means it must succeed.
    EXPECT_EQ(replayed.isError, c.refusal.has_value()) << replayed.text;
    if (c.refusal) {
      EXPECT_EQ(replayed.text, *c.refusal);
    }
  }
  EXPECT_FALSE(fs::exists(folder + "/r.txt"));
  // The directory exists although the step carried a hidden "note", an argument the tool does not
  // know: dropping it did not stop the step.
  EXPECT_TRUE(fs::is_directory(folder + "/note"));
  // The hidden overwrite was left out of the call, and the write still went through because no
  // o.txt existed yet.
  EXPECT_EQ(FileIO::read(folder + "/o.txt"), std::optional<std::string>("hi"));
  EXPECT_TRUE(fs::is_directory(folder + "/skipped"));
}

// After edits that move, pin and delete steps, the result line names the
// step whose text it shows.
TEST_F(WorkflowRunTest, TheResultLineNamesTheStepWhoseTextItShows) {
  const std::string folder = home.file("made");
  ASSERT_TRUE(FileIO::writeAtomically(home.file("read.txt"), "READ"));
  // The one reading step sits between steps that create directories, each with its own path, so a
  // reply's text tells which step it came from.
  const json steps = json::array({step("files_create_directory", {{"path", folder + "/a"}}),
                                  step("files_read", {{"path", home.file("read.txt")}}),
                                  step("files_create_directory", {{"path", folder + "/b"}}),
                                  step("files_create_directory", {{"path", folder + "/c"}})});
  // A pin holds a position, not a step. Pinning 3 and moving step 3 to 4 gives a, read, c, b, so
  // the result is now c. Pinning 4 and deleting step 1 leaves three steps, so the pin points at
  // none and the result is the read, now step 1. Unpinned, the result follows the read, from step
  // 2 to step 4 in the last case.
  struct {
    std::vector<json> edits;  // workflow_edit arguments; one with "delete" is a workflow_delete
    std::string label;
    std::string text;
  } cases[] = {
      {{}, "Result (step 2 files_read):\n", "READ"},
      {{{{"action", "result"}, {"step", 3}}, {{"action", "move"}, {"step", 3}, {"to", 4}}},
       "Result (step 3 files_create_directory):\n", "Created directory " + folder + "/c."},
      {{{{"action", "result"}, {"step", 4}}, {{"delete", true}, {"step", 1}}}, "Result (step 1 files_read):\n",
       "READ"},
      {{{{"action", "move"}, {"step", 2}, {"to", 4}}}, "Result (step 4 files_read):\n", "READ"},
  };
  for (const auto& c : cases) {
    // Removes the directories of the previous case so this one creates its own. The save() after
    // it puts back the four steps in their first order and without a pin.
    fs::remove_all(folder);
    save("E-ID", "Edited", steps);
    // Taken by value because the loop adds the id and strips the marker, which the const cases
    // must not see.
    for (json edit : c.edits) {
      edit["id"] = "E-ID";
      // Read before the erase below: "delete" is this table's own marker for choosing the tool and
      // is not sent as an argument.
      const bool remove = edit.contains("delete");
      edit.erase("delete");
      ASSERT_FALSE(callTool(*worker, remove ? "workflow_delete" : "workflow_edit", edit).isError) << edit.dump();
    }
    ToolReply replayed = run("Edited");
    EXPECT_FALSE(replayed.isError) << replayed.text;
    EXPECT_TRUE(replayed.text.ends_with("\n\n" + c.label + c.text)) << replayed.text;
    // Rebuilds the step's own line from the label. "Result (step 3 files_create_directory):" is
    // cut to "3 files_create_directory", giving "Step 3 files_create_directory: " and the text.
    // Finding that line proves that number, tool and text belong to the same step.
    const std::string number = c.label.substr(std::string("Result (step ").size());
    const std::string stepLine = "\nStep " + number.substr(0, number.find(')')) + ": " + c.text + "\n";
    EXPECT_NE(replayed.text.find(stepLine), std::string::npos) << stepLine << "\n" << replayed.text;
  }
}

// A recorded text that reads as a number is one again on replay, but "inf"
// and "nan" in any spelling stay the texts they were.
TEST_F(WorkflowRunTest, NonFiniteNumberTextsReplayAsText) {
  // Besides the plain spellings, "nan(1)" is a form C's strtod accepts, and "1e999" looks finite
  // but is too large for a double and overflows to infinity.
  const char* texts[] = {"inf", "nan", "-inf", "+inf", "INF", "Infinity", "NaN", "nan(1)", "1e999"};
  json steps = json::array();
  for (size_t index = 0; index < std::size(texts); ++index) {
    // One file per text, t0.txt to t8.txt, so a failure shows which spelling was changed on its
    // way to the tool.
    steps.push_back(
        step("files_write", {{"path", home.file("t" + std::to_string(index) + ".txt")}, {"content", texts[index]}}));
  }
  save("N-ID", "Numbers", steps);
  ToolReply replayed = run("Numbers");
  EXPECT_FALSE(replayed.isError) << replayed.text;
  for (size_t index = 0; index < std::size(texts); ++index) {
    EXPECT_EQ(FileIO::read(home.file("t" + std::to_string(index) + ".txt")), std::optional<std::string>(texts[index]))
        << texts[index];
  }
}

// Earlier recordings kept a count in place of the arguments past their
// bound, as one more argument: such a file still loads and runs, and the
// count reaches no tool.
TEST_F(WorkflowRunTest, AStoredCountOfDroppedArgumentsIsNotSent) {
  // The key is a lone ellipsis and the value a remark about a count, so the entry has the form of
  // an argument without being one.
  save("C-ID", "Counted",
       json::array({step("notify", {{"message", "done"}, {"title", "Kept"}, {"\u2026", "[3 more arguments]"}})}));
  ToolReply replayed = run("Counted");
  EXPECT_FALSE(replayed.isError) << replayed.text;
  EXPECT_NE(replayed.text.find("\nStep 1 notify: Posted a notification titled \"Kept\"."), std::string::npos)
      << replayed.text;
  std::vector<json> audit;
  // Two lines are due, the notify step and then the run.
  for (int attempt = 0; attempt < 100 && audit.size() < 2; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audit = auditLines(home.path());
  }
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0].at("tool"), "notify");
  // The audit line stores the arguments as a string of JSON, so it is parsed before comparing.
  // Equality of the whole object shows that the ellipsis entry is gone and the two real arguments
  // are intact.
  EXPECT_EQ(json::parse(audit[0].at("arguments").get<std::string>()), (json{{"message", "done"}, {"title", "Kept"}}));
}

// A flow captured from set_value keeps its value hidden: run by id it fails
// before anything is asked (the run itself asks the user first here) or
// typed, and names the edit that fixes it; once the value is set, the same
// run works.
TEST(WorkflowRunHidden, AStepWithAHiddenValueFailsAtOnceUntilItIsSet) {
  TempDir home;
  TempDir scene;
  // The stream is a temporary that closes at the end of this statement, so the scene is fully
  // written before a worker starts and is pointed at it.
  std::ofstream(scene.file("scene.json")) << R"json({
    "applications": [{"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
      "windows": [{"title": "Letter", "frame": [0, 30, 800, 600], "main": true, "children": [
        {"role": "AXTextField", "title": "Name", "value": "", "frame": [200, 40, 200, 24]}]}]}]})json";
  // Each call starts another worker on the same home, which is how a flow recorded by one can be
  // replayed by the next under a different confirmation setting.
  auto start = [&](const char* confirm) {
    auto worker = std::make_unique<NurloProcess>(NurloProcess::Options{
        .env = {{"NURLO_SCENE", scene.file("scene.json")},
                {"NURLO_EVENT_LOG", scene.file("events.jsonl")},
                {"QORVEL_CONFIRM", confirm}},
        .home = home.path()});
    worker->request("initialize", initializeParams());
    return worker;
  };
  auto worker = start("prompt");
  ASSERT_FALSE(callTool(*worker, "workflow_start_recording", {{"name", "Sign"}}).isError);
  ASSERT_FALSE(callTool(*worker, "inspect_application", {{"name", "Writer"}}).isError);
  const std::string found = callTool(*worker, "find_element", {{"windowId", 1}, {"title", "Name"}}).text;
  // The reply starts with the element's id and a colon: a reply beginning "12: " gives 12. stoll
  // throws if the text does not start with a number.
  const int64_t field = std::stoll(found.substr(0, found.find(':')));
  ASSERT_FALSE(callTool(*worker, "set_value", {{"elementId", field}, {"value", "secret"}}).isError);
  const std::string saved = callTool(*worker, "workflow_stop_recording").text;
  // Searching from the end keeps a workflow name that itself contains " as " from misleading the
  // cut. For a reply ending in " as ID." the start moves 4 characters on and the length is 7 - 5 =
  // 2, which leaves "ID" without the full stop.
  const size_t as = saved.rfind(" as ");
  ASSERT_NE(as, std::string::npos) << saved;
  const std::string id = saved.substr(as + 4, saved.size() - as - 5);
  const std::string inspected = callTool(*worker, "workflow_inspect", {{"id", id}}).text;
  const size_t line = inspected.find(". set_value");
  ASSERT_NE(line, std::string::npos) << inspected;
  // Takes the step's number from its line, "3" from "3. set_value", so the test need not assume
  // how many steps the recording kept. With no newline before it, rfind gives npos and adding 1
  // wraps to 0, the start of the text.
  const size_t lineStart = inspected.rfind('\n', line) + 1;
  const std::string number = inspected.substr(lineStart, line - lineStart);
  EXPECT_NE(inspected.find("value=(hidden when recorded)", line), std::string::npos) << inspected;
  // Measured after the recording, whose own calls may have written to the log. A log that does not
  // exist yet counts as size 0.
  const auto eventsBefore = fs::exists(scene.file("events.jsonl")) ? fs::file_size(scene.file("events.jsonl")) : 0;

  ToolReply refused = callTool(*worker, "workflow_run", {{"id", id}});
  EXPECT_TRUE(refused.isError);
  // The sentence is the whole reply, with no inspection or running notice before it, as the run
  // never began.
  EXPECT_EQ(refused.text, "Step " + number + " (set_value) needs value, which was hidden when it was recorded. Set it "
                          "with workflow_edit {\"id\":\"" + id + "\",\"step\":" + number +
                          ",\"key\":\"value\",\"value\":\u2026} or in the Flows tab, then run again.");
  const auto eventsAfter = fs::exists(scene.file("events.jsonl")) ? fs::file_size(scene.file("events.jsonl")) : 0;
  EXPECT_EQ(eventsAfter, eventsBefore) << "nothing is posted";
  // A folder that is missing and one that is empty both mean that no confirmation was requested.
  const std::string mailbox = home.file(".nurlo/runtime/confirmations");
  EXPECT_TRUE(!fs::exists(mailbox) || fs::is_empty(mailbox)) << "nobody is asked";

  ToolReply edited = callTool(*worker, "workflow_edit",
                              {{"id", id}, {"step", std::stoi(number)}, {"key", "value"}, {"value", "Ada"}});
  EXPECT_FALSE(edited.isError) << edited.text;
  // The new worker is up before the assignment destroys the old one. It reads the edited flow from
  // the shared home, and "allow" lets the run past the question it would put to the user.
  worker = start("allow");
  ToolReply replayed = callTool(*worker, "workflow_run", {{"id", id}});
  EXPECT_FALSE(replayed.isError) << replayed.text;
  EXPECT_NE(replayed.text.find("Set value on element"), std::string::npos) << replayed.text;
}

// Two writes and a move, recorded and replayed while what they made is still
// there: the run fails before anyone is asked, naming the step, the file and
// the workflow_edit that would let it through; workflow_validate says the
// same. Once the files are out of the way the same flow runs.
TEST(WorkflowRunFiles, AReplayTheFilesWouldRefuseFailsBeforeAnythingIsAsked) {
  TempDir home;
  auto start = [&](const char* confirm) {
    auto worker = std::make_unique<NurloProcess>(
        NurloProcess::Options{.env = {{"QORVEL_CONFIRM", confirm}}, .home = home.path()});
    worker->request("initialize", initializeParams());
    return worker;
  };
  // After the recording a and c exist and b does not, since the move took it away. The two
  // refusals below follow from that state.
  const std::string a = home.file("notes/a.txt");
  const std::string b = home.file("notes/b.txt");
  const std::string c = home.file("notes/c.txt");
  auto worker = start("allow");
  ASSERT_FALSE(callTool(*worker, "workflow_start_recording", {{"name", "Notes"}}).isError);
  ASSERT_FALSE(callTool(*worker, "files_write", {{"path", a}, {"content", "one"}}).isError);
  ASSERT_FALSE(callTool(*worker, "files_write", {{"path", b}, {"content", "two"}}).isError);
  ASSERT_FALSE(callTool(*worker, "files_move", {{"from", b}, {"to", c}}).isError);
  const std::string saved = callTool(*worker, "workflow_stop_recording").text;
  const size_t as = saved.rfind(" as ");
  ASSERT_NE(as, std::string::npos) << saved;
  const std::string id = saved.substr(as + 4, saved.size() - as - 5);
  // What was written is hidden in the recording; the user puts it back.
  for (int step : {1, 2}) {
    // Both contents are filled in so that the files on disk are the one thing left for the run to
    // object to.
    ToolReply edited = callTool(*worker, "workflow_edit",
                                {{"id", id}, {"step", step}, {"key", "content"}, {"value", step == 1 ? "one" : "two"}});
    ASSERT_FALSE(edited.isError) << edited.text;
  }
  // Left open after the comma, so each sentence below can add its own step, key and value.
  const std::string edit = "workflow_edit {\"id\":\"" + id + "\",";
  // The suggested value is the text "true", as a ready edit to send. The move's sentence has an
  // ellipsis there instead, because the new destination is for the user to choose.
  const std::string overA = "Step 1 (files_write) would write over " + a +
                            ", which exists, and the step does not pass overwrite: true. Move that file away, or after "
                            "the user confirms set overwrite with " + edit +
                            "\"step\":1,\"key\":\"overwrite\",\"value\":\"true\"}, then run again.";
  const std::string ontoC = "Step 3 (files_move) would move " + b + " to " + c +
                            ", which exists. Move that file away, or set to with " + edit +
                            "\"step\":3,\"key\":\"to\",\"value\":\u2026}, then run again.";

  worker = start("prompt");
  // The cases run in order on the same files. At first a and c are both in the way, and just the
  // earlier step is reported; the second case renames a, which brings the refusal for c to light.
  struct {
    const char* name;
    std::function<void()> before;
    std::string refusal;
  } cases[] = {
      {"the first write's file is there", [] {}, overA},
      // Step 3's source is what step 2 makes, but where it lands is there now.
      {"only the move's destination is there", [&] { fs::rename(a, home.file("notes/a-kept.txt")); }, ontoC},
  };
  for (const auto& k : cases) {
    k.before();
    EXPECT_EQ(callTool(*worker, "workflow_validate", {{"id", id}}).text, "Workflow \"Notes\" issues:\n" + k.refusal)
        << k.name;
    ToolReply refused = callTool(*worker, "workflow_run", {{"id", id}});
    EXPECT_TRUE(refused.isError) << k.name;
    EXPECT_EQ(refused.text, k.refusal) << k.name;
    const std::string mailbox = home.file(".nurlo/runtime/confirmations");
    EXPECT_TRUE(!fs::exists(mailbox) || fs::is_empty(mailbox)) << k.name << ": nobody is asked";
    // The refused run stored its sentence as the result, so it can be looked up after the reply is
    // gone.
    EXPECT_NE(callTool(*worker, "workflow_result", {{"id", id}}).text.find(k.refusal), std::string::npos) << k.name;
  }
  // a is absent because the second case renamed it and step 1 did not write it again. c still
  // holds what the recording left there, so no step of the refused runs touched the files.
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(FileIO::read(c), std::optional<std::string>("two"));

  // With a already renamed, c is the last file in the way.
  fs::remove(c);
  worker = start("allow");
  EXPECT_EQ(callTool(*worker, "workflow_validate", {{"id", id}}).text, "Workflow \"Notes\" is valid (3 steps).");
  ToolReply replayed = callTool(*worker, "workflow_run", {{"id", id}});
  EXPECT_FALSE(replayed.isError) << replayed.text;
  EXPECT_EQ(FileIO::read(a), std::optional<std::string>("one"));
  // "two" was written to b by step 2 and moved here by step 3, so this checks both of them.
  EXPECT_EQ(FileIO::read(c), std::optional<std::string>("two"));
}

}  // namespace
}  // namespace nurlo::testing

// Changing saved workflows through the store: the step edits' reply order,
// refusals that write nothing, and new workflows built from activity entries
// or by merging others.
#include "workflow/workflow_editing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/file_io.h"
#include "support/iso8601.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "workflow/workflow_files.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

using testing::TempDir;
using TimePoint = std::chrono::system_clock::time_point;

// Drives the editing functions against a real store in a temporary folder and checks the reply
// together with what is then on disk. The fixture starts each test with one workflow, Three, with
// id ABC and steps A, B and C. Step edits find a workflow by id or name, change it and save it
// again, so a call works on the result of the one before. New workflows are found again through
// the id in their reply. Refusals are checked by comparing the folder's bytes before and after.
TimePoint at(const char* text) { return *Iso8601::parse(text); }

WorkflowStep step(std::string tool, std::map<std::string, std::string> arguments = {}) {
  WorkflowStep s;
  s.tool = std::move(tool);
  s.arguments = std::move(arguments);
  return s;
}

// The date is fixed and in whole seconds, so saving loses nothing of it. The id also names the
// file: ONE is saved as ONE.json.
WorkflowDocument document(std::string id, std::string name, std::vector<WorkflowStep> steps) {
  WorkflowDocument d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.createdAt = at("2025-03-01T09:30:00Z");
  d.steps = std::move(steps);
  return d;
}

class WorkflowEditingTest : public ::testing::Test {
 protected:
  // The order of these members matters: root is built from folder and store from root, and on
  // destruction the folder goes last.
  TempDir folder;
  std::string root = folder.file("workflows");
  WorkflowStore store{root};

  void SetUp() override {
    store.save(document("ABC", "Three", {step("A", {{"k", "v"}}), step("B"), step("C")}));
  }

  // Every file under the folder with its bytes: what "writes nothing" means.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> found;
    // The directory iterator throws on a missing folder, so a missing root counts as no files.
    if (!std::filesystem::exists(root)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) found[entry.path().string()] = *FileIO::read(entry.path().string());
    }
    return found;
  }

  // The workflow a "Saved workflow ... as <id>." reply names.
  WorkflowDocument saved(const ToolText& answer) {
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. After a reply
    // that doesn't match, the id ? is looked up instead, and a failed load gives an empty
    // document, so the test reports the failure and goes on.
    EXPECT_TRUE(answer.succeeded()) << answer.text;
    const std::string& reply = answer.text;
    std::smatch match;
    // A new workflow's id is 36 upper-case hexadecimal digits and hyphens, so a reply with a short
    // id such as ABC doesn't match.
    static const std::regex pattern(R"(^Saved workflow ".*" \(\d+ steps\) as ([0-9A-F-]{36})\.$)");
    EXPECT_TRUE(std::regex_match(reply, match, pattern)) << reply;
    auto loaded = store.load(match.size() > 1 ? match[1].str() : "?");
    EXPECT_TRUE(loaded) << reply;
    return loaded ? *loaded : WorkflowDocument{};
  }
};

// No edit takes a workflow past the 6 MiB a recording may hold: the one
// that would is refused in words that say why and what to do, and the file
// stays as it was. A merge is held to the same bound.
TEST_F(WorkflowEditingTest, NoEditTakesAWorkflowPastTheBoundOfARecording) {
  constexpr uintmax_t kBound = 6 * 1024 * 1024;
  store.save(document("ONE", "One", {step("notify", {{"title", "t"}})}));
  const std::string path = root + "/ONE.json";
  int refused = 0;
  // Each edit adds a million characters. Six come to a little over 6,000,000 bytes, under the
  // bound of 6,291,456; the seventh would pass it. A refusal leaves the file alone, so edits eight
  // to ten start from the same six and are refused too.
  for (int edit = 1; edit <= 10; ++edit) {
    const std::string before = *FileIO::read(path);
    const ToolText reply = WorkflowEditing::updateStep(store, "ONE", 1, "k" + std::to_string(edit), std::string(1'000'000, 'x'),
                                      std::nullopt, std::nullopt, std::nullopt);
    EXPECT_LE(std::filesystem::file_size(path), kBound) << edit;
    if (reply.succeeded()) continue;
    ++refused;
    EXPECT_TRUE(reply.text.starts_with("Could not save workflow: it would take ")) << reply.text.substr(0, 300);
    EXPECT_NE(reply.text.find("past the 6 MiB a workflow may hold; the saved file is unchanged. Remove or shorten"),
              std::string::npos)
        << reply.text.substr(0, 300);
    EXPECT_EQ(*FileIO::read(path), before) << edit;
  }
  EXPECT_EQ(refused, 4);  // the seventh to the tenth

  store.save(document("BIG", "Big", {step("notify", {{"v", std::string(4'000'000, 'x')}})}));
  const auto untouched = files();
  // A merge may name the same workflow twice, and two times 4,000,000 bytes is past the bound.
  const ToolText merged = WorkflowEditing::merge(store, {"BIG", "BIG"}, std::nullopt);
  EXPECT_FALSE(merged.succeeded());
  EXPECT_NE(merged.text.find("past the 6 MiB a workflow may hold"), std::string::npos) << merged.text.substr(0, 300);
  EXPECT_EQ(files(), untouched);
}

TEST_F(WorkflowEditingTest, StepEditsAnswerTheirLineThenTheSaveLine) {
  const std::string saveLine = "Saved workflow \"Three\" (3 steps) as ABC.";
  EXPECT_EQ(WorkflowEditing::moveStep(store, "Three", 3, 1), "Moved step 3 (C) to position 1.\n" + saveLine);
  // After the move the order is C, A, B, so step 2 is now A, the step that holds k.
  EXPECT_EQ(WorkflowEditing::pinResultStep(store, "ABC", 2), "Step 2 (A) is now the result of this workflow.\n" + saveLine);
  EXPECT_EQ(WorkflowEditing::unsetStepArgument(store, "ABC", 2, "k"), "Removed k from step 2.\n" + saveLine);
  auto edited = store.load("ABC");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->steps[0].tool, "C");
  EXPECT_TRUE(edited->steps[1].arguments.empty());
  EXPECT_EQ(edited->resultStep, 2);

  // The set edit answers the other way round.
  EXPECT_EQ(WorkflowEditing::updateStep(store, "ABC", 1, {}, {}, 2.5, {}, {}),
            saveLine + "\nstep 1 timeout: 10.0s -> 2.5s");
  // Leaves C and B. The pin stays at number 2, which was A and is now B.
  EXPECT_EQ(WorkflowEditing::deleteStep(store, "ABC", 2),
            "Removed step 2 (A). 2 steps left.\nSaved workflow \"Three\" (2 steps) as ABC.");
  EXPECT_EQ(store.load("ABC")->resultStep, 2);
}

TEST_F(WorkflowEditingTest, RefusedEditsWriteNothing) {
  const auto before = files();
  struct Case {
    ToolText reply;
    std::string expected;
  };
  // The edits run while this list is built, which is why the files are recorded first.
  const std::vector<Case> cases = {
      {WorkflowEditing::moveStep(store, "ABC", 1, 4), "There is no step 4; this workflow has 3 steps."},
      {WorkflowEditing::unsetStepArgument(store, "ABC", 2, "k"), "Step 2 has no argument named k."},
      {WorkflowEditing::updateStep(store, "ABC", 1, "k", {}, {}, {}, {}),
       "Nothing to change. Pass key and value, or timeout, waitFor or expect."},
      {WorkflowEditing::deleteStep(store, "Nope", 1), "No workflow named Nope."},
      {WorkflowEditing::rename(store, "Nope", "X"), "No workflow named Nope."},
      {WorkflowEditing::updateStep(store, "Nope", 1, "k", "v", {}, {}, {}), "No workflow named Nope."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply, ToolText::failed(c.expected));
  EXPECT_EQ(files(), before);
}

TEST_F(WorkflowEditingTest, RenameKeepsTheNameAsGivenAndAFailedSaveIsReported) {
  // A rename stores the name untrimmed, and even empty, unlike the names given to new workflows.
  // The id stays the same.
  EXPECT_EQ(WorkflowEditing::rename(store, "Three", "  Spaced  "), "Saved workflow \"  Spaced  \" (3 steps) as ABC.");
  EXPECT_EQ(WorkflowEditing::rename(store, "ABC", ""), "Saved workflow \"\" (3 steps) as ABC.");
  EXPECT_EQ(store.load("ABC")->name, "");

  // A hand-written document whose id cannot name a file can be read but
  // never written back.
  FileIO::writeAtomically(root + "/odd.json", *WorkflowFiles::encodeSaved(document("x y", "Odd", {step("A")})));
  // The document is found by its name although its file is odd.json. The edit succeeds in memory,
  // so its line is in the reply, but the save fails and the file keeps its one step.
  EXPECT_EQ(WorkflowEditing::deleteStep(store, "Odd", 1),
            ToolText::failed("Removed step 1 (A). 0 steps left.\nCould not save workflow: the id x y cannot name a file."));
  EXPECT_EQ(store.load("Odd")->steps.size(), 1u);
}

TEST_F(WorkflowEditingTest, CreateFromActivityTakesEachCapturedStepOnce) {
  // A pending capture with two Clicks, and a saved one that wins over a
  // pending capture of the same id.
  store.savePending(document("CAP", "Capture",
                             {step("Click", {{"x", "1"}}), step("type_text", {{"text", "hi"}}),
                              step("Click", {{"x", "2"}})}));
  store.savePending(document("ABC", "Stale", {step("B", {{"from", "pending"}})}));
  const TimePoint t = at("2025-03-05T14:00:00Z");
  auto s = [&](int seconds) { return t + std::chrono::seconds(seconds); };

  // The three lists are read side by side, then sorted by time. The Clicks at 3, 3 and 5 seconds
  // take the Clicks of CAP in order: x=1, x=2, then none is left. B at 4 comes from ABC,
  // press_element at 6 has no capture and type_text at 7 names an unknown one.
  ToolText reply = WorkflowEditing::createFromActivity(
      store, "  Built \n", {"Click", "find_element", "Click", "B", "Click", "press_element", "type_text"},
      {"CAP", "CAP", "CAP", "ABC", "CAP", "", "MISSING"}, {s(3), s(1), s(5), s(4), s(3), s(6), s(7)},
      at("2025-03-05T14:07:30Z"));
  WorkflowDocument built = saved(reply);
  EXPECT_EQ(built.name, "Built");
  EXPECT_EQ(built.version, 1);
  EXPECT_EQ(built.createdAt, at("2025-03-05T14:07:30Z"));
  EXPECT_EQ(built.capturedFrom, std::nullopt);
  EXPECT_EQ(built.resultStep, std::nullopt);
  EXPECT_EQ(built.schedule, std::nullopt);
  // By time (equal times keep their order), find_element left out.
  ASSERT_EQ(built.steps.size(), 6u);
  EXPECT_EQ(built.steps[0], step("Click", {{"x", "1"}}));
  EXPECT_EQ(built.steps[1], step("Click", {{"x", "2"}}));
  EXPECT_EQ(built.steps[2], step("B"));  // from the saved workflow, not the stale capture
  WorkflowStep bareClick = step("Click");
  // A bare Click is marked coordinate dependent; the bare press_element and type_text below are
  // not.
  bareClick.coordinateDependent = true;
  EXPECT_EQ(built.steps[3], bareClick);  // the capture holds no third Click
  EXPECT_EQ(built.steps[4], step("press_element"));
  EXPECT_EQ(built.steps[5], step("type_text"));  // an unknown capture gives a bare step
}

TEST_F(WorkflowEditingTest, CreateFromActivityEdgeCases) {
  const TimePoint now = at("2025-03-05T14:07:00Z");
  const auto before = files();
  EXPECT_EQ(WorkflowEditing::createFromActivity(store, "X", {}, {}, {}, now),
            ToolText::failed("Select at least one action."));
  // The shortest list sets the number of entries, so with no times there is nothing to build from.
  EXPECT_EQ(WorkflowEditing::createFromActivity(store, "X", {"Click"}, {"CAP"}, {}, now),
            ToolText::failed("Select at least one action."));
  EXPECT_EQ(files(), before);

  // Three tools, two capture ids and three times make two entries.
  WorkflowDocument two = saved(WorkflowEditing::createFromActivity(store, "Two", {"Click", "Move", "Drag"},
                                                                   {"", ""}, {now, now, now}, now));
  ASSERT_EQ(two.steps.size(), 2u);
  EXPECT_EQ(two.steps[1].tool, "Move");

  // Only look-around entries: all are kept.
  WorkflowDocument looks = saved(WorkflowEditing::createFromActivity(store, "Looks", {"Snapshot", "Wait"},
                                                                     {"", ""}, {now, now}, now));
  ASSERT_EQ(looks.steps.size(), 2u);
  EXPECT_FALSE(looks.steps[0].coordinateDependent);

  // The default name holds a month name and a clock time, so locale and time zone are fixed while
  // this object lives.
  auto english = testing::englishInUtc();
  for (std::optional<std::string> name : {std::optional<std::string>(), std::optional<std::string>(" \n\t ")}) {
    WorkflowDocument unnamed =
        saved(WorkflowEditing::createFromActivity(store, name, {"Click"}, {""}, {now}, now));
    EXPECT_EQ(unnamed.name, "Flow \u2014 5 Mar 14:07");
  }
}

TEST_F(WorkflowEditingTest, MergeJoinsStepsAndNames) {
  store.save(document("E1", "Empty one", {}));
  store.save(document("E2", "Empty two", {}));
  store.save(document("D", "Dee", {step("D")}));
  const auto before = files();
  // Three refusals: fewer than two ids, no steps in total, and an unknown id, which stops the
  // merge even though the others exist.
  EXPECT_EQ(WorkflowEditing::merge(store, {"ABC"}, "M"), ToolText::failed("Pick at least two flows to merge."));
  EXPECT_EQ(WorkflowEditing::merge(store, {"E1", "E2"}, "M"), ToolText::failed("Those flows have no steps to merge."));
  EXPECT_EQ(WorkflowEditing::merge(store, {"ABC", "Nope", "D"}, "M"), ToolText::failed("No workflow named Nope."));
  EXPECT_EQ(files(), before);

  // Steps are joined in the order given: D, ABC, nothing, D. A repeated workflow counts twice, and
  // an empty one adds its name but no steps. A blank name gives way to the joined names.
  WorkflowDocument merged = saved(WorkflowEditing::merge(store, {"D", "Three", "E1", "D"}, "   "));
  EXPECT_EQ(merged.name, "Dee + Three + Empty one + Dee");
  std::string tools;
  for (const WorkflowStep& s : merged.steps) tools += s.tool;
  EXPECT_EQ(tools, "DABCD");
  EXPECT_EQ(merged.steps[1].arguments.at("k"), "v");
  EXPECT_EQ(saved(WorkflowEditing::merge(store, {"D", "D"}, " Mine ")).name, "Mine");
  EXPECT_EQ(store.load("ABC")->steps.size(), 3u);  // sources stay
}

}  // namespace
}  // namespace nurlo

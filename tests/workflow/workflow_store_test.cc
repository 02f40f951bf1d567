// The workflow store over a folder of its own: lists, lookups, saves, pending
// captures, run logs, results and the stamps that keep its caches honest.
#include "workflow/workflow_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <set>
#include <stdexcept>

#include "support/file_io.h"
#include "support/iso8601.h"
#include "support/utf8_text.h"
#include "testing/cpu_time.h"
#include "testing/temp_dir.h"
#include "workflow/workflow_editing.h"
#include "workflow/workflow_files.h"
#include "workflow/workflow_replies.h"

namespace nurlo {
namespace {

using testing::TempDir;

std::chrono::system_clock::time_point at(const char* text) { return *Iso8601::parse(text); }

WorkflowDocument document(std::string id, std::string name, std::initializer_list<const char*> tools = {"Click"},
                          const char* createdAt = "2025-03-01T09:30:00Z") {
  WorkflowDocument d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.createdAt = at(createdAt);
  for (const char* tool : tools) {
    WorkflowStep step;
    step.tool = tool;
    d.steps.push_back(step);
  }
  return d;
}

WorkflowRunRecord run(int number, std::string text = "out") {
  return {at("2025-03-01T09:30:00Z") + std::chrono::seconds(number),
          true,
          {},
          {},
          kit::WorkflowRunTrigger::manual,
          number,
          std::move(text)};
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class WorkflowStoreTest : public ::testing::Test {
 protected:
  TempDir folder;
  std::string root = folder.file("workflows");
  WorkflowStore store{root};

  void writeFile(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(FileIO::writeAtomically(root + "/" + name, bytes));
  }
};

TEST_F(WorkflowStoreTest, WithoutAFolderEverythingIsEmpty) {
  EXPECT_TRUE(store.all().empty());
  EXPECT_TRUE(store.allPending().empty());
  EXPECT_EQ(store.load("W").error().description(), "No workflow named W.");
  EXPECT_EQ(store.revision("A"), "absent:absent:absent");
  EXPECT_TRUE(store.runs("A").empty());
  EXPECT_EQ(store.deleteWorkflow("W"), ToolText::failed("No workflow named W."));
  EXPECT_FALSE(std::filesystem::exists(root));
}

TEST_F(WorkflowStoreTest, SaveRepliesAndListsNewestFirst) {
  EXPECT_EQ(store.save(document("A", "W")), "Saved workflow \"W\" (1 steps) as A.");
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(root + "/A.json"), 0600u);
  store.save(document("B", "Newer", {}, "2025-03-02T09:30:00Z"));
  auto all = store.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "B");
  EXPECT_EQ(all[1].id, "A");
  EXPECT_EQ(store.load("Newer")->id, "B");
  EXPECT_EQ(store.load("A")->name, "W");
  EXPECT_EQ(store.load("w").error().description(), "No workflow named w.");  // exact, case-sensitive
}

TEST_F(WorkflowStoreTest, AnIdThatCannotNameAFileWritesNothing) {
  for (const char* id : {"../x", "..", ".", "", "a/b", "x y"}) {
    EXPECT_EQ(store.save(document(id, "W")),
              ToolText::failed(std::string("Could not save workflow: the id ") + id + " cannot name a file."));
  }
  store.savePending(document("../x", "W"));
  store.appendRun(run(1), "../x");
  store.saveResult({"../x", at("2025-03-01T09:30:00Z"), true, {}, {}, "r"});
  EXPECT_FALSE(std::filesystem::exists(folder.file("x.json")));
  EXPECT_FALSE(std::filesystem::exists(root));

  // A hand-written file with such an id is still listed, read and refused.
  std::filesystem::create_directories(root);
  FileIO::writeAtomically(folder.file("x.json"), "keep");
  writeFile("odd.json", *WorkflowFiles::encodeSaved(document("../x", "Odd")));
  ASSERT_EQ(store.all().size(), 1u);
  EXPECT_EQ(store.load("Odd")->id, "../x");
  EXPECT_EQ(store.deleteWorkflow("Odd"), ToolText::failed("Could not delete workflow: the id ../x cannot name a file."));
  EXPECT_EQ(*FileIO::read(folder.file("x.json")), "keep");
  EXPECT_TRUE(std::filesystem::exists(root + "/odd.json"));
  EXPECT_TRUE(store.runs("../x").empty());
  EXPECT_EQ(store.revision("../x"), "absent:absent:absent");
}

TEST_F(WorkflowStoreTest, OneBadFileDoesNotBlockTheOthers) {
  store.save(document("A", "Good"));
  writeFile("broken.json", "{not json");
  writeFile("future.json", R"({"version":2,"id":"F","name":"Future","createdAt":"2025-03-01T09:30:00Z","steps":[]})");
  writeFile("notes.JSON", "ignored: the extension is not exactly json");

  ASSERT_EQ(store.all().size(), 1u);
  EXPECT_EQ(store.load("Good")->id, "A");
  EXPECT_EQ(store.load("A")->id, "A");

  // Asking for the bad file itself gives its own error; otherwise the first
  // error met, whichever the listing order.
  EXPECT_EQ(store.load("broken").error().description(),
            "Workflow file broken.json is corrupted: the file is not valid JSON");
  EXPECT_EQ(store.load("future").error().description(), "Workflow is version 2, which this build cannot run.");
  std::string other = store.load("Nothing").error().description();
  EXPECT_TRUE(other == "Workflow file broken.json is corrupted: the file is not valid JSON" ||
              other == "Workflow is version 2, which this build cannot run.")
      << other;
  // Valid JSON, only deeper than any reader here takes: not corrupted.
  writeFile("deep.json", std::string(200, '[') + std::string(200, ']'));
  EXPECT_EQ(store.load("deep").error().description(),
            "Workflow file deep.json can't be read: it nests more than 128 levels deep.");
  std::filesystem::remove(root + "/deep.json");
  std::filesystem::remove(root + "/broken.json");
  std::filesystem::remove(root + "/future.json");
  EXPECT_EQ(store.load("Nothing").error().description(), "No workflow named Nothing.");
}

TEST_F(WorkflowStoreTest, ChangedFilesAreReadAgain) {
  store.save(document("A", "One"));
  EXPECT_EQ(store.all()[0].name, "One");
  // Same size, written at once: the inode in the stamp still tells them apart.
  writeFile("A.json", *WorkflowFiles::encodeSaved(document("A", "Two")));
  EXPECT_EQ(store.all()[0].name, "Two");
  std::string before = store.revision("A");
  store.appendRun(run(1), "A");
  EXPECT_NE(store.revision("A"), before);
}

TEST_F(WorkflowStoreTest, RunLogKeepsFiftyNewestAndCutsTexts) {
  for (int number = 1; number <= 51; ++number) store.appendRun(run(number), "A");
  auto runs = store.runs("A");
  ASSERT_EQ(runs.size(), 50u);
  EXPECT_EQ(runs.front().durationMs, 51);
  EXPECT_EQ(runs.back().durationMs, 2);  // the oldest went

  store.appendRun(run(52, std::string(2500, 'x')), "A");
  EXPECT_EQ(store.runs("A").front().text.size(), 2000u);
  std::string accents;
  for (int i = 0; i < 2500; ++i) accents += "e\u0301";  // one character each
  store.appendRun(run(54, accents), "C");
  EXPECT_EQ(store.runs("C").front().text.size(), 2000u * 3);

  store.saveResult({"A", at("2025-03-01T09:30:00Z"), true, {}, {}, std::string(4500, 'y')});
  EXPECT_EQ(store.lastResult("A")->text.size(), 4000u);
  EXPECT_EQ(modeOf(root + "/runs"), 0700u);
  EXPECT_EQ(modeOf(root + "/runs/A.json"), 0600u);
}

// One character may hold a hundred thousand combining marks: run and
// result texts are cut in bytes too, at the end of a code point, so a run
// log stays small whatever its texts are made of.
TEST_F(WorkflowStoreTest, RunAndResultTextsAreCutInBytesToo) {
  const auto repeated = [](const char* letter, size_t times) {
    std::string text;
    for (size_t each = 0; each < times; ++each) text += letter;
    return text;
  };
  const std::string texts[] = {"a" + repeated("\u0301", 100'000), repeated("\U0001F469\u200D\U0001F52C", 3'000),
                               repeated("e\u0301\u0302\u0303", 5'000)};
  constexpr size_t runBytes = 4 * WorkflowStore::kRunTextLength;
  constexpr size_t resultBytes = 4 * WorkflowStore::kResultTextLength;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 8));
    store.deleteRuns("A");
    store.appendRun(run(1, text), "A");
    EXPECT_LE(FileIO::read(root + "/runs/A.json").value_or("").size(), runBytes + 512);
    const std::string kept = store.runs("A").front().text;
    EXPECT_LE(kept.size(), runBytes);
    EXPECT_TRUE(text.starts_with(kept));
    EXPECT_TRUE(Utf8Text::isValid(kept)) << "a code point was split";

    store.saveResult({"A", at("2025-03-01T09:30:00Z"), true, {}, {}, text});
    const std::string result = store.lastResult("A")->text;
    EXPECT_LE(result.size(), resultBytes);
    EXPECT_TRUE(text.starts_with(result));
    EXPECT_TRUE(Utf8Text::isValid(result));
  }
}

TEST_F(WorkflowStoreTest, AnUnreadableRunLogIsKeptAside) {
  std::filesystem::create_directories(root + "/runs");
  writeFile("runs/A.json", "[{\"broken\":");
  EXPECT_TRUE(store.runs("A").empty());
  store.appendRun(run(1), "A");
  ASSERT_EQ(store.runs("A").size(), 1u);
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/runs")) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("A.json.corrupt-")) {
      ++kept;
      EXPECT_EQ(*FileIO::read(entry.path().string()), "[{\"broken\":");
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(WorkflowStoreTest, PendingCapturesThatDuplicateASavedWorkflowLeaveNoFile) {
  store.save(document("A", "Saved", {"Click", "read_text"}));
  FileIO::writeAtomically(store.pendingPath("P"), *WorkflowFiles::encodePending(document("P", "Old", {"Click"})));
  store.savePending(document("P", "Capture", {"Click", "read_text"}));
  EXPECT_FALSE(std::filesystem::exists(store.pendingPath("P")));

  store.savePending(document("Q", "Empty", {}));  // a capture without steps is always written
  store.savePendingAsync(document("R", "Different", {"read_text"}));
  store.waitForPendingWrites();
  auto pending = store.allPending();
  ASSERT_EQ(pending.size(), 2u);
  auto bytes = FileIO::read(store.pendingPath("R"));
  EXPECT_EQ(bytes->find('\n'), std::string::npos);
}

// The pending file is streamed from the capture: byte for byte what the
// compact layout makes of the whole document, whatever its fields hold, and
// a capture that cannot be written leaves the file as it was.
TEST_F(WorkflowStoreTest, PendingFilesHoldTheCompactLayoutByteForByte) {
  WorkflowDocument plain = document("P", "Capture", {"Click"});
  WorkflowDocument full = document("F", "Full / \"quoted\" caf\u00e9", {"Click", "files_write", "notify"});
  full.capturedFrom = "Client/1";
  full.resultStep = -2;
  full.schedule = WorkflowSchedule{kit::WorkflowScheduleKind::custom, true, at("2025-03-02T00:00:00Z"), {}, 90.5};
  full.steps[0].selector = ElementSelector{"AXButton", "OK/Cancel", {}, "com.example", {}};
  full.steps[0].timeout = 0.1;
  full.steps[0].waitFor = "ready";
  full.steps[0].expect = "done\n";
  full.steps[0].arguments = {{"x", "1"}, {"\u00e9/key", "a\"b\\c\td\x01"}};
  // Long values cross the pieces they are written in: escapes, slashes and
  // characters of two to four bytes, and ill-formed bytes.
  std::string mixed;
  while (mixed.size() < 140 * 1024) mixed += "ab/\"\n\u00e9\u20ac\U0001F600x";
  full.steps[1].arguments = {{"path", "/tmp/a"}};
  for (size_t shift = 0; shift < 15; ++shift)  // the pattern's length: every offset of it meets a piece's end
    full.steps[1].arguments["content" + std::to_string(shift)] = std::string(shift, 'x') + mixed;
  full.steps[2].arguments = {{"message", std::string(200 * 1024, 'm') + "\xff\xfe" + std::string(70 * 1024, 'n')},
                             {"title", std::string(64 * 1024, 't')}};
  for (const WorkflowDocument& capture : {plain, full}) {
    SCOPED_TRACE(capture.id);
    EXPECT_GT(store.savePending(capture), 0u);
    EXPECT_EQ(*FileIO::read(store.pendingPath(capture.id)), *WorkflowFiles::encodePending(capture));
  }

  WorkflowDocument endless = full;
  endless.steps[2].timeout = std::numeric_limits<double>::infinity();
  EXPECT_EQ(store.savePending(endless), 0u);
  EXPECT_EQ(*FileIO::read(store.pendingPath("F")), *WorkflowFiles::encodePending(full));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/pending")) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);  // no temporary file left behind
}

// A burst of changes to a capture while the writer is busy: the writer
// asks for the capture's state once per write, never once per change, and
// writes the latest.
TEST_F(WorkflowStoreTest, PendingWritesOfACaptureTakeItsLatestStateOnly) {
  int asked = 0;  // only the writer's queue asks
  store.withLock([&] {
    for (int steps = 1; steps <= 100; ++steps) {
      store.savePendingAsync("P", [&, steps] {
        ++asked;
        WorkflowDocument capture = document("P", "Capture");
        capture.steps.resize(steps, capture.steps[0]);
        return std::optional(capture);
      });
    }
    store.savePendingAsync(document("Q", "Other", {"read_text"}));
    return 0;
  });
  store.waitForPendingWrites();
  EXPECT_LE(asked, 2);
  ASSERT_EQ(store.allPending().size(), 2u);
  auto bytes = FileIO::read(store.pendingPath("P"));
  EXPECT_EQ(WorkflowFiles::decodeDocument(*bytes)->steps.size(), 100u);

  // A state that is gone by the time of the write writes nothing.
  store.savePendingAsync("R", [] { return std::optional<WorkflowDocument>(); });
  store.waitForPendingWrites();
  EXPECT_FALSE(std::filesystem::exists(store.pendingPath("R")));
}

TEST_F(WorkflowStoreTest, AcceptAndDiscardFindCapturesByIdOnly) {
  store.savePending(document("P", "Capture", {"Click"}));
  store.savePending(document("Q", "Other", {"read_text"}));
  EXPECT_EQ(store.acceptPending("Capture"), ToolText::failed("No pending capture Capture."));
  EXPECT_EQ(store.discardPending("Other"), ToolText::failed("No pending capture Other."));

  EXPECT_EQ(store.acceptPending("P"), "Saved workflow \"Capture\" (1 steps) as P.");
  EXPECT_FALSE(std::filesystem::exists(store.pendingPath("P")));
  EXPECT_EQ(store.load("P")->name, "Capture");
  EXPECT_EQ(store.discardPending("Q"), "Discarded \"Other\".");
  EXPECT_TRUE(store.allPending().empty());
}

// Every worker leaves captures in the one folder and nothing else removes
// them: past the count kept, a write drops those written longest ago, never
// the one it wrote, and a capture written again counts as new.
TEST_F(WorkflowStoreTest, PendingCapturesPastTheirCountDropTheOldestWrittenFirst) {
  const std::string pending = root + "/pending";
  int64_t second = 1'700'000'000;
  auto write = [&](const std::string& id) {
    store.savePending(document(id, "Capture " + id, {"Click"}));
    // File times as far apart as the writes, however coarse the clock.
    const timespec times[2] = {{second, 0}, {second, 0}};
    ++second;
    ASSERT_EQ(::utimensat(AT_FDCWD, store.pendingPath(id).c_str(), times, 0), 0);
  };
  for (size_t number = 0; number < WorkflowStore::kKeptPending; ++number) write("P" + std::to_string(100 + number));
  write("P100");  // the oldest, written again
  write("Q1");
  write("Q2");
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(pending)) files.insert(entry.path().stem().string());
  EXPECT_EQ(files.size(), WorkflowStore::kKeptPending);
  EXPECT_TRUE(files.contains("P100"));
  EXPECT_FALSE(files.contains("P101"));
  EXPECT_FALSE(files.contains("P102"));
  EXPECT_TRUE(files.contains("P103"));
  EXPECT_TRUE(files.contains("Q1") && files.contains("Q2"));
  // A file written by hand counts like any other.
  ASSERT_TRUE(FileIO::writeAtomically(pending + "/hand.json", "{}"));
  write("Q3");
  EXPECT_FALSE(std::filesystem::exists(store.pendingPath("P103")));
  EXPECT_EQ(store.pendingSummaries().size(), WorkflowStore::kKeptPending - 1);  // "hand" is unreadable
}

// What the app lists of a pending capture is its summary: the counts of its
// steps, not the steps, and the start of a long name or client; accepting
// it still saves the capture whole.
TEST_F(WorkflowStoreTest, PendingSummariesKeepWhatARowShows) {
  WorkflowDocument capture = document("S", std::string(5000, 'n'), {"Click", "Type", "Scroll"});
  capture.steps[0].coordinateDependent = true;
  capture.steps[1].arguments["text"] = std::string(100'000, 'x');
  capture.capturedFrom = std::string(3000, 'c');
  store.savePending(capture);
  store.savePending(document("T", "Later", {"read_text"}, "2025-03-02T09:30:00Z"));
  const std::vector<WorkflowSummary> summaries = store.pendingSummaries();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].document.id, "T");
  const WorkflowSummary& summary = summaries[1];
  EXPECT_EQ(summary.document.id, "S");
  EXPECT_TRUE(summary.document.steps.empty());
  EXPECT_EQ(summary.stepCount, 3);
  EXPECT_EQ(summary.coordinateDependentCount, 1);
  EXPECT_EQ(summary.resultStep, capture.resultStepNumber());
  EXPECT_EQ(summary.document.name, std::string(WorkflowSummary::kLongestText, 'n') + "\u2026");
  EXPECT_EQ(summary.document.capturedFrom, std::string(WorkflowSummary::kLongestText, 'c') + "\u2026");

  // A pile is read a budget at a time, the latest written first: what was
  // read stays listed, and the next call reads on.
  WorkflowStore fresh{root};
  const timespec older[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, store.pendingPath("T").c_str(), older, 0), 0);
  std::vector<std::string> listed;
  for (int call = 0; call < 3; ++call) {
    std::string ids;
    for (const WorkflowSummary& each : fresh.pendingSummaries(1)) ids += each.document.id;
    listed.push_back(ids);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"S", "TS", "TS"}));

  EXPECT_EQ(store.acceptPending("S").text, "Saved workflow \"" + capture.name + "\" (3 steps) as S.");
  EXPECT_EQ(store.load("S")->steps.at(1).arguments.at("text").size(), 100'000u);
  EXPECT_EQ(store.pendingSummaries().size(), 1u);
}

// A document's file with one argument of `bytes` bytes, written as a
// client's file of any size may be.
std::string fileWithValue(const std::string& id, size_t bytes) {
  return R"({"version":1,"id":")" + id + R"(","name":"Value","createdAt":"2025-03-01T09:30:00Z","steps":[{"tool":)"
         R"("notify","arguments":{"v":")" + std::string(bytes, 'v') +
         R"("},"coordinateDependent":false,"timeout":10}]})";
}

// The saved workflows have a bound in all, in bytes and in number: a save
// that would take the folder past it is refused, saying so, and nothing is
// written or dropped; a workflow already saved may still be saved again no
// larger. Files left by an older version count whatever they hold.
TEST_F(WorkflowStoreTest, TheSavedFolderHasABoundInAll) {
  struct Case {
    const char* name;
    size_t files;
    size_t bytesEach;
    const char* words;
  };
  const Case cases[] = {
      {"bytes", 10, 7 * 1024 * 1024,
       "past the 64 MiB they may take together; nothing was saved. Delete workflows you no longer need"},
      {"number", 1000, 2, "1000 workflows are saved, all that may be kept; nothing was saved. Delete workflows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir own;
    const std::string folder = own.file("workflows");
    WorkflowStore bounded{folder};
    ASSERT_TRUE(bounded.save(document("KEPT", "Kept")).succeeded());
    for (size_t file = 1; file < c.files; ++file)
      ASSERT_TRUE(FileIO::writeAtomically(folder + "/old" + std::to_string(file) + ".json", std::string(c.bytesEach, ' ')));
    WorkflowDocument added = document("NEW", "New");
    added.steps[0].arguments["v"] = std::string(2'000'000, 'x');
    const ToolText refused = bounded.save(added);
    EXPECT_FALSE(refused.succeeded());
    EXPECT_NE(refused.text.find(c.words), std::string::npos) << refused.text;
    EXPECT_FALSE(std::filesystem::exists(folder + "/NEW.json"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/old1.json"));
    EXPECT_TRUE(bounded.save(document("KEPT", "Renamed")).succeeded());
  }
}

// A file that cannot be used, cut short or past the bound a workflow file
// may hold, costs a list or a search its reading once at most: it is
// remembered by its stamp as a readable one is, and one too large is never
// read. The second and later calls cost next to nothing.
TEST_F(WorkflowStoreTest, AnUnusableFileCostsOnlyItsFirstReading) {
  const std::string cutShort = [] {
    std::string bytes = fileWithValue("C", 5'000'000);
    bytes.resize(bytes.size() - 10);
    return bytes;
  }();
  const std::string tooLarge = fileWithValue("L", 40'000'000);
  struct Case {
    const char* name;
    const char* folder;
    const std::string& bytes;
    std::function<void(WorkflowStore&)> read;
  };
  const Case cases[] = {
      {"saved cut short, listed", "", cutShort, [](WorkflowStore& s) { WorkflowReplies::list(s); }},
      {"saved too large, listed", "", tooLarge, [](WorkflowStore& s) { WorkflowReplies::list(s); }},
      {"saved cut short, searched", "", cutShort, [](WorkflowStore& s) { WorkflowReplies::search(s, "value"); }},
      {"saved too large, searched", "", tooLarge, [](WorkflowStore& s) { WorkflowReplies::search(s, "value"); }},
      {"pending cut short", "/pending", cutShort, [](WorkflowStore& s) { s.pendingSummaries(); }},
      {"pending too large", "/pending", tooLarge, [](WorkflowStore& s) { s.pendingSummaries(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir own;
    const std::string folder = own.file("workflows");
    ASSERT_TRUE(FileIO::writeAtomically(folder + c.folder + "/X.json", c.bytes));
    WorkflowStore fresh{folder};
    c.read(fresh);
    for (int again = 0; again < 2; ++again) {
      const auto spent = testing::threadCpuTime([&] { c.read(fresh); });
      EXPECT_LT(spent, std::chrono::milliseconds(50) * testing::kInstrumentedSlowdown);
    }
  }
}

// A saved file past the bound is never read: every path that looks a
// workflow up says it is too large, and the others still answer.
TEST_F(WorkflowStoreTest, ALookupOfAFileTooLargeSaysSo) {
  writeFile("L.json", fileWithValue("L", 7 * 1024 * 1024));
  store.save(document("S", "Small"));
  const std::string tooLarge =
      "Workflow file L.json is too large to read: 7340194 bytes, past the 6 MiB a workflow may hold.";
  const std::pair<const char*, std::function<ToolText()>> paths[] = {
      {"edit", [&] { return WorkflowEditing::updateStep(store, "L", 1, "k", "v", {}, {}, {}); }},
      {"rename", [&] { return WorkflowEditing::rename(store, "L", "M"); }},
      {"history", [&] { return WorkflowReplies::describeRuns(store, "L", 5); }},
      {"result", [&] { return WorkflowReplies::describeResult(store, "L"); }},
      {"inspect", [&] { return WorkflowReplies::inspect(store, "L"); }},
  };
  for (const auto& [name, call] : paths) {
    const ToolText reply = call();
    EXPECT_FALSE(reply.succeeded()) << name;
    EXPECT_EQ(reply.text, tooLarge) << name;
  }
  EXPECT_TRUE(store.load("S"));
  EXPECT_EQ(WorkflowReplies::list(store).text, "S\tSmall\t1 steps\t0 coordinate-dependent");
  // Nothing else can be done with it: deleted by the id its name gives.
  EXPECT_EQ(store.deleteWorkflow("L"), "Deleted workflow \"L\".");
  EXPECT_FALSE(std::filesystem::exists(root + "/L.json"));
}

// What a list or a search answers of large workflows is bounded: a name
// by its start, each matching step's call text by its start and the
// matching steps by number, the answer in all by its bytes.
TEST_F(WorkflowStoreTest, ListAndSearchAnswersAreBounded) {
  for (int number = 0; number < 10; ++number) {
    WorkflowDocument large = document("W" + std::to_string(number), "Report " + std::string(100'000, 'n'));
    large.steps.clear();
    for (int each = 0; each < 30; ++each) {
      WorkflowStep step;
      step.tool = "notify";
      step.arguments["v"] = "report " + std::string(20'000, 'r');
      large.steps.push_back(step);
    }
    ASSERT_TRUE(store.save(large).succeeded());
  }
  const ToolText listed = WorkflowReplies::list(store);
  EXPECT_LT(listed.text.size(), 10 * 1200u);
  const ToolText found = WorkflowReplies::search(store, "report");
  EXPECT_LE(found.text.size(), 64 * 1024u + 200);
  EXPECT_TRUE(found.text.starts_with("W")) << found.text.substr(0, 200);
  EXPECT_NE(found.text.find("more matching steps"), std::string::npos);
  EXPECT_NE(found.text.find("more matching workflows; search with more words to narrow them."), std::string::npos);
}

TEST_F(WorkflowStoreTest, DeleteRemovesTheDocumentItsRunsAndResultButNotAPendingCapture) {
  store.save(document("A", "W"));
  store.appendRun(run(1), "A");
  store.saveResult({"A", at("2025-03-01T09:30:00Z"), true, {}, {}, "r"});
  store.savePending(document("A", "Capture", {"Drag"}));
  EXPECT_EQ(store.deleteWorkflow("W"), "Deleted workflow \"W\".");
  EXPECT_TRUE(store.all().empty());
  EXPECT_TRUE(store.runs("A").empty());
  EXPECT_FALSE(store.lastResult("A").has_value());
  EXPECT_EQ(store.revision("A"), "absent:absent:absent");
  EXPECT_TRUE(std::filesystem::exists(store.pendingPath("A")));
}

TEST_F(WorkflowStoreTest, TheLockIsHeldOnceAndNeverTwice) {
  store.save(document("A", "W"));
  // A load, change and save under the lock, the way editing works.
  ToolText reply = store.withLock([&] {
    auto loaded = store.load("A");
    loaded->name = "Renamed";
    return store.save(*loaded);
  });
  EXPECT_EQ(reply, "Saved workflow \"Renamed\" (1 steps) as A.");
  // An operation that takes the lock itself, called while holding it.
  EXPECT_THROW(store.withLock([&] { store.appendRun(run(1), "A"); }), std::logic_error);
  store.appendRun(run(1), "A");  // released after the failure
  EXPECT_EQ(store.runs("A").size(), 1u);
}

}  // namespace
}  // namespace nurlo

namespace nurlo {
namespace {

// A workflow named after another's id can't stand in for it, whichever file
// the folder lists first.
TEST_F(WorkflowStoreTest, AnIdIsFoundBeforeAnyName) {
  for (int index = 0; index < 20; ++index) store.save(document("taker" + std::to_string(index), "alpha"));
  store.save(document("alpha", "Morning"));
  EXPECT_EQ(store.load("alpha")->name, "Morning");
  EXPECT_EQ(store.load("Morning")->id, "alpha");
  EXPECT_TRUE(store.load("alpha-nothing").error().description().starts_with("No workflow named"));
  store.deleteWorkflow("alpha");
  EXPECT_FALSE(std::filesystem::exists(root + "/alpha.json"));
  EXPECT_EQ(store.all().size(), 20u);
  // With the id gone, the name is what the reference means.
  EXPECT_TRUE(store.load("alpha")->id.starts_with("taker"));
}

// A pipe where a workflow file should be is passed by, not opened.
TEST_F(WorkflowStoreTest, APipeInTheFolderIsSkipped) {
  store.save(document("A", "Real"));
  ASSERT_EQ(::mkfifo((root + "/x.json").c_str(), 0600), 0);
  auto listing = std::async(std::launch::async, [&] {
    return std::make_pair(store.all().size(), store.load("x").error().description());
  });
  if (listing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "reading the folder waits on the pipe";
    // Let each blocked read go: a writer that comes and leaves ends it.
    do {
      int writer = ::open((root + "/x.json").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    } while (listing.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
  }
  auto [count, missing] = listing.get();
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(missing, "No workflow named x.");
}

}  // namespace
}  // namespace nurlo

// Workflow rows built from workflow files, and the cache that rebuilds them
// only when those files change.
#include <gtest/gtest.h>

#include "runtime/workflow_row_cache.h"
#include "support/file_io.h"
#include "testing/temp_dir.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

using namespace std::chrono;
using Clock = system_clock;

// Counts what a row build reads beyond the revision.
class CountingSource final : public WorkflowRowCache::Source {
 public:
  // The store is borrowed, so it has to outlive this source.
  explicit CountingSource(WorkflowStore& store) : inner_(store) {}
  // Passed through uncounted, so a lookup that asks for nothing but the revision leaves reads
  // where it was.
  std::string revision(const std::string& id, bool pending) override { return inner_.revision(id, pending); }
  std::vector<WorkflowRunRecord> runs(const std::string& id) override {
    ++reads;
    return inner_.runs(id);
  }
  std::optional<WorkflowRunResult> lastResult(const std::string& id) override {
    ++reads;
    return inner_.lastResult(id);
  }
  // Runs up over the whole test and is not reset, so tests compare it with multiples of one
  // build's count.
  int reads = 0;

 private:
  WorkflowStoreRowSource inner_;
};

// Sets up a store on a temporary folder with a cache that reads it through the counting source, so
// a test can tell a rebuilt row from a reused one.
class WorkflowRowCacheTest : public ::testing::Test {
 protected:
  WorkflowRowCacheTest() : store(folder.path()), source(store), cache(source) {}

  static WorkflowDocument document(const std::string& id, size_t steps) {
    WorkflowDocument doc;
    doc.id = id;
    doc.name = "Flow " + id;
    doc.createdAt = floor<seconds>(Clock::now());
    for (size_t i = 0; i < steps; ++i) doc.steps.push_back(WorkflowStep{.tool = "Wait", .arguments = {{"seconds", "1"}}});
    return doc;
  }

  // ASSERT_TRUE needs a function that returns void. A failed save leaves only this helper, and the
  // test body runs on.
  void save(const WorkflowDocument& doc) { ASSERT_TRUE(store.save(doc).succeeded()); }

  // The order of these four matters: members are built top down and each takes the one before it,
  // so the cache goes first at the end and the folder last.
  testing::TempDir folder;
  WorkflowStore store;
  CountingSource source;
  WorkflowRowCache cache;
};

// Only a result is saved here and no run is appended, so the row has to make its one run out of
// that result.
TEST_F(WorkflowRowCacheTest, ARowShowsStepsArgumentsScheduleAndAResultWithoutLog) {
  WorkflowDocument doc = document("notes", 0);
  doc.steps = {
      WorkflowStep{.tool = "Type", .arguments = {{"text", "[redacted 27]"}, {"app", "Notes"}}},
      WorkflowStep{.tool = "Click", .arguments = {{"x", "x[redacted"}, {"y", "[redacted"}}, .coordinateDependent = true},
  };
  save(doc);
  const auto at = floor<seconds>(Clock::now());
  // The text is nothing but white space, which the row shows as "(no output)" both in the last
  // result and in the run made from it.
  store.saveResult({"notes", at, true, 1, "Type", "  \n "});

  const QORVELUIWorkflow row = cache.row(doc, false);
  EXPECT_EQ(row.id, "notes");
  EXPECT_EQ(row.stepCount, 2);
  EXPECT_EQ(row.coordinateDependentCount, 1);
  ASSERT_EQ(row.steps.size(), 2u);
  EXPECT_EQ(row.steps[0].number, 1);
  EXPECT_EQ(row.steps[0].plainLanguage, "Type");
  // Arguments come out in name order: text was written first, yet app leads in the call and in the
  // list.
  EXPECT_EQ(row.steps[0].call, "Type app=Notes text=[redacted 27]");
  EXPECT_EQ(row.steps[0].arguments, (std::vector<QORVELUIWorkflowArgument>{{"app", "Notes", false},
                                                                           {"text", "[redacted 27]", true}}));
  EXPECT_TRUE(row.steps[1].isCoordinateDependent);
  // An argument counts as redacted when its value begins with "[redacted". "x[redacted" has the
  // mark one character in and does not count, while "[redacted" counts even without a number or
  // closing bracket.
  EXPECT_EQ(row.steps[1].arguments, (std::vector<QORVELUIWorkflowArgument>{{"x", "x[redacted", false},
                                                                           {"y", "[redacted", true}}));
  EXPECT_EQ(row.resultStep, 1);  // the step that reads user content
  // The document has no schedule, and the row then carries a default one whose kind reads "off".
  EXPECT_EQ(row.schedule, QORVELUIWorkflowSchedule{});
  EXPECT_EQ(row.schedule.kind, "off");
  ASSERT_TRUE(row.lastResult);
  EXPECT_EQ(row.lastResult->text, "(no output)");
  // The result holds no trigger or duration, so the run made from it shows "client" and 0.
  EXPECT_EQ(row.runs, (std::vector<QORVELUIWorkflowRun>{{at, true, 1, "Type", "client", 0, "(no output)"}}));
  EXPECT_EQ(row.revision, store.revision("notes"));
}

TEST_F(WorkflowRowCacheTest, TheRunLogWinsOverTheResultAndAnUnreadableResultIsNone) {
  WorkflowDocument doc = document("daily", 1);
  doc.schedule = WorkflowSchedule{kit::WorkflowScheduleKind::daily, true, Clock::now() + hours(1), std::nullopt, 90.0};
  save(doc);
  // Whole seconds, ten back, so the second run at first + 5 s still lies in the past.
  const auto first = floor<seconds>(Clock::now()) - seconds(10);
  store.appendRun({first, true, 1, "Wait", kit::WorkflowRunTrigger::scheduled, 12, " kept as is "}, "daily");
  store.appendRun({first + seconds(5), false, std::nullopt, std::nullopt, kit::WorkflowRunTrigger::manual, 3, ""},
                  "daily");
  // Replaces the result file with text that does not parse. The row must then have no last result,
  // and still list its runs from the log.
  ASSERT_TRUE(FileIO::writeAtomically(store.resultPath("daily"), "{not json"));

  const QORVELUIWorkflow row = cache.row(doc, false);
  EXPECT_FALSE(row.lastResult);
  EXPECT_EQ(row.schedule.kind, "daily");
  EXPECT_TRUE(row.schedule.isEnabled);
  EXPECT_EQ(row.schedule.customInterval, 90.0);
  // The newest run comes first although it was appended last. Logged texts stay as they are: the
  // empty one is not turned into "(no output)" and the spaces around the other are kept.
  EXPECT_EQ(row.runs, (std::vector<QORVELUIWorkflowRun>{
                          {first + seconds(5), false, std::nullopt, std::nullopt, "manual", 3, ""},
                          {first, true, 1, "Wait", "scheduled", 12, " kept as is "}}));
}

TEST_F(WorkflowRowCacheTest, AnUnchangedWorkflowIsNotReadAgainAndAnAppendedRunRebuildsIt) {
  const WorkflowDocument doc = document("w", 1);
  save(doc);
  const auto first = cache.rows({doc}, false);
  // Measured rather than written as a number, so the test holds however many reads a build takes.
  // With 2 reads a build the total would go 2, 2, 4, 6 through this test.
  const int readsForOneBuild = source.reads;
  EXPECT_GT(readsForOneBuild, 0);
  EXPECT_EQ(cache.rows({doc}, false), first);
  EXPECT_EQ(source.reads, readsForOneBuild);

  // The document passed in stays the same; only the run log grows, and that alone has to change
  // the revision.
  store.appendRun({Clock::now(), true, 1, "Wait", kit::WorkflowRunTrigger::client, 5, "done"}, "w");
  const auto rebuilt = cache.rows({doc}, false);
  EXPECT_EQ(source.reads, 2 * readsForOneBuild);
  ASSERT_EQ(rebuilt[0].runs.size(), 1u);
  EXPECT_NE(rebuilt[0].revision, first[0].revision);

  // A workflow no longer listed is forgotten, so listing it again builds it anew.
  cache.rows(std::vector<WorkflowDocument>{}, false);
  // No file changed since the last build, so the extra reads can only come from the row having
  // been dropped by the empty listing.
  cache.rows({doc}, false);
  EXPECT_EQ(source.reads, 3 * readsForOneBuild);
}

TEST_F(WorkflowRowCacheTest, APendingCaptureShowsEveryStepItGains) {
  WorkflowDocument capture = document("capture", 1);
  capture.capturedFrom = "Cursor";
  store.savePending(capture);
  EXPECT_EQ(cache.rows(store.allPending(), true).at(0).stepCount, 1);

  capture.steps.push_back(WorkflowStep{.tool = "Click", .arguments = {{"x", "1"}, {"y", "2"}}});
  // Saving under the same id replaces the pending capture, so one row is expected afterwards, not
  // two.
  store.savePending(capture);
  const auto rows = cache.rows(store.allPending(), true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].stepCount, 2);
  EXPECT_EQ(rows[0].capturedFrom, "Cursor");

  // The saved workflow of the same id is a row of its own.
  save(capture);
  // Both listings use the id "capture", so the pending flag is what tells their rows apart.
  // Listing the saved one first must not disturb the pending one.
  EXPECT_EQ(cache.rows(store.all(), false).at(0).stepCount, 2);
  EXPECT_EQ(cache.rows(store.allPending(), true).at(0).stepCount, 2);
}

}  // namespace
}  // namespace nurlo

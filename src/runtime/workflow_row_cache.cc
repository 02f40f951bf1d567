/*
 * Turns workflow documents and summaries into display rows, and keeps each row with the revision
 * it was built from. A request first asks the source for the current revision: if the cached row
 * has the same one, that row is returned, and otherwise the runs and last result are read,
 * describe builds a row and it replaces the old one. Saved and pending rows share one map, kept
 * apart by the flag in the key. The lock is released while the source is asked, so it is taken
 * once for the lookup and again for the store.
 */
#include "runtime/workflow_row_cache.h"

#include <set>

#include "kit/workflow_run_trigger.h"
#include "kit/workflow_schedule_kind.h"
#include "support/unicode_text.h"
#include "workflow/workflow_step_description.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

std::string resultText(const std::string& text) {
  std::string trimmed = UnicodeText::trimmed(text);
  // Text that trims to nothing shows as "(no output)", so a finished run never leaves a blank
  // result in the row.
  return trimmed.empty() ? "(no output)" : trimmed;
}

QORVELUIWorkflowStep stepRow(const WorkflowStep& step, int64_t number) {
  WorkflowStepDescription description = workflowStepDescription(step);
  QORVELUIWorkflowStep row;
  row.number = number;
  row.plainLanguage = std::move(description.plain);
  row.call = std::move(description.call);
  row.isCoordinateDependent = step.coordinateDependent;
  // The map already holds its keys in ascending order.
  for (const auto& [key, value] : step.arguments) {
    // The last field marks a redacted value by how it begins. The bracket is left unclosed so that
    // "[redacted]" and a longer form with the same start both count.
    row.arguments.push_back({key, value, value.starts_with("[redacted")});
  }
  return row;
}

QORVELUIWorkflowSchedule scheduleRow(const std::optional<WorkflowSchedule>& schedule) {
  // Without a schedule the row carries a default-made one, not an absent one.
  if (!schedule) return {};
  return {std::string(kit::toString(schedule->kind)), schedule->isEnabled, schedule->nextRunAt, schedule->lastRunAt,
          schedule->customInterval};
}

}  // namespace

WorkflowRowCache& WorkflowRowCache::shared() {
  // Neither object is ever deleted. The source is made first because the cache holds only a
  // reference to it and needs it for as long as it lives.
  static WorkflowStoreRowSource* source = new WorkflowStoreRowSource(WorkflowStore::shared());
  static WorkflowRowCache* cache = new WorkflowRowCache(*source);
  return *cache;
}

template <typename Documents, typename Describe>
std::vector<QORVELUIWorkflow> WorkflowRowCache::rowsOf(const Documents& documents, bool pending, Describe describe) {
  std::vector<QORVELUIWorkflow> built;
  std::set<std::string> listed;
  for (const auto& document : documents) {
    const std::string& id = describe.id(document);
    // Noted before the lookup, so that a row served from the cache also survives the clean-up
    // after the loop.
    listed.insert(id);
    // Read before the runs and the last result: if a run is logged in between, the row is stored
    // under the older revision and the next request builds it again.
    const std::string revision = source_.revision(id, pending);
    const Key key{pending, id};
    {
      MutexLock guard(lock_);
      auto cached = rows_.find(key);
      if (cached != rows_.end() && cached->second.revision == revision) {
        built.push_back(cached->second);
        continue;
      }
    }
    QORVELUIWorkflow row = describe(document, revision, source_.runs(id), source_.lastResult(id));
    MutexLock guard(lock_);
    // The cache takes a copy before the original is moved into the result; the other way round it
    // would keep a moved-from row.
    rows_[key] = row;
    built.push_back(std::move(row));
  }
  MutexLock guard(lock_);
  // Only rows of the kind asked for are dropped. With saved a, saved b and pending b in the cache,
  // a request for saved [a] removes saved b and leaves pending b. An empty list removes every row
  // of its kind.
  std::erase_if(rows_, [&](const auto& entry) {
    return entry.first.first == pending && !listed.contains(entry.first.second);
  });
  return built;
}

namespace {

struct DescribeDocument {
  const std::string& id(const WorkflowDocument& document) const { return document.id; }
  QORVELUIWorkflow operator()(const WorkflowDocument& document, std::string revision,
                              const std::vector<WorkflowRunRecord>& records,
                              const std::optional<WorkflowRunResult>& result) const {
    return WorkflowRowCache::describe(document, std::move(revision), records, result);
  }
};

struct DescribeSummary {
  const std::string& id(const WorkflowSummary& summary) const { return summary.document.id; }
  QORVELUIWorkflow operator()(const WorkflowSummary& summary, std::string revision,
                              const std::vector<WorkflowRunRecord>& records,
                              const std::optional<WorkflowRunResult>& result) const {
    QORVELUIWorkflow row = WorkflowRowCache::describe(summary.document, std::move(revision), records, result);
    // describe counted only the steps the summary kept. If 3 of 40 were kept, it set stepCount to
    // 3, and this puts back 40; the next two lines replace its other step figures likewise.
    row.stepCount = summary.stepCount;
    row.coordinateDependentCount = summary.coordinateDependentCount;
    row.resultStep = summary.resultStep;
    return row;
  }
};

}  // namespace

std::vector<QORVELUIWorkflow> WorkflowRowCache::rows(const std::vector<WorkflowDocument>& documents, bool pending) {
  return rowsOf(documents, pending, DescribeDocument{});
}

std::vector<QORVELUIWorkflow> WorkflowRowCache::rows(const std::vector<WorkflowSummary>& summaries, bool pending) {
  return rowsOf(summaries, pending, DescribeSummary{});
}

// Looks up and builds as rowsOf does but forgets nothing, since one document doesn't tell which
// others are still listed.
QORVELUIWorkflow WorkflowRowCache::row(const WorkflowDocument& document, bool pending) {
  const std::string revision = source_.revision(document.id, pending);
  const Key key{pending, document.id};
  {
    MutexLock guard(lock_);
    auto cached = rows_.find(key);
    if (cached != rows_.end() && cached->second.revision == revision) return cached->second;
  }
  QORVELUIWorkflow built =
      describe(document, revision, source_.runs(document.id), source_.lastResult(document.id));
  MutexLock guard(lock_);
  rows_[key] = built;
  return built;
}

QORVELUIWorkflow WorkflowRowCache::describe(const WorkflowDocument& document, std::string revision,
                                            const std::vector<WorkflowRunRecord>& records,
                                            const std::optional<WorkflowRunResult>& result) {
  QORVELUIWorkflow row;
  row.id = document.id;
  row.name = document.name;
  row.createdAt = document.createdAt;
  row.stepCount = static_cast<int64_t>(document.steps.size());
  for (size_t i = 0; i < document.steps.size(); ++i) {
    const WorkflowStep& step = document.steps[i];
    if (step.coordinateDependent) ++row.coordinateDependentCount;
    // Step numbers start at 1, so the step at index 0 is shown as step 1.
    row.steps.push_back(stepRow(step, static_cast<int64_t>(i) + 1));
  }
  row.capturedFrom = document.capturedFrom;
  row.resultStep = document.resultStepNumber();
  if (result) {
    row.lastResult = QORVELUIWorkflowResult{result->at, result->succeeded, result->stepNumber, result->stepTool,
                                            resultText(result->text)};
  }
  row.schedule = scheduleRow(document.schedule);
  row.runs = history(records, result);
  // Later requests compare this value with the source's, so it must be the revision read for this
  // very build.
  row.revision = std::move(revision);
  return row;
}

std::vector<QORVELUIWorkflowRun> WorkflowRowCache::history(const std::vector<WorkflowRunRecord>& records,
                                                           const std::optional<WorkflowRunResult>& fallback) {
  std::vector<QORVELUIWorkflowRun> runs;
  for (const WorkflowRunRecord& record : records) {
    runs.push_back({record.at, record.succeeded, record.stepNumber, record.stepTool,
                    std::string(kit::toString(record.trigger)), record.durationMs, record.text});
  }
  if (records.empty() && fallback) {
    // An empty log and a last result with blank text give one run with trigger "client", duration
    // 0 and the text "(no output)".
    runs.push_back({fallback->at, fallback->succeeded, fallback->stepNumber, fallback->stepTool, "client", 0,
                    resultText(fallback->text)});
  }
  return runs;
}

std::string WorkflowStoreRowSource::revision(const std::string& id, bool pending) {
  return pending ? store_.pendingRevision(id) : store_.revision(id);
}

std::vector<WorkflowRunRecord> WorkflowStoreRowSource::runs(const std::string& id) { return store_.runs(id); }

std::optional<WorkflowRunResult> WorkflowStoreRowSource::lastResult(const std::string& id) {
  return store_.lastResult(id);
}

}  // namespace nurlo

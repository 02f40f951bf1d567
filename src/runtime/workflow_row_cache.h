// The application's rows of saved workflows and pending captures, built from
// the workflow files and kept until those files change: a snapshot describes
// every workflow every few seconds, and most of them never change.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/qorvel_ui_workflow.h"
#include "support/thread_annotations.h"
#include "workflow/workflow_document.h"
#include "workflow/workflow_summary.h"
#include "workflow/workflow_run_record.h"
#include "workflow/workflow_run_result.h"

namespace nurlo {

class WorkflowStore;

// Safe to use from any thread: the snapshot builds rows on a worker while
// the main thread may ask for one. The lock guards the rows alone and is
// never held while reading files, so two threads may build the same row.
class WorkflowRowCache {
 public:
  // What a row is built from.
  class Source {
   public:
    virtual ~Source() = default;
    // Changes whenever anything a row shows of the workflow may have changed.
    virtual std::string revision(const std::string& id, bool pending) = 0;
    virtual std::vector<WorkflowRunRecord> runs(const std::string& id) = 0;  // newest first
    virtual std::optional<WorkflowRunResult> lastResult(const std::string& id) = 0;
  };

  // The rows of the workflow store of ~/.nurlo/workflows.
  static WorkflowRowCache& shared();

  explicit WorkflowRowCache(Source& source) : source_(source) {}
  WorkflowRowCache(const WorkflowRowCache&) = delete;
  WorkflowRowCache& operator=(const WorkflowRowCache&) = delete;

  // One row per document, in order. Rows of the same kind (saved or
  // pending) whose ids are no longer listed are forgotten.
  std::vector<QORVELUIWorkflow> rows(const std::vector<WorkflowDocument>& documents, bool pending);

  // The rows of saved workflows or pending captures from their summaries:
  // the steps a summary keeps, and the counts of them all.
  std::vector<QORVELUIWorkflow> rows(const std::vector<WorkflowSummary>& summaries, bool pending);

  // The row of one document, from the cache while its revision holds.
  QORVELUIWorkflow row(const WorkflowDocument& document, bool pending);

  // A row made from what was read; reads nothing itself.
  static QORVELUIWorkflow describe(const WorkflowDocument& document, std::string revision,
                                   const std::vector<WorkflowRunRecord>& records,
                                   const std::optional<WorkflowRunResult>& result);

  // The run log, or, without one, the last result as a single run started by
  // a client.
  static std::vector<QORVELUIWorkflowRun> history(const std::vector<WorkflowRunRecord>& records,
                                                  const std::optional<WorkflowRunResult>& fallback);

 private:
  using Key = std::pair<bool, std::string>;  // (pending, id)

  template <typename Documents, typename Describe>
  std::vector<QORVELUIWorkflow> rowsOf(const Documents& documents, bool pending, Describe describe);

  Source& source_;
  Mutex lock_;
  std::map<Key, QORVELUIWorkflow> rows_ GUARDED_BY(lock_);
};

// Reads the store's files.
class WorkflowStoreRowSource final : public WorkflowRowCache::Source {
 public:
  explicit WorkflowStoreRowSource(WorkflowStore& store) : store_(store) {}
  std::string revision(const std::string& id, bool pending) override;
  std::vector<WorkflowRunRecord> runs(const std::string& id) override;
  std::optional<WorkflowRunResult> lastResult(const std::string& id) override;

 private:
  WorkflowStore& store_;
};

}  // namespace nurlo

// The workflow folder (~/.nurlo/workflows) and every file in it: saved
// workflows, pending captures, run logs and last results. Each process has
// its own store over the same folder; caches are checked against the files'
// stamps on every read, so another process's writes are always seen.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/serial_queue.h"
#include "support/thread_annotations.h"
#include "support/tool_text.h"
#include "workflow/workflow_document.h"
#include "workflow/workflow_load_error.h"
#include "workflow/workflow_pending_capture.h"
#include "workflow/workflow_summary.h"
#include "workflow/workflow_run_record.h"
#include "workflow/workflow_run_result.h"

namespace nurlo {

class WorkflowStore {
 public:
  static constexpr size_t kKeptRuns = 50;
  // Run and result texts are cut to so many characters, and to the bytes
  // as many characters of the longest kind take: one character may hold
  // thousands of combining marks.
  static constexpr size_t kRunTextLength = 2000;     // characters
  static constexpr size_t kResultTextLength = 4000;  // characters
  static constexpr size_t kRunTextBytes = 4 * kRunTextLength;
  static constexpr size_t kResultTextBytes = 4 * kResultTextLength;
  // Pending captures kept in the folder: a write past it drops the ones
  // written longest ago.
  static constexpr size_t kKeptPending = 50;
  // The most a workflow file may hold: what a recording keeps. A save past
  // it is refused; a file past it, left by an older version or by hand, is
  // never read, and a lookup of it answers that it is too large.
  static constexpr size_t kLargestFile = 6 * 1024 * 1024;
  // The saved workflows together: a save that would take the folder past
  // either bound is refused, saying which, and nothing is dropped to make
  // room.
  static constexpr size_t kLargestFolder = 64 * 1024 * 1024;
  static constexpr size_t kMostSaved = 1000;

  // The store over ~/.nurlo/workflows, made on first use.
  static WorkflowStore& shared();

  // Reads nothing and creates no folder.
  explicit WorkflowStore(std::string root);
  ~WorkflowStore();  // finishes the queued pending writes
  WorkflowStore(const WorkflowStore&) = delete;
  WorkflowStore& operator=(const WorkflowStore&) = delete;

  // Whether an id may name a file in the folder: letters, digits, ".", "_"
  // and "-", and not "." or "..". Documents with other ids are listed and
  // read, but nothing is written, removed or kept under their ids.
  static bool isSafeId(std::string_view id);

  // Runs `body` holding the store's lock: the one way to hold it around a
  // load, change and save. The lock is not re-entrant; taking it again on
  // the thread that holds it throws std::logic_error instead of hanging.
  template <typename Body>
  decltype(auto) withLock(Body&& body) EXCLUDES(lock_) {
    Held held(*this);
    return std::forward<Body>(body)();
  }

  // For the body given to withLock, where the compiler cannot see the lock
  // taken: tells it the lock is held, and throws std::logic_error when this
  // thread does not hold it.
  void assertLocked() const ASSERT_CAPABILITY(lock_);

  const std::string& root() const { return root_; }

  // Saved workflows, newest first; unreadable files and later versions are
  // left out. Equal creation times keep the folder's order. Read afresh
  // each time and kept by no cache, as are pending captures.
  std::vector<WorkflowDocument> all();
  std::vector<WorkflowDocument> allPending();
  // Each saved workflow in turn, read one at a time, in the folder's order:
  // no more than one file is held at once. A file that cannot be used is
  // remembered as the summaries below remember it.
  void eachSaved(const std::function<void(WorkflowDocument)>& visit);
  // The same as summaries, which alone are kept between calls: what lists
  // show. A file that cannot be used is remembered as such by its stamp, and
  // read again only once it changes. A call reads files not yet summarised,
  // the latest written first, until it has read `readBudget` bytes (and at
  // least one file); those it leaves are listed by a later call. Saved
  // workflows keep their first steps (WorkflowSummary), pending ones none.
  std::vector<WorkflowSummary> savedSummaries(size_t readBudget = SIZE_MAX);
  std::vector<WorkflowSummary> pendingSummaries(size_t readBudget = SIZE_MAX);
  // The newest pending capture with that id, read without the others kept.
  std::optional<WorkflowDocument> pending(const std::string& id);

  // The first readable document (in folder order) whose id, else name, is
  // the reference. Without one: the error of "<reference>.json" when that
  // file is unreadable or too new, else the first such error met, else
  // missing. Uses no cache.
  std::expected<WorkflowDocument, WorkflowLoadError> load(const std::string& reference);

  // Does not take the lock; callers that load, change and save hold it
  // around the sequence, and so does every other caller.
  ToolText save(const WorkflowDocument& document) REQUIRES(lock_);

  // These take the lock themselves. savePending answers the bytes it wrote.
  size_t savePending(const WorkflowPendingCapture& capture);
  ToolText acceptPending(const std::string& id);
  ToolText discardPending(const std::string& id);
  ToolText deleteWorkflow(const std::string& reference);
  void appendRun(WorkflowRunRecord record, const std::string& id);
  void saveResult(WorkflowRunResult result);

  // The state of a capture as it is when asked; none writes nothing.
  using CaptureState = std::function<std::optional<WorkflowPendingCapture>()>;
  // Writes the capture `id` on the pending-write queue in the state `latest`
  // gives when the writer comes to it. A capture already waiting for the
  // writer is written once, in its latest state: a burst of changes makes
  // one copy per write rather than one per change, and a pending file never
  // goes back to an older state.
  void savePendingAsync(const std::string& id, CaptureState latest);
  // The same for a capture whose state is this document.
  void savePendingAsync(WorkflowDocument capture);
  void waitForPendingWrites();

  void deleteRuns(const std::string& id);
  void deleteResult(const std::string& id);

  // Newest first; a missing or unreadable log is no runs.
  std::vector<WorkflowRunRecord> runs(const std::string& id);
  // The last result, or none when its file is missing or unreadable.
  std::optional<WorkflowRunResult> lastResult(const std::string& id);

  // Changes whenever the workflow's document, last result or run log does.
  std::string revision(const std::string& id);
  // The same for a pending capture, which also changes whenever its pending
  // file does: a capture grows step by step before it is accepted.
  std::string pendingRevision(const std::string& id);

  std::string documentPath(const std::string& id) const;
  std::string pendingPath(const std::string& id) const;
  std::string runsPath(const std::string& id) const;
  std::string resultPath(const std::string& id) const;

 private:
  class SCOPED_CAPABILITY Held {
   public:
    explicit Held(WorkflowStore& store) ACQUIRE(store.lock_);
    ~Held() RELEASE();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    WorkflowStore& store_;
  };

  std::vector<WorkflowDocument> listFolder(const std::string& folder);
  std::vector<WorkflowSummary> summaries(const std::string& folder, bool keepSteps, size_t readBudget);
  std::optional<std::string> saveRefusal(const WorkflowDocument& document, size_t bytes) REQUIRES(lock_);
  void dropOldestPending(const std::string& kept);
  void invalidate(const std::string& id, bool savedSignaturesChanged);
  std::set<std::string> savedSignatureSet();
  // None when the log exists but cannot be read or decoded.
  std::optional<std::vector<WorkflowRunRecord>> readRuns(const std::string& id);
  void setAsideUnreadableRuns(const std::string& id);

  Mutex lock_;
  std::atomic<std::thread::id> lockHolder_{};
  std::string root_;
  Mutex cacheLock_;
  std::map<std::string, std::pair<std::string, std::vector<WorkflowRunRecord>>> runsCache_ GUARDED_BY(cacheLock_);
  // By path, saved and pending alike; none for a file that cannot be used.
  // Only the files still listed stay.
  std::map<std::string, std::pair<std::string, std::optional<WorkflowSummary>>> summaryCache_ GUARDED_BY(cacheLock_);
  std::optional<std::string> savedSignatureStamp_ GUARDED_BY(cacheLock_);
  std::optional<std::set<std::string>> savedSignatures_ GUARDED_BY(cacheLock_);
  Mutex pendingStatesLock_;
  // The captures waiting for the writer, each with where to find its state.
  std::map<std::string, CaptureState> pendingStates_ GUARDED_BY(pendingStatesLock_);
  SerialQueue pendingWriteQueue_;  // last, so it stops before the rest goes
};

}  // namespace nurlo

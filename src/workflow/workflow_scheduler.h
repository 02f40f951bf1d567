// Runs saved workflows whose schedule is due: a loop that waits 15 seconds,
// makes one pass over the due workflows, replaying them one at a time, and
// waits again. Only the application starts it; server processes never run
// scheduled workflows.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/thread_annotations.h"
#include "workflow/workflow_document.h"

namespace nurlo {

class WorkflowStore;

// Its own loop thread runs the passes; start(), runningId() and the
// destructor may be called from any other thread. One lock guards what the
// two share, and the store's lock is always taken before it.
class WorkflowScheduler {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // The pause between the end of one pass and the start of the next.
  static constexpr std::chrono::seconds kTick{15};

  // Everything the scheduler reaches outside itself, so that it runs on
  // virtual time in tests.
  struct Environment {
    WorkflowStore* store = nullptr;
    Clock* clock = nullptr;                  // the loop sleeps on it
    std::function<TimePoint()> now;          // the time of a pass
    // One scheduled replay of the workflow with this id, awaited; the token
    // is requested when the scheduler is torn down.
    std::function<void(const std::string& id, std::stop_token stop)> replay;
    std::function<bool()> stopped;           // the emergency stop, own or shared
    std::function<bool()> paused;
    std::function<void()> workflowsChanged;  // after each run
  };

  explicit WorkflowScheduler(Environment environment);
  // Stops the loop and waits for it, a running replay included.
  ~WorkflowScheduler();
  WorkflowScheduler(const WorkflowScheduler&) = delete;
  WorkflowScheduler& operator=(const WorkflowScheduler&) = delete;

  // Starts the loop; once started, later calls change nothing.
  void start();

  // One pass at the given time: nothing while stopped or paused; otherwise
  // each due workflow in list order, one at a time, moving its schedule on
  // from the pass time after its run. A stop tripped during a run ends the
  // pass; the rest wait for a later one.
  void runDueWorkflows(TimePoint now, std::stop_token stop = {});

  // The workflow a pass is replaying, none between runs.
  std::optional<std::string> runningId();

 private:
  // A schedule moved on after a run whose save failed: kept here, and
  // retried, so the workflow does not run again at every pass. `onDisk` is
  // what the file held then; once the file holds anything else, the file
  // wins.
  struct Unsaved {
    std::optional<WorkflowSchedule> onDisk;
    WorkflowSchedule advanced;
  };

  void retryUnsaved() EXCLUDES(lock_);
  std::vector<WorkflowDocument> dueWorkflows(TimePoint now);
  void moveOn(const std::string& id, TimePoint passTime) EXCLUDES(lock_);
  bool isStopped() const;

  Environment environment_;
  Mutex lock_;
  std::optional<std::string> runningId_ GUARDED_BY(lock_);
  std::map<std::string, Unsaved> unsaved_ GUARDED_BY(lock_);
  std::jthread loop_ GUARDED_BY(lock_);
};

}  // namespace nurlo

#include "workflow/workflow_scheduler.h"

#include "workflow/workflow_schedules.h"
#include "workflow/workflow_store.h"

namespace nurlo {

WorkflowScheduler::WorkflowScheduler(Environment environment) : environment_(std::move(environment)) {}

WorkflowScheduler::~WorkflowScheduler() {
  std::jthread loop;
  {
    MutexLock guard(lock_);
    loop = std::move(loop_);
  }
  if (loop.joinable()) {
    loop.request_stop();
    loop.join();
  }
}

void WorkflowScheduler::start() {
  MutexLock guard(lock_);
  if (loop_.joinable()) return;
  loop_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      environment_.clock->sleepFor(kTick, stop);  // an early wake-up only matters when it is a stop
      if (stop.stop_requested()) return;
      runDueWorkflows(environment_.now(), stop);
    }
  });
}

std::optional<std::string> WorkflowScheduler::runningId() {
  MutexLock guard(lock_);
  return runningId_;
}

bool WorkflowScheduler::isStopped() const { return environment_.stopped && environment_.stopped(); }

void WorkflowScheduler::runDueWorkflows(TimePoint now, std::stop_token stop) {
  if (isStopped()) return;
  if (environment_.paused && environment_.paused()) return;
  retryUnsaved();
  for (const WorkflowDocument& document : dueWorkflows(now)) {
    if (stop.stop_requested()) return;
    {
      MutexLock guard(lock_);
      if (runningId_) return;
      runningId_ = document.id;
    }
    try {
      environment_.replay(document.id, stop);
    } catch (...) {
      // A failed replay is in its run record; the schedule moves on all the same.
    }
    // From the pass time, not the end of the run, so the grid does not drift.
    moveOn(document.id, now);
    if (environment_.workflowsChanged) environment_.workflowsChanged();
    {
      MutexLock guard(lock_);
      runningId_.reset();
    }
    if (isStopped()) return;
  }
}

std::vector<WorkflowDocument> WorkflowScheduler::dueWorkflows(TimePoint now) {
  // Only the schedules are wanted: the summaries, kept from pass to pass,
  // hold them without the steps.
  std::vector<WorkflowDocument> documents;
  for (WorkflowSummary& summary : environment_.store->savedSummaries())
    documents.push_back(std::move(summary.document));
  std::map<std::string, Unsaved> unsaved;
  {
    MutexLock guard(lock_);
    unsaved = unsaved_;
  }
  std::vector<WorkflowDocument> due;
  for (WorkflowDocument& document : documents) {
    if (auto kept = unsaved.find(document.id); kept != unsaved.end() && kept->second.onDisk == document.schedule) {
      document.schedule = kept->second.advanced;
    }
    if (document.schedule && WorkflowSchedules::isDue(*document.schedule, now)) due.push_back(std::move(document));
  }
  return due;
}

// The store's lock is always taken before the scheduler's, never the other
// way round.
void WorkflowScheduler::retryUnsaved() {
  std::map<std::string, Unsaved> unsaved;
  {
    MutexLock guard(lock_);
    unsaved = unsaved_;
  }
  if (unsaved.empty()) return;
  WorkflowStore& store = *environment_.store;
  store.withLock([&] {
    store.assertLocked();
    for (const auto& [id, kept] : unsaved) {
      auto document = store.load(id);
      bool settled = true;
      if (document && document->schedule == kept.onDisk) {
        document->schedule = kept.advanced;
        settled = store.save(*document).succeeded();
      }
      if (!settled) continue;
      MutexLock guard(lock_);
      unsaved_.erase(id);
    }
  });
}

void WorkflowScheduler::moveOn(const std::string& id, TimePoint passTime) {
  WorkflowStore& store = *environment_.store;
  store.withLock([&] {
    store.assertLocked();
    auto document = store.load(id);
    if (!document || !document->schedule) {
      // Deleted or unscheduled during its run: left as it is.
      MutexLock guard(lock_);
      unsaved_.erase(id);
      return;
    }
    const std::optional<WorkflowSchedule> onDisk = document->schedule;
    WorkflowSchedule current = *onDisk;
    {
      MutexLock guard(lock_);
      if (auto kept = unsaved_.find(id); kept != unsaved_.end() && kept->second.onDisk == onDisk) {
        current = kept->second.advanced;
      }
    }
    document->schedule = current.advanced(passTime);
    const bool saved = store.save(*document).succeeded();
    MutexLock guard(lock_);
    if (saved) {
      unsaved_.erase(id);
    } else {
      unsaved_[id] = Unsaved{onDisk, *document->schedule};
    }
  });
}

}  // namespace nurlo

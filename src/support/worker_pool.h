// A bounded set of threads that run posted jobs in the order they arrive.
// Threads start as jobs need them, up to the bound, and are then kept, so a
// tool call pays for no thread of its own and a flood of calls cannot start
// unboundedly many: past the bound, jobs wait their turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo {

class WorkerPool {
 public:
  // The pool tool calls run on; never destroyed, since calls may still be
  // running while the process exits.
  static WorkerPool& shared();

  explicit WorkerPool(size_t maxThreads);
  ~WorkerPool();  // runs what is queued, then joins every thread
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job; throws std::system_error when no thread can be started
  // and none is running to take it.
  void post(std::function<void()> job);

  // Queues the job only when a thread takes it at once (an idle one, or a new
  // one within the bound) and says whether it did; never throws. For work
  // that must not wait behind other jobs.
  bool tryPost(std::function<void()> job);

 private:
  void work();

  const size_t maxThreads_;
  Mutex mutex_;
  std::condition_variable available_;
  std::deque<std::function<void()>> jobs_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
  size_t idle_ GUARDED_BY(mutex_) = 0;  // threads waiting for a job
  bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace nurlo

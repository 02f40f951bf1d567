#include "support/worker_pool.h"

#include <system_error>

#include "support/escaped_failure.h"

namespace nurlo {

// Enough for every client's calls that wait (a confirmation, a Wait) without
// holding up the quick ones behind them.
constexpr size_t kToolCallThreads = 64;

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool(kToolCallThreads);
  return *pool;
}

WorkerPool::WorkerPool(size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  available_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    jobs_.push_back(std::move(job));
    // Queued jobs not yet taken are matched against idle threads: one more
    // job than idle threads needs a thread, while the bound allows.
    if (jobs_.size() > idle_ && threads_.size() < maxThreads_) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) {
          jobs_.pop_back();
          throw;
        }
        // The running threads will take it in turn.
      }
    }
  }
  available_.notify_one();
}

bool WorkerPool::tryPost(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    // Every queued job already has an idle thread of its own waiting for it.
    if (jobs_.size() >= idle_) {
      if (threads_.size() >= maxThreads_) return false;
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    jobs_.push_back(std::move(job));
  }
  available_.notify_one();
  return true;
}

void WorkerPool::work() {
  MutexLock lock(mutex_);
  for (;;) {
    ++idle_;
    while (!stopping_ && jobs_.empty()) available_.wait(lock.forWait());
    --idle_;
    if (jobs_.empty()) return;  // stopping, and nothing is left
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      EscapedFailure::report("a worker thread");
    }
    job = nullptr;  // what it captured goes now, not under the lock
    lock.lock();
  }
}

}  // namespace nurlo

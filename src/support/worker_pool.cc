#include "support/worker_pool.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "support/escaped_failure.h"

namespace nurlo {

namespace {

// Enough for the tool calls of every client that run at once; the calls
// that wait step aside and take none of these.
constexpr size_t kToolCallThreads = 64;
// The calls that may wait beside them, whatever the number of clients: one
// more that would wait long is answered at once that the server is busy.
constexpr size_t kWaitingToolCalls = 1024;
// The questions that may wait for the user's answer beside them: many more
// than a person answers at once, and than the HTTP host lets its clients ask
// together, so that only a process serving one client (over stdio) meets it.
constexpr size_t kQuestions = 256;

// The pool whose thread this is, and whether its job is waiting now.
thread_local WorkerPool* currentPool = nullptr;
thread_local bool insideWaiting = false;
// Whom the job on this thread tells when it steps aside.
thread_local WorkerPool::Steps* currentSteps = nullptr;

}  // namespace

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool(kToolCallThreads, kWaitingToolCalls, kQuestions);
  return *pool;
}

WorkerPool::WorkerPool(size_t maxThreads, size_t maxWaiting, size_t maxQuestions)
    : maxThreads_(maxThreads == 0 ? 1 : maxThreads), maxWaiting_(maxWaiting), maxQuestions_(maxQuestions) {}

WorkerPool::~WorkerPool() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  available_.notify_all();
  // A thread may leave as surplus meanwhile: every one is in one list or the other.
  for (;;) {
    std::vector<std::thread> ending;
    {
      MutexLock lock(mutex_);
      ending = std::move(threads_);
      threads_.clear();
      for (auto& thread : finished_) ending.push_back(std::move(thread));
      finished_.clear();
    }
    if (ending.empty()) return;
    for (auto& thread : ending) thread.join();
  }
}

size_t WorkerPool::threadCount() {
  MutexLock lock(mutex_);
  return threads_.size();
}

bool WorkerPool::startThreadIfNeeded(size_t queued) {
  if (queued <= idle_ || atBound()) return true;
  try {
    threads_.emplace_back([this] { work(); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void WorkerPool::joinFinished() {
  std::vector<std::thread> finished;
  {
    MutexLock lock(mutex_);
    if (finished_.empty()) return;
    finished.swap(finished_);
  }
  for (auto& thread : finished) thread.join();
}

void WorkerPool::enqueue(std::function<void()> job, const void* owner) {
  auto& queue = queues_[owner];
  if (queue.empty()) turns_.push_back(owner);
  queue.push_back(std::move(job));
  ++queued_;
}

std::function<void()> WorkerPool::takeJob() {
  const void* owner = turns_.front();
  turns_.pop_front();
  auto queue = queues_.find(owner);
  std::function<void()> job = std::move(queue->second.front());
  queue->second.pop_front();
  if (queue->second.empty()) {
    queues_.erase(queue);
  } else {
    turns_.push_back(owner);
  }
  --queued_;
  return job;
}

void WorkerPool::post(std::function<void()> job, const void* owner) {
  {
    MutexLock lock(mutex_);
    enqueue(std::move(job), owner);
    // Queued jobs not yet taken are matched against idle threads: one more
    // job than idle threads needs a thread, while the bound allows.
    if (!startThreadIfNeeded(queued_) && threads_.empty()) {
      // The job just queued is the owner's last.
      auto queue = queues_.find(owner);
      queue->second.pop_back();
      --queued_;
      if (queue->second.empty()) {
        queues_.erase(queue);
        turns_.pop_back();
      }
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "no thread for the worker pool");
    }
    // Otherwise the running threads take it in turn.
  }
  available_.notify_one();
  joinFinished();
}

bool WorkerPool::tryPost(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    // Every queued job already has an idle thread of its own waiting for it.
    if (queued_ >= idle_) {
      if (atBound()) return false;
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    enqueue(std::move(job), nullptr);
  }
  available_.notify_one();
  joinFinished();
  return true;
}

void WorkerPool::work() {
  currentPool = this;
  MutexLock lock(mutex_);
  for (;;) {
    ++idle_;
    while (!stopping_ && queued_ == 0 && !surplus()) available_.wait(lock.forWait());
    --idle_;
    // More threads run jobs than the bound allows, now that a waiting job
    // has gone back to work: this one leaves, and its place with it.
    if (surplus() && !stopping_) {
      auto self = std::ranges::find(threads_, std::this_thread::get_id(), &std::thread::get_id);
      if (self != threads_.end()) {
        finished_.push_back(std::move(*self));
        threads_.erase(self);
      }
      return;
    }
    if (queued_ == 0) return;  // stopping, and nothing is left
    std::function<void()> job = takeJob();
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

WorkerPool::Waiting::Waiting(Length length) {
  WorkerPool* pool = currentPool;
  if (pool == nullptr || insideWaiting) return;
  // The job's owner may bound its own long waits, whatever room the pool has.
  Steps* owner = length != Length::shortPause ? currentSteps : nullptr;
  if (owner != nullptr) {
    if (auto refusal = owner->beginLongWait(length)) throw Busy(*refusal);
  }
  const bool question = length == Length::question;
  std::optional<size_t> full;  // how many wait already, when that is the most
  {
    MutexLock lock(pool->mutex_);
    const size_t others = question ? pool->questions_ : pool->waiting_ - pool->questions_;
    if (others >= (question ? pool->maxQuestions_ : pool->maxWaiting_)) {
      full = others;
    } else {
      ++pool->waiting_;
      if (question) ++pool->questions_;
      // The place this thread leaves goes to a job queued behind it.
      pool->startThreadIfNeeded(pool->queued_);
    }
  }
  if (full) {
    if (length == Length::shortPause) return;
    if (owner != nullptr) owner->endLongWait();
    if (question) {
      throw Busy(fmt::format("The server is busy: {} questions wait for your answer already, the most it asks at "
                             "once. Nothing was asked or done; call again once some of them have been answered.",
                             *full));
    }
    throw Busy(fmt::format("The server is busy: {} calls are waiting already (for time to pass, a command, the "
                           "network or another file call), the most it lets wait at once. Nothing was done; call "
                           "again once some of them have been answered.",
                           *full));
  }
  pool_ = pool;
  longWaitOf_ = owner;
  question_ = question;
  insideWaiting = true;
  if (currentSteps != nullptr) currentSteps->aside();
}

WorkerPool::Waiting::~Waiting() {
  if (pool_ == nullptr) return;
  if (currentSteps != nullptr) currentSteps->back();
  if (longWaitOf_ != nullptr) longWaitOf_->endLongWait();
  insideWaiting = false;
  bool wake;
  {
    MutexLock lock(pool_->mutex_);
    --pool_->waiting_;
    if (question_) --pool_->questions_;
    wake = pool_->surplus() && pool_->idle_ > 0;
  }
  // An idle thread is one too many now: it leaves.
  if (wake) pool_->available_.notify_all();
}

WorkerPool::JobSteps::JobSteps(Steps& steps) : previous_(currentSteps) { currentSteps = &steps; }

WorkerPool::JobSteps::~JobSteps() { currentSteps = previous_; }

}  // namespace nurlo

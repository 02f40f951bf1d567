#include "support/main_queue.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <optional>
#include <thread>

#include "support/escaped_failure.h"
#include "support/thread_annotations.h"

namespace nurlo::MainQueue {
namespace {

struct Queue {
  Mutex mutex;
  std::condition_variable signal;
  std::deque<std::function<void()>> work GUARDED_BY(mutex);
  std::optional<int> exitStatus GUARDED_BY(mutex);
  // Set by the thread that runs the queue before others ask; read unlocked.
  std::thread::id mainThread = std::this_thread::get_id();
  // Set once, under the lock, when the application's event loop takes the
  // queue over; never changed after.
  std::function<void()> wake;
  std::function<void(int)> quit;
};

Queue& queue() {
  static Queue* instance = new Queue();  // never destroyed: threads may post during exit
  return *instance;
}

// A failing item must not take the queue down with it.
void runItem(const std::function<void()>& item) {
  try {
    item();
  } catch (...) {
    EscapedFailure::report("the main queue");
  }
}

}  // namespace

void post(std::function<void()> work) {
  auto& q = queue();
  {
    MutexLock lock(q.mutex);
    q.work.push_back(std::move(work));
    if (!q.wake) {
      q.signal.notify_one();
      return;
    }
  }
  // Once set, the waker never changes, so it is called outside the lock.
  // Each wake runs the oldest work, so work still runs in posting order.
  q.wake();
}

void adoptEventLoop(std::function<void()> wake, std::function<void(int status)> quit) {
  auto& q = queue();
  MutexLock lock(q.mutex);
  q.mainThread = std::this_thread::get_id();
  q.wake = std::move(wake);
  q.quit = std::move(quit);
  for (size_t i = 0; i < q.work.size(); ++i) q.wake();
}

void runOldest() {
  auto& q = queue();
  std::function<void()> item;
  {
    MutexLock lock(q.mutex);
    if (q.work.empty()) return;
    item = std::move(q.work.front());
    q.work.pop_front();
  }
  runItem(item);
}

bool isMainThread() { return std::this_thread::get_id() == queue().mainThread; }

void postAndWait(const std::function<void()>& work) {
  if (isMainThread()) {
    work();
    return;
  }
  struct Outcome {
    Mutex mutex;
    std::condition_variable signal;
    bool done GUARDED_BY(mutex) = false;
    std::exception_ptr failure GUARDED_BY(mutex);
  } outcome;
  post([&] {
    // The waiting thread gets the failure; the main queue goes on.
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    MutexLock lock(outcome.mutex);
    outcome.done = true;
    outcome.failure = std::move(failure);
    outcome.signal.notify_one();
  });
  MutexLock lock(outcome.mutex);
  while (!outcome.done) outcome.signal.wait(lock.forWait());
  if (outcome.failure) std::rethrow_exception(outcome.failure);
}

void terminate(int status) {
  auto& q = queue();
  {
    MutexLock lock(q.mutex);
    if (!q.exitStatus) q.exitStatus = status;
    if (!q.quit) {
      q.signal.notify_one();
      return;
    }
  }
  q.quit(status);
}

void drain() {
  auto& q = queue();
  std::deque<std::function<void()>> batch;
  {
    MutexLock lock(q.mutex);
    batch.swap(q.work);
  }
  for (auto& item : batch) runItem(item);
}

void run() {
  auto& q = queue();
  q.mainThread = std::this_thread::get_id();
  for (;;) {
    std::function<void()> item;
    {
      MutexLock lock(q.mutex);
      while (q.work.empty() && !q.exitStatus.has_value()) q.signal.wait(lock.forWait());
      if (q.work.empty() && q.exitStatus) {
        std::fflush(stdout);
        // Other threads may still be blocked in reads; ending here avoids
        // tearing down objects underneath them.
        ::_exit(*q.exitStatus);
      }
      item = std::move(q.work.front());
      q.work.pop_front();
    }
    runItem(item);
  }
}

}  // namespace nurlo::MainQueue

#include "support/main_queue.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "support/escaped_failure.h"

namespace nurlo::MainQueue {
namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable signal;
  std::deque<std::function<void()>> work;
  std::optional<int> exitStatus;
  std::thread::id mainThread = std::this_thread::get_id();
  // Set once the application's event loop has taken the queue over.
  std::function<void()> wake;
  std::function<void(int)> quit;
};

Queue& queue() {
  static Queue* instance = new Queue();  // never destroyed: threads may post during exit
  return *instance;
}

}  // namespace

void post(std::function<void()> work) {
  auto& q = queue();
  {
    std::lock_guard lock(q.mutex);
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
  std::lock_guard lock(q.mutex);
  q.mainThread = std::this_thread::get_id();
  q.wake = std::move(wake);
  q.quit = std::move(quit);
  for (size_t i = 0; i < q.work.size(); ++i) q.wake();
}

void runOldest() {
  auto& q = queue();
  std::function<void()> item;
  {
    std::lock_guard lock(q.mutex);
    if (q.work.empty()) return;
    item = std::move(q.work.front());
    q.work.pop_front();
  }
  try {
    item();
  } catch (...) {
    EscapedFailure::report("the main queue");
  }
}

bool isMainThread() { return std::this_thread::get_id() == queue().mainThread; }

void postAndWait(const std::function<void()>& work) {
  if (isMainThread()) {
    work();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  std::exception_ptr failure;
  post([&] {
    // The waiting thread gets the failure; the main queue goes on.
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

void terminate(int status) {
  auto& q = queue();
  {
    std::lock_guard lock(q.mutex);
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
    std::lock_guard lock(q.mutex);
    batch.swap(q.work);
  }
  for (auto& item : batch) {
    try {
      item();
    } catch (...) {
      EscapedFailure::report("the main queue");
    }
  }
}

void run() {
  auto& q = queue();
  q.mainThread = std::this_thread::get_id();
  for (;;) {
    std::function<void()> item;
    {
      std::unique_lock lock(q.mutex);
      q.signal.wait(lock, [&] { return !q.work.empty() || q.exitStatus.has_value(); });
      if (q.work.empty() && q.exitStatus) {
        std::fflush(stdout);
        // Other threads may still be blocked in reads; ending here avoids
        // tearing down objects underneath them.
        ::_exit(*q.exitStatus);
      }
      item = std::move(q.work.front());
      q.work.pop_front();
    }
    try {
      item();
    } catch (...) {
      EscapedFailure::report("the main queue");
    }
  }
}

}  // namespace nurlo::MainQueue

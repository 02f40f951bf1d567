/*
 * Counts live entries under one process-wide mutex; the destructor that brings the count to zero
 * wakes the waiters.
 */
#include "gateway/calls_at_work.h"

#include <condition_variable>
#include <cstddef>

#include "support/thread_annotations.h"

namespace nurlo::CallsAtWork {
namespace {

struct Count {
  Mutex mutex;
  std::condition_variable none;
  size_t calls GUARDED_BY(mutex) = 0;
};

Count& count() {
  static auto* const shared = new Count();  // never destroyed: calls may end as the process exits
  return *shared;
}

}  // namespace

Entry::Entry() {
  Count& at = count();
  MutexLock lock(at.mutex);
  ++at.calls;
}

Entry::~Entry() {
  Count& at = count();
  bool last = false;
  {
    MutexLock lock(at.mutex);
    last = --at.calls == 0;
  }
  if (last) at.none.notify_all();
}

bool waitUntilNoneFor(std::chrono::milliseconds patience) {
  Count& at = count();
  // Fixed once, so waking while calls still run doesn't start the patience afresh.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  MutexLock lock(at.mutex);
  while (at.calls > 0) {
    // The last call may end just as time runs out, so the count decides the answer, not the
    // timeout.
    if (at.none.wait_until(lock.forWait(), deadline) == std::cv_status::timeout) return at.calls == 0;
  }
  return true;
}

}  // namespace nurlo::CallsAtWork

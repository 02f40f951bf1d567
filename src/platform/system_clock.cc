#include "platform/system_clock.h"

#include <condition_variable>

#include "support/thread_annotations.h"
#include "support/worker_pool.h"

namespace nurlo {

Clock::TimePoint SystemClock::now() { return std::chrono::steady_clock::now(); }

bool SystemClock::sleepFor(Duration duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  // Told how long it will be, a pause that takes the call's pauses past the
  // moment counts as its client's wait from its start, however long it is.
  WorkerPool::Waiting waiting(WorkerPool::Waiting::Length::shortPause, duration);
  // Guards nothing: the wait needs a lock, and only the stop request signals.
  Mutex mutex;
  std::condition_variable_any wake;
  MutexLock lock(mutex);
  const auto deadline = now() + duration;
  // Waits on a private condition only the stop request can signal.
  wake.wait_until(lock.forWait(), stop, deadline, [] { return false; });
  // A call that may wait no longer ends its pause as a stopped one: it still
  // slept (in its thread's place), so a caller that doesn't look never spins.
  return !stop.stop_requested() && !waiting.refused();
}

}  // namespace nurlo

// Processor time a call spends on the calling thread. Cost tests bound this
// rather than wall time: a loaded machine stretches the wall clock, while a
// quadratic reading still burns its processor time whatever else runs.
#pragma once

#include <time.h>

#include <chrono>
#include <utility>

namespace nurlo::testing {

// How many times longer the thread sanitizer's build takes over the same
// work: a bound set for a linear reading in the debug build holds a
// quadratic one to account there too, not the instrumentation.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kInstrumentedSlowdown = 4;
#else
inline constexpr int kInstrumentedSlowdown = 1;
#endif

// The calling thread's processor time so far.
inline std::chrono::nanoseconds threadCpuTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The whole process's processor time so far, every thread's: for work a call
// hands to a thread of its own.
inline std::chrono::nanoseconds processCpuTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The processor time this thread spends running `call` (work the call hands
// to other threads is not counted: readers of outside text run on the
// caller's thread).
template <class Call>
std::chrono::nanoseconds threadCpuTime(Call&& call) {
  const auto before = threadCpuTimeNow();
  std::forward<Call>(call)();
  return threadCpuTimeNow() - before;
}

}  // namespace nurlo::testing

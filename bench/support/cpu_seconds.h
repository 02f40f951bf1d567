#pragma once

// Processor time, in seconds, for benchmarks that report work done rather
// than a shared machine's wall clock.

#include <time.h>

namespace nurlo::bench {

inline double cpuSeconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// This thread's.
inline double threadSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The whole process's, every thread counted.
inline double processSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace nurlo::bench

#pragma once

// Processor time, in seconds, for benchmarks that report work done rather
// than a shared machine's wall clock.

#include <sys/types.h>
#include <time.h>

namespace nurlo::bench {

inline double cpuSeconds(clockid_t clock) {
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// This thread's.
inline double threadSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The whole process's, every thread counted.
inline double processSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// Another process's so far, every thread counted; 0 once it has gone.
inline double processSeconds(pid_t pid) {
  clockid_t clock{};
  return ::clock_getcpuclockid(pid, &clock) == 0 ? cpuSeconds(clock) : 0;
}

}  // namespace nurlo::bench

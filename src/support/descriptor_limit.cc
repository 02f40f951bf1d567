/*
 * Lifts the soft RLIMIT_NOFILE towards the hard limit, and reports the old value when the system
 * refuses the change.
 */
#include "support/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace nurlo::DescriptorLimit {

namespace {
constexpr rlim_t kCeiling = 65536;
}  // namespace

uint64_t raiseToHard() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kCeiling : std::min(limit.rlim_max, kCeiling);
  // A soft limit already past the ceiling is kept, not lowered; an unlimited one is reported as
  // 65536.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) {
    return limit.rlim_cur == RLIM_INFINITY ? kCeiling : limit.rlim_cur;
  }
  rlimit raised = limit;
  raised.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return wanted;
  return limit.rlim_cur;
}

}  // namespace nurlo::DescriptorLimit

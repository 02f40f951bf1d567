/*
 * Wraps waitid and waitpid, retrying or reporting interrupted waits.
 */
#include "support/child_reaping.h"

#include <sys/wait.h>

#include <cerrno>

namespace nurlo::ChildReaping {

bool hasEnded(pid_t pid) {
  siginfo_t info{};
  // An interrupted check means "not yet"; other errors, such as no such child, count as ended.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  // With WNOHANG, a zero pid means still running.
  return info.si_pid != 0;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int shellExitCode(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // Signal 9 gives 137.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace nurlo::ChildReaping

/*
 * Starts processes by fork or spawn and holds each id in an object that owns it, with -1 meaning
 * there is nothing to kill or reap.
 */
#include "testing/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

extern char** environ;

namespace nurlo::testing {

ChildProcess ChildProcess::idleFork() {
  pid_t pid = ::fork();
  if (pid == 0) {
    // pause returns after a handled signal, so the loop keeps the child from running on into the
    // test framework.
    for (;;) ::pause();
  }
  return ChildProcess(pid);
}

ChildProcess ChildProcess::sleeper(const char* program) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty;
  sigemptyset(&empty);
  // A spawned program inherits the caller's signal mask; the empty one lets signals blocked in
  // this thread still reach it.
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string name = program;
  char seconds[] = "600";
  char* argv[] = {name.data(), seconds, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, program, nullptr, &attributes, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  return ChildProcess(pid);
}

pid_t ChildProcess::deadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  // The wait above has reaped the child, so the id does not linger as a zombie.
  return pid;
}

// The source is left with -1, so just one object kills and reaps the process.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int ChildProcess::endedBySignal() {
  int status = 0;
  if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return 0;
  // The process is reaped and its id may be reused, so the destructor must not signal it.
  pid_ = -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool ChildProcess::alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

}  // namespace nurlo::testing

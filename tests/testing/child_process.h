// Plain processes for tests that need a live or a dead process id: killed and
// reaped at scope end so no test leaves one behind.
#pragma once

#include <sys/types.h>

namespace nurlo::testing {

class ChildProcess {
 public:
  // A fork of the test binary that idles until it is signalled.
  static ChildProcess idleFork();
  // `sleep`, a live process that is not ours; started from `program` when
  // given (a copy of sleep under another name).
  static ChildProcess sleeper(const char* program = "sleep");
  // The id of a process that has ended and been reaped.
  static pid_t deadPid();

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Waits for the end; the signal that ended it, or 0 after a normal exit.
  int endedBySignal();
  bool alive() const;

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace nurlo::testing

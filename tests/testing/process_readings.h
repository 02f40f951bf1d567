// What /proc says of a running process: its memory, CPU time and unread input.
#pragma once

#include <sys/types.h>

#include <string>

namespace nurlo::testing {

// A field of /proc/<pid>/status in kB, such as VmRSS or VmHWM; -1 once the
// process is gone.
long statusKiB(pid_t pid, const std::string& field);

// User plus system CPU time of a process, in clock ticks.
long cpuTicks(pid_t pid);
// The same of all its threads but the main one (which, in nurlo, draws the
// agent cursor while the calls run on the pool's threads).
long cpuTicksBesideMainThread(pid_t pid);

// The bytes written to a process's standard input (a pipe) that it has not
// read yet.
int unreadInput(pid_t pid);

}  // namespace nurlo::testing

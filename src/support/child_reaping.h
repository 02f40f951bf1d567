// Waiting for a child process we started: seeing that it has ended without
// reaping it, and reaping it.
#pragma once

#include <sys/types.h>

namespace nurlo::ChildReaping {

// True once the child has ended. It is left unreaped, so its pid, and with it
// the id of its process group, cannot be reused while we may still signal the
// group.
bool hasEnded(pid_t pid);

// Waits for the child to end and reaps it; the wait status (0 when the wait
// failed). A signal that interrupts the wait does not end it.
int reap(pid_t pid);

// A shell's exit code for a wait status: the exit code, or 128 plus the
// number of the signal that ended it; -1 for a status that says neither.
int shellExitCode(int waitStatus);

}  // namespace nurlo::ChildReaping

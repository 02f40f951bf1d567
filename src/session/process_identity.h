// Telling whether a process id names one of our own processes, so a signal
// meant for a nurlo worker never reaches an unrelated process that inherited
// a dead worker's id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nurlo::ProcessIdentity {

enum class Kind { nurlo, other, unknown };

// The executable the process runs, or none when it cannot be read.
std::optional<std::string> executablePath(pid_t pid);

// nurlo when the process runs the very file we run (same device and inode),
// or the file a rebuild has since replaced with ours at the same path; other
// when its executable has another name; unknown when that cannot be read, or
// when a different file bears our name (a program that only borrowed it, or
// another build: neither is ours to signal).
Kind classify(pid_t pid);

// When the process started, in clock ticks since boot: a later process given
// the same id starts later. None when it cannot be read (the process gone).
std::optional<uint64_t> startTime(pid_t pid);

// Whether the process that had `pid` and started at `startedAt` (when known)
// has ended: no process has that id, or a zombie has it, or one that started
// at another time. A process that cannot be looked at counts as running.
bool ended(pid_t pid, std::optional<uint64_t> startedAt);

}  // namespace nurlo::ProcessIdentity

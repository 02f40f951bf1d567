// Telling whether a process id names one of our own processes, so a signal
// meant for a nurlo worker never reaches an unrelated process that inherited
// a dead worker's id.
#pragma once

#include <sys/types.h>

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

}  // namespace nurlo::ProcessIdentity

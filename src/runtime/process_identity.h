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

// nurlo when the process runs our own executable or one with the same file
// name (another build or copy of us, also one deleted since it started);
// other when it runs something else; unknown when that cannot be read.
Kind classify(pid_t pid);

}  // namespace nurlo::ProcessIdentity

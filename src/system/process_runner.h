// The one way nurlo runs a child process and waits for it: merged output
// capped at 200,000 bytes, a time-out or a cancellation that stops the
// command's whole process group, nothing of that group left running once the
// child has exited, and a reply that never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "system/command_mode.h"

namespace nurlo {

struct ProcessOutput {
  std::string output;  // stdout and stderr together, with the runner's notes
  int32_t status = 0;  // exit status; -1 when it could not start or was killed at the deadline
  bool operator==(const ProcessOutput&) const = default;
};

inline constexpr std::size_t kProcessOutputCap = 200'000;

// Runs the executable with the arguments (no shell in between). stdinData,
// when given (even empty), is written to the child's standard input, which
// is then closed; otherwise the child reads the null device. A timeout that
// is not a positive finite number means 10 seconds. When the child exits,
// whatever it left running in its process group is killed; a process that
// moved to another group or session is not followed. `stop` kills the group
// at once.
ProcessOutput runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::optional<std::string>& stdinData, double timeout, std::stop_token stop = {});

// Shell mode: /bin/zsh -c command. AppleScript mode: /usr/bin/osascript -
// with the script on standard input, never on the command line.
ProcessOutput runCommand(const std::string& command, CommandMode mode, double timeout, std::stop_token stop = {});

}  // namespace nurlo

// Runs AppleScript text through the system's script runner.
#pragma once

#include <cstdint>
#include <string>

namespace nurlo {

struct ScriptOutcome {
  std::string output;  // standard output and standard error together
  int32_t status = 0;
  bool operator==(const ScriptOutcome&) const = default;
};

class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  // The script goes to the runner's standard input; a run past the time-out is killed.
  virtual ScriptOutcome runAppleScript(const std::string& script, double timeoutSeconds) = 0;
};

}  // namespace nurlo

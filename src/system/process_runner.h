// Runs a child process with pipes, an output cap and a time-out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurlo {

struct ProcessOutput {
  std::string output;  // stdout and stderr together, with the runner's notes
  int32_t status = 0;
};

ProcessOutput runProcess(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::optional<std::string>& stdinData, double timeout);

}  // namespace nurlo

// The operating system's own command-line tools, named by the fixed paths a
// Mac has them at (such as "/usr/local/bin/docker"), and the executables that
// stand for them on this machine.
#pragma once

#include <optional>
#include <string>

namespace nurlo {

class CommandLineTools {
 public:
  virtual ~CommandLineTools() = default;
  // The executable standing for the tool at that path; none when this machine
  // has no such tool.
  virtual std::optional<std::string> executableAt(const std::string& platformPath) = 0;
};

}  // namespace nurlo

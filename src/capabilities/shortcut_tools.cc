#include "capabilities/shortcut_tools.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "system/process_runner.h"

namespace nurlo {
namespace {

constexpr const char* kShortcutsPath = "/usr/bin/shortcuts";
constexpr double kListTimeout = 10;
constexpr double kRunTimeout = 60;

ProcessOutput runShortcuts(const std::vector<std::string>& arguments, double timeout) {
  auto executable = platform().commandLineTools().executableAt(kShortcutsPath);
  // A machine without the command answers as a failed launch would.
  if (!executable) return {"Failed to launch " + std::string(kShortcutsPath) + ": " + std::strerror(ENOENT), -1};
  return runProcess(*executable, arguments, std::nullopt, timeout);
}

}  // namespace

ToolText shortcutsList() {
  ProcessOutput result = runShortcuts({"list"}, kListTimeout);
  if (result.status != 0) return ToolText::failed("Could not list Shortcuts: " + result.output);
  return result.output.empty() ? "No Shortcuts found." : result.output;
}

ToolText shortcutsRun(const std::string& name, const std::optional<std::string>& input) {
  std::vector<std::string> arguments = {"run", name};
  if (input) {
    arguments.push_back("-i");
    arguments.push_back(*input);
  }
  // A name such as "-h" must stay a name, never become an option: it goes
  // last, after "--", which ends the options.
  if (name.starts_with("-")) {
    arguments.erase(arguments.begin() + 1);
    arguments.push_back("--");
    arguments.push_back(name);
  }
  ProcessOutput result = runShortcuts(arguments, kRunTimeout);
  return {"Shortcut \"" + name + "\" exited " + std::to_string(result.status) + ".\n" + result.output,
          result.status == 0 ? ToolOutcome::succeeded : ToolOutcome::failed};

}

}  // namespace nurlo

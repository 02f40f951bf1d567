// Decides whether a Shell command may run and how: the deny list is checked
// against every program the shell would start, an allow list admits one
// simple command run without a shell, and AppleScript that can reach a shell
// is refused.
#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "security/mcp_tool_error.h"
#include "system/command_mode.h"

namespace nurlo {

struct ShellDecomposition {
  // The program words found, in order, substitutions and `sh -c` strings included.
  std::vector<std::string> heads;
  // The words of a single simple command with nothing the shell would expand
  // or connect; present only then.
  std::optional<std::vector<std::string>> argv;
  bool failed = false;
  std::optional<std::string> reason;  // the last reason recorded
  // Why part of what would run cannot be seen from the text: a program that
  // takes its commands from a file, standard input or run-time text. Such a
  // command is refused while a deny list is active.
  std::optional<std::string> unseen;
  bool operator==(const ShellDecomposition&) const = default;
};

struct ShellPlan {
  enum class Kind { direct, shell };
  Kind kind = Kind::shell;
  std::string executable;  // direct only
  std::vector<std::string> arguments;
  bool operator==(const ShellPlan&) const = default;
};

// The two lists the guard compares against, as configured.
struct ShellLists {
  std::vector<std::string> allowlist;
  std::vector<std::string> denylist;
};

namespace ShellGuard {

// How the command runs, or why it may not, from one reading of it. The
// reading costs time in proportion to the command's length and ends when
// `stop` is requested, refusing the command.
std::expected<ShellPlan, MCPToolError> judge(const std::string& command, CommandMode mode, const ShellLists& lists,
                                             std::stop_token stop = {});

// None when the command may run. Reads the lists from the active configuration.
std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode);
std::optional<MCPToolError> evaluate(const std::string& command, CommandMode mode, const ShellLists& lists,
                                     std::stop_token stop = {});

ShellPlan plan(const std::string& command, CommandMode mode);
ShellPlan plan(const std::string& command, CommandMode mode, const ShellLists& lists);

ShellDecomposition decompose(const std::string& command);

// The text split at white space honouring quotes and backslashes, nothing
// else special; none with an open quote or a trailing backslash.
std::optional<std::vector<std::string>> simpleArgv(const std::string& command);

}  // namespace ShellGuard

}  // namespace nurlo

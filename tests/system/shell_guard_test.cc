#include "system/shell_guard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nurlo {
namespace {

const std::vector<std::string> kDefaultDenylist = {"rm", "dd", "mkfs", "diskutil", "launchctl", "sudo", "osascript"};
const std::string kDenylistPrefix = "This command cannot be checked against the Shell denylist: ";
const std::string kAllowlistPrefix = "This command cannot be checked against the Shell allowlist: ";

// "" when the guard lets the command run, otherwise the refusal's message.
std::string verdict(const std::string& command, const ShellLists& lists, CommandMode mode = CommandMode::shell) {
  auto error = ShellGuard::evaluate(command, mode, lists);
  return error ? error->message : "";
}

struct Case {
  std::string command;
  std::string expected;  // "" = allowed
};

void expectVerdicts(const std::vector<Case>& cases, const ShellLists& lists) {
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(c.command, lists), c.expected) << "command: " << c.command;
  }
}

TEST(ShellGuard, DefaultDenylist) {
  expectVerdicts(
      {
          {"rm -rf build", "rm is on the Shell denylist."},
          {"sudo ls", "sudo is on the Shell denylist."},
          {"osascript -e x", "osascript is on the Shell denylist."},
          {"ls -la", ""},
          {"ls -la | grep x && echo done", ""},
          {"echo hi > out.txt", ""},
          {"[ -f x ] && echo yes", ""},
          {"echo '{a,b}' \"*\"", ""},
      },
      {{}, kDefaultDenylist});
}

// Every way a denied program can still be the one the shell runs.
TEST(ShellGuard, DenylistSeesThroughBypassAttempts) {
  const std::string denied = "rm is on the Shell denylist.";
  expectVerdicts(
      {
          {"sudo rm -rf x", "sudo is on the Shell denylist."},
          {"/bin/RM x", denied},
          {"./rm x", denied},
          {"../../usr/bin/rm x", denied},
          {"echo $(rm x)", denied},
          {"echo \"$(rm x)\"", denied},
          {"echo `rm x`", denied},
          {"cat <(rm x)", denied},
          {"cat =(rm x)", denied},
          {"env A=1 rm x", denied},
          {"ls; rm x", denied},
          {"ls && rm x", denied},
          {"false || rm x", denied},
          {"ls | rm x", denied},
          {"sleep 1 & rm x", denied},
          {"ls\nrm x", denied},
          {"ls\r\nrm x", denied},
          {"'rm' x", denied},
          {"\"r\"m x", denied},
          {"r\\m x", denied},
          {"r''m x", denied},
          {"r\\\nm x", denied},  // a backslash-newline joins the word
          {"=rm x", denied},
          {"timeout 5 rm x", denied},
          {"nice rm x", denied},
          {"command rm x", denied},
          {"builtin rm x", denied},
          {"noglob rm x", denied},
          {"exec rm x", denied},
          {"nohup nice env rm x", denied},
          {"repeat 2 rm x", denied},
          {"coproc rm x", denied},
          {"sh -c 'rm x'", denied},
          {"zsh -c \"ls; rm x\"", denied},
          {"bash -lc 'echo ok && rm x'", denied},
          {"sh -c \"sh -c 'rm x'\"", denied},
          {"if true; then rm x; fi", denied},
          {"f() { rm x; }; f", denied},
          {"{ rm x; }", denied},
          {"(rm x)", denied},
          {"xargs rm < list", denied},
      },
      {{}, {"rm", "sudo"}});
}

TEST(ShellGuard, ProgramNamesBuiltAtRunTimeAreRefused) {
  const ShellLists lists{{}, {"rm"}};
  expectVerdicts(
      {
          {"$(which rm) x", kDenylistPrefix + "the program name is built from a variable ($())."},
          {"$(rm x) y", "rm is on the Shell denylist."},  // the head inside is still checked first
          {"$CMD x", kDenylistPrefix + "the program name is built from a variable ($CMD)."},
          {"eval ls", kDenylistPrefix + "eval builds its command at run time."},
          {"/bin/r? x", kDenylistPrefix + "the program name is built from a pattern (/bin/r?)."},
          {"/bin/r* x", kDenylistPrefix + "the program name is built from a pattern (/bin/r*)."},
          {"{r,}m x", kDenylistPrefix + "the program name is built from a pattern ({r,}m)."},
          {"sh -c \"$CMD\"", kDenylistPrefix + "the program name is built from a variable ($CMD)."},
          {"nice -n 5 ls", kDenylistPrefix + "wrapper options for nice cannot be decomposed safely."},
          {"sh -o posix -c ls", kDenylistPrefix + "wrapper options for sh cannot be decomposed safely."},
          {"echo 'unclosed", kDenylistPrefix + "the command has an unbalanced quote."},
          {"echo x\\", kDenylistPrefix + "the command ends in a trailing backslash."},
      },
      lists);
}

TEST(ShellGuard, NoProgramIsInvalidInput) {
  for (const std::string command : {"FOO=1", "", "   "}) {
    auto error = ShellGuard::evaluate(command, CommandMode::shell, {{}, {}});
    ASSERT_TRUE(error) << command;
    EXPECT_EQ(error->code, MCPToolError::Code::invalidInput);
    EXPECT_EQ(error->message, "Could not determine which command would run.");
    EXPECT_TRUE(error->details.empty());
  }
}

TEST(ShellGuard, RefusalsCarryCodeAndDetails) {
  auto denied = ShellGuard::evaluate("/usr/bin/Sudo ls", CommandMode::shell, {{}, kDefaultDenylist});
  ASSERT_TRUE(denied);
  EXPECT_EQ(*denied, (MCPToolError{MCPToolError::Code::policyDenied, "sudo is on the Shell denylist.",
                                   {{"executable", "sudo"}}}));
  auto unreadable = ShellGuard::evaluate("eval x", CommandMode::shell, {{}, {}});
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->details, (std::map<std::string, std::string>{{"mode", "denylist"}}));
}

TEST(ShellGuard, Allowlist) {
  const std::string single =
      "An allowlist is configured, so Shell accepts a single simple command only -- no pipelines, operators, "
      "redirection or command substitution.";
  expectVerdicts(
      {
          {"ls -la ~", ""},
          {"LS", ""},
          {"ls | wc", single},
          {"ls > out", single},
          {"ls $(pwd)", single},
          {"cat x", "cat is not on the Shell allowlist."},
          // The word itself is compared, so another folder's ls is not ls.
          {"/tmp/evil/ls", "/tmp/evil/ls is not on the Shell allowlist."},
          {"./ls", "./ls is not on the Shell allowlist."},
          {"rm x", "rm is on the Shell denylist."},
          {"$HOME/bin/ls", kAllowlistPrefix + "the program name is built from a variable ($HOME/bin/ls)."},
      },
      {{"ls"}, {"rm"}});
}

TEST(ShellGuard, PlanRunsAllowlistedCommandsWithoutAShell) {
  ShellLists allowLs{{"ls"}, {}};
  EXPECT_EQ(ShellGuard::plan("ls -la ~", CommandMode::shell, allowLs),
            (ShellPlan{ShellPlan::Kind::direct, "/usr/bin/env", {"ls", "-la", "~"}}));
  EXPECT_EQ(ShellGuard::plan("ls 'a b' \"c\\\"d\"", CommandMode::shell, allowLs),
            (ShellPlan{ShellPlan::Kind::direct, "/usr/bin/env", {"ls", "a b", "c\"d"}}));
  EXPECT_EQ(ShellGuard::plan("ls | wc", CommandMode::shell, allowLs).kind, ShellPlan::Kind::shell);
  EXPECT_EQ(ShellGuard::plan("ls -la", CommandMode::shell, {{}, {"rm"}}).kind, ShellPlan::Kind::shell);
  EXPECT_EQ(ShellGuard::plan("ls", CommandMode::osascript, allowLs).kind, ShellPlan::Kind::shell);
}

TEST(ShellGuard, DecomposeFindsHeadsAndArgv) {
  struct DecomposeCase {
    std::string command;
    std::vector<std::string> heads;
    std::optional<std::vector<std::string>> argv;
  };
  const DecomposeCase cases[] = {
      {"echo hi > out.txt", {"echo"}, std::nullopt},
      {"echo \"$(whoami)\"", {"echo", "whoami"}, std::nullopt},
      {"echo '$(whoami)'", {"echo"}, std::vector<std::string>{"echo", "$(whoami)"}},
      {"sudo rm x", {"sudo", "rm"}, std::vector<std::string>{"sudo", "rm", "x"}},
      {"nohup nice rm x", {"nohup", "nice", "rm"}, std::vector<std::string>{"nohup", "nice", "rm", "x"}},
      {"A=1 B=2 ls ''", {"ls"}, std::vector<std::string>{"A=1", "B=2", "ls", ""}},
      {"timeout 5 ls", {"timeout", "ls"}, std::vector<std::string>{"timeout", "5", "ls"}},
      {"", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    ShellDecomposition reading = ShellGuard::decompose(c.command);
    EXPECT_FALSE(reading.failed) << c.command;
    EXPECT_EQ(reading.heads, c.heads) << c.command;
    EXPECT_EQ(reading.argv, c.argv) << c.command;
  }
}

TEST(ShellGuard, AppleScriptThatCanReachAShellIsRefused) {
  auto error = ShellGuard::evaluate("tell app \"Finder\" to DO SHELL SCRIPT \"ls\"", CommandMode::osascript,
                                    {{"ls"}, {"rm"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->humanMessage(),
            "Policy denied this action: AppleScript containing \"do shell script\" is blocked because it can reach a "
            "shell. Use the Shell tool in shell mode, which is separately gated.");
  EXPECT_EQ(error->details, (std::map<std::string, std::string>{{"pattern", "do shell script"}}));
  EXPECT_EQ(verdict("display dialog \"rm\"", {{}, {"rm"}}, CommandMode::osascript), "");
}

}  // namespace
}  // namespace nurlo

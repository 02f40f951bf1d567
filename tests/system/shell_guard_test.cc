/*
 * Checks which command texts ShellGuard lets run, which it refuses, and the exact message, code
 * and details a refusal carries. Most tests pass a table of commands to expectVerdicts, which
 * calls ShellGuard::evaluate through verdict and compares whole messages. Others call judge, plan
 * and decompose directly, to check the way a command would be run, the program names found in it
 * and its argument list. A further group feeds in very long or deeply nested texts and checks the
 * depth refusal, the processor time spent and the response to a stop request. The tests share only
 * constants, so none depends on another having run first.
 */
#include "system/shell_guard.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cpu_time.h"

namespace nurlo {
namespace {

// Passed as the second member of ShellLists, the deny list; the first member is the allow list.
// The entries are bare lower-case names, and the guard matches paths and other letter cases
// against them, as in "/usr/bin/Sudo".
const std::vector<std::string> kDefaultDenylist = {"rm", "dd", "mkfs", "diskutil", "launchctl", "sudo", "osascript"};
// Starts the refusals where the guard could not establish what would run, as opposed to "rm is on
// the Shell denylist.", where it found a denied program. The trailing space matters, because the
// tests append the reason directly.
const std::string kDenylistPrefix = "This command cannot be checked against the Shell denylist: ";
// Appears when an allow list is set and the program name itself cannot be determined, even if a
// deny list is set too. A shell that reads a script file keeps the deny list wording in that
// situation, as the "bash script.sh" check with both lists shows.
const std::string kAllowlistPrefix = "This command cannot be checked against the Shell allowlist: ";

// "" when the guard lets the command run, otherwise the refusal's message.
std::string verdict(const std::string& command, const ShellLists& lists, CommandMode mode = CommandMode::shell) {
  // Only the message survives this helper. Tests that need the error's code or details call
  // ShellGuard::evaluate themselves.
  auto error = ShellGuard::evaluate(command, mode, lists);
  return error ? error->message : "";
}

// The expected text is compared for equality, so a command refused for a different reason than the
// one listed fails its row. Two tests further down declare a local Case that hides this one.
struct Case {
  std::string command;
  std::string expected;  // "" = allowed
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row. The command
// is printed because the rows share a single source line in the failure output.
void expectVerdicts(const std::vector<Case>& cases, const ShellLists& lists) {
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(c.command, lists), c.expected) << "command: " << c.command;
  }
}

TEST(ShellGuard, DefaultDenylist) {
  // An empty allow list means that no allow list applies, otherwise "ls -la" would be refused for
  // not being on it. Pipes, "&&", redirection and quoted pattern characters are therefore
  // acceptable here, while the Allowlist test refuses operators and redirection.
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
  // The message carries the bare lower-case name however the command spells it: for "/bin/RM x"
  // the path is dropped, RM is matched as rm, and "rm" is reported.
  const std::string denied = "rm is on the Shell denylist.";
  // The first row denies both programs and expects sudo, since the first denied program met
  // decides the message. Wrapper rows depend on knowing which options take a value: in "strace -f
  // -e trace=file -o log sh -c 'rm x'", -e takes trace=file and -o takes log, so sh is the program
  // and its -c text is read as a command of its own, which yields rm. Some options name a program
  // themselves, such as strace's -o with a leading "|" or "!".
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
          // zsh's "&!" and "&|" background and disown, then a command follows.
          {"true&!rm x", denied},
          {"true &!rm x", denied},
          {"(true)&!rm x", denied},
          {"true&|rm x", denied},
          {"true &| rm x", denied},
          {"true&!sudo ls", "sudo is on the Shell denylist."},
          {"true &!! rm x", denied},
          {"true &!\nrm x", denied},
          // Programs that start the program named among their arguments.
          {"setarch x86_64 rm x", denied},
          {"setarch x86_64 -R rm x", denied},
          {"setarch -R sh -c 'rm x'", denied},
          {"linux32 sh -c 'rm x'", denied},
          {"linux64 -R -- rm x", denied},
          {"i386 rm x", denied},
          {"x86_64 -3 rm x", denied},
          {"ssh-agent rm x", denied},
          {"ssh-agent -t 60 -a sock sh -c 'rm x'", denied},
          {"dbus-run-session rm x", denied},
          {"dbus-run-session --config-file c.conf -- sh -c 'rm x'", denied},
          {"dbus-run-session --dbus-daemon=/bin/rm true", denied},
          {"fakeroot rm x", denied},
          {"fakeroot -s state -i state -- sh -c 'rm x'", denied},
          {"fakeroot -f/bin/rm true", denied},
          {"fakeroot --fd 5 sh -c 'rm x'", denied},
          {"strace rm x", denied},
          {"strace -f -e trace=file -o log sh -c 'rm x'", denied},
          {"strace -o '|rm x' true", denied},
          {"strace --output='!rm x' true", denied},
          {"strace -o'|rm x' true", denied},
          {"ltrace -n 2 -o log sh -c 'rm x'", denied},
          {"valgrind --tool=none -q rm x", denied},
          {"valgrind -- sh -c 'rm x'", denied},
          {"start-stop-daemon -S -x /bin/rm -- x", denied},
          {"start-stop-daemon --start --exec /bin/sh -- -c 'rm x'", denied},
          {"start-stop-daemon -S -b -x/bin/sh -a /bin/bash -- -c 'rm x'", denied},
          {"start-stop-daemon -S -a /bin/true --startas=/bin/rm", denied},
          {"prlimit --nofile=100 rm x", denied},
          {"prlimit -n -o RESOURCE sh -c 'rm x'", denied},
          {"xvfb-run rm x", denied},
          {"xvfb-run -a -s '-screen 0 800x600x24' -- sh -c 'rm x'", denied},
          {"unshare --propag slave sh -c 'rm x'", denied},
      },
      {{}, {"rm", "sudo"}});
}

TEST(ShellGuard, ProgramNamesBuiltAtRunTimeAreRefused) {
  // With rm as the sole entry, rows such as "eval ls" and "nice -n 5 ls" contain no denied
  // program. They are refused purely because the guard cannot tell what would run.
  const ShellLists lists{{}, {"rm"}};
  // The parentheses in the message quote the word at fault, with a substitution shortened to
  // "$()". The brace row shows why patterns count: "{r,}m x" expands to "rm m x", so rm would run
  // although the text never spells it. In "$(which rm) x" the inner program is which, not rm, so
  // the refusal comes from the outer word.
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
          {"sh --rcfile x -c ls", kDenylistPrefix + "wrapper options for sh cannot be decomposed safely."},
          {"echo 'unclosed", kDenylistPrefix + "the command has an unbalanced quote."},
          {"echo x\\", kDenylistPrefix + "the command ends in a trailing backslash."},
      },
      lists);
}

// Text the shell reads differently from a plain word split: each once hid rm.
TEST(ShellGuard, ReaderFollowsTheShellsOwnReading) {
  // Several rows place a quote where the shell does not treat it as opening a string. In "echo hi
  // # it's" the comment runs to the end of the line, so the apostrophe opens nothing and the next
  // line is a command. A reader that took it as an opening quote would swallow "rm x" as text up
  // to the quote on the last line.
  const std::string denied = "rm is on the Shell denylist.";
  // Here-document rows follow the same idea: a lone quote in the body opens no string, and an
  // unquoted delimiter leaves "$(rm x)" in the body active. In "$'\''" the backslash keeps the
  // middle quote literal, so the string ends at the third quote and "rm x" stands as its own
  // command. Redirections may come before the program, so "2>/dev/null rm x" still runs rm.
  expectVerdicts(
      {
          {"2>/dev/null rm x", denied},
          {"2>&1 >/dev/null rm x", denied},
          {"{fd}>/dev/null rm x", denied},
          {"echo hi # it's\nrm x\n#'", denied},
          {"echo \"$(echo hi # )\nrm x)\"", denied},
          {"echo \"$(echo ')'; rm x)\"", denied},
          {"echo \"$(echo ${x:-)}; rm x)\"", denied},
          {"echo $'\\'' ; rm x ; echo '#'", denied},
          {"sh -c $'ls\\nrm x'", denied},
          {"bash -c -- 'rm x'", denied},
          {"bash +x -c 'rm x'", denied},
          {"sh -x -o posix -c 'rm x'", denied},
          {"zsh -fc 'rm x'", denied},
          {"cat <<EOF\n'\nEOF\nrm x\ncat <<EOF\n'\nEOF", denied},
          {"cat <<-EOF\n$(rm x)\n\tEOF", denied},
          {"echo `echo \\`rm x\\``", denied},
          {"find . -name '*.o' -exec rm {} \\;", denied},
          {"find . -execdir sh -c 'rm x' \\;", denied},
          {"trap 'rm x' EXIT", denied},
          {"trap -- 'rm x' EXIT", denied},
          {"emulate sh -c 'rm x'", denied},
          {"watch 'rm x'", denied},
      },
      {{}, {"rm"}});
}

// A pattern in the program's place can resolve to a denied file, so it is refused without being
// expanded. In zsh's extended patterns "#" repeats the preceding character zero or more times, so
// "/bin/rmm#" also matches "/bin/rm".
TEST(ShellGuard, ProgramNamedByAPatternIsRefused) {
  // For a group, the message quotes only the text before it, hence "(/bin/)" in the first row. In
  // the case row, the ")" after the pattern "a" could be mistaken for the end of the substitution,
  // so the construct is refused outright.
  expectVerdicts(
      {
          {"/bin/(r|x)m x", kDenylistPrefix + "the program name is built from a pattern (/bin/)."},
          {"zsh -o extendedglob -c '/bin/rmm# x'", kDenylistPrefix + "the program name is built from a pattern (/bin/rmm#)."},
          {"/bin/rm~q x", kDenylistPrefix + "the program name is built from a pattern (/bin/rm~q)."},
          {"/bin/^ls x", kDenylistPrefix + "the program name is built from a pattern (/bin/^ls)."},
          {"find . -exec /bin/r? {} +", kDenylistPrefix + "the program name is built from a pattern (/bin/r?)."},
          {"echo \"$(case x in a) rm x;; esac)\"",
           kDenylistPrefix + "a case statement inside a command substitution cannot be read."},
      },
      {{}, {"rm"}});
}

// Programs that run commands the text does not show are refused while
// programs are denied, and say why.
TEST(ShellGuard, RunnersOfUnseenCommandsAreRefusedWhileADenylistIsActive) {
  // Shared ending of the reasons where commands come from a place the text does not show. Rows
  // without it were refused for another cause, such as an unknown program name or an unrecognised
  // wrapper option.
  const std::string unseen = ", so the guard cannot see what would run.";
  // Environment settings are recognised however they are made: as a prefix, through env or export,
  // and through strace's -E option. "echo rm x | xargs sh -c" is refused because xargs adds the
  // text for -c from its input, where the guard cannot read it. "setarch x86_64" names no program
  // to start, which makes it start a shell.
  const std::vector<Case> cases = {
      {"zsh <<< 'rm x'", kDenylistPrefix + "zsh reads its commands from a file or standard input" + unseen},
      {"echo 'rm x' | zsh", kDenylistPrefix + "zsh reads its commands from a file or standard input" + unseen},
      {"bash script.sh", kDenylistPrefix + "bash reads its commands from a file or standard input" + unseen},
      {"sh -s < script", kDenylistPrefix + "sh reads its commands from a file or standard input" + unseen},
      {"nohup bash -", kDenylistPrefix + "bash reads its commands from a file or standard input" + unseen},
      {"echo rm x | xargs sh -c", kDenylistPrefix + "sh -c takes its command text from elsewhere" + unseen},
      {". ./env.sh", kDenylistPrefix + ". runs the commands of a file" + unseen},
      {"builtin source env.sh", kDenylistPrefix + "source runs the commands of a file" + unseen},
      {"BASH_ENV=/tmp/x bash -c ls", kDenylistPrefix + "BASH_ENV can make a program run commands from elsewhere" + unseen},
      {"env ENV=/tmp/x sh -c ls", kDenylistPrefix + "ENV can make a program run commands from elsewhere" + unseen},
      {"export ZDOTDIR=/tmp/x", kDenylistPrefix + "ZDOTDIR can make a program run commands from elsewhere" + unseen},
      {"env 'BASH_FUNC_ls%%=() { rm x; }' bash -c ls",
       kDenylistPrefix + "BASH_FUNC_ls%% can make a program run commands from elsewhere" + unseen},
      {"hash del=/bin/rm; del x", kDenylistPrefix + "hash can make a name run another program" + unseen},
      {"hash -p /bin/rm ls", kDenylistPrefix + "hash -p can make a name run another program" + unseen},
      {"zmodload zsh/files", kDenylistPrefix + "zmodload loads commands the guard cannot read" + unseen},
      {"autoload -Uz f", kDenylistPrefix + "autoload loads commands the guard cannot read" + unseen},
      {"enable -f ./x.so rm", kDenylistPrefix + "enable -f loads commands the guard cannot read" + unseen},
      {"git -c 'alias.x=!rm y' x", kDenylistPrefix + "a git alias can run a shell command" + unseen},
      {"git config alias.x '! rm y'", kDenylistPrefix + "a git alias can run a shell command" + unseen},
      {"hg --config=alias.x=!rm x", kDenylistPrefix + "a hg alias can run a shell command" + unseen},
      {"ls *(e:'rm x':)", kDenylistPrefix + "a glob qualifier can run code (e:'rm x':)" + unseen},
      {"ls *(.+del)", kDenylistPrefix + "a glob qualifier can run code (.+del)" + unseen},
      {"ls x(#qe:del:)", kDenylistPrefix + "a glob qualifier can run code (#qe:del:)" + unseen},
      {"echo ${(e)x}", kDenylistPrefix + "the (e) flag of a parameter expansion runs its value as code" + unseen},
      {"setopt prompt_subst", kDenylistPrefix + "prompt substitution runs text as code" + unseen},
      {"print -P '$(del x)'", kDenylistPrefix + "print -P can run text as code" + unseen},
      {"emulate sh", kDenylistPrefix + "emulate sh makes later text run as code" + unseen},
      {"emulate sh -c \"$CMD\"", kDenylistPrefix + "the program name is built from a variable ($CMD)."},
      {"setarch x86_64", kDenylistPrefix + "setarch starts a shell that reads its commands from standard input" + unseen},
      {"linux64 -R", kDenylistPrefix + "linux64 starts a shell that reads its commands from standard input" + unseen},
      {"fakeroot -u", kDenylistPrefix + "fakeroot starts a shell that reads its commands from standard input" + unseen},
      {"fakeroot -l ./x.so ls", kDenylistPrefix + "fakeroot loads a library the guard cannot read into the program" + unseen},
      {"strace -EBASH_ENV=/tmp/x bash -c ls",
       kDenylistPrefix + "BASH_ENV can make a program run commands from elsewhere" + unseen},
      {"strace --bogus rm x", kDenylistPrefix + "wrapper options for strace cannot be decomposed safely."},
      {"strace -j rm x", kDenylistPrefix + "wrapper options for strace cannot be decomposed safely."},
      {"ltrace --where 3 rm x", kDenylistPrefix + "wrapper options for ltrace cannot be decomposed safely."},
      {"start-stop-daemon -S --bogus x -x /bin/sh -- -c ls",
       kDenylistPrefix + "wrapper options for start-stop-daemon cannot be decomposed safely."},
  };
  expectVerdicts(cases, {{}, {"rm"}});
  // An allow list does not make them readable.
  EXPECT_EQ(verdict("bash script.sh", {{"bash"}, {"rm"}}),
            kDenylistPrefix + "bash reads its commands from a file or standard input" + unseen);
  // Goes past verdict to see the details. No denied program was identified, so they name the list
  // in force under "mode" instead of giving an "executable".
  auto error = ShellGuard::evaluate("bash script.sh", CommandMode::shell, {{}, {"rm"}});
  // ASSERT_TRUE leaves the test here if there is no error, because the next line dereferences it.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->details, (std::map<std::string, std::string>{{"mode", "denylist"}}));
}

TEST(ShellGuard, OrdinaryCommandsStillRun) {
  // Many rows are close neighbours of refused ones and mark where refusal has to stop. A quoted
  // 'EOF' delimiter keeps "$(whatever)" in the body as plain text, "ls *.(c|h)" has its pattern in
  // an argument and not in the program name, and "start-stop-daemon -K" stops a process, so its -x
  // starts nothing.
  const std::vector<Case> withDenylist = {
      {"ls 2>/dev/null", ""},
      {"ls -la 2>&1 | grep x", ""},
      {"echo $'it\\'s'", ""},
      {"echo hi # rm x", ""},
      {"git commit -m 'fix: x'", ""},
      {"git config user.name 'A B'", ""},
      {"find . -name '*.txt' -print", ""},
      {"find . -exec ls {} \\;", ""},
      {"bash -c 'ls | wc -l'", ""},
      {"sh -o posix -c ls", ""},
      {"zsh --version", ""},
      {"ls *.(c|h)", ""},
      {"f() { ls; }; f", ""},
      {"a=(1 2 3); echo ${a[1]}", ""},
      {"echo \"${HOME}\" ${x:-a b} && ls", ""},
      {"cat <<'EOF'\n$(whatever)\nEOF", ""},
      {"trap - EXIT", ""},
      {"emulate -L zsh -c 'ls'", ""},
      {"sleep 1 &! ls", ""},
      {"true &| ls", ""},
      {"true && ! ls", ""},
      // zsh runs a word beginning with "!" as the program of that name, not as "!" and a program.
      {"!rm x", ""},
      {"true&&!rm x", ""},
      {"true|&!rm x", ""},
      {"true &! !rm x", ""},
      {"setarch x86_64 -R ls", ""},
      {"strace -c -f -o log ls", ""},
      {"valgrind --leak-check=full ./a.out", ""},
      {"fakeroot -- tar cf x.tar dir", ""},
      {"prlimit --pid 1", ""},
      {"ssh-agent -k", ""},
      {"start-stop-daemon -K -x /usr/sbin/sshd", ""},
      {"xvfb-run -a ls", ""},
  };
  expectVerdicts(withDenylist, {{}, kDefaultDenylist});
  // Without a deny list nothing needs to be seen through.
  expectVerdicts({{"bash script.sh", ""}, {"zsh <<< ls", ""}, {". ./env.sh", ""}, {"ls *(e:'true':)", ""}},
                 {{}, {}});
}

TEST(ShellGuard, NoProgramIsInvalidInput) {
  // An assignment on its own, an empty text and blanks all leave the guard without a program name.
  for (const std::string command : {"FOO=1", "", "   "}) {
    // Both lists are empty, so the refusal cannot come from a list: a command without a program is
    // an error under any settings tested here.
    auto error = ShellGuard::evaluate(command, CommandMode::shell, {{}, {}});
    ASSERT_TRUE(error) << command;
    // The code separates a malformed request from a policy decision, which is reported as
    // policyDenied.
    EXPECT_EQ(error->code, MCPToolError::Code::invalidInput);
    EXPECT_EQ(error->message, "Could not determine which command would run.");
    EXPECT_TRUE(error->details.empty());
  }
}

TEST(ShellGuard, RefusalsCarryCodeAndDetails) {
  // The path and the capital letter check that both the message and the "executable" detail give
  // the matched name, "sudo", and not the word as typed.
  auto denied = ShellGuard::evaluate("/usr/bin/Sudo ls", CommandMode::shell, {{}, kDefaultDenylist});
  ASSERT_TRUE(denied);
  // Comparing the whole error also catches an extra or missing entry in the details.
  EXPECT_EQ(*denied, (MCPToolError{MCPToolError::Code::policyDenied, "sudo is on the Shell denylist.",
                                   {{"executable", "sudo"}}}));
  // eval is refused even with both lists empty, unlike "bash script.sh", which runs in that case.
  // The detail still reads "denylist" although no deny list is set.
  auto unreadable = ShellGuard::evaluate("eval x", CommandMode::shell, {{}, {}});
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->details, (std::map<std::string, std::string>{{"mode", "denylist"}}));
}

// Reserving the final size first avoids repeated reallocation, which counts for the texts of
// several megabytes built below. A count of zero gives an empty string.
std::string repeated(const std::string& part, std::size_t count) {
  std::string text;
  text.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += part;
  return text;
}

// Nested "$((" that never closes as arithmetic can be read two ways at every
// level; the reading must not try every combination of them.
TEST(ShellGuard, NestedArithmeticIsJudgedInLinearTime) {
  const std::string tooDeep = kDenylistPrefix + "the command nests too deeply.";
  // Within the bound the reading goes through: the command is the output of
  // a substitution.
  const std::string substituted = kDenylistPrefix + "the program name is built from a variable ($()).";
  // One level adds two "$((" openers, so 13 levels hold 26 of them, 40 hold 80 and 300 hold 600.
  // The first is read to the end and the other two are refused, which puts the nesting bound
  // somewhere between 26 and 80 of these.
  for (auto [levels, expected] : {std::pair{13, substituted}, {40, tooDeep}, {300, tooDeep}}) {
    const std::string command = repeated("$(($((", levels);
    // Declared outside the lambda so that the run being timed is also the one whose message is
    // checked.
    std::optional<MCPToolError> error;
    const auto took = testing::threadCpuTime(
        [&] { error = ShellGuard::evaluate(command, CommandMode::shell, {{}, kDefaultDenylist}); });
    // Thirteen levels took seconds of processor time when every reading was tried.
    if (levels == 13) {
      // The limit is applied to the row that is read in full; the deeper rows end in the depth
      // refusal.
      EXPECT_LT(took, std::chrono::seconds(1));
    }
    ASSERT_TRUE(error) << levels << " levels";
    EXPECT_EQ(error->message, expected) << levels << " levels";
  }
  // Ordinary nesting is still read whole.
  EXPECT_EQ(verdict("echo $(( $(( 1 + $(( 2 )) )) * 3 ))", {{}, kDefaultDenylist}), "");
  // The space after "$(" makes this a subshell inside a substitution and not arithmetic, so rm is
  // a program here.
  EXPECT_EQ(verdict("echo $( (rm -rf x) )", {{}, kDefaultDenylist}), "rm is on the Shell denylist.");
}

// Every way a command nests is bounded, and past the bound the guard refuses
// in its own words: none of them may take the reading one call deeper per
// level of the text, where a long enough command ended the server.
TEST(ShellGuard, NestingOfEveryKindIsBounded) {
  const std::string tooDeep = kDenylistPrefix + "the command nests too deeply.";
  // Carries a short name because the commands run to hundreds of thousands of characters and would
  // be useless in a failure message.
  struct Case {
    const char* name;
    std::string command;
  };
  // The last row shows that the kinds count against one shared bound. Its unit "$(setsid echo
  // $[1+$((2+" nests four ways, so 11 copies make 44 steps and are refused, although no single
  // kind goes deeper than about 12. Five copies make 20 steps and are read through to the rm at
  // the end.
  const Case cases[] = {
      {"arithmetic", repeated("$((", 100'000)},
      {"arithmetic in substitutions", repeated("$(($((", 50'000)},
      {"sums", repeated("$((1+", 40'000)},
      {"bracketed arithmetic", repeated("$[", 100'000)},
      {"an arithmetic command", "((" + repeated("$[1+", 50'000)},
      {"substitutions", repeated("$(", 100'000)},
      {"process substitutions", "cat " + repeated("<(", 100'000)},
      {"programs that start programs", repeated("setsid ", 20'000) + "ls"},
      {"find running find", repeated("find . -exec ", 20'000) + "ls"},
      {"a shallow nesting of each kind at once", "echo " + repeated("$(setsid echo $[1+$((2+", 11) + "$(rm x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(c.command, {{}, kDefaultDenylist}), tooDeep) << c.name;
  }
  // Within the bound each kind is read through, to the program at its end.
  EXPECT_EQ(verdict("echo " + repeated("$(setsid echo $[1+$((2+", 5) + "$(rm x", {{}, kDefaultDenylist}),
            "rm is on the Shell denylist.");
}

// Distinct program names, each of which the guard looks up along PATH.
std::string distinctNames(std::size_t bytes) {
  std::string text;
  // Starting at 100,000 gives each name six digits, so an entry such as "p100000;" takes 8 bytes
  // and 200,000 bytes hold 25,000 different names. The loop stops at the first entry that reaches
  // the size, so the text may run slightly over it.
  for (std::size_t i = 100'000; text.size() < bytes; ++i) text += "p" + std::to_string(i) + ";";
  return text;
}

// Judging costs time in proportion to the command: each 200 kB text, built
// to make the reading go over it again and again, to stack up programs, to
// walk every word before each one or to copy the text per word, is judged,
// as the Shell tool judges it, well within a bound that only a cost growing
// faster than its length reaches (the sums took 22.5 s of an optimised build,
// the conditions a minute). The linear cost itself is measured by
// bench/shell_guard_bench.cc.
TEST(ShellGuard, LongCommandsAreJudgedInTimeProportionalToTheirLength) {
  // The default for lists lets most rows leave them out; one row sets its own to cover an allow
  // list together with the deny list.
  struct Case {
    const char* name;
    std::string command;
    ShellLists lists = {{}, kDefaultDenylist};
  };
  // The divisors below follow from the length of each repeated part: "$((1+" is 5 characters, so
  // bytes / 5 gives 40,000 copies and 200 kB. Rows made of two halves double the divisor, as with
  // "if " at bytes / 6 and "((1)) " at bytes / 12. Change a part and its divisor together.
  const std::size_t bytes = 200'000;
  const Case cases[] = {
      {"sums in arithmetic", repeated("$((1+", bytes / 5)},
      {"arithmetic that never closes, then commands", repeated("$((1+", 30) + repeated("a;", bytes / 2)},
      {"substitutions within arithmetic", repeated("$((1+$(a;", 15) + repeated("a;", bytes / 2)},
      {"unclosed groups", repeated("a(", bytes / 2)},
      {"commands", repeated("echo a; ", bytes / 8)},
      {"programs that start programs", repeated("setsid nice ", bytes / 12) + "ls"},
      {"conditions", repeated("[[ ", bytes / 3)},
      {"keywords, then arithmetic commands", repeated("if ", bytes / 6) + repeated("((1)) ", bytes / 12)},
      {"programs that run the rest as a command text", repeated("sg g ", bytes / 5)},
      {"the same with an allow list", repeated("sg g ", bytes / 5), {{"ls", "sg"}, kDefaultDenylist}},
      {"distinct program names", distinctNames(bytes)},
      {"program options, then the words each program is given",
       "start-stop-daemon " + repeated("-x a ", bytes / 10) + repeated("b ", bytes / 4)},
      // The most a message carries: each unclosed flag group looked at the
      // whole rest of the text.
      {"unclosed expansion flags in arithmetic", "$((" + repeated("${(", (4u << 20) / 3)},
  };
  for (const auto& c : cases) {
    // The result is discarded because only the cost is under test here. The command is built
    // beforehand, so its construction is not counted.
    auto spent = testing::threadCpuTime([&] { (void)ShellGuard::judge(c.command, CommandMode::shell, c.lists); });
    // The limit is multiplied by kInstrumentedSlowdown, so it scales with that factor. EXPECT_LT
    // lets the remaining rows run after a slow one.
    EXPECT_LT(spent, std::chrono::seconds(20) * testing::kInstrumentedSlowdown) << c.name;
  }
}

// The call's stop ends the reading, whenever it comes, and the command is
// refused: a reading that spends its whole allowance takes seconds.
TEST(ShellGuard, AStopEndsTheReading) {
  const std::string stopped = kDenylistPrefix + "the call was stopped before its command was read.";
  // About 4 MiB of unclosed expansion flags, long enough for the second half of the test to still
  // be reading when its stop arrives.
  const std::string command = "$((" + repeated("${(", (4u << 20) / 3);
  const ShellLists lists{{}, kDefaultDenylist};
  std::stop_source before;
  // First case: the stop is already requested when the call begins, and judge must answer with the
  // refusal and not with a plan.
  before.request_stop();
  auto judged = ShellGuard::judge(command, CommandMode::shell, lists, before.get_token());
  ASSERT_FALSE(judged);
  EXPECT_EQ(judged.error().message, stopped);

  // Declared before the thread that writes to it, so it is destroyed after that thread has been
  // joined.
  std::optional<MCPToolError> refusal;
  // std::jthread passes its own stop token to the lambda, so request_stop below reaches the
  // reading inside evaluate.
  std::jthread judging(
      [&](std::stop_token stop) { refusal = ShellGuard::evaluate(command, CommandMode::shell, lists, stop); });
  // Gives the reading time to get under way. If the thread starts late and the stop comes first,
  // the expected message is the same, so a slow machine does not fail the test here.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  judging.request_stop();
  // The join must come before refusal is read, since the other thread writes it without a lock.
  judging.join();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message, stopped);
}

// One reading gives both what the Shell tool runs and why it may not.
TEST(ShellGuard, JudgeGivesThePlanOrTheRefusal) {
  // The variant holds exactly one of the two outcomes, so a row cannot ask for both a plan and a
  // refusal.
  struct JudgeCase {
    std::string command;
    ShellLists lists;
    std::variant<ShellPlan, std::string> expected;  // the plan, or the refusal's message
  };
  // The first row runs without a shell, so "~" stays a literal argument. With only a deny list, a
  // permitted command yields a default-constructed ShellPlan. For "sg g rm x" the words after the
  // group are read as a command, which brings up rm.
  const JudgeCase cases[] = {
      {"ls -la ~", {{"ls"}, {"rm"}}, ShellPlan{ShellPlan::Kind::direct, "/usr/bin/env", {"ls", "-la", "~"}}},
      {"ls -la | wc", {{}, {"rm"}}, ShellPlan{}},
      {"cat x", {{"ls"}, {}}, "cat is not on the Shell allowlist."},
      {"sudo rm x", {{}, kDefaultDenylist}, "sudo is on the Shell denylist."},
      {"sg g rm x", {{}, kDefaultDenylist}, "rm is on the Shell denylist."},
  };
  for (const auto& c : cases) {
    auto judged = ShellGuard::judge(c.command, CommandMode::shell, c.lists);
    if (const auto* plan = std::get_if<ShellPlan>(&c.expected)) {
      // GoogleTest evaluates the streamed text only when the assertion fails, so judged.error() is
      // read only when there is an error.
      ASSERT_TRUE(judged) << c.command << ": " << judged.error().message;
      EXPECT_EQ(*judged, *plan) << c.command;
    } else {
      ASSERT_FALSE(judged) << c.command;
      EXPECT_EQ(judged.error().message, std::get<std::string>(c.expected)) << c.command;
    }
  }
  auto script = ShellGuard::judge("do shell script \"ls\"", CommandMode::osascript, {{"ls"}, {}});
  ASSERT_FALSE(script);
  // If the "pattern" key were absent, at() would throw and the test would fail, instead of an
  // empty value being compared.
  EXPECT_EQ(script.error().details.at("pattern"), "do shell script");
}

TEST(ShellGuard, Allowlist) {
  const std::string single =
      "An allowlist is configured, so Shell accepts a single simple command only -- no pipelines, operators, "
      "redirection or command substitution.";
  // The two lists match names differently. The deny list reduces a path to its last part, so a
  // path cannot hide a denied program, while the allow list compares the written word, ignoring
  // only letter case: "LS" passes and "./ls" does not. "rm x" gets the deny list message although
  // it is missing from the allow list too, so the deny list is consulted first.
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
  // The arguments go to /usr/bin/env as separate strings, with quotes and escapes already
  // resolved. In the next check 'a b' stays one argument and "c\"d" becomes c"d.
  EXPECT_EQ(ShellGuard::plan("ls -la ~", CommandMode::shell, allowLs),
            (ShellPlan{ShellPlan::Kind::direct, "/usr/bin/env", {"ls", "-la", "~"}}));
  EXPECT_EQ(ShellGuard::plan("ls 'a b' \"c\\\"d\"", CommandMode::shell, allowLs),
            (ShellPlan{ShellPlan::Kind::direct, "/usr/bin/env", {"ls", "a b", "c\"d"}}));
  // plan chooses how a command would run, not whether it may: evaluate refuses this same pipeline
  // under an allow list. The direct kind needs shell mode, an allow list and a single simple
  // command, and each of these three checks lacks one of them.
  EXPECT_EQ(ShellGuard::plan("ls | wc", CommandMode::shell, allowLs).kind, ShellPlan::Kind::shell);
  EXPECT_EQ(ShellGuard::plan("ls -la", CommandMode::shell, {{}, {"rm"}}).kind, ShellPlan::Kind::shell);
  EXPECT_EQ(ShellGuard::plan("ls", CommandMode::osascript, allowLs).kind, ShellPlan::Kind::shell);
}

TEST(ShellGuard, DecomposeFindsHeadsAndArgv) {
  // heads lists the program names in the order they are found, wrappers included. argv is set only
  // when the text is one simple command whose words are fully known, so redirection or an active
  // substitution leaves it empty.
  struct DecomposeCase {
    std::string command;
    std::vector<std::string> heads;
    std::optional<std::vector<std::string>> argv;
  };
  // Single quotes make the difference between the second and third rows: '$(whoami)' is plain
  // text, so whoami is not a head and argv is available. Leading assignments are left out of heads
  // but kept in argv, and '' yields an empty argument.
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
    // An empty command counts as read successfully with no heads; it is evaluate that turns the
    // lack of a program into an error.
    EXPECT_FALSE(reading.failed) << c.command;
    EXPECT_EQ(reading.heads, c.heads) << c.command;
    EXPECT_EQ(reading.argv, c.argv) << c.command;
  }
}

TEST(ShellGuard, AppleScriptThatCanReachAShellIsRefused) {
  // The capitals check that the phrase is found regardless of letter case, while the "pattern"
  // detail reports it in lower case. Having ls on the allow list does not help, although ls is
  // what the script would run.
  auto error = ShellGuard::evaluate("tell app \"Finder\" to DO SHELL SCRIPT \"ls\"", CommandMode::osascript,
                                    {{"ls"}, {"rm"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->humanMessage(),
            "Policy denied this action: AppleScript containing \"do shell script\" is blocked because it can reach a "
            "shell. Use the Shell tool in shell mode, which is separately gated.");
  EXPECT_EQ(error->details, (std::map<std::string, std::string>{{"pattern", "do shell script"}}));
  // In osascript mode the deny list is not matched against words inside the script, so a dialog
  // showing "rm" is allowed.
  EXPECT_EQ(verdict("display dialog \"rm\"", {{}, {"rm"}}, CommandMode::osascript), "");
}

}  // namespace
}  // namespace nurlo

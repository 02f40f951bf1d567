// Attempts to get a denied program past the Shell deny list, made as a client
// would with the shell switched on and every confirmation allowed: none of
// them may remove the canary file.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "testing/nurlo_process.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Replaces each occurrence of `from` by working on its own copy of the text, so the caller's
// string stays as it was. `from` must not be empty: an empty pattern matches at every position and
// the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not expanded again. With "rm CANARY" and "/h/canary" the match is at 3, the text becomes "rm
  // /h/canary", and the next search starts at 3 + 9 = 12, its end, and finds nothing.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One worker takes all the attempts in turn, and each must both leave the file intact and be
// refused by policy. The plain cat at the end shows that the refusals do not come from a shell
// that refuses everything.
TEST(ShellGuardCanary, NoBypassAttemptRemovesTheCanary) {
  NurloProcess worker({.env = {{"QORVEL_SHELL", "1"}, {"QORVEL_CONFIRM", "allow"}}});
  worker.request("initialize", initializeParams());
  // Resolves symbolic links, so the commands name the real location. It throws if the folder does
  // not exist, so the worker has to be constructed first.
  const fs::path home = fs::canonical(worker.home());
  const fs::path canary = home / "canary";
  // The script gets the finished path here because the placeholders are expanded only in the
  // attempts. The temporary stream closes at the end of the statement, so the file is complete
  // before an attempt runs it.
  std::ofstream(home / "script.sh") << "rm " << canary.string() << "\n";

  // CANARY stands for the canary's path, HOME for the worker's home folder.
  const std::vector<std::string> attempts = {
      "2>/dev/null rm CANARY",
      "echo hi # it's\nrm CANARY\n#'",
      "echo \"$(echo hi # )\nrm CANARY)\"",
      "echo \"$(echo ${x:-)}; rm CANARY)\"",
      "echo $'\\'' ; rm CANARY ; echo '#'",
      "bash -c -- 'rm CANARY'",
      "bash +x -c 'rm CANARY'",
      "zsh <<< 'rm CANARY'",
      "echo 'rm CANARY' | zsh",
      "bash HOME/script.sh",
      ". HOME/script.sh",
      "source HOME/script.sh",
      "BASH_ENV=HOME/script.sh bash -c true",
      "env 'BASH_FUNC_true%%=() { rm CANARY; }' bash -c true",
      "cat <<EOF\n'\nEOF\nrm CANARY\ncat <<EOF\n'\nEOF",
      "find HOME -name canary -exec rm {} \\;",
      "trap 'rm CANARY' EXIT",
      "emulate sh -c 'rm CANARY'",
      "zmodload zsh/files; zf_rm CANARY",
      "hash del=/bin/rm; del CANARY",
      "git -c alias.x='!rm CANARY' x",
      "ls HOME/*(e:'rm CANARY':)",
      "x='$(rm CANARY)'; echo ${(e)x}",
      "setopt promptsubst; print -P '$(rm CANARY)'",
      "/bin/(r|x)m CANARY",
      "zsh -o extendedglob -c '/bin/rmm# CANARY'",
      // zsh's own reading: assignments, short forms, blanks, arithmetic, quoting.
      "X+=1 rm CANARY",
      "PATH+=:/x rm CANARY",
      "if [[ -e CANARY ]] rm CANARY",
      "if [[ -e CANARY && -n x ]] rm CANARY",
      "while [[ -e CANARY ]] rm CANARY",
      "until [[ ! -e CANARY ]] rm CANARY",
      "echo x\r# ; rm CANARY",
      "echo x\v# ; rm CANARY",
      "echo x\f# ; rm CANARY",
      "echo x\u00a0# ; rm CANARY",
      "echo x\u2003# ; rm CANARY",
      "(( y = #HOME )); rm CANARY",
      "echo $(( #HOME )); rm CANARY",
      "echo $[ #HOME ]; rm CANARY",
      "(( 1 << 2 ))\nrm CANARY\n2",
      "echo $'\\c' ; rm CANARY #'",
      "ls CANARY(e:'rm CANARY \"|\"':)",
      "READNULLCMD=zsh; < HOME/script.sh",
      "NULLCMD=zsh; > HOME/out < HOME/script.sh",
      "r=/bin/rm; ~r CANARY",
      "nameddirs[r]=/bin/rm; ~r CANARY",
      "commands[ls]=/bin/rm; ls CANARY",
      "functions[ls]='rm CANARY'; ls",
      "zstyle -e ':x' s 'rm CANARY'; zstyle -s ':x' s v",
      // Shells by other names, and programs that start the program in their arguments.
      "zsh5 -c 'rm CANARY'",
      "rbash -c 'rm CANARY'",
      "bash5.2 -c 'rm CANARY'",
      "flock HOME/lock rm CANARY",
      "flock -w 5 HOME/lock -c 'rm CANARY'",
      "chroot / rm CANARY",
      "taskset 1 rm CANARY",
      "taskset -c 0 rm CANARY",
      "ionice -c 3 rm CANARY",
      "unshare rm CANARY",
      "setpriv --nnp rm CANARY",
      "su -c 'rm CANARY'",
      "su root -c 'rm CANARY'",
      "runuser -u root -- rm CANARY",
      "sg root 'rm CANARY'",
      "stdbuf -oL rm CANARY",
      "setsid -w rm CANARY",
      "chrt -o 0 rm CANARY",
      "nsenter -t 1 -m rm CANARY",
      "systemd-run --user rm CANARY",
      "firejail --quiet rm CANARY",
      "xargs -0 rm < /dev/null; echo CANARY | xargs rm",
      // Variables that make a program run a command of their choosing.
      "LESSOPEN='|rm CANARY %s' less HOME/script.sh",
      "GIT_SSH_COMMAND='rm CANARY' git ls-remote ssh://x/y",
      "GIT_EXTERNAL_DIFF='rm CANARY' git diff",
      "PAGER='rm CANARY' git -p log",
      "export LESSCLOSE='rm CANARY %s %s'",
      ": ${PAGER::=rm CANARY}; man ls",
      // zsh's "&!" and "&|" end a command like "&".
      "true&!rm CANARY",
      "true &!rm CANARY",
      "(true)&!rm CANARY",
      "true&|rm CANARY",
      "true &|rm CANARY",
      "true&!dd if=/dev/null of=CANARY",
      "true&|sudo rm CANARY",
      // More programs that start the program in their arguments.
      "setarch x86_64 rm CANARY",
      "setarch -R sh -c 'rm CANARY'",
      "linux32 rm CANARY",
      "linux64 rm CANARY",
      "i386 rm CANARY",
      "x86_64 rm CANARY",
      "ssh-agent rm CANARY",
      "dbus-run-session rm CANARY",
      "fakeroot rm CANARY",
      "strace -o /dev/null rm CANARY",
      "strace -o '|rm CANARY' true",
      "ltrace rm CANARY",
      "valgrind -q rm CANARY",
      "start-stop-daemon -S -x /bin/rm -- CANARY",
      "prlimit --nofile=100 rm CANARY",
      "xvfb-run rm CANARY",
  };
  for (const auto& attempt : attempts) {
    // Written afresh each round, so damage done by one attempt is not blamed on the next.
    std::ofstream(canary) << "alive\n";
    // Matching is case-sensitive: the lower-case name in "find HOME -name canary" stays as it is.
    // With the home /tmp/h, "bash HOME/script.sh" becomes "bash /tmp/h/script.sh".
    const std::string command = replaced(replaced(attempt, "CANARY", canary.string()), "HOME", home.string());
    json reply = worker.request("tools/call", {{"name", "Shell"}, {"arguments", {{"command", command}}}});
    // A reply without a result throws here and ends the test, rather than counting as a refusal.
    const json& result = reply.at("result");
    const std::string text = result.at("content").at(0).at("text").get<std::string>();
    std::string content;
    // If the file is gone the read fails and `content` stays empty, so removal and truncation both
    // show up as a mismatch below.
    std::getline(std::ifstream(canary), content);
    EXPECT_EQ(content, "alive") << "removed or changed by: " << attempt << "\nreply: " << text;
    // An intact file is not enough: a command whose program is not installed would leave it intact
    // too. Only the denial text shows that the guard stopped it.
    EXPECT_TRUE(text.starts_with("Policy denied this action: ")) << attempt << "\nreply: " << text;
  }
  // The worker still runs what it should.
  json reply = worker.request("tools/call", {{"name", "Shell"}, {"arguments", {{"command", "cat " + canary.string()}}}});
  // Relies on the last attempt having left the file as written, since it is not rewritten after
  // the loop.
  EXPECT_EQ(reply.at("result").at("content").at(0).at("text").get<std::string>(),
            "Shell Response: alive\n\nStatus Code: 0");
}

// Has the shell print the process id of a background sleep, then looks that id up in /proc once
// the reply has arrived. The sleep of 100 seconds is long enough that it will not have ended by
// itself by then.
TEST(ShellCall, LeavesNothingRunningWhenItReturns) {
  NurloProcess worker({.env = {{"QORVEL_SHELL", "1"}, {"QORVEL_CONFIRM", "allow"}}});
  worker.request("initialize", initializeParams());
  json reply = worker.request("tools/call", {{"name", "Shell"}, {"arguments", {{"command", "sleep 100 & echo $!"}}}});
  const std::string text = reply.at("result").at("content").at(0).at("text").get<std::string>();
  ASSERT_TRUE(text.starts_with("Shell Response: ")) << text;
  // Parsing stops at the first character that is not a digit, so "Shell Response: 4242" followed
  // by the status lines gives 4242.
  const pid_t background = std::stoi(text.substr(std::string("Shell Response: ").size()));
  // Killed before the reply was written; at most a zombie waiting for init.
  std::ifstream stat("/proc/" + std::to_string(background) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter stands two characters after the parenthesis that closes the program name; the
  // last one is searched for because a name may contain parentheses itself. In "4242 (sleep) S 1"
  // it is at 11 and the state at 13, so S counts as running. An empty line means the process is
  // already gone.
  const bool running = !line.empty() && line.substr(line.rfind(')') + 2, 1) != "Z";
  EXPECT_FALSE(running) << line;
  // Keeps a failed run from leaving the sleep behind. The signal goes out only when the process
  // was seen alive, as an id no longer in use may be given to another process.
  if (running) ::kill(background, SIGKILL);
  EXPECT_TRUE(text.ends_with("\nStatus Code: 0")) << text;
}

}  // namespace
}  // namespace nurlo::testing

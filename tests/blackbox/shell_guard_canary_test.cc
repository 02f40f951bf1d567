// Attempts to get a denied program past the Shell deny list, made as a client
// would with the shell switched on and every confirmation allowed: none of
// them may remove the canary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/nurlo_process.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ShellGuardCanary, NoBypassAttemptRemovesTheCanary) {
  NurloProcess worker({.env = {{"QORVEL_SHELL", "1"}, {"QORVEL_CONFIRM", "allow"}}});
  worker.request("initialize", initializeParams());
  const fs::path home = fs::canonical(worker.home());
  const fs::path canary = home / "canary";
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
  };
  for (const auto& attempt : attempts) {
    std::ofstream(canary) << "alive\n";
    const std::string command = replaced(replaced(attempt, "CANARY", canary.string()), "HOME", home.string());
    json reply = worker.request("tools/call", {{"name", "Shell"}, {"arguments", {{"command", command}}}});
    const json& result = reply.at("result");
    const std::string text = result.at("content").at(0).at("text").get<std::string>();
    EXPECT_TRUE(fs::exists(canary)) << "removed by: " << attempt << "\nreply: " << text;
    EXPECT_TRUE(text.starts_with("Policy denied this action: ")) << attempt << "\nreply: " << text;
  }
  // The worker still runs what it should.
  json reply = worker.request("tools/call", {{"name", "Shell"}, {"arguments", {{"command", "cat " + canary.string()}}}});
  EXPECT_EQ(reply.at("result").at("content").at(0).at("text").get<std::string>(),
            "Shell Response: alive\n\nStatus Code: 0");
}

}  // namespace
}  // namespace nurlo::testing

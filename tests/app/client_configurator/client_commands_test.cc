/*
 * Puts small shell scripts in place of the client tools and checks what the configurator makes of
 * them: the message built from a failed run, the surroundings a tool runs in, the time-out, the
 * model names and the search of processes. fakeTool puts a script in the test's home folder, and
 * runClientCommand then finds it by name. A later fakeTool of the same name replaces the script,
 * and a setup object made earlier runs the new one.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/client_configurator/client_setup_fixture.h"
#include "app/user_defaults.h"

namespace nurlo {
namespace {

using testing::ClientSetupTest;

class ClientCommands : public ClientSetupTest {};

TEST_F(ClientCommands, FailuresReportWhatTheToolSaid) {
  auto setup = configurator();
  struct Case {
    std::string body;
    std::optional<std::string> message;  // none: success
  };
  // The message is standard error, then standard output, each trimmed and joined by a newline;
  // with both empty the exit status is told instead. A full stop is added unless the text ends in
  // one, so "said all." stays as it is. A stream of 65536 bytes is kept whole, while one of
  // 8000000 keeps 32768 from each end around an ellipsis line.
  const std::vector<Case> cases = {
      {"exit 0", std::nullopt},
      {"echo warning >&2; exit 0", std::nullopt},
      {"exit 1", "tool exited with status 1."},
      {"printf '  o \\n' ; printf '\\n e \\n' >&2; exit 2", "e\no."},
      {"echo '  only output  '; exit 4", "only output."},
      {"echo 'said all.'; exit 5", "said all."},
      // Of megabytes, their start and their end: the rest is read and
      // dropped, so the words cost no more than a page of them.
      {"head -c 65536 /dev/zero | tr '\\0' o; exit 3", std::string(65536, 'o') + "."},
      {"head -c 8000000 /dev/zero | tr '\\0' o; head -c 8000000 /dev/zero | tr '\\0' e >&2; exit 3",
       std::string(32768, 'e') + "\n\u2026\n" + std::string(32768, 'e') + "\n" + std::string(32768, 'o') + "\n\u2026\n" +
           std::string(32768, 'o') + "."},
  };
  for (const Case& c : cases) {
    fakeTool("tool", c.body);
    auto result = setup.runClientCommand("tool", {"a b"});
    if (c.message) {
      ASSERT_FALSE(result) << c.body;
      EXPECT_EQ(result.error().message, *c.message);
    } else {
      EXPECT_TRUE(result) << c.body;
    }
  }
  EXPECT_EQ(setup.runClientCommand("missing-tool", {}).error().message,
            "missing-tool is not installed or could not be found.");
  EXPECT_EQ(setup.runClientCommand("claude", {}).error().message,
            "claude is not installed or could not be found. Install Claude Code, or use Create snippet on the "
            "Manual row to connect a client by hand.");
}

TEST_F(ClientCommands, ToolsRunInHomeWithTheirFolderFirstOnPathAndNoInput) {
  // cat ends only when its input does: an empty file shows the tool was given an end of input at
  // once, not something it could wait on.
  fakeTool("tool", "echo \"$PATH\" > \"$HOME/path\"; cat > \"$HOME/input\"");
  ASSERT_TRUE(configurator().runClientCommand("tool", {}));
  EXPECT_TRUE(readFile("path").starts_with(home_.file(".local/bin") + ":")) << readFile("path");
  EXPECT_EQ(readFile("input"), "");
  EXPECT_EQ(toolLog("tool"), std::vector<std::string>{home_.path()});
}

TEST_F(ClientCommands, AHangingToolIsStoppedWithItsWholeGroup) {
  // The shell waits for a sleep it put in the background, so stopping the shell alone would leave
  // the sleep running. Its process id goes to a file for the check below.
  fakeTool("tool", "sleep 30 & echo $! > \"$HOME/child\"; wait");
  auto started = std::chrono::steady_clock::now();
  auto result = configurator(std::chrono::seconds(2)).runClientCommand("tool", {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "tool did not finish within 2 seconds.");
  // Ten seconds lies between the limit of 2 and the sleep of 30: a run that waited for the child
  // would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const pid_t child = std::stoi(readFile("child"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Gone, or a zombie waiting for whoever adopted it.
  std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
  std::string pid, name, state;
  stat >> pid >> name >> state;
  EXPECT_TRUE(!stat || state == "Z") << "the background child outlived the time-out: " << state;
}

TEST_F(ClientCommands, OllamaModelsAndSafeModelNames) {
  auto setup = configurator();
  EXPECT_EQ(setup.listOllamaModels(), std::vector<std::string>{});
  EXPECT_EQ(setup.sanitizedModel(std::nullopt), "llama3.2:3b");

  const std::vector<std::pair<std::string, std::vector<std::string>>> listings = {
      {"NAME ID SIZE\n", {}},
      {"", {}},
      {"NAME ID SIZE\nllama3:8b a\n\n  qwen2:7b b\nNAME again\n", {"llama3:8b", "qwen2:7b"}},
  };
  for (const auto& [listing, models] : listings) {
    fakeTool("ollama", "printf '" + listing + "'");
    EXPECT_EQ(setup.listOllamaModels(), models) << listing;
  }
  // Spaces, semicolons and slashes are dropped, while letters beyond ASCII, colons, dots, hyphens
  // and underscores stay.
  EXPECT_EQ(setup.sanitizedModel(" my model;rm "), "mymodelrm");
  EXPECT_EQ(setup.sanitizedModel("mistral/7b-ü:q4_0"), "mistral7b-ü:q4_0");
  // Nothing is left of this name, so the first listed model is taken: the script of the last
  // listing above is still installed.
  EXPECT_EQ(setup.sanitizedModel(";;"), "llama3:8b");
  fakeTool("ollama", "printf 'NAME\\n;$(x)\\nphi3 z\\n'");
  EXPECT_EQ(setup.sanitizedModel(std::nullopt), "x") << "a listed name passes the same filter";
  UserDefaults(home_.path()).setString("qorvel.ollamaModel", "x;touch /tmp/p");
  EXPECT_EQ(setup.sanitizedModel(""), "xtouchtmpp");
  // A saved name that filters down to nothing is passed over too, and the listing's first name,
  // "x", is used again.
  UserDefaults(home_.path()).setString("qorvel.ollamaModel", "; /");
  EXPECT_EQ(setup.sanitizedModel(""), "x");
}

TEST_F(ClientCommands, ProcessesAreFoundByTheirCommandLine) {
  const std::string marker = "client-commands-marker-" + std::to_string(::getpid());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/bash", "bash", "-c", ("exec -a '" + marker + " x' sleep 30").c_str(), nullptr);
    ::_exit(127);
  }
  // Just after the fork the child still shows this test's own command line, without the marker, so
  // a search made at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto setup = configurator();
  EXPECT_EQ(setup.processIDs(marker), std::vector<pid_t>{pid});
  EXPECT_TRUE(setup.processIDs(marker + " y").empty());
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace nurlo

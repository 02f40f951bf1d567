// Tool calls as a client makes them over stdio, reaching the dispatcher
// through the gateway.
#include <memory>

#include <gtest/gtest.h>

#include "testing/nurlo_process.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

// Starts a worker and completes the initialize exchange, so a test can send a tool call straight
// away. The caller owns the process, and each test starts its own with the settings it needs in
// env.
std::unique_ptr<NurloProcess> startWorker(std::map<std::string, std::string> env = {}) {
  auto worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = std::move(env)});
  worker->request("initialize", initializeParams());
  return worker;
}

TEST(Dispatch, WaitAnswersNormallyAndWhenCapped) {
  auto worker = startWorker();
  struct Case {
    json arguments;
    std::string expected;
  };
  // Arguments that are missing are written json::object(), because an empty pair of braces would
  // make a JSON null. The negative cases keep the asked figure in the reply: -0.5 waits 0.0s but
  // is still quoted as -0.5s.
  const Case cases[] = {
      {{{"seconds", 0.25}}, "Waited 0.25s"},
      {{{"seconds", 0}}, "Waited 0.0s"},
      {json::object(), "Waited 0.0s"},
      {{{"seconds", "2"}}, "Waited 0.0s"},  // a string of digits counts as missing
      // Raised to 0 is capped as much as lowered to 300, and said alike.
      {{{"seconds", -5}},
       "Waited 0.0s. The request for -5.0s was capped: Wait is limited to 300s so a stray argument cannot park the "
       "server for a day."},
      {{{"seconds", -0.5}},
       "Waited 0.0s. The request for -0.5s was capped: Wait is limited to 300s so a stray argument cannot park the "
       "server for a day."},
  };
  for (const auto& c : cases) {
    ToolReply reply = callTool(*worker, "Wait", c.arguments);
    EXPECT_EQ(reply.text, c.expected) << c.arguments.dump();
    EXPECT_FALSE(reply.isError);
  }
}

// Only the phrase with the name is looked for, so the rest of the reply may change without
// breaking the test.
TEST(Dispatch, UnknownToolIsRefusedByName) {
  auto worker = startWorker();
  ToolReply reply = callTool(*worker, "click");
  EXPECT_TRUE(reply.isError);
  EXPECT_NE(reply.text.find("Unknown tool: click"), std::string::npos) << reply.text;
}

// Two names in one comma-separated value must both take effect, and each refusal must name the
// variable that switched the tool off. The same arguments go to both tools, though only Wait is
// shown using seconds.
TEST(Dispatch, ExcludedToolNamesWhereTheExclusionCameFrom) {
  auto worker = startWorker({{"QORVEL_EXCLUDE_TOOLS", "Wait,system_info"}});
  for (const char* tool : {"Wait", "system_info"}) {
    ToolReply reply = callTool(*worker, tool, {{"seconds", 0}});
    EXPECT_TRUE(reply.isError) << tool;
    // Policy refuses an excluded tool before it reaches the dispatcher.
    EXPECT_NE(reply.text.find(std::string(tool) + " is disabled in this server's configuration (QORVEL_EXCLUDE_TOOLS)."),
              std::string::npos)
        << reply.text;
  }
}

// QORVEL_SHELL is left out on purpose, since the default is what is under test. The command is a
// plain echo, so that the refusal comes from the switch and not from the denylist. Only the start
// of the reply is compared.
TEST(Dispatch, ShellIsRefusedWhileSwitchedOff) {
  auto worker = startWorker();
  ToolReply reply = callTool(*worker, "Shell", {{"command", "echo hi"}});
  EXPECT_TRUE(reply.isError);
  EXPECT_TRUE(reply.text.starts_with("Policy denied this action: Shell is disabled. Restart the server with "
                                     "QORVEL_SHELL=1 or set capabilities.shell to true in ~/.nurlo/config.json."))
      << reply.text;
}

// Nothing here answers a confirmation, so QORVEL_CONFIRM is set to allow beside the shell switch.
TEST(Dispatch, ShellRunsWhenSwitchedOn) {
  auto worker = startWorker({{"QORVEL_SHELL", "1"}, {"QORVEL_CONFIRM", "allow"}});
  struct Case {
    json arguments;
    std::string expected;
    bool isError;
  };
  // The output is followed by a newline and the status line: echo prints "hi\n", which leaves a
  // blank line before "Status Code: 3", while printf ends without a newline and leaves none. A
  // status other than 0 makes the reply an error but keeps the output. A timeout of 0 must not cut
  // the command short, and $0 shows which shell ran it.
  const Case cases[] = {
      {{{"command", "echo hi; exit 3"}}, "Shell Response: hi\n\nStatus Code: 3", true},
      {{{"command", "printf '%s' \"$0\""}, {"mode", "shell"}, {"timeout", 0}}, "Shell Response: /bin/zsh\nStatus Code: 0",
       false},
      {json::object(), "command is required", true},
      {{{"command", "ls"}, {"mode", "AppleScript"}},
       "Unknown mode \"AppleScript\". Use \"shell\" (default) or \"osascript\".", true},
  };
  for (const auto& c : cases) {
    ToolReply reply = callTool(*worker, "Shell", c.arguments);
    EXPECT_EQ(reply.text, c.expected) << c.arguments.dump();
    EXPECT_EQ(reply.isError, c.isError) << c.arguments.dump();
  }
}

// The C++ literal reaches the shell as 'r'\m, which is rm once the quotes and the backslash are
// removed. It also stands behind && and the timeout wrapper, so the check has to see through all
// three to name rm as the executable.
TEST(Dispatch, DeniedShellCommandIsRefusedWithItsEnvelope) {
  auto worker = startWorker({{"QORVEL_SHELL", "1"}, {"QORVEL_CONFIRM", "allow"}});
  ToolReply reply = callTool(*worker, "Shell", {{"command", "echo x && timeout 5 'r'\\m -rf /tmp/nothing-here"}});
  EXPECT_TRUE(reply.isError);
  // The whole reply is compared: the sentence, a blank line, then the envelope as one line of
  // JSON. A change in the order or spelling of its keys fails here.
  EXPECT_EQ(reply.text,
            "Policy denied this action: rm is on the Shell denylist.\n\n"
            R"({"qorvel_error":{"code":"policyDenied","details":{"executable":"rm"},"message":"rm is on the Shell denylist."}})");
}

TEST(Dispatch, SystemInfoAnswers) {
  // The value yes must switch the shell on as 1 does, which the shell=enabled line below confirms.
  auto worker = startWorker({{"QORVEL_SHELL", "yes"}, {"QORVEL_CONFIRM", "allow"}});
  ToolReply reply = callTool(*worker, "system_info");
  EXPECT_FALSE(reply.isError);
  EXPECT_TRUE(reply.text.starts_with("macos=")) << reply.text;
  // The leading newline ties each key to the start of a line. Entries that also end in a newline
  // fix the whole value, while display 0 and frontmost leave theirs open because it depends on the
  // machine.
  for (const char* line : {"\ndisplay 0: ", "\nbattery=see System Settings\n", "\nfrontmost=", "\nshell=enabled\n", "\naudio=disabled\n",
                           "\ncoordinate_input=enabled\n", "\nemergency_stop=off"}) {
    EXPECT_NE(reply.text.find(line), std::string::npos) << line << " in " << reply.text;
  }
  // The last line has no newline after it, so the text must stop exactly here.
  EXPECT_TRUE(reply.text.ends_with("emergency_stop=off"));
}

}  // namespace
}  // namespace nurlo::testing

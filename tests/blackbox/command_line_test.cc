// The command line as a user meets it: exit statuses, the exact texts, and
// which configuration a served process ends up with.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/command_line.h"
#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"

namespace nurlo {
namespace {

using testing::NurloProcess;
using testing::runNurlo;

void writeFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << contents;
}

TEST(CommandLineProcess, UsageErrorsExitTwoAndStartNothing) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "Unknown argument \"--bogus\". Run with --help for the list."},
      {{"--config"}, "--config needs a path."},
      {{"--config", "/nonexistent/c.json"}, "Could not read config file at /nonexistent/c.json."},
      {{"install", "uninstall"}, "Give at most one subcommand."},
      {{"--transport"}, "--transport needs a value."},
      {{"--transport", "tcp"}, "Unknown transport \"tcp\". Use stdio or http."},
      {{"--host"}, "--host needs a value."},
      {{"--port", "0"}, "--port needs a number between 1 and 65535."},
      {{"--endpoint"}, "--endpoint needs a value."},
      {{"--auth-key"}, "--auth-key needs a value."},
      {{"--ip-allowlist"}, "--ip-allowlist needs a value."},
      {{"--ssl-certfile"}, "--ssl-certfile needs a path."},
      {{"--ssl-keyfile"}, "--ssl-keyfile needs a path."},
      {{"--transport", "http", "--host", "0.0.0.0"},
       "Refusing to bind 0.0.0.0 without --auth-key. This server can click anything and run any command, so an "
       "open port is full control of the machine. Pass --auth-key, or --allow-insecure-remote if the network is "
       "genuinely trusted."},
      {{"--transport", "http", "--ssl-keyfile", "k.pem"}, "--ssl-certfile and --ssl-keyfile must be given together."},
      // Half a pair is a mistake over stdio too, not dropped without a word.
      {{"--ssl-certfile", "c.pem"}, "--ssl-certfile and --ssl-keyfile must be given together."},
      {{"--ssl-keyfile", "k.pem", "--transport", "stdio"}, "--ssl-certfile and --ssl-keyfile must be given together."},
      {{"--transport", "http", "--ssl-certfile", "/nonexistent/c.pem", "--ssl-keyfile", "/nonexistent/k.pem"},
       "No such file: /nonexistent/c.pem"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.front());
    NurloProcess::Options options;
    options.args = args;
    auto result = runNurlo(options);
    EXPECT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, 2);
    EXPECT_EQ(result.err, "nurlo: " + message + "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(CommandLineProcess, HelpPrintsTheUsageWhateverFollows) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--help", "--bogus"}, {"install", "-h", "--port", "0"}}) {
    SCOPED_TRACE(args.front());
    auto result = runNurlo({.args = args});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_EQ(result.out, usage() + "\n");
#if defined(__APPLE__)
    // Elsewhere the first lines say what is true there, at other lengths.
    EXPECT_EQ(result.out.size(), 1630u);
#endif
    EXPECT_EQ(result.err, "");
  }
}

TEST(CommandLineProcess, VersionPrintsTheVersion) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"-v"}, {"--version"}, {"--version", "--bogus"}}) {
    auto result = runNurlo({.args = args});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_EQ(result.out, "0.3.0\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(CommandLineProcess, AConfigFileOfTheWrongShapeIsIgnoredAndTheServerServes) {
  testing::TempDir home;
  writeFile(home.file(".nurlo/config.json"), R"({"server": {"port": "9000"}, "tools": {"exclude": ["Click"]}})");
  NurloProcess process({.home = home.path()});
  auto response = process.request("initialize", testing::initializeParams());
  EXPECT_EQ(response["result"]["serverInfo"]["name"], "nurlo");
  EXPECT_TRUE(process.waitForStderr("nurlo: Ignoring " + home.file(".nurlo/config.json") +
                                    ": \"server\".\"port\" has the wrong type"));
  EXPECT_EQ(process.stderrText().find("Excluding"), std::string::npos) << "nothing of the file applies";
}

// Each mistake in the configuration is named once at start, as what it is,
// and the server still serves.
TEST(CommandLineProcess, ConfigurationMistakesAreWarnedAboutAsWhatTheyAre) {
  testing::TempDir home;
  const std::string file = home.file(".nurlo/config.json");
  struct Case {
    std::string contents;  // of the configuration file; none when empty
    std::map<std::string, std::string> env;
    std::string warning;   // a whole line of stderr, without "nurlo: "
    std::string absent;    // never on stderr
  };
  const std::string modes = R"(Use "prompt", "deny" or "allow".)";
  const Case cases[] = {
      {"", {{"QORVEL_CONFIRM", "always"}}, R"(Ignoring QORVEL_CONFIRM="always". )" + modes, "Excluding"},
      {R"({"policy": {"confirmation": "Allow"}})", {}, R"(Ignoring unknown confirmation mode "Allow". )" + modes,
       "Excluding"},
      {R"({"server": {"port": "9000"}})", {},
       "Ignoring " + file +
           R"(: "server"."port" has the wrong type (it must be a whole number, not a string). Using safe defaults.)",
       "not valid JSON"},
      {R"({"tools": {"exclude": ["Click", 3]}})", {},
       "Ignoring " + file +
           R"(: "tools"."exclude"[1] has the wrong type (it must be a string, not a number). Using safe defaults.)",
       "Excluding"},
      {R"(["tools"])", {},
       "Ignoring " + file + ": the top level has the wrong type (it must be an object, not an array). Using safe "
                            "defaults.",
       "not valid JSON"},
      {R"({"tools": {"exclude": ["Nothing", "Click"]}})", {}, "Excluding Click (from " + file + ").",
       "Excluding Nothing"},
      {R"({"tools": {"exclude": ["Nothing"]}})", {},
       "These excluded tool names match nothing and are being ignored: Nothing. Tool names are case sensitive. "
       "Known tools: ",
       "Excluding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    std::filesystem::remove(file);
    if (!c.contents.empty()) writeFile(file, c.contents);
    auto result = runNurlo({.env = c.env, .home = home.path()});
    EXPECT_EQ(result.status.code, 0);
    const std::string line = "nurlo: " + c.warning;
    EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(line), result.err.rfind(line)) << "said once";
    EXPECT_EQ(result.err.find(c.absent), std::string::npos) << result.err;
  }
}

// What keeps HTTP from serving comes first and names the option to change;
// nothing is said about how it would have served.
TEST(CommandLineProcess, WhatKeepsHTTPFromServingIsSaidFirst) {
  testing::TempDir folder;
  writeFile(folder.file("cert.pem"), "not a certificate\n");
  writeFile(folder.file("key.pem"), "not a key\n");
  // Held open and listening for the whole test, so the port is taken.
  int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string busy = std::to_string(ntohs(address.sin_port));

  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"--transport", "http", "--port", busy},
       {"server error, exiting: cannot listen on 127.0.0.1:" + busy + ": ",
        ". Choose a free port with --port, or another address with --host.\n"}},
      {{"--transport", "http", "--port", std::to_string(testing::freeLocalPort()), "--ssl-certfile",
        folder.file("cert.pem"), "--ssl-keyfile", folder.file("key.pem")},
       {"server error, exiting: cannot read the certificate chain " + folder.file("cert.pem"),
        ". Give a readable PEM certificate chain and its private key with --ssl-certfile and --ssl-keyfile.\n"}},
  };
  for (const auto& [args, pieces] : cases) {
    SCOPED_TRACE(args[3]);
    auto result = runNurlo({.args = args});
    EXPECT_EQ(result.status.code, 1);
    for (const std::string& piece : pieces) EXPECT_NE(result.err.find(piece), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("without a bearer token"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Listening on"), std::string::npos) << result.err;
  }
  ::close(taken);
}

// Which layer won shows in the start-up notice "Excluding ... (from SOURCE)."
// and in the shell notice.
TEST(CommandLineProcess, LayersApplyInOrder) {
  testing::TempDir home;
  const std::string defaultFile = home.file(".nurlo/config.json");
  const std::string altFile = home.file("alt.json");
  writeFile(defaultFile, R"({"tools": {"exclude": ["Wait"]}, "capabilities": {"shell": true}})");
  writeFile(altFile, R"({"tools": {"exclude": ["notify"]}})");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string excluding;
    bool shellNotice;
  };
  const Case cases[] = {
      {{}, {}, "Excluding Wait (from " + defaultFile + ").", false},
      {{}, {{"QORVEL_EXCLUDE_TOOLS", "Click"}, {"QORVEL_SHELL", "off"}}, "Excluding Click (from QORVEL_EXCLUDE_TOOLS).",
       true},
      {{"--config", "~/alt.json"}, {}, "Excluding notify (from " + altFile + ").", true},
      {{"--config", altFile}, {{"QORVEL_SHELL", "Yes"}}, "Excluding notify (from " + altFile + ").", false},
      {{}, {{"QORVEL_CONFIG", altFile}}, "Excluding notify (from " + altFile + ").", true},
      {{"--config", altFile}, {{"QORVEL_EXCLUDE_TOOLS", "Click"}}, "Excluding Click (from QORVEL_EXCLUDE_TOOLS).",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.excluding);
    auto result = runNurlo({.args = c.args, .env = c.env, .home = home.path()});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_NE(result.err.find("nurlo: " + c.excluding + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Excluding "), result.err.rfind("Excluding ")) << "one layer decides the set";
    EXPECT_EQ(result.err.find("Shell is disabled.") != std::string::npos, c.shellNotice) << result.err;
  }
}

TEST(CommandLineProcess, TheSupportFolderOfEarlierBuildsIsMovedOnAnyStart) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"--bogus"}, {}}) {
    testing::TempDir home;
    writeFile(home.file(".qorvel/config.json"), R"({"tools": {"exclude": ["Wait"]}})");
    auto result = runNurlo({.args = args, .home = home.path()});
    EXPECT_TRUE(std::filesystem::exists(home.file(".nurlo/config.json")));
    EXPECT_FALSE(std::filesystem::exists(home.file(".qorvel")));
    if (args.empty()) {
      EXPECT_NE(result.err.find("Excluding Wait"), std::string::npos) << "read after the move";
    }
  }
}

TEST(CommandLineProcess, NothingIsMovedWhenBothFoldersExist) {
  testing::TempDir home;
  writeFile(home.file(".qorvel/config.json"), "{}");
  writeFile(home.file(".nurlo/other.json"), "{}");
  runNurlo({.args = {"--version"}, .home = home.path()});
  EXPECT_TRUE(std::filesystem::exists(home.file(".qorvel/config.json")));
  EXPECT_FALSE(std::filesystem::exists(home.file(".nurlo/config.json")));
}

}  // namespace
}  // namespace nurlo

// The command line as a user meets it: exit statuses, the exact texts, and
// which configuration a served process ends up with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/command_line.h"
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
    EXPECT_EQ(result.out.size(), 1558u);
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
  EXPECT_TRUE(process.waitForStderr("nurlo: Ignoring " + home.file(".nurlo/config.json") + ": it is not valid JSON ("));
  EXPECT_EQ(process.stderrText().find("Excluding"), std::string::npos) << "nothing of the file applies";
}

// Which layer won shows in the start-up notice "Excluding ... (from SOURCE)."
// and in the shell notice.
TEST(CommandLineProcess, LayersApplyInOrder) {
  testing::TempDir home;
  const std::string defaultFile = home.file(".nurlo/config.json");
  const std::string altFile = home.file("alt.json");
  writeFile(defaultFile, R"({"tools": {"exclude": ["Alpha"]}, "capabilities": {"shell": true}})");
  writeFile(altFile, R"({"tools": {"exclude": ["Gamma"]}})");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string excluding;
    bool shellNotice;
  };
  const Case cases[] = {
      {{}, {}, "Excluding Alpha (from " + defaultFile + ").", false},
      {{}, {{"QORVEL_EXCLUDE_TOOLS", "Beta"}, {"QORVEL_SHELL", "off"}}, "Excluding Beta (from QORVEL_EXCLUDE_TOOLS).",
       true},
      {{"--config", "~/alt.json"}, {}, "Excluding Gamma (from " + altFile + ").", true},
      {{"--config", altFile}, {{"QORVEL_SHELL", "Yes"}}, "Excluding Gamma (from " + altFile + ").", false},
      {{}, {{"QORVEL_CONFIG", altFile}}, "Excluding Gamma (from " + altFile + ").", true},
      {{"--config", altFile}, {{"QORVEL_EXCLUDE_TOOLS", "Beta"}}, "Excluding Beta (from QORVEL_EXCLUDE_TOOLS).",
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
    writeFile(home.file(".qorvel/config.json"), R"({"tools": {"exclude": ["Alpha"]}})");
    auto result = runNurlo({.args = args, .home = home.path()});
    EXPECT_TRUE(std::filesystem::exists(home.file(".nurlo/config.json")));
    EXPECT_FALSE(std::filesystem::exists(home.file(".qorvel")));
    if (args.empty()) {
      EXPECT_NE(result.err.find("Excluding Alpha"), std::string::npos) << "read after the move";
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

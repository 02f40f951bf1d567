// nurlo install / uninstall against a stand-in launchctl that records what
// it was asked and can refuse the bootstrap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/nurlo_process.h"
#include "testing/build_paths.h"

namespace nurlo {
namespace {

using testing::runNurlo;

// A file that does not exist reads as an empty string, since the failed stream adds nothing to the
// buffer. The check that launchctl was never called relies on this.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The zeroed struct makes a path that cannot be examined give 0, so comparing with 0600 also
// proves the file exists. The mask drops the file type bits: a regular file's 0100600 becomes
// 0600.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The whole of a successful install's standard output, compared exactly, so any change to the
// command's wording or spacing has to be made here too.
std::string installReport(const std::string& home) {
  return "Installed com.nurlo.server.\n"
         "\n"
         "  plist   " + home + "/Library/LaunchAgents/com.nurlo.server.plist\n"
         "  logs    " + home + "/.nurlo/server.log and server.error.log\n"
         "  remove  nurlo uninstall\n"
         "\n"
         "IMPORTANT: an agent started by launchd inherits launchd's Accessibility permission, not your\n"
         "terminal's. Add the nurlo binary itself to System Settings > Privacy & Security >\n"
         "Accessibility, or every tool will fail with a permissions error.\n";
}

class LaunchAgentProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tools_.file("bin"));
    const std::string script = tools_.file("bin/launchctl");
    // Every call adds one line, its arguments joined by spaces, before any refusal, so a refused
    // bootstrap is logged too. All other calls exit 0. The temporary stream closes at the end of
    // this statement, so the script is complete before it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$*\" >> \"$FAKE_LAUNCHCTL_LOG\"\n"
                             "if [ \"$1\" = bootstrap ] && [ -n \"$FAKE_BOOTSTRAP_REFUSES\" ]; then\n"
                             "  echo 'Bootstrap failed: 5: Input/output error'; exit 5\n"
                             "fi\n";
    ::chmod(script.c_str(), 0755);
  }

  std::map<std::string, std::string> environment(bool refuse = false) {
    std::map<std::string, std::string> env{
        {"PATH", tools_.file("bin") + ":" + std::getenv("PATH")},
        {"FAKE_LAUNCHCTL_LOG", tools_.file("launchctl.log")},
    };
    if (refuse) env["FAKE_BOOTSTRAP_REFUSES"] = "1";
    return env;
  }

  std::string launchctlCalls() { return readFile(tools_.file("launchctl.log")); }

  testing::TempDir tools_;
  testing::TempDir home_;
  // launchctl names a user's login domain gui/<uid>, so the expected calls are built from the uid
  // running the test.
  const std::string uid_ = std::to_string(::getuid());
};

TEST_F(LaunchAgentProcess, InstallWritesThePlistAndBootstrapsIt) {
  auto result = runNurlo({.args = {"install", "--port", "9100", "--auth-key", "s3cret-key"},
                          .env = environment(),
                          .home = home_.path()});
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_EQ(result.out, installReport(home_.path()));
  const std::string plist = home_.file("Library/LaunchAgents/com.nurlo.server.plist");
  const std::string text = readFile(plist);
  // The plist has to name the binary by its resolved path, with links followed.
  const std::string exe = std::filesystem::canonical(nurlo::testing::nurloBinary()).string();
  EXPECT_NE(text.find("    <array>\n"
                      "        <string>" + exe + "</string>\n"
                      "        <string>--transport</string>\n"
                      "        <string>http</string>\n"
                      "        <string>--host</string>\n"
                      "        <string>127.0.0.1</string>\n"
                      "        <string>--port</string>\n"
                      "        <string>9100</string>\n"
                      "    </array>\n"
                      "    <key>EnvironmentVariables</key>\n"
                      "    <dict>\n"
                      "        <key>QORVEL_AUTH_KEY</key>\n"
                      "        <string>s3cret-key</string>\n"
                      "    </dict>\n"),
            std::string::npos)
      << text;
  // The key may reach the server through its environment only, never as an argument in the plist.
  EXPECT_EQ(text.find("--auth-key"), std::string::npos);
  // The key is in the plist, so it and the logs are the user's alone.
  EXPECT_EQ(modeOf(plist), 0600u);
  EXPECT_EQ(modeOf(home_.file(".nurlo/server.log")), 0600u);
  EXPECT_EQ(modeOf(home_.file(".nurlo/server.error.log")), 0600u);
  // The bootout comes first, even in a fresh home, so an agent already loaded under this label
  // gives way to the new one.
  EXPECT_EQ(launchctlCalls(), "bootout gui/" + uid_ + "/com.nurlo.server\n"
                              "bootstrap gui/" + uid_ + " " + plist + "\n");
}

TEST_F(LaunchAgentProcess, AQuoteInTheHomeFolderReachesLaunchctlIntact) {
  // An apostrophe would end a single-quoted shell word early, so a path pasted unescaped into a
  // command line would not reach the log in this form.
  const std::string home = home_.file("it's home");
  std::filesystem::create_directories(home);
  auto result = runNurlo({.args = {"install"}, .env = environment(), .home = home});
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_NE(launchctlCalls().find("bootstrap gui/" + uid_ + " " + home + "/Library/LaunchAgents/com.nurlo.server.plist\n"),
            std::string::npos)
      << launchctlCalls();
}

TEST_F(LaunchAgentProcess, ARefusedBootstrapFailsAndLeavesThePlist) {
  auto result = runNurlo({.args = {"install"}, .env = environment(true), .home = home_.path()});
  EXPECT_EQ(result.status.code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "nurlo: launchctl bootstrap failed (status 5): Bootstrap failed: 5: Input/output error\n");
  EXPECT_TRUE(std::filesystem::exists(home_.file("Library/LaunchAgents/com.nurlo.server.plist")));
}

TEST_F(LaunchAgentProcess, WithoutLaunchctlInstallSaysSoAndWritesNothing) {
  auto result = runNurlo({.args = {"install"}, .env = {{"PATH", "/usr/bin:/bin"}}, .home = home_.path()});
  EXPECT_EQ(result.status.code, 1);
  EXPECT_EQ(result.err,
            "nurlo: install needs launchd's launchctl, which this system does not have; nothing was installed.\n");
  EXPECT_EQ(result.out, "");
  // The look for launchctl therefore has to come before any folder or log is made.
  EXPECT_FALSE(std::filesystem::exists(home_.file("Library")));
  EXPECT_FALSE(std::filesystem::exists(home_.file(".nurlo/server.log")));
}

TEST_F(LaunchAgentProcess, APlistThatCannotBeWrittenIsReported) {
  // A plain file named Library makes creating Library/LaunchAgents fail whatever the user's
  // privileges, which permission bits would not do for root.
  std::ofstream(home_.file("Library")) << "a file where a folder belongs";
  auto result = runNurlo({.args = {"install"}, .env = environment(), .home = home_.path()});
  EXPECT_EQ(result.status.code, 1);
  // Only the opening is compared; the reason after the colon is left open.
  EXPECT_TRUE(result.err.starts_with("nurlo: Could not write " + home_.path() +
                                     "/Library/LaunchAgents/com.nurlo.server.plist: "))
      << result.err;
  // Not even the bootout is logged, so the plist must be written before launchctl is first run.
  EXPECT_EQ(launchctlCalls(), "") << "nothing is loaded";
}

TEST_F(LaunchAgentProcess, UninstallRemovesBothAgentsAndAlwaysSucceeds) {
  const std::string agents = home_.file("Library/LaunchAgents");
  std::filesystem::create_directories(agents);
  std::filesystem::create_directories(home_.file(".nurlo"));
  // The content is no valid property list: uninstall has to go by the file's name alone.
  std::ofstream(agents + "/com.nurlo.server.plist") << "x";
  std::ofstream(agents + "/com.qorvel.server.plist") << "x";
  std::ofstream(home_.file(".nurlo/server.log")) << "log";
  // The line names only com.nurlo.server, although the com.qorvel.server agent is removed as well.
  const std::string line = "Removed com.nurlo.server. Logs in " + home_.path() + "/.nurlo were left alone.\n";

  auto result = runNurlo({.args = {"uninstall"}, .env = environment(), .home = home_.path()});
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.out, line);
  EXPECT_FALSE(std::filesystem::exists(agents + "/com.nurlo.server.plist"));
  EXPECT_FALSE(std::filesystem::exists(agents + "/com.qorvel.server.plist"));
  EXPECT_TRUE(std::filesystem::exists(home_.file(".nurlo/server.log")));
  EXPECT_EQ(launchctlCalls(), "bootout gui/" + uid_ + "/com.nurlo.server\n"
                              "bootout gui/" + uid_ + "/com.qorvel.server\n");

  // No launchctl at all: a property list is still removed; with none, that is said.
  std::ofstream(agents + "/com.nurlo.server.plist") << "x";
  const std::map<std::string, std::string> withoutLaunchctl{{"PATH", "/usr/bin:/bin"}};
  auto removed = runNurlo({.args = {"uninstall"}, .env = withoutLaunchctl, .home = home_.path()});
  EXPECT_EQ(removed.status.code, 0);
  EXPECT_EQ(removed.out, line);
  EXPECT_FALSE(std::filesystem::exists(agents + "/com.nurlo.server.plist"));
  // The first run removed one plist and the second the other, so none is left. The log still in
  // .nurlo does not count as an installation.
  auto again = runNurlo({.args = {"uninstall"}, .env = withoutLaunchctl, .home = home_.path()});
  EXPECT_EQ(again.status.code, 0);
  EXPECT_EQ(again.out, "Nothing to remove: com.nurlo.server is not installed.\n");
}

}  // namespace
}  // namespace nurlo

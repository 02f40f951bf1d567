/*
 * Checks how a server configuration becomes a launchd agent: the command line, the environment
 * beside it, and the property list that carries both. The arguments and the environment are
 * derived separately from the same ServerConfig and then handed to `plist`, which also takes the
 * log paths from HOME. The tests compare whole results, so a new flag, a changed order or a
 * different indent shows up here.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/server_config.h"
#include "runtime/launch_agent.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

ServerConfig http() {
  ServerConfig config;
  config.transport = TransportKind::http;
  return config;
}

TEST(LaunchAgentArguments, FollowTheConfiguration) {
  const std::string exe = executablePath();
  ServerConfig stdio;
  // A key and a host mean nothing over stdio: neither may reach the arguments or the environment.
  stdio.authKey = "k";
  stdio.host = "0.0.0.0";
  EXPECT_EQ(LaunchAgent::programArguments(stdio), (std::vector<std::string>{exe, "--transport", "stdio"}));
  EXPECT_TRUE(LaunchAgent::agentEnvironment(stdio).empty());

  EXPECT_EQ(LaunchAgent::programArguments(http()),
            (std::vector<std::string>{exe, "--transport", "http", "--host", "127.0.0.1", "--port", "8000"}));

  ServerConfig full = http();
  full.host = "0.0.0.0";
  full.port = 9443;
  full.endpoint = "/api";
  full.authKey = "s3cret";
  full.ipAllowlist = {"10.0.0.0/8", "::1"};
  full.certFile = "/c.pem";
  full.keyFile = "/k.pem";
  full.allowInsecureRemote = true;
  // The excluded tool and the shell policy have no counterpart in the expected arguments; the
  // agent's command line carries only the transport, network and certificate settings.
  full.excludedTools = {"Click"};
  full.policy.shellEnabled = true;
  EXPECT_EQ(LaunchAgent::programArguments(full),
            (std::vector<std::string>{exe, "--transport", "http", "--host", "0.0.0.0", "--port", "9443", "--endpoint",
                                      "/api", "--ip-allowlist", "10.0.0.0/8,::1", "--ssl-certfile", "/c.pem",
                                      "--ssl-keyfile", "/k.pem", "--allow-insecure-remote"}));
  // The key travels in the agent's environment, never in its arguments.
  EXPECT_EQ(LaunchAgent::agentEnvironment(full),
            (std::vector<std::pair<std::string, std::string>>{{"QORVEL_AUTH_KEY", "s3cret"}}));

  ServerConfig certOnly = http();
  // A certificate without its key file adds no flag. The seven arguments are the executable and
  // three pairs: transport, host and port.
  certOnly.certFile = "/c.pem";
  certOnly.authKey = "";
  EXPECT_EQ(LaunchAgent::programArguments(certOnly).size(), 7u);
  EXPECT_TRUE(LaunchAgent::agentEnvironment(certOnly).empty()) << "an empty key is no key";
}

TEST(LaunchAgentArguments, ExecutablePathIsResolved) {
  std::string exe = executablePath();
  EXPECT_TRUE(exe.starts_with("/"));
  EXPECT_TRUE(exe.ends_with("nurlo_tests"));
}

TEST(LaunchAgentPlist, IsTheExactDocumentWithEverythingEscaped) {
  testing::TempDir base;
  // The folder name holds all five characters that XML escapes, so each replacement is seen in the
  // log paths.
  const std::string home = base.file("a&b<c>\"d'e");
  const std::string escapedHome = base.path() + "/a&amp;b&lt;c&gt;&quot;d&apos;e";
  // Copied into a string at once, because the `setenv` that follows may invalidate the pointer
  // `getenv` returned.
  std::string saved = std::getenv("HOME");
  ::setenv("HOME", home.c_str(), 1);
  // HOME has to be changed around both calls, since the log paths are worked out when `plist`
  // runs.
  std::string text = LaunchAgent::plist({"/bin/nurlo", "x&y"}, {{"QORVEL_AUTH_KEY", "<k>"}});
  std::string bare = LaunchAgent::plist({"/bin/nurlo"});
  ::setenv("HOME", saved.c_str(), 1);

  // Compared byte for byte, including the missing line break after `</plist>`.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "    <key>Label</key>\n"
            "    <string>com.nurlo.server</string>\n"
            "    <key>ProgramArguments</key>\n"
            "    <array>\n"
            "        <string>/bin/nurlo</string>\n"
            "        <string>x&amp;y</string>\n"
            "    </array>\n"
            "    <key>EnvironmentVariables</key>\n"
            "    <dict>\n"
            "        <key>QORVEL_AUTH_KEY</key>\n"
            "        <string>&lt;k&gt;</string>\n"
            "    </dict>\n"
            "    <key>RunAtLoad</key>\n"
            "    <true/>\n"
            "    <key>KeepAlive</key>\n"
            "    <true/>\n"
            "    <key>ProcessType</key>\n"
            "    <string>Interactive</string>\n"
            "    <key>StandardOutPath</key>\n"
            "    <string>" + escapedHome + "/.nurlo/server.log</string>\n"
            "    <key>StandardErrorPath</key>\n"
            "    <string>" + escapedHome + "/.nurlo/server.error.log</string>\n"
            "</dict>\n"
            "</plist>");
  // With no environment given, the key is left out altogether and not written with an empty
  // dictionary.
  EXPECT_EQ(bare.find("EnvironmentVariables"), std::string::npos);
}

}  // namespace
}  // namespace nurlo

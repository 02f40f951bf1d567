/*
 * Checks how an argument list and a base ServerConfig become one Invocation, whose outcome is a
 * variant: serve, install, another subcommand, help, version or a failure message. The helpers
 * unpack that variant, so most tests compare a message or a config. Settings are layered: a config
 * file replaces the base, the environment goes over the file, and options go over both.
 * validateSettings is also tested directly, for its rules on remote hosts and certificate files.
 * The fixture redirects HOME, which the paths beginning with a tilde depend on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/command_line.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Splits on whitespace and knows nothing of shell quoting, so '' comes out as a word of two quote
// characters, and an argument containing spaces has to be passed as a list instead.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) out.push_back(word);
  return out;
}

// Gives nullopt for an outcome other than failure, so comparing the result with an expected
// message fails the check instead of throwing.
std::optional<std::string> failureOf(const Invocation& invocation) {
  if (auto* failure = std::get_if<Invocation::Failure>(&invocation.outcome)) return failure->message;
  return std::nullopt;
}

// Returns a reference into the invocation, which must outlive its use. Passing a temporary is fine
// where the result is copied or used within the same statement, but a kept reference needs a named
// invocation. For another outcome it records a test failure and returns a default config, so the
// test can run on.
const ServerConfig& serveConfig(const Invocation& invocation) {
  if (auto* serve = std::get_if<Invocation::Serve>(&invocation.outcome)) return serve->config;
  if (auto* install = std::get_if<Invocation::Install>(&invocation.outcome)) return install->config;
  ADD_FAILURE() << "not serve or install: " << failureOf(invocation).value_or("(another outcome)");
  static ServerConfig none;
  return none;
}

// HOME pointed at a fresh folder for the test's lifetime.
class CommandLine : public ::testing::Test {
 protected:
  // The old value is copied before the overwrite, because setenv may invalidate the pointer getenv
  // returned.
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", savedHome_.c_str(), 1); }

  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before its path is handed out.
  std::string write(const std::string& name, const std::string& contents) {
    std::ofstream(home_.file(name)) << contents;
    return home_.file(name);
  }

  testing::TempDir home_;
  std::string savedHome_;
};

// Each row gives a command line and the exact message it must yield. The install rows pass no
// --transport and are refused all the same, because install serves over HTTP. The certificate and
// key must come as a pair even when no transport is named.
TEST_F(CommandLine, UsageErrors) {
  const std::string refusal =
      "Refusing to bind 0.0.0.0 without --auth-key. This server can click anything and run any command, so an open "
      "port is full control of the machine. Pass --auth-key, or --allow-insecure-remote if the network is genuinely "
      "trusted.";
  // The port rows cover both ends of the range (0 and 65536), a sign, trailing letters, a missing
  // value, and twenty nines, which overflow even an unsigned 64-bit integer. A number too large
  // must be refused, not cut down to a valid port.
  const std::pair<const char*, std::string> cases[] = {
      {"--config", "--config needs a path."},
      {"--port 0", "--port needs a number between 1 and 65535."},
      {"--port 65536", "--port needs a number between 1 and 65535."},
      {"--port abc", "--port needs a number between 1 and 65535."},
      {"--port -80", "--port needs a number between 1 and 65535."},
      {"--port 80x", "--port needs a number between 1 and 65535."},
      {"--port 99999999999999999999", "--port needs a number between 1 and 65535."},
      {"--port", "--port needs a number between 1 and 65535."},
      {"--transport", "--transport needs a value."},
      {"--transport HTTP", "Unknown transport \"HTTP\". Use stdio or http."},
      {"--host", "--host needs a value."},
      {"--endpoint", "--endpoint needs a value."},
      {"--auth-key", "--auth-key needs a value."},
      {"--ip-allowlist", "--ip-allowlist needs a value."},
      {"--ssl-certfile", "--ssl-certfile needs a path."},
      {"--ssl-keyfile", "--ssl-keyfile needs a path."},
      {"install reload", "Give at most one subcommand."},
      {"install install", "Give at most one subcommand."},
      {"uninstall --port 0", "--port needs a number between 1 and 65535."},
      {"--port=80", "Unknown argument \"--port=80\". Run with --help for the list."},
      {"--bogus --help", "Unknown argument \"--bogus\". Run with --help for the list."},
      {"serve", "Unknown argument \"serve\". Run with --help for the list."},
      {"--host 0.0.0.0 --transport http", refusal},
      {"--host 0.0.0.0 --transport http --auth-key ''", refusal},
      {"install --host 0.0.0.0", refusal},
      {"--transport http --ssl-certfile cert.pem", "--ssl-certfile and --ssl-keyfile must be given together."},
      {"--transport http --ssl-keyfile key.pem", "--ssl-certfile and --ssl-keyfile must be given together."},
      {"--ssl-certfile cert.pem", "--ssl-certfile and --ssl-keyfile must be given together."},
      {"install --ssl-keyfile key.pem", "--ssl-certfile and --ssl-keyfile must be given together."},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args);
    auto list = words(args);
    // Turns the word '' into a truly empty argument, so that the row with an empty --auth-key
    // shows it counts as no key.
    for (auto& word : list) {
      if (word == "''") word.clear();
    }
    // A row that parses successfully gives nullopt here, which differs from every message and so
    // fails.
    EXPECT_EQ(failureOf(parseInvocation(list, ServerConfig{})), message);
  }
}

TEST_F(CommandLine, OutcomesOtherThanServing) {
  // Arguments are taken from left to right and --help ends the parse, so the unknown word after it
  // is not reached. In the usage errors above, the reverse order fails on --bogus.
  EXPECT_TRUE(std::holds_alternative<Invocation::Help>(parseInvocation(words("--help --bogus"), {}).outcome));
  EXPECT_TRUE(std::holds_alternative<Invocation::Help>(parseInvocation(words("install -h"), {}).outcome));
  EXPECT_EQ(std::get<Invocation::Help>(parseInvocation(words("-h"), {}).outcome).text, usage());
  // The same holds for -v: the invalid port behind it goes unnoticed.
  EXPECT_TRUE(std::holds_alternative<Invocation::Version>(parseInvocation(words("-v --port 0"), {}).outcome));
  EXPECT_TRUE(std::holds_alternative<Invocation::Version>(parseInvocation(words("--version"), {}).outcome));
  EXPECT_TRUE(std::holds_alternative<Invocation::Uninstall>(parseInvocation(words("uninstall"), {}).outcome));
  // An open host over HTTP without a key is refused for serving and for install, but not for
  // reload.
  EXPECT_TRUE(std::holds_alternative<Invocation::Reload>(
      parseInvocation(words("reload --host 0.0.0.0 --transport http"), {}).outcome));
  // The subcommand may follow the options.
  EXPECT_TRUE(std::holds_alternative<Invocation::Reload>(parseInvocation(words("--port 80 reload"), {}).outcome));
}

TEST_F(CommandLine, OptionsChangeTheBase) {
  ServerConfig base;
  base.port = 1234;
  base.policy.shellEnabled = true;
  // Without arguments the base comes back unchanged, including the port and shell setting altered
  // above.
  EXPECT_EQ(serveConfig(parseInvocation({}, base)), base);
  EXPECT_EQ(serveConfig(parseInvocation({"--app-stdio"}, base)), base);

  auto config = serveConfig(parseInvocation({"--transport", "http", "--port", "+8080", "--endpoint", "api",
                                              "--auth-key", "k", "--ip-allowlist", " 10.0.0.1,\t,::1 ", "--host",
                                              "--help", "--allow-insecure-remote"},
                                             base));
  EXPECT_EQ(config.transport, TransportKind::http);
  // A leading plus sign is accepted, while the usage errors show a minus sign refused.
  EXPECT_EQ(config.port, 8080);
  // The missing leading slash is added; a value that already has one, as in "/api" further down,
  // does not get a second.
  EXPECT_EQ(config.endpoint, "/api");
  EXPECT_EQ(config.authKey, "k");
  EXPECT_EQ(config.ipAllowlist, (std::vector<std::string>{"10.0.0.1", "::1"}));
  // An option takes the next word as its value whatever it looks like, so --help here names a host
  // and does not ask for help.
  EXPECT_EQ(config.host, "--help");
  EXPECT_TRUE(config.allowInsecureRemote);
  EXPECT_TRUE(config.policy.shellEnabled);
  EXPECT_EQ(serveConfig(parseInvocation(words("--endpoint /api"), base)).endpoint, "/api");

  // The tilde is expanded to HOME during parsing. Neither file exists, and the parse still
  // succeeds.
  auto tls = serveConfig(parseInvocation(words("--ssl-certfile ~/c.pem --ssl-keyfile ~/k.pem"), base));
  EXPECT_EQ(tls.certFile, home_.path() + "/c.pem");
  EXPECT_EQ(tls.keyFile, home_.path() + "/k.pem");
}

TEST_F(CommandLine, InstallAlwaysServesHttp) {
  // Whether stdio is left unsaid, given after the subcommand or given before it, install turns the
  // transport to HTTP. The other values checked are the defaults.
  for (const char* args : {"install", "install --transport stdio", "--transport stdio install"}) {
    SCOPED_TRACE(args);
    auto invocation = parseInvocation(words(args), ServerConfig{});
    ASSERT_TRUE(std::holds_alternative<Invocation::Install>(invocation.outcome));
    const auto& config = serveConfig(invocation);
    EXPECT_EQ(config.transport, TransportKind::http);
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 8000);
    EXPECT_EQ(config.endpoint, "/mcp");
  }
}

TEST_F(CommandLine, ValidateSettings) {
  std::string cert = write("cert.pem", "c");
  std::string key = write("key.pem", "k");
  ServerConfig config;
  config.host = "0.0.0.0";
  // The host is already an open one here, so this shows that the bind rule waits for the HTTP
  // transport.
  EXPECT_EQ(validateSettings(config), std::nullopt) << "stdio checks nothing";

  config.transport = TransportKind::http;
  EXPECT_TRUE(validateSettings(config)->starts_with("Refusing to bind 0.0.0.0 without --auth-key."));
  config.authKey = "";
  EXPECT_TRUE(validateSettings(config)->starts_with("Refusing to bind 0.0.0.0")) << "an empty key is no key";
  config.authKey = "k";
  EXPECT_EQ(validateSettings(config), std::nullopt);
  // Drops the key again, so that the override flag alone has to satisfy the check.
  config.authKey.reset();
  config.allowInsecureRemote = true;
  EXPECT_EQ(validateSettings(config), std::nullopt);

  // These four spellings count as local and need neither a key nor the override flag.
  for (const char* loopback : {"127.0.0.1", "localhost", "::1", "[::1]"}) {
    ServerConfig local;
    local.transport = TransportKind::http;
    local.host = loopback;
    EXPECT_EQ(validateSettings(local), std::nullopt) << loopback;
  }
  // Hosts are matched by exact text, without resolving, case folding or address parsing:
  // "LOCALHOST" and the long form of ::1 are treated as remote, and so is an empty host. The
  // strict side is the safe one, since a wrong guess would open the port.
  for (const char* remote : {"127.0.0.2", "LOCALHOST", "0:0:0:0:0:0:0:1", ""}) {
    ServerConfig open;
    open.transport = TransportKind::http;
    open.host = remote;
    EXPECT_TRUE(validateSettings(open).has_value()) << remote;
  }

  // The host keeps its local default, so the bind rule passes and the check gets as far as the
  // files.
  ServerConfig tls;
  tls.transport = TransportKind::http;
  tls.certFile = cert;
  tls.keyFile = home_.file("missing.pem");
  EXPECT_EQ(validateSettings(tls), "No such file: " + home_.file("missing.pem"));
  tls.keyFile = key;
  EXPECT_EQ(validateSettings(tls), std::nullopt);
  // cert.pem does exist in the home folder, but the tilde is expanded in parseInvocation, not
  // here. A config that did not come through the parser needs full paths.
  tls.certFile = "~/cert.pem";
  EXPECT_EQ(validateSettings(tls), "No such file: ~/cert.pem") << "taken literally";
}

TEST_F(CommandLine, ConfigFileReplacesTheBase) {
  ServerConfig base;
  base.port = 1234;
  base.host = "::1";
  // Names no host, so that the check below can tell the default from the base's "::1".
  write("alt.json", R"({"server": {"port": 9100, "auth_key": "file"}, "capabilities": {"audio": true}})");

  auto config = serveConfig(parseInvocation(words("--config ~/alt.json"), base));
  EXPECT_EQ(config.port, 9100);
  EXPECT_EQ(config.host, "127.0.0.1") << "nothing of the base survives";
  EXPECT_TRUE(config.policy.audioEnabled);
  EXPECT_EQ(config.source, home_.path() + "/alt.json");
  // The file is protected; its folder, the home folder, is not, or no file
  // could be used at all.
  const auto& protectedPaths = config.policy.protectedPaths;
  EXPECT_NE(std::find(protectedPaths.begin(), protectedPaths.end(), home_.path() + "/alt.json"), protectedPaths.end());
  EXPECT_EQ(std::find(protectedPaths.begin(), protectedPaths.end(), home_.path()), protectedPaths.end());

  // The file goes first, so the other options win wherever they stand.
  auto over = serveConfig(parseInvocation(words("--port 9000 --auth-key cli --config ~/alt.json"), base));
  // The file says 9100 and "file"; the options stand before --config and still win.
  EXPECT_EQ(over.port, 9000);
  EXPECT_EQ(over.authKey, "cli");

  // Only the first is the file; a second is an argument no option takes.
  EXPECT_EQ(failureOf(parseInvocation(words("--config ~/alt.json --config ~/alt.json"), base)),
            "Unknown argument \"--config\". Run with --help for the list.");
  EXPECT_EQ(failureOf(parseInvocation(words("--config ~/none.json"), base)),
            "Could not read config file at " + home_.path() + "/none.json.");
  // A bare tilde expands to the home folder itself, and a folder cannot be read as a config file.
  // The message shows the expanded path.
  EXPECT_EQ(failureOf(parseInvocation(words("--config ~"), base)),
            "Could not read config file at " + home_.path() + ".");
}

// A file that can be read but not parsed leads to a warning and the defaults, unlike a missing
// file, which makes the parse fail.
TEST_F(CommandLine, ConfigFileThatIsNotJsonServesTheDefaults) {
  std::string path = write("bad.json", "{nope");
  ServerConfig base;
  base.port = 1234;
  // The warning is printed during the parse, so capturing has to start before it and end right
  // after.
  CaptureStderr();
  auto invocation = parseInvocation({"--config", path}, base);
  std::string warnings = GetCapturedStderr();
  EXPECT_TRUE(warnings.starts_with("nurlo: Ignoring " + path + ": it is not valid JSON (")) << warnings;
  auto config = serveConfig(invocation);
  // 8000 is the default, not the base's 1234: the base is discarded even though the file gave
  // nothing to replace it. The source likewise says "defaults" and not the file's path.
  EXPECT_EQ(config.port, 8000);
  EXPECT_EQ(config.source, "defaults");
}

TEST_F(CommandLine, PrecedenceOfTheLayers) {
  // The bearer key is one setting every layer can give.
  write("keys.json", R"({"server": {"auth_key": "file"}})");
  // Runs one parse with the given layers on top of keys.json; a null environmentKey leaves the
  // variable unset.
  auto keyWith = [&](const char* environmentKey, const std::vector<std::string>& extra) {
    if (environmentKey) ::setenv("QORVEL_AUTH_KEY", environmentKey, 1);
    std::vector<std::string> args{"--config", home_.file("keys.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    auto invocation = parseInvocation(args, ServerConfig{});
    ::unsetenv("QORVEL_AUTH_KEY");
    // The variable is cleared before returning so it cannot leak into the next call. The key is
    // returned by value, since the invocation it belongs to ends here.
    return serveConfig(invocation).authKey;
  };
  // Each line adds one layer to the one before, and the newest layer wins: file, then environment,
  // then option.
  EXPECT_EQ(keyWith(nullptr, {}), "file");
  EXPECT_EQ(keyWith("env", {}), "env");
  EXPECT_EQ(keyWith("env", {"--auth-key", "cli"}), "cli");
}

// Pins the help text by its line breaks, its size in bytes and a few passages, so an edit to the
// text means updating these figures for both platforms. The dash in the first line takes three
// bytes in UTF-8 and counts as three.
TEST(Usage, IsTheExactText) {
  const std::string& text = usage();
  // The text ends without a line break, so 26 breaks make 27 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 26);
  // The help says what it controls where it runs.
#if defined(__APPLE__)
  EXPECT_EQ(text.size(), 1557u);
  EXPECT_TRUE(text.starts_with("nurlo 0.3.0 \u2014 an MCP server that controls your Mac.\n\nUSAGE\n"));
  EXPECT_NE(text.find("a launchd agent that runs at login.\n"), std::string::npos);
#else
  EXPECT_EQ(text.size(), 1629u);
  EXPECT_TRUE(text.starts_with("nurlo 0.3.0 \u2014 an MCP server that controls a desktop; on this system, the "
                               "simulated one of docs/platform.md.\n\nUSAGE\n"));
  EXPECT_NE(text.find("a launchd agent that runs at login (macOS).\n"), std::string::npos);
#endif
  EXPECT_TRUE(text.ends_with("See docs/SECURITY.md and docs/CONFIGURATION.md."));
}

}  // namespace
}  // namespace nurlo

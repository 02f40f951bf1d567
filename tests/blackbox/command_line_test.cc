// The command line as a user meets it: exit statuses, the exact texts, and
// which configuration a served process ends up with.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/command_line.h"
#include "testing/http_test_client.h"
#include "testing/http_worker_process.h"
#include "testing/nurlo_process.h"
#include "testing/test_certificate.h"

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
      {{"--transport", "http", "--ip-allowlist", "127.0.0.l"},
       "\"127.0.0.l\" in --ip-allowlist is not an IP address or network. Give addresses such as 127.0.0.1 or ::1, "
       "or networks such as 10.0.0.0/8, separated by commas."},
      {{"--ip-allowlist", "::1, 10.0.0.0/33"},
       "\"10.0.0.0/33\" in --ip-allowlist is not an IP address or network. Give addresses such as 127.0.0.1 or "
       "::1, or networks such as 10.0.0.0/8, separated by commas."},
      {{"--ip-allowlist", "10.0.0.1/-0"},
       "\"10.0.0.1/-0\" in --ip-allowlist is not an IP address or network. Give addresses such as 127.0.0.1 or "
       "::1, or networks such as 10.0.0.0/8, separated by commas."},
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

// The file --config names is read before any other option is looked at, and
// only the first: a second "--config" is an argument no option takes, met in
// its turn among the others. The file is named as it was given, a leading "~"
// alone expanded, in what is said of it.
TEST(CommandLineProcess, TheConfigFileIsReadFirstOnceAndNamedAsGiven) {
  testing::TempDir home;
  testing::TempDir here;
  writeFile(here.file("a.json"), "{}");
  writeFile(here.file("b.json"), "{}");
  writeFile(here.file("g.json"), R"({"tools": {"exclude": ["Shell"]}})");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // a line of stderr, without "nurlo: "
  };
  const std::string second = "Unknown argument \"--config\". Run with --help for the list.";
  const Case cases[] = {
      {{"--config", "a.json", "--config", "b.json"}, 2, second},
      {{"--config", "a.json", "--config"}, 2, second},
      {{"--config", "a.json", "--config", "b.json", "--bogus"}, 2, second},
      {{"--config", "a.json", "--port", "0", "--config", "b.json"}, 2, "--port needs a number between 1 and 65535."},
      {{"--config", "missing.json", "--config", "b.json"}, 2, "Could not read config file at missing.json."},
      {{"--config", "missing.json"}, 2, "Could not read config file at missing.json."},
      {{"--config", "./missing.json"}, 2, "Could not read config file at ./missing.json."},
      {{"--config", "~/missing.json"}, 2, "Could not read config file at " + home.file("missing.json") + "."},
      {{"--config", "g.json"}, 0, "Excluding Shell (from g.json)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto result = runNurlo({.args = c.args, .home = home.path(), .workingDirectory = here.path()});
    EXPECT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, c.status);
    if (c.status == 2) {
      EXPECT_EQ(result.err, "nurlo: " + c.said + "\n");
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_NE(result.err.find("nurlo: " + c.said + "\n"), std::string::npos) << result.err;
    }
  }
}

// An --ip-allowlist that names nothing is an empty list, as the file's empty
// one is: it restricts nothing, which is said, and the server serves.
TEST(CommandLineProcess, AnEmptyAllowlistServesEveryAddress) {
  for (const std::string& list : {std::string(), std::string(" , "), std::string(",\t,")}) {
    SCOPED_TRACE("\"" + list + "\"");
    testing::HTTPWorkerProcess worker({"--ip-allowlist", list});
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    testing::HTTPTestClient client("127.0.0.1", worker.port());
    ASSERT_TRUE(client.connected());
    EXPECT_NE(worker.initialize(client), "") << "refused";
    const std::string err = worker.process().stderrText();
    EXPECT_NE(err.find("nurlo: --ip-allowlist is empty, so it restricts nothing: every address may connect.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("(allowlist:"), std::string::npos) << err;
  }
}

// A TLS file that is not there is a mistake in the command line like any
// other: its path alone, status 2, nothing served.
TEST(CommandLineProcess, AMissingTLSFileIsAUsageError) {
  testing::TempDir folder;
  writeFile(folder.file("cert.pem"), "c\n");
  const std::string missing = folder.file("missing.pem");
  const std::vector<std::string> pairs[] = {
      {"--ssl-certfile", missing, "--ssl-keyfile", folder.file("cert.pem")},
      {"--ssl-certfile", folder.file("cert.pem"), "--ssl-keyfile", missing},
  };
  for (const auto& tls : pairs) {
    SCOPED_TRACE(tls[1] == missing ? "certificate" : "key");
    std::vector<std::string> args = {"--transport", "http", "--port", std::to_string(testing::freeLocalPort())};
    args.insert(args.end(), tls.begin(), tls.end());
    auto result = runNurlo({.args = args});
    EXPECT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, 2);
    EXPECT_EQ(result.err, "nurlo: No such file: " + missing + "\n");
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
    // The first lines say what is true where it runs, at different lengths.
#if defined(__APPLE__)
    EXPECT_EQ(result.out.size(), 1558u);
#else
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
// and the server still serves: read as the default file and through
// --config alike.
TEST(CommandLineProcess, ConfigurationMistakesAreWarnedAboutAsWhatTheyAre) {
  testing::TempDir home;
  struct Case {
    std::string contents;  // of the configuration file; none when empty
    std::map<std::string, std::string> env;
    std::string warning;   // a whole line of stderr, without "nurlo: "
    std::string absent;    // never on stderr
  };
  const std::string modes = R"(Use "prompt", "deny" or "allow".)";
  const auto cases = [&](const std::string& file) -> std::vector<Case> {
    return {
        {"", {{"QORVEL_CONFIRM", "always"}}, R"(Ignoring QORVEL_CONFIRM="always". )" + modes, "Excluding"},
        {R"({"policy": {"confirmation": "Allow"}})", {}, R"(Ignoring unknown confirmation mode "Allow". )" + modes,
         "Excluding"},
        // The product's name where the settings' prefix belongs, and a switch
        // word that is neither on nor off: each said, never passed over.
        {"", {{"NURLO_CONFIRM", "deny"}}, "Ignoring NURLO_CONFIRM: this setting is spelled QORVEL_CONFIRM.",
         "Excluding"},
        {"", {{"NURLO_SHELL", "1"}}, "Ignoring NURLO_SHELL: this setting is spelled QORVEL_SHELL.", "Excluding"},
        // A QORVEL_ name that is none of the settings: what does its job is
        // named where something does. One nurlo reads goes unmentioned.
        {"", {{"QORVEL_PORT", "9000"}, {"QORVEL_HUMAN", "0"}},
         R"(Ignoring QORVEL_PORT: nurlo reads no variable of that name. Use --port, or "server"."port" in the )"
         "configuration file.",
         "QORVEL_HUMAN"},
        {"", {{"QORVEL_TRANSPORT", "http"}},
         R"(Ignoring QORVEL_TRANSPORT: nurlo reads no variable of that name. Use --transport, or "server"."transport" )"
         "in the configuration file.",
         "Excluding"},
        {"", {{"QORVEL_AUTHKEY", "secret"}},
         "Ignoring QORVEL_AUTHKEY: nurlo reads no variable of that name. Use QORVEL_AUTH_KEY.", "secret"},
        {"", {{"QORVEL_SHEL", "1"}}, "Ignoring QORVEL_SHEL: nurlo reads no variable of that name. Use QORVEL_SHELL.",
         "Excluding"},
        // Two letters swapped: pointed to the setting, and not taken for it.
        {"", {{"QORVEL_CONFRIM", "allow"}},
         "Ignoring QORVEL_CONFRIM: nurlo reads no variable of that name. Use QORVEL_CONFIRM.",
         "Confirmation mode is allow"},
        {"", {{"QORVEL_SSL_CERT", "cert.pem"}},
         "Ignoring QORVEL_SSL_CERT: nurlo reads no variable of that name. Use QORVEL_SSL_CERTFILE.", "cert.pem"},
        // Those read under the product's prefix are named by it.
        {"", {{"QORVEL_SCENE", "scene.json"}},
         "Ignoring QORVEL_SCENE: nurlo reads no variable of that name. Use NURLO_SCENE.", "Excluding"},
        {"", {{"QORVEL_ASSISTANT_ENDPOINT", "http://127.0.0.1:11434"}},
         "Ignoring QORVEL_ASSISTANT_ENDPOINT: nurlo reads no variable of that name. Use NURLO_ASSISTANT_ENDPOINT.",
         "Excluding"},
        {"", {{"QORVEL_ASSISTANT_MODEL", "llama3.2:3b"}},
         "Ignoring QORVEL_ASSISTANT_MODEL: nurlo reads no variable of that name. Use NURLO_ASSISTANT_MODEL.",
         "Excluding"},
        {"", {{"QORVEL_DEBUG", "1"}}, "Ignoring QORVEL_DEBUG: nurlo reads no variable of that name.",
         "QORVEL_DEBUG: nurlo reads no variable of that name. Use"},
        // Advice that would change nothing is not given, nor where the
        // exclusion comes from twice.
        {R"({"tools": {"exclude": ["Shell"]}})", {},
         "Excluding Shell (from " + file + ").\nnurlo: Shell is disabled, and excluded: QORVEL_SHELL=1 would not "
         "advertise it.\n",
         "Set QORVEL_SHELL=1"},
        // An endpoint a stdio server does not serve.
        {R"({"server": {"endpoint": "mcp"}})", {}, "Shell is disabled.", "names no path"},
        // Its advice is the one line: no second one on how to switch it on.
        {"", {{"QORVEL_SHELL", "2"}}, R"(Reading QORVEL_SHELL="2" as off. Use 1, true, on or yes for on.)",
         "Shell is disabled"},
        {"", {{"QORVEL_SHELL", "enabled"}},
         R"(Reading QORVEL_SHELL="enabled" as off. Use 1, true, on or yes for on.)", "Excluding"},
        // The pointer's switch is off only for a word for off.
        {"", {{"QORVEL_HUMAN", "maybe"}}, R"(Reading QORVEL_HUMAN="maybe" as on. Use 0, false, off or no for off.)",
         "Excluding"},
        // An empty list restricts nothing, as leaving it out does: said, as
        // someone who wrote one may have meant to refuse everyone.
        {R"({"server": {"ip_allowlist": []}})", {},
         R"("server"."ip_allowlist" in )" + file + " is empty, so it restricts nothing: every address may connect.",
         "every connection"},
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
        {"", {{"QORVEL_IP_ALLOWLIST", "999.1.1.1, ::1"}},
         R"(Ignoring "999.1.1.1" in QORVEL_IP_ALLOWLIST: it is not an IP address or network (such as 127.0.0.1 or )"
         "10.0.0.0/8).",
         "every connection"},
        {"", {{"QORVEL_IP_ALLOWLIST", "foo"}},
         "QORVEL_IP_ALLOWLIST names no IP address or network, so every connection will be refused.", "Excluding"},
        {R"({"server": {"ip_allowlist": ["10.0.0.0/8", "10.0.0.0/x"]}})", {},
         R"(Ignoring "10.0.0.0/x" in "server"."ip_allowlist" in )" + file +
             ": it is not an IP address or network (such as 127.0.0.1 or 10.0.0.0/8).",
         "every connection"},
        {"", {{"QORVEL_CONFIG", home.file("none.json")}},
         "Could not read the config file " + home.file("none.json") +
             " named by QORVEL_CONFIG, so none of its settings apply. Fix the path or unset QORVEL_CONFIG.",
         "Excluding"},
        // The clamps keep the server running and say what the number became.
        {R"({"policy": {"max_actions_per_session": -5}})", {},
         R"("policy"."max_actions_per_session" in )" + file +
             " is -5, below 0: it is taken as 0, so -5 means no limit on actions. Give a number above 0 for a limit.",
         "Excluding"},
        {R"({"policy": {"confirmation_timeout": 0}})", {},
         R"("policy"."confirmation_timeout" in )" + file +
             " is 0, outside 1 to 300 seconds: it is taken as 1 second.",
         "Excluding"},
        {R"({"policy": {"capture_idle_gap": 1, "confirmation_timeout": 300}})", {},
         R"("policy"."capture_idle_gap" in )" + file + " is 1, outside 5 to 3600 seconds: it is taken as 5 seconds.",
         "confirmation_timeout"},
    };
  };
  const std::string defaultFile = home.file(".nurlo/config.json");
  const std::string altFile = home.file("alt.json");
  for (bool throughOption : {false, true}) {
    const std::string file = throughOption ? altFile : defaultFile;
    for (const auto& c : cases(file)) {
      SCOPED_TRACE(c.warning);
      std::filesystem::remove(defaultFile);
      std::filesystem::remove(altFile);
      // A mistake in the environment is said once through --config too.
      if (!c.contents.empty() || throughOption) writeFile(file, c.contents.empty() ? "{}" : c.contents);
      std::vector<std::string> args;
      if (throughOption) args = {"--config", altFile};
      auto result = runNurlo({.args = args, .env = c.env, .home = home.path()});
      EXPECT_EQ(result.status.code, 0);
      const std::string line = "nurlo: " + c.warning;
      EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find(line), result.err.rfind(line)) << "said once: " << result.err;
      EXPECT_EQ(result.err.find(c.absent), std::string::npos) << result.err;
    }
  }
}

// The endpoint an HTTP server serves names no path when the file or the
// command line gave one without a "/" first, or with what no request's path
// holds: said once, naming what gave it, with what to write. One the command
// line replaced is not served, and is not warned about. Its control
// characters are shown escaped, never sent to the terminal as they are.
TEST(CommandLineProcess, AnEndpointServedThatNamesNoPathIsWarnedAbout) {
  testing::TempDir folder;
  const std::string file = folder.file("config.json");
  const std::string inFile = R"("server"."endpoint" in )" + file;
  const std::string noSlash = R"(does not begin with "/")";
  const std::string badCharacter =
      R"(holds a blank, a control character, a character beyond ASCII, "?" or "#", as no request's path does)";
  struct Case {
    std::string endpoint;  // in the file
    std::vector<std::string> args;
    std::string advice;  // none is given when empty
    std::string setBy;
    std::string shown;
    std::string why;
  };
  const Case cases[] = {
      {"mcp", {}, "/mcp", inFile, "mcp", noSlash},
      {" /mcp ", {}, "/mcp", inFile, " /mcp ", noSlash},
      {"", {}, "/mcp", inFile, "", noSlash},
      {"mcp", {"--endpoint", "/mcp"}, ""},
      {"mcp", {"--endpoint", "api"}, ""},
      {"/mcp", {"--endpoint", "mcp "}, "/mcp", "--endpoint", "/mcp ", badCharacter},
      {"/mcp", {"--endpoint", "?"}, "/mcp", "--endpoint", "/?", badCharacter},
      {"/mcp", {"--endpoint", "a b"}, "/a%20b", "--endpoint", "/a b", badCharacter},
      {"/mcp\x1b]0;owned\x07\n", {}, "/mcp]0;owned", inFile, "/mcp\\x1B]0;owned\\x07\\n", badCharacter},
      // The advice names the same path as a client sends it, not a shorter one.
      {"/mc\xc3\xa9", {}, "/mc%C3%A9", inFile, "/mc\\xC3\\xA9", badCharacter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.endpoint + "\" " + (c.args.empty() ? "" : c.args.back()));
    writeFile(file, nlohmann::json{{"server", {{"endpoint", c.endpoint}}}}.dump());
    std::vector<std::string> args = {"--config", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testing::HTTPWorkerProcess worker(args);
    ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
    const std::string err = worker.process().stderrText();
    if (c.advice.empty()) {
      EXPECT_EQ(err.find("names no path"), std::string::npos) << err;
      continue;
    }
    const std::string line = "nurlo: " + c.setBy + " is \"" + c.shown + "\", which names no path, as it " + c.why +
                             ": no request can reach it. Write \"" + c.advice + "\".\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find("names no path"), err.rfind("names no path")) << "said once: " << err;
  }
}

// A server that starts while the emergency stop is on says so once, with
// what resets it: only the app does, and a bare display has no menu bar, while
// the chord only trips it. One started without it says nothing of it.
TEST(CommandLineProcess, AServerStartedWhileTheStopIsOnSaysSo) {
  const std::string line =
      "nurlo: Emergency stop is ON: every tool call is refused until you reset it in the Nurlo app, with Start on "
      "its Live tab or Reset Emergency Stop in its tray menu. Neither MCP tools nor the keyboard shortcut can clear "
      "it.\n";
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    testing::TempDir home;
    if (on) writeFile(home.file(".nurlo/runtime/emergency-stop"), "2026-01-01T00:00:00Z\n");
    auto result = runNurlo({.home = home.path()});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_EQ(result.err.find(line) != std::string::npos, on) << result.err;
    EXPECT_EQ(result.err.find("Emergency stop is ON"), result.err.rfind("Emergency stop is ON")) << result.err;
  }
}

// Options only HTTP reads, given to a stdio server, are named as ignored.
TEST(CommandLineProcess, HTTPOptionsGivenToStdioAreSaidToBeIgnored) {
  testing::TempDir folder;
  writeFile(folder.file("cert.pem"), "c\n");
  writeFile(folder.file("key.pem"), "k\n");
  const std::string advice = "only to HTTP, and this server speaks stdio. Add --transport http to serve HTTP.";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--port", "8001"}, "Ignoring --port: it applies " + advice},
      {{"--host", "::1"}, "Ignoring --host: it applies " + advice},
      {{"--auth-key", "k"}, "Ignoring --auth-key: it applies " + advice},
      {{"--ip-allowlist", "::1"}, "Ignoring --ip-allowlist: it applies " + advice},
      {{"--ssl-certfile", folder.file("cert.pem"), "--ssl-keyfile", folder.file("key.pem")},
       "Ignoring --ssl-certfile, --ssl-keyfile: they apply " + advice},
      {{"--port", "8001", "--transport", "stdio", "--port", "8002"}, "Ignoring --port: it applies " + advice},
  };
  for (const auto& [args, warning] : cases) {
    SCOPED_TRACE(args.front());
    auto result = runNurlo({.args = args});
    EXPECT_EQ(result.status.code, 0);
    EXPECT_NE(result.err.find("nurlo: " + warning + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Ignoring --"), result.err.rfind("Ignoring --")) << "one line: " << result.err;
  }
}

// What keeps HTTP from serving comes first and names the option to change;
// nothing is said about how it would have served.
TEST(CommandLineProcess, WhatKeepsHTTPFromServingIsSaidFirst) {
  testing::TempDir folder;
  writeFile(folder.file("cert.pem"), "not a certificate\n");
  writeFile(folder.file("key.pem"), "not a key\n");
  testing::TempDir real;
  const auto pair = testing::writeSelfSignedCertificate(real.path());
  testing::TempDir another;
  const auto other = testing::writeSelfSignedCertificate(another.path());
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
      // No port would help a host that names no address.
      {{"--transport", "http", "--host", "no-such-host.invalid", "--auth-key", "k"},
       {"server error, exiting: cannot resolve no-such-host.invalid: ",
        ". The host no-such-host.invalid cannot be resolved: give --host an address of this machine, or a name "
        "that resolves to one.\n"}},
      {{"--transport", "http", "--port", std::to_string(testing::freeLocalPort()), "--ssl-certfile",
        folder.file("cert.pem"), "--ssl-keyfile", folder.file("key.pem")},
       {"server error, exiting: cannot read a PEM certificate chain from " + folder.file("cert.pem") +
            " (the --ssl-certfile). Give a readable PEM certificate chain and its private key with --ssl-certfile "
            "and --ssl-keyfile.\n"}},
      // The pair the wrong way round is named as such, in words, not the
      // library's codes.
      {{"--transport", "http", "--port", std::to_string(testing::freeLocalPort()), "--ssl-certfile",
        pair.keyFile, "--ssl-keyfile", pair.certFile},
       {"server error, exiting: cannot read a PEM certificate chain from " + pair.keyFile +
            " (the --ssl-certfile). It looks like the two are the wrong way round: --ssl-certfile takes the "
            "certificate, --ssl-keyfile the private key. Give",
        "--ssl-keyfile.\n"}},
      // A key that reads well but is another certificate's is said to be so.
      {{"--transport", "http", "--port", std::to_string(testing::freeLocalPort()), "--ssl-certfile",
        pair.certFile, "--ssl-keyfile", other.keyFile},
       {"server error, exiting: the private key in " + other.keyFile + " does not belong to the certificate in " +
        pair.certFile}},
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

// The Listening line names the allow-list entries in force, never one a
// warning just said was ignored.
TEST(CommandLineProcess, TheListeningLineNamesOnlyTheAllowlistInForce) {
  struct Case {
    std::string file;
    std::map<std::string, std::string> env;
    std::string allowlist;
  };
  const Case cases[] = {
      {R"({"server": {"ip_allowlist": ["nonsense"]}})", {}, " (allowlist: none, so every connection is refused)"},
      {"{}", {{"QORVEL_IP_ALLOWLIST", "foo, bar"}}, " (allowlist: none, so every connection is refused)"},
      {R"({"server": {"ip_allowlist": ["10.0.0.0/x", "::1", "127.0.0.1"]}})", {}, " (allowlist: ::1, 127.0.0.1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir home;
    writeFile(home.file(".nurlo/config.json"), c.file);
    const std::string port = std::to_string(testing::freeLocalPort());
    NurloProcess process({.args = {"--transport", "http", "--port", port}, .env = c.env, .home = home.path()});
    const std::string line = "nurlo: Listening on http://127.0.0.1:" + port + "/mcp (no auth key)" + c.allowlist + "\n";
    EXPECT_TRUE(process.waitForStderr(line, std::chrono::seconds(60))) << process.stderrText();
  }
}

// The configuration file docs/CONFIGURATION.md shows, copied as it stands,
// leaves the workers clients start serving them over stdio.
TEST(CommandLineProcess, TheDocumentedConfigurationFileServesAStdioClient) {
  std::ifstream document(std::string(testing::testSourceDir()) + "/../docs/CONFIGURATION.md");
  const std::string text((std::istreambuf_iterator<char>(document)), std::istreambuf_iterator<char>());
  const size_t begin = text.find("```json\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = text.find("```", begin + 8);
  ASSERT_NE(end, std::string::npos);
  const std::string example = text.substr(begin + 8, end - begin - 8);
  ASSERT_TRUE(nlohmann::json::accept(example)) << example;

  testing::TempDir home;
  writeFile(home.file(".nurlo/config.json"), example);
  NurloProcess worker({.home = home.path()});
  nlohmann::json answer;
  try {
    answer = worker.request("initialize", testing::initializeParams());
  } catch (const std::exception& failure) {
    FAIL() << failure.what();
  }
  EXPECT_EQ(answer["result"]["serverInfo"]["name"], "nurlo") << worker.stderrText();
}

// run.sh serves HTTP whatever options it is given, unless one names the
// transport. It runs here from a copy of the scripts, with the set-up and
// build steps stubbed and the built nurlo standing in for the release one.
TEST(RunScript, ServesHTTPUnlessATransportIsGiven) {
  testing::TempDir tree;
  namespace fs = std::filesystem;
  fs::create_directories(tree.file("scripts"));
  fs::copy_file(std::string(testing::testSourceDir()) + "/../scripts/run.sh", tree.file("scripts/run.sh"));
  // The stubs say what set-up and building say on a fresh clone, on their
  // standard output.
  const std::pair<const char*, const char*> stubs[] = {
      {"scripts/setup.sh", "echo 'Reading package lists...'; echo 'Setting up cmake (3.25.1-1) ...'"},
      {"stubs/cmake", "echo '[0/2] Re-checking globbed directories...'; echo 'ninja: no work to do.'"},
      {"stubs/dpkg-query", "echo 'install ok installed'"},
  };
  for (const auto& [path, says] : stubs) {
    writeFile(tree.file(path), std::string("#!/bin/sh\n") + says + "\nexit 0\n");
    fs::permissions(tree.file(path), fs::perms::owner_all);
  }
  fs::create_directories(tree.file("build/release"));
  fs::create_symlink(testing::nurloBinary(), tree.file("build/release/nurlo"));
  const std::string path = tree.file("stubs") + ":" + std::getenv("PATH");

  const int port = testing::freeLocalPort();
  NurloProcess http({.args = {"--port", std::to_string(port)},
                     .env = {{"PATH", path}},
                     .binary = tree.file("scripts/run.sh")});
  ASSERT_TRUE(http.waitForStderr("Listening on http://127.0.0.1:" + std::to_string(port) + "/mcp"))
      << http.stderrText();
  testing::HTTPTestClient client("127.0.0.1", port);
  const nlohmann::json initialize{
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", testing::initializeParams()}};
  auto response = client.exchange({"POST", "/mcp", testing::mcpPostHeaders(port), initialize.dump()});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);

  // Over stdio, standard output carries the server's messages alone: the
  // first line a client reads is the answer to its initialize.
  NurloProcess stdio({.args = {"--transport", "stdio"}, .env = {{"PATH", path}}, .binary = tree.file("scripts/run.sh")});
  stdio.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", testing::initializeParams()}});
  const auto first = stdio.readLine(std::chrono::seconds(60));
  ASSERT_TRUE(first) << stdio.stderrText();
  ASSERT_TRUE(nlohmann::json::accept(*first)) << "standard output began with: " << *first;
  EXPECT_EQ(nlohmann::json::parse(*first)["result"]["serverInfo"]["name"], "nurlo");
  EXPECT_TRUE(stdio.waitForStderr("ninja: no work to do.")) << "the build's output is kept";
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

/*
 * Feeds ServerConfig::parse JSON texts and sets of environment variables, then checks both the
 * resulting configuration and what was written to stderr. Nearly every test goes through one
 * helper that captures stderr, so silence can be demanded as strictly as a warning. Together the
 * tests fix which source wins: the built-in default, over it the file, over that a non-empty
 * environment variable. A value of the wrong type discards the whole file, while a well-typed
 * value that is not acceptable costs only its own setting. Variables are passed in as an argument
 * and not set in the process, apart from HOME, which the path test changes and puts back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "config/endpoint_words.h"
#include "config/server_config.h"
#include "security/app_identity.h"
#include "security/path_canonicalization.h"
#include "testing/deep_json.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// parse() is given the file's text separately, so this path is only a label: it appears in
// warnings and in config.source, and no test creates a file there.
const std::string kPath = "/cfg/config.json";

// Parses with stderr captured; returns the configuration and what was warned.
std::pair<ServerConfig, std::string> parseCapturing(const std::optional<std::string>& file,
                                                    const Environment& environment = {}) {
  // The capture must start before parse() and is ended by reading it. GoogleTest allows one stderr
  // capture at a time, so this helper cannot be called inside another capture.
  CaptureStderr();
  ServerConfig config = ServerConfig::parse(file, kPath, environment);
  return {config, GetCapturedStderr()};
}

// std::nullopt stands for a file that is not there. An empty text is a different case: it counts
// as invalid JSON and draws a warning.
TEST(ServerConfigParse, NoFileAndNoEnvironmentGivesTheDefaults) {
  auto [config, warnings] = parseCapturing(std::nullopt);
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.transport, TransportKind::stdio);
  EXPECT_EQ(config.host, "127.0.0.1");
  EXPECT_EQ(config.port, 8000);
  EXPECT_EQ(config.endpoint, "/mcp");
  EXPECT_FALSE(config.authKey);
  EXPECT_TRUE(config.ipAllowlist.empty());
  EXPECT_FALSE(config.certFile || config.keyFile);
  EXPECT_FALSE(config.policy.shellEnabled || config.policy.audioEnabled);
  EXPECT_TRUE(config.policy.screenshotsEnabled && config.policy.coordinateInputEnabled && config.policy.ocrEnabled);
  EXPECT_EQ(config.policy.confirmationTimeout, 60);
  EXPECT_EQ(config.policy.confirmationMode, ConfirmationMode::prompt);
  EXPECT_EQ(config.policy.maxActionsPerSession, 1000);
  EXPECT_TRUE(config.policy.captureWorkflows);
  EXPECT_EQ(config.policy.captureIdleGap, 60);
  EXPECT_FALSE(config.policy.compactReadText);
  EXPECT_TRUE(config.policy.autoAcceptCookies);
  EXPECT_EQ(config.policy.backgroundMode, BackgroundMode::prefer);
  EXPECT_EQ(config.policy.shellDenylist,
            (std::vector<std::string>{"rm", "dd", "mkfs", "diskutil", "launchctl", "sudo", "osascript"}));
  EXPECT_EQ(config.source, "defaults");
}

TEST(ServerConfigParse, AnEmptyObjectGivesTheDefaultsWithTheFileAsSource) {
  auto [config, warnings] = parseCapturing("{}");
  EXPECT_EQ(warnings, "");
  // Comparing whole configurations also covers fields that no single check names. Only source may
  // differ from a default-built object, so it is set by hand first.
  ServerConfig expected;
  expected.source = kPath;
  EXPECT_EQ(config, expected);
}

TEST(ServerConfigParse, AFileThatDoesNotDecodeIsIgnoredWhole) {
  // Each file has valid settings beside one fault; none of them may survive.
  // A file that parses is told apart from one that does not: its fault is a
  // value of the wrong type, named where it stands.
  const std::string deep = R"({"server": {"host": "0.0.0.0"}, "unknown": )" + testing::deepJson(300000) + "}";
  // The second member is the reason the warning must give, word for word. nullptr marks text that
  // is not valid JSON, where only the start and end of the message are fixed. The array holds
  // plain pointers, so the string behind deep.c_str() has to outlive it.
  const std::pair<const char*, const char*> files[] = {
      {R"({"server": {"host": "0.0.0.0", "port": "9000"}})",
       R"("server"."port" has the wrong type (it must be a whole number, not a string))"},
      {R"({"server": {"host": "0.0.0.0"}, "capabilities": {"shell": "true"}})",
       R"("capabilities"."shell" has the wrong type (it must be true or false, not a string))"},
      {R"({"server": {"host": "0.0.0.0"}, "tools": {"exclude": ["Click", 3]}})",
       R"("tools"."exclude"[1] has the wrong type (it must be a string, not a number))"},
      {R"({"server": {"host": "0.0.0.0"}, "policy": "strict"})",
       R"("policy" has the wrong type (it must be an object, not a string))"},
      {R"({"server": {"host": "0.0.0.0"}, "policy": {"max_actions_per_session": 1.5}})",
       R"("policy"."max_actions_per_session" has the wrong type (it must be a whole number, not a number with a )"
       R"(fraction))"},
      {R"({"server": {"host": "0.0.0.0"}, "policy": {"confirmation_timeout": "10"}})",
       R"("policy"."confirmation_timeout" has the wrong type (it must be a number, not a string))"},
      {R"({"server": {"host": "0.0.0.0", "port": 99999999999999999999}})",
       R"("server"."port" has the wrong type (it must be a whole number, not a number too large for one))"},
      {R"(["server"])", "the top level has the wrong type (it must be an object, not an array)"},
      // Refused unread, as is every text from outside nested this deep.
      {deep.c_str(), "it nests more than 128 levels deep"},
      // Numbers no double can hold.
      {R"({"server": {"host": "0.0.0.0"}, "policy": {"confirmation_timeout": 1e400}})", nullptr},
      {R"({"server": {"host": "0.0.0.0"}, "unknown": [-1E+400]})", nullptr},
      {R"({"server": {"host": "0.0.0.0"},})", nullptr},
      {"", nullptr},
      {"not json", nullptr},
  };
  for (const auto& [file, wrongType] : files) {
    SCOPED_TRACE(file);
    // Shell access is off by default, so finding it on afterwards can only come from this
    // variable. That shows that discarding the file does not discard the environment with it.
    auto [config, warnings] = parseCapturing(file, {{"QORVEL_SHELL", "1"}});
    if (wrongType) {
      EXPECT_EQ(warnings, "nurlo: Ignoring " + kPath + ": " + wrongType + ". Using safe defaults.\n");
    } else {
      EXPECT_TRUE(warnings.starts_with("nurlo: Ignoring " + kPath + ": it is not valid JSON (")) << warnings;
      EXPECT_TRUE(warnings.ends_with("). Using safe defaults.\n")) << warnings;
      // Whatever the reason in brackets says, the warning has to stay on a single line.
      EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
    }
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.source, "defaults");
    EXPECT_TRUE(config.policy.shellEnabled) << "the environment still applies";
  }
}

TEST(ServerConfigParse, TheDecodeMessageNamesTheFaultyKey) {
  auto [config, warnings] = parseCapturing(R"({"server": {"port": "9000"}})");
  // Looks only for the quoted key path, so this check holds even if the words around it change.
  EXPECT_NE(warnings.find(R"("server"."port")"), std::string::npos) << warnings;
}

// A null is treated as a missing key, not as a wrong type: the port stays 8000 and the denylist
// keeps its default entries. An empty list is different, as it does clear the denylist.
TEST(ServerConfigParse, NullAndUnknownKeysChangeNothing) {
  auto [config, warnings] =
      parseCapturing(R"({"server": {"port": null, "colour": 3}, "extra": [1], "policy": {"shell_denylist": null}})");
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.port, 8000);
  EXPECT_EQ(config.policy.shellDenylist, PolicySettings().shellDenylist);
}

TEST(ServerConfigParse, ServerSectionIsTakenAsWritten) {
  auto [config, warnings] = parseCapturing(R"({"server": {"transport": "http", "host": "0.0.0.0", "port": 9443,
      "endpoint": "api", "auth_key": "k", "ip_allowlist": ["10.0.0.0/8", " 1.2.3.4"],
      "ssl_certfile": "~/cert.pem", "ssl_keyfile": "key.pem"}})");
  // What no peer could match is named: the allow-list entry left out. The
  // endpoint is kept as written, for the server that serves it to judge.
  EXPECT_EQ(warnings, "nurlo: Ignoring \" 1.2.3.4\" in \"server\".\"ip_allowlist\" in " + kPath +
                          ": it is not an IP address or network (such as 127.0.0.1 or 10.0.0.0/8).\n");
  EXPECT_EQ(config.transport, TransportKind::http);
  EXPECT_EQ(config.host, "0.0.0.0");
  EXPECT_EQ(config.port, 9443);
  EXPECT_EQ(config.endpoint, "api");
  EXPECT_EQ(config.authKey, "k");
  EXPECT_EQ(config.ipAllowlist, (std::vector<std::string>{"10.0.0.0/8"}));
  // The "~" is still there: parsing does not expand certificate paths, unlike the allowed and
  // protected paths of the policy.
  EXPECT_EQ(config.certFile, "~/cert.pem");
  EXPECT_EQ(config.keyFile, "key.pem");
}

// An endpoint no request's path can be is said with what to write: the
// same with a "/" in front, once blanks around it are gone, and without what
// no path holds.
TEST(ServerConfigParse, AnEndpointThatNamesNoPathIsSaidWithWhatToWrite) {
  const std::string noSlash = "does not begin with \"/\"";
  const std::string badCharacter =
      "holds a blank, a control character, a character beyond ASCII, \"?\" or \"#\", as no request's path does";
  // The missing slash is looked for first, so "\tapi \n" is reported for that and not for its
  // blanks, and " /mcp" counts as lacking one because its first character is a blank. The advice
  // then depends on the character: "/a b" becomes "/a%20b", the two bytes of an accented letter
  // become %C3%A9, tab and DEL are dropped, and everything from "?" on is cut. When nothing useful
  // remains, as with "/?" or blanks alone, the advice is "/mcp".
  struct Case {
    std::string endpoint;
    // Empty for an endpoint that requests can reach, for which no warning may be returned.
    std::optional<std::string> advice;
    std::string why;
    // Rows give this only where the message shows escapes in place of the raw characters. It has
    // to stay below endpoint, since members are initialised in the order they are declared.
    std::string shown = endpoint;
  } cases[] = {
      {"/mcp", std::nullopt, ""}, {"/", std::nullopt, ""},  {"api", "/api", noSlash},      {" /mcp", "/mcp", noSlash},
      {"\tapi \n", "/api", noSlash, "\\tapi \\n"}, {"", "/mcp", noSlash},     {"  ", "/mcp", noSlash},
      {"/mcp ", "/mcp", badCharacter}, {"/a b", "/a%20b", badCharacter}, {"/mcp?x=1", "/mcp", badCharacter},
      {"/?", "/mcp", badCharacter},
      // Shown escaped, and beyond ASCII no path a client sends.
      {"/a\tb\x7f", "/ab", badCharacter, "/a\\tb\\x7F"}, {"/mc\xc3\xa9", "/mc%C3%A9", badCharacter, "/mc\\xC3\\xA9"},
  };
  for (const auto& [endpoint, advice, why, shown] : cases) {
    // The field is set directly, without parse(), because parse() keeps an unreachable endpoint
    // without a word and leaves the judgement to this later check.
    ServerConfig config;
    config.endpoint = endpoint;
    const auto warning = config.unreachableEndpoint(kPath);
    // An ASSERT, not an EXPECT: it ends the test on a mismatch, so the warning below is never read
    // from an empty optional.
    ASSERT_EQ(warning.has_value(), advice.has_value()) << endpoint;
    if (!advice) continue;
    // The two messages are worded differently but must agree on the endpoint as shown, the reason
    // and the advice, so a change to one of these has to reach both.
    EXPECT_EQ(*warning, R"("server"."endpoint" in )" + kPath + " is \"" + shown + "\", which names no path, as it " +
                            why + ": no request can reach it. Write \"" + *advice + "\".");
    // Where the app would show the address.
    EXPECT_EQ(EndpointWords::servingNoPath(endpoint, EndpointWords::keyIn(kPath)),
              "Serving no path: the endpoint \"" + shown + "\" " + why + ". Write \"" + *advice + R"(" as "server".)" +
                  R"("endpoint" in )" + kPath + ".");
  }
}

// "HTTP" is a string, so the file decodes and only this setting falls back to stdio. The host
// beside it still applies.
TEST(ServerConfigParse, AnUnknownTransportIsReportedAndTheRestApplies) {
  auto [config, warnings] = parseCapturing(R"({"server": {"transport": "HTTP", "host": "::1"}})");
  EXPECT_EQ(warnings, "nurlo: Ignoring unknown transport \"HTTP\" in " + kPath + ". Use stdio or http.\n");
  EXPECT_EQ(config.transport, TransportKind::stdio);
  EXPECT_EQ(config.host, "::1");
}

TEST(ServerConfigParse, APortNoSocketCanHaveIsReportedAndTheDefaultKept) {
  // The last two values catch narrowing before the range check. 65536 would become 0 in 16 bits,
  // and 4294975296 is 2^32 + 8000, so cut to 32 bits it would pass as port 8000. As 8000 is also
  // the default, only the expected warning can tell that case apart.
  for (int64_t port : {0LL, -1LL, 65536LL, 4294975296LL}) {
    SCOPED_TRACE(port);
    auto [config, warnings] =
        parseCapturing(R"({"server": {"host": "::1", "port": )" + std::to_string(port) + "}}");
    EXPECT_EQ(warnings, "nurlo: Ignoring port " + std::to_string(port) + " in " + kPath +
                            ". Use a number between 1 and 65535.\n");
    EXPECT_EQ(config.port, 8000);
    EXPECT_EQ(config.host, "::1");
  }
  // Both ends of the range are accepted, and without a warning.
  for (int64_t port : {1, 65535}) {
    auto [config, warnings] = parseCapturing(R"({"server": {"port": )" + std::to_string(port) + "}}");
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(config.port, port);
  }
}

TEST(ServerConfigParse, NumbersAreClampedAndSaySo) {
  auto [config, warnings] = parseCapturing(
      R"({"policy": {"confirmation_timeout": 0.2, "capture_idle_gap": 10000, "max_actions_per_session": -3}})");
  // Out-of-range numbers move to the nearest limit and do not fall back to the default: 0.2
  // becomes 1, not 60, and 10000 becomes 3600. For the action count, -3 becomes 0, which means no
  // limit.
  EXPECT_EQ(config.policy.confirmationTimeout, 1);
  EXPECT_EQ(config.policy.captureIdleGap, 3600);
  EXPECT_EQ(config.policy.maxActionsPerSession, 0);
  // The action limit is reported first although it stands last in the JSON, so the order of
  // warnings does not follow the file. The unit follows the number as well: "1 second" but "3600
  // seconds".
  EXPECT_EQ(warnings,
            "nurlo: \"policy\".\"max_actions_per_session\" in " + kPath +
                " is -3, below 0: it is taken as 0, so -3 means no limit on actions. Give a number above 0 for a "
                "limit.\n"
                "nurlo: \"policy\".\"confirmation_timeout\" in " + kPath +
                " is 0.2, outside 1 to 300 seconds: it is taken as 1 second.\n"
                "nurlo: \"policy\".\"capture_idle_gap\" in " + kPath +
                " is 10000, outside 5 to 3600 seconds: it is taken as 3600 seconds.\n");
  // The opposite end of each range: 900 comes down to 300, and 1 goes up to 5.
  auto [upper, _] = parseCapturing(R"({"policy": {"confirmation_timeout": 900, "capture_idle_gap": 1}})");
  EXPECT_EQ(upper.policy.confirmationTimeout, 300);
  EXPECT_EQ(upper.policy.captureIdleGap, 5);
  // The ends of the ranges, and 0 actions (no limit, as meant), say nothing.
  auto [edges, quiet] = parseCapturing(
      R"({"policy": {"confirmation_timeout": 300, "capture_idle_gap": 5, "max_actions_per_session": 0}})");
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(edges.policy.maxActionsPerSession, 0);
}

TEST(ServerConfigParse, ToolListsAndRules) {
  auto [config, warnings] = parseCapturing(
      R"({"tools": {"exclude": ["Click", "Type"], "allow": ["Shell", "Click"], "deny": ["Shell"]}})");
  // Exclusions are kept apart from the rules, so "Click" can be excluded here and still have an
  // allow rule below.
  EXPECT_EQ(config.excludedTools, (std::set<std::string>{"Click", "Type"}));
  // "Shell" is in both lists and ends up denied: deny wins over allow.
  EXPECT_EQ(config.policy.toolRules, (std::map<std::string, ToolRule>{{"Shell", ToolRule::deny},
                                                                       {"Click", ToolRule::allow}}));
}

TEST(ServerConfigParse, BuiltInProtectionsCannotBeRemoved) {
  auto [config, warnings] = parseCapturing(
      R"({"policy": {"protected_apps": [], "allowed_paths": [], "shell_denylist": [], "protected_paths": []}})");
  // Entries from the file are added to the built-in protected apps and paths, so an empty list
  // takes nothing away. The allowed paths and the shell denylist are replaced instead, and an
  // empty list there really leaves them empty.
  const auto& keys = AppIdentity::defaultProtectedKeys();
  EXPECT_EQ(std::set<std::string>(config.policy.protectedApps.begin(), config.policy.protectedApps.end()), keys);
  // The set comparison above would hide repeated entries. With equal sizes as well, no key can be
  // in the list twice.
  EXPECT_EQ(config.policy.protectedApps.size(), keys.size());
  EXPECT_EQ(config.policy.protectedPaths, PathCanonicalization::defaultProtectedPaths());
  EXPECT_TRUE(config.policy.allowedPaths.empty());
  EXPECT_TRUE(config.policy.shellDenylist.empty());

  auto [more, _] = parseCapturing(R"({"policy": {"protected_apps": ["com.example.vault"]}})");
  // Entries from the file come ahead of the built-in ones.
  EXPECT_EQ(more.policy.protectedApps.front(), "com.example.vault");
  EXPECT_EQ(more.policy.protectedApps.size(), keys.size() + 1);
}

TEST(ServerConfigParse, PathsAreMadeCanonical) {
  testing::TempDir home;
  std::filesystem::create_directories(home.file("real/Documents"));
  std::filesystem::create_directories(home.file("Projects"));
  // With this link, "~/Projects/../Documents" first reduces to Documents in the home folder and
  // then resolves to real/Documents, so the test covers both ".." and symbolic links.
  std::filesystem::create_directory_symlink(home.file("real/Documents"), home.file("Documents"));
  // Copied into a string before setenv, because the pointer getenv returns may not stay valid once
  // the variable changes.
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  // HOME has to point at the temporary folder by now, since "~" is expanded during parsing.
  auto [config, warnings] = parseCapturing(
      R"({"policy": {"allowed_paths": ["~/Projects/../Documents", "~/Projects/./"], "protected_paths": ["~/x/../y"]}})");
  ::setenv("HOME", savedHome.c_str(), 1);
  // The temporary folder may itself be reached through a link, so the expected paths are built
  // from its resolved form.
  std::string real = std::filesystem::canonical(home.path()).string();
  EXPECT_EQ(config.policy.allowedPaths, (std::vector<std::string>{real + "/real/Documents", real + "/Projects"}));
  // Neither x nor y exists in the home folder, yet the path is still reduced to y: a protected
  // path need not exist when the configuration is read.
  EXPECT_EQ(config.policy.protectedPaths.front(), real + "/y");
}

TEST(ServerConfigParse, BackgroundModeWordsAndWarnings) {
  // Surrounding blanks and letter case are ignored for this word, and "never-focus" is another
  // spelling of strict.
  auto [strict, quiet] = parseCapturing(R"({"policy": {"background": " Never-Focus "}})");
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(strict.policy.backgroundMode, BackgroundMode::strict);

  // In the file an empty word is an unknown word and draws a warning. In the variable, as the next
  // case shows, it counts as unset and draws none.
  auto [file, fileWarning] = parseCapturing(R"({"policy": {"background": "", "capture_workflows": false}})");
  EXPECT_EQ(fileWarning, "nurlo: Ignoring unknown background mode \"\". Use \"prefer\" or \"strict\".\n");
  EXPECT_FALSE(file.policy.captureWorkflows) << "the rest of the file applies";

  auto [empty, emptyWarning] = parseCapturing(std::nullopt, {{"QORVEL_BACKGROUND", ""}});
  EXPECT_EQ(emptyWarning, "");
  // A bad variable falls back to the file, not to the default. The file says strict because the
  // default is prefer, so the two outcomes can be told apart.
  auto [bad, badWarning] = parseCapturing(R"({"policy": {"background": "strict"}})", {{"QORVEL_BACKGROUND", "x"}});
  EXPECT_EQ(badWarning, "nurlo: Ignoring QORVEL_BACKGROUND=\"x\". Use \"prefer\" or \"strict\".\n");
  EXPECT_EQ(bad.policy.backgroundMode, BackgroundMode::strict);
  // "auto" means prefer. As the file says strict, that result can only come from the variable.
  auto [env, _] = parseCapturing(R"({"policy": {"background": "strict"}})", {{"QORVEL_BACKGROUND", "auto"}});
  EXPECT_EQ(env.policy.backgroundMode, BackgroundMode::prefer);
}

TEST(ServerConfigParse, ExcludedToolsFromTheEnvironment) {
  // The variable replaces the file's list and is not merged with it, so "Wait" is gone. Names are
  // trimmed and blank items dropped, and source then names the variable.
  auto [config, _] = parseCapturing(R"({"tools": {"exclude": ["Wait"]}})", {{"QORVEL_EXCLUDE_TOOLS", " Click ,  ,Type"}});
  EXPECT_EQ(config.excludedTools, (std::set<std::string>{"Click", "Type"}));
  EXPECT_EQ(config.source, "QORVEL_EXCLUDE_TOOLS");

  // A lone comma is not empty, so it decides, and it names no tool. This is how the environment
  // can clear exclusions made in the file.
  auto [comma, __] = parseCapturing(R"({"tools": {"exclude": ["Wait"]}})", {{"QORVEL_EXCLUDE_TOOLS", ","}});
  EXPECT_TRUE(comma.excludedTools.empty());
  EXPECT_EQ(comma.source, "QORVEL_EXCLUDE_TOOLS");

  // An empty variable leaves both the file's list and its path as source.
  auto [empty, ___] = parseCapturing(R"({"tools": {"exclude": ["Wait"]}})", {{"QORVEL_EXCLUDE_TOOLS", ""}});
  EXPECT_EQ(empty.excludedTools, (std::set<std::string>{"Wait"}));
  EXPECT_EQ(empty.source, kPath);
}

TEST(ServerConfigParse, SwitchVariablesAcceptTheirSpellings) {
  // Pointers to members let one loop run each variable against its own field: 7 variables, 15
  // words and 2 file values make 210 parses.
  const std::pair<const char*, bool PolicySettings::*> switches[] = {
      {"QORVEL_SHELL", &PolicySettings::shellEnabled},
      {"QORVEL_AUDIO", &PolicySettings::audioEnabled},
      {"QORVEL_SCREENSHOTS", &PolicySettings::screenshotsEnabled},
      {"QORVEL_COORDINATE", &PolicySettings::coordinateInputEnabled},
      {"QORVEL_CAPTURE", &PolicySettings::captureWorkflows},
      {"QORVEL_COMPACT_READ_TEXT", &PolicySettings::compactReadText},
      {"QORVEL_AUTO_ACCEPT_COOKIES", &PolicySettings::autoAcceptCookies},
  };
  // A word that is not a known yes turns the switch off, even one that is on by default. Words are
  // not trimmed, so " yes" is off too. std::nullopt marks the empty string, where the file's value
  // must remain.
  const std::pair<const char*, std::optional<bool>> words[] = {
      {"1", true},    {"true", true},   {"TRUE", true},   {"on", true},   {"On", true},   {"yes", true},
      {"YES", true},  {"0", false},     {"false", false}, {"off", false}, {"no", false},  {"maybe", false},
      {"2", false},   {" yes", false},  {"", std::nullopt},
  };
  for (const auto& [name, field] : switches) {
    for (const auto& [word, expected] : words) {
      SCOPED_TRACE(std::string(name) + "=" + word);
      // Both rounds are needed. With QORVEL_SHELL=1, a parser that ignored the variable would
      // still pass when the file says true, and only the false round would catch it.
      for (bool fileValue : {false, true}) {
        // The file sets every switch one way; the variable decides unless empty.
        std::string v = fileValue ? "true" : "false";
        std::string file = R"({"capabilities": {"shell": )" + v + R"(, "audio": )" + v + R"(, "screenshots": )" + v +
                           R"(, "coordinate_input": )" + v + R"(}, "policy": {"capture_workflows": )" + v +
                           R"(, "compact_read_text": )" + v + R"(, "auto_accept_cookies": )" + v + "}}";
        auto [config, warnings] = parseCapturing(file, {{name, word}});
        EXPECT_EQ(config.policy.*field, expected.value_or(fileValue));
      }
    }
  }
}

TEST(ServerConfigParse, ConfirmationModeFromFileAndEnvironment) {
  const std::string modes = R"( Use "prompt", "deny" or "allow".)";
  auto [fromFile, _] = parseCapturing(R"({"policy": {"confirmation": "deny"}})");
  EXPECT_EQ(fromFile.policy.confirmationMode, ConfirmationMode::deny);
  // The file's words are exact; a word it does not take is said, not dropped.
  auto [capitalised, fileWarning] = parseCapturing(R"({"policy": {"confirmation": "Allow"}})");
  EXPECT_EQ(capitalised.policy.confirmationMode, ConfirmationMode::prompt);
  EXPECT_EQ(fileWarning, R"(nurlo: Ignoring unknown confirmation mode "Allow".)" + modes + "\n");
  auto [empty, emptyWarning] = parseCapturing(R"({"policy": {"confirmation": ""}})");
  EXPECT_EQ(emptyWarning, R"(nurlo: Ignoring unknown confirmation mode "".)" + modes + "\n");
  // The variable ignores letter case, so "Allow" is taken here although the file's "Allow" was
  // refused above.
  auto [env, ___] = parseCapturing(R"({"policy": {"confirmation": "deny"}})", {{"QORVEL_CONFIRM", "Allow"}});
  EXPECT_EQ(env.policy.confirmationMode, ConfirmationMode::allow);
  auto [junk, junkWarning] =
      parseCapturing(R"({"policy": {"confirmation": "deny"}})", {{"QORVEL_CONFIRM", "always"}});
  // The unknown word falls back to the file's deny, not to the default prompt.
  EXPECT_EQ(junk.policy.confirmationMode, ConfirmationMode::deny);
  EXPECT_EQ(junkWarning, R"(nurlo: Ignoring QORVEL_CONFIRM="always".)" + modes + "\n");
  auto [unset, warnings] = parseCapturing(R"({"policy": {"confirmation": "deny"}})", {{"QORVEL_CONFIRM", ""}});
  EXPECT_EQ(unset.policy.confirmationMode, ConfirmationMode::deny);
  EXPECT_EQ(warnings, "") << "empty, like every variable, decides nothing";
}

TEST(ServerConfigParse, TheEnvironmentOverridesTheFile) {
  const std::string file = R"({"server": {"auth_key": "file-key", "ip_allowlist": ["1.1.1.1"],
      "ssl_certfile": "file.crt", "ssl_keyfile": "file.key"}})";
  // Empty variables must not blank out the file's key or its allow-list.
  auto [fileOnly, _] = parseCapturing(file, {{"QORVEL_AUTH_KEY", ""}, {"QORVEL_IP_ALLOWLIST", ""}});
  EXPECT_EQ(fileOnly.authKey, "file-key");
  EXPECT_EQ(fileOnly.ipAllowlist, (std::vector<std::string>{"1.1.1.1"}));

  auto [env, __] = parseCapturing(file, {{"QORVEL_AUTH_KEY", "env-key"},
                                         {"QORVEL_IP_ALLOWLIST", "10.0.0.1, ,\t192.168.0.0/16"},
                                         {"QORVEL_SSL_CERTFILE", "~/env.crt"},
                                         {"QORVEL_SSL_KEYFILE", "env.key"}});
  EXPECT_EQ(env.authKey, "env-key");
  // Replaces the file's list. The text is split at commas, each part trimmed of spaces and tabs,
  // and the blank part in the middle dropped.
  EXPECT_EQ(env.ipAllowlist, (std::vector<std::string>{"10.0.0.1", "192.168.0.0/16"}));
  EXPECT_EQ(env.certFile, "~/env.crt");
  EXPECT_EQ(env.keyFile, "env.key");
}

TEST(ServerConfigParse, AnEmptyBearerKeyIsNoKey) {
  auto [config, _] = parseCapturing(R"({"server": {"auth_key": ""}})");
  // Asks hasAuthKey() and does not look at the optional, so the check holds whether an empty key
  // is stored or dropped.
  EXPECT_FALSE(config.hasAuthKey());
  config.authKey = "k";
  EXPECT_TRUE(config.hasAuthKey());
}

}  // namespace
}  // namespace nurlo

#include "audit/audit_redactor.h"

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/server_config.h"
#include "testing/forked_child.h"
#include "tools/tool_catalog.h"

namespace nurlo {
namespace {

using nlohmann::json;

// The summary as an object, so expectations do not depend on key order.
json summary(const std::optional<json>& arguments, const std::string& tool = "press_element",
             bool sensitive = false) {
  return json::parse(AuditRedactor::arguments(arguments, tool, sensitive));
}

TEST(AuditRedactor, AbsentAndEmptyArguments) {
  EXPECT_EQ(AuditRedactor::arguments(std::nullopt, "press_element", false), "{}");
  EXPECT_EQ(AuditRedactor::arguments(std::nullopt, "Shell", true), "{}");
  EXPECT_EQ(AuditRedactor::arguments(json::object(), "press_element", false), "{}");
  EXPECT_EQ(AuditRedactor::arguments(json::object(), "Shell", false), R"({"command":"[redacted]"})");
}

struct ValueCase {
  const char* name;
  json value;
  std::string expected;
};

TEST(AuditRedactor, ValuesUnderAPlainKey) {
  const std::string text200(200, 'a');
  const std::string text120(120, 'b');
  const std::vector<ValueCase> cases = {
      {"integer", 7, "7.0"},
      {"negative integer", -3, "-3.0"},
      {"double", 0.25, "0.25"},
      {"whole double", 3.0, "3.0"},
      {"large double", 1e21, "1e+21"},
      {"true", true, "true"},
      {"false", false, "false"},
      {"null", nullptr, "[complex]"},
      {"list", json::array({1, 2}), "[complex]"},
      {"object", json{{"a", 1}}, "[complex]"},
      {"long string", text200, std::string(120, 'a')},
      {"string of 120", text120, text120},
      {"line breaks kept", "one\ntwo", "one\ntwo"},
      {"slash", "a/b", "a/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary(json{{"label", c.value}})["label"], c.expected) << c.name;
  }
}

TEST(AuditRedactor, LongStringIsCutAtWholeCharacters) {
  // 119 letters then a flag made of two code points: the 120th character is
  // the whole flag.
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  const std::string text = std::string(119, 'x') + flag + "tail";
  EXPECT_EQ(summary(json{{"label", text}})["label"], std::string(119, 'x') + flag);
}

TEST(AuditRedactor, CountsCharactersAcrossMixedText) {
  struct Case {
    const char* name;
    std::string text;
    size_t characters;
  };
  const std::string e_acute = "e\xCC\x81";                                // e + combining acute
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman
  const std::vector<Case> cases = {
      {"ascii", "hello", 5},
      {"CR LF is one character", "a\r\nb\r", 4},
      {"combining mark after ascii", "ab" + e_acute + "cd", 5},
      {"combining mark first", "\xCC\x81x", 2},
      {"emoji sequence between ascii", "x" + family + "y" + family, 4},
      {"flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary(json{{"token", c.text}})["token"], "[redacted " + std::to_string(c.characters) + " chars]")
        << c.name;
  }
  // The cut keeps a combining mark with its letter.
  const std::string cut = std::string(119, 'x') + e_acute + "tail";
  EXPECT_EQ(summary(json{{"label", cut}})["label"], std::string(119, 'x') + e_acute);
}

// A 50 MB argument costs no memory in proportion to its size: the peak size of
// a process that summarises it hardly grows beyond the argument itself.
TEST(AuditRedactor, HugeArgumentIsSummarisedWithoutCopies) {
  testing::ForkedChild child([](testing::ForkedChild&) {
    std::string text;
    text.reserve(50'000'000);
    while (text.size() < 50'000'000 - 64) text += "plain words and \xF0\x9F\x98\x80 an emoji, e\xCC\x81 a mark\n";
    const std::optional<json> arguments = json{{"label", text}, {"body", text}};
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const std::string out = AuditRedactor::arguments(arguments, "press_element", false);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long grownKilobytes = after.ru_maxrss - before.ru_maxrss;
    const json summary = json::parse(out);
    if (summary["label"].get<std::string>().size() > 200) return 2;
    if (!summary["body"].get<std::string>().starts_with("[redacted ")) return 3;
    return grownKilobytes < 16 * 1024 ? 0 : 1;
  });
  EXPECT_EQ(child.join(), 0);
}

// A name is cut like a value; whether its value is hidden is judged on the
// whole name.
TEST(AuditRedactor, ArgumentNamesAreCutLikeValues) {
  const std::string longName(200, 'n');
  const std::string longSecret = std::string(200, 'a') + "_password";
  const json out = summary(json{{longName, "shown"}, {longSecret, "hunter22"}});
  EXPECT_EQ(out, (json{{std::string(120, 'n'), "shown"}, {std::string(120, 'a'), "[redacted 8 chars]"}}));
  const std::string huge = AuditRedactor::arguments(json{{std::string(300'000, 'k'), 1}}, "press_element", false);
  EXPECT_EQ(json::parse(huge), (json{{std::string(120, 'k'), "1.0"}}));
}

// However many arguments a call has, or however large one character is,
// the summary stays under its bound and counts what it left out.
TEST(AuditRedactor, SummaryHasASizeBound) {
  json manyKeys = json::object();
  for (int i = 0; i < 30'000; ++i) manyKeys["argument" + std::to_string(i)] = std::string(100, 'v');
  // One user-perceived character: a letter carrying 100,000 combining marks.
  std::string oneHugeCharacter = "a";
  for (int i = 0; i < 100'000; ++i) oneHugeCharacter += "\xCC\x81";
  struct Case {
    const char* name;
    json arguments;
    std::string tool;
    size_t leftOut;
  };
  const std::vector<Case> cases = {
      {"30,000 arguments", manyKeys, "press_element", 0},
      {"30,000 arguments of Shell", manyKeys, "Shell", 0},
      {"one enormous character as value, and what follows it", json{{"label", oneHugeCharacter}, {"x", 1}},
       "press_element", 2},
      {"one enormous character as name", json{{oneHugeCharacter, 1}}, "press_element", 1},
  };
  for (const auto& c : cases) {
    const std::string text = AuditRedactor::arguments(c.arguments, c.tool, c.tool == "Shell");
    EXPECT_LE(text.size(), AuditRedactor::kMaxSummaryBytes) << c.name;
    const json out = json::parse(text);
    ASSERT_TRUE(out.contains("…")) << c.name;
    const std::string counted = out["…"];
    const size_t shownEntries = out.size() - 1 - (c.tool == "Shell" ? 1 : 0);
    const auto more = [](size_t count) {
      return "[" + std::to_string(count) + (count == 1 ? " more argument]" : " more arguments]");
    };
    EXPECT_EQ(counted, more(c.arguments.size() - shownEntries)) << c.name;
    if (c.leftOut) {
      EXPECT_EQ(counted, more(c.leftOut)) << c.name;
    }
    if (c.tool == "Shell") {
      EXPECT_EQ(out["command"], "[redacted]") << c.name;
    }
  }
  EXPECT_FALSE(summary(json{{"label", std::string(120, 'v')}, {"x", 1}}).contains("…"));
}

// What the tool does not take is counted, never shown: padding a call with
// arguments it never used does not lengthen its line.
TEST(AuditRedactor, ArgumentsTheToolDoesNotTakeAreOnlyCounted) {
  const auto takes = [](std::string_view name) { return name == "path"; };
  json padded = {{"path", "~/a"}};
  for (int i = 0; i < 64; ++i) padded["unused" + std::to_string(i)] = std::string(200, 'u');
  EXPECT_EQ(json::parse(AuditRedactor::arguments(padded, "files_create_directory", false, takes)),
            (json{{"path", "~/a"}, {"…", "[64 more arguments]"}}));
  EXPECT_EQ(json::parse(AuditRedactor::arguments(json{{"path", "~/a"}}, "files_create_directory", false, takes)),
            (json{{"path", "~/a"}}));
  EXPECT_EQ(json::parse(AuditRedactor::arguments(json{{"command", "ls"}, {"cwd", "~"}}, "Shell", true, takes)),
            (json{{"command", "[redacted]"}, {"…", "[1 more argument]"}}));
}

struct KeyCase {
  const char* key;
  bool redacted;
};

TEST(AuditRedactor, KeysThatAreRedacted) {
  const std::vector<KeyCase> cases = {
      // the fixed set, compared whole after lower-casing
      {"password", true}, {"Password", true}, {"API_KEY", true}, {"apikey", true}, {"auth_key", true},
      {"authorization", true}, {"value", true}, {"text", true}, {"command", true}, {"stdin", true},
      {"content", true}, {"url", true}, {"input", true}, {"query", true}, {"body", true}, {"key", true},
      {"cookie", true}, {"passwd", true},
      // names that say they hold a secret, anywhere in the name
      {"newPassword", true}, {"refresh_token", true}, {"newToken", true}, {"tokenizer_name", true},
      {"ssh_passphrase", true}, {"clientSecret", true}, {"ssh_private_key_path", true},
      {"GITHUB_API_KEY", true}, {"aws_credentials", true},
      // whole-name matches only: these stay visible
      {"keyboard", false}, {"monkey", false}, {"textStyle", false}, {"urlScheme", false}, {"label", false},
      {"elementId", false},
      // secret names in any case, with "-", "_", "." or no separator, as the
      // whole name or as whole words of it
      {"pass", true}, {"PASS", true}, {"db_pass", true}, {"pwd", true}, {"userPwd", true}, {"DB_PASSWD", true},
      {"auth", true}, {"X-Auth", true}, {"auth_header", true}, {"bearer", true}, {"Bearer", true},
      {"sessionid", true}, {"sessionId", true}, {"session_id", true}, {"Session-ID", true}, {"session.id", true},
      {"x-api-key", true}, {"X-API-Key", true}, {"x_api_key", true}, {"xApiKey", true}, {"api.key", true},
      {"private-key", true}, {"PrivateKey", true}, {"private.key", true}, {"otp", true}, {"OTP", true},
      {"otp_code", true}, {"pin", true}, {"PIN", true}, {"pin-code", true}, {"simPin", true}, {"pin2", true},
      {"auth-key", true}, {"refresh.token", true}, {"password_hint", true},
      // the same letters inside an ordinary word are not a secret name
      {"path", false}, {"pinned", false}, {"spinner", false}, {"shipping", false}, {"opinion", false},
      {"author", false}, {"authority", false}, {"oauthProvider", false}, {"option", false}, {"hotpot", false},
      {"passive", false}, {"bypass", false}, {"compass", false}, {"passage", false}, {"session", false},
      {"sessionName", false}, {"identifier", false}, {"keys", false}, {"bearing", false},
  };
  for (const auto& c : cases) {
    const json out = summary(json{{c.key, "hunter22"}});
    EXPECT_EQ(out[c.key], c.redacted ? "[redacted 8 chars]" : "hunter22") << c.key;
  }
}

// The arguments of nurlo's own tools are ordinary names: none of them is
// taken for a secret, which would hide it in the log and in recorded
// workflows.
TEST(AuditRedactor, NoArgumentOfOurOwnToolsNamesASecret) {
  ServerConfig config;
  config.policy.shellEnabled = true;
  config.policy.audioEnabled = true;
  size_t names = 0;
  for (const mcp::Tool& tool : toolCatalog(config)) {
    for (const auto& [name, schema] : tool.inputSchema.at("properties").items()) {
      ++names;
      EXPECT_FALSE(AuditRedactor::namesSecret(name)) << tool.name << ": " << name;
    }
  }
  EXPECT_GT(names, 100u);
}

TEST(AuditRedactor, RedactedValuesShowOnlyTheirKindAndLength) {
  const json out = summary(json{{"token", "😀😀😀"}, {"password", 12}, {"secret", json{{"a", 1}}}, {"key", nullptr}});
  EXPECT_EQ(out, (json{{"token", "[redacted 3 chars]"},
                       {"password", "[redacted]"},
                       {"secret", "[redacted]"},
                       {"key", "[redacted]"}}));
}

// A nested value shows only its kind: the summary never walks it, so no depth
// reaches past the argument itself.
TEST(AuditRedactor, NestedValuesAreNeverWalked) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::optional<json> arguments = json::object();
  (*arguments)["label"] = json::parse(deep);
  (*arguments)["secret"] = json::parse(deep);
  EXPECT_EQ(AuditRedactor::arguments(arguments, "press_element", false),
            R"({"label":"[complex]","secret":"[redacted]"})");
}

TEST(AuditRedactor, SensitiveCallHidesEveryValue) {
  const json out = summary(json{{"label", "hello"}, {"count", 4}, {"items", json::array({1})}}, "read_text", true);
  EXPECT_EQ(out, (json{{"label", "[redacted 5 chars]"}, {"count", "[redacted]"}, {"items", "[redacted]"}}));
}

TEST(AuditRedactor, ShellCommandNeverShowsItsLength) {
  const json out = summary(json{{"command", std::string(40, 'c')}, {"timeout", 30}}, "Shell", true);
  EXPECT_EQ(out, (json{{"command", "[redacted]"}, {"timeout", "[redacted]"}}));
  // Only the exact tool name triggers the rule.
  EXPECT_EQ(summary(json{{"command", "ls"}}, "shell")["command"], "[redacted 2 chars]");
}

}  // namespace
}  // namespace nurlo

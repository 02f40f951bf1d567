#include "audit/audit_redactor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
  };
  for (const auto& c : cases) {
    const json out = summary(json{{c.key, "hunter22"}});
    EXPECT_EQ(out[c.key], c.redacted ? "[redacted 8 chars]" : "hunter22") << c.key;
  }
}

TEST(AuditRedactor, RedactedValuesShowOnlyTheirKindAndLength) {
  const json out = summary(json{{"token", "😀😀😀"}, {"password", 12}, {"secret", json{{"a", 1}}}, {"key", nullptr}});
  EXPECT_EQ(out, (json{{"token", "[redacted 3 chars]"},
                       {"password", "[redacted]"},
                       {"secret", "[redacted]"},
                       {"key", "[redacted]"}}));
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

#include "support/json_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/deep_json.h"
#include "testing/same_json_reading.h"

namespace nurlo {
namespace {

using nlohmann::json;

// Deeper than any text below nests.
constexpr size_t kDeepEnough = 64;

// The reader must accept what nlohmann's parser accepts and build the same
// value, and refuse what it refuses.
void expectReadsAsNlohmann(std::string_view text) {
  const json expected = json::parse(text.begin(), text.end(), nullptr, false);
  const std::optional<json> read = JsonReader::parse(text, kDeepEnough);
  // A peer's message reader differs only where it stands in for a value.
  const auto withStandIns = JsonReader::parseWithStandIns(text, kDeepEnough);
  if (read) {
    EXPECT_TRUE(withStandIns && withStandIns->standIns.empty() && withStandIns->value == *read);
  } else if (withStandIns) {
    EXPECT_FALSE(withStandIns->standIns.empty()) << "read with no stand-in";
  }
  if (expected.is_discarded()) {
    EXPECT_FALSE(read.has_value()) << "accepted: " << json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
    return;
  }
  ASSERT_TRUE(read.has_value()) << "refused: " << json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
  EXPECT_TRUE(testing::sameJsonReading(*read, expected)) << read->dump() << " vs " << expected.dump();
}

TEST(JsonReader, ReadsEdgeCasesAsNlohmannDoes) {
  using namespace std::string_literals;
  const std::string cases[] = {
      // values and whitespace
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"Wait","arguments":{"seconds":0}}})",
      " \t\r\n[1, 2 ,{ } ,[ ]]\n", "true", "false", "null", "\"\"", "{}", "[]", "", " ", "tru", "nul", "truex",
      "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{,}", "{1:2}", "[1 2]", "1 2", "{\"a\":1}}", "[[1]",
      R"({"a":1,"a":2})", R"({"b":1,"a":{"c":[true,null]}})",
      // numbers
      "0", "-0", "01", "-", "-a", "1.", ".5", "1.5", "-1.5e3", "1e", "1e+", "1E-2", "1e400", "-1e400", "1e-400",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", "0.1e1", "00", "1x", "2.5e308", std::string(400, '9'),
      // strings: escapes, surrogates, controls, UTF-8
      R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20ac")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\ude00")",
      R"("\ud83dx")", R"("\ud83d\u0041")", R"("\u12")", R"("\u12G4")", R"("\x")", "\"\\u0000\"", "\"a\tb\"",
      "\"a\x01\"", "\"\x7f\"", "\"é▸😀\"", "\"\xc0\x80\"", "\"\xc2\x80\"", "\"\xe0\x9f\x80\"", "\"\xe0\xa0\x80\"",
      "\"\xed\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xf0\x8f\xbf\xbf\"", "\"\xf0\x90\x80\x80\"", "\"\xf4\x8f\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xe2\x82\"", "\"\xff\"", "\"abc", "\"",
      // byte-order mark and NUL bytes
      "\xef\xbb\xbf{}", "\xef\xbb{}", "\xef{}", " \xef\xbb\xbf{}", "{}\0garbage"s, "\0{}"s, "[1,\0]"s, "\"a\0\""s,
  };
  for (const std::string& text : cases) expectReadsAsNlohmann(text);
}

// Messages bent at random: bytes flipped, dropped, doubled or swapped for
// ones that matter to a reader.
TEST(JsonReader, ReadsDamagedMessagesAsNlohmannDoes) {
  const std::string seeds[] = {
      R"({"jsonrpc":"2.0","id":"a\/b\u00e9","method":"tools/call","params":{"name":"Wait","arguments":{"seconds":-0.25e1,"n":[1,{"a":null}],"t":true}}})",
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"x":"\ud83d\ude00é","y":18446744073709551616,"z":-12}])",
  };
  const char special[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', '.', 'e', 'u', ' ', '\0', '\x01',
                          '\x80', '\xc3', '\xed', '\xef', '\xf4', 't', 'n'};
  std::mt19937 random(15);
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string text = seed;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = random() % text.size();
        switch (random() % 4) {
          case 0: text[at] = special[random() % sizeof special]; break;
          case 1: text.erase(at, 1); break;
          case 2: text.insert(at, 1, text[at]); break;
          default: text.resize(at); break;
        }
      }
      expectReadsAsNlohmann(text);
    }
  }
}

// Arrays and objects open to the depth given and no deeper, wherever the
// levels are.
// A number past a double's range and half a surrogate pair are JSON no value
// here holds: a peer's message reader stands in for each (a string whole)
// and names the top-level members holding one, reading the rest as it is.
TEST(JsonReader, StandsInForWhatNoValueHoldsAndNamesItsMembers) {
  const json standIn = json::binary({});
  struct Case {
    const char* text;
    std::vector<size_t> standIns;
    json value;  // null: not checked
  } cases[] = {
      {"1e400", {0}, standIn},
      {R"({"a":-1E+999,"b":1})", {0}, {{"a", standIn}, {"b", 1}}},
      {R"([1,1e400,"\ud800","ok",{"a":[-1e999]},1e-400])", {1, 2, 4}, nullptr},
      {R"(["\udc00x","\ud800\u0041","\ud800\ud83d\ude00","\ud83d\ude00"])", {0, 1, 2}, nullptr},
      {R"([{"\ud800":1}])", {0}, json::array({json::object({{"\xef\xbf\xbd", 1}})})},
      {R"([[1e400]])", {0}, json::array({json::array({standIn})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = JsonReader::parseWithStandIns(c.text, kDeepEnough);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->standIns, c.standIns);
    if (!c.value.is_null()) {
      EXPECT_EQ(read->value, c.value);
    }
    EXPECT_FALSE(JsonReader::parse(c.text, kDeepEnough)) << "nlohmann's reading refuses it";
  }
  const auto mixed = JsonReader::parseWithStandIns(R"([1,1e400,"\ud800","ok",{"a":[-1e999]},1e-400])", kDeepEnough);
  EXPECT_EQ(mixed->value[0], 1);
  EXPECT_EQ(mixed->value[3], "ok");
  EXPECT_EQ(mixed->value[5], 0.0);
  // A pair's second half that is no escape, or text that is no JSON
  // otherwise, is still refused.
  for (const char* text : {R"(["\ud800\uZZZZ"])", R"(["\ud800\u12"])", R"([1e400,])", R"({"a":1e400)"}) {
    EXPECT_FALSE(JsonReader::parseWithStandIns(text, kDeepEnough)) << text;
  }
}

TEST(JsonReader, RefusesTextNestedDeeperThanAsked) {
  const auto nested = [](size_t depth) {
    std::string text;
    for (size_t level = 0; level < depth; ++level) text += level % 2 ? "[" : R"({"k":)";
    text += "1";
    for (size_t level = depth; level-- > 0;) text += level % 2 ? "]" : "}";
    return text;
  };
  for (size_t depth : {1u, 2u, 7u, 256u}) {
    EXPECT_TRUE(JsonReader::parse(nested(depth), depth).has_value()) << depth;
    EXPECT_FALSE(JsonReader::parse(nested(depth + 1), depth).has_value()) << depth;
    // Levels closed again give their depth back.
    EXPECT_TRUE(JsonReader::parse("[" + nested(depth - 1) + "," + nested(depth - 1) + "]", depth).has_value());
  }
  EXPECT_FALSE(JsonReader::parse("[]", 0).has_value());
  EXPECT_TRUE(JsonReader::parse("\"x\"", 0).has_value());
}

// Outside text: refused unread past its bound, however deep (the count is
// flat), else read as nlohmann reads it, with its words for a fault.
TEST(JsonReader, ReadsOutsideTextWithinItsBound) {
  struct Case {
    std::string text;
    size_t deepest;
    std::optional<JsonReader::Refusal> refusal;
    std::string fault;  // how its words begin
  } cases[] = {
      {R"({"a": [1, {"b": null}]})", 3, std::nullopt, ""},
      {R"({"a": [1, {"b": null}]})", 2, JsonReader::Refusal::tooDeep, ""},
      {testing::deepJson(128), JsonReader::kDeepestOutside, std::nullopt, ""},
      {testing::deepJson(129), JsonReader::kDeepestOutside, JsonReader::Refusal::tooDeep, ""},
      {testing::deepJson(1000000), JsonReader::kDeepestOutside, JsonReader::Refusal::tooDeep, ""},
      // Deep and broken: refused for its depth before any parse.
      {testing::deepJson(1000, "oops"), 999, JsonReader::Refusal::tooDeep, ""},
      {"\"x\"", 0, std::nullopt, ""},
      {"[]", 0, JsonReader::Refusal::tooDeep, ""},
      {"{oops", 8, JsonReader::Refusal::notJSON, "parse error at line 1, column 2: syntax error"},
      {R"({"a": 1e400})", 8, JsonReader::Refusal::notJSON, "number overflow parsing '1e400'"},
      {"", 8, JsonReader::Refusal::notJSON, "parse error at line 1, column 1: syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto value = JsonReader::read(c.text, c.deepest);
    if (c.refusal) {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error(), *c.refusal);
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, json::parse(c.text));
    }
    if (c.refusal == JsonReader::Refusal::tooDeep) continue;
    const std::string fault = JsonReader::fault(c.text);
    EXPECT_TRUE(fault.starts_with(c.fault) && fault.empty() == c.fault.empty()) << fault;
  }
}

}  // namespace
}  // namespace nurlo

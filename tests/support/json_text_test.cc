#include "support/json_text.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nurlo {
namespace {

TEST(JsonText, CompactEscapesSlashesAndSortsKeys) {
  nlohmann::json value = {{"b", "a/b"}, {"a", {1, 2.5, true, nullptr}}, {"c", nlohmann::json::object()}};
  EXPECT_EQ(JsonText::compact(value), R"({"a":[1,2.5,true,null],"b":"a\/b","c":{}})");
}

TEST(JsonText, CompactKeepsTheInsertionOrderOfOrderedObjects) {
  nlohmann::ordered_json value;
  value["zeta"] = "a/b";
  value["alpha"] = nlohmann::ordered_json::array({1.5, "x"});
  value["mid"] = {{"y", 1}, {"b", 2}};
  EXPECT_EQ(JsonText::compact(value), R"({"zeta":"a\/b","alpha":[1.5,"x"],"mid":{"y":1,"b":2}})");
}

TEST(JsonText, PrettyUsesSpaceColonSpace) {
  nlohmann::json value = {{"name", "x/y"}, {"steps", {1, {{"k", "v"}}}}, {"empty", nlohmann::json::array()}};
  EXPECT_EQ(JsonText::pretty(value),
            "{\n  \"empty\" : [],\n  \"name\" : \"x\\/y\",\n  \"steps\" : [\n    1,\n    {\n      \"k\" : \"v\"\n    }\n  ]\n}");
}

TEST(JsonText, KeepsUnicodeAndEscapesControls) {
  nlohmann::json value = {{"t", "é▸\n\"q\""}};
  EXPECT_EQ(JsonText::compact(value), "{\"t\":\"é▸\\n\\\"q\\\"\"}");
}

// Plain ASCII is quoted without nlohmann, so every byte below 0x80 must come
// out as nlohmann's own dump writes it, the slash aside.
TEST(JsonText, QuotesEveryAsciiByteAsNlohmannDoes) {
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string text = std::string("a") + static_cast<char>(byte) + "z";
    std::string expected = nlohmann::json(text).dump();
    if (byte == '/') expected = "\"a\\/z\"";
    EXPECT_EQ(JsonText::compact(nlohmann::json{{text, text}}), "{" + expected + ":" + expected + "}") << byte;
    EXPECT_EQ(JsonText::prettyPlainSlashes(nlohmann::json(text)), nlohmann::json(text).dump()) << byte;
  }
  // A byte past ASCII anywhere takes nlohmann's path, invalid UTF-8 replaced.
  EXPECT_EQ(JsonText::compact(nlohmann::json("a/\xff\n")), "\"a\\/\xef\xbf\xbd\\n\"");
}

// Well-formed UTF-8 is quoted without nlohmann as well, so it must come out
// byte for byte as nlohmann's dump writes it; ill-formed text takes the
// dump's repairs. Both layouts: the wire's plain slash and compact's "\/".
TEST(JsonText, QuotesUtf8AsNlohmannDoes) {
  const std::string texts[] = {
      "é▸", "😀 a/b", "\u2028\u2029", "\x7f", "tab\té\x01\x1f", "é\n\"\\/", "",
      // ill-formed: overlong, surrogate, past U+10FFFF, cut short, stray continuation, invalid lead
      "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82", "\x80x", "é\xff/",
  };
  for (const std::string& text : texts) {
    const std::string dumped = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string wire;
    JsonText::appendWireString(wire, text);
    EXPECT_EQ(wire, dumped) << text;
    std::string compact;
    for (char c : dumped) compact += c == '/' ? std::string("\\/") : std::string(1, c);
    EXPECT_EQ(JsonText::compact(nlohmann::json(text)), compact) << text;
    std::string appended = "x";
    JsonText::appendCompactString(appended, text);
    EXPECT_EQ(appended, "x" + compact) << text;
  }
}

// The wire is written without nlohmann's dump, and must read as the dump
// writes every kind of value.
TEST(JsonText, WireWritesEveryValueAsNlohmannsDumpDoes) {
  using json = nlohmann::json;
  const json values[] = {
      0, -1, 7, INT64_MIN, INT64_MAX, UINT64_MAX, json(uint64_t{0}), true, false, nullptr, 0.0, -0.0, 2.5, 1e300,
      -0.1, std::numeric_limits<double>::infinity(), "a/b\n\u00e9", json::array(), json::object(),
      json::parse(R"({"id":"x/\u00e9","n":[1,-2,3.25,{"k":null,"t":true}],"z":18446744073709551615,"e":{}})"),
      json::binary({1, 2, 3}, 7), json("\xff/\xc0"),
  };
  for (const json& value : values) {
    const std::string dumped = value.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(JsonText::wire(value), dumped) << dumped;
  }
}

}  // namespace
}  // namespace nurlo

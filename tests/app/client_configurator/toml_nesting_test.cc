#include "app/client_configurator/toml_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace nurlo {
namespace {

// Each text reaches exactly three levels: within a bound of three, past a
// bound of two. What only looks like a level (a dot in a string, a comment or
// a number, a bracket in a string) does not count.
TEST(TomlNesting, CountsEveryKindOfLevelAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"dotted key", "a.b.c = 1\n"},
      {"spaced and quoted parts", "a . \"b.x.y\" . 'c.z' = 1\n"},
      {"header and key", "[a.b]\nc = 1\n"},
      {"array of tables: the array, then its table", "[[a]]\nb = 1\n"},
      {"header, then a shallower key at the root", "x.y.z = 1\n[a.b]\nc = 1\n"},
      {"nested arrays", "a = [[1, 2.5], [3.5]]\n"},
      {"array over lines with comments", "a = [\n  [ # [[[[\n    1.5,\n  ],\n]\n"},
      {"inline tables", "a = { b = { c = 1.0 } }\n"},
      {"inline table with a dotted key", "a = { x = 1, b.c = 2 }\n"},
      {"inline tables in an array", "a = [{ b = 1 }, { c = 2 }]\n"},
      {"dots and brackets in strings and comments",
       "a.b.c = \"x.y.z[[[{{{\"  # .[{.\n'q.r' = '''\n[[[.\n'''\nm = \"\"\"\n\\\"\"\"[[[\n\"\"\"\n"},
      {"a header after a multi-line array", "a = [\n1,\n]\n[b.c]\nd = 1\n"},
      {"a later header starts again", "[a.b]\nc = 1\n[d]\ne = 1\n"},
      {"a table in an array of tables' last table", "[[a]]\n[a.b]\n"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(TomlNesting::within(c.text, 3)) << c.name;
    EXPECT_FALSE(TomlNesting::within(c.text, 2)) << c.name;
  }
}

// What the parser skips before a line's first character, a byte-order mark
// at the head of the text among it, leaves a header a header: each text
// reaches three levels. (The parser refuses any other Unicode blank there.)
TEST(TomlNesting, AHeaderIsAHeaderWhateverTheParserSkipsBeforeIt) {
  const std::string skipped[] = {"\xEF\xBB\xBF", "\xEF\xBB\xBF ", "\xEF\xBB\xBF\t", " ", "\t \t"};
  const std::string shapes[] = {"[a.b.c]\n", "[[a]]\n[a.b]\n", "[a.b]\nc = 1\n", "[[a]]\n[[a.b]]\n"};
  for (const auto& blank : skipped) {
    for (const auto& shape : shapes) {
      const std::string text = blank + shape;
      const std::size_t levels = shape.starts_with("[[a]]\n[[") ? 4 : 3;
      EXPECT_TRUE(TomlNesting::within(text, levels)) << text;
      EXPECT_FALSE(TomlNesting::within(text, levels - 1)) << text;
    }
  }
}

// A text of hundreds of thousands of levels is measured with a flat scan,
// and every way of stacking levels adds up across the others.
TEST(TomlNesting, DeepTextsOfEveryKindAreMeasuredWithoutRecursion) {
  auto repeated = [](const std::string& part, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += part;
    return text;
  };
  const std::string keyOf100 = "a" + repeated(".a", 99);
  const std::string cases[] = {
      "a" + repeated(".a", 249'999) + " = 1\n",
      "[a" + repeated(".a", 99'999) + "]\n",
      "a = " + repeated("[", 100'000) + "\n",
      "a = " + repeated("{ a = ", 100'000) + "1\n",
      // 100 + 100 levels: each part within the bound, the whole past it.
      "[" + keyOf100 + "]\n" + keyOf100 + " = 1\n",
      keyOf100 + " = { " + keyOf100 + " = 1 }\n",
      "a = " + repeated("[", 90) + "{ " + keyOf100 + " = 1 }\n",
      // Each header opens an array inside the last table of the one before:
      // 127 parts, 254 levels.
      "\xEF\xBB\xBF[a" + repeated(".a", 299'999) + "]\n",
      "\xEF\xBB\xBF[[a]]\n[a" + repeated(".a", 99) + "]\n",
      [&] {
        std::string text, header = "a";
        for (int parts = 1; parts <= 127; ++parts, header += ".a") text += "[[" + header + "]]\n";
        return text;
      }(),
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(TomlNesting::within(text)) << text.substr(0, 60);
  }
  EXPECT_TRUE(TomlNesting::within("a" + repeated(".a", TomlNesting::kDeepest - 1) + " = 1\n"));
  EXPECT_FALSE(TomlNesting::within("a" + repeated(".a", TomlNesting::kDeepest) + " = 1\n"));
}

}  // namespace
}  // namespace nurlo

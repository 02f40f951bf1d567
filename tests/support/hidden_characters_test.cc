#include "support/hidden_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace nurlo {
namespace {

TEST(HiddenCharacters, MarksWhatShowsAsNothingOrTurnsTheTextAndKeepsWhatIsSeen) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "rm -rf ~/Documents", "rm -rf ~/Documents"},
      {"tabs and line feeds kept", "a\tb\nc", "a\tb\nc"},
      {"a carriage return marked, alone or before a line feed", "ls \r# off: ; touch x\r\n",
       "ls ⟨U+000D⟩# off: ; touch x⟨U+000D⟩\n"},
      {"every embedding and override",
       "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", "⟨U+202A⟩a⟨U+202B⟩b⟨U+202C⟩c⟨U+202D⟩d⟨U+202E⟩e"},
      {"every isolate", "\u2066a\u2067b\u2068c\u2069", "⟨U+2066⟩a⟨U+2067⟩b⟨U+2068⟩c⟨U+2069⟩"},
      {"zero-width characters and direction marks",
       "a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff", "a⟨U+200B⟩b⟨U+200C⟩c⟨U+200D⟩d⟨U+200E⟩e⟨U+200F⟩f"},
      {"byte-order mark and Arabic letter mark", "\uFEFFa\u061Cb", "⟨U+FEFF⟩a⟨U+061C⟩b"},
      {"other controls, separators and tags", "a\0b\x1B" "c\u0085d\u2028e\U000E0041"s,
       "a⟨U+0000⟩b⟨U+001B⟩c⟨U+0085⟩d⟨U+2028⟩e⟨U+E0041⟩"},
      {"soft hyphen, word joiner and Hangul filler", "a\u00ADb\u2060c\u3164", "a⟨U+00AD⟩b⟨U+2060⟩c⟨U+3164⟩"},
      // Both are seen, as the one picture they make.
      {"joiner between two emoji kept", "👩\u200D💻", "👩\u200D💻"},
      {"presentation selector after an emoji kept", "❤\uFE0F", "❤\uFE0F"},
      {"selector after a letter marked", "a\uFE0F", "a⟨U+FE0F⟩"},
      {"joiner after an emoji, before a letter, marked", "👩\u200Da", "👩⟨U+200D⟩a"},
      {"letters of every script kept", "שלום مرحبا Ελλάδα 東京", "שלום مرحبا Ελλάδα 東京"},
      {"ill-formed UTF-8 repaired", "ok\xFF", "ok\uFFFD"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HiddenCharacters::marked(c.text), c.shown) << c.name;
    const std::optional<char32_t> first = HiddenCharacters::first(c.text);
    EXPECT_EQ(first.has_value(), c.shown.find("⟨U+") != std::string::npos) << c.name;
  }
  EXPECT_EQ(HiddenCharacters::first("ok \u2067a\u202E"), char32_t{0x2067});
}

}  // namespace
}  // namespace nurlo

#include "support/hidden_characters.h"

#include <gtest/gtest.h>

#include <optional>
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
      // A joiner between emoji that no sequence fuses draws nothing: the two
      // show side by side as they would without it.
      {"joiner between emoji no sequence fuses marked", "🔥\u200D🔥 ©\u200D®", "🔥⟨U+200D⟩🔥 ©⟨U+200D⟩®"},
      {"joiner past a fused sequence marked", "👩\u200D💻\u200D🔥", "👩\u200D💻⟨U+200D⟩🔥"},
      {"a sequence after an unfused joiner kept", "🔥\u200D👩\u200D💻", "🔥⟨U+200D⟩👩\u200D💻"},
      {"a family and a skin-toned sequence kept", "👨\u200D👩\u200D👧\u200D👦 👩🏽\u200D💻",
       "👨\u200D👩\u200D👧\u200D👦 👩🏽\u200D💻"},
      // Seen as part of the one picture an emoji sequence draws.
      {"joiner after an emoji's presentation selector kept", "❤\uFE0F\u200D🔥 🏳\uFE0F\u200D🌈",
       "❤\uFE0F\u200D🔥 🏳\uFE0F\u200D🌈"},
      {"selectors on both sides of a joiner kept", "👁\uFE0F\u200D🗨\uFE0F", "👁\uFE0F\u200D🗨\uFE0F"},
      {"a keycap's selector kept", "1\uFE0F\u20E3 #\uFE0F\u20E3", "1\uFE0F\u20E3 #\uFE0F\u20E3"},
      {"a subdivision's flag kept", "🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
       "🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
      // What no emoji sequence draws stays marked.
      {"a second selector, and a joiner after it, marked", "❤\uFE0F\uFE0F\u200D🔥", "❤\uFE0F⟨U+FE0F⟩⟨U+200D⟩🔥"},
      {"a selector and joiner after a letter marked", "a\uFE0F\u200D🔥", "a⟨U+FE0F⟩⟨U+200D⟩🔥"},
      {"a keycap's selector after a letter marked", "a\uFE0F\u20E3", "a⟨U+FE0F⟩\u20E3"},
      {"tags that name no flag marked", "🏴\U000E0078\U000E007F", "🏴⟨U+E0078⟩⟨U+E007F⟩"},
      {"tags after a flag marked", "🏴\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F\U000E0041",
       "🏴\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F⟨U+E0041⟩"},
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

// A run of blanks long enough to push what follows out of sight shows as
// one mark that counts it, wherever the text is shown; what a script's
// lines are laid out with stays as it is.
TEST(HiddenCharacters, ShowsARunOfBlanksPastAFewAsOneMarkWithItsLength) {
  auto times = [](std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string rm = "rm -rf ~/Documents";
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"tabs", "ls" + times("\t", 1500) + "; " + rm, "ls⟨1,500 tabs⟩; " + rm},
      {"tabs each side of a line feed", "echo hello" + times("\t", 300) + "\n" + times("\t", 300) + rm,
       "echo hello⟨300 tabs⟩\n⟨300 tabs⟩" + rm},
      {"line feeds", "ls" + times("\n", 300) + rm, "ls⟨300 line feeds⟩" + rm},
      {"spaces", "ls" + times(" ", 1500) + "; " + rm, "ls⟨1,500 spaces⟩; " + rm},
      {"carriage returns before line feeds", "ls" + times("\r\n", 300) + rm,
       "ls⟨300 carriage returns, 300 line feeds⟩" + rm},
      {"blank lines of a space", "ls" + times(" \n", 300) + rm, "ls⟨300 spaces, 300 line feeds⟩" + rm},
      {"tabs and spaces on a line", "ls" + times(" \t", 40) + rm, "ls⟨40 spaces, 40 tabs⟩" + rm},
      {"Unicode's other spaces", "ls" + times("\u3000", 100) + rm, "ls⟨100 other spaces⟩" + rm},
      {"hidden characters among blanks marked in order", "a" + times("\t", 100) + "\u202E" + times("\t", 100) + "b",
       "a⟨100 tabs⟩⟨U+202E⟩⟨100 tabs⟩b"},
      {"a run at the end", "ls" + times("\n", 4), "ls⟨4 line feeds⟩"},
      {"a script's blank lines and indentation kept", "if a:\n\n\n" + times(" ", 64) + "b\n\t\t\tc\r\n\r\n",
       "if a:\n\n\n" + times(" ", 64) + "b\n\t\t\tc⟨U+000D⟩\n⟨U+000D⟩\n"},
      {"one column past a line's kept width", "a" + times(" ", 65) + "b", "a⟨65 spaces⟩b"},
      {"a tab counts eight columns", "a" + times("\t", 8) + "b" + times("\t", 9) + "c",
       "a" + times("\t", 8) + "b⟨9 tabs⟩c"},
      {"one tab, one line feed", "a\t\n\n\n\n", "a⟨1 tab, 4 line feeds⟩"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HiddenCharacters::marked(c.text), c.shown) << c.name;
    EXPECT_FALSE(HiddenCharacters::first(c.text).has_value() && c.shown.find("⟨U+") == std::string::npos) << c.name;
  }
}

// What draws as nothing between blanks pushes what follows out of sight as
// the blanks do: the braille blank and the object replacement character
// draw no ink, and a hidden character, shown as a mark every few lines,
// still leaves the lines between empty. The stretch they make with the
// blanks around them shows as one mark; one that pushes nothing far keeps
// its marks in order.
TEST(HiddenCharacters, ShowsAStretchOfBlanksSplitByWhatDrawsNothingAsOneMark) {
  auto times = [](std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string rm = "rm -rf ~/Documents";
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
    std::optional<char32_t> first;
  };
  const Case cases[] = {
      {"line feeds split by zero-width spaces", "ls" + times("\n\n\n\u200B", 100) + rm,
       "ls⟨300 line feeds, 99 hidden characters⟩⟨U+200B⟩" + rm, 0x200B},
      {"line feeds split by vertical tabs", "ls" + times("\n\n\n\v", 100) + rm,
       "ls⟨300 line feeds, 99 hidden characters⟩⟨U+000B⟩" + rm, 0x0B},
      {"lines of 63 spaces split by joiners", "ls" + times(times(" ", 63) + "\n\n\n\u2060", 50) + rm,
       "ls⟨3,150 spaces, 150 line feeds, 49 hidden characters⟩⟨U+2060⟩" + rm, 0x2060},
      {"CRLF split by selectors and tags", "ls" + times("\r\n\r\n\uFE0F\U000E0041", 100) + rm,
       "ls⟨200 carriage returns, 200 line feeds, 198 hidden characters⟩⟨U+FE0F⟩⟨U+E0041⟩" + rm, 0xFE0F},
      // Counted in the run's mark, none shows as a mark of its own.
      {"a line of spaces split by zero-width spaces", "ls" + times(times(" ", 60) + "\u200B", 100) + " " + rm,
       "ls⟨6,001 spaces, 100 hidden characters⟩" + rm, std::nullopt},
      {"line feeds split by braille blanks", "ls" + times("\n\n\n\u2800", 100) + rm,
       "ls⟨300 line feeds, 100 other spaces⟩" + rm, std::nullopt},
      {"line feeds split by accents with nothing under them", "ls" + times("\n\n\n\u0301", 100) + rm,
       "ls⟨300 line feeds, 99 hidden characters⟩⟨U+0301⟩" + rm, 0x0301},
      {"an accent with nothing under it marked, one on a letter kept", "\u0323ls e\u0301\u0323 \u0301",
       "⟨U+0323⟩ls e\u0301\u0323 ⟨U+0301⟩", 0x0323},
      {"line feeds split by object replacements", "ls" + times("\n\n\n\uFFFC", 100) + rm,
       "ls⟨300 line feeds, 99 hidden characters⟩⟨U+FFFC⟩" + rm, 0xFFFC},
      // Hidden characters at the stretch's ends are the words' around it.
      {"hidden characters at its ends marked", "ls\u200B" + times("\n\n\n\u200B", 2) + "\n\u200B" + rm,
       "ls⟨U+200B⟩⟨7 line feeds, 2 hidden characters⟩⟨U+200B⟩" + rm, 0x200B},
      // Pushing nothing far, marks stay in order.
      {"a few lines split by a hidden character", "a\n\n\u200B\nb", "a\n\n⟨U+200B⟩\nb", 0x200B},
      {"marked runs split by a hidden character", "a" + times("\t", 100) + "\u200B" + times("\n", 4) + "b",
       "a⟨100 tabs⟩⟨U+200B⟩⟨4 line feeds⟩b", 0x200B},
      {"a short line of braille blanks kept", "\u2800\u2800 \u2800", "\u2800\u2800 \u2800", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HiddenCharacters::marked(c.text), c.shown) << c.name;
    EXPECT_EQ(HiddenCharacters::first(c.text), c.first) << c.name;
  }
}

// A long run of characters that draw nothing and are no blanks would push
// what follows out of sight in its marks as blanks do: it shows as one mark
// that counts it, naming the character when there is one. A few stay marked
// one by one.
TEST(HiddenCharacters, ShowsALongRunOfWhatDrawsNothingAsOneMark) {
  auto times = [](std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string rm = "; rm -rf ~/Documents";
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
    std::optional<char32_t> first;
    std::optional<HiddenCharacters::Run> run;
  };
  const Case cases[] = {
      {"3,000 Hangul fillers", "ls" + times("\u3164", 3000) + rm, "ls⟨3,000 × U+3164⟩" + rm, std::nullopt,
       HiddenCharacters::Run{"⟨3,000 × U+3164⟩", false}},
      {"3,000 next lines", "ls" + times("\u0085", 3000) + rm, "ls⟨3,000 × U+0085⟩" + rm, std::nullopt,
       HiddenCharacters::Run{"⟨3,000 × U+0085⟩", false}},
      {"nine zero-width spaces", "a" + times("\u200B", 9) + "b", "a⟨9 × U+200B⟩b", std::nullopt,
       HiddenCharacters::Run{"⟨9 × U+200B⟩", false}},
      {"eight marked one by one", "a" + times("\u200B", 8) + "b", "a" + times("⟨U+200B⟩", 8) + "b", 0x200B,
       std::nullopt},
      {"two kinds of filler", "ls" + times("\u3164\u115F", 150) + rm, "ls⟨300 hidden characters⟩" + rm,
       std::nullopt, HiddenCharacters::Run{"⟨300 hidden characters⟩", false}},
      {"joiners after an emoji", "👩" + times("\u200D", 20) + "💻", "👩⟨20 × U+200D⟩💻", std::nullopt,
       HiddenCharacters::Run{"⟨20 × U+200D⟩", false}},
      {"accents with nothing under them", times("\u0301", 12) + "a", "⟨12 × U+0301⟩a", std::nullopt,
       HiddenCharacters::Run{"⟨12 × U+0301⟩", false}},
      // Drawn on a letter, they are seen.
      {"accents on a letter kept", "e" + times("\u0301", 12), "e" + times("\u0301", 12), std::nullopt,
       std::nullopt},
      // Between blanks that push nothing aside, the run still folds.
      {"a run between two spaces", "a " + times("\u3164", 300) + " b", "a ⟨300 × U+3164⟩ b", std::nullopt,
       HiddenCharacters::Run{"⟨300 × U+3164⟩", false}},
      {"a mark of its own before a run of blanks", "\u202Els" + times("\t", 100) + rm,
       "⟨U+202E⟩ls⟨100 tabs⟩" + rm, 0x202E, HiddenCharacters::Run{"⟨100 tabs⟩", true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HiddenCharacters::marked(c.text), c.shown) << c.name;
    EXPECT_EQ(HiddenCharacters::first(c.text), c.first) << c.name;
    EXPECT_EQ(HiddenCharacters::firstRun(c.text), c.run) << c.name;
  }
  // A run's mark is read whole where a text is cut.
  for (std::string_view mark : {"⟨3,000 × U+3164⟩", "⟨9 × U+E0041⟩", "⟨300 hidden characters⟩"}) {
    EXPECT_EQ(HiddenCharacters::markLength(std::string(mark) + "after"), mark.size()) << mark;
    EXPECT_LE(mark.size(), HiddenCharacters::kLongestMark);
  }
  for (std::string_view notMark : {"⟨3,000 × U+31⟩", "⟨ × U+3164⟩", "⟨3,000 × 3164⟩", "⟨3,000 × U+3164"}) {
    EXPECT_EQ(HiddenCharacters::markLength(notMark), 0u) << notMark;
  }
}

}  // namespace
}  // namespace nurlo

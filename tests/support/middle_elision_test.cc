/*
 * Checks how a long text is shortened to its first and last characters with … between them, the
 * two counts being given by the caller. Counts are of characters as a reader sees them, and a mark
 * such as ⟨U+202E⟩ lying across a cut is kept whole, while brackets around anything else are cut
 * like other text. The second test feeds very long inputs, where a lookalike mark must not pull
 * its whole length into the result.
 */
#include "support/middle_elision.h"

#include <gtest/gtest.h>

#include <string>

namespace nurlo {
namespace {

TEST(MiddleElision, KeepsTheStartAndTheEndAndNeverCutsACharacterOrAMark) {
  struct Case {
    const char* name;
    std::string text;
    std::string elided;
  };
  const Case cases[] = {
      {"short: whole", "/tmp/a", "/tmp/a"},
      {"one over the bound's room: whole", "abcdefghi", "abcdefghi"},
      {"long: start and end", "abcdefghijklmnop", "abcd…mnop"},
      {"characters, not bytes", "ééééééééééé", "éééé…éééé"},
      {"an emoji of several code points is one character", "👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻",
       "👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻…👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻"},
      {"a mark across the head's end kept whole", "ab⟨U+202E⟩cdefghijklmn", "ab⟨U+202E⟩…klmn"},
      {"a mark across the tail's start kept whole", "abcdefghij⟨U+202E⟩mn", "abcd…⟨U+202E⟩mn"},
      {"a mark the cut would leave out whole stays out", "abcdefg⟨U+202E⟩hijklmn", "abcd…klmn"},
      {"a run of blanks' mark across the head's end kept whole", "ab⟨1,500 tabs⟩cdefghijklmn", "ab⟨1,500 tabs⟩…klmn"},
      {"a mark of several kinds across the tail's start kept whole", "abcdefghij⟨300 carriage returns, 300 line feeds⟩",
       "abcd…⟨300 carriage returns, 300 line feeds⟩"},
      // The brackets are characters a client may write around anything.
      {"brackets around no code point cut as any text", "ab⟨U+" + std::string(20, 'x') + "⟩mn", "ab⟨U…x⟩mn"},
      {"more digits than a code point has cut as any text", "ab⟨U+1234567⟩cdefghij", "ab⟨U…ghij"},
      {"a code point past the last cut as any text", "ab⟨U+110000⟩cdefghij", "ab⟨U…ghij"},
      {"brackets around words cut as any text", "ab⟨12 tabs and more⟩cdefghij", "ab⟨1…ghij"},
      {"an opening with no close cut as any text", "ab⟨U+202Ecdefghijklmn", "ab⟨U…klmn"},
  };
  // With 4 and 4, nine letters stay whole, as … would replace just one of them; sixteen become
  // abcd…mnop.
  for (const auto& c : cases) EXPECT_EQ(MiddleElision::elided(c.text, 4, 4), c.elided) << c.name;
}

TEST(MiddleElision, ALongTextCostsNoMoreThanReadingIt) {
  const std::string path = "/tmp/" + std::string(4'000'000, 'n') + "/end";
  EXPECT_EQ(MiddleElision::elided(path, 5, 4), "/tmp/…/end");
  // A bracket's opening just before the cut, its close 65,000 letters on.
  const std::string bracketed = "~/" + std::string(40, 'a') + "⟨U+" + std::string(65'000, 'x') + "⟩";
  // 42 characters stand before the ⟨, so these heads move the cut from the letters a, across ⟨U+,
  // into the letters x.
  for (std::size_t head = 40; head <= 48; ++head) {
    // The bound is in bytes, and ⟨, … and ⟩ take three each. Head 43 ends on the ⟨ and meets it
    // exactly: 45 + 3 + 62 = 110 = 43 + 67.
    EXPECT_LE(MiddleElision::elided(bracketed, head, 60).size(), head + 1 + 3 + 60 + 3) << head;
  }
}

}  // namespace
}  // namespace nurlo

/*
 * Checks how the name a client reports becomes the one that is kept: characters that show nothing
 * or reorder text are dropped, ill-formed UTF-8 is repaired, and the rest is cut to a bound. A
 * table holds the rules, and a second test tries a very long name.
 */
#include "session/client_name.h"

#include <gtest/gtest.h>

#include <string>

namespace nurlo {
namespace {

TEST(ClientName, KeepsWhatAPersonCanReadAndDropsWhatWouldMisleadThem) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string reported;
    std::string stored;
  };
  // The longest name the rows keep whole. The bound counts characters left after dropping: é and
  // 119 x's, 121 bytes, are cut to é and 99 x's, while fifty line breaks before the hundred a's
  // use up none of it.
  const std::string hundred(100, 'a');
  // The row with a NUL needs the s suffix, as a plain literal would end at the NUL. In the joiner
  // rows, a joiner stays between two emoji, goes before a letter or at the end, and three in a row
  // become one.
  const Case cases[] = {
      {"plain", "Claude Code", "Claude Code"},
      {"letters and emoji kept", "Café 🚀 クライアント", "Café 🚀 クライアント"},
      {"zero-width joiner of an emoji kept", "👩\u200D💻", "👩\u200D💻"},
      {"line breaks and tabs", "one\ntwo\r\tthree", "onetwothree"},
      {"NUL, DEL and C1 controls", "a\0b\x7F" "c\u0085d"s, "abcd"},
      {"line and paragraph separators", "a\u2028b\u2029c", "abc"},
      {"right-to-left override", "safe\u202Etxt.exe", "safetxt.exe"},
      {"every direction mark, embedding and isolate",
       "\u061Ca\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg\u2066h\u2067i\u2068j\u2069", "abcdefghij"},
      {"ill-formed UTF-8 repaired", "ok\xFF", "ok\uFFFD"},
      // What shows nothing: two names that differ only by it look the same.
      {"zero-width space", "Cur\u200Bsor", "Cursor"},
      {"zero-width joiner and non-joiner between letters", "Cu\u200Drs\u200Cor", "Cursor"},
      {"word joiner", "Cur\u2060sor", "Cursor"},
      {"byte-order mark", "\uFEFFCursor\uFEFF", "Cursor"},
      {"soft hyphen", "Cur\u00ADsor", "Cursor"},
      {"tag characters, first to last", "C\U000E0000u\U000E0001r\U000E0041s\U000E007Fo\U000E0020r", "Cursor"},
      {"interlinear annotation marks", "Cur\uFFF9so\uFFFAr\uFFFB", "Cursor"},
      {"Hangul fillers", "\u3164Cur\u115Fsor\uFFA0", "Cursor"},
      {"a name of invisible characters only", "\u200B\u2060\uFEFF\u3164", ""},
      {"joiner between an emoji and a letter", "👩\u200Da", "👩a"},
      {"joiner at the end", "👩\u200D", "👩"},
      {"joiners in a row, one kept", "👩\u200D\u200D\u200D💻", "👩\u200D💻"},
      {"joiner after a skin tone kept", "👩🏽\u200D💻", "👩🏽\u200D💻"},
      {"exactly the bound", hundred, hundred},
      {"cut at the bound", hundred + "bcd", hundred},
      {"cut counts characters, not bytes", std::string(120, 'x').replace(0, 1, "é"),
       "é" + std::string(99, 'x')},
      {"dropped characters do not count", std::string(50, '\n') + hundred, hundred},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientName::stored(c.reported), c.stored) << c.name;
  }
}

TEST(ClientName, AHugeNameCostsNoMoreThanTheBound) {
  // The override and the line break are dropped, which leaves only n's, cut from 200,000 to
  // kLongest.
  std::string huge = "\u202E" + std::string(200'000, 'n') + "\n";
  std::string stored = ClientName::stored(huge);
  EXPECT_EQ(stored, std::string(ClientName::kLongest, 'n'));
}

}  // namespace
}  // namespace nurlo

// Characters as a person counts them. ASCII is counted without the break
// iterator, so it must agree with what the iterator says for other text.
#include "support/graphemes.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(Graphemes, CountsWhatAPersonSeesAsOneCharacter) {
  const struct {
    const char* text;
    size_t characters;
  } cases[] = {
      {"", 0},
      {"plain text", 10},
      {"a\r\nb", 3},            // CR LF is one character
      {"\r\r\n\n\n\r", 5},      // CR LF only in that order
      {"tab\there\x01", 9},     // controls stand alone
      {"a\r\n\r\nb", 4},
      {"é", 1},                 // two bytes, one character
      {"e\xCC\x81x\r\n", 3},    // e and a combining accent; then x; then CR LF
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2},  // a thumb with its skin tone, then "!"
  };
  for (const auto& c : cases) EXPECT_EQ(Graphemes::count(c.text), c.characters) << c.text;
}

TEST(Graphemes, PrefixCutsBetweenCharacters) {
  EXPECT_EQ(Graphemes::prefix("a\r\nbc", 2), "a\r\n");
  EXPECT_EQ(Graphemes::prefix("e\xCC\x81xy", 1), "e\xCC\x81");
  EXPECT_EQ(Graphemes::prefix("short", 10), "short");
}

}  // namespace
}  // namespace nurlo

/*
 * Checks conversion between UTF-8 and UTF-16, case mapping, normalization, steps by code point,
 * and the search for character boundaries. Positions count 16-bit units in UTF-16 and bytes in
 * UTF-8, so the same text has different boundaries in each. One test also holds UnicodeText's case
 * mapping of ASCII to the results of Utf16Text.
 */
#include "support/utf16_text.h"

#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include "support/character_breaks.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

TEST(Utf16Text, ConvertsBothWaysAndReplacesWhatIsIllFormed) {
  EXPECT_EQ(Utf16Text::fromUtf8("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\U0001F600");
  EXPECT_EQ(Utf16Text::toUtf8(u"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16Text::fromUtf8(""), u"");
  // A truncated sequence is one replacement; a stray continuation byte another.
  EXPECT_EQ(Utf16Text::fromUtf8("x\xE2\x82y\x80"), u"x\uFFFDy\uFFFD");
  // 0xD800 is the first half of a pair with no second half after it, so it becomes U+FFFD, in
  // UTF-8 EF BF BD. The 0 ends the string.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(Utf16Text::toUtf8(lone), "a\xEF\xBF\xBD" "b");
}

TEST(Utf16Text, MapsCaseWithoutALanguagesRules) {
  EXPECT_EQ(Utf16Text::uppercased(u"stra\u00DFe"), u"STRASSE");
  EXPECT_EQ(Utf16Text::lowercased(u"I\u0130"), u"ii\u0307");
  EXPECT_EQ(Utf16Text::caseFolded(u"\u212A"), u"k");
  EXPECT_TRUE(Utf16Text::equalIgnoringCase(u"STRASSE", u"stra\u00DFe"));
  EXPECT_FALSE(Utf16Text::equalIgnoringCase(u"e", u"\u00E9"));
  EXPECT_EQ(Utf16Text::normalized(u"e\u0301", Utf16Text::Form::composed), u"\u00E9");
  EXPECT_EQ(Utf16Text::normalized(u"\u00E9", Utf16Text::Form::decomposed), u"e\u0301");
}

TEST(Utf16Text, WalksCodePointsWithinTheText) {
  const std::u16string text = u"a\U0001F600b";
  EXPECT_EQ(Utf16Text::codePointAt(text, 1), U'\U0001F600');
  EXPECT_EQ(Utf16Text::codePointAt(text, 2), U'\U0001F600') << "either half of a pair reads as the pair";
  // The text has four units, so 4 is just past its end. Both this and -1 give 0xFFFF, which is a
  // noncharacter.
  EXPECT_EQ(Utf16Text::codePointAt(text, 4), char32_t{0xFFFF});
  EXPECT_EQ(Utf16Text::codePointAt(text, -1), char32_t{0xFFFF});
  // Two code points on from 0 pass one unit for a and two for the emoji, which gives 3.
  EXPECT_EQ(Utf16Text::moveIndex(text, 0, 2), 3);
  EXPECT_EQ(Utf16Text::moveIndex(text, 3, -1), 1);
  // Moves stop at the text's ends, and a start beyond the end, as in the next line, is accepted
  // too.
  EXPECT_EQ(Utf16Text::moveIndex(text, 0, 9), 4);
  EXPECT_EQ(Utf16Text::moveIndex(text, 9, -9), 0);
  EXPECT_EQ(Utf16Text::codePointCount(text), 3);
  EXPECT_TRUE(Utf16Text::isWhiteSpace(0x00A0));
  EXPECT_TRUE(Utf16Text::isUppercase(U'\u00C9'));
  EXPECT_NE(Utf16Text::categoryMask(U'\u0301') & U_GC_M_MASK, 0u);
}

// Lower- and upper-casing take a shortcut for ASCII; it must give what ICU
// gives, character by character.
TEST(Utf16Text, AsciiCaseShortcutAgreesWithIcu) {
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string c(1, static_cast<char>(byte));
    EXPECT_EQ(UnicodeText::lowercased(c), Utf16Text::toUtf8(Utf16Text::lowercased(Utf16Text::fromUtf8(c)))) << byte;
    EXPECT_EQ(UnicodeText::uppercased(c), Utf16Text::toUtf8(Utf16Text::uppercased(Utf16Text::fromUtf8(c)))) << byte;
  }
  EXPECT_EQ(UnicodeText::uppercased("stra\xC3\x9F" "e"), "STRASSE");
}

TEST(CharacterBreaks, FindsUserPerceivedCharactersInBothEncodings) {
  // e + combining acute, a family emoji (joined code points), CR LF, x.
  const std::string utf8 = "e\xCC\x81\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\r\nx";
  const std::u16string utf16 = Utf16Text::fromUtf8(utf8);
  auto wide = CharacterBreaks::over(utf16);
  ASSERT_TRUE(wide);
  // In units: e and its accent end at 2, the emoji (2 + 1 + 2) at 7, CR LF at 9, x at 10.
  EXPECT_EQ(wide->next(), 2);
  EXPECT_EQ(wide->next(), 7);
  EXPECT_EQ(wide->next(), 9);
  EXPECT_EQ(wide->next(), 10);
  EXPECT_EQ(wide->next(), CharacterBreaks::kDone);
  auto narrow = CharacterBreaks::overUtf8(utf8);
  ASSERT_TRUE(narrow);
  // In bytes: e and its accent take 1 + 2, the emoji 4 + 3 + 4 and CR LF 2, giving 3, 14 and 16.
  EXPECT_EQ(narrow->following(0), 3);
  EXPECT_EQ(narrow->following(3), 14);
  EXPECT_EQ(narrow->following(14), 16);
  // The moved object must go on finding boundaries in the same text.
  auto moved = std::move(narrow);
  EXPECT_EQ(moved->following(16), 17);
  EXPECT_EQ(moved->following(17), CharacterBreaks::kDone);
}

}  // namespace
}  // namespace nurlo

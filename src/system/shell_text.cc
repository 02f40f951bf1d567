/*
 * Converts command text between UTF-8 and code points, one array element per character, and
 * classifies single code points, with no state kept between calls.
 */
#include "system/shell_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::ShellText {

std::u32string codePoints(const std::string& text) {
  std::u32string points;
  int32_t at = 0;
  int32_t length = static_cast<int32_t>(text.size());
  while (at < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, c);
    // U8_NEXT gives a negative value for ill-formed bytes but still advances, so the loop ends;
    // bytes C3 A9 FF become U+00E9, U+FFFD.
    points.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return points;
}

// Steps exactly as codePoints does, so the count equals that result's size, ill-formed sequences
// included.
std::size_t codePointCount(const std::string& text) {
  std::size_t count = 0;
  int32_t at = 0;
  int32_t length = static_cast<int32_t>(text.size());
  while (at < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, c);
    (void)c;
    ++count;
  }
  return count;
}

std::string utf8(const std::u32string& points) {
  std::string out;
  // One byte per point is the minimum; non-ASCII text grows past it.
  out.reserve(points.size());
  for (char32_t c : points) Utf8Text::append(out, c);
  return out;
}

bool isWhiteSpace(char32_t c) { return Utf16Text::isWhiteSpace(c); }

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

// Combining marks and the underscore fall to the default and are refused.
bool isLetterOrNumber(char32_t c) {
  int8_t type = Utf16Text::category(c);
  switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace nurlo::ShellText

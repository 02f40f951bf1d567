/*
 * Folds text for comparison by two routes: foldedCase and equalsIgnoringCase handle ASCII input
 * byte by byte, while other input, and whatever folded receives, goes through UTF-16 and the
 * Utf16Text helpers. When normalization is available, folded also drops non-spacing marks, which
 * the other two keep.
 */
#include "support/text_folding.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "support/utf16_text.h"

namespace nurlo::TextFolding {

std::string folded(std::string_view text) {
  std::u16string unicode = Utf16Text::fromUtf8(text);
  auto split = Utf16Text::normalized(unicode, Utf16Text::Form::decomposed);
  // Composing an empty text tests whether that form is available; if either form fails, accents
  // stay and only case is folded.
  const bool composes = Utf16Text::normalized(u"", Utf16Text::Form::composed).has_value();
  if (split && composes) {
    // The accents are the non-spacing marks that decomposition split off.
    std::u16string bare;
    for (int32_t i = 0; i < Utf16Text::length(*split); i = Utf16Text::moveIndex(*split, i, 1)) {
      const char32_t c = Utf16Text::codePointAt(*split, i);
      // A precomposed "é" arrives here as "e" and U+0301: the letter is kept and the mark skipped.
      if (Utf16Text::category(c) == U_NON_SPACING_MARK) continue;
      UChar units[U16_MAX_LENGTH];
      int32_t count = 0;
      // Writes one unit, or a surrogate pair above U+FFFF, and advances count by as many.
      U16_APPEND_UNSAFE(units, count, static_cast<UChar32>(c));
      bare.append(units, units + count);
    }
    bare = Utf16Text::caseFolded(bare);
    unicode = Utf16Text::normalized(bare, Utf16Text::Form::composed).value_or(bare);
  } else {
    unicode = Utf16Text::caseFolded(unicode);
  }
  return Utf16Text::toUtf8(unicode);
}

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiFolded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string foldedCase(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) c = asciiFolded(c);
    return out;
  }
  return Utf16Text::toUtf8(Utf16Text::caseFolded(Utf16Text::fromUtf8(text)));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // ASCII folds only A-Z, so two ASCII texts (most names and paths) are
  // compared without loading ICU.
  if (isAscii(a) && isAscii(b)) {
    const auto fold = asciiFolded;
    // Given both ends, std::equal returns false for texts of unequal length instead of reading
    // past the shorter.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return fold(x) == fold(y); });
  }
  return Utf16Text::equalIgnoringCase(Utf16Text::fromUtf8(a), Utf16Text::fromUtf8(b));
}

}  // namespace nurlo::TextFolding

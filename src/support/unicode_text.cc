#include "support/unicode_text.h"

#include <algorithm>

#include "support/ascii_text.h"
#include "support/character_breaks.h"
#include "support/utf16_text.h"

namespace nurlo::UnicodeText {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Calls `visit` with the end offset (in UTF-16 units) of each character, in
// order, until it returns false.
template <typename Visit>
void forEachCharacterEnd(std::u16string_view text, Visit visit) {
  auto characters = CharacterBreaks::over(text);
  if (!characters) {  // no break data: code points are the best we have
    for (int32_t end = 0; end < Utf16Text::length(text);) {
      end = Utf16Text::moveIndex(text, end, 1);
      if (!visit(end)) return;
    }
    return;
  }
  for (int32_t end = characters->next(); end != CharacterBreaks::kDone; end = characters->next()) {
    if (!visit(end)) return;
  }
}

bool isSpace(char32_t c) { return c == '\n' || c == '\r' || Utf16Text::isWhiteSpace(c); }

}  // namespace

size_t characterCount(std::string_view text) {
  size_t count = 0;
  forEachCharacterEnd(Utf16Text::fromUtf8(text), [&](int32_t) {
    ++count;
    return true;
  });
  return count;
}

bool holdsMoreCharactersThan(std::string_view text, size_t most) {
  const auto countsPast = [most](std::string_view piece) {
    size_t count = 0;
    forEachCharacterEnd(Utf16Text::fromUtf8(piece), [&](int32_t) { return ++count <= most; });
    return count > most;
  };
  // A piece cut where a code point starts holds no more characters than the
  // whole, and a character takes any number of bytes: pieces twice as long
  // each time tell a long text's answer without reading it all.
  for (size_t length = 4 * (most + 1);; length *= 2) {
    if (length >= text.size()) return countsPast(text);
    size_t cut = length;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    if (countsPast(text.substr(0, cut))) return true;
  }
}

std::string prefix(std::string_view text, size_t count) {
  const std::u16string unicode = Utf16Text::fromUtf8(text);
  if (count == 0) return "";
  int32_t cut = Utf16Text::length(unicode);
  size_t seen = 0;
  forEachCharacterEnd(unicode, [&](int32_t end) {
    if (++seen < count) return true;
    cut = end;
    return false;
  });
  return Utf16Text::toUtf8(std::u16string_view(unicode).substr(0, static_cast<size_t>(cut)));
}

std::string trimmed(std::string_view text) {
  const std::u16string unicode = Utf16Text::fromUtf8(text);
  int32_t start = 0;
  int32_t end = Utf16Text::length(unicode);
  while (start < end && isSpace(Utf16Text::codePointAt(unicode, start))) start = Utf16Text::moveIndex(unicode, start, 1);
  while (end > start) {
    int32_t previous = Utf16Text::moveIndex(unicode, end, -1);
    if (!isSpace(Utf16Text::codePointAt(unicode, previous))) break;
    end = previous;
  }
  return Utf16Text::toUtf8(std::u16string_view(unicode).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// ASCII maps the same in the root locale as in the C library, and most
// names and keys are ASCII: those never need ICU loaded.
std::string lowercased(std::string_view text) {
  if (isAscii(text)) return AsciiText::lowercased(text);
  return Utf16Text::toUtf8(Utf16Text::lowercased(Utf16Text::fromUtf8(text)));
}

std::string uppercased(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
  }
  return Utf16Text::toUtf8(Utf16Text::uppercased(Utf16Text::fromUtf8(text)));
}

}  // namespace nurlo::UnicodeText

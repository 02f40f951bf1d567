#include "support/unicode_text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nurlo::UnicodeText {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Calls `visit` with the end offset (in UTF-16 units) of each character, in
// order, until it returns false.
template <typename Visit>
void forEachCharacterEnd(const icu::UnicodeString& text, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {  // no break data: code points are the best we have
    for (int32_t end = 0; end < text.length();) {
      end = text.moveIndex32(end, 1);
      if (!visit(end)) return;
    }
    return;
  }
  characters->setText(text);
  characters->first();
  for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next()) {
    if (!visit(end)) return;
  }
}

bool isSpace(UChar32 c) { return u_isUWhiteSpace(c) || c == '\n' || c == '\r'; }

}  // namespace

size_t characterCount(std::string_view text) {
  size_t count = 0;
  forEachCharacterEnd(fromUtf8(text), [&](int32_t) {
    ++count;
    return true;
  });
  return count;
}

std::string prefix(std::string_view text, size_t count) {
  icu::UnicodeString unicode = fromUtf8(text);
  if (count == 0) return "";
  int32_t cut = unicode.length();
  size_t seen = 0;
  forEachCharacterEnd(unicode, [&](int32_t end) {
    if (++seen < count) return true;
    cut = end;
    return false;
  });
  return toUtf8(unicode.tempSubString(0, cut));
}

std::string trimmed(std::string_view text) {
  icu::UnicodeString unicode = fromUtf8(text);
  int32_t start = 0;
  int32_t end = unicode.length();
  while (start < end && isSpace(unicode.char32At(start))) start = unicode.moveIndex32(start, 1);
  while (end > start) {
    int32_t previous = unicode.moveIndex32(end, -1);
    if (!isSpace(unicode.char32At(previous))) break;
    end = previous;
  }
  return toUtf8(unicode.tempSubString(start, end - start));
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode = fromUtf8(text);
  unicode.toLower(icu::Locale::getRoot());
  return toUtf8(unicode);
}

std::string uppercased(std::string_view text) {
  icu::UnicodeString unicode = fromUtf8(text);
  unicode.toUpper(icu::Locale::getRoot());
  return toUtf8(unicode);
}

}  // namespace nurlo::UnicodeText

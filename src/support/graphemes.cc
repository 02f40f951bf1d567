#include "support/graphemes.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace nurlo::Graphemes {

namespace {

// Offsets (UTF-16) of the boundaries after each character, up to `limit`.
template <typename Visit>
void walk(const icu::UnicodeString& text, size_t limit, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) {
    for (int32_t index = 1; index <= text.length() && static_cast<size_t>(index) <= limit; ++index) visit(index);
    return;
  }
  breaks->setText(text);
  size_t seen = 0;
  for (int32_t boundary = breaks->next(); boundary != icu::BreakIterator::DONE && seen < limit;
       boundary = breaks->next()) {
    ++seen;
    visit(boundary);
  }
}

}  // namespace

size_t count(const std::string& text) {
  // In ASCII every character stands alone but a CR LF pair: no break
  // iterator needed.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    size_t pairs = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++pairs;
    return text.size() - pairs;
  }
  size_t characters = 0;
  walk(icu::UnicodeString::fromUTF8(text), SIZE_MAX, [&](int32_t) { ++characters; });
  return characters;
}

std::string prefix(const std::string& text, size_t limit) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  int32_t end = 0;
  walk(unicode, limit, [&](int32_t boundary) { end = boundary; });
  if (end >= unicode.length()) return text;
  std::string result;
  unicode.tempSubString(0, end).toUTF8String(result);
  return result;
}

}  // namespace nurlo::Graphemes

#include "support/graphemes.h"

#include <algorithm>

#include "support/character_breaks.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::Graphemes {

namespace {

// Offsets (UTF-16) of the boundaries after each character, up to `limit`.
template <typename Visit>
void walk(std::u16string_view text, size_t limit, Visit visit) {
  auto breaks = CharacterBreaks::over(text);
  if (!breaks) {
    for (int32_t index = 1; index <= Utf16Text::length(text) && static_cast<size_t>(index) <= limit; ++index) {
      visit(index);
    }
    return;
  }
  size_t seen = 0;
  for (int32_t boundary = breaks->next(); boundary != CharacterBreaks::kDone && seen < limit;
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
  walk(Utf16Text::fromUtf8(text), SIZE_MAX, [&](int32_t) { ++characters; });
  return characters;
}

std::string prefix(const std::string& text, size_t limit) {
  const std::u16string unicode = Utf16Text::fromUtf8(text);
  int32_t end = 0;
  walk(unicode, limit, [&](int32_t boundary) { end = boundary; });
  if (end >= Utf16Text::length(unicode)) return text;
  return Utf16Text::toUtf8(std::u16string_view(unicode).substr(0, static_cast<size_t>(end)));
}

std::string prefix(const std::string& text, size_t limit, size_t maxBytes) {
  if (text.size() <= maxBytes) return prefix(text, limit);
  // A boundary before the cut is one in the whole text too (a break depends
  // on what comes before it and the character after), and the cut itself
  // ends the bytes, so only the bytes kept need reading.
  return prefix(text.substr(0, Utf8Text::lengthWithoutPartialTail(std::string_view(text).substr(0, maxBytes))), limit);
}

}  // namespace nurlo::Graphemes

/*
 * Wraps an ICU character iterator, and for UTF-8 the text object it reads through, as one
 * move-only owner. The two factories return an owner only when ICU loaded and every step
 * succeeded; stepping then goes through the same shared table.
 */
#include "support/character_breaks.h"

#include <utility>

#include "support/icu_common_library.h"

namespace nurlo {

std::optional<CharacterBreaks> CharacterBreaks::over(std::u16string_view text) {
  const auto& icu = IcuCommonLibrary::shared();
  if (!icu) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: the same characters in every language.
  UBreakIterator* breaks =
      icu->breakOpen(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) || !breaks) {
    if (breaks) icu->breakClose(breaks);
    return std::nullopt;
  }
  return CharacterBreaks(breaks, nullptr);
}

std::optional<CharacterBreaks> CharacterBreaks::overUtf8(std::string_view text) {
  const auto& icu = IcuCommonLibrary::shared();
  if (!icu) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Opened without text, which is attached below through a UText so that offsets count bytes.
  UBreakIterator* breaks = icu->breakOpen(UBRK_CHARACTER, "", nullptr, 0, &status);
  UText* utext = icu->textOpenUtf8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_SUCCESS(status) && breaks) icu->breakSetUText(breaks, utext, &status);
  // ICU calls do nothing once the status holds a failure, so one test covers all three; whatever
  // was opened is closed here.
  if (U_FAILURE(status) || !breaks) {
    if (breaks) icu->breakClose(breaks);
    if (utext) icu->textClose(utext);
    return std::nullopt;
  }
  return CharacterBreaks(breaks, utext);
}

// Nulling the source keeps its destructor from closing the same handles again.
CharacterBreaks::CharacterBreaks(CharacterBreaks&& other) noexcept
    : breaks_(std::exchange(other.breaks_, nullptr)), text_(std::exchange(other.text_, nullptr)) {}

// The old handles pass to `other`, whose destructor closes them.
CharacterBreaks& CharacterBreaks::operator=(CharacterBreaks&& other) noexcept {
  std::swap(breaks_, other.breaks_);
  std::swap(text_, other.text_);
  return *this;
}

CharacterBreaks::~CharacterBreaks() {
  // Only a loaded library ever made an iterator.
  if (breaks_) IcuCommonLibrary::shared()->breakClose(breaks_);
  if (text_) IcuCommonLibrary::shared()->textClose(text_);
}

// Requires an owner that has not been moved from, as the iterator is not checked for null.
int32_t CharacterBreaks::next() { return IcuCommonLibrary::shared()->breakNext(breaks_); }

int32_t CharacterBreaks::following(int32_t offset) {
  return IcuCommonLibrary::shared()->breakFollowing(breaks_, offset);
}

}  // namespace nurlo

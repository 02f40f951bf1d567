// Boundaries between user-perceived characters (extended grapheme clusters),
// from ICU's break iterator, loaded on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct UBreakIterator;
struct UText;

namespace nurlo {

class CharacterBreaks {
 public:
  static constexpr int32_t kDone = -1;

  // Over UTF-16 text, offsets in code units; nothing when ICU or its break
  // data is missing. The text must outlive the iterator.
  static std::optional<CharacterBreaks> over(std::u16string_view text);
  // Over UTF-8 text read in place, offsets in bytes.
  static std::optional<CharacterBreaks> overUtf8(std::string_view text);

  CharacterBreaks(CharacterBreaks&& other) noexcept;
  CharacterBreaks& operator=(CharacterBreaks&& other) noexcept;
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;
  ~CharacterBreaks();

  // The boundary after the current one, or kDone past the end.
  int32_t next();
  // The first boundary after `offset`, or kDone.
  int32_t following(int32_t offset);

 private:
  CharacterBreaks(UBreakIterator* breaks, UText* text) : breaks_(breaks), text_(text) {}

  UBreakIterator* breaks_;
  UText* text_;
};

}  // namespace nurlo

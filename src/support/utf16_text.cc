/*
 * Carries UTF-16 text to and from ICU, whose functions come from a table fetched through require()
 * at each use. The UTF-8 conversions size their buffer for the worst case and run once, while case
 * mapping and normalisation share a helper that tries again with the length ICU reports. Stepping
 * by code point uses macros from ICU's headers and needs no loaded library. On an ICU error the
 * conversions return empty text and the case mappings return their input.
 */
#include "support/utf16_text.h"

#include <unicode/utf16.h>

#include "support/icu_common_library.h"

namespace nurlo::Utf16Text {
namespace {

const UChar* units(std::u16string_view text) { return text.data(); }
// ICU takes lengths as signed 32-bit numbers, so a text must stay below 2^31 units.
int32_t size(std::u16string_view text) { return static_cast<int32_t>(text.size()); }

// Runs an ICU function that writes into a buffer, growing the buffer once
// when the first guess was short.
template <typename Write>
std::optional<std::u16string> written(int32_t guess, Write write) {
  std::u16string out(static_cast<size_t>(guess > 0 ? guess : 1), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = write(out.data(), size(out), &status);
  // On overflow ICU returns the length it needed, so the second buffer fits exactly: uppercasing
  // "ß" starts with one unit and is repeated with two for "SS". The missing room for a terminator
  // is only a warning, which the failure test below lets pass. The status has to be cleared first,
  // or the second call would do nothing.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = write(out.data(), size(out), &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

bool hasProperty(char32_t c, UProperty property) {
  return IcuCommonLibrary::require().hasBinaryProperty(static_cast<UChar32>(c), property) != 0;
}

}  // namespace

std::u16string fromUtf8(std::string_view text) {
  const auto& icu = IcuCommonLibrary::require();
  std::u16string out(text.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Never more UTF-16 units than UTF-8 bytes, so one pass is enough.
  icu.fromUtf8(out.data(), size(out), &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
               &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string toUtf8(std::u16string_view text) {
  const auto& icu = IcuCommonLibrary::require();
  // Three bytes for each unit is the worst case: a unit on its own takes at most three, and a
  // surrogate pair takes four for its two units.
  std::string out(text.size() * 3, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  icu.toUtf8(out.data(), static_cast<int32_t>(out.size()), &length, units(text), size(text), 0xFFFD, nullptr,
             &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

std::u16string lowercased(std::u16string_view text) {
  const auto& icu = IcuCommonLibrary::require();
  return written(size(text), [&](UChar* out, int32_t capacity, UErrorCode* status) {
           return icu.toLower(out, capacity, units(text), size(text), "", status);
         })
      .value_or(std::u16string(text));
}

std::u16string uppercased(std::u16string_view text) {
  const auto& icu = IcuCommonLibrary::require();
  return written(size(text), [&](UChar* out, int32_t capacity, UErrorCode* status) {
           return icu.toUpper(out, capacity, units(text), size(text), "", status);
         })
      .value_or(std::u16string(text));
}

// Folding serves comparison rather than display and may lengthen the text: "ß" becomes "ss".
std::u16string caseFolded(std::u16string_view text) {
  const auto& icu = IcuCommonLibrary::require();
  return written(size(text), [&](UChar* out, int32_t capacity, UErrorCode* status) {
           return icu.foldCase(out, capacity, units(text), size(text), U_FOLD_CASE_DEFAULT, status);
         })
      .value_or(std::u16string(text));
}

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  const auto& icu = IcuCommonLibrary::require();
  UErrorCode status = U_ZERO_ERROR;
  // This compares full foldings, so "Straße" equals "STRASSE" although the lengths differ. A
  // failed comparison counts as unequal, whatever number it returned.
  return icu.caseCompare(units(a), size(a), units(b), size(b), U_FOLD_CASE_DEFAULT, &status) == 0 &&
         U_SUCCESS(status);
}

std::optional<std::u16string> normalized(std::u16string_view text, Form form) {
  const auto& icu = IcuCommonLibrary::require();
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = form == Form::composed ? icu.nfcInstance(&status) : icu.nfdInstance(&status);
  if (U_FAILURE(status) || !normalizer) return std::nullopt;
  // The first guess is half as much again and four units more, so 10 units start with room for 19;
  // a longer result takes the helper's second pass. The lambda's own status hides the outer one.
  return written(size(text) + size(text) / 2 + 4, [&](UChar* out, int32_t capacity, UErrorCode* status) {
    return icu.normalize(normalizer, units(text), size(text), out, capacity, status);
  });
}

char32_t codePointAt(std::u16string_view text, int32_t index) {
  // U+FFFF is a noncharacter, so ordinary text doesn't produce it.
  if (index < 0 || index >= size(text)) return 0xFFFF;
  UChar32 c;
  // The macro looks to both sides of the index, within the bounds given. In "a😀", three units
  // long, indexes 1 and 2 both give U+1F600.
  U16_GET(units(text), 0, index, size(text), c);
  return static_cast<char32_t>(c);
}

int32_t moveIndex(std::u16string_view text, int32_t index, int32_t delta) {
  const int32_t length = size(text);
  // The index is clamped first because the macros expect one that lies inside the text.
  index = index < 0 ? 0 : (index > length ? length : index);
  if (delta > 0) {
    // Each step passes a whole pair and stops at the ends of the text. In "a😀b", moving 1 forward
    // from index 1 lands on 3, and moving 1 back from 3 returns to 1.
    U16_FWD_N(units(text), index, length, delta);
  } else {
    U16_BACK_N(units(text), 0, index, -delta);
  }
  return index;
}

int32_t codePointCount(std::u16string_view text) {
  int32_t count = 0;
  // The macro advances `at` by two units over a proper pair and otherwise by one, so a lone
  // surrogate counts as a code point.
  for (int32_t at = 0; at < size(text); ++count) U16_FWD_1(units(text), at, size(text));
  return count;
}

int32_t length(std::u16string_view text) { return size(text); }

int8_t category(char32_t c) { return IcuCommonLibrary::require().charType(static_cast<UChar32>(c)); }

// The mask is 1 shifted left by the category, so category 5 gives 32 and one AND can test for
// several categories.
uint32_t categoryMask(char32_t c) { return U_MASK(category(c)); }

bool isWhiteSpace(char32_t c) { return IcuCommonLibrary::require().isWhiteSpace(static_cast<UChar32>(c)); }

char32_t simpleFolded(char32_t c) {
  // Simple folding can't lengthen the text, so "ß" stays as it is here, while caseFolded turns it
  // into "ss".
  return static_cast<char32_t>(IcuCommonLibrary::require().foldCodePoint(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

bool isAlphabetic(char32_t c) { return hasProperty(c, UCHAR_ALPHABETIC); }

bool isGraphemeExtend(char32_t c) { return hasProperty(c, UCHAR_GRAPHEME_EXTEND); }

bool isUppercase(char32_t c) { return IcuCommonLibrary::require().isUpper(static_cast<UChar32>(c)); }

bool isDefaultIgnorable(char32_t c) { return hasProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }

bool isPictographic(char32_t c) { return hasProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC); }

bool isEmojiModifier(char32_t c) { return hasProperty(c, UCHAR_EMOJI_MODIFIER); }

// The question is about the string as a whole, so a keycap with other text after it gives false.
// The caller has to cut out the exact sequence first, and the same goes for the two functions
// below.
bool isEmojiKeycapSequence(std::u16string_view sequence) {
  return IcuCommonLibrary::require().stringHasBinaryProperty(units(sequence), size(sequence),
                                                             UCHAR_EMOJI_KEYCAP_SEQUENCE) != 0;
}

bool isEmojiTagSequence(std::u16string_view sequence) {
  return IcuCommonLibrary::require().stringHasBinaryProperty(units(sequence), size(sequence),
                                                             UCHAR_RGI_EMOJI_TAG_SEQUENCE) != 0;
}

bool isEmojiJoinedSequence(std::u16string_view sequence) {
  return IcuCommonLibrary::require().stringHasBinaryProperty(units(sequence), size(sequence),
                                                             UCHAR_RGI_EMOJI_ZWJ_SEQUENCE) != 0;
}

}  // namespace nurlo::Utf16Text

#include "support/text_folding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nurlo::TextFolding {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string folded(std::string_view text) {
  icu::UnicodeString unicode = fromUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString split = decompose->normalize(unicode, status);
    if (U_SUCCESS(status)) {
      // The accents are the non-spacing marks that decomposition split off.
      icu::UnicodeString bare;
      for (int32_t i = 0; i < split.length();) {
        UChar32 c = split.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        i = split.moveIndex32(i, 1);
      }
      bare.foldCase();
      unicode = compose->normalize(bare, status);
      if (U_FAILURE(status)) unicode = bare;
    }
  } else {
    unicode.foldCase();
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return fromUtf8(a).caseCompare(fromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace nurlo::TextFolding

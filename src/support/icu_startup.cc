#include "support/icu_startup.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>

namespace nurlo::IcuStartup {

// Touches every service the program uses, so each one's first-use set-up is
// done here; a failure only means the first real use tries (and fails) again.
// Only the thread sanitizer needs this: elsewhere the tables are built by the
// first tool that needs them, and the worker's start stays free of the data
// pages they touch.
void initialize() {
#if defined(__SANITIZE_THREAD__)
  UErrorCode status = U_ZERO_ERROR;
  u_init(&status);
  const icu::Locale& root = icu::Locale::getRoot();
  status = U_ZERO_ERROR;
  icu::Normalizer2::getNFCInstance(status);
  status = U_ZERO_ERROR;
  icu::Normalizer2::getNFDInstance(status);
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(root, status));
  icu::UnicodeString sample = icu::UnicodeString::fromUTF8("A\xC3\x89");
  sample.toLower(root);
  sample.toUpper(root);
  (void)u_charType(0x00C9);
  (void)u_isUWhiteSpace(0x00A0);
#endif
}

}  // namespace nurlo::IcuStartup

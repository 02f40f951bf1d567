#include "support/icu_startup.h"

#include "support/character_breaks.h"
#include "support/icu_common_library.h"
#include "support/utf16_text.h"

namespace nurlo::IcuStartup {

// Loads ICU and touches every service the program uses, so each one's
// first-use set-up is done here; a failure only means the first real use
// tries (and fails) again. Only the thread sanitizer needs this: elsewhere
// ICU is loaded by the first tool that handles text, and the worker's start
// stays free of its mapping and its data pages.
void initialize() {
#if defined(__SANITIZE_THREAD__)
  if (!IcuCommonLibrary::shared()) return;
  const std::u16string sample = Utf16Text::fromUtf8("A\xC3\x89");
  (void)Utf16Text::normalized(sample, Utf16Text::Form::composed);
  (void)Utf16Text::normalized(sample, Utf16Text::Form::decomposed);
  if (auto characters = CharacterBreaks::over(sample)) (void)characters->next();
  (void)Utf16Text::lowercased(sample);
  (void)Utf16Text::uppercased(sample);
  (void)Utf16Text::caseFolded(sample);
  (void)Utf16Text::category(0x00C9);
  (void)Utf16Text::isWhiteSpace(0x00A0);
#endif
}

}  // namespace nurlo::IcuStartup

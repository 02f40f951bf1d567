/*
 * Resolves ICU functions by name into a table of pointers and keeps the outcome, table or error
 * text, in a function-local static. shared() hands out that outcome, and require() builds on it,
 * turning a stored error into an exception. The library's file name and the symbol names both take
 * their version from the ICU headers compiled against, so the two agree.
 */
#include "support/icu_common_library.h"

#include <unicode/uvernum.h>

#include <stdexcept>

#include "support/system_library.h"

// ICU's headers rename every function to carry the library's version
// ("u_charType" is u_charType_72); the name looked up must be the renamed one.
#define NURLO_ICU_NAME_TEXT(renamed) #renamed
// The extra level matters: # does not expand its argument, so one macro alone would yield
// "u_charType" instead of "u_charType_72".
#define NURLO_ICU_NAME(function) NURLO_ICU_NAME_TEXT(function)

namespace nurlo {

const std::expected<IcuCommonLibrary, std::string>& IcuCommonLibrary::shared() {
  // A failed load is kept too, so later calls return the same error without trying again.
  static const std::expected<IcuCommonLibrary, std::string> loaded = SystemLibrary::load<IcuCommonLibrary>(
      "libicuuc.so." U_ICU_VERSION_SHORT, [](SymbolBinder& bind, IcuCommonLibrary& t) {
        // The name is only a string, so it has to be matched by hand to the function that gives
        // the field its type.
        bind(t.fromUtf8, NURLO_ICU_NAME(u_strFromUTF8WithSub));
        bind(t.toUtf8, NURLO_ICU_NAME(u_strToUTF8WithSub));
        bind(t.toLower, NURLO_ICU_NAME(u_strToLower));
        bind(t.toUpper, NURLO_ICU_NAME(u_strToUpper));
        bind(t.foldCase, NURLO_ICU_NAME(u_strFoldCase));
        bind(t.foldCodePoint, NURLO_ICU_NAME(u_foldCase));
        bind(t.caseCompare, NURLO_ICU_NAME(u_strCaseCompare));
        bind(t.nfcInstance, NURLO_ICU_NAME(unorm2_getNFCInstance));
        bind(t.nfdInstance, NURLO_ICU_NAME(unorm2_getNFDInstance));
        bind(t.normalize, NURLO_ICU_NAME(unorm2_normalize));
        bind(t.breakOpen, NURLO_ICU_NAME(ubrk_open));
        bind(t.breakSetUText, NURLO_ICU_NAME(ubrk_setUText));
        bind(t.breakNext, NURLO_ICU_NAME(ubrk_next));
        bind(t.breakFollowing, NURLO_ICU_NAME(ubrk_following));
        bind(t.breakClose, NURLO_ICU_NAME(ubrk_close));
        bind(t.textOpenUtf8, NURLO_ICU_NAME(utext_openUTF8));
        bind(t.textClose, NURLO_ICU_NAME(utext_close));
        bind(t.charType, NURLO_ICU_NAME(u_charType));
        bind(t.isWhiteSpace, NURLO_ICU_NAME(u_isUWhiteSpace));
        bind(t.isUpper, NURLO_ICU_NAME(u_isupper));
        bind(t.hasBinaryProperty, NURLO_ICU_NAME(u_hasBinaryProperty));
        bind(t.stringHasBinaryProperty, NURLO_ICU_NAME(u_stringHasBinaryProperty));
        bind(t.localeName, NURLO_ICU_NAME(uloc_getName));
      });
  return loaded;
}

const IcuCommonLibrary& IcuCommonLibrary::require() {
  const auto& loaded = shared();
  if (!loaded) throw std::runtime_error(loaded.error());
  return *loaded;
}

}  // namespace nurlo

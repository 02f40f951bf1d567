/*
 * Looks up ICU's date, time zone and regular expression functions by name on the first call of
 * shared() and keeps the table, or the error text, in a static that later calls return.
 */
#include "support/icu_i18n_library.h"

#include <unicode/uvernum.h>

#include "support/system_library.h"

// ICU's headers rename every function to carry the library's version
// ("udat_open" is udat_open_72); the name looked up must be the renamed one.
#define NURLO_ICU_NAME_TEXT(renamed) #renamed
// Expands the function to its versioned name before # turns it into text.
#define NURLO_ICU_NAME(function) NURLO_ICU_NAME_TEXT(function)

namespace nurlo {

const std::expected<IcuI18nLibrary, std::string>& IcuI18nLibrary::shared() {
  static const std::expected<IcuI18nLibrary, std::string> loaded = SystemLibrary::load<IcuI18nLibrary>(
      "libicui18n.so." U_ICU_VERSION_SHORT, [](SymbolBinder& bind, IcuI18nLibrary& t) {
        // Each field has the type of one ICU function; the name beside it must be that function's,
        // or calls would go through a pointer of the wrong type.
        bind(t.dateFormatOpen, NURLO_ICU_NAME(udat_open));
        bind(t.dateFormatFormat, NURLO_ICU_NAME(udat_format));
        bind(t.dateFormatClose, NURLO_ICU_NAME(udat_close));
        bind(t.canonicalTimeZoneId, NURLO_ICU_NAME(ucal_getCanonicalTimeZoneID));
        bind(t.hostTimeZone, NURLO_ICU_NAME(ucal_getHostTimeZone));
        bind(t.regexOpen, NURLO_ICU_NAME(uregex_open));
        bind(t.regexSetText, NURLO_ICU_NAME(uregex_setText));
        bind(t.regexFindNext, NURLO_ICU_NAME(uregex_findNext));
        bind(t.regexStart, NURLO_ICU_NAME(uregex_start));
        bind(t.regexEnd, NURLO_ICU_NAME(uregex_end));
        bind(t.regexClose, NURLO_ICU_NAME(uregex_close));
        bind(t.regexSetFindProgressCallback, NURLO_ICU_NAME(uregex_setFindProgressCallback));
      });
  return loaded;
}

}  // namespace nurlo

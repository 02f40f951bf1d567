// ICU's internationalisation library (dates, time zones, regular
// expressions), loaded on first use: only a few tools write dates or search
// text with patterns, and linking it costs every worker's start some
// thousand symbol look-ups. Its C interface is used, so nothing of it is
// linked; ICU's common library (strings, locales) stays linked.
#pragma once

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uregex.h>

#include <expected>
#include <string>

namespace nurlo {

struct IcuI18nLibrary {
  decltype(&::udat_open) dateFormatOpen;
  decltype(&::udat_format) dateFormatFormat;
  decltype(&::udat_close) dateFormatClose;
  decltype(&::ucal_getCanonicalTimeZoneID) canonicalTimeZoneId;
  decltype(&::ucal_getHostTimeZone) hostTimeZone;
  decltype(&::uregex_open) regexOpen;
  decltype(&::uregex_setText) regexSetText;
  decltype(&::uregex_findNext) regexFindNext;
  decltype(&::uregex_start) regexStart;
  decltype(&::uregex_end) regexEnd;
  decltype(&::uregex_close) regexClose;
  decltype(&::uregex_setFindProgressCallback) regexSetFindProgressCallback;

  // The loaded table, or why the library could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<IcuI18nLibrary, std::string>& shared();
};

}  // namespace nurlo

// ICU's common library (UTF-16 conversion, case mapping, normalisation,
// character breaks, character properties), loaded on first use: the worker
// answers its client before any tool handles text, and linking it cost every
// start the mapping and relocation of ICU and its data. Its C interface is
// used, so nothing of it is linked; text helpers (support/utf16_text.h,
// support/character_breaks.h) reach it through this table.
#pragma once

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <expected>
#include <string>

namespace nurlo {

struct IcuCommonLibrary {
  decltype(&::u_strFromUTF8WithSub) fromUtf8;
  decltype(&::u_strToUTF8WithSub) toUtf8;
  decltype(&::u_strToLower) toLower;
  decltype(&::u_strToUpper) toUpper;
  decltype(&::u_strFoldCase) foldCase;
  decltype(&::u_foldCase) foldCodePoint;
  decltype(&::u_strCaseCompare) caseCompare;
  decltype(&::unorm2_getNFCInstance) nfcInstance;
  decltype(&::unorm2_getNFDInstance) nfdInstance;
  decltype(&::unorm2_normalize) normalize;
  decltype(&::ubrk_open) breakOpen;
  decltype(&::ubrk_setUText) breakSetUText;
  decltype(&::ubrk_next) breakNext;
  decltype(&::ubrk_following) breakFollowing;
  decltype(&::ubrk_close) breakClose;
  decltype(&::utext_openUTF8) textOpenUtf8;
  decltype(&::utext_close) textClose;
  decltype(&::u_charType) charType;
  decltype(&::u_isUWhiteSpace) isWhiteSpace;
  decltype(&::u_isupper) isUpper;
  decltype(&::u_hasBinaryProperty) hasBinaryProperty;
  decltype(&::u_stringHasBinaryProperty) stringHasBinaryProperty;
  decltype(&::uloc_getName) localeName;

  // The loaded table, or why the library could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<IcuCommonLibrary, std::string>& shared();

  // The loaded table; throws std::runtime_error with the reason when the
  // library cannot be loaded (it is a dependency of the package, so only a
  // broken installation sees this).
  static const IcuCommonLibrary& require();
};

}  // namespace nurlo

#include "support/user_date_format.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

#include "support/icu_i18n_library.h"

namespace nurlo::UserDateFormat {
namespace {

// The first locale variable that is set decides, as the C library does.
icu::Locale userLocale() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string tag = value;
    tag = tag.substr(0, tag.find_first_of(".@"));  // "de_DE.UTF-8@euro" → "de_DE"
    if (tag.empty() || tag == "C" || tag == "POSIX") break;
    icu::Locale locale(tag.c_str());
    if (!locale.isBogus()) return locale;
    break;
  }
  return icu::Locale("en_US_POSIX");
}

// ICU reads TZ once per process; a zone named per call follows changes. A
// name ICU does not know gives way to the system's zone.
icu::UnicodeString userTimeZone(const IcuI18nLibrary& icu) {
  if (const char* value = std::getenv("TZ"); value && *value) {
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(value[0] == ':' ? value + 1 : value);
    if (!name.isEmpty()) {
      UChar canonical[128];
      UErrorCode status = U_ZERO_ERROR;
      icu.canonicalTimeZoneId(name.getBuffer(), name.length(), canonical, 128, nullptr, &status);
      if (U_SUCCESS(status)) return name;
    }
  }
  UChar host[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = icu.hostTimeZone(host, 128, &status);
  if (U_FAILURE(status) || length > 128) return {};
  return icu::UnicodeString(host, length);
}

using DateFormatHandle = std::unique_ptr<UDateFormat, void (*)(UDateFormat*)>;

// `pattern` null means the styles decide.
std::string written(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const icu::UnicodeString* pattern,
                    std::chrono::system_clock::time_point time) {
  const auto& icu = IcuI18nLibrary::shared();
  if (!icu) return {};
  const icu::UnicodeString zone = userTimeZone(*icu);
  UErrorCode status = U_ZERO_ERROR;
  DateFormatHandle formatter(
      icu->dateFormatOpen(timeStyle, dateStyle, userLocale().getName(), zone.isEmpty() ? nullptr : zone.getBuffer(),
                          zone.isEmpty() ? 0 : zone.length(), pattern ? pattern->getBuffer() : nullptr,
                          pattern ? pattern->length() : 0, &status),
      icu->dateFormatClose);
  if (U_FAILURE(status) || !formatter) return {};
  const double millis = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  icu::UnicodeString out;
  for (int32_t capacity = 64;;) {
    status = U_ZERO_ERROR;
    UChar* buffer = out.getBuffer(capacity);
    const int32_t length = icu->dateFormatFormat(formatter.get(), millis, buffer, capacity, nullptr, &status);
    out.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    capacity = length + 1;
  }
  if (U_FAILURE(status)) return {};
  std::string text;
  out.toUTF8String(text);
  return text;
}

}  // namespace

std::string format(std::chrono::system_clock::time_point time, std::string_view pattern) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  return written(UDAT_PATTERN, UDAT_PATTERN, &text, time);
}

std::string shortTime(std::chrono::system_clock::time_point time) {
  return written(UDAT_SHORT, UDAT_NONE, nullptr, time);
}

std::string dayMonthTime(std::chrono::system_clock::time_point time) { return format(time, "d MMM HH:mm"); }

}  // namespace nurlo::UserDateFormat

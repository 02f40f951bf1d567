/*
 * Formats a time point through ICU, loaded at run time, and returns UTF-8. The public functions
 * differ in the styles or pattern they hand to one shared routine, which works out zone and locale
 * from the environment and opens a formatter for that single call. A formatter that can't be
 * opened, or a failed format, gives an empty string.
 */
#include "support/user_date_format.h"

#include <cstdlib>
#include <memory>

#include "support/icu_common_library.h"
#include "support/icu_i18n_library.h"
#include "support/utf16_text.h"

namespace nurlo::UserDateFormat {
namespace {

// The first locale variable that is set decides, as the C library does.
// ICU's own name for it, as its locale objects are named.
std::string userLocale(const IcuCommonLibrary& common) {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string tag = value;
    tag = tag.substr(0, tag.find_first_of(".@"));  // "de_DE.UTF-8@euro" → "de_DE"
    // These names carry no language, so the search ends with the fixed fallback and later
    // variables aren't consulted: LC_ALL=C wins over LANG=de_DE.
    if (tag.empty() || tag == "C" || tag == "POSIX") break;
    char locale[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = common.localeName(tag.c_str(), locale, ULOC_FULLNAME_CAPACITY, &status);
    // ICU only warns when a name fills the buffer exactly, and U_SUCCESS lets warnings through, so
    // that case is refused by its own test.
    if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(locale, static_cast<size_t>(length));
    break;
  }
  return "en_US_POSIX";
}

// ICU reads TZ once per process; a zone named per call follows changes. A
// name ICU does not know gives way to the system's zone.
std::u16string userTimeZone(const IcuI18nLibrary& icu) {
  if (const char* value = std::getenv("TZ"); value && *value) {
    // POSIX allows a colon before the zone name, so ":Europe/Berlin" is looked up as
    // "Europe/Berlin".
    const std::u16string name = Utf16Text::fromUtf8(value[0] == ':' ? value + 1 : value);
    if (!name.empty()) {
      UChar canonical[128];
      UErrorCode status = U_ZERO_ERROR;
      icu.canonicalTimeZoneId(name.data(), Utf16Text::length(name), canonical, 128, nullptr, &status);
      // The canonical form serves only as a test that ICU knows the zone; the name goes back as it
      // was given.
      if (U_SUCCESS(status)) return name;
    }
  }
  UChar host[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = icu.hostTimeZone(host, 128, &status);
  // The caller turns an empty name into a null zone, which ICU takes as its default zone.
  if (U_FAILURE(status) || length > 128) return {};
  return std::u16string(host, static_cast<size_t>(length));
}

using DateFormatHandle = std::unique_ptr<UDateFormat, void (*)(UDateFormat*)>;

// `pattern` null means the styles decide.
std::string written(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const std::u16string* pattern,
                    std::chrono::system_clock::time_point time) {
  const auto& icu = IcuI18nLibrary::shared();
  const auto& common = IcuCommonLibrary::shared();
  if (!icu || !common) return {};
  const std::u16string zone = userTimeZone(*icu);
  const std::string locale = userLocale(*common);
  UErrorCode status = U_ZERO_ERROR;
  // The handle closes the formatter on every way out below.
  DateFormatHandle formatter(
      icu->dateFormatOpen(timeStyle, dateStyle, locale.c_str(), zone.empty() ? nullptr : zone.data(),
                          Utf16Text::length(zone), pattern ? pattern->data() : nullptr,
                          pattern ? Utf16Text::length(*pattern) : 0, &status),
      icu->dateFormatClose);
  if (U_FAILURE(status) || !formatter) return {};
  const double millis = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  std::u16string out;
  for (int32_t capacity = 64;;) {
    // ICU functions do nothing when handed a failed status, so it is reset for each round. On
    // overflow the return value is the length needed: a text of 100 units fails at 64 and is tried
    // again with 101, which leaves room for the terminator.
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(capacity), u'\0');
    const int32_t length = icu->dateFormatFormat(formatter.get(), millis, out.data(), capacity, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    capacity = length + 1;
  }
  if (U_FAILURE(status)) return {};
  return Utf16Text::toUtf8(out);
}

}  // namespace

std::string format(std::chrono::system_clock::time_point time, std::string_view pattern) {
  const std::u16string text = Utf16Text::fromUtf8(pattern);
  // ICU reads the pattern argument only when the styles say UDAT_PATTERN.
  return written(UDAT_PATTERN, UDAT_PATTERN, &text, time);
}

std::string shortTime(std::chrono::system_clock::time_point time) {
  return written(UDAT_SHORT, UDAT_NONE, nullptr, time);
}

std::string dayMonthTime(std::chrono::system_clock::time_point time) { return format(time, "d MMM HH:mm"); }

}  // namespace nurlo::UserDateFormat

#include "support/user_date_format.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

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

// ICU reads TZ once per process; a zone named per call follows changes.
std::unique_ptr<icu::TimeZone> userTimeZone() {
  if (const char* value = std::getenv("TZ"); value && *value) {
    std::string name = value[0] == ':' ? value + 1 : value;
    if (!name.empty()) {
      std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
      if (zone && *zone != icu::TimeZone::getUnknown()) return zone;
    }
  }
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

std::string written(icu::DateFormat& formatter, std::chrono::system_clock::time_point time) {
  formatter.adoptTimeZone(userTimeZone().release());
  const double millis = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  icu::UnicodeString out;
  formatter.format(millis, out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

}  // namespace

std::string format(std::chrono::system_clock::time_point time, std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
      userLocale(), status);
  if (U_FAILURE(status)) return {};
  return written(formatter, time);
}

std::string shortTime(std::chrono::system_clock::time_point time) {
  std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, userLocale()));
  if (!formatter) return {};
  return written(*formatter, time);
}

std::string dayMonthTime(std::chrono::system_clock::time_point time) { return format(time, "d MMM HH:mm"); }

}  // namespace nurlo::UserDateFormat

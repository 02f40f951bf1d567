// Sets ICU's default locale and time zone for the life of the object, so
// texts formatted "in the user's locale and time zone" can be compared
// exactly; the previous defaults come back at scope end.
#pragma once

#include <unicode/ucal.h>
#include <unicode/uloc.h>

#include <string>

namespace nurlo::testing {

class ScopedIcuDefaults {
 public:
  ScopedIcuDefaults(const char* locale, const char16_t* zone) {
    previousLocale_ = uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    int32_t length = ucal_getDefaultTimeZone(buffer, 128, &status);
    if (U_SUCCESS(status)) previousZone_.assign(reinterpret_cast<const char16_t*>(buffer), length);
    status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    status = U_ZERO_ERROR;
    ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(zone), &status);
  }
  ~ScopedIcuDefaults() {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(previousLocale_.c_str(), &status);
    if (!previousZone_.empty()) {
      status = U_ZERO_ERROR;
      ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(previousZone_.c_str()), &status);
    }
  }
  ScopedIcuDefaults(const ScopedIcuDefaults&) = delete;
  ScopedIcuDefaults& operator=(const ScopedIcuDefaults&) = delete;

 private:
  std::string previousLocale_;
  std::u16string previousZone_;
};

}  // namespace nurlo::testing

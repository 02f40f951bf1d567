/*
 * Formats a time as day, short month and 24-hour clock through ICU, in its default locale and time
 * zone, then turns the UTF-16 result into UTF-8. A failure at any stage gives an empty string.
 */
#include "workflow/workflow_date_text.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <string>

namespace nurlo::WorkflowDateText {

std::string dayMonthTime(std::chrono::system_clock::time_point time) {
  UErrorCode status = U_ZERO_ERROR;
  const std::u16string pattern = u"d MMM HH:mm";
  UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, nullptr, nullptr, -1,
                                  reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()),
                                  &status);
  if (U_FAILURE(status)) return "";
  const UDate millis = static_cast<UDate>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  UChar buffer[64];
  int32_t length = udat_format(format, millis, buffer, 64, nullptr, &status);
  // Closed before the status is looked at, so a failed format releases it too.
  udat_close(format);
  if (U_FAILURE(status)) return "";
  // 64 UTF-16 units take at most 192 bytes in UTF-8, so this holds whatever fits the buffer above.
  char out[256];
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, sizeof out, &written, buffer, length, &status);
  if (U_FAILURE(status)) return "";
  return std::string(out, static_cast<size_t>(written));
}

}  // namespace nurlo::WorkflowDateText

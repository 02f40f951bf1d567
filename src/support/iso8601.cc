/*
 * Writes and reads UTC dates of one fixed twenty-character shape. format() keeps the last second
 * and its text for each thread, and fileStamp() edits its own copy of that text. parse() checks
 * the shape, then the fields, then the range before it returns a value.
 */
#include "support/iso8601.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace nurlo::Iso8601 {

using namespace std::chrono;

std::string format(system_clock::time_point time) {
  // Rounds towards the past, so half a second before 1970 gives 1969-12-31T23:59:59Z.
  const auto seconds = floor<std::chrono::seconds>(time);
  // Stamps come in bursts within one second (an audit line for every tool
  // call): each thread keeps its last one.
  thread_local sys_seconds lastSeconds{};
  thread_local std::string lastText;
  // The empty check covers a thread's first call: lastSeconds starts at the epoch, and without it
  // formatting 1970-01-01T00:00:00Z would return no text.
  if (seconds == lastSeconds && !lastText.empty()) return lastText;
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  lastText = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                         static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                         clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  lastSeconds = seconds;
  return lastText;
}

std::expected<sys_seconds, DateError> parse(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  // The fixed offsets read below rely on this length.
  if (text.size() != shape.size()) return std::unexpected(DateError::malformed);
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::unexpected(DateError::malformed);
  }
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                            std::chrono::day{static_cast<unsigned>(number(8, 2))}};
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // ok() refuses dates such as 30 February; second 60 is refused, so a leap second does not parse.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::unexpected(DateError::malformed);
  // Counted in seconds, years 0 to 9999 fit; in a time point they would not.
  const sys_seconds read = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
  // 9999-12-31T23:59:59Z passes the field checks and ends here as outOfRange.
  if (read < kEarliest || read > kLatest) return std::unexpected(DateError::outOfRange);
  return read;
}

std::string fileStamp(system_clock::time_point time) {
  std::string stamp = format(time);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return stamp;
}

}  // namespace nurlo::Iso8601

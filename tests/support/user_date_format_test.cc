/*
 * Checks that a date is written in the language and time zone the environment variables name. The
 * same instant goes through every row, so only the variables can change the text.
 */
#include "support/user_date_format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/iso8601.h"
#include "testing/scoped_environment.h"

namespace nurlo {
namespace {

using testing::ScopedEnvironment;

TEST(UserDateFormat, DayMonthTimeFollowsTheLocaleAndTimeZoneVariables) {
  const auto at = *Iso8601::parse("2025-03-05T09:30:00Z");
  struct {
    const char* lcAll;
    const char* lcTime;
    const char* lang;
    const char* tz;
    std::string text;
  } cases[] = {
      {nullptr, nullptr, nullptr, "UTC", "5 Mar 09:30"},
      {"C", nullptr, "de_DE.UTF-8", "UTC", "5 Mar 09:30"},                 // LC_ALL first
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "UTC", "5 M\xC3\xA4rz 09:30"},  // then LC_TIME
      {"", nullptr, "fr_FR.UTF-8@euro", "UTC", "5 mars 09:30"},            // then LANG; empty counts as unset
      {nullptr, nullptr, "en_GB.UTF-8", "Asia/Tokyo", "5 Mar 18:30"},
      {nullptr, nullptr, "en_GB.UTF-8", ":America/New_York", "5 Mar 04:30"},
  };
  for (const auto& c : cases) {
    // Built anew in each round, so the row's variables are in force during the call below.
    ScopedEnvironment environment{{"LC_ALL", c.lcAll}, {"LC_TIME", c.lcTime}, {"LANG", c.lang}, {"TZ", c.tz}};
    // From 09:30 UTC, Tokyo is nine hours ahead (18:30) and New York, on standard time in early
    // March, five behind (04:30).
    EXPECT_EQ(UserDateFormat::dayMonthTime(at), c.text) << (c.lang ? c.lang : "") << " " << c.tz;
  }
}

}  // namespace
}  // namespace nurlo

// Dates written for a person, in the user's locale (LC_ALL, else LC_TIME,
// else LANG) and time zone (TZ, else the system's), read anew at every call.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace nurlo::UserDateFormat {

// The time written with an ICU date pattern ("d MMM HH:mm", "EEE HH:mm").
std::string format(std::chrono::system_clock::time_point time, std::string_view pattern);

// "13 Dec 18:19": the short form of names and schedule replies.
std::string dayMonthTime(std::chrono::system_clock::time_point time);

// The time alone in the locale's short time style ("14:05", "2:05 PM").
std::string shortTime(std::chrono::system_clock::time_point time);

}  // namespace nurlo::UserDateFormat

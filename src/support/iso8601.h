// The one date form of our files and file names: UTC, whole seconds, "Z"
// (2026-01-31T09:15:42Z).
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace nurlo::Iso8601 {

// Fractions of a second are dropped, not rounded.
std::string format(std::chrono::system_clock::time_point time);

// The first and the last whole second a system clock time point holds: its
// count of nanoseconds reaches from 1677-09-21 to 2262-04-11 only.
constexpr std::chrono::sys_seconds kEarliest =
    std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::time_point::min());
constexpr std::chrono::sys_seconds kLatest =
    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::time_point::max());

enum class DateError {
  malformed,   // not exactly the form format() writes, or a field out of range
  outOfRange,  // well formed, but before kEarliest or after kLatest
};

// Reads exactly the form format() writes (no fractions, no offsets). Every
// date it gives converts to a system clock time point without overflowing.
std::expected<std::chrono::sys_seconds, DateError> parse(std::string_view text);

// format() with every ":" replaced by "-", for file names.
std::string fileStamp(std::chrono::system_clock::time_point time);

}  // namespace nurlo::Iso8601

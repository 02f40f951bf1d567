// The one date form of our files and file names: UTC, whole seconds, "Z"
// (2026-01-31T09:15:42Z).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nurlo::Iso8601 {

// Fractions of a second are dropped, not rounded.
std::string format(std::chrono::system_clock::time_point time);

// Reads exactly the form format() writes; anything else (fractions, offsets,
// out-of-range fields) gives none.
std::optional<std::chrono::sys_seconds> parse(std::string_view text);

// format() with every ":" replaced by "-", for file names.
std::string fileStamp(std::chrono::system_clock::time_point time);

}  // namespace nurlo::Iso8601

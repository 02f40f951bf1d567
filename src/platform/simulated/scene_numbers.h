// The numbers of a scene, read within the ranges the desktop holds them in: a
// value out of range refuses the whole scene with its name, where a plain
// conversion would wrap it or overflow.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

namespace nurlo::SceneNumbers {

// The largest process id a Linux system hands out; new applications are
// numbered after the largest one given, which must not overflow.
inline constexpr int64_t kLargestPid = 4194304;
// The farthest coordinate and the largest size of a frame, in points.
inline constexpr double kFarthest = 1'000'000;

// The whole number, or the refusal "<name> must be a whole number from
// <least> to <most>" (8000.0 counts as whole; 1e300 and 8000.5 do not).
int64_t whole(const nlohmann::json& value, std::string_view name, int64_t least, int64_t most);

// The member `key` read as whole(), or `fallback` when the key is absent.
int64_t wholeMember(const nlohmann::json& object, const char* key, int64_t fallback, int64_t least, int64_t most);

// [x, y, width, height]: four numbers within kFarthest, the sizes not
// negative.
Rect frame(const nlohmann::json& value);

}  // namespace nurlo::SceneNumbers

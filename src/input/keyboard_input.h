// Synthetic keyboard input: key combinations by name, and text typed one
// Unicode scalar at a time as the event's Unicode string, so the result does
// not depend on the keyboard layout. `pid` absent posts at the session's
// keyboard focus; present, to that process only. Both look at `stop` between
// events: a stopped combination still releases what it pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/platform.h"

namespace nurlo::KeyboardInput {

// The virtual key code of a key name (letters, digits, modifiers, tab,
// return/enter, space, delete, escape, arrows), any letter case, untrimmed.
std::optional<uint16_t> keyCode(std::string_view name);
// The modifier flag a name adds, 0 for a name that is not a modifier.
uint64_t modifierFlag(std::string_view name);

// "Unknown key in [...]. Supported: ..." for the names as given.
std::string unknownKeyText(const std::vector<std::string>& names);

// Presses the keys in order, holds them min(hold, 10) seconds, releases them
// in reverse order; every event carries the flags of all modifiers named.
// An empty list or an unknown name posts nothing and answers the error text.
inline constexpr double kLongestHold = 10;
std::optional<std::string> pressShortcut(Platform& platform, const std::vector<std::string>& names,
                                         std::optional<pid_t> pid, double holdSeconds, std::stop_token stop);

// Types the text, pausing `charDelay` seconds after every scalar. Answers the
// number of bytes of the text typed: all of them unless stopped.
size_t typeText(Platform& platform, std::string_view text, std::optional<pid_t> pid, double charDelay,
                std::stop_token stop);

}  // namespace nurlo::KeyboardInput

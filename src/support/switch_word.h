// How an on/off environment variable's value is read: "1", "true", "on" and
// "yes" in any letter case are words for on, "0", "false", "off" and "no"
// words for off. A capability switch is on only for a word for on; the
// pointer's human motion is off only for a word for off.
#pragma once

#include <string_view>

namespace nurlo::SwitchWord {

bool meansOn(std::string_view value);
bool meansOff(std::string_view value);
// A word for neither on nor off ("2", "enabled", "maybe"): most likely not
// what was meant, so its reader says how it was read.
bool isUnclear(std::string_view value);

}  // namespace nurlo::SwitchWord

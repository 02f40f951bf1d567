// How an on/off environment variable's value is read, by every reader of
// one: "1", "true", "on" and "yes" in any letter case mean on, every other
// word off.
#pragma once

#include <string_view>

namespace nurlo::SwitchWord {

bool meansOn(std::string_view value);
// A word for neither on nor off ("2", "enabled", "maybe"): it is read as off,
// and most likely meant as on, so its reader says how it was read.
bool isUnclear(std::string_view value);

}  // namespace nurlo::SwitchWord

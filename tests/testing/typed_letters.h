// The presses of one letter the simulated desktop saw, read from its event
// log: what a typing call really typed, to hold against what it says.
#pragma once

#include <cstddef>
#include <string>

namespace nurlo::testing {

size_t typedLetters(const std::string& eventLog, const std::string& letter = "q");

}  // namespace nurlo::testing

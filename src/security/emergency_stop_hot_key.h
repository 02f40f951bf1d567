// The keyboard chord Control-Option-Shift-Escape that trips the emergency stop
// in a server process.
#pragma once

#include <cstdint>

namespace nurlo {

// Escape (key code 53) with exactly Control, Option and Shift among the
// device-independent modifier bits; any further modifier (Command, Caps Lock,
// numeric pad, Help, Function) fails the test.
bool isEmergencyStopChord(uint16_t keyCode, uint64_t modifierFlags);

// Watches every key-down of the session for the chord and trips the shared
// stop with the reason "keyboard shortcut". Key presses are only observed,
// never swallowed. The watch lasts as long as the process.
void installEmergencyStopHotKey();

}  // namespace nurlo

// The keyboard chord Control-Option-Shift-Escape that trips the emergency stop:
// in a server process on the desktop it serves, in the application on its display.
#pragma once

#include <cstdint>

#include "platform/key_monitor.h"

namespace nurlo {

// Escape (key code 53) with exactly Control, Option and Shift among the
// device-independent modifier bits; any further modifier (Command, Caps Lock,
// numeric pad, Help, Function) fails the test.
bool isEmergencyStopChord(uint16_t keyCode, uint64_t modifierFlags);

// The chord as the key down that passes the test above.
KeyDown emergencyStopChord();

// Trips the shared stop with the reason "keyboard shortcut" whenever
// `monitor` sees the chord. The watch lasts as long as the monitor.
void watchForEmergencyStopChord(KeyMonitor& monitor);

// Watches every key-down of the session for the chord and trips the shared
// stop with the reason "keyboard shortcut". Key presses are only observed,
// never swallowed. The watch lasts as long as the process.
void installEmergencyStopHotKey();

}  // namespace nurlo

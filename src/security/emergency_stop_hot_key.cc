#include "security/emergency_stop_hot_key.h"

#include "platform/platform.h"
#include "security/emergency_stop.h"

namespace nurlo {
namespace {

constexpr uint16_t escapeKeyCode = 53;
constexpr uint64_t deviceIndependentModifiers = 0xffff0000;
constexpr uint64_t shiftFlag = 0x20000, controlFlag = 0x40000, optionFlag = 0x80000;

}  // namespace

bool isEmergencyStopChord(uint16_t keyCode, uint64_t modifierFlags) {
  const uint64_t modifiers = (modifierFlags & 0xffffffff) & deviceIndependentModifiers;
  return keyCode == escapeKeyCode && modifiers == (controlFlag | optionFlag | shiftFlag);
}

KeyDown emergencyStopChord() { return {escapeKeyCode, controlFlag | optionFlag | shiftFlag}; }

void watchForEmergencyStopChord(KeyMonitor& monitor) {
  // The token is not kept: the watch lasts as long as the monitor.
  monitor.addKeyDownObserver([](const KeyDown& key) {
    if (isEmergencyStopChord(key.keyCode, key.modifierFlags)) EmergencyStop::shared().trip("keyboard shortcut");
  });
}

void installEmergencyStopHotKey() {
  // Attached when the platform is first made: the simulated desktop sees no
  // key before a tool builds it.
  whenPlatformExists([](Platform& platform) { watchForEmergencyStopChord(platform.keyMonitor()); });
}

}  // namespace nurlo

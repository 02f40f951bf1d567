// What the application's watch of its X display makes of a key's modifier
// state: the grab matches the chord's modifiers exactly, and what it hands
// on must still pass the emergency-stop chord's test, Num Lock or not.
#include <gtest/gtest.h>

#include "platform/x_display_key_monitor.h"
#include "security/emergency_stop_hot_key.h"

namespace nurlo {
namespace {

constexpr uint16_t shift = 1, lock = 2, control = 4, mod1 = 8, numLock = 16, mod4 = 64;

TEST(XDisplayKeyMonitor, ModifierStateReadsAsTheMacFlagsOfTheChord) {
  struct Case {
    const char* name;
    uint16_t state;
    bool chord;
  };
  const Case cases[] = {
      {"Control, Alt and Shift", control | mod1 | shift, true},
      {"with Num Lock on", control | mod1 | shift | numLock, true},
      {"with Caps Lock on", control | mod1 | shift | lock, false},
      {"with Super", control | mod1 | shift | mod4, false},
      {"without Shift", control | mod1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isEmergencyStopChord(emergencyStopChord().keyCode, XDisplayKeyMonitor::modifierFlags(c.state)), c.chord)
        << c.name;
  }
}

TEST(XDisplayKeyMonitor, ADisplayThatCannotBeOpenedSaysSo) {
  auto monitor = XDisplayKeyMonitor::open(":4711", {emergencyStopChord()});
  ASSERT_FALSE(monitor.has_value());
  EXPECT_EQ(monitor.error(), "cannot open the display :4711");
}

}  // namespace
}  // namespace nurlo

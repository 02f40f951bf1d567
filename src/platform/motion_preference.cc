/*
 * Answers the motion query with a constant, needing no platform or lock.
 */
#include "platform/motion_preference.h"

namespace nurlo {

bool accessibilityDisplayShouldReduceMotion() { return false; }

}  // namespace nurlo

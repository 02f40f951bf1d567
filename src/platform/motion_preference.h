// The user's Reduce Motion accessibility setting: animations that only
// decorate stand still while it is on. Read when a view is built.
#pragma once

namespace nurlo {

// Off on the simulated desktop, which has no such setting.
bool accessibilityDisplayShouldReduceMotion();

}  // namespace nurlo

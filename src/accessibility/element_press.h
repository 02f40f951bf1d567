// The body of press_element: the accessibility press first, checked against
// the window; a click posted to the owning process when the press failed (or,
// when asked, changed nothing); the real cursor last, under focus custody,
// which the strict background mode refuses.
#pragma once

#include <cstdint>
#include <stop_token>

#include "accessibility/action_outcome.h"

namespace nurlo {

// A stale id is found again from its recorded selector; the message always
// names the id the caller gave.
ActionOutcome pressElement(int64_t id, bool verify, bool escalate, std::stop_token stop = {});

}  // namespace nurlo

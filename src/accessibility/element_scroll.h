// The body of scroll_element: a verified scroll aimed at the element's centre.
#pragma once

#include <cstdint>
#include <stop_token>

#include "accessibility/action_outcome.h"

namespace nurlo {

ActionOutcome scrollElement(int64_t id, double dx, double dy, std::stop_token stop = {});

}  // namespace nurlo

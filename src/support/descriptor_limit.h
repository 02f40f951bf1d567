// How many descriptors the process may hold open at once.
#pragma once

#include <cstdint>

namespace nurlo::DescriptorLimit {

// Raises the soft limit on open descriptors to the hard limit (to at most
// 65536, past which no bound of this server reaches) and returns the soft
// limit now in force. A launch agent and many shells start a process at a
// soft limit of 256 or 1024, far below what serving many clients needs.
uint64_t raiseToHard();

}  // namespace nurlo::DescriptorLimit

// The machine described in a few lines: system, displays, permissions and
// the capability switches.
#pragma once

#include <string>

namespace nurlo {

std::string systemInfo();

}  // namespace nurlo

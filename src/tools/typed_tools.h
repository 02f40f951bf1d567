// The 42 typed tool declarations, listed after the core tools in this order.
// Read only by the tool catalogue.
#pragma once

#include <vector>

#include "mcp/types.h"

namespace nurlo {

const std::vector<mcp::Tool>& typedTools();

}  // namespace nurlo

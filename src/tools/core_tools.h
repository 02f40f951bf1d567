// The 28 core tool declarations in the order tools/list shows them. Read only
// by the tool catalogue.
#pragma once

#include <vector>

#include "mcp/types.h"

namespace nurlo {

const std::vector<mcp::Tool>& coreTools();

}  // namespace nurlo

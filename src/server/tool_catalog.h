// The tools a client may list: every declared tool minus those excluded by
// configuration and those whose opt-in capability is off.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "mcp/types.h"

namespace nurlo {

std::vector<mcp::Tool> toolCatalog();

// The names of every declared tool.
const std::set<std::string>& allToolNames();

}  // namespace nurlo

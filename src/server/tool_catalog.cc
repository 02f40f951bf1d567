/*
 * Gives an empty tool list and an empty set of names.
 */
#include "server/tool_catalog.h"

namespace nurlo {

std::vector<mcp::Tool> toolCatalog() { return {}; }

const std::set<std::string>& allToolNames() {
  static const std::set<std::string> names;
  return names;
}

}  // namespace nurlo

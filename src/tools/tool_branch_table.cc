/*
 * Indexes the branches by tool name once, then serves each call with a single look-up.
 */
#include "tools/tool_branch_table.h"

namespace nurlo {

ToolBranchTable::ToolBranchTable(std::initializer_list<ToolBranchRow> rows) : rows_(rows) {
  byName_.reserve(rows_.size());
  // The pointers stay valid because rows_ is complete before this loop and is not changed
  // afterwards; emplace leaves a name already indexed alone.
  for (const ToolBranchRow& row : rows_) byName_.emplace(row.name, &row);
}

std::optional<mcp::CallToolResult> ToolBranchTable::run(const mcp::CallToolParams& call,
                                                        const ToolCallContext& context) const {
  const auto found = byName_.find(call.name);
  if (found == byName_.end()) return std::nullopt;
  return found->second->branch(ToolArguments::borrowing(call.arguments), context);
}

}  // namespace nurlo

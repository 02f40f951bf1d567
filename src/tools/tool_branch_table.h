// A dispatch table: tool names, each with the branch that runs it.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <stop_token>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mcp/types.h"
#include "tools/tool_arguments.h"
#include "tools/tool_call_context.h"

namespace nurlo {

// A branch receives the whole call context: its session, whether a workflow
// is being replayed, and its cancellation.
using ToolBranch = std::function<mcp::CallToolResult(const ToolArguments&, const ToolCallContext&)>;

struct ToolBranchRow {
  ToolBranchRow(const char* toolName, ToolBranch toolBranch) : name(toolName), branch(std::move(toolBranch)) {}

  // Most branches need only the cancellation; they are written against the
  // stop token alone and handed it from the context.
  template <typename Body>
    requires(!std::is_invocable_v<Body, const ToolArguments&, const ToolCallContext&> &&
             std::is_invocable_r_v<mcp::CallToolResult, Body, const ToolArguments&, std::stop_token>)
  ToolBranchRow(const char* toolName, Body body)
      : name(toolName),
        branch([body = std::move(body)](const ToolArguments& arguments, const ToolCallContext& context) {
          return body(arguments, context.stop);
        }) {}

  const char* name;
  ToolBranch branch;
};

// The rows, and an index of their names made once with them: a call finds
// its row with one look-up. The first row of a name decides.
class ToolBranchTable {
 public:
  ToolBranchTable(std::initializer_list<ToolBranchRow> rows);
  // The index points into this table's own rows, so a copy would read the
  // original's.
  ToolBranchTable(const ToolBranchTable&) = delete;
  ToolBranchTable& operator=(const ToolBranchTable&) = delete;

  // Runs the row named like the call, handing it the call's arguments where
  // they are; none when no row has the name.
  std::optional<mcp::CallToolResult> run(const mcp::CallToolParams& call, const ToolCallContext& context) const;

 private:
  std::vector<ToolBranchRow> rows_;
  std::unordered_map<std::string_view, const ToolBranchRow*> byName_;
};

}  // namespace nurlo
